#include "foundation/Helper.h"

#include <algorithm>
#include <cwctype>
#include <cstdint>
#include <stdexcept>
#include <type_traits>

#include <locale.h>
#include <wctype.h>

#include "foundation/FloatParse.h"
#include "foundation/Log.h"

namespace NHelper {

namespace {

constexpr char32_t kReplacementChar = 0xFFFD;

bool IsScalarValue(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Decodes one code point at text[pos]; returns false on a malformed sequence. Rejects what the
// standard UTF-8 definition rejects: stray continuation bytes, overlong forms, surrogates and
// values past U+10FFFF.
bool DecodeOne(std::string_view text, size_t& pos, char32_t& out) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        out = lead;
        ++pos;
        return true;
    }
    // Sequence length, payload bits of the lead byte, and the smallest value that needs this length.
    size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return false;
    }
    if (pos + length > text.size()) return false;
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80) return false;
        value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || !IsScalarValue(value)) return false;
    out = value;
    pos += length;
    return true;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (!IsScalarValue(c)) c = kReplacementChar;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The failure message must itself be valid UTF-8: the log manager converts what it is given with
// Utf8ToWString, and quoting the raw bytes would make it report its own report without end.
std::string EscapeInvalidUtf8(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t start = pos;
        char32_t c;
        if (DecodeOne(text, pos, c)) {
            out.append(text.substr(start, pos - start));
        } else {
            const auto b = static_cast<unsigned char>(text[pos++]);
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
        }
    }
    return out;
}

// Character classes come from a fixed UTF-8 locale so that a script trims and lower-cases the same
// way whatever locale the process runs under (the "C" locale knows no spaces beyond ASCII).
locale_t ClassificationLocale() {
    static const locale_t locale = [] {
        locale_t l = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        return l ? l : newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    }();
    return locale;
}

// Reads the integer part of a text that passed IsNumberString, the way stoi does ("12.9" -> 12).
// Done by hand because such texts are bounded to 8 digits and must not depend on the locale.
int IntegerPart(std::wstring_view number) {
    size_t pos = 0;
    bool negative = false;
    if (pos < number.size() && (number[pos] == L'+' || number[pos] == L'-')) negative = number[pos++] == L'-';
    int value = 0;
    for (; pos < number.size() && number[pos] >= L'0' && number[pos] <= L'9'; ++pos) value = value * 10 + (number[pos] - L'0');
    return negative ? -value : value;
}

int HexDigitValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

bool TokenExists(const TokenView& tokens, int index) { return index >= 0 && index < tokens.count; }

template <typename Test>
bool CheckTokens(const TokenView& tokens, const std::vector<int>& indices, Test test) {
    for (int index : indices) {
        if (!TokenExists(tokens, index) || !test(tokens[index])) return false;
    }
    return true;
}

UserVarKindLookup userVarKindLookup = nullptr;

bool CheckVars(const std::vector<std::wstring>& names, UserVarKind wanted, const char* function) {
    for (const std::wstring& name : names) {
        const UserVarKind kind = userVarKindLookup ? userVarKindLookup(name) : UserVarKind::Missing;
        if (kind == UserVarKind::NoValue) {
            kmr::ReportFailedCheck("iter->second.value", __FILE__, __LINE__, function, std::string());
            kmr::detail::BreakIfDebugging();
            return false;
        }
        if (kind != wanted) return false;
    }
    return true;
}

template <typename String, typename View>
void ReplaceAllInPlace(String& text, View from, View to) {
    if (from.empty()) return;
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != String::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
}

} // namespace

std::wstring Utf8ToWString(std::string_view text, std::wstring_view sourceName) {
    std::wstring out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        char32_t c;
        if (!DecodeOne(text, pos, c)) {
            if (sourceName.empty()) {
                KMR_LOG_ERROR("failed to convert: {}", EscapeInvalidUtf8(text));
            } else {
                // A file is named by the place of its first bad byte and shows only that line:
                // quoting a whole script buried the place in pages of text.
                const size_t lineStart = text.rfind('\n', pos == 0 ? 0 : pos - 1);
                const size_t from = lineStart == std::string_view::npos || pos == 0 ? 0 : lineStart + 1;
                const size_t lineNumber =
                    1 + static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(from), '\n'));
                const size_t column = 1 + out.size() - (out.rfind(L'\n') == std::wstring::npos ? 0 : out.rfind(L'\n') + 1);
                size_t to = text.find('\n', pos);
                if (to == std::string_view::npos) to = text.size();
                constexpr size_t kShownLineBytes = 160;
                const std::string_view shownLine = text.substr(from, std::min(to - from, kShownLineBytes));
                KMR_LOG_ERROR("failed to convert: {} (source: {}, line {}, column {})", EscapeInvalidUtf8(shownLine),
                              WStringToUtf8(sourceName), lineNumber, column);
            }
            return L"invalid_string";
        }
        out += static_cast<wchar_t>(c);
    }
    return out;
}

