#pragma once
// Where a script may live and what it is called. A script is named by its path below the
// project's "Scripts/" folder ("main.txt", "chapter1/intro.mct") or, for a plug-in, by
// "/Plugins/" and its path below "Plugins/". Paths are compared after links are resolved, so a
// link cannot carry a script name out of the project. Qt thread only; the dialogs behind the
// new and open buttons are MainWindowCtrl members (ScriptDialogs.cpp).

#include <optional>
#include <string>

#include <QString>

namespace KmrEditor {

// The stream loader's data directory, ending in "/".
QString ScriptDataDirectory();

// The path with every link of its existing part resolved and the missing rest appended; empty
// when the missing rest holds a "." or ".." segment.
QString CanonicalPathOf(const QString& path);

// The file of a script name below the data directory (ending in "/"): "/Plugins/x" lies in the
// plug-ins folder, anything else in the scripts folder.
QString ScriptFilepathOf(const QString& dataDirectory, const QString& name);

// The script name of a file chosen in a dialog, or none when it lies outside both folders.
std::optional<std::wstring> ScriptNameOfFile(const QString& dataDirectory, const QString& file);

// Why a stored script name may not be opened (nullptr when it may): it must name a file with
// the extension txt, mct or lua inside the scripts or plug-ins folder.
const char* ScriptListNameRefusal(const QString& dataDirectory, const std::wstring& name);

// The extensions the open dialog accepts, exactly and case-sensitively.
bool IsScriptExtension(const QString& extension);

} // namespace KmrEditor
