#pragma once
// How every engine subsystem reaches the engine's process-wide state: the flag record
// (CoreVars.h), the engine application and the current novel state, the two stack operations
// of the editor's test-play switch and the core's queues of deferred event functions. Areas
// below the core go through here rather than including CoreMgr.h. Engine thread only, unless a
// comment says otherwise.
//
// CurVNState, Entities, SysVars, PushVNStateCopy and RevertVNState need a non-empty stack and
// App and the event-function calls need the core; code that can run before start-up or after
// shut-down asks SysVars_Exists() or Core_Exists() first. A call without them reports a failed
// check and gets a detached stand-in or does nothing, never a crash.

#include <cstdint>
#include <set>

#include "core/CoreVars.h"

namespace CoreApp {
class MyAppAbstract;
}

namespace kmr {

class VNState;
class SysVars;
class Entities;
struct EventFunction;

namespace CoreHelper {

// Any thread; the answer may change right after it is given.
bool Core_Exists();

CoreApp::MyAppAbstract& App();
// The application, or null without a core or when the core runs without one (tools, tests);
// no failed check.
CoreApp::MyAppAbstract* AppOrNull();
VNState& CurVNState();
::kmr::Entities& Entities();
::kmr::SysVars& SysVars();
bool SysVars_Exists();
std::int32_t VNStateCount();

// Whether the dialog script the current system state names (its latest version) is a file the
// stream loader can open.
bool DialogScriptExists();

// Test play starts: a copy of the current novel state goes on top of the stack.
void PushVNStateCopy();
// Test play ends: every state above the first is dropped, with the deferred functions queued
// for it.
void RevertVNState();

// The core's deferred event functions (see CoreMgr). The two pushes are safe on any thread.
void PushEventFunction(EventFunction function, std::uint8_t pushMode);
void PushEventFunctionImmediate(EventFunction function, std::uint8_t pushMode);
// Removes every queued entry whose kind is neither engine nor in kindsToKeep.
void RemoveEventFunctions(const std::set<int>& kindsToKeep);

} // namespace CoreHelper

} // namespace kmr
