#pragma once
// The engine's single gateway to files. It owns the three base directories that project paths
// are resolved against, reads, writes and removes files there, keeps the streams it loaded in a
// cache shared by everyone who uses them, and fetches resource files ahead of use on its worker.
//
//   CStreamLoadMgr::CreateInstance(true);                 // one prefetch thread
//   if (!CStreamLoadMgr::GetInstance().Init()) ...         // the engine must not start
//   auto bytes = loader.ReadFile(NFilepath(L"Scripts/a.txt"), kLocationData);
//   auto stream = loader.get_stream(NFilepath(L"Images/bg.png"), kCacheDefault, kLocationData);
//
// Where a resource's bytes come from (the published store, patches, plain files) is decided by
// load_stream; see its comment.
//
// Location codes: 0 the read directory (the project), 1 the data directory (read directory +
// "Data/"), 2 the write directory (saves, screenshots, the log, the user's settings copy).
// Any other code is refused. Directories are fixed once computed and end with a separator.
//
// Threads: Init runs on the engine thread before any other thread uses the loader; afterwards
// the directory accessors, the file operations and the cache operations may run on any thread.
// The prefetch (TriggerFetchResource_IfNeeded) and ReleaseUnusedStreams are engine-thread calls.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/Filepath.h"
#include "foundation/Singleton.h"
#include "foundation/Stream.h"
#include "foundation/WorkerPool.h"

namespace kmr {

class FolderIndex;

inline constexpr std::int32_t kLocationRead = 0;
inline constexpr std::int32_t kLocationData = 1;
inline constexpr std::int32_t kLocationWrite = 2;

// Cache modes of a stored stream.
inline constexpr std::int32_t kCacheDefault = 0;    // released once nothing else holds it
inline constexpr std::int32_t kCachePermanent = 1;  // kept until a forced release
inline constexpr std::int32_t kCacheNone = 2;       // not stored by get_stream

// Status of a prefetch request (TriggerFetchResource_IfNeeded).
inline constexpr int kFetchFailed = 0;      // no game state yet, not found, or an earlier fetch failed
inline constexpr int kFetchQueued = 1;      // a background fetch is queued or running: wait for it
inline constexpr int kFetchReady = 2;       // cached, and the callback has run
inline constexpr int kFetchNotManaged = 3;  // a plain file read when used, or no worker to fetch it

// The script command results a prefetch leads to; the values are those of the command layer's
// CommandResult, which the foundation cannot name.
inline constexpr std::int32_t kCommandResultFailed = 12;     // failed, already reported
inline constexpr std::int32_t kCommandResultWaitFetch = 19;  // the parser waits for the fetch

class CStreamLoadMgr : public CoreUtility::Singleton<CStreamLoadMgr> {
public:
    // Locked inside: fetch workers, the settings files and the editor read through it.
    static constexpr bool kAnyThreadSingleton = true;

    // `threadCount` threads prefetch resource files; every creator passes 1 (or true).
    explicit CStreamLoadMgr(std::uint8_t threadCount);
    virtual ~CStreamLoadMgr();
    // First lets the queued save writes finish (SaveWrites.h) while the file access still
    // stands: none may be cut off, or run once it is gone.
    static void DestroyInstance();

    // Fixes the directories (empty arguments: computed as usual), creates "SaveData/",
    // "Screenshots/" and "Config/" in the write directory and proves it writable. False means
    // the engine must not start; the reason has been logged.
    bool Init(const std::wstring& readDirectory = {}, const std::wstring& writeDirectory = {});

    const std::wstring& GetReadDirectory();
    const std::wstring& GetWriteDirectory();
    const std::wstring& GetDataDirectory();

    // The base folder of a location code; empty (after a failed check) for an unknown code.
    std::wstring get_filepath_prefix(std::int32_t location);

    // The whole file. No value when it is missing, unreadable or not a regular file, or the
    // location is unknown; an existing empty file gives an empty string. Logs nothing.
    std::optional<std::string> ReadFile(const NFilepath& path, std::int32_t location);
    // Replaces the file atomically (a temporary file in the same folder, then a rename), so a
    // crash never leaves it half written. Missing parent folders are not created.
    bool WriteFile(const NFilepath& path, std::int32_t location, std::string_view bytes);
    // Removes a file or an empty folder, and the stream cached for its path. False for the
    // paths "" and "/".
    bool RemoveFile(const NFilepath& path, std::int32_t location);
    // True when something exists at the path.
    bool FileExists(const NFilepath& path, std::int32_t location);
    // The real file-system path of a project path, UTF-8; empty for an unknown location.
    std::string GetRealPath(const NFilepath& path, std::int32_t location);

    // Loads a new stream, not cached; none when the file is found nowhere (nothing is logged).
    // Location 1 (the data directory) looks in this order: the published store's merged index
    // (a patch's entry before the game's), plain files under "Patch/" of the read directory,
    // under "Patch/" of the data directory, then the data directory itself. A file
    // "data001.vndat" in the data directory turns the store off. Any thread.
    virtual std::shared_ptr<NStream> load_stream(const NFilepath& path, std::int32_t location);

