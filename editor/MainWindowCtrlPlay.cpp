// The test-play switch: the play buttons and F5 start test play from the main parser's line,
// pause, continue and stop it; the editor around the preview follows the engine's new state.

#include <QAction>
#include <QCheckBox>
#include <QMessageBox>
#include <QPixmap>
#include <QTabWidget>
#include <QToolButton>

#include "editor/CodeEditor.h"
#include "editor/CoreCanvas.h"
#include "editor/CoreConnector.h"
#include "editor/EditorDialogs.h"
#include "editor/MainWindow.h"
#include "editor/MainWindowCtrl.h"
#include "editor/MainWindowForm.h"
#include "editor/MascotMessage.h"
#include "editor/StringMgr.h"
#include "editorlink/CoreConnectorEngine.h"
#include "editorlink/EditorLink.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"

namespace KmrEditor {

void MainWindowCtrl::TogglePlay(int wanted, bool force) {
    if (!force && !CanTogglePlay()) return;
    Ui_MainWindow& form = *_ui();
    if (CoreConnector* connector = CoreConnector::GetInstanceOrNull()) connector->TogglePlay(wanted);

    UpdatePreviewStatusLabel();
    // From the state the engine is in, so a refused switch leaves the controls as they were.
    // Real-time preview cannot be switched during test play.
    const bool playing = KmrCoreConnector::IsTestPlaying();
    form.RealtimePreviewCheck->setEnabled(!playing);
    SetInsertButtonsEnabled(!playing);
    form.action_reload_resources->setEnabled(!playing);

    // The engine learns the cursor line in its new state (a stop applies it in edit mode).
    handle_cursorPositionChanged();
    // The keys go where the author works next.
    if (wanted == KmrCoreConnector::kPlayRunning) {
        form.preview_widget->setFocus(Qt::ActiveWindowFocusReason);
    } else {
        // The engine's window may hold the keyboard (a click into the preview gives it that):
        // the editor's window takes it back, so the script gets what the author types.
        if (_mainWindow) _mainWindow->activateWindow();
        form.script_editor->setFocus(Qt::ActiveWindowFocusReason);
    }
}

bool MainWindowCtrl::CanTogglePlay() {
    CoreConnector* connector = CoreConnector::GetInstanceOrNull();
    if (!connector) return false;
    if (connector->IsMessageBoxOpen()) {
        KMR_LOG_WARNING(L"displaying messagebox. cannot toggle play.");
        return false;
    }
    // The status record's copy: the preview slot itself belongs to the engine thread.
    if (connector->Status().previewObjectAlive.load()) {
        const std::wstring text =
            NHelper::SafeFormat(CStringMgr::GetInstance().getEditorString(
                L"kmr_alarm_is_toggleplay_possible_error_during_command_insert"));
        ShowMascotMessage(_mainWindow, 1, text, QMessageBox::Ok);
        return false;
    }
    return true;
}

void MainWindowCtrl::StopTestPlayForced() { TogglePlay(KmrCoreConnector::kPlayEditing, true); }

void MainWindowCtrl::OnPlayOnOff() {
    const bool playing = KmrCoreConnector::IsTestPlaying();
    if (!playing) {
        if (_ui()->kmr_scriptTabs->count() == 0) return;
        CoreConnector* connector = CoreConnector::GetInstanceOrNull();
        if (connector && !connector->Status()._realtimePreviewOn.load()) {
            CStringMgr& strings = CStringMgr::GetInstance();
            QMessageBox box(_mainWindow);
            box.setWindowTitle(strings.getEditorQString(L"char_name_pim") + QStringLiteral(" - Kesmar"));
            box.setTextFormat(Qt::PlainText);
            box.setText(strings.getEditorQString(L"kmr_alarm_OnPlayOnOff_realtime_preview_off"));
            box.setIconPixmap(QPixmap(QStringLiteral(":/icon_pim.png")));
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            if (Dialogs().execMessageBox(box) != QMessageBox::Yes) return;
            // The box's handler turns the engine's switch on; its job runs before the switch's.
            QCheckBox* check = _ui()->RealtimePreviewCheck;
            if (check->isChecked()) {
                handle_RealtimePreviewCheck(true);
            } else {
                check->setChecked(true);
            }
        }
    }
    const bool paused = KmrCoreConnector::IsEnginePaused();
    TogglePlay(playing && !paused ? KmrCoreConnector::kPlayEditing : KmrCoreConnector::kPlayRunning, false);
}

void MainWindowCtrl::SetInsertButtonsEnabled(bool enabled) {
    for (QToolButton* button : _ui()->InsertCommandButtons()) button->setEnabled(enabled);
}

} // namespace KmrEditor
