#include "foundation/EngineThreadGuard.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "foundation/Helper.h"
#include "foundation/LogMgr.h"
#include "foundation/Singleton.h"
#include "platform/diag.h"
#include "platform/os.h"

namespace CoreUtility {

namespace detail {
std::atomic<bool> gEngineThreadGuardArmed{false};
} // namespace detail

namespace {

std::mutex gSwitchMutex;
bool gGuardOn = false;
bool gHosted = false;
std::atomic<std::uint64_t> gFailures{0};
thread_local bool tEngineThread = false;
// A report reaches the log manager; nothing it does may report again.
thread_local bool tReporting = false;

void Rearm() { detail::gEngineThreadGuardArmed.store(gGuardOn && gHosted, std::memory_order_relaxed); }

} // namespace

void SetEngineThreadGuard(bool on) {
    std::lock_guard lock(gSwitchMutex);
    gGuardOn = on;
    Rearm();
}

bool IsEngineThreadGuardOn() {
    std::lock_guard lock(gSwitchMutex);
    return gGuardOn;
}

bool IsEngineThreadGuardRequested() {
    const char* value = std::getenv("KMR_ENGINE_THREAD_GUARD");
    return value && std::strcmp(value, "1") == 0;
}

void SetEngineHosted(bool hosted) {
    std::lock_guard lock(gSwitchMutex);
    gHosted = hosted;
    Rearm();
}

void MarkEngineThread(bool engine) { tEngineThread = engine; }

bool IsEngineThread() { return tEngineThread; }

std::uint64_t EngineThreadGuardFailures() { return gFailures.load(); }

namespace detail {

void CheckEngineThreadCaller(const char* name, bool mangled) {
    if (tEngineThread || tReporting) return;
    tReporting = true;
    gFailures.fetch_add(1);
    const std::string shown = mangled ? DemangledTypeName(name) : std::string(name);
    // The log's own failed-check path would ask the core for its parser stack and its fatal box:
    // engine state again, from this very thread. The report goes straight to the log instead.
    const std::string report = fmt::format(
        "FAILED CHECK: caller is the engine thread \n\nINFO: {} reached from a thread that is not the engine's "
        "while the editor hosts the engine\n",
        shown);
    kmr::platform::Error{} << report;
    if (kmr::CLogMgr::Exists()) kmr::CLogMgr::GetInstance().Log(NHelper::Utf8ToWString(report), kmr::LOG_ERROR);
    kmr::platform::os::debugBreak();
    tReporting = false;
}

} // namespace detail

} // namespace CoreUtility
