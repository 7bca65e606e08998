#include "editor/MainWindowCtrl.h"

#include "editor/CoreConnector.h"

namespace KmrEditor {

MainWindowCtrl::MainWindowCtrl(MainWindow* window, Ui_MainWindow* ui) : _window(window), _ui(ui) {}

MainWindowCtrl::~MainWindowCtrl() = default;

bool MainWindowCtrl::init() { return true; }

void MainWindowCtrl::PeriodicUpdate() {
    if (CoreConnector::Exists()) CoreConnector::GetInstance().RunQtTasks();
}

} // namespace KmrEditor
