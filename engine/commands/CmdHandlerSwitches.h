#pragma once
// The effects of the switch commands that the engine also asks for on its own, without a script
// line: the restore turns drawing off and on around a load. Engine thread only.

namespace kmr::NCommands {

// Turns drawing of the whole scene on or off (the allowRender command); false when no system
// state exists.
bool SetAllowRender(bool allow);

} // namespace kmr::NCommands
