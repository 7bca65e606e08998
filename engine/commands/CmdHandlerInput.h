#pragma once
// The effects of the input commands that the engine also asks for on its own, without a script
// line: the restore locks and unlocks input around a load. Engine thread only.

namespace kmr::NCommands {

// Locks or unlocks input for the top screen space, the main one when none is open (the inputLock
// command). Writes a line version only when the lock changes; false when no system state exists.
bool SetInputLock(bool lock);

} // namespace kmr::NCommands
