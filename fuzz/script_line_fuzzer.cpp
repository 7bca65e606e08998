// Feeds arbitrary text to the line grammar a script line goes through before dispatch: the
// command split, token split in every mode, comment stripping and the direct command record.
// Checks the invariants callers rely on: pieces and tokens are never longer than the line,
// and a stripped line is a prefix of the original.

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "script/LineText.h"
#include "script/ParseInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::wstring line = kmr::fuzz::ToWide(data, size);

    for (const std::wstring& piece : kmr::SplitCommands(line)) {
        if (piece.size() > line.size()) __builtin_trap();
        for (bool keep_comment : {false, true}) {
            for (bool quote_tokens : {false, true}) {
                for (const std::wstring& token : kmr::SplitTokens(piece, {keep_comment, quote_tokens})) {
                    if (token.size() > piece.size()) __builtin_trap();
                }
            }
        }
        const kmr::ParseInfo info = kmr::ParseInfo::FromCommandLine(piece);
        (void)kmr::JoinTokens(info.tokens);
        (void)kmr::GetFirstWord(piece);
        (void)kmr::IsLuaLine(piece);
    }

    const std::wstring stripped = kmr::StripLineComment(line);
    if (line.compare(0, stripped.size(), stripped) != 0) __builtin_trap();
    (void)kmr::IsBlockCommentClosedOnLine(line);
    return 0;
}
