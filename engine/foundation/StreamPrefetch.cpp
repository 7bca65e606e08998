// CStreamLoadMgr: background prefetch of resources on the loader's worker pool.

#include "foundation/StreamLoadMgr.h"

#include "foundation/Filepath.h"
#include "foundation/FoundationHooks.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"

namespace kmr {

int CStreamLoadMgr::TriggerFetchResource_IfNeeded(const NFilepath& path, std::function<void()> callback,
                                                  std::int32_t cacheMode, std::int32_t location) {
    const bool background = IsGamePlayModeOn();
    if (!HasGameState()) return kFetchFailed;
    if (IsResourceAvailable(path.RelativePath())) return kFetchNotManaged;
    const std::wstring& key = path.GetFilepath();

    if (!background) {
        {
            std::lock_guard lock(_fetchMutex);
            // The in-flight set stays: a fetch started in play mode may still be running, and
            // whoever waits for it must go on waiting until it has ended.
            _failed.clear();
        }
        std::shared_ptr<NStream> stream = load_stream(path, location);
        if (!stream) {
            KMR_LOG_ERROR("failed to load: '{}'", NHelper::WStringToUtf8(key));
            return kFetchFailed;
        }
        cache_stream_immediate(cacheMode, std::move(stream), path, false);
        if (callback) callback();
        return kFetchReady;
    }

    {
        std::lock_guard lock(_fetchMutex);
        if (_failed.count(key) != 0) {
            KMR_LOG_ERROR("failed to load: '{}'", NHelper::WStringToUtf8(key));
            return kFetchFailed;
        }
        if (_inFlight.count(key) != 0) return kFetchQueued;
    }
    // Not in flight, so any fetch of it has ended, and a successful one cached it before it
    // left the set. The callback runs with no lock held, so it may start a prefetch itself.
    if (GetCachedStream(path)) {
        if (callback) callback();
        return kFetchReady;
    }
    if (!_concurrent_queue.Is_Processing()) {
        KMR_CHECK(_concurrent_queue.Is_Processing());
        return kFetchNotManaged;
    }
    {
        std::lock_guard lock(_fetchMutex);
        if (!_inFlight.insert(key).second) return kFetchQueued;
    }
    std::future<void> queued =
        _concurrent_queue.Push([this, path, cacheMode, location, callback = std::move(callback)] {
            RunFetchTask(path, cacheMode, location, callback);
        });
    if (!queued.valid()) {
        // The pool stopped between the test and the push; a path left in the set would keep
        // its parser waiting for ever.
        std::lock_guard lock(_fetchMutex);
        _inFlight.erase(key);
        return kFetchNotManaged;
    }
    return kFetchQueued;
}

void CStreamLoadMgr::RunFetchTask(const NFilepath& path, std::int32_t cacheMode, std::int32_t location,
                                  const std::function<void()>& callback) {
    // The path leaves the in-flight set whatever happens below, after a failure has been
    // recorded: the waiting parser resumes and must then see the failure.
    struct LeaveInFlight {
        CStreamLoadMgr& loader;
        const std::wstring& key;
        ~LeaveInFlight() {
            std::lock_guard lock(loader._fetchMutex);
            loader._inFlight.erase(key);
        }
    } leave{*this, path.GetFilepath()};

    if (!GetCachedStream(path)) {
        std::shared_ptr<NStream> stream = load_stream(path, location);
        if (!stream) {
            std::lock_guard lock(_fetchMutex);
            _failed.insert(path.GetFilepath());
            KMR_LOG_ERROR("\n[TriggerFetchResource_IfNeeded] FAILED. filepath:'{}' \n\n",
                          NHelper::WStringToUtf8(path.GetFilepath()));
            return;
        }
        KMR_LOG_INFO("[TriggerFetchResource_IfNeeded] success. filepath: '{}'", NHelper::WStringToUtf8(path.GetFilepath()));
        cache_stream_immediate(cacheMode, std::move(stream), path, false);
    }
    if (callback) callback();
}

bool CStreamLoadMgr::NoFetchPending() {
    std::lock_guard lock(_fetchMutex);
    return _inFlight.empty();
}

void CStreamLoadMgr::StopFetchPool() {
    _concurrent_queue.ClearAndStop();
    // The dropped fetches never ran; nobody may wait for them.
    std::lock_guard lock(_fetchMutex);
    _inFlight.clear();
}

std::optional<std::int32_t> FetchResult(int status) {
    if (status == kFetchReady || status == kFetchNotManaged) return std::nullopt;
    if (status == kFetchQueued) return kCommandResultWaitFetch;
    return kCommandResultFailed;
}

std::optional<std::int32_t> TriggerFetchResource(const NFilepath& path, std::int32_t cacheMode, std::int32_t location) {
    return FetchResult(CStreamLoadMgr::GetInstance().TriggerFetchResource_IfNeeded(path, {}, cacheMode, location));
}

std::optional<std::int32_t> TriggerFetchResource(const std::vector<NFilepath>& paths, std::int32_t cacheMode,
                                                 std::int32_t location) {
    CStreamLoadMgr& loader = CStreamLoadMgr::GetInstance();
    bool queued = false;
    for (const NFilepath& path : paths) {
        const int status = loader.TriggerFetchResource_IfNeeded(path, {}, cacheMode, location);
        if (status == kFetchNotManaged) return std::nullopt;
        if (status == kFetchQueued) queued = true;
        if (status != kFetchReady && status != kFetchQueued) return kCommandResultFailed;
    }
    if (queued) return kCommandResultWaitFetch;
    return std::nullopt;
}

} // namespace kmr
