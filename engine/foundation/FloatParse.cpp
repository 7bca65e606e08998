#include "foundation/FloatParse.h"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <string>
#include <type_traits>

#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
#define KMR_HAS_FLOAT_FROM_CHARS 1
#else
#define KMR_HAS_FLOAT_FROM_CHARS 0
#endif

#if !defined(__EMSCRIPTEN__)
#include <locale.h>
#endif

namespace NHelper {

namespace {

bool FloatIsDigit(char c) { return c >= '0' && c <= '9'; }

char FloatLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether [at, last) starts with the lower-case word, in any case.
bool FloatStartsWith(const char* at, const char* last, const char* word) {
    for (; *word != '\0'; ++word, ++at) {
        if (at == last || FloatLower(*at) != *word) return false;
    }
    return true;
}

// Where from_chars would stop reading: an optional "-", then digits with at most one point
// (at least one digit) and an exponent only when digits follow its "e" and optional sign; or
// "inf", "infinity", "nan" and "nan(chars)". nullptr when no number starts at first.
const char* FloatTextEnd(const char* first, const char* last) {
    const char* at = first;
    if (at != last && *at == '-') ++at;
    if (FloatStartsWith(at, last, "infinity")) return at + 8;
    if (FloatStartsWith(at, last, "inf")) return at + 3;
    if (FloatStartsWith(at, last, "nan")) {
        at += 3;
        const char* inner = at;
        if (inner != last && *inner == '(') {
            ++inner;
            while (inner != last &&
                   (FloatIsDigit(*inner) || (FloatLower(*inner) >= 'a' && FloatLower(*inner) <= 'z') || *inner == '_')) {
                ++inner;
            }
            if (inner != last && *inner == ')') return inner + 1;
        }
        return at;
    }
    bool digits = false;
    while (at != last && FloatIsDigit(*at)) {
        ++at;
        digits = true;
    }
    if (at != last && *at == '.') {
        ++at;
        while (at != last && FloatIsDigit(*at)) {
            ++at;
            digits = true;
        }
    }
    if (!digits) return nullptr;
    if (at != last && FloatLower(*at) == 'e') {
        const char* exponent = at + 1;
        if (exponent != last && (*exponent == '+' || *exponent == '-')) ++exponent;
        if (exponent != last && FloatIsDigit(*exponent)) {
            while (exponent != last && FloatIsDigit(*exponent)) ++exponent;
            at = exponent;
        }
    }
    return at;
}

#if !defined(__EMSCRIPTEN__)
// The editor's Qt sets the user's locale, whose decimal point may be a comma; the text here
// always uses a point.
locale_t CLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}
#endif

template <typename T>
FloatParseResult ParseFallback(const char* first, const char* last, T& value) {
    const char* end = FloatTextEnd(first, last);
    if (end == nullptr) return {first, std::errc::invalid_argument};
    // strtod needs a terminated string, and must see only what from_chars would read.
    const std::string text(first, end);
    char* stop = nullptr;
    errno = 0;
    T result{};
#if defined(__EMSCRIPTEN__)
    // The browser's C library has only the C locale.
    if constexpr (std::is_same_v<T, float>) {
        result = std::strtof(text.c_str(), &stop);
    } else {
        result = std::strtod(text.c_str(), &stop);
    }
#else
    if constexpr (std::is_same_v<T, float>) {
        result = strtof_l(text.c_str(), &stop, CLocale());
    } else {
        result = strtod_l(text.c_str(), &stop, CLocale());
    }
#endif
    if (stop != text.c_str() + text.size()) return {first, std::errc::invalid_argument};
    if (errno == ERANGE) return {end, std::errc::result_out_of_range};
    value = result;
    return {end, std::errc()};
}

} // namespace

namespace detail {

FloatParseResult ParseFloatFallback(const char* first, const char* last, float& value) {
    return ParseFallback(first, last, value);
}

FloatParseResult ParseDoubleFallback(const char* first, const char* last, double& value) {
    return ParseFallback(first, last, value);
}

} // namespace detail

FloatParseResult ParseFloat(const char* first, const char* last, float& value) {
#if KMR_HAS_FLOAT_FROM_CHARS
    const std::from_chars_result result = std::from_chars(first, last, value);
    return {result.ptr, result.ec};
#else
    return detail::ParseFloatFallback(first, last, value);
#endif
}

FloatParseResult ParseDouble(const char* first, const char* last, double& value) {
#if KMR_HAS_FLOAT_FROM_CHARS
    const std::from_chars_result result = std::from_chars(first, last, value);
    return {result.ptr, result.ec};
#else
    return detail::ParseDoubleFallback(first, last, value);
#endif
}

} // namespace NHelper
