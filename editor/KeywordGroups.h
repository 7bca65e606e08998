#pragma once
// The script editor's colour groups: each colours its words (command names and a few argument
// words) in one colour, bold or not. The highlighter widens every word to the other names the
// engine accepts for it; when two groups reach one name, the later group's colour stays.

#include <string>
#include <vector>

namespace KmrEditor {

struct KeywordGroup {
    // "#" and six hexadecimal digits, as QColor reads a colour name.
    const char* colour;
    bool bold;
    std::vector<std::wstring> words;
};

// In the order the highlighter applies them. Words are whole and case-sensitive.
const std::vector<KeywordGroup>& KeywordGroups();

} // namespace KmrEditor
