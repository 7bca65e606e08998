// The menu actions that reach the engine (reload, settings) and the help menu's pages.

#include <string>

#include <QCoreApplication>
#include <QFileInfo>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QUrl>
#include <pugixml.hpp>

#include "editorlink/CoreConnector.h"
#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "runtime/MyAppAbstract.h"
#include "core/VNLayerMgr.h"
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
#include "foundation/ConcurrentFuncQueue.h"
#include "foundation/HelperXML.h"
#include "foundation/Log.h"
#include "foundation/StreamLoadMgr.h"
#include "render/ResourceRelease.h"
#include "script/CommandMgr.h"

namespace KmrEditor {

namespace {

constexpr int kOkButton = 1024;
constexpr int kWarningMascot = 1;

CoreConnector* Connector() { return CoreConnector::Exists() ? &CoreConnector::GetInstance() : nullptr; }

// Engine thread: what an accepted settings dialog changes in the running engine.
void ApplySettingsOnEngine() {
    if (kmr::CCommandMgr::Exists()) kmr::CCommandMgr::DestroyInstance();
    kmr::CCommandMgr::CreateInstance();
    if (!kmr::CCommandMgr::GetInstance().Init()) {
        kmr::ReportFailedCheck("kmr::CCommandMgr::GetInstance().Init()", __FILE__, __LINE__, "handle_settings",
                               std::string());
        kmr::detail::BreakIfDebugging();
    }

    int width = 0;
    int height = 0;
    pugi::xml_document config;
    if (NHelperXML::LoadConfigFile(config)) {
        const pugi::xml_node settings = config.child("Quintaro").child("Settings");
        width = settings.attribute("Width").as_int(0);
        height = settings.attribute("Height").as_int(0);
    }
    // The dialog refuses a size below 1; a file edited by hand keeps the current resolution
    // rather than giving the game no picture.
    if (width > 0 && height > 0) kmr::CoreHelper::App().setAppResolution({width, height});
    if (kmr::CVNLayerMgr::Exists()) kmr::CVNLayerMgr::GetInstance().LoadSettings(true);
}

} // namespace

void MainWindowCtrl::handle_reload_resources() {
    CoreConnector* connector = Connector();
    if (!connector || kmr::CoreHelper::CoreVars().gameplaymode.load()) return;
    if (_ui()->kmr_scriptTabs->count() == 0 || !ScriptUpdatesEnabled()) return;

    // Jobs run in push order: the update below reads the script again from line 1 on an engine
    // that holds only what that reading loads.
    connector->GetQueue().Push([] {
        KmrCoreConnector::ResetToLine(0);
        kmr::Release_UnusedResources(true);
    });
    SendScriptUpdate(false);
}

void MainWindowCtrl::handle_settings() {
    {
        SettingsDialog dialog(_mainWindow);
        if (Dialogs().execDialog(dialog) != QDialog::Accepted) return;
    }

    if (CoreConnector* connector = Connector(); connector && connector->IsEngineReady()) {
        connector->GetQueue().Push(&ApplySettingsOnEngine).wait();
        // The command list, completer and highlighting read the new language's names from it.
        connector->RefreshCommandCatalog();
    }
    UpdateStrings();
    Ui_MainWindow& form = *_ui();
    form.script_editor->attachCompleter(new QKmrCompleter(this));
    form.script_editor->resetHighlighter();
}

void MainWindowCtrl::openHelpPage(const char* file) {
    const std::wstring name = QString::fromUtf8(file).toStdWString();
    const QFileInfo page(QString::fromStdWString(kmr::CStreamLoadMgr::GetInstance().GetReadDirectory() + name));
    if (!page.isFile()) {
        ShowMascotMessage(_mainWindow, kWarningMascot,
                          CStringMgr::GetInstance().getEditorString(L"kmr_alarm_help_file_missing") + L"\n(" +
                              page.absoluteFilePath().toStdWString() + L")",
                          kOkButton);
        return;
    }
    Dialogs().openUrl(QUrl::fromLocalFile(page.absoluteFilePath()));
}

} // namespace KmrEditor
