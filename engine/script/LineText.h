#pragma once
// The surface grammar of a script line: command pieces, tokens, comments and macros.
// Everything here is a pure text function except the two macro functions, which read the
// current macros through ScriptServices. Engine thread only for those two; the rest anywhere.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kmr {

struct SplitTokensOptions {
    // A comment token ("//" and at least one more character at a token start) ends the line;
    // with this flag the rest of the line from it becomes the last token.
    bool keep_comment = false;
    // A double-quoted run is a token of its own even when glued to other text.
    bool quote_tokens = false;
};

// Cuts a text at blanks outside double quotes. Quotes and backslashes stay as written; a
// backslash right before a double quote keeps a quoted run open; an unterminated run takes the
// rest of the text.
std::vector<std::wstring> SplitTokens(std::wstring_view text, SplitTokensOptions options = {});

// Cuts a line into command pieces at " | " outside double quotes and parentheses. A conditional
// ("if", "elseif", "else") stays one piece, since its own parts are separated by "|".
std::vector<std::wstring> SplitCommands(std::wstring_view line);

// The line cut before its first "//" outside double quotes, unless that "//" follows ":" (as in
// "file://"), which keeps the whole line.
std::wstring StripLineComment(std::wstring line);

// The characters before the first blank: all of the text without one, empty when it begins with
// one. The view points into the given text.
std::wstring_view GetFirstWord(std::wstring_view text);

// The tokens from the start index on, joined with single blanks; empty when none are left.
std::wstring JoinTokens(std::span<const std::wstring> tokens, std::size_t start = 0);

// Begins with a name of the "lua" command, with or without "~" in front.
bool IsLuaLine(std::wstring_view line);

// The line rewritten by every line macro in table order, each applied to the result of the ones
// before. Lines that define macros are never rewritten, so a macro can always be redefined.
std::wstring ApplyMacros(std::wstring line);

// A token 0 that is a command-macro word replaced by the tokens of its command line; the
// replacement is not looked up again.
std::vector<std::wstring> ApplyCommandMacros(std::vector<std::wstring> tokens);

// A line that opens a block comment and also closes it ("/* note */") is complete by itself.
bool IsBlockCommentClosedOnLine(std::wstring_view line);

} // namespace kmr
