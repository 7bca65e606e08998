#include "script/ScriptMacro.h"

// GCC 12 reports a spurious maybe-uninitialized inside the standard regex compiler.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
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

// End of a counted repetition ("{2}", "{2,}", "{2,5}") that starts at `start`, or npos.
std::size_t BraceQuantifierEnd(const std::wstring& pattern, std::size_t start) {
    if (pattern[start] != L'{') return std::wstring::npos;
    std::size_t i = start + 1;
    auto digits = [&] {
        const std::size_t from = i;
        while (i < pattern.size() && pattern[i] >= L'0' && pattern[i] <= L'9') ++i;
        return i > from;
    };
    if (!digits()) return std::wstring::npos;
    if (i < pattern.size() && pattern[i] == L',') {
        ++i;
        digits();
    }
    return i < pattern.size() && pattern[i] == L'}' ? i : std::wstring::npos;
}

// ECMAScript gives an atom one quantifier, which a single "?" may make lazy. The standard library
// also accepts "x?+" or "a*{2}" and then backtracks through them exponentially, so a macro with
// one would hang every line it meets; such patterns are refused like any other invalid one.
bool RepeatsAQuantifier(const std::wstring& pattern) {
    enum class Last { atom, quantifier, lazy };
    Last last = Last::atom;
    bool inClass = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const wchar_t c = pattern[i];
        if (c == L'\\') {
            ++i;
            if (!inClass) last = Last::atom;
            continue;
        }
        if (inClass) {
            if (c == L']') {
                inClass = false;
                last = Last::atom;
            }
            continue;
        }
        if (c == L'[') {
            inClass = true;
            continue;
        }
        const std::size_t braceEnd = BraceQuantifierEnd(pattern, i);
        if (c != L'*' && c != L'+' && c != L'?' && braceEnd == std::wstring::npos) {
            last = Last::atom;
            continue;
        }
        if (last == Last::lazy || (last == Last::quantifier && c != L'?')) return true;
        last = last == Last::quantifier ? Last::lazy : Last::quantifier;
        if (braceEnd != std::wstring::npos) i = braceEnd;
    }
    return false;
}

} // namespace

ScriptMacro ScriptMacro::Compile(std::wstring pattern, std::wstring result) {
    ScriptMacro macro;
    macro._pattern = std::move(pattern);
    macro._result = std::move(result);
    if (RepeatsAQuantifier(macro._pattern)) {
        KMR_LOG_ERROR(L"invalid macro expression. src:{}, dest:{}", macro._pattern, macro._result);
        return macro;
    }
    try {
        macro._regex = std::make_shared<const Compiled>(
            Compiled{std::wregex(macro._pattern, std::regex_constants::ECMAScript), RequiredText(macro._pattern)});
    } catch (const std::regex_error&) {
        KMR_LOG_ERROR(L"invalid macro expression. src:{}, dest:{}", macro._pattern, macro._result);
    }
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
    try {
        // Most lines match no macro; searching first spares building a copy of each of them.
        if (!_regex->requiredText.empty() && line.find(_regex->requiredText) == std::wstring::npos)
            return Applied::unchanged;
        // What std::regex_replace does, with the length checked after every match.
        const std::wsregex_iterator end;
        std::wsregex_iterator match(line.begin(), line.end(), _regex->regex);
        if (match == end) return Applied::unchanged;
        std::wstring replaced;
        auto rest = line.cbegin();
        for (; match != end; ++match) {
            replaced.append(match->prefix().first, match->prefix().second);
            replaced += match->format(_result);
            if (replaced.size() > maxLength) return Applied::too_long;
            rest = (*match)[0].second;
        }
        replaced.append(rest, line.cend());
        if (replaced.size() > maxLength) return Applied::too_long;
        if (replaced == line) return Applied::unchanged;
        line = std::move(replaced);
        return Applied::changed;
    } catch (const std::regex_error&) {
        // The automaton can still give up on a particular line (too complex, too deep).
        KMR_LOG_ERROR(L"invalid macro expression. src:{}, dest:{}", _pattern, _result);
        return Applied::unchanged;
    }
}

} // namespace kmr
