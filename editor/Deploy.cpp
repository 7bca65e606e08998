#include "editor/Deploy.h"

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <pugixml.hpp>

#include "editor/FolderCopy.h"
#include "foundation/FsPath.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/ResourceStore.h"
#include "foundation/SharedConstants.h"
#include "editor/CoreConnector.h"

namespace KmrEditor {

namespace {

namespace fs = std::filesystem;

// Only calls that report through an error_code: the steps run on a worker thread, where an
// exception would end the editor.

std::wstring ToText(const fs::path& path) { return NHelper::Utf8ToWString(path.string()); }

const wchar_t* const kGameProgram = L"kesmar-game";
const wchar_t* const kSettingsFile = L"settings.xml";
const wchar_t* const kDevSettingsFile = L"settings_dev.xml";
const wchar_t* const kEditorStringsFile = L"editorstrings.xml";
const wchar_t* const kRuntimeFolders[] = {L"Data/", L"SaveData/", L"Screenshots/"};
const wchar_t* const kWebglTemplate = L"_export/webgl/";
const wchar_t* const kWebglTemplateFiles[] = {L"index.html", L"kmr.js", L"kmr.wasm"};
const wchar_t* const kBrowserDataFolder = L"data/";
const wchar_t* const kBrowserFileList = L"files.txt";
// The player stops before its first check without it, with nothing on the page to say why.
const wchar_t* const kCommandFile = L"Commands.xml";

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(c)));
    return text;
}

bool MakeFolder(const std::wstring& path) {
    std::error_code error;
    const fs::path folder = NHelper::ToFsPath(path);
    fs::create_directories(folder, error);
    if (error || !fs::is_directory(folder, error)) {
        KMR_LOG_ERROR(L"could not create '{}'", path);
        return false;
    }
    return true;
}

bool Exists(const std::wstring& path) {
    std::error_code error;
    return fs::exists(NHelper::ToFsPath(path), error);
}

// The lower-cased name of the editor's string table in Config/: the project's setting
// "EditorStringFile", else the usual name.
std::wstring EditorStringsFileName() {
    pugi::xml_document doc;
    if (doc.load_file(NHelper::ToFsPath(EditorFolder() + kSettingsFile).c_str())) {
        const char* named = doc.child("Quintaro").child("Settings").attribute("EditorStringFile").value();
        if (*named != '\0') return Lower(NHelper::Utf8ToWString(named));
    }
    return kEditorStringsFile;
}

// The game finds its settings files by name whatever their letter case, so every spelling of
// settings_dev.xml that came along with Config/ is taken out again, and so is the editor's own
// string table, which no player opens.
bool RemoveDevSettings(const std::wstring& gameConfig) {
    const std::wstring editorStrings = EditorStringsFileName();
    std::error_code error;
    const fs::path source = NHelper::ToFsPath(EditorFolder() + NConstants::kConfigFolder);
    for (fs::directory_iterator it(source, error), end; !error && it != end; it.increment(error)) {
        const fs::path name = it->path().filename();
        const std::wstring lowered = Lower(ToText(name));
        if (lowered != kDevSettingsFile && lowered != editorStrings) continue;
        const fs::path copied = NHelper::ToFsPath(gameConfig) / name;
        fs::remove(copied, error);
        if (error) {
            KMR_LOG_ERROR(L"could not remove '{}' from the game folder", ToText(copied));
            return false;
        }
    }
    if (error) {
        KMR_LOG_ERROR(L"could not list '{}': {}", ToText(source), NHelper::Utf8ToWString(error.message()));
        return false;
    }
    return true;
}

