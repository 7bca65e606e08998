#pragma once
// Save slots as files: the one rule for where a slot lives and whether it is there, shared by the
// scripts' functions, the save commands and the game state manager.

#include <cstdint>
#include <string>

#include "foundation/Filepath.h"

namespace kmr {

// The slot without an extension, "SaveData/saveslot<slot>": what the game state manager saves
// to and loads from. The number is written in decimal without leading zeros.
NFilepath SlotBasePath(std::int32_t slot);
// The slot file, "SaveData/saveslot<slot>.xml"; NHelperXML::GetStoredFilepath gives its name on
// disk.
NFilepath SlotFilepath(std::int32_t slot);
// The slot's picture as written, not normalised: scripts get it back in this case,
// "SaveData/saveslot3.png".
std::wstring SlotImagePath(std::int32_t slot);

// Whether "SaveData/saveslot<slot>.xml" exists in the write directory, read afresh each time.
bool SaveSlotExists(const std::wstring& slot);

} // namespace kmr
