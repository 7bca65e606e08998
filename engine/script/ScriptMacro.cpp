#include "script/ScriptMacro.h"

// GCC 12 reports a spurious maybe-uninitialized inside the standard regex compiler.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop

#include "foundation/Log.h"

namespace kmr {

struct ScriptMacro::Compiled {
    std::wregex regex;
    // Text that every match contains; a plain search for it rules most lines out far faster than
    // the regex engine can. Empty when the pattern promises none.
    std::wstring requiredText;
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
    try {
        macro._regex = std::make_shared<const Compiled>(
            Compiled{std::wregex(macro._pattern, std::regex_constants::ECMAScript), RequiredText(macro._pattern)});
    } catch (const std::regex_error&) {
        KMR_LOG_ERROR(L"invalid macro expression. src:{}, dest:{}", macro._pattern, macro._result);
    }
    return macro;
}

bool ScriptMacro::ApplyTo(std::wstring& line) const {
    if (!_regex) return false;
    try {
        // Most lines match no macro; searching first spares building a copy of each of them.
        if (!_regex->requiredText.empty() && line.find(_regex->requiredText) == std::wstring::npos) return false;
        if (!std::regex_search(line, _regex->regex)) return false;
        std::wstring replaced = std::regex_replace(line, _regex->regex, _result);
        if (replaced == line) return false;
        line = std::move(replaced);
        return true;
    } catch (const std::regex_error&) {
        // The automaton can still give up on a particular line (too complex, too deep).
        KMR_LOG_ERROR(L"invalid macro expression. src:{}, dest:{}", _pattern, _result);
        return false;
    }
}

} // namespace kmr
