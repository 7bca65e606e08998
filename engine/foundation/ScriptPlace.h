#pragma once
// Where the script line that this thread runs comes from, as "path:line" (the script's project
// path and its 1-based line). Every error logged and every failed check reported while a place
// is set names it, so an author finds the line without reading the trace. The line handling sets
// it for the length of one line; a line run from inside it (a branch of an "if") keeps it.
//
//   ScriptPlaceScope place(L"scripts/start.txt:12");
//   KMR_LOG_ERROR(L"no such image");   // "scripts/start.txt:12: no such image"
//
// Per thread: a loader worker's errors belong to no script line.

#include <string>

namespace kmr {

class ScriptPlaceScope {
public:
    explicit ScriptPlaceScope(std::wstring place);
    ~ScriptPlaceScope();
    ScriptPlaceScope(const ScriptPlaceScope&) = delete;
    ScriptPlaceScope& operator=(const ScriptPlaceScope&) = delete;

private:
    std::wstring _previous;
};

// The place set on this thread; empty outside any script line.
const std::wstring& CurrentScriptPlace();
// The text with "place: " in front when a place is set and the text does not already start
// with it.
std::wstring WithScriptPlace(std::wstring text);

} // namespace kmr
