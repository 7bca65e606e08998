#pragma once
// The one way a save slot's stored file is read: by the load, by the script functions that look
// into slots and by the test for a slot. The size is checked on the open file before a byte is
// read, so a file far beyond any save costs neither time nor memory.
//
//   std::string bytes, reason;
//   if (!ReadSaveSlotFile(NFilepath(L"SaveData/saveslot3.xml"), bytes, reason)) { /* refuse */ }
//
// Both first wait for the save writes queued before them (SaveWrites.h), so a slot being
// written is seen finished. Threads: any but the save-write thread; the engine thread in practice.

#include <cstddef>
#include <string>

#include "foundation/Filepath.h"

namespace kmr {

// A save document above this is refused before it is read: no genuine save comes near it, and
// parsing it would take the memory of several copies.
inline constexpr std::size_t kMaxSaveFileBytes = std::size_t{128} * 1024 * 1024;

// Reads the slot document `docPath` (its ".xml" project path under the write directory) as
// stored: the scrambled ".mcdat" file unless the project is in development, unscrambled. False
// with `reason` ("no such file", "file of N bytes exceeds the bound of M", ...) otherwise.
bool ReadSaveSlotFile(const NFilepath& docPath, std::string& bytes, std::string& reason);
// Whether the stored file of `docPath` is there as a regular file; reads nothing, so a slot of
// any size answers at once (and can still be deleted; loading it is what the bound refuses).
bool SaveSlotFileExists(const NFilepath& docPath);

} // namespace kmr
