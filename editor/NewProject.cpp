#include "editor/NewProject.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <fmt/xchar.h>
#include <pugixml.hpp>

#include "editor/CommandCatalog.h"
#include "editor/CoreConnector.h"
#include "editor/FolderCopy.h"
#include "editor/HelpAddresses.h"
#include "editor/StringMgr.h"
#include "editorlink/CommandIds.h"
#include "foundation/FsPath.h"
#include "foundation/Helper.h"
#include "foundation/HelperXML.h"
#include "foundation/Log.h"
#include "foundation/SharedConstants.h"

namespace KmrEditor {

namespace {

namespace fs = std::filesystem;
using kmr::CommandId;

const std::wstring kDataFolder = L"Data/";
const std::wstring kPluginFolder = L"Plugins/";
const std::wstring kUiPlugin = L"kmrui";

// The editor's folders that a project needs. Not on Linux: "Tools" with "KesmarTests.exe" (no
// test tool is shipped to authors), and the Qt plug-in folders "platforms" and "styles", which
// only a Windows deployment carries.
const std::vector<std::wstring> kEditorFolders = {NConstants::kConfigFolder};
// The browser player's template, copied when the editor has it (scripts/web/build makes it), so
// that the new project publishes for the browser wherever its editor did.
const std::wstring kExportFolder = L"_export/";

// The two programs, which stay executable. Not on Linux: "KesmarEditor.exe", "KesmarApp.exe" and
// the .dll files of Qt and GL, which Debian installs system-wide, and "BugTrap.dll", whose crash
// reports the engine's own crash handler writes.
const std::vector<std::wstring> kRuntimeFiles = {L"kesmar-editor", L"kesmar-game"};

const std::vector<std::wstring> kResourceFolders = {L"SaveData/", L"Screenshots/", L"Patch/",  L"BGM/",
                                                    L"Images/",   L"Movies/",      L"Scripts/", L"SFX/",
                                                    L"Shaders/",  L"Voices/",      L"Models/",  L"Maps/",
                                                    L"Plugins/"};

const wchar_t* const kStartScriptName = L"title.txt";

bool MakeFolder(const std::wstring& folder) {
    std::error_code error;
    fs::create_directories(NHelper::ToFsPath(folder), error);
    if (error) {
        KMR_LOG_ERROR(L"could not create '{}': {}", folder, NHelper::Utf8ToWString(error.message()));
        return false;
    }
    return true;
}

std::wstring CommandName(const CommandCatalog* commands, CommandId id, const wchar_t* builtIn) {
    if (commands && !commands->Name(id).empty()) return commands->Name(id);
    return builtIn;
}

bool WriteStartScript(const std::wstring& path, const std::wstring& text) {
    const std::string bytes = NHelper::WStringToUtf8(text);
    std::ofstream out(NHelper::ToFsPath(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        KMR_LOG_ERROR(L"failed to create start script: '{}'", path);
        return false;
    }
    return true;
}

struct SettingValue {
    const char* section;
    const wchar_t* attribute;
    // None: the attribute is taken out.
    std::optional<std::string> value;
};

// The novel's title also names its folder of saves.
std::vector<SettingValue> ProjectSettings(const std::wstring& title) {
    const std::string name = NHelper::WStringToUtf8(title);
    return {
        {"Settings", L"Width", "1280"},
        {"Settings", L"Height", "720"},
        {"Settings", L"NovelTitle", name},
        {"Settings", L"sysProjectFolder", name},
        {"Settings", L"InitialScript", "title.txt"},
        {"Settings", L"Icon", ""},
        // The editor's own settings may show them; a published game's title shows neither the
        // frame rate nor the memory until the author turns them on.
        {"Settings", L"displayFPS", "false"},
        {"Settings", L"displayRAM", "false"},
        {"GameSettings", L"vn_win_width", "1280"},
        {"GameSettings", L"vn_win_height", "720"},
    };
}

// No list of open scripts: the project's first start in its editor opens the start script at
// its first line of dialogue, so the preview shows the novel.
const std::vector<SettingValue> kProjectDevSettings = {
    {"EditorSettings", L"ScriptList", std::nullopt},
};

struct SettingsFile {
    const wchar_t* name;
    bool (*exists)();
    bool (*load)(pugi::xml_document&);
};

const SettingsFile kEditorSettings = {L"settings.xml", &NHelperXML::ConfigFileExists, &NHelperXML::LoadConfigFile};
const SettingsFile kEditorDevSettings = {L"settings_dev.xml", &NHelperXML::DevConfigFileExists,
                                         &NHelperXML::LoadConfigDevFile};

// One of the editor's settings files, changed and saved into the project. Every other element
// and attribute stays as the editor has it; missing ones are appended in the order of `values`.
bool WriteProjectSettings(const SettingsFile& file, const std::vector<SettingValue>& values, const std::wstring& target) {
    pugi::xml_document doc;
    // Without the editor's own file the project would lack most settings and could not start.
    // Asked first: loading a file that was never there is reported as a failed check.
    if (!file.exists() || !file.load(doc)) {
        KMR_LOG_ERROR(L"could not load the editor's settings file: '{}'",
                      CoreConnector::Folders().read + file.name);
        return false;
    }
    const pugi::xml_node root = NHelperXML::getOrAddChild(doc, L"Quintaro");
    for (const SettingValue& setting : values) {
        pugi::xml_node section = NHelperXML::getOrAddChild(root, NHelper::Utf8ToWString(setting.section));
        if (!setting.value) {
            section.remove_attribute(NHelper::WStringToUtf8(setting.attribute).c_str());
            continue;
        }
        NHelperXML::getOrAddAttribute(section, setting.attribute).first.set_value(setting.value->c_str());
    }
    if (!doc.save_file(NHelper::ToFsPath(target).c_str(), "\t", pugi::format_default, pugi::encoding_utf8)) {
        KMR_LOG_ERROR(L"could not save '{}'", target);
        return false;
    }
    return true;
}

} // namespace

bool IsProjectName(const std::wstring& name) {
    if (name.empty() || name.size() > kMaxProjectNameLength || name.front() == L'.' || name.front() == L' ' ||
        name.back() == L' ') {
        return false;
    }
    // One plain folder name: no separator, no control character, nothing a shell or the
    // settings file could read otherwise.
    return std::none_of(name.begin(), name.end(), [](wchar_t c) {
        return c < 0x20 || c == 0x7F || c == L'/' || c == L'\\' || c == L':' || c == L'*' || c == L'?' ||
               c == L'"' || c == L'<' || c == L'>' || c == L'|';
    });
}

std::wstring FreeNewProjectFolder(const std::wstring& folder, const std::wstring& name) {
    for (int number = 1;; ++number) {
        const std::wstring candidate = folder + L"/" + name + (number == 1 ? std::wstring() : std::to_wstring(number));
        // Tested without the final "/", which would follow a link: a dangling link counts as
        // taken. A name whose state cannot be read is returned: the creation then fails on it
        // with its error, rather than this loop going on for ever.
        std::error_code error;
        if (!fs::exists(fs::symlink_status(NHelper::ToFsPath(candidate), error))) return candidate + L"/";
    }
}

std::wstring ComposeStartScript(const CommandCatalog* commands, bool japanese) {
    const std::wstring script = CommandName(commands, CommandId::script, L"script");
    const std::wstring keyDown = CommandName(commands, CommandId::keyDown, L"keyDown");
    const std::wstring continueRead = CommandName(commands, CommandId::continueRead, L"continueRead");
    const std::wstring bg = CommandName(commands, CommandId::bg, L"bg");
    const std::wstring cg = CommandName(commands, CommandId::cg, L"cg");
    const std::wstring fadein = CommandName(commands, CommandId::fadein, L"fadein");
    const std::wstring rect = CommandName(commands, CommandId::textureCreateRect, L"textureCreateRect");
    const std::wstring textbox = CommandName(commands, CommandId::textbox, L"textbox");
    const std::wstring wordWrap = CommandName(commands, CommandId::textWordWrap, L"textWordWrap");
    const std::wstring useTextbox = CommandName(commands, CommandId::useTextbox, L"useTextbox");
    const std::wstring save = CommandName(commands, CommandId::save, L"save");
    const std::wstring load = CommandName(commands, CommandId::load, L"load");
    const std::wstring rollback = CommandName(commands, CommandId::rollback, L"rollback");
    const std::wstring autoAdd = CommandName(commands, CommandId::rollback_point_AutoAdd, L"rollback_point_AutoAdd");
    const wchar_t* const firstLine = japanese ? L"この物語は今から始まる。" : L"This is my project!";
    const wchar_t* const secondLine = japanese ? L"そう、ここから！" : L"Yes, from here!";
    // Everything a first line of dialogue needs is written out here (keys that go on, a window
    // and its textbox), so the script shows its text with nothing but the engine's own commands.
    return fmt::format(L"\n"
                       L"{0} /Plugins/kmrui/_system/events.txt register\n"
                       L"{0} /Plugins/kmrui/_system/menu.txt\n"
                       L"{0} /Plugins/kmrui/_system/macros.txt\n"
                       L"\n"
                       L"// A click, Enter or Space shows the rest of a line, then goes on.\n"
                       L"{1} l.click {2}\n"
                       L"{1} enter {2}\n"
                       L"{1} space {2}\n"
                       L"// S saves in slot 1 and L loads it; R goes back a line, as every line that\n"
                       L"// waits for the reader keeps a rollback point. After a load or a rollback the\n"
                       L"// engine turns drawing and input on again by itself (no event handler here).\n"
                       L"{1} s {12} 1\n"
                       L"{1} l {13} 1\n"
                       L"{1} r {14}\n"
                       L"{15} 1\n"
                       L"\n"
                       L"~{3}0 my_bg BG_01.png | .{5} my_bg 600 a3\n"
                       L"\n"
                       L"// The dialogue window: a dark panel with a textbox on it. Positions are the\n"
                       L"// top-left corners in pixels of the 1280 x 720 screen.\n"
                       L"~{6} my_window_panel 1040 200 #202838\n"
                       L"{4} my_window_panel my_window_panel 120 490 9\n"
                       L"{7} my_window 160 510 10 960 160 ipag.ttf 32\n"
                       L"{8} my_window true\n"
                       L"{9} my_window\n"
                       L"\n"
                       L"\"{10}\n"
                       L"\n"
                       L"~{4}0 my_scg Extra_Ending_Slot_01.png 510 125 80 | .{5} my_scg 600 a3\n"
                       L"\n"
                       L"\"{11}\n"
                       L"\n",
                       script, keyDown, continueRead, bg, cg, fadein, rect, textbox, wordWrap, useTextbox, firstLine,
                       secondLine, save, load, rollback, autoAdd);
}

bool CreateNewProject(const std::wstring& projectFolder, const std::wstring& title) {
    // The Qt thread's copy of the command table: the engine's own is the engine thread's.
    const std::shared_ptr<const CommandCatalog> commands =
        CoreConnector::Exists() ? CoreConnector::GetInstance().Catalog() : nullptr;
    const bool japanese = CStringMgr::Exists() && CStringMgr::GetInstance()._lang == L"jap";
    return CreateNewProject(projectFolder, commands.get(), japanese, title);
}

bool CreateNewProject(const std::wstring& projectFolder, const CommandCatalog* commands, bool japanese,
                      const std::wstring& title) {
    const std::wstring& p = projectFolder;
    const std::wstring data = p + kDataFolder;
    const std::wstring editorPlugin = kDataFolder + kPluginFolder + kUiPlugin;
    KMR_LOG_INFO(L"\n-------------------------------\ncreating new project folder: {}", p);

    if (!MakeFolder(data)) return false;
    if (!CopyFoldersFromEditorDir(p, kEditorFolders)) return false;
    {
        std::error_code error;
        if (fs::is_directory(NHelper::ToFsPath(CoreConnector::Folders().read + kExportFolder), error) &&
            !CopyFoldersFromEditorDir(p, {kExportFolder})) {
            return false;
        }
    }
    if (!CopyFoldersFromEditorDir(data, {kDataFolder + L"Fonts/"})) return false;
    for (const std::wstring& folder : kResourceFolders) {
        if (!MakeFolder(data + folder)) return false;
    }
    if (!CopyFilesFromEditorDir(p, kRuntimeFiles, true)) return false;
    // The help pages (HelpAddresses.h), copied when the editor has them: the new project's editor
    // opens them from its own folder. A build without them still makes projects.
    for (const char* file : kHelpPageFiles) {
        const std::wstring page = NHelper::Utf8ToWString(file);
        std::error_code error;
        if (fs::is_regular_file(NHelper::ToFsPath(CoreConnector::Folders().read + page), error)) {
            if (!CopyFilesFromEditorDir(p, {page}, true)) return false;
        }
    }
    if (!CopyFilesFromEditorDir(p, {kDataFolder + NConstants::kEncryptExclusionsFile}, true)) return false;
    if (!CopyFoldersFromEditorDir(data + kPluginFolder, {editorPlugin})) return false;
    // From the editor's plug-in, not from the copy just made.
    if (!CopyFilesFromEditorDir(data + L"Images/",
                                {editorPlugin + L"/sys2/BG_01.png", editorPlugin + L"/sys2/Extra_Ending_Slot_01.png"},
                                false)) {
        return false;
    }
    if (!WriteStartScript(data + L"Scripts/" + kStartScriptName, ComposeStartScript(commands, japanese))) return false;
    if (!WriteProjectSettings(kEditorSettings, ProjectSettings(title), p + kEditorSettings.name)) return false;
    return WriteProjectSettings(kEditorDevSettings, kProjectDevSettings, p + kEditorDevSettings.name);
}

} // namespace KmrEditor
