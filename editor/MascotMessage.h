#pragma once
// The editor's message box with a mascot's face and name, and the pickers for resource files of
// a project. Qt thread only.

#include <string>
#include <vector>

#include <QString>
#include <QStringList>

class QUrl;
class QWidget;

namespace KmrEditor {

// The support line below every mascot message: where the log is and which help section explains it.
extern const char* const kSupportLine;

// Shows `message` (plain text; line feeds start new lines) in a box spoken by mascot 0 (Arel) or
// 1 (Pim), with the engine version in the title and the support line below. Returns the button
// the author clicked (QMessageBox's value), or 0 without a box for any other mascot.
int ShowMascotMessage(QWidget* parent, const int& mascot, const std::wstring& message, const int& buttons);

// The window that parents the warnings of CheckFilepathNoSpaces (the main window once it exists).
void SetMessageParent(QWidget* parent);

// Lets the author pick a file below `folder` (an absolute resource folder such as the data
// directory followed by "Images/") and returns it relative to that folder, the form scripts
// name resources in. A file of the project's "Plugins/" folder comes back as "/Plugins/...".
// Empty when cancelled or refused: a file outside the folder (links are resolved first, so a
// link cannot lead out), or a path with a blank in it (after a warning).
std::wstring OpenProjectFileDialog(QWidget* parent, const std::wstring& folder, const std::wstring& caption);
// The same for several files: files outside the folder are left out; one path with a blank
// drops the whole selection.
QStringList OpenProjectFilesDialog(QWidget* parent, const std::wstring& folder, const std::wstring& caption);

// Opens each address with the desktop. Those it cannot open (no opener, or one that fails: no
// handler for them as on a bare X server, a browser that will not start) are listed in one
// message, local files as their paths, so the author can open them by hand. The message comes
// once every opener has answered, which may be after this returns.
void OpenAddresses(QWidget* parent, const std::vector<QUrl>& addresses);

// Opens a help page staged beside the editor (HelpAddresses.h), at `section` when given. A page
// that is missing is named in a warning instead (false). True when the page was handed to the
// desktop; an opener that then fails is named in a message of its own (OpenAddresses).
bool OpenHelpPage(QWidget* parent, const char* file, const char* section = nullptr);

// True when the relative path holds no blank; otherwise warns the author and returns false.
bool CheckFilepathNoSpaces(const QString& path);

} // namespace KmrEditor
