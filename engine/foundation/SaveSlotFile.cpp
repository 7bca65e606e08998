#include "foundation/SaveSlotFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

#include "foundation/HelperXML.h"
#include "foundation/SaveWrites.h"
#include "foundation/Scrambler.h"
#include "foundation/StreamLoadMgr.h"

namespace kmr {

namespace {

// An open slot file, closed on every way out.
class OpenSlot {
public:
    explicit OpenSlot(const NFilepath& stored) {
        if (!CStreamLoadMgr::Exists()) return;
        const std::string real = CStreamLoadMgr::GetInstance().GetRealPath(stored, kLocationWrite);
        // A link is never followed: whoever can put one into the save folder must not make a
        // load or a slot function read a file outside it.
        if (!real.empty()) _fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
        if (_fd < 0) _error = errno;
    }
    ~OpenSlot() {
        if (_fd >= 0) ::close(_fd);
    }
    OpenSlot(const OpenSlot&) = delete;
    OpenSlot& operator=(const OpenSlot&) = delete;

    // Empty when the slot is usable; the reason otherwise. `size` is the file's size then.
    std::string Check(std::uint64_t& size) const {
        struct stat info {};
        if (_fd < 0 && _error == ELOOP) return "a link, not a save file";
        if (_fd < 0 || ::fstat(_fd, &info) != 0) return "no such file";
        if (!S_ISREG(info.st_mode)) return "not a regular file";
        size = static_cast<std::uint64_t>(info.st_size);
        if (size > kMaxSaveFileBytes) {
            return "file of " + std::to_string(size) + " bytes exceeds the bound of " +
                   std::to_string(kMaxSaveFileBytes);
        }
        return {};
    }
    int Fd() const { return _fd; }

private:
    int _fd = -1;
    int _error = 0;
};

} // namespace

bool ReadSaveSlotFile(const NFilepath& docPath, std::string& bytes, std::string& reason) {
    // A save still being written is read as it will be stored, not as it was.
    WaitForSlotWrites();
    if (!CStreamLoadMgr::Exists()) {
        reason = "no file access";
        return false;
    }
    const NFilepath stored = NHelperXML::GetStoredFilepath(docPath);
    const OpenSlot file(stored);
    std::uint64_t size = 0;
    reason = file.Check(size);
    if (!reason.empty()) return false;
    // Read to the bound and one byte past it: a file that grew after the check is still refused.
    std::string read(static_cast<std::size_t>(size) + 1, '\0');
    std::size_t got = 0;
    for (;;) {
        if (got == read.size()) {
            if (read.size() > kMaxSaveFileBytes) break;
            read.resize(std::min<std::size_t>(read.size() * 2, kMaxSaveFileBytes + 1));
        }
        const ssize_t n = ::read(file.Fd(), read.data() + got, read.size() - got);
        if (n < 0) {
            reason = "the file could not be read";
            return false;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > kMaxSaveFileBytes) {
        reason = "file grew beyond the bound of " + std::to_string(kMaxSaveFileBytes) + " bytes while read";
        return false;
    }
    read.resize(got);
    if (stored.GetFilepath() != docPath.GetFilepath()) ScrambleData(read, -1);
    bytes = std::move(read);
    return true;
}

bool SaveSlotFileExists(const NFilepath& docPath) {
    WaitForSlotWrites();
    if (!CStreamLoadMgr::Exists()) return false;
    const OpenSlot file(NHelperXML::GetStoredFilepath(docPath));
    std::uint64_t size = 0;
    const std::string refusal = file.Check(size);
    return refusal.empty() || size > kMaxSaveFileBytes;
}

} // namespace kmr
