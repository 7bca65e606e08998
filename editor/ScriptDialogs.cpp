/*
 * Handles the New Script and Open Script buttons and converts between script names and files on
 * disk. A name is either relative to the Scripts folder or starts with "/Plugins/" and is relative
 * to the data folder. Chosen files are made canonical and matched against both folders to get such
 * a name, and openScripts receives names, not paths. Names that arrive as text are checked by a
 * separate function that gives the reason for a refusal.
 */
#include "editor/ScriptDialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>
#include <QTabWidget>

#include "editor/CoreConnector.h"
#include "editor/EditorDialogs.h"
#include "editor/MainWindow.h"
#include "editor/MainWindowCtrl.h"
#include "editor/MainWindowForm.h"
#include "editor/MascotMessage.h"
#include "editor/StringMgr.h"
#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"

namespace KmrEditor {

namespace {

const QString kPluginsPrefix = QStringLiteral("/Plugins/");

QString ScriptsFolder(const QString& data) { return data + QStringLiteral("Scripts/"); }
QString PluginsFolder(const QString& data) { return data + QStringLiteral("Plugins/"); }

// The path below `folder` ("a/b.txt"), or none when `canonicalFile` is not inside it.
std::optional<QString> PathBelow(const QString& canonicalFile, const QString& folder) {
    QString canonicalFolder = CanonicalPathOf(folder);
    if (canonicalFile.isEmpty() || canonicalFolder.isEmpty()) return std::nullopt;
    // The closing slash keeps a sibling folder out: without it "/data/Scripts2/a.txt" would count
    // as inside "/data/Scripts".
    if (!canonicalFolder.endsWith(QLatin1Char('/'))) canonicalFolder += QLatin1Char('/');
    if (!canonicalFile.startsWith(canonicalFolder) || canonicalFile.size() == canonicalFolder.size()) {
        return std::nullopt;
    }
    return canonicalFile.mid(canonicalFolder.size());
}

} // namespace

// The result ends in a slash, which the folder helpers and ScriptFilepathOf rely on when they
// append to it.
QString ScriptDataDirectory() {
    QString data = QString::fromStdWString(CoreConnector::Folders().data);
    if (!data.endsWith(QLatin1Char('/'))) data += QLatin1Char('/');
    return data;
}

// Resolves links and ".." even for a file that does not exist yet, which canonicalFilePath alone
// answers with an empty string. Segments are cut from the end until the rest exists; that part is
// resolved and the cut ones are put back. With only "/data/Scripts" on disk,
// "/data/Scripts/new/a.txt" sets aside "a.txt", then "new", and gets both back in order.
QString CanonicalPathOf(const QString& path) {
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The rest is taken from the path as given: cleanPath would fold a ".." into it.
    const QStringList given = QFileInfo(path).absoluteFilePath().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QStringList missing;
    int kept = given.size();
    while (kept > 0) {
        const QString prefix = QLatin1Char('/') + given.mid(0, kept).join(QLatin1Char('/'));
        if (QFileInfo::exists(prefix)) {
            existing = QFileInfo(prefix).canonicalFilePath();
            break;
        }
        missing.prepend(given.at(kept - 1));
        --kept;
    }
    if (kept == 0) existing = QStringLiteral("/");
    // The existing part may itself hold "..": canonicalFilePath has resolved it.
    for (const QString& segment : missing) {
        // A dot segment below a folder that does not exist cannot be resolved on disk, so the
        // result is empty, which PathBelow treats as outside.
        if (segment == QLatin1String(".") || segment == QLatin1String("..")) return {};
    }
    if (missing.isEmpty()) return existing;
    return (existing.endsWith(QLatin1Char('/')) ? existing : existing + QLatin1Char('/')) +
           missing.join(QLatin1Char('/'));
}

// The reverse of ScriptNameOfFile: "/Plugins/x.lua" loses its first slash and becomes
// "Plugins/x.lua" below the data folder, while "a/b.txt" becomes "Scripts/a/b.txt". It does not
// check the name.
QString ScriptFilepathOf(const QString& dataDirectory, const QString& name) {
    if (name.startsWith(kPluginsPrefix)) return dataDirectory + name.mid(1);
    return ScriptsFolder(dataDirectory) + name;
}

std::optional<std::wstring> ScriptNameOfFile(const QString& dataDirectory, const QString& file) {
    const QString canonical = CanonicalPathOf(file);
    if (const auto below = PathBelow(canonical, ScriptsFolder(dataDirectory))) return below->toStdWString();
    if (const auto below = PathBelow(canonical, PluginsFolder(dataDirectory))) {
        return (kPluginsPrefix + *below).toStdWString();
    }
    return std::nullopt;
}

// Returns null for an acceptable name, otherwise a phrase saying what is wrong. The checks on the
// text come first and the one that looks at the disk last.
const char* ScriptListNameRefusal(const QString& dataDirectory, const std::wstring& name) {
    const QString text = QString::fromStdWString(name);
    if (text.isEmpty()) return "it is empty";
    const bool plugin = text.startsWith(kPluginsPrefix);
    // Any other leading slash would name one file for the editor and another for the engine.
    if (text.startsWith(QLatin1Char('/')) && !plugin) return "an absolute path";
    // A plugin name is passed without its leading slash, as the path relative to the data folder.
    if (const char* reason = kmr::ProjectPathRefusal(plugin ? name.substr(1) : name)) return reason;
    if (!IsScriptExtension(QFileInfo(text).suffix())) return "not a txt, mct or lua file";
    // Links are resolved before the comparison, so a name that passes through a link to an
    // existing folder elsewhere is refused. A plugin name must stay in Plugins, and any other name
    // in Scripts.
    const QString canonical = CanonicalPathOf(ScriptFilepathOf(dataDirectory, text));
    const QString folder = plugin ? PluginsFolder(dataDirectory) : ScriptsFolder(dataDirectory);
    if (!PathBelow(canonical, folder)) return "it leads out of the project's script folders";
    return nullptr;
}

// Expects the extension without its dot and compares case, so "TXT" is not accepted.
bool IsScriptExtension(const QString& extension) {
    return extension == QLatin1String("txt") || extension == QLatin1String("mct") || extension == QLatin1String("lua");
}

void MainWindowCtrl::handle_BtnNewScript() {
    const QString data = ScriptDataDirectory();
    const QString chosen = Dialogs().getSaveFileName(nullptr, QStringLiteral("Create New File"), ScriptsFolder(data),
                                                     QStringLiteral("Script files (*.txt *.mct *.lua)"));
    // An empty path means the dialog was cancelled.
    if (chosen.isEmpty()) return;
    const std::optional<std::wstring> name = ScriptNameOfFile(data, chosen);
    if (!name) {
        ShowMascotMessage(_mainWindow, 1,
                          NHelper::SafeFormat(CStringMgr::GetInstance().getEditorString(
                                                  L"kmr_alarm_handle_BtnNewScript_directory_error"),
                                              ScriptsFolder(data).toStdWString(), PluginsFolder(data).toStdWString()),
                          QMessageBox::Ok);
        return;
    }
    // A script already open only becomes current: emptying its file would throw away its tab's
    // unsaved text and then offer to reload the empty file.
    if (_editorInfo.m_scripts.count(*name) == 0) {
        // Opening for writing is enough to create a missing file or empty an existing one, so
        // nothing is written before it is closed.
        QFile file(chosen);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) file.close();
    }
    openScripts({*name});
}

