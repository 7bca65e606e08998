#pragma once
// The engine's time source: a steady clock read in nanoseconds. Every lapse, delta and budget in
// the engine is measured against it, so a test that installs its own source can step time
// exactly.

#include <cstdint>
#include <functional>

namespace kmr {

using ClockSource = std::function<std::int64_t()>;

std::int64_t ClockNowNs();

// Replaces the time source; an empty function restores the steady clock. Only while no engine
// thread runs: the source is read without a lock.
void SetClockSource(ClockSource source);

// Waits ns nanoseconds, or gives the rest of the time slice to other threads once when ns is 0 or
// less. The loop's waits go through it so that a test clock can make them advance its time.
void ClockSleepNs(std::int64_t ns);
using ClockSleeper = std::function<void(std::int64_t ns)>;
// Replaces the wait; an empty function restores the real sleep and yield. Same rule as above.
void SetClockSleeper(ClockSleeper sleeper);

// Milliseconds from one reading to another at microsecond resolution: whole microseconds
// divided by 1000.0, so that every measurement in the engine rounds the same way.
double ElapsedMs(std::int64_t fromNs, std::int64_t toNs);

} // namespace kmr
