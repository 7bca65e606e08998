#pragma once
// What the time and system built-ins read from subsystems that own it.
//
// The application answers the window size and the system state the pause owner; each installs its source here when it starts and removes it (installs an empty
// function or null) before it goes. Tests install fakes, and fix the clock and time zone.
//
// Engine thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace kmr {

// The clock kmTimeNow reads; empty means the system clock.
using TimeNowSource = std::function<std::chrono::system_clock::time_point()>;
void SetTimeNowSource(TimeNowSource source);
// An IANA zone name for kmTimeNow; empty means the local zone.
void SetTimeZoneName(std::string zoneName);

// The window size in logical pixels (the platform size divided by its DPI scaling); without a
// source the size held by CoreVars is used.
using WindowSizeSource = std::function<std::pair<int, int>()>;
void SetWindowSizeSource(WindowSizeSource source);
// The id of the parser that pauses the scripts below it at the current line, -1 for none;
// without a source nobody pauses.
using PauseOwnerSource = std::function<std::int32_t()>;
void SetPauseOwnerSource(PauseOwnerSource source);

// Restarts the generator kmShuffle draws from, for reproducible tests.
void SeedShuffleRandomEngine(std::uint32_t seed);

namespace builtin_sources {
std::chrono::system_clock::time_point Now();
const std::string& TimeZoneName();
std::pair<int, int> WindowSize();
std::int32_t PauseOwner();
} // namespace builtin_sources

} // namespace kmr
