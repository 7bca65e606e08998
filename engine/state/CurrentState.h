#pragma once
// The CoreHelper accessors that reach into the current novel state, the back of the stack the
// runtime holds (runtime/CoreHelper.h). Engine thread only.

namespace kmr {

class VNState;
class SysVars;
class Entities;

namespace CoreHelper {

// The current novel state (the back of the core's stack). Without a core or with an empty stack:
// a failed check and a detached state nobody reads.
VNState& CurVNState();
// The current novel state's system state record. Without one: a failed check and a detached
// record nobody reads; code that can run before start-up or after shut-down asks first.
::kmr::SysVars& SysVars();
bool SysVars_Exists();
// Whether the dialog script the current system state names (its latest version) is a file the
// stream loader can open.
bool DialogScriptExists();
// The current novel state's top objects (failed check and a detached record without one).
::kmr::Entities& Entities();

} // namespace CoreHelper

} // namespace kmr
