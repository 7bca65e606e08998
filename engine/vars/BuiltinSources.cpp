/*
 * Keeps the replaceable sources behind the time and system built-ins and answers from them. The
 * function sources are tested at each call, so installing an empty one brings its fallback back at
 * once.
 */
#include "vars/BuiltinSources.h"

#include "runtime/CoreVars.h"

namespace kmr {

namespace {
TimeNowSource g_timeNow;
std::string g_timeZoneName;
WindowSizeSource g_windowSize;
PauseOwnerSource g_pauseOwner;
} // namespace

void SetTimeNowSource(TimeNowSource source) { g_timeNow = std::move(source); }
void SetTimeZoneName(std::string zoneName) { g_timeZoneName = std::move(zoneName); }
void SetWindowSizeSource(WindowSizeSource source) { g_windowSize = std::move(source); }
void SetPauseOwnerSource(PauseOwnerSource source) { g_pauseOwner = std::move(source); }

namespace builtin_sources {

std::chrono::system_clock::time_point Now() { return g_timeNow ? g_timeNow() : std::chrono::system_clock::now(); }

// Refers to the stored name itself, so a later SetTimeZoneName changes what a holder reads.
const std::string& TimeZoneName() { return g_timeZoneName; }

std::pair<int, int> WindowSize() {
    if (g_windowSize) return g_windowSize();
    // Reached only without a source.
    const auto size = CoreHelper::CoreVars().windowSize.get();
    return {size.x(), size.y()};
}

std::int32_t PauseOwner() { return g_pauseOwner ? g_pauseOwner() : -1; }

} // namespace builtin_sources

} // namespace kmr
