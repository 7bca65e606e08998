/*
 * Loads and saves XML documents through the stream loader, and on top of that finds, reads and
 * changes the settings file and its developer counterpart. A load fetches the stored bytes,
 * unscrambles save data and parses the result; a save serialises, scrambles save data and writes.
 * Settings paths are searched for once and kept in one mutex-guarded process state, together with
 * whether the developer file exists, which also decides whether save data is scrambled. Settings
 * are read from the write directory first and then from the read location, and are saved to the
 * write directory. Each read-change-write runs under that file's own lock. The stream loader must
 * exist before any of this can succeed.
 */
#include "foundation/HelperXML.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>

#include <pugixml.hpp>

#include "foundation/ConfigFileChecks.h"
#include "foundation/FoundationHooks.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/Scrambler.h"
#include "foundation/SharedConstants.h"
#include "foundation/StreamLoadMgr.h"
#include "platform/os.h"

using kmr::CStreamLoadMgr;
using kmr::NFilepath;

namespace NHelperXML {

namespace {

const wchar_t* const kConfigFileName = L"settings.xml";
const wchar_t* const kConfigDevFileName = L"settings_dev.xml";
const char* const kRootName = "Quintaro";

// Filled on first use and kept for the process (ResetCachedState starts over).
struct ProcessState {
    // Guards the fields below. It is not recursive, so it must never be held across a load:
    // LoadFile_Actual reaches DevConfigFileExists, which takes it again.
    std::mutex mutex;
    std::map<std::wstring, NFilepath> resolved;
    // Empty until the loader could be asked. Once set, the stored names and the scrambling of save
    // data stay the same until ResetCachedState.
    std::optional<bool> devConfigExists;
    bool writeDirectoryMessageLogged = false;
};

// The function-local static is built on the first call, and the language makes that first call
// thread-safe.
ProcessState& State() {
    static ProcessState state;
    return state;
}

using Clock = std::chrono::steady_clock;

void LogTimePassed(Clock::time_point start, const std::wstring& label) { NHelper::CalcTimePassed(start, label); }

// pugixml hands over its output in chunks, so write must append and not assign.
struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

std::string Serialise(const pugi::xml_document& doc) {
    StringWriter writer;
    doc.save(writer, "\t", pugi::format_default, pugi::encoding_utf8);
    // The explicit move matters: a member of a local object is not moved on return by itself and
    // would be copied.
    return std::move(writer.text);
}

// One lock per settings file; see UpdateConfigFile.
std::recursive_mutex& ConfigFileMutex() {
    // Recursive, so that a change callback running under UpdateLocked can read a setting through
    // GetOrAddSetting on the same thread without deadlock.
    static std::recursive_mutex mutex;
    return mutex;
}

std::recursive_mutex& ConfigDevFileMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

// Load, change and save form one step under the lock, so a second updater starts from what the
// first one saved. The change also runs after a failed load, with an empty document and false, but
// its result is then dropped and nothing is written; an unreadable file is thus not replaced by a
// nearly empty one.
bool UpdateLocked(std::recursive_mutex& mutex, bool (*load)(pugi::xml_document&),
                  bool (*save)(const pugi::xml_document&), const DocumentChange& change) {
    std::lock_guard lock(mutex);
    pugi::xml_document doc;
    const bool loaded = load(doc);
    // A failed parse leaves the part read before the error; the change must see no settings.
    if (!loaded) doc.reset();
    const bool changed = change(doc, loaded);
    if (!loaded) return false;
    // A change that reports nothing to save counts as success without a write.
    return !changed || save(doc);
}

// Needs no checks on the way: in pugixml a missing child is a null node, and the child of a null
// node is null again.
pugi::xml_node SectionOf(const pugi::xml_document& doc, const char* section) {
    return doc.child(kRootName).child(section);
}

// A failed check whose condition text names the load that failed.
void ReportLoadFailed(const char* condition, const char* function) {
    kmr::ReportFailedCheck(condition, __FILE__, __LINE__, function, std::string());
    kmr::detail::BreakIfDebugging();
}

// The node points into memory owned by the document, so the two are returned together and the
// document must be kept for as long as the node is used. A failed load is reported, yet a Section
// still comes back; its node is null when the document has no such section.
Section LoadSection(bool (*load)(pugi::xml_document&), const char* section, const char* condition) {
    auto doc = std::make_shared<pugi::xml_document>();
    if (!load(*doc)) ReportLoadFailed(condition, "LoadSection");
    return {SectionOf(*doc, section), doc};
}

std::wstring GetOrAddSetting(const char* section, const std::wstring& name) {
    // Held from the load to the possible save, so that an added setting cannot overwrite an update
    // made in between.
    std::lock_guard lock(ConfigFileMutex());
    pugi::xml_document config;
    if (!LoadConfigFile(config)) {
        ReportLoadFailed("LoadConfigFile(config)", "getOrAddAttribute_fromConfigSetting");
        return {};
    }
    auto [attribute, added] = getOrAddAttribute(SectionOf(config, section), name);
    // Reading a setting that is already there causes no write. A failed save only warns, because
    // the value can still be returned.
    if (added && !SaveConfigFile(config)) {
        KMR_LOG_WARNING("{} update failed. potential write-failure to read-only directory",
                        NHelper::WStringToUtf8(kConfigFileName));
    }
    return NHelper::Utf8ToWString(attribute.value());
}

bool StreamLoaderExists(bool report) {
    if (CStreamLoadMgr::Exists()) return true;
    if (report) KMR_LOG_ERROR("NHelperXML requires CStreamLoadMgr");
    return false;
}

// "<reason> at line L, column C" of a failed parse, the place counted in the bytes parsed.
std::string DescribeParseFailure(std::string_view bytes, const pugi::xml_parse_result& result) {
    // Limited to 0..size, so a negative offset does not become a huge unsigned number.
    const std::size_t offset =
        std::min(bytes.size(), static_cast<std::size_t>(std::max<std::ptrdiff_t>(result.offset, 0)));
    const std::string_view before = bytes.substr(0, offset);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t lineStart = before.rfind('\n');
    const std::string_view onLine = before.substr(lineStart == std::string_view::npos ? 0 : lineStart + 1);
    // Columns count characters: continuation bytes of UTF-8 add none.
    const std::size_t column =
        1 + static_cast<std::size_t>(std::count_if(onLine.begin(), onLine.end(), [](char c) {
            // "é" is the bytes C3 A9: C3 masks to C0 and counts, A9 masks to 80 and does not, so
            // the letter takes one column.
            return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        }));
    return fmt::format("{} at line {}, column {}", result.description(), line, column);
}

// Whole and within the screen bounds, or none.
std::optional<int> ParseScreenDimension(std::string_view text) {
    // At most nine digits keep the value below 1,000,000,000, so the sum in the loop cannot
    // overflow an int. Signs, spaces and points are refused, but leading zeros pass: "0800" is
    // read as 800 before the range test.
    if (text.empty() || text.size() > 9) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < kMinScreenDimension || value > kMaxScreenDimension) return std::nullopt;
    return value;
}

} // namespace

