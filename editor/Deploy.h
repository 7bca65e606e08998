#pragma once
// What a publish writes: the Linux game folder and the patch, built from the editor folder (the
// stream loader's read directory, which holds the open project beside the editor's programs).
//
//   game folder F/ (the publish folder)
//     kesmar-game                the stand-alone player, executable
//     Config/                    the editor's Config/ tree, with the project's settings.xml in it
//     Data/_/0.mcdat, 1.mcdat …  the project's resources as the scrambled store (ResourceStore.h)
//     SaveData/  Screenshots/
//
//   for (auto& step : deploy_linux_steps(folder)) if (!step()) break;
//   handle_deploy_cpp_linux_patch(folder);     // F/Patch/ from the project's Data/Patch/
//
//   browser folder F/ (the publish folder), served over http(s) as it is
//     index.html kmr.js kmr.wasm  the editor folder's _export/webgl/ (the player built for the web)
//     files.txt                   every file under data/, relative to it: the page's loader reads
//                                 this list, since a page cannot list a server's folder
//     data/settings.xml           the project's settings, with disallowOpen and disallowPopups on
//     data/Config/  data/Data/BGM/ ... data/Data/Plugins/   plain copies, readable by anyone who
//                                 can load the page
//
// Every operation logs its own error and answers false at its first failure; what was written
// before stays. Paths are wide texts joined by plain concatenation, so folders end with "/".
// Nothing here touches Qt or the engine's managers besides the stream loader and the log, so a
// publish may run on a worker thread while the editor stays responsive.

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace KmrEditor {

// A resource folder of a project and the archive name it once had. Only the folder column is
// read: the patch check walks it.
extern const std::vector<std::pair<std::wstring, std::wstring>> kResourceArchiveNames;

// One step of a build: true to go on.
using DeployStep = std::function<bool()>;

// Makes the folder with its missing parents. False for an empty path, a file in the way, or when
// it cannot be made.
bool make_deploy_folder(const std::wstring& path);

// The three steps of a Linux game folder: the folder, the runtime (player and configuration),
// the data store.
std::vector<DeployStep> deploy_linux_steps(const std::wstring& folder);
// The player "kesmar-game" from the editor folder, after deploy_linux_copy_config.
bool deploy_linux_copy_runtime(const std::wstring& folder);
// Config/ from the editor folder without its settings_dev.xml (which would turn save scrambling
// off in the published game) and the editor's string table, the project's settings.xml into it, and the empty run-time
// folders Data/, SaveData/ and Screenshots/.
bool deploy_linux_copy_config(const std::wstring& folder);

// The three steps of a browser folder: the folder (once CheckBrowserSources holds), the
// template, the data (with files.txt).
std::vector<DeployStep> deploy_webgl_steps(const std::wstring& folder);
// Whether the editor folder holds what a browser folder needs: the template's three files, the
// project's settings.xml and Config/Commands.xml (not a link). Logs each missing one with what
// makes it; asked before anything is written.
bool CheckBrowserSources();
// The editor folder's "_export/webgl/" into the publish folder.
bool deploy_webgl_copy_template(const std::wstring& folder);
// The resource folders (a missing one counts as empty) without the fonts and plug-ins the novel
// never names (ResourceStore.h), Config/ without settings_dev.xml and the editor's string table
// and with its command file, settings.xml with the two switches, then files.txt.
bool deploy_webgl_copy_data(const std::wstring& folder);
// The template's page in the editor folder; the browser export needs it.
std::wstring WebglTemplatePage();
// The list files.txt for the files under `dataFolder`: sorted UTF-8 paths relative to it with
// "/" separators, one per line.
std::string BrowserFileList(const std::wstring& dataFolder);

// The patch store under folder + "Patch/" from the project's Data/Patch/. A resource folder the
// project's patch lacks counts as empty.
bool handle_deploy_cpp_linux_patch(const std::wstring& folder);

// Runs the steps in order and reports each one done through `progress` (k of n, from 1), with the
// log line "deploy process. k / n complete.". Stops at the first step that fails.
bool RunDeploySteps(const std::vector<DeployStep>& steps, const std::function<void(int, int)>& progress);

// One plain folder name: not empty, not "." or "..", no leading dot, and none of "/", "\", ":"
// or control characters. The publish folder is named by it, so it must not lead elsewhere.
bool IsPlainFolderName(const std::wstring& name);
// A title made into a plain folder name: "/", "\", ":" and control characters become "_" and
// leading dots are dropped (so the result may be empty).
std::wstring ReduceToFolderName(const std::wstring& title);

} // namespace KmrEditor
