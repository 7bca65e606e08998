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
    // A pattern without any special character matches only itself; a plain search then rules a
    // line out far faster than the regex engine can.
    bool literal = false;
};

namespace {
bool IsLiteralPattern(std::wstring_view pattern) {
    return !pattern.empty() && pattern.find_first_of(L"^$\\.*+?()[]{}|") == std::wstring_view::npos;
}
} // namespace

ScriptMacro ScriptMacro::Compile(std::wstring pattern, std::wstring result) {
    ScriptMacro macro;
    macro._pattern = std::move(pattern);
    macro._result = std::move(result);
    try {
        macro._regex = std::make_shared<const Compiled>(
            Compiled{std::wregex(macro._pattern, std::regex_constants::ECMAScript), IsLiteralPattern(macro._pattern)});
    } catch (const std::regex_error&) {
        KMR_LOG_ERROR(L"invalid macro expression. src:{}, dest:{}", macro._pattern, macro._result);
    }
    return macro;
}

bool ScriptMacro::ApplyTo(std::wstring& line) const {
    if (!_regex) return false;
    try {
        // Most lines match no macro; searching first spares building a copy of each of them.
        if (_regex->literal) {
            if (line.find(_pattern) == std::wstring::npos) return false;
        } else if (!std::regex_search(line, _regex->regex)) {
            return false;
        }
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