bool LoadFile(pugi::xml_document& doc, const NFilepath& path) { return LoadFile_Actual(doc, path, kmr::kLocationRead); }

bool LoadFileFromWriteDirectory(pugi::xml_document& doc, const NFilepath& path) {
    // Quiet without a loader, because LoadConfigFile and LoadConfigDevFile go on to LoadFile,
    // which reports it.
    if (!StreamLoaderExists(false)) return false;
    return LoadFile_Actual(doc, path, kmr::kLocationWrite);
}

namespace {

// Whether the path names the settings file, at the top or under "Config/".
bool IsConfigFile(const NFilepath& path) {
    const NFilepath top(kConfigFileName);
    const NFilepath inConfig(NConstants::configDir + top.RelativePath());
    return path.GetFilepath() == top.GetFilepath() || path.GetFilepath() == inConfig.GetFilepath();
}

std::string OversizeText(std::size_t bytes) {
    return fmt::format("the file is {} bytes; a settings file may hold at most {} bytes", bytes, kMaxConfigFileBytes);
}

} // namespace

// The caller passes the plain path; ShouldEncrypt decides here whether the ".mcdat" name is opened
// instead and its bytes restored. Load and save make the same decision, so callers need not know
// the stored form.
bool LoadFile_Actual(pugi::xml_document& doc, const NFilepath& path, int location) {
    if (!StreamLoaderExists(true)) return false;
    const Clock::time_point start = Clock::now();
    const bool encrypted = ShouldEncrypt(path);
    const NFilepath stored = encrypted ? ToEncryptedFilepath(path) : path;

    std::shared_ptr<kmr::NStream> stream =
        CStreamLoadMgr::GetInstance().get_stream_overwriteIfExists(stored, kmr::kCacheDefault, location, false);
    // No log entry from here: callers try several places in turn, and a miss in one of them is
    // ordinary.
    if (!stream) return false;

    // Tested before the copy and the parse, so an oversized settings file costs neither. Other XML
    // files have no such limit here.
    if (IsConfigFile(path) && stream->GetData().size() > kMaxConfigFileBytes) {
        KMR_LOG_ERROR("{}: {}", NHelper::WStringToUtf8(stored.GetFilepath()), OversizeText(stream->GetData().size()));
        return false;
    }
    // A local copy, because ScrambleData changes the text in place while the stream is a shared
    // object.
    std::string bytes = stream->GetData();
    // The same call with the same second argument scrambles in SaveFile_Actual and restores here,
    // so both must change together.
    if (encrypted) kmr::ScrambleData(bytes, -1);
    // load_buffer parses a copy of its own, so the document outlives `bytes`, and the bytes are
    // still intact for DescribeParseFailure.
    const pugi::xml_parse_result result =
        doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto);
    if (!result) {
        KMR_LOG_ERROR("Xml file ({}) not found.", NHelper::WStringToUtf8(path.GetFilepath()));
        // Where and why, so the author can mend the file.
        KMR_LOG_ERROR("{}: could not be parsed: {}", NHelper::WStringToUtf8(stored.GetFilepath()),
                      DescribeParseFailure(bytes, result));
        return false;
    }
    LogTimePassed(start, L"xml: LoadFile_Actual. " + stored.GetFilepath());
    return true;
}