std::string WStringToUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    // wchar_t is signed here; a negative value must become U+FFFD, not a huge code point.
    for (wchar_t c : text) AppendUtf8(out, static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(c)));
    return out;
}

bool IsBlankChar(wchar_t c) {
    // Line breaks end a script line; they are never blanks inside one.
    if (c == L'\n' || c == L'\f' || c == L'\r') return false;
    // Every locale classes the same ASCII blanks; only the rest needs the locale's table.
    if (c < 0x80) return c == L' ' || c == L'\t' || c == L'\v';
    const locale_t locale = ClassificationLocale();
    return locale ? iswspace_l(static_cast<wint_t>(c), locale) != 0 : std::iswspace(static_cast<wint_t>(c)) != 0;
}

wchar_t FirstNonBlankChar(std::wstring_view text) {
    for (wchar_t c : text) {
        if (!IsBlankChar(c)) return c;
    }
    return L'\0';
}

bool IsPercentString(std::wstring_view text) {
    return text.size() >= 2 && text.back() == L'%' && IsNumberString(text.substr(0, text.size() - 1));
}

bool IsBoolString(std::wstring_view text) { return text == L"true" || text == L"false"; }

bool IsTrueString(std::wstring_view text) { return text == L"true"; }

bool ContainsPoint(std::wstring_view text) { return text.find(L'.') != std::wstring_view::npos; }

bool EndsWithDigitZero(std::wstring_view text) { return !text.empty() && text.back() == L'0'; }

bool EndsWithDigitTwo(std::wstring_view text) { return !text.empty() && text.back() == L'2'; }

bool CheckStringsAreNumbers(const std::vector<std::wstring>& strings) {
    return std::all_of(strings.begin(), strings.end(), [](const std::wstring& s) { return IsNumberString(s); });
}

bool CheckStringsAreQuoted(const std::vector<std::wstring>& strings) {
    return std::all_of(strings.begin(), strings.end(),
                       [](const std::wstring& s) { return !s.empty() && s.front() == L'"' && s.back() == L'"'; });
}

int IndexOfFirstNumber(const std::vector<std::wstring>& strings) {
    for (size_t i = 0; i < strings.size(); ++i) {
        if (IsNumberString(strings[i])) return static_cast<int>(i);
    }
    return -1;
}

bool CheckTokensAreNumbers(const TokenView& tokens, const std::vector<int>& indices) {
    return CheckTokens(tokens, indices, [](const std::wstring& t) { return IsNumberString(t); });
}

bool CheckTokensAreNonNegativeNumbers(const TokenView& tokens, const std::vector<int>& indices) {
    return CheckTokens(tokens, indices, [](const std::wstring& t) { return IsNumberString(t) && t.front() != L'-'; });
}

bool CheckTokensArePercents(const TokenView& tokens, const std::vector<int>& indices) {
    return CheckTokens(tokens, indices, [](const std::wstring& t) { return IsPercentString(t); });
}

bool CheckTokensAreBools(const TokenView& tokens, const std::vector<int>& indices) {
    return CheckTokens(tokens, indices, [](const std::wstring& t) { return IsBoolString(t); });
}

bool CheckTokensAreQuoted(const TokenView& tokens, const std::vector<int>& indices) {
    return CheckTokens(tokens, indices,
                       [](const std::wstring& t) { return t.size() >= 2 && t.front() == L'"' && t.back() == L'"'; });
}

void SetUserVarKindLookup(UserVarKindLookup lookup) { userVarKindLookup = lookup; }

bool CheckVarsAreNumbers(const std::vector<std::wstring>& names) {
    return CheckVars(names, UserVarKind::Number, "CheckVarsAreNumbers");
}

bool CheckVarsAreStrings(const std::vector<std::wstring>& names) {
    return CheckVars(names, UserVarKind::String, "CheckVarsAreStrings");
}

std::wstring QuoteString(const std::wstring& text) { return L"\"" + text + L"\""; }

