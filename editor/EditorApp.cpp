#include "editor/EditorApp.h"

#include <functional>
#include <utility>

#include "core/AppServices.h"
#include "core/CoreVars.h"
#include "editor/CoreConnector.h"
#include "foundation/Log.h"
#include "platform/messagebox.h"

namespace KmrEditor {

namespace {

constexpr std::int32_t kEditorRunMode = 2;

void ShowSimpleBox(const std::string& title, const std::string& message) {
    kmr::platform::showMessageBox(kmr::platform::MessageBoxKind::Information, title,
                                  CoreApp::MessageBoxText(message, title));
}

} // namespace

EditorApp::EditorApp(const Arguments& arguments, CoreConnector& connector)
    : MyApp(arguments, kEditorRunMode), _connector(connector) {}

EditorApp::~EditorApp() = default;

bool EditorApp::isWindowVisible() { return _connector.IsWindowVisible(); }

bool EditorApp::IsMessageBoxClosed() {
    std::lock_guard lock(_messageBoxMutex);
    return _messageBoxClosed;
}

bool EditorApp::OpenBox(const std::string& what, std::function<void()> show) {
    std::lock_guard lock(_messageBoxMutex);
    if (!_messageBoxClosed) {
        // One box at a time; the author still finds what was not shown in the log.
        KMR_LOG_WARNING("message box open, dropped: {}", what);
        return false;
    }
    _messageBoxClosed = false;
    _connector.SetMessageBoxOpen(true);
    _connector.PostQtTask(QtTaskKind::messageBox, [show = std::move(show)] {
        show();
        return true;
    });
    return true;
}

void EditorApp::CloseBox() {
    std::lock_guard lock(_messageBoxMutex);
    _messageBoxClosed = true;
    _connector.SetMessageBoxOpen(false);
}

void EditorApp::showSystemMessage(const std::string& message, const std::string& title) {
    {
        std::lock_guard lock(_messageBoxMutex);
        if (!_messageBoxClosed) {
            KMR_LOG_WARNING("message box open, dropped: {}", message);
            return;
        }
    }
    if (PopupsDisallowed()) {
        kmr::GetAppServices().TriggerScriptEvent(L"disallow_popups", 1);
        return;
    }
    // The task holds the application: it runs on the Qt thread before the engine stops, since
    // the window's close drains nothing once the controller is gone.
    OpenBox(message, [this, message, title] {
        const std::string decorated =
            CoreApp::MessageBoxTitle(title.empty() ? std::string("Kesmar System Message") : title + " - Kesmar");
        ShowSimpleBox(decorated, message);
        CloseBox();
    });
}

void EditorApp::showErrorMessage(const std::string& message) {
    // Edit mode: the box only informs. It leaves the engine state alone, so a breakpoint's
    // pause raised meanwhile is not undone from here.
    OpenBox(message, [this, message] {
        ShowSimpleBox("Kesmar ERROR", message);
        CloseBox();
    });
}

} // namespace KmrEditor
