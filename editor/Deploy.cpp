#include "editor/Deploy.h"

#include <cwctype>
#include <filesystem>
#include <system_error>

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