float PercentToFloat(std::wstring_view text) {
    if (!IsPercentString(text)) return 0.0f;
    // The text is plain ASCII by now; the parser reads it without regard to the locale's decimal
    // point, and takes no leading plus.
    std::string number;
    for (wchar_t c : text.substr(0, text.size() - 1)) number += static_cast<char>(c);
    if (number.front() == '+') number.erase(0, 1);
    float value = 0.0f;
    ParseFloat(number.data(), number.data() + number.size(), value);
    return value;
}

ColourArg GetColourArg(const TokenView& tokens, int index) {
    ColourArg result;
    if (!TokenExists(tokens, index)) {
        result.missing = true;
        return result;
    }
    const std::wstring& token = tokens[index];
    if ((token.size() == 7 || token.size() == 9) && token[0] == L'#') {
        result.hashForm = true;
        // Hex digits as far as they go; whatever follows them is ignored.
        std::uint32_t value = 0;
        size_t digits = 0;
        for (size_t i = 1; i < token.size(); ++i, ++digits) {
            const int digit = HexDigitValue(token[i]);
            if (digit < 0) break;
            value = (value << 4) | static_cast<std::uint32_t>(digit);
        }
        if (digits == 0) {
            result.missing = true;
            return result;
        }
        const auto channel = [&](int shift) { return static_cast<float>((value >> shift) & 0xFF); };
        if (token.size() == 7) {
            result.colour = {channel(16), channel(8), channel(0), 255.0f};
        } else {
            result.colour = {channel(24), channel(16), channel(8), channel(0)};
        }
        return result;
    }
    if (!CheckTokensAreNumbers(tokens, {index, index + 1, index + 2})) {
        result.missing = true;
        return result;
    }
    // Not limited to 0..255: callers and tweens work with what the script wrote.
    result.colour.r = static_cast<float>(IntegerPart(tokens[index]));
    result.colour.g = static_cast<float>(IntegerPart(tokens[index + 1]));
    result.colour.b = static_cast<float>(IntegerPart(tokens[index + 2]));
    if (TokenExists(tokens, index + 3) && IsNumberString(tokens[index + 3])) {
        result.colour.a = static_cast<float>(IntegerPart(tokens[index + 3]));
    }
    return result;
}

RGBValues GetRGBFromTokens(const std::vector<std::wstring>& tokens) {
    RGBValues result;
    if (tokens.empty() || tokens[0].empty()) return result;
    const std::wstring& first = tokens[0];
    if (first.size() == 7 && first[0] == L'#') {
        try {
            const int value = std::stoi(first.substr(1), nullptr, 16);
            result.red = value / 65536;
            result.green = (value / 256) % 256;
            result.blue = value % 256;
        } catch (const std::logic_error&) {
            // No readable digits: 0, 0, 0.
        }
        return result;
    }
    if (first[0] != L'#' && tokens.size() == 3 && CheckStringsAreNumbers(tokens)) {
        result.red = IntegerPart(tokens[0]);
        result.green = IntegerPart(tokens[1]);
        result.blue = IntegerPart(tokens[2]);
    }
    return result;
}

int LimitToRange(int value, int bound1, int bound2) {
    return std::clamp(value, std::min(bound1, bound2), std::max(bound1, bound2));
}

float LimitToRange(float value, float bound1, float bound2) {
    return std::clamp(value, std::min(bound1, bound2), std::max(bound1, bound2));
}

std::wstring ToLowerString(std::wstring_view text) {
    const locale_t locale = ClassificationLocale();
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        const auto ch = static_cast<wint_t>(c);
        out += static_cast<wchar_t>(locale ? towlower_l(ch, locale) : std::towlower(ch));
    }
    return out;
}

std::wstring JoinWithSpaces(const std::vector<std::wstring>& pieces) {
    std::wstring out;
    for (const std::wstring& piece : pieces) {
        if (!out.empty()) out += L' ';
        out += piece;
    }
    return out;
}

std::string PadLastLine(const std::string& text, const std::string& reference) {
    const size_t lineFeed = text.rfind('\n');
    const size_t lastLineLength = lineFeed == std::string::npos ? text.size() : text.size() - lineFeed;
    if (lastLineLength >= reference.size()) return text;
    return text + std::string(reference.size() - lastLineLength, ' ');
}

std::vector<std::wstring> SplitOnSpacesAndCommas(std::wstring_view text) {
    const locale_t locale = ClassificationLocale();
    const auto isSeparator = [&](wchar_t c) {
        const auto ch = static_cast<wint_t>(c);
        return c == L',' || (locale ? iswspace_l(ch, locale) : std::iswspace(ch)) != 0;
    };
    std::vector<std::wstring> pieces;
    size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && isSeparator(text[pos])) ++pos;
        const size_t start = pos;
        while (pos < text.size() && !isSeparator(text[pos])) ++pos;
        if (pos > start) pieces.emplace_back(text.substr(start, pos - start));
    }
    return pieces;
}

