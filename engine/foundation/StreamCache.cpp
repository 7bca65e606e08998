// CStreamLoadMgr: the stream cache.

#include "foundation/StreamLoadMgr.h"

#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"

namespace kmr {

std::shared_ptr<NStream> CStreamLoadMgr::get_stream(const NFilepath& path, std::int32_t cacheMode,
                                                    std::int32_t location) {
    // True skips the cache lookup below and later lets the new stream replace the cached entry;
    // false tries the cache first and leaves an entry that is already there.
    const bool fresh = IsResourceAvailable(path.GetFilepath());
    if (!fresh) {
        if (std::shared_ptr<NStream> cached = GetCachedStream(path)) return cached;
    }
    // No cache lock is held while loading, so two threads may load the same path at once; the
    // insert below settles which stream stays.
    std::shared_ptr<NStream> stream = load_stream(path, location);
    if (!stream) return nullptr;
    if (cacheMode == kCacheNone) return stream;
    // A managed resource another thread cached meanwhile wins, so every holder shares one
    // stream; a plain file's new content replaces the old.
    return cache_stream_immediate(cacheMode, std::move(stream), path, fresh);
}

std::shared_ptr<NStream> CStreamLoadMgr::get_stream_overwriteIfExists(const NFilepath& path, std::int32_t cacheMode,
                                                                      std::int32_t location, bool logOnFailure) {
    std::shared_ptr<NStream> stream = load_stream(path, location);
    // The cache is touched only after a successful load, so a failed one leaves the old entry in
    // place.
    if (stream) return cache_stream_immediate(cacheMode, std::move(stream), path, true);
    if (logOnFailure) {
        KMR_LOG_ERROR("[CStreamLoadMgr::get_stream_overwriteIfExists] FAILED. filepath:{}",
                      NHelper::WStringToUtf8(path.GetFilepath()));
    }
    return nullptr;
}

std::shared_ptr<NStream> CStreamLoadMgr::cache_stream_immediate(std::int32_t cacheMode, std::shared_ptr<NStream> stream,
                                                                const NFilepath& path, bool overwrite) {
    std::lock_guard lock(_cacheMutex);
    auto [entry, inserted] = _cache.try_emplace(path.GetFilepath(), CacheEntry{stream, cacheMode});
    // The entry above took a copy of the pointer, so the stream is still there to move. Without
    // overwrite the old cache mode stays too: an entry stored with mode 0 keeps it when mode 1 is
    // passed.
    if (!inserted && overwrite) entry->second = CacheEntry{std::move(stream), cacheMode};
    return entry->second.stream;
}

std::shared_ptr<NStream> CStreamLoadMgr::GetCachedStream(const NFilepath& path) {
    std::lock_guard lock(_cacheMutex);
    const auto entry = _cache.find(path.GetFilepath());
    return entry == _cache.end() ? nullptr : entry->second.stream;
}

void CStreamLoadMgr::ReleaseUnusedStreams(bool force) {
    // Code that needs both mutexes must take them in this order, or the two threads could
    // deadlock.
    std::lock_guard cacheLock(_cacheMutex);
    std::lock_guard fetchLock(_fetchMutex);
    _failed.clear();
    for (auto entry = _cache.begin(); entry != _cache.end();) {
        // A count of 1 is the cache's own reference. Lookups copy the pointer under the same lock,
        // so no new holder can come from the cache between this test and the erase. A stream held
        // elsewhere stays even when forced.
        const bool unused = entry->second.stream.use_count() <= 1;
        const bool kept = entry->second.cacheMode == kCachePermanent && !force;
        if (unused && !kept) {
            entry = _cache.erase(entry);
        } else {
            ++entry;
        }
    }
}

std::uint64_t CStreamLoadMgr::GetCachedBytes() {
    std::lock_guard lock(_cacheMutex);
    std::uint64_t bytes = 0;
    // Counts the raw bytes only, not the decoded text.
    for (const auto& [path, entry] : _cache) bytes += entry.stream ? entry.stream->GetData().size() : 0;
    return bytes;
}

} // namespace kmr
