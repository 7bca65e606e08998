#pragma once
// SysVars: the novel's system state, one per novel state (VNState).
//
// Every setting that scripts change while the novel runs, the screen-space stack, the macros,
// key triggers, script events, button groups, touch filters, the current textbox and the
// script variables. Apart from three plain members, each member is a LineTrackVar: a version
// per script line, so truncating the history to the current line rolls the whole system state
// back together with the scene objects. Members keep the names of their saved form.
//
// Copying is member by member with every version; the result shares nothing that a write to
// one could change in the other, except the shader object of shader_auto_applied. Tables and
// lists sit in CopyOnWrite holders, so a new line version or a whole copy shares them until
// one side writes: write through getCurValForWrite().Write().
//
// Engine thread only.

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "foundation/Colour.h"
#include "foundation/Filepath.h"
#include "foundation/Vector2.h"
#include "scene/LineTrackVar.h"
#include "script/ScriptMacro.h"
#include "state/CopyOnWrite.h"
#include "state/CurrentState.h"
#include "state/UIBasicRes.h"
#include "vars/VNVar.h"

namespace pugi {
class xml_node;
}

namespace kmr {

class NObj;
class NShader;

// Each stored in one byte; any number may be stored, the named ones are those readers test.
enum class ImageQuality : std::uint8_t {
    nearest = 0,
    smooth = 1,  // linear filtering with linear mipmaps
};
enum class SaveTextMethod : std::uint8_t {
    line_breaks_as_blanks = 0,  // a save slot's text shows its line breaks as blanks
    keep_line_breaks = 1,
};
enum class TextAutoWaitMethod : std::uint8_t {
    never = 0,
    selected_lines = 1,  // at the text lines the text-line handler selects for this mode
    every_two_lines = 2, // once the parser is two lines past the previous automatic end
};
enum class RollbackPointAutoAdd : std::uint8_t {
    none = 0,
    on_auto_wait = 1,  // each automatic end of reading also adds a rollback point
};

// The last voice played while a backlog exists: the voice file and the voice command's third
// and fourth arguments (empty when absent).
struct BacklogVoiceInfo {
    std::wstring file;
    std::wstring arg3;
    std::wstring arg4;

    bool operator==(const BacklogVoiceInfo&) const = default;
};

class SysVars {
public:
    // ---- nested records ----
    struct DistanceFilterObj {
        std::wstring name;  // the object to measure from; empty: no filter
        // 64 bits: the square of a distance beyond about 46,340 px does not fit 32.
        std::int64_t distance_squared = 0;
        bool includes_z = false;
        bool operator==(const DistanceFilterObj&) const = default;
    };
    struct AutoShader {
        std::int32_t layer_min = -1;
        std::int32_t layer_max = -1;
        // Shared by copies on purpose: a shader holds GL programs, which are never duplicated.
        std::shared_ptr<NShader> shader;
        bool operator==(const AutoShader&) const = default;
    };
    struct AutoApplyMask {
        bool use = false;
        std::wstring mask_name;
        bool mask_inverse = false;
        bool operator==(const AutoApplyMask&) const = default;
    };
    struct ScreenSpaceInfo {
        std::wstring name;
        std::int32_t source_parser_unique_id = -1;
        bool can_ignore_on_return_to_main = true;
        std::wstring created_at;  // the script position that opened it
        bool operator==(const ScreenSpaceInfo&) const = default;
    };
    using ScreenSpaceStack = std::list<ScreenSpaceInfo>;
    using NameSet = std::unordered_set<std::wstring>;

    struct KeyTriggerInfo {
        std::wstring trigger_function;
        std::wstring created_at;
        bool operator==(const KeyTriggerInfo&) const = default;
    };
    // Screen space -> engine key name -> key-state number -> trigger.
    using KeyTriggerMap =
        std::unordered_map<std::wstring,
                           std::unordered_map<std::wstring, std::unordered_map<std::uint8_t, KeyTriggerInfo>>>;

    struct ButtonWaitGroup {
        std::wstring prefix;  // the same as its key
        bool one_clicked = false;
        NameSet names;
        bool operator==(const ButtonWaitGroup&) const = default;
    };
    using ButtonWaitGroupStates = std::unordered_map<std::wstring, ButtonWaitGroup>;
    // Screen space -> range.
    using TouchFilterRangeStates = std::unordered_map<std::wstring, std::int32_t>;

    struct VoicePlayConfig {
        // 0: "continueRead" retires the voices; 2: a new voice retires and fades them out.
        std::uint8_t method = 0;
        std::int32_t fadeout_ms = 0;
        bool operator==(const VoicePlayConfig&) const = default;
    };
    using BacklogVoiceInfo = ::kmr::BacklogVoiceInfo;

