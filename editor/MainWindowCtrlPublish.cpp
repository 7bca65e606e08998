// Game > Deploy: the menu side of publishing (PublishDialog.h does the work).

#include "editor/MainWindow.h"
#include "editor/MainWindowCtrl.h"
#include "editor/PublishDialog.h"

namespace KmrEditor {

void MainWindowCtrl::handle_action_deploy() {
    PublishDialog dialog(_mainWindow);
    dialog.exec();
}

} // namespace KmrEditor
