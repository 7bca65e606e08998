/*
 * Classifies and strips script text character by character, keeping no state and leaving its input
 * untouched.
 */
#include "vars/VarsText.h"

#include <cwctype>

namespace kmr::vars_text {

bool IsBlankChar(wchar_t c) {
    // std::iswspace accepts these three as well, so they are ruled out first.
    if (c == L'\n' || c == L'\r' || c == L'\f') return false;
    return std::iswspace(static_cast<wint_t>(c)) != 0;
}

std::wstring TrimLine(const std::wstring& text) {
    std::size_t begin = 0;
    if (!text.empty() && text[0] == L'\uFEFF') begin = 1;
    while (begin < text.size() && IsBlankChar(text[begin])) ++begin;
    std::size_t end = text.size();
    // Taken off before the blanks, since IsBlankChar refuses it and would stop the loop.
    if (end > begin && text[end - 1] == L'\r') --end;
    while (end > begin && IsBlankChar(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

std::wstring StripQuotes(const std::wstring& text) {
    if (text.size() < 2 || text.front() != L'"' || text.back() != L'"') return text;
    std::wstring out;
    out.reserve(text.size() - 2);
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        // Drops the backslash only; the quote is copied on the next round. The bound keeps the
        // closing quote from counting as escaped, so a backslash just before it stays.
        if (text[i] == L'\\' && i + 2 < text.size() && text[i + 1] == L'"') continue;
        out += text[i];
    }
    return out;
}

bool IsNumberString(const std::wstring& text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) ++i;
    int digitsBeforePoint = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        wchar_t c = text[i];
        if (c == L'.') {
            if (point) return false;
            point = true;
        } else if (c >= L'0' && c <= L'9') {
            if (!point) ++digitsBeforePoint;
        } else {
            return false;
        }
    }
    // Digits after the point are not counted: "12." passes, ".5" and "123456789" fail.
    return digitsBeforePoint >= 1 && digitsBeforePoint <= 8;
}

bool IsBoolString(const std::wstring& text) { return text == L"true" || text == L"false"; }

} // namespace kmr::vars_text
