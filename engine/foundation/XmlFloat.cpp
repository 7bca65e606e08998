#include "foundation/XmlFloat.h"

#include <charconv>
#include <cstring>
#include <system_error>

#include <pugixml.hpp>

#include "foundation/FloatParse.h"

namespace NHelperXML {

void SetFloat(pugi::xml_attribute attribute, float value) {
    // Shortest round-trip form; inf and nan come out as "inf", "nan" and "-nan", as before.
    char text[32];
    std::to_chars_result result = std::to_chars(text, text + sizeof(text), value);
    // Readers parse as double and narrow; for a rare float (e.g. 0x1.5c87fap-84) the shortest
    // text lands on a rounding tie there and narrows to its neighbour. Nine digits never do.
    double parsed = 0;
    const NHelper::FloatParseResult check = NHelper::ParseDouble(text, result.ptr, parsed);
    if (check.ec == std::errc{} && static_cast<float>(parsed) != value)
        result = std::to_chars(text, text + sizeof(text), value, std::chars_format::general, 9);
    attribute.set_value(text, static_cast<std::size_t>(result.ptr - text));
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
