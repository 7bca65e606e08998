#pragma once
// Float attributes of saved data. pugixml's own float setter formats through printf, which
// dominates the cost of writing a large scene; this writes the shortest decimal text that reads
// back as the same float (both through pugixml's as_float and ReadFloat below), so a
// write-load-write gives the same bytes. Text written with nine significant digits by older
// saves still loads to the same values.

#include <cstddef>

namespace pugi {
class xml_node;
class xml_attribute;
} // namespace pugi

namespace NHelperXML {

void SetFloat(pugi::xml_attribute attribute, float value);
// Appends the attribute; callers that may meet an existing one of that name use SetFloat.
void AppendFloat(pugi::xml_node node, const char* name, float value);

// The attribute's value as pugixml's as_double narrowed to float (0 for an absent attribute),
// without going through strtod for plain decimal text.
float ReadFloat(const pugi::xml_attribute& attribute);

namespace detail {
// Where the standard library has no floating-point to_chars (the browser build's): the fewest
// significant digits, printed as "%g" does, that read back as the same float. Same values as the
// shortest form, though not always the same text ("1e+02" for 100). Compiled everywhere for the
// tests.
std::size_t FormatFloatFallback(float value, char (&text)[32]);
} // namespace detail

} // namespace NHelperXML