bool SaveFile(const pugi::xml_document& doc, const NFilepath& path) {
    if (!StreamLoaderExists(true)) return false;
    return SaveFile_Actual(doc, path, kmr::kLocationWrite);
}

bool SaveFile_Actual(const pugi::xml_document& doc, const NFilepath& path, int location) {
    if (!StreamLoaderExists(true)) return false;
    std::string bytes = Serialise(doc);

    const Clock::time_point start = Clock::now();
    // Becomes the stored name when the data is scrambled, so that the write and the log entries
    // name the real file.
    NFilepath target = path;
    if (ShouldEncrypt(path)) {
        const Clock::time_point encryptStart = Clock::now();
        kmr::ScrambleData(bytes, -1);
        target = ToEncryptedFilepath(path);
        LogTimePassed(encryptStart, L"xml: encrypt. " + target.GetFilepath());
    }
    LogTimePassed(start, L"xml: encrypt-out. " + target.GetFilepath());

    const Clock::time_point writeStart = Clock::now();
    if (!CStreamLoadMgr::GetInstance().WriteFile(target, location, bytes)) {
        KMR_LOG_ERROR("xml file: {} could not be saved", NHelper::WStringToUtf8(target.GetFilepath()));
        return false;
    }
    LogTimePassed(writeStart, L"xml: write_string. " + target.GetFilepath());
    return true;
}

// With a developer settings file present, save data stays readable XML under its own name. The
// search is not tied to the start of the path, so the folder text counts wherever it occurs.
bool ShouldEncrypt(const NFilepath& path) {
    if (DevConfigFileExists()) return false;
    return path.GetFilepath().find(NFilepath(L"SaveData/").GetFilepath()) != std::wstring::npos;
}

