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
    ResetToBase(sys.display.use_depth_test, sys.display.object_sort_by_camera_z, sys.display.object_sort_on_camera_to_front, sys.display.light_mode,
                sys.display.render_filter_from_obj, sys.display.shader_auto_applied, sys.display.autoApplyMask, sys.physics.collision_filter_from_obj,
                sys.physics.run_physics, sys.physics.physics_entry_allowance);
    if (gClearResetLinks.resetCollisions) gClearResetLinks.resetCollisions();
    ResetToBase(sys.sound.voiceAutoRes, sys.sound.logAmplitude, sys.assets.imageDefaultQuality, sys.assets.CustomTextures, sys.assets.Animations,
                sys.assets.resources, sys.script.Macros, sys.script.CommandMacros, sys.script.StringMacros, sys.reading.textOverflowAutoWait,
                sys.reading.textAutoWait, sys.reading.textAutoNewline, sys.saves.rollbackPointAutoAddMethod, sys.saves.rollbackPointsMax);
    return true;
}

} // namespace kmr
