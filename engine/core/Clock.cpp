/*
 * Reads nanoseconds from a replaceable function, or from steady_clock while that function is
 * empty.
 */
#include "core/Clock.h"

#include <chrono>
#include <utility>

namespace kmr {

namespace {
ClockSource& Source() {
    static ClockSource source;
    return source;
}
} // namespace

std::int64_t ClockNowNs() {
    if (const ClockSource& source = Source()) return source();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SetClockSource(ClockSource source) { Source() = std::move(source); }

double ElapsedMs(std::int64_t fromNs, std::int64_t toNs) {
    // The integer division drops what is below a microsecond: 1234567 ns gives 1234, then 1.234
    // ms.
    return static_cast<double>((toNs - fromNs) / 1000) / 1000.0;
}

} // namespace kmr
