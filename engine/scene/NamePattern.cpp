#include "scene/NamePattern.h"

#include <optional>

#include "foundation/BoundedRegex.h"
#include "foundation/Log.h"

namespace kmr {

struct NamePattern::Compiled {
    std::optional<NHelper::BoundedRegex> regex;  // empty for a malformed pattern
    std::string error;
};

NamePattern::NamePattern() = default;
NamePattern::~NamePattern() = default;

bool NamePattern::Compile(const std::wstring& pattern) {
    if (_compiled && pattern == _text) return _compiled->regex.has_value();
    _text = pattern;
    _compiled = std::make_unique<Compiled>();
    _compiled->regex = NHelper::BoundedRegex::Compile(pattern, &_compiled->error);
    return _compiled->regex.has_value();
}

NamePattern::Match NamePattern::Matches(const std::wstring& name) const {
    if (!_compiled || !_compiled->regex) return Match::no;
    switch (_compiled->regex->FullMatch(name)) {
    case NHelper::BoundedRegex::Outcome::match: return Match::yes;
    case NHelper::BoundedRegex::Outcome::no_match: return Match::no;
    case NHelper::BoundedRegex::Outcome::gave_up: break;
    }
    return Match::gave_up;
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
    const Match match = Matches(name);
    if (match == Match::gave_up) {
        KMR_LOG_ERROR(L"object name pattern gave up after too many steps: '{}' on '{}'", pattern,
                      name.substr(0, 100));
    }
    return match == Match::yes;
}

} // namespace kmr
