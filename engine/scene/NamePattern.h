#pragma once
// NamePattern: a regular expression over object names (ECMAScript grammar, whole-name match)
// that compiles once per pattern text instead of once per object tested.
//
// Patterns come from scripts, so a malformed one is logged once and matches nothing rather
// than throwing out of the engine. Engine thread only.

#include <memory>
#include <string>

namespace kmr {

class NamePattern {
public:
    NamePattern();
    ~NamePattern();
    NamePattern(const NamePattern&) = delete;
    NamePattern& operator=(const NamePattern&) = delete;

    // Whether the whole name matches the pattern; recompiles only when the text changed.
    bool FullMatch(const std::wstring& pattern, const std::wstring& name);

private:
    struct Compiled;
    std::wstring _text;
    std::unique_ptr<Compiled> _compiled;
};

} // namespace kmr
