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

// Milliseconds from one reading to another at microsecond resolution: whole microseconds
// divided by 1000.0, so that every measurement in the engine rounds the same way.
double ElapsedMs(std::int64_t fromNs, std::int64_t toNs);

} // namespace kmr
