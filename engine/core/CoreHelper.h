#pragma once
// How every engine subsystem reaches the engine's process-wide state: the flag record
// (CoreVars.h), the engine application and the current novel state, plus the two stack
// operations of the editor's test-play switch. Engine thread only.
//
// CurVNState, Entities, SysVars, PushVNStateCopy and RevertVNState need a non-empty stack and
// App needs the core; code that can run before start-up or after shut-down asks
// SysVars_Exists() or CoreMgr::Exists() first. A call without them reports a failed check and
// gets a detached stand-in, never a crash.

#include <cstdint>

#include "core/CoreVars.h"

namespace CoreApp {
class MyAppAbstract;
}

namespace kmr {

class VNState;
class SysVars;
class Entities;

namespace CoreHelper {

CoreApp::MyAppAbstract& App();
VNState& CurVNState();
::kmr::Entities& Entities();
::kmr::SysVars& SysVars();
bool SysVars_Exists();
std::int32_t VNStateCount();

// Test play starts: a copy of the current novel state goes on top of the stack.
void PushVNStateCopy();
// Test play ends: every state above the first is dropped, with the deferred functions queued
// for it.
void RevertVNState();

} // namespace CoreHelper

} // namespace kmr
