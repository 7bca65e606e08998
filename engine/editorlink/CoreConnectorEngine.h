#pragma once
// The engine side of the editor's connector: the operations that the editor's jobs run on the
// engine thread to switch test play and to put the engine at a script line. They never touch
// editor objects.
//
// Test play runs the novel from the main parser's current line as the finished game would, on a
// copy of the edited novel state pushed on top of it; stopping drops the copy, so the edited
// state comes back unchanged.
//
//   KmrCoreConnector::TogglePlay_Internal(KmrCoreConnector::kPlayRunning);  // start or resume
//   KmrCoreConnector::TogglePlay_Internal(KmrCoreConnector::kPlayPaused);
//   KmrCoreConnector::TogglePlay_Internal(KmrCoreConnector::kPlayEditing);  // stop
//
// Engine thread only.

#include <cstdint>

namespace KmrCoreConnector {

// The play states a switch asks for.
inline constexpr std::int32_t kPlayEditing = 0;
inline constexpr std::int32_t kPlayPaused = 1;
inline constexpr std::int32_t kPlayRunning = 2;

// Moves the engine to the wanted play state. True when it is in that state afterwards (also
// when it already was); false when the switch is refused, reported as a failed check except in
// the stand-alone game, which refuses every switch. Starting and stopping test play release the
// resources nothing uses any more (Release_UnusedResources, unforced).
bool TogglePlay_Internal(std::int32_t wanted_state);

// Puts the main parser at the script line after `line` (line 1 for 0 or less), rolls the system
// state and the scene back to it and runs the managers once with a delta of 0. At 0 or less the
// backlog is cleared as well. The editor's jobs that reset to the first line release every
// unused resource afterwards (Release_UnusedResources(true)).
void ResetToLine(std::int32_t line);

// Asks for the preview to be drawn again: an editor job (a moved cursor, a typed line, a
// setting) may have changed what it shows outside the engine's own tick. Engine thread.
void RequestPreviewFrame();

} // namespace KmrCoreConnector
