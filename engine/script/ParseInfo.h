#pragma once
// The contract between whoever runs a command line and the command's handler: the handler gets
// one ParseInfo by constant reference and answers one CommandResult.

#include <cstdint>
#include <string>
#include <vector>

namespace kmr {

enum class CommandResult : std::int32_t {
    success = 0,
    empty_line = 1,
    branch_taken = 2,
    branch_not_taken = 3,
    comment_block = 4,                   // a block comment is open; lines are skipped until one ends with "*/"
    skipped = 5,
    failed_assume_handled = 7,
    play_mode_only = 8,
    app_mode_only = 9,
    script_only = 10,
    invalid_source_parser_unique_id = 11,
    failed = 12,                         // the handler has already reported the failure
    not_implemented = 13,
    deprecated = 14,
    invalid_tokens = 15,
    unmatched_line = 16,
    invalid_resume_index = 17,
    retry_line = 18,                     // parse the same line again from the same piece
    wait_threaded_resource_fetch = 19,
};

// Results by which a command reports that it did not do its work (the command layer has logged
// each).
inline bool IsFailure(CommandResult result) {
    const auto value = static_cast<std::int32_t>(result);
    return value >= static_cast<std::int32_t>(CommandResult::failed_assume_handled) &&
           value <= static_cast<std::int32_t>(CommandResult::invalid_resume_index);
}

struct ParseInfo {
    // The dispatched command line: its tokens joined with single blanks (a text line as it is).
    std::wstring line;
    // The same before top-level parenthesised groups were evaluated; empty for text lines.
    std::wstring line_non_parsed;
    // Token 0 is the command word as written (suffix included); empty for text lines.
    std::vector<std::wstring> tokens;
    // 0: read from its script by its own parser; 1: any other origin.
    std::int32_t parse_type = 0;
    // The parser on whose behalf the line runs; -1 when none.
    std::int32_t source_parser_unique_id = -1;
    // The read-line tracker has this line as already read.
    bool already_read = false;
    // What the command before this one answered for the same parser.
    CommandResult previous_command_result = CommandResult::success;

    // A record for running one command line directly: no expansion and no macro applied, sent on
    // behalf of the parser that is reading now (-1 when none).
    static ParseInfo FromCommandLine(const std::wstring& text);
};

} // namespace kmr
