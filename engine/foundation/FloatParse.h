#pragma once
// Reads a float or double from the front of ASCII text, as std::from_chars does in its general
// format: no leading spaces, no leading "+", no "0x"; the end points past what was read; a
// value beyond the type's range gives result_out_of_range and leaves the value untouched; text
// that does not start a number gives invalid_argument. It never depends on the C locale.
//
// Not every standard library has the floating-point from_chars (the browser build's does not):
// there the C library's conversion stands in. Both paths are compiled everywhere so that one
// table of cases tests them.

#include <system_error>

namespace NHelper {

struct FloatParseResult {
    const char* end;
    std::errc ec;
};

FloatParseResult ParseFloat(const char* first, const char* last, float& value);
FloatParseResult ParseDouble(const char* first, const char* last, double& value);

namespace detail {
// The stand-in, for the tests; the two above use it only where from_chars is missing.
FloatParseResult ParseFloatFallback(const char* first, const char* last, float& value);
FloatParseResult ParseDoubleFallback(const char* first, const char* last, double& value);
} // namespace detail

} // namespace NHelper
