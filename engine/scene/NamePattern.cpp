// g++ 12 reports a false "may be used uninitialized" inside std::regex's own std::function
// members when optimising; it is not in this code.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "scene/NamePattern.h"

#include <optional>
#include <regex>

#include "foundation/Log.h"

namespace kmr {

struct NamePattern::Compiled {
    std::optional<std::wregex> regex;  // empty for a malformed pattern
    std::string error;
};

NamePattern::NamePattern() = default;
NamePattern::~NamePattern() = default;

bool NamePattern::Compile(const std::wstring& pattern) {
    if (_compiled && pattern == _text) return _compiled->regex.has_value();
    _text = pattern;
    _compiled = std::make_unique<Compiled>();
    try {
        _compiled->regex.emplace(pattern, std::regex::ECMAScript);
    } catch (const std::regex_error& error) {
        _compiled->error = error.what();
    }
    return _compiled->regex.has_value();
}

bool NamePattern::Matches(const std::wstring& name) const {
    return _compiled && _compiled->regex && std::regex_match(name, *_compiled->regex);
}

bool NamePattern::FullMatch(const std::wstring& pattern, const std::wstring& name) {
    const bool changed = !_compiled || pattern != _text;
    if (!Compile(pattern)) {
        if (changed) {
            const std::string& reason = _compiled->error;
            KMR_LOG_ERROR(L"invalid object name pattern: '{}' ({})", pattern,
                          std::wstring(reason.begin(), reason.end()));
        }
        return false;
    }
    try {
        return Matches(name);
    } catch (const std::regex_error&) {
        return false;
    }
}

} // namespace kmr
