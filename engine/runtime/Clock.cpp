/*
 * Reads time and waits through two replaceable hooks, falling back to the standard library's
 * steady clock and thread sleep when a hook is empty.
 */
#include "runtime/Clock.h"

#include <chrono>
#include <thread>
#include <utility>

namespace kmr {

namespace {
// A function-local static is built on first use, so it is ready even for calls during static
// initialisation.
ClockSource& Source() {
    static ClockSource source;
    return source;
}
ClockSleeper& Sleeper() {
    static ClockSleeper sleeper;
    return sleeper;
}
} // namespace

std::int64_t ClockNowNs() {
    if (const ClockSource& source = Source()) return source();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SetClockSource(ClockSource source) { Source() = std::move(source); }

void ClockSleepNs(std::int64_t ns) {
    if (const ClockSleeper& sleeper = Sleeper()) return sleeper(ns);
    if (ns > 0) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
    } else {
        std::this_thread::yield();
    }
}

void SetClockSleeper(ClockSleeper sleeper) { Sleeper() = std::move(sleeper); }

// The integer division drops the part below a microsecond: 1,234,567 ns becomes 1234 us, then
// 1.234 ms.
double ElapsedMs(std::int64_t fromNs, std::int64_t toNs) {
    return static_cast<double>((toNs - fromNs) / 1000) / 1000.0;
}

} // namespace kmr