// Takes out of the copied resource folders what the novel never names, as the desktop store
// leaves it out: the editor's own font would otherwise be most of the download, and its UI
// plug-in five files no page asks for.
bool RemoveUnnamedResources(const std::wstring& storeFolder) {
    const kmr::PublishNaming naming = kmr::LoadPublishNaming();
    const fs::path fonts = NHelper::ToFsPath(storeFolder + L"Fonts/");
    const fs::path plugins = NHelper::ToFsPath(storeFolder + L"Plugins/");
    // A folder the project lacks has nothing to leave out; its probe's error is no failure.
    const auto isFolder = [](const fs::path& path) {
        std::error_code probe;
        return fs::is_directory(path, probe);
    };
    std::vector<fs::path> unnamed;
    std::error_code error;
    if (isFolder(fonts)) {
        for (fs::recursive_directory_iterator it(fonts, error), end; !error && it != end; it.increment(error)) {
            if (!it->is_regular_file(error)) continue;
            if (!kmr::ShipsFontFile(it->path().filename().string(), naming)) unnamed.push_back(it->path());
        }
    }
    if (!error && isFolder(plugins)) {
        for (fs::directory_iterator it(plugins, error), end; !error && it != end; it.increment(error)) {
            if (!it->is_directory(error)) continue;
            if (!kmr::ShipsPluginFile(it->path().filename().string() + "/", naming)) unnamed.push_back(it->path());
        }
    }
    if (error) {
        KMR_LOG_ERROR(L"could not list '{}': {}", storeFolder, NHelper::Utf8ToWString(error.message()));
        return false;
    }
    for (const fs::path& path : unnamed) {
        fs::remove_all(path, error);
        if (error) {
            KMR_LOG_ERROR(L"could not remove '{}' from the browser folder", ToText(path));
            return false;
        }
        KMR_LOG_INFO(L"left out '{}', which no script or setting names", ToText(path.lexically_relative(
                                                                           NHelper::ToFsPath(storeFolder))));
    }
    return true;
}

// The browser's sound library is built without MPEG: an MP3 stays silent there, so each one
// is named while the author can still convert it.
void WarnOfBrowserSilence(const std::wstring& storeFolder) {
    std::error_code error;
    const fs::path root = NHelper::ToFsPath(storeFolder);
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error) || Lower(ToText(it->path().extension())) != L".mp3") continue;
        KMR_LOG_WARNING(L"'{}' is MP3, which the browser player cannot play: convert it to Ogg Vorbis",
                        ToText(it->path().lexically_relative(root)));
    }
}

// What the browser page cannot do without, each with what makes it; empty when nothing is
// missing. Asked before anything is written, so that a publish that cannot run leaves nothing
// behind.
std::vector<std::wstring> MissingForBrowser() {
    std::vector<std::wstring> missing;
    std::error_code error;
    for (const wchar_t* file : kWebglTemplateFiles) {
        const std::wstring path = EditorFolder() + kWebglTemplate + file;
        if (fs::is_regular_file(NHelper::ToFsPath(path), error)) continue;
        missing.push_back(path + L" (the browser player: scripts/web/build in the Kesmar source folder makes it "
                                 L"in build/web/_export/webgl/; copy that folder to " +
                          EditorFolder() + kWebglTemplate + L")");
    }
    const std::wstring settings = EditorFolder() + kSettingsFile;
    if (!fs::is_regular_file(NHelper::ToFsPath(settings), error)) {
        missing.push_back(settings + L" (the project's settings)");
    }
    // A link would be left out of the copy: the page's player needs the file itself.
    const std::wstring commands = EditorFolder() + NConstants::kConfigFolder + kCommandFile;
    const fs::file_status status = fs::symlink_status(NHelper::ToFsPath(commands), error);
    if (!fs::is_regular_file(status)) {
        missing.push_back(commands + (fs::is_symlink(status) ? L" (a link: put the file itself there)"
                                                             : L" (the command file every project's Config/ holds)"));
    }
    return missing;
}

} // namespace

// The folders of the Windows archives this format once had. "Plugins/" was the hundredth.
const std::vector<std::pair<std::wstring, std::wstring>> kResourceArchiveNames = {
    {L"BGM/", L"data001.vndat"},     {L"Fonts/", L"data002.vndat"},   {L"Images/", L"data003.vndat"},
    {L"Movies/", L"data004.vndat"},  {L"Scripts/", L"data005.vndat"}, {L"SFX/", L"data006.vndat"},
    {L"Shaders/", L"data007.vndat"}, {L"Voices/", L"data008.vndat"},  {L"Models/", L"data009.vndat"},
    {L"Maps/", L"data010.vndat"},    {L"Plugins/", L"data100.vndat"},
};

