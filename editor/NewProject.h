#pragma once
// A new novel project made from the editor's own installation (the editor folder, where the
// editor's program lies, which is itself a project):
//
//   <project>/kesmar-editor, kesmar-game      the two programs, still executable
//   <project>/README.md, FirstNovel.md, ...   the help pages the editor has
//   <project>/Config/                         the editor's configuration
//   <project>/_export/webgl/                  the browser player's template, when the editor has it
//   <project>/settings.xml, settings_dev.xml  the editor's, with the values of a new project
//   <project>/Data/Fonts/, Data/Plugins/kmrui/, Data/encrypt_exclusions.txt
//   <project>/Data/<resource folders>/        empty, but for two sample pictures in Images/
//   <project>/Data/Scripts/title.txt          the start script, in the editor's language
//
// Creation stops at the first step that fails, after logging why; what was made stays on disk.
// Qt thread.

#include <cstddef>
#include <string>

namespace KmrEditor {

struct CommandCatalog;

// Longest name a new project may have (it becomes a folder name and the novel's title).
constexpr std::size_t kMaxProjectNameLength = 64;
// True for a name that makes one plain folder: not empty, at most kMaxProjectNameLength
// characters, no separator, control character or character that Windows forbids in names, not
// starting with "." and without blanks at either end.
bool IsProjectName(const std::wstring& name);

// The folder for a new project under `folder`: the first of name, name + "2", name + "3", ...
// that does not exist yet, as folder + "/" + that + "/".
std::wstring FreeNewProjectFolder(const std::wstring& folder, const std::wstring& name = L"NewProject");

// The start script, each line ended by a line feed: it calls the UI plug-in's scripts, binds the
// keys that go on, makes a dialogue window with its textbox and shows the two sample pictures
// with two text lines. The command names are the current
// names in `commands` (the built-in ones where it has none); the texts are Japanese or English.
std::wstring ComposeStartScript(const CommandCatalog* commands, bool japanese);

// Makes the project in `projectFolder` (ending with "/"), titled `title` (also its folder of
// saves). The command names come from the engine's catalog and the texts are Japanese when the
// editor's language is "jap".
bool CreateNewProject(const std::wstring& projectFolder, const std::wstring& title = L"MyWorld");
bool CreateNewProject(const std::wstring& projectFolder, const CommandCatalog* commands, bool japanese,
                      const std::wstring& title = L"MyWorld");

// Where File > New Project's folder chooser starts: the desktop folder when there is one, else
// the home folder.
std::wstring NewProjectStartFolder();

} // namespace KmrEditor
