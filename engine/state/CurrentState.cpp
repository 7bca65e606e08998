// The CoreHelper accessors that read into the current novel state, the back of the stack the
// runtime holds.

#include "foundation/Log.h"
#include "foundation/Stream.h"
#include "foundation/StreamLoadMgr.h"
#include "runtime/CoreHelper.h"
#include "state/CurrentState.h"
#include "state/Entities.h"
#include "state/SysVars.h"
#include "state/VNState.h"

namespace kmr::CoreHelper {

namespace {

// What the accessors hand out when there is no state, so that a caller that ignored the failed
// check writes into a record nobody reads instead of crashing.
VNState& DetachedState() {
    static VNState state;
    return state;
}

} // namespace

VNState& CurVNState() {
    const auto& vnstates = VNStates();
    if (!Core_Exists()) return DetachedState();
    KMR_CHECK(vnstates.empty() == false);
    if (vnstates.empty() || !vnstates.back()) return DetachedState();
    return *vnstates.back();
}

::kmr::Entities& Entities() { return *CurVNState().pEntities; }

::kmr::SysVars& SysVars() {
    KMR_CHECK(SysVars_Exists());
    if (!SysVars_Exists()) return *DetachedState().pSysVars;
    return *CurVNStateOrNull()->pSysVars;
}

::kmr::ReadingVars& ReadingVars() { return SysVars().reading; }
::kmr::SoundVars& SoundVars() { return SysVars().sound; }
::kmr::DisplayVars& DisplayVars() { return SysVars().display; }
::kmr::PhysicsVars& PhysicsVars() { return SysVars().physics; }
::kmr::InputVars& InputVars() { return SysVars().input; }
::kmr::ScreenVars& ScreenVars() { return SysVars().screens; }
::kmr::ScriptVars& ScriptVars() { return SysVars().script; }
::kmr::SaveVars& SaveVars() { return SysVars().saves; }
::kmr::AssetVars& AssetVars() { return SysVars().assets; }

bool SysVars_Exists() {
    const VNState* state = CurVNStateOrNull();
    return state && state->pSysVars != nullptr;
}

bool DialogScriptExists() {
    if (!SysVars_Exists() || !CStreamLoadMgr::Exists()) return false;
    const NFilepath script = ScriptVars().sysMsgboxScript.getCurVal(true);
    return CStreamLoadMgr::GetInstance().load_stream(script, kLocationData) != nullptr;
}

} // namespace kmr::CoreHelper
