#include "foundation/StreamLoadMgr.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include <SDL.h>
#include <pugixml.hpp>

#include "foundation/FolderIndex.h"
#include "foundation/FoundationHooks.h"
#include "foundation/Helper.h"
#include "foundation/HelperXML.h"
#include "foundation/Log.h"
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

} // namespace

CStreamLoadMgr::CStreamLoadMgr(std::uint8_t threadCount)
    : _concurrent_queue("CStreamLoadMgr", threadCount), _folderIndex(std::make_unique<FolderIndex>()) {}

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

    for (const wchar_t* folder : {L"SaveData/", L"Screenshots/", L"Config/"}) {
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
    std::error_code error;
    if (!fs::is_regular_file(full, error)) return std::nullopt;
    std::ifstream in(full, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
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

std::shared_ptr<NStream> CStreamLoadMgr::load_stream(const NFilepath& path, std::int32_t location) {
    std::optional<std::string> bytes = ReadFile(path, location);
    if (!bytes) return nullptr;
    return std::make_shared<NStream>(path, std::move(*bytes));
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
