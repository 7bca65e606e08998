#pragma once
// File and folder-tree copies for the project tools (new projects, publishing).
//
//   CopyFoldersFromEditorDir(project, {L"Config/", L"Data/Fonts/"});   // project + "Config/", "Fonts/"
//   CopyFilesFromEditorDir(project, {L"kesmar-game"}, true);            // project + "kesmar-game"
//
// Each operation logs its own error and answers false at its first failure; what was copied
// before stays. Paths are wide texts joined by plain concatenation, so folder arguments end with
// "/". Names "from the editor dir" are relative to the editor folder: the read directory of the
// stream loader, where the editor's program lies. Runs on the caller's thread (the Qt thread).

#include <string>
#include <vector>

namespace KmrEditor {

// Copies the tree under `source` into `destination`, which is made with its missing parents; an
// existing destination is used as it is, and files of the same relative paths are replaced.
// Links inside the tree are skipped with a warning, so a copy never pulls in files from outside
// it. A destination inside the source is refused, and so is a folder of the tree that cannot be
// listed.
bool CopyFolderRecursive(const std::wstring& destination, const std::wstring& source);

// Copies each file of the editor folder to `destination` + its path (`keepPath`) or + its file
// name. No folder is made: with `keepPath` the file's folders must exist under the destination.
bool CopyFilesFromEditorDir(const std::wstring& destination, std::vector<std::wstring> files, bool keepPath);

// Copies each folder of the editor folder into `destination` under its last name: "Config/"
// goes to destination + "Config/", "Data/BGM/" (or "Data/BGM") to destination + "BGM/". Stops at
// the first folder that fails.
bool CopyFoldersFromEditorDir(const std::wstring& destination, std::vector<std::wstring> folders);

// The editor folder, with a "/" at the end.
std::wstring EditorFolder();

// Whether `inner` is `outer` or lies inside it, both resolved as far as they exist (so "a/../b"
// and links cannot hide it).
bool IsFolderSameOrInside(const std::wstring& inner, const std::wstring& outer);

} // namespace KmrEditor
