#include "script/ScriptMacro.h"

#include <functional>

#include "foundation/BoundedRegex.h"
#include "foundation/Log.h"

namespace kmr {

struct ScriptMacro::Compiled {
    // Bounded: a line may be a million characters, and the standard matcher recursed per character.
    NHelper::BoundedRegex regex;
    // Text that every match contains; a plain search for it rules most lines out far faster than
    // the regex engine can. Empty when the pattern promises none.
    std::wstring requiredText;
    // The text the expression last gave up on: the same text given again (a line shown again, a
    // line retried each frame) is left as it is at once instead of spending the step budget
    // again and again.
    mutable std::size_t gaveUpHash = 0;
    mutable std::size_t gaveUpLength = 0;
    mutable bool gaveUp = false;
};

namespace {

// The run of ordinary characters the pattern begins with, which any match must contain as it
// stands. Nothing for an alternation (it may match without the run); a quantifier that allows
// zero repetitions takes the last character off the run.
std::wstring RequiredText(const std::wstring& pattern) {
    if (pattern.find(L'|') != std::wstring::npos) return {};
    const std::size_t end = pattern.find_first_of(L"^$\\.*+?()[]{}");
    std::wstring run = pattern.substr(0, end);
    if (end != std::wstring::npos && !run.empty()) {
        const wchar_t next = pattern[end];
        if (next == L'*' || next == L'?' || next == L'{') run.pop_back();
    }
    return run;
}

} // namespace

ScriptMacro ScriptMacro::Compile(std::wstring pattern, std::wstring result) {
    ScriptMacro macro;
    macro._pattern = std::move(pattern);
    macro._result = std::move(result);
    // Refused as well: a quantifier on a quantifier ("x?+", "a*{2}"), which the standard library
    // accepted and then backtracked through exponentially.
    std::optional<NHelper::BoundedRegex> regex = NHelper::BoundedRegex::Compile(macro._pattern);
    if (!regex) {
        KMR_LOG_ERROR(L"invalid macro expression. src:{}, dest:{}", macro._pattern, macro._result);
        return macro;
    }
    macro._regex = std::make_shared<const Compiled>(Compiled{std::move(*regex), RequiredText(macro._pattern)});
    return macro;
}

bool ScriptMacro::ApplyTo(std::wstring& line) const {
    const Applied applied = ApplyWithin(line, kMaxMacroLineLength);
    if (applied == Applied::too_long) {
        KMR_LOG_ERROR(L"macro makes the line longer than {} characters; macro not applied. src:{}, dest:{}",
                      kMaxMacroLineLength, _pattern, _result);
    }
    return applied == Applied::changed;
}

ScriptMacro::Applied ScriptMacro::ApplyWithin(std::wstring& line, std::size_t maxLength) const {
    if (!_regex) return Applied::unchanged;
    // Most lines match no macro; searching first spares building a copy of each of them.
    if (!_regex->requiredText.empty() && line.find(_regex->requiredText) == std::wstring::npos)
        return Applied::unchanged;
    const Compiled& compiled = *_regex;
    if (compiled.gaveUp && line.size() == compiled.gaveUpLength &&
        std::hash<std::wstring>{}(line) == compiled.gaveUpHash) {
        return Applied::unchanged;
    }
    std::wstring replaced;
    switch (_regex->regex.ReplaceAll(line, _result, maxLength, replaced)) {
    case NHelper::BoundedRegex::Replaced::too_long: return Applied::too_long;
    case NHelper::BoundedRegex::Replaced::gave_up:
        compiled.gaveUp = true;
        compiled.gaveUpLength = line.size();
        compiled.gaveUpHash = std::hash<std::wstring>{}(line);
        KMR_LOG_ERROR(L"invalid macro expression. src:{}, dest:{} (gave up after too many steps on a line of {} "
                      L"characters; the line is left unchanged)",
                      _pattern, _result, line.size());
        return Applied::unchanged;
    case NHelper::BoundedRegex::Replaced::done: break;
    }
    if (replaced == line) return Applied::unchanged;
    line = std::move(replaced);
    return Applied::changed;
}

} // namespace kmr
