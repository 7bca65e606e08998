// File > New Project: the menu side of project creation (NewProject.h does the work).

#include <string>

#include <QMessageBox>
#include <QStandardPaths>
#include <QString>
#include <QUrl>

#include "editor/EditorDialogs.h"
#include "editor/MainWindow.h"
#include "editor/MainWindowCtrl.h"
#include "editor/MascotMessage.h"
#include "editor/NewProject.h"
#include "editor/StringMgr.h"
#include "foundation/Helper.h"

namespace KmrEditor {

void MainWindowCtrl::newProject() {
    CStringMgr& strings = CStringMgr::GetInstance();
    const QString chosen =
        Dialogs().getExistingDirectory(nullptr, strings.getEditorQString(L"actionNew_Project_select"),
                                       QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    if (chosen.isEmpty()) return;

    // Never into an existing project: its files would be overwritten.
    const std::wstring project = FreeNewProjectFolder(chosen.toStdWString());
    constexpr int kArel = 0;
    if (!CreateNewProject(project)) {
        ShowMascotMessage(_mainWindow, kArel,
                          NHelper::SafeFormat(strings.getEditorString(L"actionNew_Project_select_failure")),
                          QMessageBox::Ok);
        return;
    }
    // From the local path, not parsed as a URL: "#" or "?" in a folder name is part of the name.
    Dialogs().openUrl(QUrl::fromLocalFile(QString::fromStdWString(project)));
    ShowMascotMessage(_mainWindow, kArel,
                      NHelper::SafeFormat(strings.getEditorString(L"actionNew_Project_select_success"), project),
                      QMessageBox::Ok);
}

} // namespace KmrEditor
