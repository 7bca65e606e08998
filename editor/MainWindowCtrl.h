#pragma once
// The controller of the main window: it wires the widgets of the form and runs the window's
// periodic update. Made by start-up once the engine runs, destroyed by the window's close
// before the engine stops; the engine thread never reaches it (see CoreConnector). Qt thread.

#include "foundation/Singleton.h"

namespace KmrEditor {

class MainWindow;
struct Ui_MainWindow;

class MainWindowCtrl : public CoreUtility::Singleton<MainWindowCtrl> {
public:
    MainWindowCtrl(MainWindow* window, Ui_MainWindow* ui);
    virtual ~MainWindowCtrl();

    MainWindowCtrl(const MainWindowCtrl&) = delete;
    MainWindowCtrl& operator=(const MainWindowCtrl&) = delete;

    // Connects the widgets; nothing to connect yet.
    bool init();
    // Every repaint: runs the tasks the engine queued for the Qt thread.
    void PeriodicUpdate();

    MainWindow* _window;
    Ui_MainWindow* _ui;
};

} // namespace KmrEditor
