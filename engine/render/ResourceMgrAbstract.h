#pragma once
// The pools of loaded resources: textures, fonts, decoded audio and tile maps are loaded once
// per project path and shared by shared pointer, each pool entry with a cache lifetime.
//
//   class CFontMgr : public CResourceMgrAbstract<CFontMgr, Font>, public CoreUtility::Singleton<CFontMgr> {
//   public:
//       CFontMgr() : CResourceMgrAbstract(ReleaseOrder::fonts) {}
//       ~CFontMgr() override { CloseFetchGate(); }  // first, before anything of its own goes
//       const ExtensionSet& GetSupportedExtensions() override;
//   };
//   std::shared_ptr<Font> font = CFontMgr::GetInstance().GetResource(path, StreamLifetime::temporary);
//
// T is default-constructible and has `bool loadFromStream(std::shared_ptr<NStream>)`.
//
// Threads: GetResource and PrefetchResource run on the engine thread and, through prefetch
// completions, on the stream loader's worker. The pool mutex is held only around pool accesses,
// never across a fetch, a load, a resource's destruction or a call into another manager, so
// two threads may load one path at once; the later insertion wins and both keep what they built.
// A completion reaches the manager that started its fetch, never another: the manager's
// destructor waits for one that is running, and later ones are dropped.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/StreamLoadMgr.h"
#include "render/ResourceRelease.h"
#include "script/ParseInfo.h"

// Qt defines `forever` as a loop macro; the lifetime below has that name in scripts, so the macro
// is set aside for this header when a Qt header came first.
#pragma push_macro("forever")
#undef forever

namespace kmr {

// The cache lifetime of a pool entry and of a cached file stream (the stream cache's modes).
enum class StreamLifetime : std::int32_t {
    temporary = kCacheDefault,  // dropped by the next release once nothing else holds it
    forever = kCachePermanent,  // dropped only by a forced release ("forever" in scripts)
    dont_cache = kCacheNone,    // never pooled: built for the caller alone
};

using ExtensionSet = std::unordered_set<std::wstring>;

// Path → {resource, lifetime}. It has no lock of its own: its manager's mutex guards every call.
template <typename T>
class ResourcePool {
public:
    struct Entry {
        std::shared_ptr<T> resource;
        StreamLifetime lifetime = StreamLifetime::temporary;
    };

    // The pooled entry, or nothing.
    const Entry* Find(const std::wstring& path) const {
        const auto found = _entries.find(path);
        return found == _entries.end() ? nullptr : &found->second;
    }
    // Stores the entry; the replaced resource is handed back so that it dies outside the lock.
    std::shared_ptr<T> Set(const std::wstring& path, Entry entry) {
        Entry& slot = _entries[path];
        std::shared_ptr<T> replaced = std::move(slot.resource);
        slot = std::move(entry);
        return replaced;
    }
    // Removes the path whatever its use count and lifetime; hands the resource back.
    std::shared_ptr<T> Erase(const std::wstring& path) {
        const auto found = _entries.find(path);
        if (found == _entries.end()) return nullptr;
        std::shared_ptr<T> taken = std::move(found->second.resource);
        _entries.erase(found);
        return taken;
    }
    // Removes every entry nothing else holds, and with force false keeps those kept forever.
    // The removed resources are handed back to die outside the lock.
    std::vector<std::shared_ptr<T>> TakeUnused(bool force) {
        std::vector<std::shared_ptr<T>> taken;
        for (auto entry = _entries.begin(); entry != _entries.end();) {
            const bool held = entry->second.resource.use_count() > 1;
            const bool kept = !force && entry->second.lifetime == StreamLifetime::forever;
            if (held || kept) {
                ++entry;
                continue;
            }
            taken.push_back(std::move(entry->second.resource));
            entry = _entries.erase(entry);
        }
        return taken;
    }
    // One "[ResourcePool::printPool] ..." line per entry, or the empty-pool line.
    std::vector<std::wstring> printPool() const {
        if (_entries.empty()) return {L"[ResourcePool::printPool] pool empty"};
        std::vector<std::wstring> lines;
        for (const auto& [path, entry] : _entries) {
            lines.push_back(fmt::format(L"[ResourcePool::printPool] pool contents. name:'{}' use_count:{}", path,
                                        entry.resource.use_count()));
        }
        return lines;
    }

    std::size_t size() const { return _entries.size(); }
    template <typename F>
    void ForEach(F&& f) const {
        for (const auto& [path, entry] : _entries) f(path, entry);
    }

private:
    std::unordered_map<std::wstring, Entry> _entries;
};

template <typename Mgr, typename T>
class CResourceMgrAbstract {
public:
    explicit CResourceMgrAbstract(ReleaseOrder order)
        : _fetchGate(std::make_shared<FetchGate>(this)),
          _releaser(order, [this](bool force) { ReleaseUnused(force); }) {}
    virtual ~CResourceMgrAbstract() {
        // The derived destructor has closed the gate already; closing it here, once the
        // derived part is gone, would only keep a late completion off the pool.
        KMR_CHECK_INFO(_fetchGate->owner == nullptr, "the manager's destructor did not call CloseFetchGate first");
        CloseFetchGate();
    }

    CResourceMgrAbstract(const CResourceMgrAbstract&) = delete;
    CResourceMgrAbstract& operator=(const CResourceMgrAbstract&) = delete;

