#pragma once
// Text rules the expression language shares with the rest of the engine's script handling.
// Kept here until the foundation's helper collection offers them.

#include <string>

namespace kmr::vars_text {

// White space other than line feed, carriage return and form feed.
bool IsBlankChar(wchar_t c);
// Without a leading byte-order mark, leading blanks, one trailing carriage return and
// trailing blanks.
std::wstring TrimLine(const std::wstring& text);
// The text between one pair of enclosing double quotes, with the backslash of every
// backslash-quote pair removed; an unchanged copy when the text is not quoted.
std::wstring StripQuotes(const std::wstring& text);
// An optional sign, then decimal digits with at most one point: one to eight digits before it.
bool IsNumberString(const std::wstring& text);
// Exactly "true" or "false".
bool IsBoolString(const std::wstring& text);

} // namespace kmr::vars_text
