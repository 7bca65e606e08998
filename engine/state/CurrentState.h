#pragma once
// The CoreHelper accessors that reach into the current novel state, the back of the stack the
// runtime holds (runtime/CoreHelper.h). Engine thread only.

namespace kmr {

class VNState;
class SysVars;
class Entities;
struct ReadingVars;
struct SoundVars;
struct DisplayVars;
struct PhysicsVars;
struct InputVars;
struct ScreenVars;
struct ScriptVars;
struct SaveVars;
struct AssetVars;

namespace CoreHelper {

// The current novel state (the back of the core's stack). Without a core or with an empty stack:
// a failed check and a detached state nobody reads.
VNState& CurVNState();
// The current novel state's system state record. Without one: a failed check and a detached
// record nobody reads; code that can run before start-up or after shut-down asks first.
::kmr::SysVars& SysVars();
bool SysVars_Exists();
// The records of that system state, one per concern (state/ReadingVars.h and its siblings), with
// the same failed check and detached record when there is none.
::kmr::ReadingVars& ReadingVars();
::kmr::SoundVars& SoundVars();
::kmr::DisplayVars& DisplayVars();
::kmr::PhysicsVars& PhysicsVars();
::kmr::InputVars& InputVars();
::kmr::ScreenVars& ScreenVars();
::kmr::ScriptVars& ScriptVars();
::kmr::SaveVars& SaveVars();
::kmr::AssetVars& AssetVars();
// Whether the dialog script the current system state names (its latest version) is a file the
// stream loader can open.
bool DialogScriptExists();
// The current novel state's top objects (failed check and a detached record without one).
::kmr::Entities& Entities();

} // namespace CoreHelper

} // namespace kmr
