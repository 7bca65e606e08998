#pragma once
// Where the variable look-up reads what other subsystems own.
//
// The variable-parser manager answers every name a script uses, but the variables themselves
// live elsewhere: a parser's local variables in the parser (line-tracked), every other range in
// the novel's system state (line-tracked), the backlog's scroll position in the backlog object,
// and the text that stamps a written variable with its place in the script in the location
// component. Each of those subsystems installs its own source here when it starts and removes it
// (installs an empty function) before it goes; a source that is not installed answers "none".
//
// Engine thread only, like every variable table.

#include <functional>
#include <optional>
#include <string>

namespace kmr {

struct VNVar;

// Finds a variable by exact name in one table, or null. With forWrite the table is first opened
// for writing at the current script line (its version for that line is made, whether or not the
// name is there), so that a change made through the returned variable rolls back with the line;
// without it the current version is read after later versions were erased. The pointer is used
// at once and not kept.
using VariableTableLookup = std::function<VNVar*(const std::wstring& name, bool forWrite)>;

// The local table of the parser that is executing now (CParserMgr::CurParser); null while no
// parser runs.
void SetParserVariableLookup(VariableTableLookup lookup);
// The variable table of the current SysVars; null while there is none.
void SetSystemVariableLookup(VariableTableLookup lookup);

// The scene backlog's scroll position (0 to 1); empty while the scene has no backlog.
using BacklogScrollSource = std::function<std::optional<float>()>;
void SetBacklogScrollSource(BacklogScrollSource source);

// The place text a newly made location component carries ("script:line", or the "temp. ..."
// form for lines that come from no script; empty while no parser manager is available).
using LocationTextSource = std::function<std::wstring()>;
void SetLocationTextSource(LocationTextSource source);

namespace variable_sources {
// What the look-up calls; each answers "none" when its source is not installed.
VNVar* FindParserVariable(const std::wstring& name, bool forWrite);
VNVar* FindSystemVariable(const std::wstring& name, bool forWrite);
std::optional<float> BacklogScrollFraction();
// Empty when no source is installed.
std::optional<std::wstring> CurrentLocationText();
} // namespace variable_sources

} // namespace kmr
