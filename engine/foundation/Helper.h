#pragma once
// General helpers shared by every engine subsystem: text tests, conversions and editing, regular
// expressions, local time and random numbers.
//
// Text is std::wstring with one wchar_t per code point; narrow text is UTF-8 and crosses into
// wide text only through Utf8ToWString / WStringToUtf8. Character classes do not depend on the
// process locale. Unless a comment says otherwise, a helper keeps no shared state and may run on
// any thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/xchar.h>

#include "foundation/Colour.h"

namespace NHelper {

// Read-only view of a script line's tokens, as command handlers receive them.
struct TokenView {
    const std::wstring* first = nullptr;
    int count = 0;

    const std::wstring& operator[](int index) const { return first[index]; }
};

// ---- Character and text tests ----

// Space, tab, vertical tab and the other Unicode spaces; never line feed, form feed or carriage
// return, which end a script line.
bool IsBlankChar(wchar_t c);
// The first character that is not blank; L'\0' for an empty or all-blank text.
wchar_t FirstNonBlankChar(std::wstring_view text);
// Optional sign, then digits with at most one point; at least one and at most 8 digits before
// the point ("5.", "-12", "12345678.125"; not ".5", "1e5", "123456789").
bool IsNumberString(std::wstring_view text);
// A number followed directly by "%" ("50%", "-2.5%"; not "%" or "5 %").
bool IsPercentString(std::wstring_view text);
// Exactly "true" or "false".
bool IsBoolString(std::wstring_view text);
bool IsTrueString(std::wstring_view text);
bool ContainsPoint(std::wstring_view text);
// For command names with a numeric suffix; false for an empty text.
bool EndsWithDigitZero(std::wstring_view text);
bool EndsWithDigitTwo(std::wstring_view text);

// ---- Checks over several strings or tokens (an empty list passes) ----

bool CheckStringsAreNumbers(const std::vector<std::wstring>& strings);
// Non-empty and beginning and ending with a double quote; a lone double quote counts as quoted.
bool CheckStringsAreQuoted(const std::vector<std::wstring>& strings);
// Index of the first string that passes IsNumberString, or -1.
int IndexOfFirstNumber(const std::vector<std::wstring>& strings);
// Each index must name an existing token that passes the test.
bool CheckTokensAreNumbers(const TokenView& tokens, const std::vector<int>& indices);
// As CheckTokensAreNumbers, and none begins with a minus sign ("-0" fails).
bool CheckTokensAreNonNegativeNumbers(const TokenView& tokens, const std::vector<int>& indices);
bool CheckTokensArePercents(const TokenView& tokens, const std::vector<int>& indices);
bool CheckTokensAreBools(const TokenView& tokens, const std::vector<int>& indices);
// At least two characters, beginning and ending with a double quote.
bool CheckTokensAreQuoted(const TokenView& tokens, const std::vector<int>& indices);

// What the user-variable checks need of the current novel state, at the current script line.
// The state subsystem installs the lookup (foundation cannot reach the state); until it does, no
// name is a user variable. Engine thread only.
enum class UserVarKind { Missing, NoValue, Number, String, Other };
using UserVarKindLookup = UserVarKind (*)(const std::wstring& name);
void SetUserVarKindLookup(UserVarKindLookup lookup);
// Every name is a user variable holding a number (a string) token. A variable without a value
// token is a failed check, then false.
bool CheckVarsAreNumbers(const std::vector<std::wstring>& names);
bool CheckVarsAreStrings(const std::vector<std::wstring>& names);

// ---- Conversions ----

// "\"a \\\"b\\\"\"" -> "a \"b\"". A text that is not quoted at both ends comes back unchanged.
std::wstring StripQuotes(const std::wstring& text);
// Adds a double quote before and after; nothing inside is escaped.
std::wstring QuoteString(const std::wstring& text);
// "12.5%" -> 12.5 (not 0.125); 0 for a text that is not a percentage.
float PercentToFloat(std::wstring_view text);

struct ColourArg {
    bool missing = false;                 // no usable colour at the index (the colour is then white)
    CoreMath::Colour colour = kColourWhite;
    bool hashForm = false;                // written as one "#RRGGBB" / "#RRGGBBAA" token
};
// The colour at `index`: one hash token, or red, green, blue and an optional alpha as numbers.
// Callers count a colour as one token in hash form and as three otherwise.
ColourArg GetColourArg(const TokenView& tokens, int index);

struct RGBValues {
    int red = 0;
    int green = 0;
    int blue = 0;
};
// "#RRGGBB" as the first token, or exactly three number tokens; otherwise 0, 0, 0.
RGBValues GetRGBFromTokens(const std::vector<std::wstring>& tokens);

// `value` limited to the range between the bounds, given in either order.
int LimitToRange(int value, int bound1, int bound2);
float LimitToRange(float value, float bound1, float bound2);

// One wide character per code point. Malformed UTF-8 (bad or truncated sequences, overlong forms,
// surrogates, values past U+10FFFF) gives L"invalid_string" and logs an error, naming the source
// when the caller passes one (a file name, for example).
std::wstring Utf8ToWString(std::string_view text, std::wstring_view sourceName = {});
// Never fails: a wide character that is no Unicode scalar value is written as U+FFFD.
std::string WStringToUtf8(std::wstring_view text);

std::wstring ToLowerString(std::wstring_view text);

// ---- Editing ----

// Drops a leading U+FEFF, then leading blanks.
std::wstring TrimLineStart(const std::wstring& text);
// TrimLineStart, then one trailing carriage return, then trailing blanks.
std::wstring TrimLine(const std::wstring& text);
// Pieces joined with one space, except before the first non-empty text.
std::wstring JoinWithSpaces(const std::vector<std::wstring>& pieces);

// Replaces every occurrence of `from`, resuming after the inserted text, so the replacement is
// never searched again. An empty `from` changes nothing.
// A non-const string is changed in place; a const one (or a temporary) gives a changed copy.
void ReplaceAll(std::wstring& text, std::wstring_view from, std::wstring_view to);
std::wstring ReplaceAll(const std::wstring& text, std::wstring_view from, std::wstring_view to);
std::string ReplaceAll(const std::string& text, std::string_view from, std::string_view to);

// Pads the last line with spaces up to the byte length of `reference` (message-box texts widened
// to their title). The last line after a line feed counts the line feed.
std::string PadLastLine(const std::string& text, const std::string& reference);

// The non-empty pieces between runs of white space and commas.
std::vector<std::wstring> SplitOnSpacesAndCommas(std::wstring_view text);

// ---- Formatting texts given at run time ----

namespace detail {
std::wstring SafeVFormat(std::wstring_view format, fmt::wformat_args args);
} // namespace detail

// Formats a text that is only known at run time (a string-table text, a file-name pattern) with
// fmt's rules. Such a text may be malformed or ask for more arguments than it gets: then the
// error "could not format: '<format>'" is logged and the format text comes back unformatted.
// Braces inside the arguments are never read as format syntax.
template <typename... Args>
std::wstring SafeFormat(std::wstring_view format, const Args&... args) {
    return detail::SafeVFormat(format, fmt::make_wformat_args(args...));
}

// ---- Regular expressions (ECMAScript grammar, compiled on every call) ----

// Every match of `source` replaced by `replacement` ($&, $1, $`, $', $$). No value, after an
// error in the log, when `source` is not a valid expression.
std::optional<std::wstring> ApplyMacroRegex(const std::wstring& text, const std::wstring& source,
                                            const std::wstring& replacement);
// True when the whole text matches. An invalid pattern throws std::regex_error: callers check
// patterns with IsValidRegex when they are set.
bool RegexMatch(const std::wstring& text, const std::wstring& pattern);
// False, after an error in the log, when the pattern does not compile.
bool IsValidRegex(const std::wstring& pattern);

// ---- Time and random numbers ----

// Logs "CalcTimePassed: <ms> ms (<label>)" with the whole milliseconds since `start`.
void CalcTimePassed(std::chrono::steady_clock::time_point start, const std::wstring& label);
// The same for a lapse measured by the caller (on the engine's own clock, which tests step).
void CalcTimePassed(std::chrono::nanoseconds elapsed, const std::wstring& label);

// The local time in the date library's strftime-like format ("%y%m%d_%H%M%S"), in whole seconds.
// The zone comes from the system time-zone database; when it cannot be used the error is logged
// and the C library's local time and strftime stand in (an empty text when the result would
// exceed 79 bytes).
std::wstring FormatLocalTime(std::wstring_view format);
// The same for a given instant, so that callers and tests can fix the time.
std::wstring FormatLocalTime(std::wstring_view format, std::chrono::system_clock::time_point now);

// A whole number between the two bounds (either order), both included, every value equally likely.
// Engine thread only: the process-wide generator, seeded from the system's random device on first
// use, has no lock.
int RandomInt(int bound1, int bound2);
// Restarts the process-wide generator from a fixed seed, for reproducible sequences in tests.
void SeedRandomInt(std::uint32_t seed);

namespace detail {
// FormatLocalTime in a named IANA zone instead of the system's own (an empty name means the
// system's), so that tests do not depend on the machine's zone and can force the fallback.
std::wstring FormatTimeInZone(std::wstring_view format, std::chrono::system_clock::time_point now,
                              const std::string& zoneName);
// A failed zone look-up is reported once per process; tests start over with this.
void RearmTimeFallbackReport();
} // namespace detail

} // namespace NHelper