    // (Re)reads the published store's index and the patch index merged over it. True when an
    // index was loaded and no index that is present failed; failures are logged. Any thread.
    bool LoadStoreIndex();

    // The cached stream for a managed resource, loaded and cached on the first request. Plain
    // files (outside the resource folders) are read afresh on every call and replace the cached
    // entry. Cache mode 2 returns a new stream without storing it. Any thread.
    std::shared_ptr<NStream> get_stream(const NFilepath& path, std::int32_t cacheMode, std::int32_t location);

    // Loads the file anew whatever the cache holds and stores it over any cached stream.
    std::shared_ptr<NStream> get_stream_overwriteIfExists(const NFilepath& path, std::int32_t cacheMode,
                                                          std::int32_t location, bool logOnFailure);
    // Stores a stream for the path. Without overwrite a stream already cached stays and is
    // returned; with overwrite the new one replaces it.
    std::shared_ptr<NStream> cache_stream_immediate(std::int32_t cacheMode, std::shared_ptr<NStream> stream,
                                                    const NFilepath& path, bool overwrite);
    std::shared_ptr<NStream> GetCachedStream(const NFilepath& path);

    // Drops cached streams that nothing else holds (permanent ones only when forced) and forgets
    // which fetches failed, so they are tried again. Engine thread.
    void ReleaseUnusedStreams(bool force);
    // The bytes held by cached streams. Any thread.
    std::uint64_t GetCachedBytes();

    // Makes sure a resource is cached before a command uses it; returns a kFetch* status. In
    // play mode the file is fetched on the worker (the callback then runs there); outside play
    // mode it is read now, on this thread. Engine thread.
    int TriggerFetchResource_IfNeeded(const NFilepath& path, std::function<void()> callback, std::int32_t cacheMode,
                                      std::int32_t location);
    // True when no background fetch is queued or running. Any thread.
    bool NoFetchPending();
    // Shut-down: drops the fetches not yet started and joins the worker. Later prefetches
    // answer kFetchNotManaged and files are loaded when used. Engine thread.
    void StopFetchPool();

private:
    struct CacheEntry {
        std::shared_ptr<NStream> stream;
        std::int32_t cacheMode = kCacheDefault;
    };

    std::wstring GetExecutableFolder();
    std::wstring GetUserPrefFolder(const std::wstring& projectFolder);
    // Base folder plus the real spelling of the path below it; empty for an unknown location.
    std::string ResolveFullPath(const NFilepath& path, std::int32_t location);

    // These two run under _storeMutex.
    void DetectDataStoreMode();
    bool LoadStoreIndexLocked();
    std::shared_ptr<NStream> LoadStreamFromStore(const NFilepath& path, std::int32_t location);
    std::shared_ptr<NStream> LoadStreamFromFiles(const NFilepath& path, std::int32_t location);
    // One background fetch, on the worker thread.
    void RunFetchTask(const NFilepath& path, std::int32_t cacheMode, std::int32_t location,
                      const std::function<void()>& callback);

    // The parsed index lives in the .cpp, which keeps the JSON library out of this header.
    struct StoreIndex;

    std::wstring _read_directory;
    std::wstring _write_directory;
    std::wstring _data_directory;
    std::unordered_map<std::wstring, CacheEntry> _cache;
    std::unique_ptr<StoreIndex> _storeIndex;
    // 0 not yet detected, 1 "data001.vndat" present (plain files only), 2 the store folder is
    // present, 3 neither. Guarded, with the index, by _storeMutex: the worker and the engine
    // thread may both make the first lookup.
    std::uint8_t _dataStoreMode = 0;
    std::mutex _storeMutex;
    WorkerPool _concurrent_queue;
    std::recursive_mutex _cacheMutex;
    std::mutex _fetchMutex;
    std::unordered_set<std::wstring> _inFlight;
    std::unordered_set<std::wstring> _failed;
    std::unique_ptr<FolderIndex> _folderIndex;
};

// The whole content of a file given by its real path; none when it is not a regular file or
// cannot be read. Any thread.
std::optional<std::string> ReadWholeFile(const std::string& realPath);

// A script command's prefetch of one resource: no value when the command may go on, otherwise
// kCommandResultWaitFetch or kCommandResultFailed. Engine thread.
std::optional<std::int32_t> TriggerFetchResource(const NFilepath& path, std::int32_t cacheMode, std::int32_t location);
// The same over several files, in order: a failure or a file that is not managed answers at
// once (the rest are not fetched); otherwise the command waits when any fetch was queued.
std::optional<std::int32_t> TriggerFetchResource(const std::vector<NFilepath>& paths, std::int32_t cacheMode,
                                                 std::int32_t location);
std::optional<std::int32_t> FetchResult(int status);

} // namespace kmr
