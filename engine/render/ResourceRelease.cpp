#include "render/ResourceRelease.h"

#include <thread>

#include "core/CoreHelper.h"
#include "foundation/Log.h"
#include "foundation/StreamLoadMgr.h"

namespace kmr {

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

} // namespace kmr
