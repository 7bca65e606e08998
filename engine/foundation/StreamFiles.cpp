// CStreamLoadMgr: file access below the project folders (path resolution in any letter case,
// reads, atomic writes, removal).

#include "foundation/StreamLoadMgr.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "foundation/FolderIndex.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"

namespace fs = std::filesystem;

namespace kmr {

namespace {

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

// The folder without a trailing separator, links followed as far as it exists.
fs::path RealFolder(const fs::path& folder, std::error_code& error) {
    fs::path real = fs::weakly_canonical(folder, error);
    if (!real.empty() && real.filename().empty()) real = real.parent_path();
    return real;
}

// Whether `full`, with every link in it followed, still lies in `root`: a link inside the
// project that points out of it is refused like "..", since the file it names is not the
// project's.
bool LiesInside(const fs::path& full, const fs::path& root) {
    std::error_code error;
    const fs::path realRoot = RealFolder(root, error);
    if (error) return false;
    const fs::path real = fs::weakly_canonical(full, error);
    if (error) return false;
    return std::mismatch(realRoot.begin(), realRoot.end(), real.begin(), real.end()).first == realRoot.end();
}

} // namespace

std::string CStreamLoadMgr::ResolveFullPath(const NFilepath& path, std::int32_t location) {
    const std::string full = GetRealPath(path, location);
    if (full.empty()) return {};
    const fs::path root = NHelper::WStringToUtf8(location == kLocationData ? GetReadDirectory()
                                                                           : get_filepath_prefix(location));
    if (!LiesInside(full, root)) {
        KMR_LOG_ERROR("refused path outside the project: '{}' (a link leads out of it)",
                      NHelper::WStringToUtf8(path.GetFilepath()));
        return {};
    }
    return full;
}

// Where the path leads on disk, a link followed wherever it goes (the publisher names the links
// it skips); ResolveFullPath, which every file access takes, refuses one that leaves the project.
std::string CStreamLoadMgr::GetRealPath(const NFilepath& path, std::int32_t location) {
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
    if (removed) {
        _folderIndex->NoteRemoved(full);
        // A stream cached for the path would still answer for the file that is gone.
        std::lock_guard lock(_cacheMutex);
        _cache.erase(path.GetFilepath());
    }
    return removed;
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

} // namespace kmr