    // The pooled resource of the path, or a new one loaded from its file and pooled with the
    // lifetime (dont_cache: not pooled). Empty for an empty path (silently) or when the file
    // cannot be read or loaded ("[GetResource] loadFromStream FAILED..." at error level).
    virtual std::shared_ptr<T> GetResource(const NFilepath& path, StreamLifetime lifetime) {
        if (path.IsEmpty()) return nullptr;
        LogClock clock(L"[GetResource] " + path.GetFilepath(), 0);
        if (!IsResourceAvailable(path.GetFilepath())) {
            std::lock_guard lock(_mutex);
            if (const auto* entry = _resources.Find(path.GetFilepath())) return entry->resource;
        }
        auto resource = std::make_shared<T>();
        std::shared_ptr<NStream> stream =
            CStreamLoadMgr::GetInstance().get_stream(path, static_cast<std::int32_t>(lifetime), kLocationData);
        if (!stream || !resource->loadFromStream(stream)) {
            KMR_LOG_ERROR(L"\n[GetResource] loadFromStream FAILED. filepath: '{}' \n\n", path.GetFilepath());
            return nullptr;
        }
        stream.reset();
        if (lifetime != StreamLifetime::dont_cache) {
            std::shared_ptr<T> replaced;
            std::lock_guard lock(_mutex);
            replaced = _resources.Set(path.GetFilepath(), {resource, lifetime});
        }
        return resource;
    }

    // Drops the entries nothing else holds (with force false, not those kept forever).
    virtual void ReleaseUnused(bool force) {
        std::vector<std::shared_ptr<T>> released;
        std::lock_guard lock(_mutex);
        released = _resources.TakeUnused(force);
    }

    // The bytes the pooled resources hold, for information; the template's is 0.
    virtual std::uint64_t GetUsedMemory() { return 0; }

    virtual const ExtensionSet& GetSupportedExtensions() = 0;

    // Fetches the file ahead of use: no value when the caller need not wait, 19 when a
    // background load was queued (the command waits for it), 12 for an empty path, without a
    // novel state or when the file could not be read outside play mode. Engine thread.
    std::optional<CommandResult> PrefetchResource(const NFilepath& path, StreamLifetime lifetime) {
        if (path.IsEmpty()) return CommandResult::failed;
        if (!IsResourceAvailable(path.GetFilepath())) {
            std::lock_guard lock(_mutex);
            if (_resources.Find(path.GetFilepath())) return std::nullopt;
        }
        const int status = CStreamLoadMgr::GetInstance().TriggerFetchResource_IfNeeded(
            path, FetchCompletion([path, lifetime](Mgr& mgr) { mgr.GetResource(path, lifetime); }),
            static_cast<std::int32_t>(lifetime), kLocationData);
        if (const std::optional<std::int32_t> result = FetchResult(status)) return static_cast<CommandResult>(*result);
        return std::nullopt;
    }

    // Removes the path from the pool whatever its use count and lifetime.
    void ErasePooled(const NFilepath& path) {
        std::shared_ptr<T> erased;
        std::lock_guard lock(_mutex);
        erased = _resources.Erase(path.GetFilepath());
    }

    // Logs the pool's entries at info level (the managers' destructors do).
    void PrintPool() {
        std::vector<std::wstring> lines;
        {
            std::lock_guard lock(_mutex);
            lines = _resources.printPool();
        }
        for (const std::wstring& line : lines) KMR_LOG_INFO(L"{}", line);
    }

    // Whether the path has an entry (possibly empty). Any thread.
    bool IsPooled(const NFilepath& path) {
        std::lock_guard lock(_mutex);
        return _resources.Find(path.GetFilepath()) != nullptr;
    }

protected:
    // A prefetch completion that calls use(manager) while this manager is alive and does
    // nothing once it has closed its gate. It may run on the loader's worker.
    template <typename Use>
    std::function<void()> FetchCompletion(Use use) const {
        return [gate = _fetchGate, use = std::move(use)] {
            std::shared_lock open(gate->mutex);
            if (gate->owner) use(static_cast<Mgr&>(*gate->owner));
        };
    }

    // Waits for a completion that is using this manager and drops every later one. The most
    // derived destructor calls it before anything else: a completion calls the derived
    // manager's GetResource, which may use the derived members and dispatches virtually, so
    // the gate must be shut while the whole object still stands. Once it returns, no
    // completion runs in this manager or will. Calling it again does nothing.
    void CloseFetchGate() {
        std::unique_lock closing(_fetchGate->mutex);
        _fetchGate->owner = nullptr;
    }

    ResourcePool<T> _resources;
    std::mutex _mutex;

private:
    // What prefetch completions reach their manager through. It is shared with them, so it
    // outlives the manager for a fetch that ends later; they hold it shared while they use
    // the manager, and CloseFetchGate takes it exclusively to clear the owner. Only
    // completions and the destructor touch it, never the engine thread's pool look-ups.
    struct FetchGate {
        explicit FetchGate(CResourceMgrAbstract* manager) : owner(manager) {}
        std::shared_mutex mutex;
        CResourceMgrAbstract* owner;
    };

    std::shared_ptr<FetchGate> _fetchGate;
    ResourceReleaser _releaser;
};

} // namespace kmr

#pragma pop_macro("forever")
