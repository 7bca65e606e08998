// File > New Project: the menu side of project creation (NewProject.h does the work).

#include <string>

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include "editor/EditorDialogs.h"
#include "editor/MainWindow.h"
#include "editor/MainWindowCtrl.h"
#include "editor/MascotMessage.h"
#include "editor/NewProject.h"
#include "editor/StringMgr.h"
#include "foundation/Helper.h"

namespace KmrEditor {

std::wstring NewProjectStartFolder() {
    // The desktop folder is named even where there is none (a server, a minimal session).
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!desktop.isEmpty() && QFileInfo(desktop).isDir()) return desktop.toStdWString();
    return QDir::homePath().toStdWString();
}

void MainWindowCtrl::newProject() {
    CStringMgr& strings = CStringMgr::GetInstance();
    constexpr int kArel = 0;
    const QString title = strings.getEditorQString(L"actionNew_Project");
    const std::wstring name =
        Dialogs().getText(_mainWindow, title, strings.getEditorQString(L"actionNew_Project_name"), QStringLiteral("MyWorld"))
            .trimmed()
            .toStdWString();
    if (name.empty()) return;
    if (!IsProjectName(name)) {
        ShowMascotMessage(_mainWindow, kArel,
                          NHelper::SafeFormat(strings.getEditorString(L"actionNew_Project_name_invalid"), name),
                          QMessageBox::Ok);
        return;
    }
    const QString chosen = Dialogs().getExistingDirectory(
        nullptr, strings.getEditorQString(L"actionNew_Project_select"), QString::fromStdWString(NewProjectStartFolder()));
    if (chosen.isEmpty()) return;

    // Never into an existing project: its files would be overwritten.
    const std::wstring project = FreeNewProjectFolder(chosen.toStdWString(), name);
    if (!CreateNewProject(project, name)) {
        ShowMascotMessage(_mainWindow, kArel,
                          NHelper::SafeFormat(strings.getEditorString(L"actionNew_Project_select_failure")),
                          QMessageBox::Ok);
        return;
    }
    // Said before the new editor starts: its window would come up over the box.
    ShowMascotMessage(_mainWindow, kArel,
                      NHelper::SafeFormat(strings.getEditorString(L"actionNew_Project_select_success"), project),
                      QMessageBox::Ok);
    // The new project opens in its own editor, which reads the project from its folder.
    const QString folder = QString::fromStdWString(project);
    const QString editor = folder + QStringLiteral("kesmar-editor");
    if (!Dialogs().startDetached(editor, QStringList(), folder)) {
        ShowMascotMessage(_mainWindow, kArel,
                          NHelper::SafeFormat(strings.getEditorString(L"actionNew_Project_open_failure"),
                                              editor.toStdWString()),
                          QMessageBox::Ok);
    }
}

} // namespace KmrEditor
