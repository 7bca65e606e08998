// The menu actions that reach the engine (reload, settings) and the help menu's pages.

#include <string>

#include <QCoreApplication>
#include <QFileInfo>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QUrl>

#include "editor/CodeEditor.h"
#include "editor/CoreConnector.h"
#include "editor/EditorDialogs.h"
#include "editor/KmrCompleter.h"
#include "editor/MainWindow.h"
#include "editor/MainWindowCtrl.h"
#include "editor/MainWindowForm.h"
#include "editor/MascotMessage.h"
#include "editor/SettingsDialog.h"
#include "editor/StringMgr.h"
#include "editorlink/CoreConnectorEngine.h"
#include "editorlink/EditorLink.h"
#include "foundation/ConcurrentFuncQueue.h"
#include "foundation/HelperXML.h"
#include "foundation/Log.h"

namespace KmrEditor {

namespace {

constexpr int kOkButton = 1024;
constexpr int kWarningMascot = 1;

} // namespace

void MainWindowCtrl::handle_reload_resources() {
    CoreConnector* connector = CoreConnector::GetInstanceOrNull();
    if (!connector || KmrCoreConnector::IsTestPlaying()) return;
    if (_ui()->kmr_scriptTabs->count() == 0 || !ScriptUpdatesEnabled()) return;

    // Jobs run in push order: the update below reads the script again from line 1 on an engine
    // that holds only what that reading loads.
    connector->GetQueue().Push([] {
        KmrCoreConnector::ResetToLine(0);
        KmrCoreConnector::ReleaseUnusedResources();
    });
    SendScriptUpdate(false);
}

void MainWindowCtrl::handle_settings() {
    {
        SettingsDialog dialog(_mainWindow);
        if (Dialogs().execDialog(dialog) != QDialog::Accepted) return;
    }

    if (CoreConnector* connector = CoreConnector::GetInstanceOrNull(); connector && connector->IsEngineReady()) {
        // The command list, completer and highlighting read the new language's names from the
        // catalog; it is refreshed only once the engine has the new table.
        if (connector->ApplySettings()) connector->RefreshCommandCatalog();
    }
    UpdateStrings();
    Ui_MainWindow& form = *_ui();
    form.script_editor->attachCompleter(new QKmrCompleter(this));
    form.script_editor->resetHighlighter();
}

void MainWindowCtrl::openHelpPage(const char* file, const char* section) {
    OpenHelpPage(_mainWindow, file, section);
}

} // namespace KmrEditor
