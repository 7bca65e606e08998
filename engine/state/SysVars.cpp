#include "state/SysVars.h"

#include "scene/ObjHelper.h"

namespace kmr {

namespace {

template <typename... Tracks>
void EraseEach(Tracks&... tracks) {
    (tracks.EraseFutureVersions(), ...);
}

// Sets a read-only system variable to a number in the table itself (no new version). The table
// is only written when the value differs, so an unchanged state stays shared with its copies.
void MirrorSystemNumber(CopyOnWrite<ScriptVars::UserVars>& vars, const wchar_t* name, double number) {
    const auto& current = vars.Get();
    const auto found = current.find(name);
    if (found != current.end()) {
        const VNVar& var = found->second;
        if (var.range == VNVarRange::SYSTEM_NON_MODIFIABLE && var.value && var.value->IsNumber() &&
            var.value->GetNumber() == number) {
            return;
        }
    }
    vars.Write()[name] = VNVar(static_cast<float>(number), VNVarRange::SYSTEM_NON_MODIFIABLE);
}

InputVars::NameSet ScreenSpaceNames(const ScreenVars::ScreenSpaceStack& stack) {
    InputVars::NameSet names;
    for (const auto& entry : stack) names.insert(entry.name);
    return names;
}

} // namespace

SysVars::SysVars() = default;

SysVars::~SysVars() = default;

ScreenVars::ScreenVars() {
    ScreenSpaceInfo main;
    main.name = kMainScreenSpace;
    main.source_parser_unique_id = -1;
    main.can_ignore_on_return_to_main = false;
    screenSpaceStack = LineTrackVar<CopyOnWrite<ScreenSpaceStack>>(CopyOnWrite<ScreenSpaceStack>({main}));
}

void SysVars::EraseFutureVersions() {
    EraseEach(display.title_suffix, script.sysMsgboxScript, script.errorOnNoCommandMatch,
              script.errorOnSameLayerObjects, display.mouseCursorAutoHide_ms, assets.releaseUnusedMemoryAutoBound,
              display.windowClearColour, display.clear, display.allow_render, display.use_depth_test,
              display.object_sort_by_camera_z, display.object_sort_on_camera_to_front, display.light_mode,
              display.render_filter_from_obj, display.shader_auto_applied, display.autoApplyMask,
              physics.collision_filter_from_obj, physics.run_physics, physics.physics_entry_allowance,
              physics.default_walk_speed_ms_per_unit, screens.screenSpaceStack, screens.prevent_scripts_under_unique_id,
              screens.scripts_to_prevent_load, input.KeyTriggers);

    // What belongs to screen spaces that left the stack goes, in the latest versions themselves:
    // it was only reachable through those screen spaces.
    const InputVars::NameSet spaces = ScreenSpaceNames(screens.screenSpaceStack.getCurVal(false).Get());

    auto& triggers = input.KeyTriggers.getCurValInPlace(false);
    bool stale_trigger = false;
    for (const auto& [space, keys] : triggers.Get()) stale_trigger = stale_trigger || !spaces.contains(space);
    if (stale_trigger) {
        std::erase_if(triggers.Write(), [&](const auto& entry) { return !spaces.contains(entry.first); });
    }

    input.input_locked_screenspaces.EraseFutureVersions();
    auto& locked = input.input_locked_screenspaces.getCurValInPlace(false);
    bool stale_lock = false;
    for (const auto& name : locked.Get()) stale_lock = stale_lock || !spaces.contains(name);
    if (stale_lock) std::erase_if(locked.Write(), [&](const std::wstring& name) { return !spaces.contains(name); });
    input.input_locked_screenspaces.EraseFutureVersions();

    input.keyTriggersActive.EraseFutureVersions();

    // A group whose last member went is dropped in a version of the current line.
    input.btn_wait_group_prefixes.EraseFutureVersions();
    bool empty_group = false;
    for (const auto& [prefix, group] : input.btn_wait_group_prefixes.getCurVal(false).Get()) {
        empty_group = empty_group || group.names.empty();
    }
    if (empty_group) {
        std::erase_if(input.btn_wait_group_prefixes.getCurValForWrite().Write(),
                      [](const auto& entry) { return entry.second.names.empty(); });
    }

    // Looked at only when the counts differ (a filter of a gone screen space with an equal
    // count waits for the next change of the stack). Fewer filters than screen spaces is the
    // usual case, so a version is written only when an entry actually goes: otherwise every
    // tick of an untouched state would record one.
    input.touchFilterRange.EraseFutureVersions();
    const InputVars::NameSet spaces_now = ScreenSpaceNames(screens.screenSpaceStack.getCurVal(false).Get());
    const InputVars::TouchFilterRangeStates& filters = input.touchFilterRange.getCurVal(false).Get();
    if (filters.size() != spaces_now.size()) {
        InputVars::TouchFilterRangeStates kept;
        for (const auto& [space, range] : filters) {
            if (spaces_now.contains(space)) kept.emplace(space, range);
        }
        if (kept.size() != filters.size()) {
            input.touchFilterRange.getCurValForWrite() =
                CopyOnWrite<InputVars::TouchFilterRangeStates>(std::move(kept));
        }
    }

    EraseEach(sound.sysVoicePlayConfig, sound.voiceAutoRes, sound.bgmAutoContinue, sound.logAmplitude,
              assets.imageDefaultQuality, assets.CustomTextures, assets.Animations, assets.resources, script.Macros,
              script.CommandMacros, script.StringMacros, reading.backlogShowing, reading.backlog_current_speaker,
              reading.backlog_new_page_prefix, reading.backlog_voice_button_offset,
              reading.backlog_overwrite_playing_voices, reading.curBacklogUseTextboxName, reading.curUseTextareaName,
              reading.textOverflowAutoWait, reading.textAutoWait, reading.textAutoNewline,
              reading.restoreReadOnContinue, script.Events, saves.save_text_method, saves.noSaveRange,
              saves.noSaveScreenshotRange, saves.rollbackPointAutoAddMethod, saves.rollbackPointsMax, script.Variables);

    auto& vars = script.Variables.getCurValInPlace(false);
    MirrorSystemNumber(vars, L"vn_sysTextSkipMethod", reading.textSkipMethod);
    MirrorSystemNumber(vars, L"vn_sysTextReadMethod", reading.textReadMethod);
    MirrorSystemNumber(vars, L"vn_sysVoicePlayType", sound.sysVoicePlayConfig.getCurVal(false).method);
}

std::wstring SysVars::GetTextboxName() { return reading.curUseTextareaName.getCurVal(true); }

std::wstring SysVars::GetBacklogTextboxName() { return reading.curBacklogUseTextboxName.getCurVal(true); }

std::shared_ptr<NObj> SysVars::GetTextbox() {
    const std::wstring name = GetTextboxName();
    if (name.empty()) return nullptr;
    // Stored as its command expanded it.
    return getObjWithExpandedNameInTypes(name, {NType::text, NType::textbox}, true).first;
}

} // namespace kmr
