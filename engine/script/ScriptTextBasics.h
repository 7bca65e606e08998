#pragma once
// Blank and trim rules of script lines, kept inline because the line rules run them on every
// character of every line. They work on views so that trimming never copies; the rules are the
// foundation's (NHelper::IsBlankChar, TrimLineStart, TrimLine).

#include <string>
#include <string_view>

#include "foundation/Helper.h"

namespace kmr::script_text {

// NHelper::IsBlankChar with the ASCII answers inline: space, tab and vertical tab are blanks;
// line feed, carriage return and form feed stay ordinary characters inside a line.
inline bool IsBlank(wchar_t c) {
    if (c < 0x80) return c == L' ' || c == L'\t' || c == L'\v';
    return NHelper::IsBlankChar(c);
}

constexpr wchar_t kByteOrderMark = 0xFEFF;

// No leading byte-order mark, no leading blanks.
inline std::wstring_view TrimLineStart(std::wstring_view text) {
    if (!text.empty() && text.front() == kByteOrderMark) text.remove_prefix(1);
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    return text.substr(i);
}

// TrimLineStart, then one trailing carriage return, then trailing blanks.
inline std::wstring_view TrimLine(std::wstring_view text) {
    text = TrimLineStart(text);
    if (!text.empty() && text.back() == L'\r') text.remove_suffix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// An empty name begins nothing, so a command without a name never matches a line.
inline bool BeginsWithName(std::wstring_view text, std::wstring_view prefix) {
    return !prefix.empty() && text.substr(0, prefix.size()) == prefix;
}

} // namespace kmr::script_text
