#pragma once
// The engine's single gateway to files. It owns the three base directories that project paths
// are resolved against, reads, writes and removes files there, and keeps the streams it loaded.
//
//   CStreamLoadMgr::CreateInstance(true);                 // one prefetch thread
//   if (!CStreamLoadMgr::GetInstance().Init()) ...         // the engine must not start
//   auto bytes = loader.ReadFile(NFilepath(L"Scripts/a.txt"), kLocationData);
//
// Location codes: 0 the read directory (the project), 1 the data directory (read directory +
// "Data/"), 2 the write directory (saves, screenshots, the log, the user's settings copy).
// Any other code is refused. Directories are fixed once computed and end with a separator.
//
// Threads: Init runs on the engine thread before any other thread uses the loader; afterwards
// the directory accessors and the file operations may run on any thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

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

class CStreamLoadMgr : public CoreUtility::Singleton<CStreamLoadMgr> {
public:
    // `threadCount` threads prefetch resource files; every creator passes 1 (or true).
    explicit CStreamLoadMgr(std::uint8_t threadCount);
    virtual ~CStreamLoadMgr();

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
    // Removes a file or an empty folder. False for the paths "" and "/".
    bool RemoveFile(const NFilepath& path, std::int32_t location);
    // True when something exists at the path.
    bool FileExists(const NFilepath& path, std::int32_t location);
    // The real file-system path of a project path, UTF-8; empty for an unknown location.
    std::string GetRealPath(const NFilepath& path, std::int32_t location);

    // Loads a new stream from its location, not cached; none when the file is missing.
    virtual std::shared_ptr<NStream> load_stream(const NFilepath& path, std::int32_t location);

    // Loads the file anew whatever the cache holds and stores it over any cached stream.
    std::shared_ptr<NStream> get_stream_overwriteIfExists(const NFilepath& path, std::int32_t cacheMode,
                                                          std::int32_t location, bool logOnFailure);
    // Stores a stream for the path. Without overwrite a stream already cached stays and is
    // returned; with overwrite the new one replaces it.
    std::shared_ptr<NStream> cache_stream_immediate(std::int32_t cacheMode, std::shared_ptr<NStream> stream,
                                                    const NFilepath& path, bool overwrite);
    std::shared_ptr<NStream> GetCachedStream(const NFilepath& path);

private:
    struct CacheEntry {
        std::shared_ptr<NStream> stream;
        std::int32_t cacheMode = kCacheDefault;
    };

    std::wstring GetExecutableFolder();
    std::wstring GetUserPrefFolder(const std::wstring& projectFolder);
    // Base folder plus the real spelling of the path below it; empty for an unknown location.
    std::string ResolveFullPath(const NFilepath& path, std::int32_t location);

    std::wstring _read_directory;
    std::wstring _write_directory;
    std::wstring _data_directory;
    std::unordered_map<std::wstring, CacheEntry> _cache;
    WorkerPool _concurrent_queue;
    std::recursive_mutex _cacheMutex;
    std::mutex _fetchMutex;
    std::unordered_set<std::wstring> _inFlight;
    std::unordered_set<std::wstring> _failed;
    std::unique_ptr<FolderIndex> _folderIndex;
};

} // namespace kmr
