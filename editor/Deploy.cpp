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
const wchar_t* const kRuntimeFolders[] = {L"Data/", L"SaveData/", L"Screenshots/"};
const wchar_t* const kWebglTemplate = L"_export/webgl/";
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

// The game finds its settings files by name whatever their letter case, so every spelling of
// settings_dev.xml that came along with Config/ is taken out again.
bool RemoveDevSettings(const std::wstring& gameConfig) {
    std::error_code error;
    const fs::path source = NHelper::ToFsPath(EditorFolder() + NConstants::kConfigFolder);
    for (fs::directory_iterator it(source, error), end; !error && it != end; it.increment(error)) {
        const fs::path name = it->path().filename();
        if (Lower(ToText(name)) != kDevSettingsFile) continue;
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

// Takes out of the copied Fonts/ folder every font no script or setting names, as the desktop
// store leaves them out: the editor's own font would otherwise be most of the download.
bool RemoveUnnamedFonts(const std::wstring& fontsFolder) {
    const fs::path root = NHelper::ToFsPath(fontsFolder);
    std::error_code error;
    if (!fs::is_directory(root, error)) return true;
    const std::string naming = kmr::LoadFontNamingText();
    std::vector<fs::path> unnamed;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error)) continue;
        if (!kmr::IsFontNamed(it->path().filename().string(), naming)) unnamed.push_back(it->path());
    }
    if (error) {
        KMR_LOG_ERROR(L"could not list '{}': {}", fontsFolder, NHelper::Utf8ToWString(error.message()));
        return false;
    }
    for (const fs::path& font : unnamed) {
        if (!fs::remove(font, error) || error) {
            KMR_LOG_ERROR(L"could not remove '{}' from the browser folder", ToText(font));
            return false;
        }
        KMR_LOG_INFO(L"left out the font '{}', which no script or setting names", ToText(font.filename()));
    }
    return true;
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
        [folder] { return make_deploy_folder(folder); },
        [folder] { return deploy_webgl_copy_template(folder); },
        [folder] { return deploy_webgl_copy_data(folder); },
    };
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
    if (!RemoveUnnamedFonts(storeFolder + L"Fonts/")) return false;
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
