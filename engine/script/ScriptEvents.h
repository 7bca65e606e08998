#pragma once
// Script events: a novel registers a command line under an event name (the event command), and
// when the engine raises that event the line runs in the base parser as if a script had written
// it. A registered handler replaces the engine's default; a "close_signal" handler, for example,
// keeps the game open.
//
// The registry is ScriptVars::Events, tracked per script line, so registrations roll back with the
// story and are saved with the system state. The engine raises, all with trigger_on 1
// (kScriptEventAfter):
//   "close_signal"     the window's close request in the stand-alone game (ScriptSignalQueue)
//   "disallow_popups"  a message box suppressed by the setting "disallowPopups"
//   "disallow_open"    the open command suppressed by the setting "disallowOpen"
//   "load"/"rollback"  after a save slot was loaded / a rollback was done
//
// The layer manager (CVNLayerMgr) owns a ScriptSignalQueue and answers its SetScriptEvent,
// TriggerScriptEvent, PushSignal and ProcessSignals with these.
//
// Engine thread only.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace kmr {

// trigger_on of entries registered with the keyword "after"; every event the engine raises
// uses it, so entries registered without it are stored and saved but never fire.
inline constexpr std::int32_t kScriptEventAfter = 1;

// Stores the line under name and trigger_on at the current script line, replacing what was
// there; an empty line takes the handler away.
void SetScriptEvent(const std::wstring& name, std::int32_t trigger_on, const std::wstring& line);

// Starts the handler registered under name and trigger_on in the base parser (in play mode
// through the core's deferred queue, the parsers held until it has run). True when one was
// found and started; false, with nothing done, when there is none.
bool TriggerScriptEvent(const std::wstring& name, std::int32_t trigger_on);

// The layer manager's queue of application signals; signal 1 is the window's close request.
class ScriptSignalQueue {
public:
    ScriptSignalQueue();
    ~ScriptSignalQueue();
    ScriptSignalQueue(const ScriptSignalQueue&) = delete;
    ScriptSignalQueue& operator=(const ScriptSignalQueue&) = delete;

    void PushSignal(std::int32_t signal);
    // Once per tick. In the stand-alone game a close request saves the system variables and
    // goes to the script's "close_signal" handler; without one the engine's close request is
    // set. Other signals, and every signal in the editor, are dropped.
    //
    // A handler must not make the game impossible to close: when its line fails, or when the
    // player asks again (before or after its line has run), the close goes through: a second
    // request always closes. With playerCanAnswer false (the top screen space input-locked) the
    // handler is passed over and the game closes at once, since whatever it would ask could
    // never be answered.
    void ProcessSignals(bool playerCanAnswer = true);
    std::size_t size() const { return _signals.size(); }

    struct CloseHandling;

private:
    std::deque<std::int32_t> _signals;
    // Shared with the handler's queued run, which may outlive the queue.
    std::shared_ptr<CloseHandling> _close;
};

} // namespace kmr
