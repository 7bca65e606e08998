#pragma once
// General helpers shared by every engine subsystem: text tests, conversions and editing.
//
// Text is std::wstring with one wchar_t per code point; narrow text is UTF-8 and crosses into
// wide text only through Utf8ToWString / WStringToUtf8. None of these helpers keeps shared state,
// so they may run on any thread unless a comment says otherwise.

#include <string>
#include <string_view>

namespace NHelper {

// One wide character per code point. Malformed UTF-8 (bad or truncated sequences, overlong forms,
// surrogates, values past U+10FFFF) gives L"invalid_string" and logs an error naming the source
// when the caller passes one (a file name, for example).
std::wstring Utf8ToWString(std::string_view text, std::wstring_view sourceName = {});
// Never fails: a wide character that is no Unicode scalar value is written as U+FFFD.
std::string WStringToUtf8(std::wstring_view text);

// Space, tab, vertical tab and the other Unicode spaces; never line feed, form feed or carriage
// return. Independent of the process locale.
bool IsBlankChar(wchar_t c);

// At most 8 digits before the point, at least one; optional sign; no exponent.
bool IsNumberString(std::wstring_view text);

// "\"a \\\"b\\\"\"" -> "a \"b\"". A text that is not quoted at both ends comes back unchanged.
std::wstring StripQuotes(const std::wstring& text);

// Drops a leading U+FEFF and leading blanks (space, tab, vertical tab; not line breaks).
std::wstring TrimLineStart(const std::wstring& text);
// TrimLineStart, then one trailing carriage return, then trailing blanks.
std::wstring TrimLine(const std::wstring& text);

// Replaces every occurrence of `from`, resuming after the inserted text, so the replacement is
// never searched again. An empty `from` changes nothing.
// A non-const string is changed in place; a const one (or a temporary) gives a changed copy.
void ReplaceAll(std::wstring& text, std::wstring_view from, std::wstring_view to);
std::wstring ReplaceAll(const std::wstring& text, std::wstring_view from, std::wstring_view to);
std::string ReplaceAll(const std::string& text, std::string_view from, std::string_view to);

} // namespace NHelper