    struct VoiceAutoInfo {
        std::wstring format;
        std::int32_t next_number = 0;
        std::wstring volume_var;
        std::wstring volume_on_var;
        bool operator==(const VoiceAutoInfo&) const = default;
    };
    using VoiceAutoRes = std::unordered_map<std::wstring, VoiceAutoInfo>;

    // Texture name -> the tokens of the command that created it. A struct, not an alias, so
    // that the type stays nameable as `struct SysVars::CustomTextures` beside the member.
    struct CustomTextures : std::unordered_map<std::wstring, std::vector<std::wstring>> {
        using unordered_map::unordered_map;
    };

    struct AnimResInfo {
        std::int32_t type = 0;
        std::vector<std::wstring> tokens;  // the defining command's tokens
        bool cacheLight = false;
        bool operator==(const AnimResInfo&) const = default;
    };
    using AnimResCache = std::unordered_map<std::wstring, AnimResInfo>;

    struct MacroInfo {
        MacroInfo() = default;
        MacroInfo(std::wstring result, std::wstring created_at)
            : result(std::move(result)), created_at(std::move(created_at)) {}

        std::wstring result;
        std::wstring created_at;
        // The pattern compiled once for the line rules; filled on first use, shared by copies.
        mutable ScriptMacro compiled;
        bool operator==(const MacroInfo& other) const {
            return result == other.result && created_at == other.created_at;
        }
    };
    // Pattern (a regular expression; for command macros the registered command name) -> macro.
    using MacroRes = std::unordered_map<std::wstring, MacroInfo>;

    // Event name -> trigger kind -> command line. A struct for the same reason as
    // CustomTextures.
    struct Events : std::unordered_map<std::wstring, std::unordered_map<std::int32_t, std::wstring>> {
        using unordered_map::unordered_map;
    };
    using UserVars = std::unordered_map<std::wstring, VNVar>;

    // The name of the bottom screen space, which the stack starts with.
    static constexpr const wchar_t* kMainScreenSpace = L"vn_screen_space_main";

    SysVars();
    SysVars(const SysVars&) = default;
    SysVars& operator=(const SysVars&) = default;
    ~SysVars();

    // Truncates every member to the current script line, drops what belongs to screen spaces
    // no longer on the stack and mirrors three settings into system variables. Once per tick;
    // writes no version while nothing changed.
    void EraseFutureVersions();

    // The latest current-textbox name (backlog textbox name), future versions erased first.
    std::wstring GetTextboxName();
    std::wstring GetBacklogTextboxName();
    // The object of type "text" or "textbox" named by GetTextboxName, or null. The textbox
    // type narrows it.
    std::shared_ptr<NObj> GetTextbox();

    // ---- saved form (SysVarsData.cpp) ----
    // Appends the "SysVars" element under the node, written from each member's latest value
    // with every collection sorted by key, so equal states give equal documents. False when a
    // variable could not be written; the others are written all the same.
    bool SaveToData(pugi::xml_node node);
    // A new record built from the node's child "SysVars": each loaded member gets one version
    // at the current line over its default base. Null, after a failed check, when the element
    // is missing or malformed. A saved line runs when a key trigger or event fires, so saves
    // are trusted like the project's own scripts; the dialog script's path must still stay
    // inside the project and macro patterns must compile.
    static std::shared_ptr<SysVars> CreateFromData(pugi::xml_node node);
    // Adds the global variables of the global-variable document (GlobalVarsStore.h) to the
    // latest Variables table in place. A name already there keeps its variable (with an
    // error); a variable without a value stops the load: false after a failed check.
    bool LoadGlobalVars();