void MainWindowCtrl::handle_BtnOpenScript() {
    const QString data = ScriptDataDirectory();
    const QStringList chosen = Dialogs().getOpenFileNames(_ui()->centralwidget, QStringLiteral("Open Script"),
                                                          ScriptsFolder(data), QStringLiteral("Text files (*)"));
    std::vector<std::wstring> accepted;
    for (const QString& file : chosen) {
        const std::optional<std::wstring> name = ScriptNameOfFile(data, file);
        if (!name) {
            ShowMascotMessage(_mainWindow, 1,
                              NHelper::SafeFormat(CStringMgr::GetInstance().getEditorString(
                                                      L"kmr_alarm_handle_BtnOpenScript_invalid_directory"),
                                                  ScriptsFolder(data).toStdWString(),
                                                  PluginsFolder(data).toStdWString()),
                              QMessageBox::Ok);
            // One file outside both folders cancels the whole selection, including files already
            // accepted.
            return;
        }
        // A wrong extension drops only this file, after a message, and the loop goes on. The check
        // is needed because the dialog's filter shows every file.
        if (is_valid_filename(*name, _mainWindow)) accepted.push_back(*name);
    }
    openScripts(accepted);
}

// Judges only the text after the last dot: "a.b.lua" passes as "lua", while a name without a dot
// is refused. A refusal also shows the message, so callers need not report it.
bool MainWindowCtrl::is_valid_filename(const std::wstring& name, QWidget* parent) {
    const std::size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos && IsScriptExtension(QString::fromStdWString(name.substr(dot + 1)))) return true;
    ShowMascotMessage(parent, 0,
                      NHelper::SafeFormat(CStringMgr::GetInstance().getEditorString(L"kmr_alarm_is_valid_filename_invalid"),
                                          name),
                      QMessageBox::Ok);
    return false;
}

} // namespace KmrEditor
