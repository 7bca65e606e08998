// CStreamLoadMgr: where a stream comes from: the published data store and its index, a patch,
// or the plain files.

#include "foundation/StreamLoadMgr.h"

#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "foundation/FoundationHooks.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/SavedValue.h"
#include "foundation/ResourceStore.h"
#include "foundation/Scrambler.h"
#include "foundation/SharedConstants.h"
#include "foundation/StreamStoreIndex.h"

namespace fs = std::filesystem;

namespace kmr {

namespace {

// Reads, unscrambles and parses one store index ("Data/_/0.mcdat" or "Patch/0.mcdat"). Null
// stays null (an export that stored nothing); entries that do not name a store file are
// dropped with an error naming them. No value when the index is missing or unreadable.
std::optional<nlohmann::json> ReadStoreIndexFile(CStreamLoadMgr& loader, const std::wstring& file) {
    const std::string name = NHelper::WStringToUtf8(file);
    std::optional<std::string> text = loader.ReadFile(NFilepath(file), kLocationRead);
    if (!text) {
        KMR_LOG_ERROR("file: '{}' does not exist", name);
        return std::nullopt;
    }
    if (text->empty()) {
        KMR_LOG_ERROR("file: '{}' is empty", name);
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

std::shared_ptr<NStream> CStreamLoadMgr::load_stream(const NFilepath& path, std::int32_t location) {
    // Every load is timed in the log.
    const LogClock clock(L"load_stream. filepath: " + path.GetFilepath(), 0.0f);
    // A file named by a save being restored: one outside the project refuses the save.
    if (SavedReadActive()) {
        if (const char* why = ProjectPathRefusal(path.GetFilepath())) {
            RefuseSavedValue("", fmt::format("names a path outside the project: '{}' (refused: {})",
                                             NHelper::WStringToUtf8(path.GetFilepath().substr(0, 260)), why));
            return nullptr;
        }
    }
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
    _storeIndex->read = true;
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
        // Read once; tool mode may publish and read back within one process, so it looks again.
        if (index.empty() && (!_storeIndex->read || IsToolModeRunning()) && !LoadStoreIndexLocked()) return nullptr;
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

} // namespace kmr