NFilepath ToEncryptedFilepath(const NFilepath& path) {
    std::wstring text = path.GetFilepath();
    // Only a dot of the file name counts; a dot in a folder name must not cut the path.
    const std::size_t slash = text.rfind(L'/');
    // "SaveData/slot1.xml" becomes "SaveData/slot1.mcdat". In "SaveData/a.b/slot1" the last dot
    // (10) lies before the last slash (12), so nothing is cut and the suffix is just added. Names
    // that differ only in their extension share one stored file.
    const std::size_t dot = text.rfind(L'.');
    if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash)) text.erase(dot);
    return NFilepath(text + L".mcdat");
}

NFilepath GetStoredFilepath(const NFilepath& path) { return ShouldEncrypt(path) ? ToEncryptedFilepath(path) : path; }

NFilepath GetGlobalVariablesFilepath() {
    return NFilepath(kmr::IsToolModeRunning() ? L"SaveData/test_global0.xml" : L"SaveData/global0.xml");
}

// The bool tells the caller whether the attribute is new, and so whether a save is needed; a new
// one has an empty value. A null node takes no attribute, and the returned handle is then null.
std::pair<pugi::xml_attribute, bool> getOrAddAttribute(pugi::xml_node node, const std::wstring& name) {
    const std::string utf8 = NHelper::WStringToUtf8(name);
    if (pugi::xml_attribute attribute = node.attribute(utf8.c_str())) return {attribute, false};
    return {node.append_attribute(utf8.c_str()), true};
}

pugi::xml_node getOrAddChild(pugi::xml_node node, const std::wstring& name) {
    const std::string utf8 = NHelper::WStringToUtf8(name);
    if (pugi::xml_node child = node.child(utf8.c_str())) return child;
    return node.append_child(utf8.c_str());
}

bool DevConfigFileExists() {
    ProcessState& state = State();
    {
        // The lock ends with this block, before the loader is asked. Two threads may therefore
        // both look for the file.
        std::lock_guard lock(state.mutex);
        if (state.devConfigExists) return *state.devConfigExists;
    }
    // Without the stream loader nothing can be known yet, and nothing is remembered.
    if (!CStreamLoadMgr::Exists()) return false;
    bool exists = false;
    {
        // Asks the loader directly, because LoadFile would call ShouldEncrypt and come back here
        // without end. The file is only opened and not parsed, so a malformed one still counts as
        // existing.
        CStreamLoadMgr& loader = CStreamLoadMgr::GetInstance();
        const NFilepath top(kConfigDevFileName);
        exists = loader.get_stream_overwriteIfExists(top, kmr::kCacheDefault, kmr::kLocationRead, false) ||
                 loader.get_stream_overwriteIfExists(NFilepath(NConstants::configDir + top.RelativePath()), kmr::kCacheDefault,
                                                     kmr::kLocationRead, false);
    }
    std::lock_guard lock(state.mutex);
    // The first answer stored wins, so threads that looked at the same time all return the same
    // one.
    if (!state.devConfigExists) state.devConfigExists = exists;
    return *state.devConfigExists;
}

// Existing here means that the file loads and parses from the read location. It looks afresh on
// each call and bypasses the cached path, so a missing file does not raise the failed check of
// getConfigFile_filepath_actual.
bool ConfigFileExists() {
    pugi::xml_document scratch;
    const NFilepath top(kConfigFileName);
    if (LoadFile(scratch, top)) return true;
    return LoadFile(scratch, NFilepath(NConstants::configDir + top.RelativePath()));
}

// Reads the bytes itself and returns the problem as text, instead of logging it as LoadFile does.
// An empty result means either a good file or none at all.
std::string ConfigFileParseProblem() {
    if (!CStreamLoadMgr::Exists()) return {};
    const NFilepath top(kConfigFileName);
    for (const NFilepath& path : {top, NFilepath(NConstants::configDir + top.RelativePath())}) {
        const std::optional<std::string> bytes = CStreamLoadMgr::GetInstance().ReadFile(path, kmr::kLocationRead);
        // The first place that has the file decides; a good copy under the config directory does
        // not hide a bad one at the top.
        if (!bytes) continue;
        if (bytes->size() > kMaxConfigFileBytes) return OversizeText(bytes->size());
        pugi::xml_document scratch;
        const pugi::xml_parse_result result =
            scratch.load_buffer(bytes->data(), bytes->size(), pugi::parse_default, pugi::encoding_auto);
        if (result) return {};
        return "could not be parsed: " + DescribeParseFailure(*bytes, result);
    }
    return {};
}

