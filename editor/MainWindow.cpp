#include "editor/MainWindow.h"

#include "editor/MainWindowForm.h"

namespace KmrEditor {

MainWindow::MainWindow() : QMainWindow(nullptr), ui(std::make_unique<Ui_MainWindow>()) { ui->setupUi(this); }

// Members go in reverse order (the form record, then the timer); the widgets go with the base.
MainWindow::~MainWindow() = default;

} // namespace KmrEditor
