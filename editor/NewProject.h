#pragma once
// A new novel project made from the editor's own installation (the editor folder, where the
// editor's program lies, which is itself a project):
//
//   <project>/kesmar-editor, kesmar-game      the two programs, still executable
//   <project>/Config/                         the editor's configuration
//   <project>/settings.xml, settings_dev.xml  the editor's, with the values of a new project
//   <project>/Data/Fonts/, Data/Plugins/kmrui/, Data/encrypt_exclusions.txt
//   <project>/Data/<resource folders>/        empty, but for two sample pictures in Images/
//   <project>/Data/Scripts/title.txt          the start script, in the editor's language
//
// Creation stops at the first step that fails, after logging why; what was made stays on disk.
// Qt thread.

#include <string>

namespace KmrEditor {

struct CommandCatalog;

// The folder for a new project under `folder`: the first of "NewProject", "NewProject2",
// "NewProject3", ... that does not exist yet, as folder + "/" + name + "/".
std::wstring FreeNewProjectFolder(const std::wstring& folder);

// The start script: sixteen lines, each ended by a line feed, calling the UI plug-in's scripts
// and showing the two sample pictures with two text lines. The command names are the current
// names in `commands` (the built-in ones where it has none); the texts are Japanese or English.
std::wstring ComposeStartScript(const CommandCatalog* commands, bool japanese);

// Makes the project in `projectFolder` (ending with "/"). The command names come from the
// engine's catalog and the texts are Japanese when the editor's language is "jap".
bool CreateNewProject(const std::wstring& projectFolder);
bool CreateNewProject(const std::wstring& projectFolder, const CommandCatalog* commands, bool japanese);

} // namespace KmrEditor
