#include "editorlink/EditorApp.h"

#include <functional>
#include <thread>
#include <utility>

#include "core/AppServices.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "platform/messagebox.h"
#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"

namespace KmrCoreConnector {

namespace {

constexpr std::int32_t kEditorRunMode = 2;
constexpr int kAnswerNo = 0;
constexpr int kAnswerYes = 1;

kmr::CoreVars& Vars() { return kmr::CoreHelper::CoreVars(); }

bool OnEngineThread() { return Vars().core_thread_id.load() == std::this_thread::get_id(); }

// Parented to the engine's window, so the box opens centred over the preview on its screen: a
// box without a parent goes to the first display's middle, which with no window manager (or with
// another screen in front) is often not where the author looks.
void ShowSimpleBox(const kmr::platform::Application& parent, const std::string& title, const std::string& message) {
    kmr::platform::showMessageBox(kmr::platform::MessageBoxKind::Information, title,
                                  CoreApp::MessageBoxText(message, title), &parent);
}

} // namespace

EditorApp::EditorApp(const Arguments& arguments, EditorHost& host) : MyApp(arguments, kEditorRunMode), _host(host) {}

EditorApp::~EditorApp() = default;

bool EditorApp::isWindowVisible() { return _host.IsWindowVisible(); }

void EditorApp::keyPressEvent(kmr::platform::KeyEvent& event) {
    // The keys the preview passes on carry no scan code; those the window system delivers do,
    // and only those can be an editor shortcut the editor never saw.
    const bool fromWindowSystem = event.scancode != 0;
    if (_editorShortcutKeys.contains(event.key) ||
        (fromWindowSystem && !event.repeated && _host.TakeEditorShortcut(event.key, event.modifiers))) {
        _editorShortcutKeys.insert(event.key);
        return;
    }
    MyApp::keyPressEvent(event);
}

void EditorApp::keyReleaseEvent(kmr::platform::KeyEvent& event) {
    if (_editorShortcutKeys.erase(event.key) > 0) return;
    MyApp::keyReleaseEvent(event);
}

bool EditorApp::IsMessageBoxClosed() {
    std::lock_guard lock(_messageBoxMutex);
    return _messageBoxClosed;
}

bool EditorApp::OpenBox(const std::string& what, std::function<void()> show, bool pausePlay) {
    std::lock_guard lock(_messageBoxMutex);
    if (!_messageBoxClosed) {
        // One box at a time; the author still finds what was not shown in the log.
        KMR_LOG_WARNING("message box open, dropped: {}", what);
        return false;
    }
    if (pausePlay) {
        Vars().engineState = kmr::EngineState::paused;
        _pausedByBox = true;
    }
    _messageBoxClosed = false;
    _host.SetMessageBoxOpen(true);
    _host.PostQtTask(QtTaskKind::messageBox, [show = std::move(show)] {
        show();
        return true;
    });
    return true;
}

void EditorApp::CloseBox() {
    std::lock_guard lock(_messageBoxMutex);
    _messageBoxClosed = true;
    _host.SetMessageBoxOpen(false);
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
        ShowSimpleBox(*this, decorated, message);
        CloseBox();
    });
}

void EditorApp::showErrorMessage(const std::string& message) {
    // Test play stops advancing while the author reads the error.
    const bool pausePlay = Vars().gameplaymode.load() && OnEngineThread();
    OpenBox(
        message,
        [this, message] {
            if (Vars().gameplaymode.load()) {
                AskStopTestPlay(message);
                return;
            }
            // Edit mode: the box only informs. It leaves the engine state alone, so a
            // breakpoint's pause raised meanwhile is not undone from here.
            ShowSimpleBox(*this, "Kesmar ERROR", message);
            CloseBox();
        },
        pausePlay);
}

void EditorApp::AskStopTestPlay(const std::string& message) {
    kmr::platform::MessageBoxQuestion question;
    question.title = CoreApp::MessageBoxTitle("Kesmar ERROR");
    question.message = CoreApp::MessageBoxText(
        message + "\n\n" + _host.StopTestPlayQuestion(),
        question.title);
    question.buttons = {{kAnswerNo, "no", false, false}, {kAnswerYes, "yes", true, true}};
    question.parentWindow = nativeWindow();
    question.hasColours = true;
    question.colours = {{{255, 0, 0}, {0, 255, 0}, {255, 255, 0}, {0, 0, 255}, {255, 0, 255}}};
    const int answer = kmr::platform::askMessageBox(question);
    if (answer < 0) {
        kmr::ReportFailedCheck("SDL_ShowMessageBox(&messageboxdata, &buttonid) >= 0", __FILE__, __LINE__, "operator ()",
                               std::string());
        kmr::detail::BreakIfDebugging();
        CloseBox();
        return;
    }
    if (answer == kAnswerYes) {
        _host.PostQtTask(QtTaskKind::general, [this] {
            // The box still counts as open, so only the forced stop passes.
            _host.StopTestPlayForced();
            // A placement the insert menu waits for belongs to the play that just ended; every
            // other task still has its work to do.
            _host.DropQtTasks(QtTaskKind::insertMenu);
            CloseBox();
            return true;
        });
        return;
    }
    _host.PushEngineJob([this] { ResumeAfterErrorBox(); });
}

void EditorApp::ResumeAfterErrorBox() {
    {
        std::lock_guard lock(_messageBoxMutex);
        // Only the box's own pause: one a breakpoint or the pause button made since stays.
        if (_pausedByBox && Vars().engineState.load() == kmr::EngineState::paused) {
            Vars().engineState = kmr::EngineState::normal;
        }
        _pausedByBox = false;
        _messageBoxClosed = true;
        _host.SetMessageBoxOpen(false);
    }
    _host.PostQtTask(QtTaskKind::general, [&host = _host] {
        host.UpdatePreviewStatusLabel();
        return true;
    });
}

void EditorApp::NoteEngineState() {
    if (_pausedByBox && Vars().engineState.load() != kmr::EngineState::paused) _pausedByBox = false;
}

} // namespace KmrCoreConnector
