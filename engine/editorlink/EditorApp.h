#pragma once
// The engine application as the editor hosts it (run mode 2). It lives on the engine thread:
// the connector's start job makes it and its stop job destroys it there. Its system message and
// error boxes are handed to the Qt thread as tasks, since the engine thread must keep drawing
// while a box waits; what it asks of the editor window comes from its host, the editor's
// connector, which this side knows only as EditorHost.

#include <functional>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "app/App.h"
#include "editorlink/EditorHost.h"

namespace KmrCoreConnector {

class EditorApp : public CoreApp::MyApp {
public:
    EditorApp(const Arguments& arguments, EditorHost& host);
    ~EditorApp() override;

    // True while the editor window is shown, not minimised and its controller exists.
    bool isWindowVisible() override;
    // The editor window owns the keyboard; the keys it forwards are meant for the engine.
    bool hasInputFocus() override { return true; }
    // Either fires "disallow_popups" or queues the box for the Qt thread. A message raised
    // while a box waits is logged and dropped.
    void showSystemMessage(const std::string& message, const std::string& title) override;
    // Queues the error box for the Qt thread, under the same one-box rule. Raised on the engine
    // thread during test play, it pauses play at once and asks whether to stop it.
    void showErrorMessage(const std::string& message) override;

    // The editor's shortcuts pressed while the engine's window has the keyboard go to the
    // editor, press, repeats and release; every other key goes on to the engine.
    void keyPressEvent(kmr::platform::KeyEvent& event) override;
    void keyReleaseEvent(kmr::platform::KeyEvent& event) override;

    // Any thread: no box waits for an answer.
    bool IsMessageBoxClosed();

    // Engine thread, after every frame and job: a pause the error box made stops being the
    // box's own once the engine has run unpaused, so the box's "no" leaves a later pause alone.
    void NoteEngineState();

private:
    // Marks a box as open and queues its task; false when one is open already. `pausePlay`
    // pauses test play under the same lock (engine thread only).
    bool OpenBox(const std::string& what, std::function<void()> show, bool pausePlay = false);
    void CloseBox();
    // Qt thread: the error box of test play and what its two answers do.
    void AskStopTestPlay(const std::string& message);
    // Engine thread: the answer "no".
    void ResumeAfterErrorBox();

    EditorHost& _host;
    bool _messageBoxClosed = true;
    std::mutex _messageBoxMutex;
    // Test play is paused by the open error box and by nothing since. Engine thread only.
    bool _pausedByBox = false;
    // The keys held down that went to the editor as shortcuts. Engine thread only.
    std::set<std::int32_t> _editorShortcutKeys;
};

} // namespace KmrCoreConnector
