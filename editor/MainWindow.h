#pragma once
// The editor's one top-level window. Thin: it owns the form (every widget of the window), the
// repaint timer and the start-up flag. Constructing it builds the widgets and nothing else:
// the engine connection and the controller come with Init, so a window that is built and
// destroyed without it touches nothing of the engine. Qt thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QMainWindow>
#include <QTimer>

namespace KmrEditor {

struct Ui_MainWindow;
class CoreCanvas;
class CoreConnector;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow();
    ~MainWindow() override;

    // Starts the engine, embeds its window in the preview canvas, lets it draw one frame, then
    // makes the controller and starts the repaint timer. False when the engine cannot start or
    // its window cannot be embedded; nothing is left running then.
    bool Init();
    // Why Init failed, for the user; empty after a successful start-up.
    const std::string& StartError() const { return _startError; }

    // Puts the engine's native window (its window-system id) into the canvas; false when it
    // cannot. Replaceable, so that tests run without a window system.
    using EngineWindowEmbedder = std::function<bool(CoreCanvas& canvas, CoreConnector& connector, std::uintptr_t windowId)>;
    // An empty function puts the default back.
    static void SetEngineWindowEmbedder(EngineWindowEmbedder embedder);

    // True once start-up has completed; nothing sets it back.
    bool _initialised = false;
    // No parent; configured and started by start-up.
    QTimer _repaintTimer;
    std::unique_ptr<Ui_MainWindow> ui;

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private slots:
    // The repaint timer: the preview-size tracking and the controller's periodic update, then a
    // repaint. The update runs here
    // and not in the paint event, because its tasks may open modal boxes and wait for the engine.
    void OnRepaintTimer();

private:
    std::string _startError;
    // Tells the engine thread whether its preview can be seen.
    void PublishVisibility();
    // Hands the menu shortcuts to the connector, so they work while the engine's window has
    // the keyboard too.
    void ShareShortcutsWithEngine();
};

} // namespace KmrEditor
