#include "editor/MainWindow.h"

#include <vector>

#include <QAction>
#include <QCloseEvent>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QWindowStateChangeEvent>

#include "editor/CoreCanvas.h"
#include "editor/CoreConnector.h"
#include "editor/CodeEditor.h"
#include "editor/EditorDialogs.h"
#include "editor/KmrCompleter.h"
#include "editor/MainWindowCtrl.h"
#include "editor/MainWindowForm.h"
#include "editor/StringMgr.h"
#include "foundation/ConcurrentFuncQueue.h"
#include "foundation/Log.h"

namespace KmrEditor {

namespace {

MainWindow::EngineWindowEmbedder& Embedder() {
    static MainWindow::EngineWindowEmbedder embedder;
    return embedder;
}

bool EmbedInCanvas(CoreCanvas& canvas, std::uintptr_t windowId, std::string& error) {
    return canvas.EmbedEngineWindow(windowId, &error);
}

// Named like the window itself: the box may come from the window's own close button.
constexpr const char* kCloseQuestionTitle = "Kesmar Editor";

// Exactly these two states count as minimised; one that also carries full screen does not.
bool IsMinimisedState(Qt::WindowStates state) {
    return state == Qt::WindowMinimized || state == (Qt::WindowMinimized | Qt::WindowMaximized);
}

// Stops the engine and lets the connector go, which joins the engine thread.
void StopAndRelease() {
    if (!CoreConnector::Exists()) return;
    CoreConnector::GetInstance().StopEngine();
    CoreConnector::DestroyInstance();
}

} // namespace

MainWindow::MainWindow() : QMainWindow(nullptr), ui(std::make_unique<Ui_MainWindow>()) { ui->setupUi(this); }

// Members go in reverse order (the form record, then the timer); the widgets go with the base.
MainWindow::~MainWindow() = default;

void MainWindow::SetEngineWindowEmbedder(EngineWindowEmbedder embedder) { Embedder() = std::move(embedder); }

bool MainWindow::Init() {
    auto& connector = CoreConnector::CreateInstance();
    if (!connector.StartEngine()) {
        _startError = "the engine could not start (its log, debug.txt, says why)";
        StopAndRelease();
        return false;
    }
    // Read on the engine thread: SDL's window queries belong to the thread that pumps its events.
    auto windowId = connector.GetQueue().Push([&connector] { return connector.NativeWindowId(); });
    const bool embedded = Embedder() ? Embedder()(*ui->preview_widget, connector, windowId.get())
                                     : EmbedInCanvas(*ui->preview_widget, windowId.get(), _startError);
    if (!embedded) {
        if (_startError.empty()) _startError = "the engine's window could not be embedded";
        StopAndRelease();
        return false;
    }
    // One frame before the controller exists, so the engine shows something from the start.
    connector.GetQueue().Push([&connector] { connector.RunOneEngineFrame(); }).get();

    MainWindowCtrl::CreateInstance(this, ui.get());
    MainWindowCtrl::GetInstance().init();
    PublishVisibility();
    ShareShortcutsWithEngine();

    _repaintTimer.setInterval(50);
    connect(&_repaintTimer, SIGNAL(timeout()), this, SLOT(OnRepaintTimer()));
    _repaintTimer.start();

    // The first completer; the settings dialog replaces it when the vocabulary changes.
    ui->script_editor->attachCompleter(new QKmrCompleter(this));
    _initialised = true;
    return true;
}

void MainWindow::ShareShortcutsWithEngine() {
    std::vector<EditorShortcut> shortcuts;
    for (QAction* action : findChildren<QAction*>()) {
        EditorShortcut shortcut;
        if (!CoreCanvas::ChordOfShortcut(action->shortcut(), shortcut.chord)) continue;
        // As Qt runs a shortcut: only while its action is enabled.
        shortcut.run = [action = QPointer<QAction>(action)] {
            if (action && action->isEnabled()) action->trigger();
        };
        shortcuts.push_back(std::move(shortcut));
    }
    CoreConnector::GetInstance().SetEditorShortcuts(std::move(shortcuts));
}

void MainWindow::PublishVisibility() {
    if (!CoreConnector::Exists()) return;
    CoreConnector::GetInstance().SetWindowVisible(isVisible() && !IsMinimisedState(windowState()) &&
                                                  MainWindowCtrl::Exists());
}

void MainWindow::changeEvent(QEvent* event) {
    if (event->type() != QEvent::WindowStateChange) return;
    const auto oldState = static_cast<QWindowStateChangeEvent*>(event)->oldState();
    const auto newState = windowState();
    if (CoreConnector::Exists()) {
        if (IsMinimisedState(newState)) {
            CoreConnector::GetInstance().SetMinimised(true);
        } else if (IsMinimisedState(oldState)) {
            CoreConnector::GetInstance().SetMinimised(false);
        }
    }
    PublishVisibility();
    if (!IsMinimisedState(newState) && MainWindowCtrl::Exists()) {
        MainWindowCtrl::GetInstance().ApplyMaximisedPreviewSize(static_cast<int>(oldState), static_cast<int>(newState));
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!_initialised) return;
    MainWindowCtrl* ctrl = MainWindowCtrl::Exists() ? &MainWindowCtrl::GetInstance() : nullptr;
    // The answer may throw the unsaved text away; a crash meanwhile must not.
    if (ctrl) ctrl->JournalModifiedScripts();
    // Whatever the answer: the size the author gave the preview is kept.
    if (ctrl) ctrl->StoreMaximisedPreviewSize();
    // Asked only when there is something to save: with every tab as on disk, the close is a No.
    const auto answer =
        ctrl && !ctrl->HasUnsavedScripts()
            ? QMessageBox::No
            : Dialogs().question(this, kCloseQuestionTitle, CStringMgr::GetInstance().getEditorQString(L"messageEditorClose"),
                                 QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (answer != QMessageBox::Yes && answer != QMessageBox::No) {
        event->ignore();
        return;
    }
    if (ctrl) {
        // A save that failed or was declined keeps the window, the engine and the text.
        if (answer == QMessageBox::Yes && !ctrl->saveAllScripts()) {
            event->ignore();
            return;
        }
        if (answer == QMessageBox::No) ctrl->DiscardRecoveryJournal();
        ctrl->saveScriptList();
    }
    _repaintTimer.stop();
    // The controller goes before the engine stops; the engine thread learns it from the flag.
    if (CoreConnector::Exists()) CoreConnector::GetInstance().SetWindowVisible(false);
    MainWindowCtrl::DestroyInstance();
    // Qt lets go of the engine's window before the engine destroys it.
    ui->preview_widget->ReleaseEngineWindow();
    StopAndRelease();
    event->accept();
}

void MainWindow::paintEvent(QPaintEvent*) {
    if (!_initialised) close();
}

void MainWindow::OnRepaintTimer() {
    if (MainWindowCtrl::Exists()) {
        MainWindowCtrl& ctrl = MainWindowCtrl::GetInstance();
        ctrl.TrackPreviewSize();
        ctrl.PeriodicUpdate();
    }
    update();
}

void MainWindow::resizeEvent(QResizeEvent*) {
    KMR_LOG_INFO(L"window resize. width: {} height: {}", static_cast<float>(ui->preview_widget->width()),
                 static_cast<float>(ui->preview_widget->height()));
    if (MainWindowCtrl::Exists()) MainWindowCtrl::GetInstance().OnWindowResized();
}

void MainWindow::showEvent(QShowEvent*) { PublishVisibility(); }

void MainWindow::hideEvent(QHideEvent*) { PublishVisibility(); }

} // namespace KmrEditor