    // ---- members, in the order of their saved form's documentation ----
    std::uint8_t textReadMethod = 0;  // 0 normal, 1 automatic, 2 skipping; not line-tracked
    std::uint8_t textSkipMethod = 1;  // not line-tracked
    LineTrackVar<std::wstring> title_suffix;
    LineTrackVar<NFilepath> sysMsgboxScript;
    LineTrackVar<bool> errorOnNoCommandMatch{true};
    LineTrackVar<bool> errorOnSameLayerObjects{false};
    LineTrackVar<std::int32_t> mouseCursorAutoHide_ms{0};
    LineTrackVar<std::uint64_t> releaseUnusedMemoryAutoBound{0};
    LineTrackVar<CoreMath::Colour> windowClearColour{CoreMath::Colour(0, 0, 0, 255)};
    LineTrackVar<CoreMath::Colour> clear{CoreMath::Colour(0, 0, 0, 255)};
    LineTrackVar<bool> allow_render{true};
    LineTrackVar<bool> use_depth_test{true};
    LineTrackVar<bool> object_sort_by_camera_z{false};
    LineTrackVar<bool> object_sort_on_camera_to_front{false};
    LineTrackVar<std::int32_t> light_mode{0};
    LineTrackVar<DistanceFilterObj> render_filter_from_obj;
    LineTrackVar<AutoShader> shader_auto_applied;
    LineTrackVar<AutoApplyMask> autoApplyMask;
    LineTrackVar<DistanceFilterObj> collision_filter_from_obj;
    LineTrackVar<bool> run_physics{true};
    LineTrackVar<std::int32_t> physics_entry_allowance{0};
    LineTrackVar<float> default_walk_speed_ms_per_unit{100.0f};
    LineTrackVar<CopyOnWrite<ScreenSpaceStack>> screenSpaceStack;
    LineTrackVar<std::int32_t> prevent_scripts_under_unique_id{-1};
    LineTrackVar<CopyOnWrite<NameSet>> scripts_to_prevent_load;
    LineTrackVar<CopyOnWrite<KeyTriggerMap>> KeyTriggers;
    LineTrackVar<CopyOnWrite<NameSet>> input_locked_screenspaces;
    LineTrackVar<bool> keyTriggersActive{true};
    LineTrackVar<CopyOnWrite<ButtonWaitGroupStates>> btn_wait_group_prefixes;
    LineTrackVar<CopyOnWrite<TouchFilterRangeStates>> touchFilterRange;
    LineTrackVar<VoicePlayConfig> sysVoicePlayConfig;
    BacklogVoiceInfo lastVoice;  // not line-tracked
    LineTrackVar<CopyOnWrite<VoiceAutoRes>> voiceAutoRes;
    LineTrackVar<bool> bgmAutoContinue{true};
    LineTrackVar<bool> logAmplitude{false};
    LineTrackVar<ImageQuality> imageDefaultQuality{ImageQuality::smooth};
    LineTrackVar<CopyOnWrite<SysVars::CustomTextures>> CustomTextures;
    LineTrackVar<CopyOnWrite<AnimResCache>> Animations;
    LineTrackVar<UIBasicRes> resources;
    LineTrackVar<CopyOnWrite<MacroRes>> Macros;
    LineTrackVar<CopyOnWrite<MacroRes>> CommandMacros;
    LineTrackVar<CopyOnWrite<MacroRes>> StringMacros;
    LineTrackVar<bool> backlogShowing{false};
    LineTrackVar<std::wstring> backlog_current_speaker;
    LineTrackVar<std::wstring> backlog_new_page_prefix;
    LineTrackVar<CoreMath::Vector2<int>> backlog_voice_button_offset;
    LineTrackVar<bool> backlog_overwrite_playing_voices{true};
    LineTrackVar<std::wstring> curBacklogUseTextboxName;
    LineTrackVar<std::wstring> curUseTextareaName;
    LineTrackVar<bool> textOverflowAutoWait{true};
    LineTrackVar<TextAutoWaitMethod> textAutoWait{TextAutoWaitMethod::never};
    LineTrackVar<bool> textAutoNewline{false};
    LineTrackVar<bool> restoreReadOnContinue{true};
    LineTrackVar<CopyOnWrite<SysVars::Events>> Events;
    LineTrackVar<SaveTextMethod> save_text_method{SaveTextMethod::line_breaks_as_blanks};
    LineTrackVar<std::wstring> noSaveRange;
    LineTrackVar<std::wstring> noSaveScreenshotRange;
    LineTrackVar<RollbackPointAutoAdd> rollbackPointAutoAddMethod{RollbackPointAutoAdd::none};
    LineTrackVar<std::int32_t> rollbackPointsMax{0};
    LineTrackVar<CopyOnWrite<UserVars>> Variables;
};

// The clear command's reset, at the current line: the camera as cameraReset resets it, the key
// triggers of the current screen space, and the display, physics, resource, macro and
// text-wait settings back to their defaults. The screen-space stack, the user variables and
// the triggers of other screen spaces stay. Always true.
bool SysVarsResetForClear();

// The parts of that reset that live above the state, in the order it calls them: the camera
// (made when missing), the key triggers of the current screen space, and the collision checks
// and collider groups. The core installs them while it exists; a missing link is skipped.
struct ClearResetLinks {
    void (*resetCamera)() = nullptr;
    void (*resetKeyTriggers)() = nullptr;
    void (*resetCollisions)() = nullptr;
};
void SetClearResetLinks(ClearResetLinks links);

} // namespace kmr