// A missing side gives 0 and is no error. An invalid one makes the result false and leaves that
// output as the caller set it.
bool ReadConfigScreenSize(int& width, int& height, bool report, std::string* problem) {
    const Section settings = getConfigSettings();
    bool ok = true;
    for (auto [name, value] : {std::pair<const char*, int*>{"Width", &width}, {"Height", &height}}) {
        const pugi::xml_attribute attribute = settings.first.attribute(name);
        if (!attribute) {
            *value = 0;
            continue;
        }
        const char* text = attribute.value();
        if (const std::optional<int> parsed = ParseScreenDimension(text)) {
            *value = *parsed;
            continue;
        }
        const std::string error = fmt::format("settings.xml: {} '{}' is not a whole number from {} to {}", name, text,
                                              kMinScreenDimension, kMaxScreenDimension);
        // Only the first error goes into `problem`, while the loop carries on so that both sides
        // can be logged.
        if (ok && problem) *problem = error;
        ok = false;
        if (report) KMR_LOG_ERROR("{}", error);
    }
    // Each side may be within its range while both together ask for more than any screen the
    // renderer can make: that was a failed check in the renderer and a second box calling the
    // size out of range.
    if (ok && static_cast<long long>(width) * height > kMaxScreenPixels) {
        const std::string error = fmt::format(
            "settings.xml: Width '{}' x Height '{}' is {} pixels; the screen may have at most {} pixels (each side a "
            "whole number from {} to {})",
            width, height, static_cast<long long>(width) * height, kMaxScreenPixels, kMinScreenDimension,
            kMaxScreenDimension);
        if (problem) *problem = error;
        ok = false;
        if (report) KMR_LOG_ERROR("{}", error);
    }
    return ok;
}

// Finds the file by loading it from the read location, at the top first and then under the config
// directory, and remembers the answer under the name asked for.
NFilepath getConfigFile_filepath_actual(const NFilepath& name) {
    ProcessState& state = State();
    {
        std::lock_guard lock(state.mutex);
        const auto cached = state.resolved.find(name.GetFilepath());
        if (cached != state.resolved.end()) return cached->second;
    }
    // Loading runs without the lock: it may log, and logging may read settings.
    NFilepath resolved;
    pugi::xml_document scratch;
    if (LoadFile(scratch, name)) {
        resolved = name;
    } else if (const NFilepath inConfig(NConstants::configDir + name.RelativePath()); LoadFile(scratch, inConfig)) {
        resolved = inConfig;
    } else {
        KMR_CHECK_INFO(false, L"file: '" + name.GetFilepath() + L"' does not exist.");
    }
    std::lock_guard lock(state.mutex);
    // try_emplace keeps an entry that another thread stored meanwhile, so all callers get the same
    // path.
    return state.resolved.try_emplace(name.GetFilepath(), resolved).first->second;
}

NFilepath getConfigFile_filepath() { return getConfigFile_filepath_actual(NFilepath(kConfigFileName)); }

NFilepath getConfigDevFile_filepath() { return getConfigFile_filepath_actual(NFilepath(kConfigDevFileName)); }

// The copy in the write directory holds the saved changes and so takes precedence. If it is
// missing, too large or malformed, the read location is used instead.
bool LoadConfigFile(pugi::xml_document& doc) {
    const NFilepath path = getConfigFile_filepath();
    if (LoadFileFromWriteDirectory(doc, path)) {
        bool first = false;
        {
            ProcessState& state = State();
            std::lock_guard lock(state.mutex);
            // The flag is taken and set under the lock, so one thread gets to log; the message
            // itself waits until the lock is released.
            first = !state.writeDirectoryMessageLogged;
            state.writeDirectoryMessageLogged = true;
        }
        if (first) {
            KMR_LOG_INFO("LoadConfigFile from write directory success. path: '{}'",
                         NHelper::WStringToUtf8(CStreamLoadMgr::GetInstance().GetWriteDirectory() + path.RelativePath()));
        }
        return true;
    }
    return LoadConfigFile_FromReadDirectory(doc);
}

