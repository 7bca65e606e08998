#pragma once
// The editor's one top-level window. Thin: it owns the form (every widget of the window), the
// repaint timer and the start-up flag. Constructing it builds the widgets and nothing else:
// the engine connection and the controller come with start-up, so a window that is built and
// destroyed without it touches nothing of the engine. Qt thread only.

#include <memory>

#include <QMainWindow>
#include <QTimer>

namespace KmrEditor {

struct Ui_MainWindow;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow();
    ~MainWindow() override;

    // True once start-up has completed; nothing sets it back.
    bool _initialised = false;
    // No parent; configured and started by start-up.
    QTimer _repaintTimer;
    std::unique_ptr<Ui_MainWindow> ui;
};

} // namespace KmrEditor
