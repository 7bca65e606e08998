#pragma once
// NamePattern: a regular expression over object names (ECMAScript grammar, whole-name match)
// that compiles once per pattern text instead of once per object tested.
//
// Patterns come from scripts, so a malformed one matches nothing rather than throwing out of
// the engine. Engine thread only.

#include <memory>
#include <string>

namespace kmr {

class NamePattern {
public:
    NamePattern();
    ~NamePattern();
    NamePattern(const NamePattern&) = delete;
    NamePattern& operator=(const NamePattern&) = delete;

    // Whether the whole name matches the pattern; recompiles only when the text changed. A
    // malformed pattern is logged once per change of text.
    bool FullMatch(const std::wstring& pattern, const std::wstring& name);

    // Makes the pattern current without logging; false when it does not compile.
    bool Compile(const std::wstring& pattern);
    // Whether the whole name matches the current pattern (false when it did not compile). May
    // throw std::regex_error when matching exceeds the library's limits.
    bool Matches(const std::wstring& name) const;

private:
    struct Compiled;
    std::wstring _text;
    std::unique_ptr<Compiled> _compiled;
};

} // namespace kmr
