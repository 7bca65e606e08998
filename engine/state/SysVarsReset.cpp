// The clear command's return of the system state to its defaults, line-tracked like every other
// change: a rollback before the clear line brings the old values back.

#include "runtime/CoreHelper.h"
#include "state/SysVars.h"

namespace kmr {

namespace {

ClearResetLinks gClearResetLinks;

// The version at the write line becomes the member's default (the base the constructor gave).
template <typename... Tracks>
void ResetToBase(Tracks&... tracks) {
    ((tracks.getCurValForWrite() = tracks.GetBase()), ...);
}

} // namespace

void SetClearResetLinks(ClearResetLinks links) { gClearResetLinks = links; }

bool SysVarsResetForClear() {
    if (gClearResetLinks.resetCamera) gClearResetLinks.resetCamera();
    if (gClearResetLinks.resetKeyTriggers) gClearResetLinks.resetKeyTriggers();
    if (!CoreHelper::SysVars_Exists()) return true;
    SysVars& sys = CoreHelper::SysVars();
    ResetToBase(sys.use_depth_test, sys.object_sort_by_camera_z, sys.object_sort_on_camera_to_front, sys.light_mode,
                sys.render_filter_from_obj, sys.shader_auto_applied, sys.autoApplyMask, sys.collision_filter_from_obj,
                sys.run_physics, sys.physics_entry_allowance);
    if (gClearResetLinks.resetCollisions) gClearResetLinks.resetCollisions();
    ResetToBase(sys.voiceAutoRes, sys.logAmplitude, sys.imageDefaultQuality, sys.CustomTextures, sys.Animations,
                sys.resources, sys.Macros, sys.CommandMacros, sys.StringMacros, sys.textOverflowAutoWait,
                sys.textAutoWait, sys.textAutoNewline, sys.rollbackPointAutoAddMethod, sys.rollbackPointsMax);
    return true;
}

} // namespace kmr
