// g++ 12 reports a false "may be used uninitialized" inside std::regex's own std::function
// members when optimising; it is not in this code.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "scene/NamePattern.h"

#include <optional>
#include <regex>

#include "foundation/Log.h"

namespace kmr {

struct NamePattern::Compiled {
    std::optional<std::wregex> regex;  // empty for a malformed pattern
};

NamePattern::NamePattern() = default;
NamePattern::~NamePattern() = default;

bool NamePattern::FullMatch(const std::wstring& pattern, const std::wstring& name) {
    if (!_compiled || pattern != _text) {
        _text = pattern;
        _compiled = std::make_unique<Compiled>();
        try {
            _compiled->regex.emplace(pattern, std::regex::ECMAScript);
        } catch (const std::regex_error& error) {
            const std::string reason = error.what();
            KMR_LOG_ERROR(L"invalid object name pattern: '{}' ({})", pattern, std::wstring(reason.begin(), reason.end()));
        }
    }
    return _compiled->regex && std::regex_match(name, *_compiled->regex);
}

} // namespace kmr
