/*
 * Puts up the editor's message boxes, turns picked files into paths relative to a resource folder,
 * and hands addresses to the desktop. Both pickers pass their files through ToFolderRelative,
 * which has CheckFilepathNoSpaces show the warning about a blank, so the pickers only decide what
 * to return. OpenHelpPage checks its page on disk and goes on to OpenAddresses, whose callbacks
 * share one record of failures. Warnings end in ShowMascotMessage; the one about blanks takes its
 * parent from the window kept by SetMessageParent.
 */
#include "editor/MascotMessage.h"

#include <memory>

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QUrl>

#include "editor/EditorDialogs.h"
#include "editor/FolderCopy.h"
#include "editor/StringMgr.h"
#include "foundation/EngineVersion.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"

namespace KmrEditor {

const char* const kSupportLine = "the log debug.txt beside the editor; README.md, section \"Troubleshooting\"";

namespace {

// The place in kMascots is the number callers pass. The name is a key looked up for each message;
// the icon is a Qt resource path.
struct Mascot {
    const wchar_t* nameKey;
    const char* icon;
};

const Mascot kMascots[] = {{L"char_name_arel", ":/icon_arel.png"}, {L"char_name_pim", ":/icon_pim.png"}};

// QPointer turns null when the widget is destroyed, so a later warning opens without a parent
// instead of using a dead one.
QPointer<QWidget>& MessageParent() {
    static QPointer<QWidget> parent;
    return parent;
}

// One picked file as the pickers return it; `blank` when it was refused for a blank.
struct Pick {
    QString path;
    bool blank = false;
};

// Relative paths come from canonical paths, so a link inside the folder that leads out of it
// is seen for what it is and refused like a "../" path.
Pick ToFolderRelative(const QString& folder, const QString& chosen) {
    const QString canonicalFolder = QDir(folder).canonicalPath();
    const QString canonicalFile = QFileInfo(chosen).canonicalFilePath();
    // Qt gives an empty canonical path for something that does not exist, such as a dangling link.
    if (canonicalFolder.isEmpty() || canonicalFile.isEmpty()) return {};
    const QString relative = QDir(canonicalFolder).relativeFilePath(canonicalFile);
    // Only the relative part is tested, so a blank in the path above the folder does not refuse a
    // file inside it. As this comes before the tests for outside files, such a file with a blank
    // warns too.
    if (!CheckFilepathNoSpaces(relative)) return {QString(), true};
    // On Windows a file on another drive has no relative path, and Qt returns the absolute one.
    if (QDir::isAbsolutePath(relative)) return {};
    // The project's plug-ins lie beside the resource folders and are named from the top folder.
    if (relative.startsWith(QLatin1String("../Plugins/"))) return {relative.mid(2)};
    if (relative.startsWith(QLatin1String("../"))) return {};
    return {relative};
}

const QString kFileFilter = QStringLiteral("Files (*)");

} // namespace

int ShowMascotMessage(QWidget* parent, const int& mascot, const std::wstring& message, const int& buttons) {
    if (mascot < 0 || mascot >= static_cast<int>(std::size(kMascots))) return 0;
    CStringMgr& strings = CStringMgr::GetInstance();
    QMessageBox box(parent);
    const std::wstring name = strings.getEditorString(kMascots[mascot].nameKey);
    box.setWindowTitle(QString::fromStdWString(name + L" - Kesmar (" + NHelper::Utf8ToWString(kmr::GetEngineVersion()) +
                                               L")"));

    // Messages carry paths and texts of the project: they are shown as text, never read as
    // markup.
    QString text = QString::fromStdWString(message).toHtmlEscaped();
    // Must follow the escaping, which would otherwise turn these line breaks into visible text.
    text.replace(QLatin1String("\n"), QLatin1String("<br>"));
    text += QStringLiteral("<br><br>") + strings.getEditorQString(L"char_support").toHtmlEscaped() +
            QStringLiteral(": ") + QString::fromUtf8(kSupportLine).toHtmlEscaped();
    box.setTextFormat(Qt::RichText);
    box.setText(text);
    box.setIconPixmap(QPixmap(QString::fromUtf8(kMascots[mascot].icon)));
    box.setStandardButtons(QMessageBox::StandardButtons(buttons));
    return Dialogs().execMessageBox(box);
}

void OpenAddresses(QWidget* parent, const std::vector<QUrl>& addresses) {
    if (addresses.empty()) return;
    // The answers may come later, each in its own turn of the event loop: one message lists
    // every address that failed once all have answered.
    struct Pending {
        // The window may be closed before the last answer arrives.
        QPointer<QWidget> parent;
        std::size_t waiting = 0;
        std::wstring failed;
    };
    auto pending = std::make_shared<Pending>();
    pending->parent = parent;
    // Set to the full count before the first call: an opener that answers at once would otherwise
    // reach zero early and report an incomplete list.
    pending->waiting = addresses.size();
    for (const QUrl& address : addresses) {
        const std::wstring shown =
            (address.isLocalFile() ? address.toLocalFile() : address.toString()).toStdWString();
        // Each callback holds a share of the record, which keeps it alive after this function
        // returns. The count relies on one answer per address.
        Dialogs().openUrl(address, [pending, shown](bool opened) {
            if (!opened) pending->failed += L"\n" + shown;
            // With three addresses the count goes 2, 1, 0, and only the last answer can show the
            // message.
            if (--pending->waiting > 0 || pending->failed.empty()) return;
            KMR_LOG_WARNING(L"the desktop could not open:{}", pending->failed);
            ShowMascotMessage(pending->parent.data(), 1,
                              CStringMgr::GetInstance().getEditorString(L"kmr_alarm_open_failed") + pending->failed,
                              QMessageBox::Ok);
        });
    }
}

void SetMessageParent(QWidget* parent) { MessageParent() = parent; }

std::wstring OpenProjectFileDialog(QWidget* parent, const std::wstring& folder, const std::wstring& caption) {
    const QString folderText = QString::fromStdWString(folder);
    const QString chosen =
        Dialogs().getOpenFileName(parent, QString::fromStdWString(caption), folderText, kFileFilter);
    if (chosen.isEmpty()) return {};
    return ToFolderRelative(folderText, chosen).path.toStdWString();
}

QStringList OpenProjectFilesDialog(QWidget* parent, const std::wstring& folder, const std::wstring& caption) {
    const QString folderText = QString::fromStdWString(folder);
    const QStringList chosen =
        Dialogs().getOpenFileNames(parent, QString::fromStdWString(caption), folderText, kFileFilter);
    QStringList result;
    for (const QString& file : chosen) {
        const Pick pick = ToFolderRelative(folderText, file);
        // Also drops the files gathered so far, and stops at the first blank so that the author
        // gets one warning, not one per file.
        if (pick.blank) return {};
        if (!pick.path.isEmpty()) result.push_back(pick.path);
    }
    return result;
}

bool CheckFilepathNoSpaces(const QString& path) {
    const std::wstring text = path.toStdWString();
    for (const wchar_t c : text) {
        if (!NHelper::IsBlankChar(c)) continue;
        const std::wstring message = CStringMgr::GetInstance().getEditorString(L"kmr_alarm_filepath_spaces") +
                                     fmt::format(L"\n(filepath: '{}')", text);
        ShowMascotMessage(MessageParent().data(), 1, message, QMessageBox::Ok);
        return false;
    }
    return true;
}

bool OpenHelpPage(QWidget* parent, const char* file, const char* section) {
    const QFileInfo page(QString::fromStdWString(EditorFolder()) + QString::fromUtf8(file));
    if (!page.isFile()) {
        ShowMascotMessage(parent, 1,
                          CStringMgr::GetInstance().getEditorString(L"kmr_alarm_help_file_missing") + L"\n(" +
                              page.absoluteFilePath().toStdWString() + L")",
                          QMessageBox::Ok);
        return false;
    }
    QUrl address = QUrl::fromLocalFile(page.absoluteFilePath());
    // Set apart from the path, because fromLocalFile would take a "#" as part of the file name.
    if (section != nullptr) address.setFragment(QString::fromUtf8(section));
    OpenAddresses(parent, {address});
    return true;
}

} // namespace KmrEditor
