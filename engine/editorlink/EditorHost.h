#pragma once
// The editor's side of the connector as the engine side sees it: the hosted application and the
// engine-side operations reach the editor window only through this interface, which the editor's
// CoreConnector implements.

#include <cstdint>
#include <functional>
#include <string>

namespace KmrCoreConnector {

// What a Qt task is for, so that one kind can be dropped without the others.
enum class QtTaskKind { general, messageBox, insertMenu };

// The editor's side as the hosted application sees it. Implemented by the editor's connector.
class EditorHost {
public:
    virtual ~EditorHost() = default;
    // Any thread: the editor window is shown, not minimised and its controller exists.
    virtual bool IsWindowVisible() const = 0;
    // Any thread: a box waits for an answer; the play controls refuse to switch meanwhile.
    virtual void SetMessageBoxOpen(bool open) = 0;
    // Any thread: queues work for the Qt thread; a task that answers false runs again later.
    virtual void PostQtTask(QtTaskKind kind, std::function<bool()> task) = 0;
    // Any thread: drops the queued tasks of one kind without running them.
    virtual void DropQtTasks(QtTaskKind kind) = 0;
    // Any thread: queues a job for the engine thread.
    virtual void PushEngineJob(std::function<void()> job) = 0;
    // Qt thread: the question that follows an error message during test play.
    virtual std::string StopTestPlayQuestion() = 0;
    // Qt thread: stops test play although a box counts as open.
    virtual void StopTestPlayForced() = 0;
    // Qt thread: the preview's status line shows the engine's state again.
    virtual void UpdatePreviewStatusLabel() = 0;
    // Any thread: a key press that the window system gave the engine's own window (SDL's key
    // code and modifiers) is queued for the Qt thread when it is one of the editor's shortcuts;
    // true then, and the engine leaves that key alone.
    virtual bool TakeEditorShortcut(std::int32_t key, std::uint16_t modifiers) = 0;
};

} // namespace KmrCoreConnector