std::wstring TrimLineStart(const std::wstring& text) {
    size_t start = 0;
    if (!text.empty() && text[0] == L'\uFEFF') start = 1;
    while (start < text.size() && IsBlankChar(text[start])) ++start;
    return text.substr(start);
}

std::wstring TrimLine(const std::wstring& text) {
    std::wstring out = TrimLineStart(text);
    if (!out.empty() && out.back() == L'\r') out.pop_back();
    while (!out.empty() && IsBlankChar(out.back())) out.pop_back();
    return out;
}

bool IsNumberString(std::wstring_view text) {
    if (text.empty()) return false;
    size_t pos = 0;
    if (text[0] == L'+' || text[0] == L'-') ++pos;
    if (pos == text.size()) return false;
    bool seenPoint = false;
    int digitsBeforePoint = 0;
    for (; pos < text.size(); ++pos) {
        const wchar_t c = text[pos];
        if (c == L'.') {
            if (seenPoint) return false;
            seenPoint = true;
        } else if (c >= L'0' && c <= L'9') {
            // Bounded so that stoi / stof on an accepted text can never go out of range.
            if (!seenPoint && ++digitsBeforePoint > 8) return false;
        } else {
            return false;
        }
    }
    return digitsBeforePoint > 0;
}

std::wstring StripQuotes(const std::wstring& text) {
    if (text.size() < 2 || text.front() != L'"' || text.back() != L'"') return text;
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] == L'\\' && i + 1 < text.size() && text[i + 1] == L'"') {
            out += L'"';
            ++i;
        } else {
            out += text[i];
        }
    }
    // The copy ran through the closing quote (or an escaped quote taken as the closing one).
    out.pop_back();
    return out;
}

void ReplaceAll(std::wstring& text, std::wstring_view from, std::wstring_view to) {
    ReplaceAllInPlace(text, from, to);
}

std::wstring ReplaceAll(const std::wstring& text, std::wstring_view from, std::wstring_view to) {
    std::wstring copy = text;
    ReplaceAllInPlace(copy, from, to);
    return copy;
}

std::string ReplaceAll(const std::string& text, std::string_view from, std::string_view to) {
    std::string copy = text;
    ReplaceAllInPlace(copy, from, to);
    return copy;
}

namespace {

// The widest field width or precision a run-time format may ask for: formats come from scripts
// and saves, and one field must not pad to gigabytes. A wider one, or one taken from an argument
// (which could be anything), makes the format malformed for SafeFormat.
constexpr long kMaxFormatFieldWidth = 64;

// Whether a replacement field asks for a width or precision above the bound, or takes one from
// an argument (which could be anything). Only the spec after ':' holds digits beside the fill
// character, which is a single character, so every run of digits there is checked.
bool HasOversizedFormatField(std::wstring_view format) {
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != L'{') continue;
        if (i + 1 < format.size() && format[i + 1] == L'{') {
            ++i;  // an escaped brace
            continue;
        }
        const std::size_t close = format.find(L'}', i + 1);
        if (close == std::wstring_view::npos) return false;  // malformed: fmt refuses it
        const std::wstring_view field = format.substr(i + 1, close - i - 1);
        const std::size_t colon = field.find(L':');
        if (colon != std::wstring_view::npos) {
            const std::wstring_view spec = field.substr(colon + 1);
            if (spec.find(L'{') != std::wstring_view::npos) return true;
            long value = -1;
            for (const wchar_t c : spec) {
                if (c >= L'0' && c <= L'9') {
                    value = std::min<long>((value < 0 ? 0 : value) * 10 + (c - L'0'), 1'000'000);
                    if (value > kMaxFormatFieldWidth) return true;
                } else {
                    value = -1;
                }
            }
        }
        i = close;
    }
    return false;
}

} // namespace

std::wstring detail::SafeVFormat(std::wstring_view format, fmt::wformat_args args) {
    try {
        if (!HasOversizedFormatField(format)) {
            return fmt::vformat(fmt::wstring_view(format.data(), format.size()), args);
        }
    } catch (const std::exception&) {
        // fmt reports bad formats as format_error, and may fail to allocate: both end below.
    }
    KMR_LOG_ERROR(L"could not format: '{}'", std::wstring(format));
    return std::wstring(format);
}

} // namespace NHelper
