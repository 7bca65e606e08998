#pragma once
// The global data document ("global0.xml" in "SaveData/"): what outlives every save slot, such
// as the lines of each script the player has already read. The game-state manager owns it once
// it exists; until then this holder keeps it, loads it from the write directory on first use and
// writes it when it changed.
//
// Engine thread only.

namespace pugi {
class xml_document;
}

namespace kmr::GlobalData {

// The document, loaded from its file on first use (empty when there is none). Every call marks
// it changed, since callers take it to write into it.
pugi::xml_document& GetGlobalData();
// Whether the document is in memory (taken since the last reset).
bool IsLoaded();
// Whether the document has been taken since it was loaded or last written.
bool IsChanged();
// Writes the document when it exists and changed, or whenever force is set and it exists.
// True when nothing needed writing or the write succeeded.
bool SaveGlobalData(bool force);
// Forgets the document without writing it (a new project, or a test).
void ResetGlobalData();

} // namespace kmr::GlobalData
