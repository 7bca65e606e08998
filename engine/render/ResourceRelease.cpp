#include "render/ResourceRelease.h"

#include <atomic>
#include <thread>

#include "core/CoreHelper.h"
#include "core/CoreVars.h"
#include "foundation/Log.h"
#include "foundation/StreamLoadMgr.h"
#include "state/SysVars.h"

namespace kmr {

namespace {
// Resources may be loaded on the stream loader's worker, so the count is shared.
std::atomic<std::uint64_t> g_trackedBytes{0};
} // namespace

void Release_UnusedResources(bool force) {
    // Before the core has named its thread, the caller is the only thread that runs the engine.
    const std::thread::id engine = CoreHelper::CoreVars().core_thread_id.load();
    if (engine != std::thread::id() && engine != std::this_thread::get_id()) return;

    KMR_LOG_INFO(L"\nRelease_UnusedResources.\n");
    if (CStreamLoadMgr::Exists()) {
        CStreamLoadMgr& streams = CStreamLoadMgr::GetInstance();
        streams.ReleaseUnusedStreams(force);
        KMR_LOG_INFO(L"memory in use after release: streams: {} bytes", streams.GetCachedBytes());
    }
}

void AddTrackedMemory(std::uint64_t bytes) { g_trackedBytes += bytes; }

void RemoveTrackedMemory(std::uint64_t bytes) {
    std::uint64_t held = g_trackedBytes.load();
    while (!g_trackedBytes.compare_exchange_weak(held, held > bytes ? held - bytes : 0)) {
    }
}

std::uint64_t GetUsedResourceMemoryMB() { return g_trackedBytes.load() / 1'000'000; }

bool IsMemoryAutoBoundExceeded() {
    const CoreVars& vars = CoreHelper::CoreVars();
    if (!vars.gameplaymode || !CoreHelper::SysVars_Exists() || vars.sysMemoryManagementType <= 1) return false;
    const std::uint64_t bound = CoreHelper::SysVars().releaseUnusedMemoryAutoBound.getCurVal(true);
    return bound != 0 && bound < g_trackedBytes.load();
}

} // namespace kmr
