#pragma once
// How every engine subsystem reaches the engine's process-wide state: the flag record
// (CoreVars.h), the engine application, the stack of novel states and the core's queues of
// deferred event functions. The core attaches them while it exists; areas below it go through
// here and never include CoreMgr.h. Engine thread only, unless a comment says otherwise.
//
// The accessors that hand out or read into the current state (CurVNState, SysVars, Entities)
// live with the state, in state/CurrentState.h; the test-play switch of the stack
// (PushVNStateCopy, RevertVNState) is the core's, in core/NovelStateSwitch.h.
//
// App and the event-function calls need the core; code that can run before start-up or after
// shut-down asks Core_Exists() first. A call without it reports a failed check and gets a
// detached stand-in or does nothing, never a crash.

#include <cstdint>
#include <deque>
#include <memory>
#include <set>

#include "runtime/CoreVars.h"

namespace CoreApp {
class MyAppAbstract;
}

namespace kmr {

class VNState;
class CEventFunctionQueues;
struct EventFunction;

namespace CoreHelper {

// Any thread; the answer may change right after it is given.
bool Core_Exists();
// CoreVars' gameplaymode: the stand-alone game or the editor's test play. Any thread.
bool IsPlayMode();

CoreApp::MyAppAbstract& App();
// The application, or null without a core or when the core runs without one (tools, tests);
// no failed check.
CoreApp::MyAppAbstract* AppOrNull();
// The current novel state, or null without a core or an empty stack; no failed check.
VNState* CurVNStateOrNull();
// The current novel state as shared (to hold it or watch it end), or null as above.
std::shared_ptr<VNState> CurVNStateShared();
std::int32_t VNStateCount();
// The stack itself, the back the current state: the core's, or a detached empty stack (and a
// failed check) without a core.
std::deque<std::shared_ptr<VNState>>& VNStates();

// The core's deferred event functions (see CoreMgr). The two pushes are safe on any thread.
void PushEventFunction(EventFunction function, std::uint8_t pushMode);
void PushEventFunctionImmediate(EventFunction function, std::uint8_t pushMode);
// The core's queues themselves (to install the scene-object lookup, to ask for a pending parse
// event), or null without a core; no failed check.
CEventFunctionQueues* EventFunctionsOrNull();
// Removes every queued entry whose kind is neither engine nor in kindsToKeep.
void RemoveEventFunctions(const std::set<int>& kindsToKeep);

// What the core lends the runtime while it exists. Set by the core's constructor, cleared by
// its destructor, both on the engine thread.
struct CoreAttachment {
    CoreApp::MyAppAbstract* app = nullptr;
    std::deque<std::shared_ptr<VNState>>* vnstates = nullptr;
    CEventFunctionQueues* eventFunctions = nullptr;
};
void AttachCore(const CoreAttachment& attachment);
void DetachCore();

} // namespace CoreHelper

} // namespace kmr
