#include "foundation/XmlFloat.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <pugixml.hpp>

#include "foundation/FloatParse.h"

namespace NHelperXML {

namespace detail {

std::size_t FormatFloatFallback(float value, char (&text)[32]) {
    int length = 0;
    for (int digits = 1; digits <= 9; ++digits) {
        length = std::snprintf(text, sizeof(text), "%.*g", digits, static_cast<double>(value));
        // Saved text is never localised; a locale with a decimal comma is undone here.
        for (int i = 0; i < length; ++i)
            if (text[i] == ',') text[i] = '.';
        double parsed = 0;
        const NHelper::FloatParseResult check = NHelper::ParseDouble(text, text + length, parsed);
        if (check.ec != std::errc{} || static_cast<float>(parsed) == value) break;
    }
    return static_cast<std::size_t>(length);
}

} // namespace detail

namespace {

std::size_t FormatShortestFloat(float value, char (&text)[32]) {
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
    std::to_chars_result result = std::to_chars(text, text + sizeof(text), value);
    // Readers parse as double and narrow; for a rare float (e.g. 0x1.5c87fap-84) the shortest
    // text lands on a rounding tie there and narrows to its neighbour. Nine digits never do.
    double parsed = 0;
    const NHelper::FloatParseResult check = NHelper::ParseDouble(text, result.ptr, parsed);
    if (check.ec == std::errc{} && static_cast<float>(parsed) != value)
        result = std::to_chars(text, text + sizeof(text), value, std::chars_format::general, 9);
    return static_cast<std::size_t>(result.ptr - text);
#else
    return detail::FormatFloatFallback(value, text);
#endif
}

} // namespace

void SetFloat(pugi::xml_attribute attribute, float value) {
    // Shortest round-trip form; inf and nan come out as "inf", "nan" and "-nan".
    char text[32];
    const std::size_t length = FormatShortestFloat(value, text);
    attribute.set_value(text, length);
}

void AppendFloat(pugi::xml_node node, const char* name, float value) { SetFloat(node.append_attribute(name), value); }

float ReadFloat(const pugi::xml_attribute& attribute) {
    const char* text = attribute.value();  // "" for an absent attribute
    const char* end = text + std::strlen(text);
    double value = 0;
    // Rounds as strtod does; anything it does not take whole (leading spaces, '+', hex, trailing
    // text, out of range) keeps pugixml's own reading.
    const NHelper::FloatParseResult result = NHelper::ParseDouble(text, end, value);
    if (result.ec != std::errc{} || result.end != end) return static_cast<float>(attribute.as_double());
    return static_cast<float>(value);
}

} // namespace NHelperXML
