#include "foundation/StreamLoadMgr.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cwchar>
#include <filesystem>
#include <system_error>

#include <SDL.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "foundation/FolderIndex.h"
#include "foundation/FoundationHooks.h"
#include "foundation/Helper.h"
#include "foundation/HelperXML.h"
#include "foundation/Log.h"
#include "foundation/ResourceStore.h"
#include "foundation/Scrambler.h"
#include "foundation/SharedConstants.h"
#include "platform/os.h"

namespace fs = std::filesystem;

namespace kmr {

namespace {

const wchar_t* const kWriteTestFile = L"kmr_write_check.png";
const wchar_t* const kPrefOrganisation = L"Kesmar";

std::wstring WithSeparator(std::wstring directory) {
    if (directory.back() != L'/') directory += L'/';
    return directory;
}

bool HasDotSegment(std::wstring_view relative) {
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t slash = relative.find(L'/', start);
        if (slash == std::wstring_view::npos) slash = relative.size();
        const std::wstring_view segment = relative.substr(start, slash - start);
        if (segment == L"." || segment == L"..") return true;
        start = slash + 1;
    }
    return false;
}

// "writeDirectoryType": decimal, or hexadecimal after "0x"; text that is no number reads as 0.
long long ParseSettingInteger(const std::wstring& text) {
    if (text.empty()) return 0;
    const bool hex = text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X');
    errno = 0;
    const long long value = std::wcstoll(hex ? text.c_str() + 2 : text.c_str(), nullptr, hex ? 16 : 10);
    return errno == 0 ? value : 0;
}

// The settings name becomes one folder below the organisation's preference folder: separators,
// drive and control characters are replaced and leading or trailing dots and spaces dropped, so
// the name can neither climb out of nor reach across that folder.
std::wstring SafePrefFolderName(const std::wstring& name) {
    std::wstring safe;
    for (wchar_t c : name) {
        const bool unsafe = c < 0x20 || c == 0x7F || c == L'/' || c == L'\\' || c == L':' || c == L'*' ||
                            c == L'?' || c == L'"' || c == L'<' || c == L'>' || c == L'|';
        safe += unsafe ? L'_' : c;
    }
    const std::size_t first = safe.find_first_not_of(L". ");
    if (first == std::wstring::npos) return {};
    const std::size_t last = safe.find_last_not_of(L". ");
    safe = safe.substr(first, last - first + 1);
    constexpr std::size_t kMaxLength = 128;
    if (safe.size() > kMaxLength) safe.resize(kMaxLength);
    return safe;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

void SyncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

std::atomic<unsigned> g_tempCounter{0};

// Reads, unscrambles and parses one store index ("Data/_/0.mcdat" or "Patch/0.mcdat"). Null
// stays null (an export that stored nothing); entries that do not name a store file are
// dropped with an error naming them. No value when the index is missing or unreadable.
std::optional<nlohmann::json> ReadStoreIndexFile(CStreamLoadMgr& loader, const std::wstring& file) {
    const std::string name = NHelper::WStringToUtf8(file);
    std::optional<std::string> text = loader.ReadFile(NFilepath(file), kLocationRead);
    if (!text || text->empty()) {
        KMR_LOG_ERROR("file: '{}' does not exist", name);
        return std::nullopt;
    }
    ScrambleData(*text, -1);
    nlohmann::json parsed;
    try {
        parsed = nlohmann::json::parse(*text);
    } catch (const nlohmann::json::exception& error) {
        KMR_LOG_ERROR("data parse failed. file: '{}'. error: '{}'", name, error.what());
        return std::nullopt;
    }
    if (parsed.is_null()) return parsed;
    if (!parsed.is_object()) {
        KMR_LOG_ERROR("data parse failed. file: '{}'. error: '{}'", name, "the index is not a JSON object");
        return std::nullopt;
    }
    for (auto entry = parsed.begin(); entry != parsed.end();) {
        if (entry->is_string() && IsStoreFileName(entry->get_ref<const std::string&>())) {
            ++entry;
            continue;
        }
        KMR_LOG_ERROR("store index '{}': entry '{}' refused, its value {} names no store file", name, entry.key(),
                      entry->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        entry = parsed.erase(entry);
    }
    return parsed;
}

} // namespace

CStreamLoadMgr::CStreamLoadMgr(std::uint8_t threadCount)
    : _storeIndex(std::make_unique<StoreIndex>()),
      _concurrent_queue("CStreamLoadMgr", threadCount),
      _folderIndex(std::make_unique<FolderIndex>()) {}

CStreamLoadMgr::~CStreamLoadMgr() {
    // Fetches not yet started are dropped; one still running finishes before the members go.
    _concurrent_queue.ClearAndStop();
}

bool CStreamLoadMgr::Init(const std::wstring& readDirectory, const std::wstring& writeDirectory) {
    if (!readDirectory.empty()) {
        if (!_read_directory.empty()) {
            KMR_CHECK(_read_directory.empty());
            return false;
        }
        _read_directory = WithSeparator(readDirectory);
    }
    GetReadDirectory();
    GetDataDirectory();

    if (!writeDirectory.empty()) {
        if (!_write_directory.empty()) {
            KMR_CHECK(_write_directory.empty());
            return false;
        }
        _write_directory = WithSeparator(writeDirectory);
    }
    GetWriteDirectory();

    for (const std::wstring& folder : {std::wstring(L"SaveData/"), std::wstring(L"Screenshots/"), NConstants::configDir}) {
        const std::string wanted = NHelper::WStringToUtf8(_write_directory + folder);
        std::error_code error;
        // An existing folder spelled in other letter case serves as well.
        const fs::path existing = ResolveFullPath(NFilepath(folder), kLocationWrite);
        if (fs::is_directory(existing, error)) continue;
        if (!fs::is_directory(wanted, error)) {
            error.clear();
            fs::create_directories(wanted, error);
            if (error || !fs::is_directory(wanted, error)) {
                KMR_LOG_ERROR("CStreamLoadMgr init. could not make folder: {}", wanted);
                return false;
            }
        }
    }

    const NFilepath testFile(kWriteTestFile);
    if (!WriteFile(testFile, kLocationWrite, "test string")) {
        KMR_LOG_ERROR("CStreamLoadMgr init. write test failed");
        return false;
    }
    if (!RemoveFile(testFile, kLocationWrite)) {
        KMR_LOG_ERROR("CStreamLoadMgr init. write test delete failed");
        return false;
    }
    KMR_LOG_INFO("CStreamLoadMgr::Init complete. write success at: {}", NHelper::WStringToUtf8(kWriteTestFile));
    return true;
}

const std::wstring& CStreamLoadMgr::GetReadDirectory() {
    if (_read_directory.empty()) {
        _read_directory = GetExecutableFolder();
        KMR_LOG_INFO("GetReadDirectory: {}", NHelper::WStringToUtf8(_read_directory));
    }
    return _read_directory;
}

const std::wstring& CStreamLoadMgr::GetDataDirectory() {
    if (_data_directory.empty()) _data_directory = GetReadDirectory() + L"Data/";
    return _data_directory;
}

const std::wstring& CStreamLoadMgr::GetWriteDirectory() {
    if (!_write_directory.empty()) return _write_directory;
    if (IsGamePlayModeOn()) {
        // Only the read directory's settings count: the write directory is what is being decided.
        NHelperXML::Section settings = NHelperXML::getConfigSettings_FromReadDirectory();
        const std::wstring typeText =
            NHelper::Utf8ToWString(NHelperXML::getOrAddAttribute(settings.first, L"writeDirectoryType").first.value());
        const long long type = ParseSettingInteger(typeText);
        const std::wstring projectFolder = NHelper::Utf8ToWString(settings.first.attribute("sysProjectFolder").value());
        // The preference folder is asked for (and so created) even when it is not used.
        _write_directory = GetUserPrefFolder(projectFolder);
        if ((type & 0xFF) == 0) _write_directory = GetExecutableFolder();
    } else {
        _write_directory = GetExecutableFolder();
    }
    KMR_LOG_INFO("GetWriteDirectory: {}", NHelper::WStringToUtf8(_write_directory));
    return _write_directory;
}

std::wstring CStreamLoadMgr::GetExecutableFolder() {
    const std::string path = platform::os::executablePath();
    const std::size_t slash = path.rfind('/');
    if (path.empty() || slash == std::string::npos) return L"./";
    KMR_LOG_INFO("base_executable_location filepath: {}", path);
    return NHelper::Utf8ToWString(path.substr(0, slash + 1));
}

std::wstring CStreamLoadMgr::GetUserPrefFolder(const std::wstring& projectFolder) {
    const std::string app = NHelper::WStringToUtf8(SafePrefFolderName(projectFolder));
    char* pref = SDL_GetPrefPath(NHelper::WStringToUtf8(kPrefOrganisation).c_str(), app.c_str());
    if (!pref) return L"./";
    std::wstring folder = NHelper::Utf8ToWString(pref);
    SDL_free(pref);
    return folder;
}

std::wstring CStreamLoadMgr::get_filepath_prefix(std::int32_t location) {
    switch (location) {
    case kLocationRead: return GetReadDirectory();
    case kLocationData: return GetDataDirectory();
    case kLocationWrite: return GetWriteDirectory();
    default: break;
    }
    KMR_CHECK(false);
    return {};
}

std::string CStreamLoadMgr::ResolveFullPath(const NFilepath& path, std::int32_t location) {
    // An unknown location is refused rather than resolved against the working directory.
    const std::wstring prefix = get_filepath_prefix(location);
    if (prefix.empty()) return {};
    const std::wstring relative = path.RelativePath();
    if (HasDotSegment(relative)) {
        KMR_LOG_ERROR("refused path outside the project: '{}'", NHelper::WStringToUtf8(path.GetFilepath()));
        return {};
    }
    // The data folder itself may be spelled in any letter case on disk, too.
    if (location == kLocationData) {
        return _folderIndex->Resolve(NHelper::WStringToUtf8(GetReadDirectory()), L"Data/" + relative).string();
    }
    return _folderIndex->Resolve(NHelper::WStringToUtf8(prefix), relative).string();
}

std::string CStreamLoadMgr::GetRealPath(const NFilepath& path, std::int32_t location) {
    return ResolveFullPath(path, location);
}

bool CStreamLoadMgr::FileExists(const NFilepath& path, std::int32_t location) {
    const std::string full = ResolveFullPath(path, location);
    std::error_code error;
    return !full.empty() && fs::exists(full, error);
}

std::optional<std::string> CStreamLoadMgr::ReadFile(const NFilepath& path, std::int32_t location) {
    if (path.GetFilepath().empty()) return std::nullopt;
    const std::string full = ResolveFullPath(path, location);
    if (full.empty()) return std::nullopt;
    return ReadWholeFile(full);
}

bool CStreamLoadMgr::WriteFile(const NFilepath& path, std::int32_t location, std::string_view bytes) {
    const std::string full = ResolveFullPath(path, location);
    if (full.empty() || path.IsEmpty()) return false;
    const fs::path target(full);
    const fs::path folder = target.parent_path();
    std::error_code error;
    if (!fs::is_directory(folder, error)) return false;

    // Written beside the target and renamed over it: a reader or a crash sees the old file or
    // the new one, never a part of it.
    const fs::path temp = folder / (target.filename().string() + ".tmp" + std::to_string(::getpid()) + "_" +
                                    std::to_string(g_tempCounter.fetch_add(1)));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) ::fchmod(fd, existing.st_mode & 07777);
    const bool written = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    SyncFolder(folder);
    _folderIndex->NoteCreated(target);
    return true;
}

bool CStreamLoadMgr::RemoveFile(const NFilepath& path, std::int32_t location) {
    if (path.IsEmpty()) return false;
    const std::string full = ResolveFullPath(path, location);
    if (full.empty()) return false;
    std::error_code error;
    const bool removed = fs::remove(full, error) && !error;
    if (removed) _folderIndex->NoteRemoved(full);
    return removed;
}

// ---- Stream sources ----

struct CStreamLoadMgr::StoreIndex {
    // Project path (UTF-8, no leading "/") -> store file relative to the read directory. Null
    // until an index with entries was loaded.
    nlohmann::json value;
};

std::shared_ptr<NStream> CStreamLoadMgr::load_stream(const NFilepath& path, std::int32_t location) {
    // Every load is timed in the log.
    const LogClock clock(L"load_stream. filepath: " + path.GetFilepath(), 0.0f);
    if (location == kLocationRead || location == kLocationData) {
        bool useStore = false;
        {
            std::lock_guard lock(_storeMutex);
            // Tool mode may publish and read back within one process, so it looks every time.
            if (_dataStoreMode == 0 || IsToolModeRunning()) DetectDataStoreMode();
            useStore = _dataStoreMode == 2;
        }
        if (useStore) {
            if (std::shared_ptr<NStream> stream = LoadStreamFromStore(path, location)) return stream;
        }
    }
    return LoadStreamFromFiles(path, location);
}

void CStreamLoadMgr::DetectDataStoreMode() {
    std::error_code error;
    if (fs::exists(ResolveFullPath(NFilepath(kDataStoreSwitchFile), kLocationData), error)) {
        _dataStoreMode = 1;
    } else if (fs::is_directory(ResolveFullPath(NFilepath(NConstants::kResourceStoreFolder), kLocationData), error)) {
        _dataStoreMode = 2;
    } else {
        _dataStoreMode = 3;
    }
}

bool CStreamLoadMgr::LoadStoreIndex() {
    std::lock_guard lock(_storeMutex);
    return LoadStoreIndexLocked();
}

bool CStreamLoadMgr::LoadStoreIndexLocked() {
    nlohmann::json& index = _storeIndex->value;
    if (index.is_object()) {
        index = nlohmann::json::object();
    } else {
        index = nullptr;
    }
    bool loaded = false;
    std::error_code error;

    const std::wstring gameStore = L"Data/" + NConstants::kResourceStoreFolder;
    if (fs::is_directory(ResolveFullPath(NFilepath(gameStore), kLocationRead), error)) {
        std::optional<nlohmann::json> parsed = ReadStoreIndexFile(*this, gameStore + kStoreIndexFile);
        if (!parsed) return false;
        index = std::move(*parsed);
        loaded = true;
    }
    if (fs::is_directory(ResolveFullPath(NFilepath(NConstants::kPatchFolder), kLocationRead), error)) {
        std::optional<nlohmann::json> parsed = ReadStoreIndexFile(*this, NConstants::kPatchFolder + kStoreIndexFile);
        if (!parsed) return false;
        // A patch replaces the game's entry of the same path: that is how a published novel is
        // updated.
        for (auto& [name, file] : parsed->items()) {
            if (index.is_null()) index = nlohmann::json::object();
            index[name] = std::move(file);
            loaded = true;
        }
    }
    return loaded;
}

std::shared_ptr<NStream> CStreamLoadMgr::LoadStreamFromStore(const NFilepath& path, std::int32_t location) {
    if (path.IsEmpty() || location != kLocationData) return nullptr;
    std::wstring storeFile;
    {
        std::lock_guard lock(_storeMutex);
        const nlohmann::json& index = _storeIndex->value;
        if (index.empty() && !LoadStoreIndexLocked()) return nullptr;
        if (!index.is_object()) return nullptr;
        const auto entry = index.find(NHelper::WStringToUtf8(path.RelativePath()));
        if (entry == index.end()) return nullptr;
        // Only entries that name a store file were kept when the index was read.
        storeFile = NHelper::Utf8ToWString(entry->get_ref<const std::string&>());
    }
    std::optional<std::string> bytes = ReadFile(NFilepath(storeFile), kLocationRead);
    // An empty store file counts as missing, so the plain files are searched.
    if (!bytes || bytes->empty()) return nullptr;
    ScrambleData(*bytes, kStoreFileScrambleCount);
    return std::make_shared<NStream>(path, std::move(*bytes));
}

std::shared_ptr<NStream> CStreamLoadMgr::LoadStreamFromFiles(const NFilepath& path, std::int32_t location) {
    if (path.IsEmpty()) return nullptr;
    std::optional<std::string> bytes;
    if (location == kLocationData) {
        // A published patch's plain files, then a project's Data/Patch/ folder, then the file.
        const NFilepath patched(NConstants::kPatchFolder + path.RelativePath());
        bytes = ReadFile(patched, kLocationRead);
        if (!bytes) bytes = ReadFile(patched, kLocationData);
        if (!bytes) bytes = ReadFile(path, kLocationData);
    } else {
        bytes = ReadFile(path, location);
    }
    if (!bytes) return nullptr;
    return std::make_shared<NStream>(path, std::move(*bytes));
}

// ---- Stream cache ----

std::shared_ptr<NStream> CStreamLoadMgr::get_stream(const NFilepath& path, std::int32_t cacheMode,
                                                    std::int32_t location) {
    const bool fresh = IsResourceAvailable(path.GetFilepath());
    if (!fresh) {
        if (std::shared_ptr<NStream> cached = GetCachedStream(path)) return cached;
    }
    std::shared_ptr<NStream> stream = load_stream(path, location);
    if (!stream) return nullptr;
    if (cacheMode == kCacheNone) return stream;
    // A managed resource another thread cached meanwhile wins, so every holder shares one
    // stream; a plain file's new content replaces the old.
    return cache_stream_immediate(cacheMode, std::move(stream), path, fresh);
}

std::optional<std::string> ReadWholeFile(const std::string& realPath) {
    const int fd = ::open(realPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    // Sized once from the file system, so the bytes are read in a few large reads and need no
    // trimming later; a file that grows meanwhile is still read to its end.
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t got = 0;
    while (true) {
        if (got == bytes.size()) {
            char probe[4096];
            const ssize_t more = ::read(fd, probe, sizeof probe);
            if (more < 0 && errno == EINTR) continue;
            if (more <= 0) {
                ::close(fd);
                if (more < 0) return std::nullopt;
                return bytes;
            }
            bytes.append(probe, static_cast<std::size_t>(more));
            got = bytes.size();
            continue;
        }
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) {
            bytes.resize(got);  // the file shrank meanwhile
            ::close(fd);
            return bytes;
        }
        got += static_cast<std::size_t>(n);
    }
}

std::shared_ptr<NStream> CStreamLoadMgr::get_stream_overwriteIfExists(const NFilepath& path, std::int32_t cacheMode,
                                                                      std::int32_t location, bool logOnFailure) {
    std::shared_ptr<NStream> stream = load_stream(path, location);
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
    if (!inserted && overwrite) entry->second = CacheEntry{std::move(stream), cacheMode};
    return entry->second.stream;
}

std::shared_ptr<NStream> CStreamLoadMgr::GetCachedStream(const NFilepath& path) {
    std::lock_guard lock(_cacheMutex);
    const auto entry = _cache.find(path.GetFilepath());
    return entry == _cache.end() ? nullptr : entry->second.stream;
}

} // namespace kmr

namespace kmr {

void CStreamLoadMgr::ReleaseUnusedStreams(bool force) {
    std::lock_guard cacheLock(_cacheMutex);
    std::lock_guard fetchLock(_fetchMutex);
    _failed.clear();
    for (auto entry = _cache.begin(); entry != _cache.end();) {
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
    for (const auto& [path, entry] : _cache) bytes += entry.stream ? entry.stream->GetData().size() : 0;
    return bytes;
}

// ---- Prefetch ----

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
