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

SysVars::SysVars() {
    ScreenSpaceInfo main;
    main.name = kMainScreenSpace;
    main.source_parser_unique_id = -1;
    main.can_ignore_on_return_to_main = false;
    screenSpaceStack = LineTrackVar<CopyOnWrite<ScreenSpaceStack>>(CopyOnWrite<ScreenSpaceStack>({main}));
}

SysVars::~SysVars() = default;

void SysVars::EraseFutureVersions() {
    EraseEach(title_suffix, sysMsgboxScript, errorOnNoCommandMatch, errorOnSameLayerObjects,
              mouseCursorAutoHide_ms, releaseUnusedMemoryAutoBound, windowClearColour, clear, allow_render,
              use_depth_test, object_sort_by_camera_z, object_sort_on_camera_to_front, light_mode,
              render_filter_from_obj, shader_auto_applied, autoApplyMask, collision_filter_from_obj, run_physics,
              physics_entry_allowance, default_walk_speed_ms_per_unit, screenSpaceStack,
              prevent_scripts_under_unique_id, scripts_to_prevent_load, KeyTriggers);

    // What belongs to screen spaces that left the stack goes, in the latest versions themselves:
    // it was only reachable through those screen spaces.
    const NameSet spaces = ScreenSpaceNames(screenSpaceStack.getCurVal(false).Get());

    auto& triggers = KeyTriggers.getCurValInPlace(false);
    bool stale_trigger = false;
    for (const auto& [space, keys] : triggers.Get()) stale_trigger = stale_trigger || !spaces.contains(space);
    if (stale_trigger) std::erase_if(triggers.Write(), [&](const auto& entry) { return !spaces.contains(entry.first); });

    input_locked_screenspaces.EraseFutureVersions();
    auto& locked = input_locked_screenspaces.getCurValInPlace(false);
    bool stale_lock = false;
    for (const auto& name : locked.Get()) stale_lock = stale_lock || !spaces.contains(name);
    if (stale_lock) std::erase_if(locked.Write(), [&](const std::wstring& name) { return !spaces.contains(name); });
    input_locked_screenspaces.EraseFutureVersions();

    keyTriggersActive.EraseFutureVersions();

    // A group whose last member went is dropped in a version of the current line.
    btn_wait_group_prefixes.EraseFutureVersions();
    bool empty_group = false;
    for (const auto& [prefix, group] : btn_wait_group_prefixes.getCurVal(false).Get()) {
        empty_group = empty_group || group.names.empty();
    }
    if (empty_group) {
        std::erase_if(btn_wait_group_prefixes.getCurValForWrite().Write(),
                      [](const auto& entry) { return entry.second.names.empty(); });
    }

    // Looked at only when the counts differ (a filter of a gone screen space with an equal
    // count waits for the next change of the stack). Fewer filters than screen spaces is the
    // usual case, so a version is written only when an entry actually goes: otherwise every
    // tick of an untouched state would record one.
    touchFilterRange.EraseFutureVersions();
    const NameSet spaces_now = ScreenSpaceNames(screenSpaceStack.getCurVal(false).Get());
    const TouchFilterRangeStates& filters = touchFilterRange.getCurVal(false).Get();
    if (filters.size() != spaces_now.size()) {
        TouchFilterRangeStates kept;
        for (const auto& [space, range] : filters) {
            if (spaces_now.contains(space)) kept.emplace(space, range);
        }
        if (kept.size() != filters.size()) {
            touchFilterRange.getCurValForWrite() = CopyOnWrite<TouchFilterRangeStates>(std::move(kept));
        }
    }

    EraseEach(sysVoicePlayConfig, voiceAutoRes, bgmAutoContinue, logAmplitude, imageDefaultQuality, CustomTextures,
              Animations, resources, Macros, CommandMacros, StringMacros, backlogShowing, backlog_current_speaker,
              backlog_new_page_prefix, backlog_voice_button_offset, backlog_overwrite_playing_voices,
              curBacklogUseTextboxName, curUseTextareaName, textOverflowAutoWait, textAutoWait, textAutoNewline,
              restoreReadOnContinue, Events, save_text_method, noSaveRange, noSaveScreenshotRange,
              rollbackPointAutoAddMethod, rollbackPointsMax, Variables);

    auto& vars = Variables.getCurValInPlace(false);
    MirrorSystemNumber(vars, L"vn_sysTextSkipMethod", textSkipMethod);
    MirrorSystemNumber(vars, L"vn_sysTextReadMethod", textReadMethod);
    MirrorSystemNumber(vars, L"vn_sysVoicePlayType", sysVoicePlayConfig.getCurVal(false).method);
}

std::wstring SysVars::GetTextboxName() { return curUseTextareaName.getCurVal(true); }

std::wstring SysVars::GetBacklogTextboxName() { return curBacklogUseTextboxName.getCurVal(true); }

std::shared_ptr<NObj> SysVars::GetTextbox() {
    const std::wstring name = GetTextboxName();
    if (name.empty()) return nullptr;
    // Stored as its command expanded it.
    return getObjWithExpandedNameInTypes(name, {NType::text, NType::textbox}, true).first;
}

} // namespace kmr
