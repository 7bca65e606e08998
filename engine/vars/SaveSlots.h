#pragma once
// Save slots as files: the one rule for where a slot lives and whether it is there, shared by the
// scripts' functions and the game state manager.

#include <string>

namespace kmr {

// Whether "SaveData/saveslot<slot>.xml" exists in the write directory, read afresh each time.
bool SaveSlotExists(const std::wstring& slot);

} // namespace kmr