bool make_deploy_folder(const std::wstring& path) {
    if (path.empty()) return false;
    return MakeFolder(path);
}

std::vector<DeployStep> deploy_linux_steps(const std::wstring& folder) {
    return {
        [folder] { return make_deploy_folder(folder); },
        [folder] { return deploy_linux_copy_runtime(folder); },
        [folder] { return kmr::ExportDataStore(folder); },
    };
}

bool deploy_linux_copy_runtime(const std::wstring& folder) {
    if (!deploy_linux_copy_config(folder)) return false;
    // No test tool and no libraries: the game uses the distribution's, as the editor does.
    return CopyFilesFromEditorDir(folder, {kGameProgram}, true);
}

bool deploy_linux_copy_config(const std::wstring& folder) {
    if (!CopyFoldersFromEditorDir(folder, {NConstants::kConfigFolder})) return false;
    const std::wstring gameConfig = folder + NConstants::kConfigFolder;
    if (!RemoveDevSettings(gameConfig)) return false;
    for (const wchar_t* runtime : kRuntimeFolders) {
        if (!MakeFolder(folder + runtime)) return false;
    }
    // The game reads settings.xml from Config/ when its own folder has none.
    const std::wstring settings = EditorFolder() + kSettingsFile;
    std::error_code error;
    if (!fs::exists(NHelper::ToFsPath(settings), error)) return true;
    const std::wstring target = gameConfig + kSettingsFile;
    fs::copy_file(NHelper::ToFsPath(settings), NHelper::ToFsPath(target), fs::copy_options::overwrite_existing, error);
    if (error) {
        KMR_LOG_ERROR(L"failed to copy: {} to: {}", settings, target);
        return false;
    }
    return true;
}

std::vector<DeployStep> deploy_webgl_steps(const std::wstring& folder) {
    return {
        [folder] { return CheckBrowserSources() && make_deploy_folder(folder); },
        [folder] { return deploy_webgl_copy_template(folder); },
        [folder] { return deploy_webgl_copy_data(folder); },
    };
}

bool CheckBrowserSources() {
    const std::vector<std::wstring> missing = MissingForBrowser();
    for (const std::wstring& what : missing) KMR_LOG_ERROR(L"the browser folder needs {}", what);
    return missing.empty();
}

std::wstring WebglTemplatePage() { return EditorFolder() + kWebglTemplate + L"index.html"; }

bool deploy_webgl_copy_template(const std::wstring& folder) {
    return CopyFolderRecursive(folder, EditorFolder() + kWebglTemplate);
}

