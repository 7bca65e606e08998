#pragma once
// Formatting a line that a script fills with one value (a loop's number, a watched value).

#include <string>
#include <string_view>

namespace NHelper {

// SafeFormat (Helper.h) with one value for every replacement field: "{}" may stand in several
// places, "{0}" and a format spec ("{:03}") take it too, and "{{" and "}}" are one brace each.
// A malformed format is logged as "could not format: '<format>'" and comes back unformatted.
std::wstring SafeFormatEach(std::wstring_view format, long value);
std::wstring SafeFormatEach(std::wstring_view format, std::wstring_view value);

} // namespace NHelper
