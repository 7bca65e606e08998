#include "foundation/Helper.h"

#include <cwctype>

#include <locale.h>
#include <wctype.h>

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
    size_t length;
    char32_t value;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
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
            const std::string shown = EscapeInvalidUtf8(text);
            if (sourceName.empty()) {
                KMR_LOG_ERROR("failed to convert: {}", shown);
            } else {
                KMR_LOG_ERROR("failed to convert: {} (source: {})", shown, WStringToUtf8(sourceName));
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
    const locale_t locale = ClassificationLocale();
    return locale ? iswspace_l(static_cast<wint_t>(c), locale) != 0 : std::iswspace(static_cast<wint_t>(c)) != 0;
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

} // namespace NHelper
