// The NHelper functions for regular expressions.

// g++ 12 reports a false "may be used uninitialized" inside <regex>'s own std::function members
// when optimising; the code here does nothing with them directly.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "foundation/Helper.h"

#include <exception>
#include <regex>

#include "foundation/Log.h"

namespace NHelper {

// Errors go through narrow format strings so that they still reach the console while no log
// manager exists (tools, tests, early start-up).

std::optional<std::wstring> ApplyMacroRegex(const std::wstring& text, const std::wstring& source,
                                            const std::wstring& replacement) {
    try {
        const std::wregex expression(source, std::regex_constants::ECMAScript);
        return std::regex_replace(text, expression, replacement);
    } catch (const std::exception&) {
        KMR_LOG_ERROR("invalid macro expression. src:{}, dest:{}", WStringToUtf8(source), WStringToUtf8(replacement));
        return std::nullopt;
    }
}

bool RegexMatch(const std::wstring& text, const std::wstring& pattern) {
    return std::regex_match(text, std::wregex(pattern, std::regex_constants::ECMAScript));
}

bool IsValidRegex(const std::wstring& pattern) {
    try {
        const std::wregex expression(pattern, std::regex_constants::ECMAScript);
        return true;
    } catch (const std::regex_error&) {
        KMR_LOG_ERROR("invalid regex: '{}'", WStringToUtf8(pattern));
        return false;
    }
}

} // namespace NHelper
