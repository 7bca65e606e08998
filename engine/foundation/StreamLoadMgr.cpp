// CStreamLoadMgr: its life and its folders (read, data and write directories, the executable
// and preference folders).

#include "foundation/StreamLoadMgr.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cwchar>
#include <filesystem>
#include <system_error>

#include <SDL2/SDL.h>
#include <pugixml.hpp>

#include "foundation/FolderIndex.h"
#include "foundation/FoundationHooks.h"
#include "foundation/Helper.h"
#include "foundation/HelperXML.h"
#include "foundation/Log.h"
#include "foundation/SaveWrites.h"
#include "foundation/SharedConstants.h"
#include "foundation/StreamStoreIndex.h"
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

// Removes the temporaries that WriteFile leaves in the folder (not below it) when its process is
// killed mid-write: "<name>.tmp<pid>_<n>" of a process that no longer runs. A live process's are
// left, as it may still rename them.
void RemoveStaleWriteTemporaries(const std::string& realFolder) {
    std::error_code error;
    for (fs::directory_iterator it(realFolder, error), end; !error && it != end; it.increment(error)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        const std::string name = it->path().filename().string();
        // "<name>.tmp<pid>_<n>", digits only after ".tmp", as WriteFile names them.
        const std::size_t mark = name.rfind(".tmp");
        if (mark == std::string::npos || mark == 0) continue;
        const std::string_view tail = std::string_view(name).substr(mark + 4);
        const std::size_t underscore = tail.find('_');
        if (underscore == std::string_view::npos || underscore == 0 || underscore + 1 == tail.size() ||
            underscore > 9) {
            continue;
        }
        const auto allDigits = [](std::string_view text) {
            return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
        };
        if (!allDigits(tail.substr(0, underscore)) || !allDigits(tail.substr(underscore + 1))) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(std::string(tail.substr(0, underscore))));
        if (pid == ::getpid()) continue;
        if (pid > 0 && (::kill(pid, 0) == 0 || errno != ESRCH)) continue;
        std::error_code removeError;
        if (fs::remove(it->path(), removeError)) {
            KMR_LOG_INFO("removed a temporary file left by an interrupted write: {}", it->path().string());
        }
    }
}

} // namespace

CStreamLoadMgr::CStreamLoadMgr(std::uint8_t threadCount)
    : _storeIndex(std::make_unique<StoreIndex>()),
      _concurrent_queue("CStreamLoadMgr", threadCount),
      _folderIndex(std::make_unique<FolderIndex>()) {}

void CStreamLoadMgr::DestroyInstance() {
    WaitForSaveWrites();
    Singleton::DestroyInstance();
}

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

    // A write killed between creating its temporary and renaming it leaves the temporary for
    // good; the folders the engine writes are cleared of them once per start.
    for (const std::wstring& folder : {std::wstring(), std::wstring(L"SaveData/"), NConstants::configDir}) {
        for (const std::int32_t location : {kLocationWrite, kLocationRead}) {
            const std::string real = ResolveFullPath(NFilepath(folder.empty() ? L"/" : folder), location);
            if (!real.empty()) RemoveStaleWriteTemporaries(real);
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

} // namespace kmr
