#include "scene/NamePattern.h"

#include <chrono>
#include <optional>

#include "foundation/BoundedRegex.h"
#include "foundation/Log.h"

namespace kmr {

// One step budget per pattern and second, shared by every name it is tested on: a pattern that
// backtracks without end, tested on each of hundreds of objects with a budget each, held the
// game for half a minute.
constexpr std::chrono::seconds kStepRefill{1};

struct NamePattern::Compiled {
    std::optional<NHelper::BoundedRegex> regex;  // empty for a malformed pattern
    std::string error;
    std::size_t stepsLeft = 0;
    std::chrono::steady_clock::time_point refilled{};
    bool reported = false;  // the give-up since the last refill has been logged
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
    Compiled& compiled = *_compiled;
    const auto now = std::chrono::steady_clock::now();
    if (compiled.refilled == std::chrono::steady_clock::time_point{} || now - compiled.refilled >= kStepRefill) {
        compiled.stepsLeft = NHelper::BoundedRegex::kDefaultStepBudget;
        compiled.refilled = now;
        compiled.reported = false;
    }
    switch (compiled.regex->FullMatchWithin(name, compiled.stepsLeft)) {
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
    if (match == Match::gave_up && !_compiled->reported) {
        _compiled->reported = true;
        KMR_LOG_ERROR(L"object name pattern gave up after too many steps: '{}' on '{}'", pattern,
                      name.substr(0, 100));
    }
    return match == Match::yes;
}

} // namespace kmr
