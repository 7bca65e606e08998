#include "foundation/FormatEach.h"

#include <algorithm>
#include <cstddef>

#include <fmt/args.h>

#include "foundation/Helper.h"

namespace NHelper {

namespace {

// A format has no more replacement fields than opening braces: one copy of the value for each.
template <typename Value>
std::wstring FormatEach(std::wstring_view format, const Value& value) {
    fmt::dynamic_format_arg_store<fmt::wformat_context> args;
    const auto fields = static_cast<std::size_t>(std::count(format.begin(), format.end(), L'{'));
    args.reserve(fields + 1, 0);
    for (std::size_t i = 0; i <= fields; ++i) args.push_back(value);
    return detail::SafeVFormat(format, args);
}

} // namespace

std::wstring SafeFormatEach(std::wstring_view format, long value) { return FormatEach(format, value); }

std::wstring SafeFormatEach(std::wstring_view format, std::wstring_view value) {
    return FormatEach(format, fmt::wstring_view(value.data(), value.size()));
}

} // namespace NHelper