bool LoadConfigFile_FromReadDirectory(pugi::xml_document& doc) { return LoadFile(doc, getConfigFile_filepath()); }

bool SaveConfigFile(const pugi::xml_document& doc) { return SaveFile(doc, getConfigFile_filepath()); }

bool LoadConfigDevFile(pugi::xml_document& doc) {
    // Saved to the write directory, so read back from there first: otherwise the editor's
    // settings would be lost at the next start whenever the two directories differ.
    const NFilepath path = getConfigDevFile_filepath();
    return LoadFileFromWriteDirectory(doc, path) || LoadFile(doc, path);
}

bool SaveConfigDevFile(const pugi::xml_document& doc) { return SaveFile(doc, getConfigDevFile_filepath()); }

bool UpdateConfigFile(const DocumentChange& change) {
    return UpdateLocked(ConfigFileMutex(), &LoadConfigFile, &SaveConfigFile, change);
}

bool SaveConfigGameSetting(const std::wstring& name, const std::wstring& value) {
    return SaveConfigGameSettings({{name, value}});
}

// All values go into one load and one write, so they are saved together or not at all.
bool SaveConfigGameSettings(const std::vector<std::pair<std::wstring, std::wstring>>& values) {
    const bool saved = UpdateConfigFile([&](pugi::xml_document& doc, bool loaded) {
        // UpdateLocked turns a failed load into false whatever is returned here, and the error
        // below is then logged.
        if (!loaded) return false;
        pugi::xml_node root = doc.child(kRootName);
        // A missing root or section is created here, whereas GetOrAddSetting only looks them up.
        if (!root) root = doc.append_child(kRootName);
        pugi::xml_node section = getOrAddChild(root, L"GameSettings");
        for (const auto& [name, value] : values) {
            // With {"a","1"} and {"a","2"} in the list, the second call finds the attribute again
            // and "2" stays.
            getOrAddAttribute(section, name).first.set_value(NHelper::WStringToUtf8(value).c_str());
        }
        // Reports a change even when the values are the same as before or the list is empty, so
        // the file is written each time.
        return true;
    });
    if (!saved) {
        KMR_LOG_ERROR("{} could not be saved", NHelper::WStringToUtf8(kConfigFileName));
    }
    return saved;
}

bool UpdateConfigDevFile(const DocumentChange& change) {
    return UpdateLocked(ConfigDevFileMutex(), &LoadConfigDevFile, &SaveConfigDevFile, change);
}

// The last argument is only the text shown when the load fails; it is not evaluated.
Section getConfigSettings() { return LoadSection(&LoadConfigFile, "Settings", "LoadConfigFile(config)"); }

Section getConfigGameSettings() { return LoadSection(&LoadConfigFile, "GameSettings", "LoadConfigFile(config)"); }

// Passes over the write directory, so changes saved there do not show unless both locations are
// the same directory.
Section getConfigSettings_FromReadDirectory() {
    return LoadSection(&LoadConfigFile_FromReadDirectory, "Settings", "LoadConfigFile_FromReadDirectory(config)");
}

Section getConfigDevEditorSettings() {
    return LoadSection(&LoadConfigDevFile, "EditorSettings", "NHelperXML::LoadFile(config, filepath_from_kmr_top)");
}

std::wstring getOrAddAttribute_fromConfigSetting(const std::wstring& name) { return GetOrAddSetting("Settings", name); }

std::wstring getOrAddAttribute_fromConfigGameSetting(const std::wstring& name) {
    return GetOrAddSetting("GameSettings", name);
}

// The next use searches for the files again. A developer file added or removed in the meantime
// then takes effect, and with it the stored names of save data. Paths handed out earlier are
// copies and stay as they were.
void ResetCachedState() {
    ProcessState& state = State();
    std::lock_guard lock(state.mutex);
    state.resolved.clear();
    state.devConfigExists.reset();
    state.writeDirectoryMessageLogged = false;
}

} // namespace NHelperXML
