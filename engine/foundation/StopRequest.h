#pragma once
// Whether the player has asked the game to close (the window's close button, SIGTERM or
// SIGINT), for long work inside one tick: a regular expression over a long text, a Lua run, a
// loop over many items. The main loop sees the request only between ticks, so such work asks
// here and gives up, and the loop then closes the game as usual.
//
// The host installs the check (it peeks at the window system's queue); only the thread that
// installed it runs the check, at most every tenth of a second, and other threads read the
// last answer.

namespace kmr {

void SetStopRequestCheck(bool (*check)());
// Cheap enough to call every few thousand steps of work.
bool StopRequested();

} // namespace kmr
