#pragma once
// One line macro: a regular expression (ECMAScript) and its replacement. The expression is
// compiled once, when the macro is defined, because the editor re-reads whole scripts on every
// keystroke and every line passes every macro.

#include <cstddef>
#include <memory>
#include <string>

namespace kmr {

// The longest line, in characters, that macros may make: forty macros that each double a word
// once grew one line to gigabytes. Far beyond any line a person writes.
inline constexpr std::size_t kMaxMacroLineLength = std::size_t{1} << 20;

class ScriptMacro {
public:
    ScriptMacro() = default;

    // An invalid pattern is reported here, once, as "invalid macro expression. src:{}, dest:{}";
    // the macro is then not valid and changes no line.
    static ScriptMacro Compile(std::wstring pattern, std::wstring result);

    bool IsValid() const { return _regex != nullptr; }
    const std::wstring& Pattern() const { return _pattern; }
    const std::wstring& Result() const { return _result; }

    // Replaces every match in the line (ECMAScript replacement rules: "$&", "$1", ...). True when
    // the line changed. A failure while matching is logged and leaves the line as it was, and
    // so does a result longer than kMaxMacroLineLength (logged naming this macro).
    bool ApplyTo(std::wstring& line) const;

    enum class Applied { unchanged, changed, too_long };
    // As ApplyTo, telling a result past maxLength (nothing logged; the line is left as it was)
    // apart from no change. The result is built match by match, so a macro that multiplies the
    // line stops at the bound instead of first building all of it.
    Applied ApplyWithin(std::wstring& line, std::size_t maxLength) const;

private:
    std::wstring _pattern;
    std::wstring _result;
    // The compiled expression, kept out of this header. Shared so that copying the macro table
    // for a new line version copies no automaton.
    struct Compiled;
    std::shared_ptr<const Compiled> _regex;
};

} // namespace kmr
