// The find/replace action of the main window controller.

#include <memory>

#include <QTextEdit>

#include "editor/CodeEditor.h"
#include "editor/FindReplaceDialog.h"
#include "editor/FindReplaceTarget.h"
#include "editor/MainWindow.h"
#include "editor/MainWindowCtrl.h"
#include "editor/MainWindowForm.h"

namespace KmrEditor {

// Hands each new dialog its search target, log or script, chosen by keyboard focus at the call,
// and lets a replace-all pause the live preview.
void MainWindowCtrl::handle_action_find_replace() {
    Ui_MainWindow& form = *_ui();
    const bool logFocused = form.kmr_output->hasFocus();
    if (!_findReplaceDialog || !_findReplaceDialog->isActiveWindow()) {
        auto searched = logFocused ? std::make_unique<FindReplaceTargetQTextEdit>(form.kmr_output)
                                   : std::make_unique<FindReplaceTargetQTextEdit>(form.script_editor);
        auto replacement = new FindReplaceDialog(logFocused ? L"Kesmar Log" : L"Kesmar Script", std::move(searched),
                                                 logFocused, _mainWindow);
        // The QPointer is null before the first dialog and after Qt has deleted one with its
        // parent; deleting null does nothing.
        delete _findReplaceDialog.data();
        _findReplaceDialog = replacement;
    }
    _findReplaceDialog->show();
}

// The flag is inverted: true closes the gate, so a later call with false must reopen it.
void MainWindowCtrl::HoldScriptUpdates(bool hold) { SetScriptUpdatesEnabled(!hold); }

} // namespace KmrEditor