bool deploy_webgl_copy_data(const std::wstring& folder) {
    const std::wstring dataFolder = folder + kBrowserDataFolder;
    const std::wstring storeFolder = dataFolder + L"Data/";
    {
        std::error_code error;
        fs::create_directories(NHelper::ToFsPath(storeFolder), error);
        if (error) return false;
    }
    for (const auto& [resourceFolder, archive] : kResourceArchiveNames) {
        // A project without sounds or movies is still a project: what it lacks adds nothing.
        const std::wstring source = L"Data/" + resourceFolder;
        if (!Exists(EditorFolder() + source)) {
            KMR_LOG_INFO(L"resource folder not there, taken as empty: {}", EditorFolder() + source);
            continue;
        }
        if (!CopyFoldersFromEditorDir(storeFolder, {source})) return false;
    }
    if (!RemoveUnnamedResources(storeFolder)) return false;
    WarnOfBrowserSilence(storeFolder);
    if (!CopyFoldersFromEditorDir(dataFolder, {NConstants::kConfigFolder})) return false;
    const std::wstring config = dataFolder + NConstants::kConfigFolder;
    if (!RemoveDevSettings(config)) return false;
    // A command file that is a link was skipped by the copy.
    if (!Exists(config + kCommandFile)) {
        KMR_LOG_ERROR(L"{} does not exist.", config + kCommandFile);
        return false;
    }

    const std::wstring settings = EditorFolder() + kSettingsFile;
    if (!Exists(settings)) {
        KMR_LOG_ERROR(L"{} does not exist.", settings);
        return false;
    }
    if (!CopyFilesFromEditorDir(dataFolder, {kSettingsFile}, true)) return false;
    const std::wstring copied = dataFolder + kSettingsFile;
    pugi::xml_document doc;
    if (!doc.load_file(NHelper::ToFsPath(copied).c_str())) {
        KMR_LOG_ERROR(L"{} does not exist.", copied);
        return false;
    }
    pugi::xml_node settingsNode = doc.child("Quintaro").child("Settings");
    if (settingsNode) {
        for (const char* name : {"disallowOpen", "disallowPopups"}) {
            pugi::xml_attribute attribute = settingsNode.attribute(name);
            if (!attribute) attribute = settingsNode.append_attribute(name);
            attribute.set_value("true");
        }
    }
    if (!doc.save_file(NHelper::ToFsPath(copied).c_str(), "\t", pugi::format_default, pugi::encoding_utf8)) {
        KMR_LOG_ERROR(L"{} could not be saved", copied);
        return false;
    }

    const std::string list = BrowserFileList(dataFolder);
    const std::wstring listPath = folder + kBrowserFileList;
    std::ofstream out(NHelper::ToFsPath(listPath), std::ios::binary | std::ios::trunc);
    out << list;
    out.close();
    if (!out) {
        KMR_LOG_ERROR(L"{} could not be saved", listPath);
        return false;
    }
    return true;
}

std::string BrowserFileList(const std::wstring& dataFolder) {
    const fs::path root = NHelper::ToFsPath(dataFolder);
    std::vector<std::string> names;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error)) continue;
        // generic_string: "/" whatever the platform; the path's bytes are UTF-8 here.
        names.push_back(it->path().lexically_relative(root).generic_string());
    }
    std::sort(names.begin(), names.end());
    std::string list;
    for (const std::string& name : names) list += name + "\n";
    return list;
}

bool handle_deploy_cpp_linux_patch(const std::wstring& folder) {
    KMR_LOG_INFO(L"handle_deploy_cpp_linux_patch");
    const std::wstring patch = CoreConnector::Folders().data + NConstants::kPatchFolder;
    for (const auto& [resourceFolder, archive] : kResourceArchiveNames) {
        // A new project has none of them; what is missing simply adds nothing to the patch.
        std::error_code error;
        if (!fs::exists(NHelper::ToFsPath(patch + resourceFolder), error)) {
            KMR_LOG_INFO(L"patch folder not there, taken as empty: {}", patch + resourceFolder);
        }
    }
    return kmr::ExportPatchStore(folder);
}

bool RunDeploySteps(const std::vector<DeployStep>& steps, const std::function<void(int, int)>& progress) {
    const int count = static_cast<int>(steps.size());
    for (int k = 1; k <= count; ++k) {
        if (!steps[static_cast<std::size_t>(k - 1)]()) return false;
        KMR_LOG_INFO(L"deploy process. {} / {} complete.", k, count);
        if (progress) progress(k, count);
    }
    return true;
}

bool IsPlainFolderName(const std::wstring& name) {
    // "." and ".." reduce to nothing, so they fail as well.
    return !name.empty() && ReduceToFolderName(name) == name;
}

std::wstring ReduceToFolderName(const std::wstring& title) {
    std::wstring name;
    for (wchar_t c : title) {
        if (name.empty() && c == L'.') continue;
        const bool control = c < 0x20 || (c >= 0x7f && c < 0xa0);
        name += (c == L'/' || c == L'\\' || c == L':' || control) ? L'_' : c;
    }
    return name;
}

} // namespace KmrEditor
