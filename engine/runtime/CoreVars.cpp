/*
 * Holds the one process-wide CoreVars record, puts it back to its defaults, and gives access to
 * two published values, the script-dirty flag and the main parser line. The record is built on
 * first use and reset in place, so references taken earlier stay valid.
 */
#include "runtime/CoreVars.h"

namespace kmr {

void CoreVars::SetEditorScriptDirty(bool dirty) { _editorScriptDirty.store(dirty); }

// In play mode the answer is false whatever the flag holds; the flag itself is kept and counts
// again once gameplaymode is false.
bool CoreVars::IsEditorScriptDirty() const { return !gameplaymode.load() && _editorScriptDirty.load(); }

void CoreVars::SetMainParserLine(std::int32_t line) { _mainParserLine.store(line); }

std::int32_t CoreVars::GetMainParserLine() const { return _mainParserLine.load(); }

void CoreVars::ResetToDefaults() {
    // The defaults come from the member initializers of a fresh record. Locks and atomics make the
    // class non-assignable, so fields are copied singly, and a new field keeps its old value
    // across a reset unless added here.
    const CoreVars fresh;
    insertPreview = fresh.insertPreview.get();
    novelTitle = fresh.novelTitle.get();
    windowMode = fresh.windowMode;
    engineState = fresh.engineState.load();
    inputType = fresh.inputType;
    // The default id stands for no thread, so comparisons with it match no running thread until it
    // is set again.
    core_thread_id = fresh.core_thread_id.load();
    viewportSize = fresh.viewportSize.get();
    windowSize = fresh.windowSize.get();
    runMode = fresh.runMode.load();
    windowResizable = fresh.windowResizable;
    windowFreeRatio = fresh.windowFreeRatio;
    closeRequested = fresh.closeRequested;
    displayFPS = fresh.displayFPS;
    displayRAM = fresh.displayRAM;
    copy_dialogue_to_clipboard = fresh.copy_dialogue_to_clipboard;
    cap_update_dt_to_fixed_update_dt = fresh.cap_update_dt_to_fixed_update_dt;
    renderSwitch = fresh.renderSwitch;
    memory_auto_release_display_error = fresh.memory_auto_release_display_error;
    gameplaymode = fresh.gameplaymode.load();
    gamemode_triggerline = fresh.gamemode_triggerline;
    previewDrawEnabled = fresh.previewDrawEnabled;
    editorMusicPlay = fresh.editorMusicPlay;
    editorBoundingBoxDisplay = fresh.editorBoundingBoxDisplay;
    displayAxes = fresh.displayAxes;
    viewColliders = fresh.viewColliders;
    viewMask = fresh.viewMask;
    viewWaitIcon = fresh.viewWaitIcon;
    waitIconText = fresh.waitIconText;
    sysMemoryManagementType = fresh.sysMemoryManagementType;
    sysProjectFolder = fresh.sysProjectFolder;
    FixedUpdateMethod = fresh.FixedUpdateMethod;
    saveDataFetched = fresh.saveDataFetched;
}

namespace CoreHelper {

::kmr::CoreVars& CoreVars(bool reset) {
    static ::kmr::CoreVars vars;
    if (reset) vars.ResetToDefaults();
    return vars;
}

} // namespace CoreHelper

} // namespace kmr
