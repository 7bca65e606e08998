#pragma once
// NamePattern: a regular expression over object names (ECMAScript grammar, whole-name match)
// that compiles once per pattern text instead of once per object tested.
//
// Patterns come from scripts, so a malformed one matches nothing rather than throwing out of
// the engine, and matching is bounded: a long name cannot overflow the stack and a pattern that
// backtracks without end gives up after a fixed number of steps. Engine thread only.

#include <memory>
#include <string>

namespace kmr {

class NamePattern {
public:
    enum class Match { yes, no, gave_up };

    NamePattern();
    ~NamePattern();
    NamePattern(const NamePattern&) = delete;
    NamePattern& operator=(const NamePattern&) = delete;

    // Whether the whole name matches the pattern; recompiles only when the text changed. A
    // malformed pattern is logged once per change of text; a match that gives up is logged and
    // counts as no match.
    bool FullMatch(const std::wstring& pattern, const std::wstring& name);

    // Makes the pattern current without logging; false when it does not compile.
    bool Compile(const std::wstring& pattern);
    // Whether the whole name matches the current pattern (no when it did not compile); gave_up
    // when matching took more than the step budget.
    Match Matches(const std::wstring& name) const;

private:
    struct Compiled;
    std::wstring _text;
    std::unique_ptr<Compiled> _compiled;
};

} // namespace kmr
