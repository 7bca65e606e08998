/*
 * Checks the versioned system state and the hooks through which other layers read and write it.
 * Values set through getCurValForWrite are kept per script line, while a few plain fields such as
 * textReadMethod have no versions, and tables are shared copy-on-write between versions and
 * between copies. The first tests take a SysVars of their own through defaults, copying and line
 * changes, then run EraseFutureVersions on it in edit and play mode. The later tests go through
 * the fixture's current novel state and check that the installed hooks reach that same state. The
 * line context is shared by the whole process, so SetLine or StartPlay has to come before the
 * write or tick it should affect.
 */
#include <functional>

#include <pugixml.hpp>

#include "StateTestSupport.h"
#include "foundation/Helper.h"
#include "scene/SceneStateHooks.h"
#include "state/GlobalVarsStore.h"
#include "script/ScriptMacro.h"
#include "vars/ScriptServices.h"
#include "script/ScriptStateHooks.h"
#include "state/SysVarsSeams.h"
#include "vars/VariableSources.h"

namespace {

using kmr::SysVars;
using kmr::DisplayVars;
using kmr::ScreenVars;
using kmr::ScriptVars;
using kmr::SoundVars;
using kmr::DistanceFilterObj;
using kmr::VNVar;
using kmr::VNVarRange;
using state_test::StateTest;

using SysVarsTest = StateTest;

// Reads each value from a freshly built object through a table of named predicates, so one wrong
// default is reported by its member name and the remaining rows still run. A member added to the
// state needs a row here, since nothing in the loop finds missing ones.
TEST_F(SysVarsTest, EveryMemberStartsAtItsDefault) {
    SysVars s;
    // The predicate takes a mutable reference because the rows call the accessors on a non-const
    // SysVars; none of them writes.
    struct Case {
        const char* member;
        std::function<bool(SysVars&)> holds;
    };
    // The stack never starts empty: its base value holds this one main entry with parser id -1.
    // Later counts build on it, so pushing one screen space gives a size of 2.
    const ScreenVars::ScreenSpaceInfo main{L"vn_screen_space_main", -1, false, L""};
    const Case cases[] = {
        {"textReadMethod", [](SysVars& v) { return v.reading.textReadMethod == 0; }},
        {"textSkipMethod", [](SysVars& v) { return v.reading.textSkipMethod == 1; }},
        {"title_suffix", [](SysVars& v) { return v.display.title_suffix.getCurVal(false).empty(); }},
        {"sysMsgboxScript", [](SysVars& v) { return v.script.sysMsgboxScript.getCurVal(false) == kmr::NFilepath(); }},
        {"errorOnNoCommandMatch", [](SysVars& v) { return v.script.errorOnNoCommandMatch.getCurVal(false); }},
        {"errorOnSameLayerObjects", [](SysVars& v) { return !v.script.errorOnSameLayerObjects.getCurVal(false); }},
        {"mouseCursorAutoHide_ms", [](SysVars& v) { return v.display.mouseCursorAutoHide_ms.getCurVal(false) == 0; }},
        {"releaseUnusedMemoryAutoBound", [](SysVars& v) { return v.assets.releaseUnusedMemoryAutoBound.getCurVal(false) == 0; }},
        {"windowClearColour",
         [](SysVars& v) { return v.display.windowClearColour.getCurVal(false) == CoreMath::Colour(0, 0, 0, 255); }},
        {"clear", [](SysVars& v) { return v.display.clear.getCurVal(false) == CoreMath::Colour(0, 0, 0, 255); }},
        {"allow_render", [](SysVars& v) { return v.display.allow_render.getCurVal(false); }},
        {"use_depth_test", [](SysVars& v) { return v.display.use_depth_test.getCurVal(false); }},
        {"object_sort_by_camera_z", [](SysVars& v) { return !v.display.object_sort_by_camera_z.getCurVal(false); }},
        {"object_sort_on_camera_to_front", [](SysVars& v) { return !v.display.object_sort_on_camera_to_front.getCurVal(false); }},
        {"light_mode", [](SysVars& v) { return v.display.light_mode.getCurVal(false) == 0; }},
        {"render_filter_from_obj",
         [](SysVars& v) { return v.display.render_filter_from_obj.getCurVal(false) == DistanceFilterObj{L"", 0, false}; }},
        {"shader_auto_applied", [](SysVars& v) {
             // Compared field by field: both layer bounds are -1 and the shader pointer is null.
             const auto& a = v.display.shader_auto_applied.getCurVal(false);
             return a.layer_min == -1 && a.layer_max == -1 && !a.shader;
         }},
        {"autoApplyMask",
         [](SysVars& v) { return v.display.autoApplyMask.getCurVal(false) == DisplayVars::AutoApplyMask{false, L"", false}; }},
        {"collision_filter_from_obj",
         [](SysVars& v) { return v.physics.collision_filter_from_obj.getCurVal(false) == DistanceFilterObj{}; }},
        {"run_physics", [](SysVars& v) { return v.physics.run_physics.getCurVal(false); }},
        {"physics_entry_allowance", [](SysVars& v) { return v.physics.physics_entry_allowance.getCurVal(false) == 0; }},
        {"default_walk_speed_ms_per_unit",
         [](SysVars& v) { return v.physics.default_walk_speed_ms_per_unit.getCurVal(false) == 100.0f; }},
        {"screenSpaceStack", [main](SysVars& v) {
             // The whole stack is compared, not just its top, so an extra entry below or above
             // main would fail too.
             return v.screens.screenSpaceStack.getCurVal(false).Get() == ScreenVars::ScreenSpaceStack{main};
         }},
        {"prevent_scripts_under_unique_id",
         [](SysVars& v) { return v.screens.prevent_scripts_under_unique_id.getCurVal(false) == -1; }},
        {"scripts_to_prevent_load", [](SysVars& v) { return v.screens.scripts_to_prevent_load.getCurVal(false)->empty(); }},
        {"KeyTriggers", [](SysVars& v) { return v.input.KeyTriggers.getCurVal(false)->empty(); }},
        {"input_locked_screenspaces", [](SysVars& v) { return v.input.input_locked_screenspaces.getCurVal(false)->empty(); }},
        {"keyTriggersActive", [](SysVars& v) { return v.input.keyTriggersActive.getCurVal(false); }},
        {"btn_wait_group_prefixes", [](SysVars& v) { return v.input.btn_wait_group_prefixes.getCurVal(false)->empty(); }},
        {"touchFilterRange", [](SysVars& v) { return v.input.touchFilterRange.getCurVal(false)->empty(); }},
        {"sysVoicePlayConfig",
         [](SysVars& v) { return v.sound.sysVoicePlayConfig.getCurVal(false) == SoundVars::VoicePlayConfig{0, 0}; }},
        {"lastVoice", [](SysVars& v) { return v.sound.lastVoice == kmr::BacklogVoiceInfo{}; }},
        {"voiceAutoRes", [](SysVars& v) { return v.sound.voiceAutoRes.getCurVal(false)->empty(); }},
        {"bgmAutoContinue", [](SysVars& v) { return v.sound.bgmAutoContinue.getCurVal(false); }},
        {"logAmplitude", [](SysVars& v) { return !v.sound.logAmplitude.getCurVal(false); }},
        {"imageDefaultQuality",
         [](SysVars& v) { return v.assets.imageDefaultQuality.getCurVal(false) == kmr::ImageQuality::smooth; }},
        {"CustomTextures", [](SysVars& v) { return v.assets.CustomTextures.getCurVal(false)->empty(); }},
        {"Animations", [](SysVars& v) { return v.assets.Animations.getCurVal(false)->empty(); }},
        {"resources", [](SysVars& v) { return v.assets.resources.getCurVal(false) == kmr::UIBasicRes{}; }},
        {"Macros", [](SysVars& v) { return v.script.Macros.getCurVal(false)->empty(); }},
        {"CommandMacros", [](SysVars& v) { return v.script.CommandMacros.getCurVal(false)->empty(); }},
        {"StringMacros", [](SysVars& v) { return v.script.StringMacros.getCurVal(false)->empty(); }},
        {"backlogShowing", [](SysVars& v) { return !v.reading.backlogShowing.getCurVal(false); }},
        {"backlog_current_speaker", [](SysVars& v) { return v.reading.backlog_current_speaker.getCurVal(false).empty(); }},
        {"backlog_new_page_prefix", [](SysVars& v) { return v.reading.backlog_new_page_prefix.getCurVal(false).empty(); }},
        {"backlog_voice_button_offset",
         [](SysVars& v) { return v.reading.backlog_voice_button_offset.getCurVal(false) == CoreMath::Vector2<int>(0, 0); }},
        {"backlog_overwrite_playing_voices",
         [](SysVars& v) { return v.reading.backlog_overwrite_playing_voices.getCurVal(false); }},
        {"curBacklogUseTextboxName", [](SysVars& v) { return v.reading.curBacklogUseTextboxName.getCurVal(false).empty(); }},
        {"curUseTextareaName", [](SysVars& v) { return v.reading.curUseTextareaName.getCurVal(false).empty(); }},
        {"textOverflowAutoWait", [](SysVars& v) { return v.reading.textOverflowAutoWait.getCurVal(false); }},
        {"textAutoWait", [](SysVars& v) { return v.reading.textAutoWait.getCurVal(false) == kmr::TextAutoWaitMethod::never; }},
        {"textAutoNewline", [](SysVars& v) { return !v.reading.textAutoNewline.getCurVal(false); }},
        {"restoreReadOnContinue", [](SysVars& v) { return v.reading.restoreReadOnContinue.getCurVal(false); }},
        {"Events", [](SysVars& v) { return v.script.Events.getCurVal(false)->empty(); }},
        {"save_text_method", [](SysVars& v) {
             return v.saves.save_text_method.getCurVal(false) == kmr::SaveTextMethod::line_breaks_as_blanks;
         }},
        {"noSaveRange", [](SysVars& v) { return v.saves.noSaveRange.getCurVal(false).empty(); }},
        {"noSaveScreenshotRange", [](SysVars& v) { return v.saves.noSaveScreenshotRange.getCurVal(false).empty(); }},
        {"rollbackPointAutoAddMethod", [](SysVars& v) {
             return v.saves.rollbackPointAutoAddMethod.getCurVal(false) == kmr::RollbackPointAutoAdd::none;
         }},
        {"rollbackPointsMax", [](SysVars& v) { return v.saves.rollbackPointsMax.getCurVal(false) == 0; }},
        {"Variables", [](SysVars& v) { return v.script.Variables.getCurVal(false)->empty(); }},
    };
    // EXPECT rather than ASSERT keeps the loop going after a failure, and the streamed member name
    // tells which row failed.
    for (const auto& c : cases) EXPECT_TRUE(c.holds(s)) << c.member;
    // Defaults are base values: nothing is recorded at any line yet.
    EXPECT_TRUE(s.display.title_suffix.empty() && s.screens.screenSpaceStack.empty() && s.script.Variables.empty());
    // The current text area name is empty by default, and an empty name resolves to no text box.
    EXPECT_EQ(s.GetTextboxName(), L"");
    EXPECT_EQ(s.GetTextbox(), nullptr);
}

// An object to stand for a shader: the record only holds and shares the pointer.
std::shared_ptr<kmr::NShader> ShaderToken() {
    // The aliasing constructor makes the result share ownership of the int while pointing at it as
    // an NShader. When the last reference goes, the int is deleted and no NShader destructor runs.
    // The pointer may be compared and copied but must never be dereferenced.
    auto owner = std::make_shared<int>(0);
    return std::shared_ptr<kmr::NShader>(owner, reinterpret_cast<kmr::NShader*>(owner.get()));
}

TEST_F(SysVarsTest, CopyKeepsEveryVersionAndSharesOnlyTheShader) {
    SysVars source;
    SetLine(2);
    source.display.title_suffix.getCurValForWrite() = L" a";
    source.script.Variables.getCurValForWrite().Write()[L"hp"] = VNVar(10.0f, VNVarRange::DATA);
    source.display.shader_auto_applied.getCurValForWrite() = {1, 3, ShaderToken()};
    SetLine(5);
    source.display.title_suffix.getCurValForWrite() = L" b";
    // These two are plain fields without versions, so the copy has to carry them over separately
    // from the versioned values.
    source.reading.textReadMethod = 2;
    source.sound.lastVoice = {L"v.ogg", L"x", L""};

    SysVars copy(source);
    EXPECT_EQ(copy.display.title_suffix.GetVersions(), source.display.title_suffix.GetVersions());
    EXPECT_EQ(copy.reading.textReadMethod, 2);
    EXPECT_EQ(copy.sound.lastVoice, source.sound.lastVoice);
    // Compares pointers, so it passes only if both records refer to the same shader object.
    EXPECT_EQ(copy.display.shader_auto_applied.getCurVal(false).shader, source.display.shader_auto_applied.getCurVal(false).shader);
    // Unwritten tables are shared, not duplicated...
    EXPECT_TRUE(copy.script.Variables.getCurVal(false).SharesWith(source.script.Variables.getCurVal(false)));

    // ...and a write to the copy, at an old line or the latest, never reaches the source.
    copy.script.Variables.getCurValInPlace(false).Write().at(L"hp").value->number = 1;
    copy.display.title_suffix.getCurValForWrite() = L" c";
    // The copy's stack now holds main and menu, while the source must still hold main alone, hence
    // the expected size of 1 at the end.
    copy.screens.screenSpaceStack.getCurValForWrite().Write().push_back({L"menu", 3, true, L"s.txt:5"});
    EXPECT_EQ(source.script.Variables.getCurVal(false)->at(L"hp").GetNumber(), 10.0);
    EXPECT_EQ(copy.script.Variables.getCurVal(false)->at(L"hp").GetNumber(), 1.0);
    EXPECT_EQ(source.display.title_suffix.getCurVal(false), L" b");
    EXPECT_EQ(source.screens.screenSpaceStack.getCurVal(false)->size(), 1u);
}

// Opening a version for a new line costs no table copy: it starts out sharing the previous line's
// table, and the copy is made by the first Write().
TEST_F(SysVarsTest, NewLineVersionSharesTablesUntilWritten) {
    SysVars s;
    SetLine(1);
    s.script.Macros.getCurValForWrite().Write()[L"a"] = {L"b", L"s.txt:1"};
    SetLine(2);
    // Fetching the version for writing is kept apart from calling Write() on it, so that the
    // sharing in between can be observed.
    auto& at_two = s.script.Macros.getCurValForWrite();
    EXPECT_TRUE(at_two.SharesWith(s.script.Macros.GetVersions().at(1)));
    at_two.Write()[L"c"] = {L"d", L"s.txt:2"};
    EXPECT_EQ(s.script.Macros.GetVersions().at(1)->size(), 1u);
    EXPECT_EQ(at_two->size(), 2u);
}

// Screen space "menu" lives from line 3 to line 8; what was registered for it goes with it.
class SysVarsEraseTest : public StateTest {
protected:
    // Needs a line context in edit mode, as its SetLine calls decide where the versions land. It
    // leaves the current line at 8, so a test that wants another line must set it afterwards.
    // Every table gets an entry for menu and one that must survive, so a cleanup that removes too
    // much shows up as well as one that removes too little.
    void BuildMenuScreenSpace(SysVars& s) {
        SetLine(3);
        s.screens.screenSpaceStack.getCurValForWrite().Write().push_back({L"menu", 4, true, L"s.txt:3"});
        auto& triggers = s.input.KeyTriggers.getCurValForWrite().Write();
        triggers[L"menu"][L"esc"][1] = {L"menuClose", L"s.txt:3"};
        triggers[ScreenVars::kMainScreenSpace][L"enter"][1] = {L"next", L"s.txt:3"};
        // The set names both screen spaces, so removing the lock for menu must not simply clear
        // it.
        s.input.input_locked_screenspaces.getCurValForWrite().Write() = {L"menu", ScreenVars::kMainScreenSpace};
        // Two filters match the two entries on the stack while menu is open. Once menu is popped
        // there are two filters against one screen space.
        s.input.touchFilterRange.getCurValForWrite().Write() = {{L"menu", 5}, {ScreenVars::kMainScreenSpace, 2}};
        auto& groups = s.input.btn_wait_group_prefixes.getCurValForWrite().Write();
        groups[L"menu_btn"] = {L"menu_btn", false, {L"menu_btn1"}};
        groups[L"choice"] = {L"choice", false, {L"choice1"}};
        SetLine(8);
        s.screens.screenSpaceStack.getCurValForWrite().Write().pop_back();
        s.input.btn_wait_group_prefixes.getCurValForWrite().Write().at(L"menu_btn").names.clear();
    }
};

TEST_F(SysVarsEraseTest, ScreenSpaceLeavingTakesItsTriggersLocksFiltersAndEmptyGroups) {
    struct Case {
        bool play;
        const char* label;
    };
    for (const Case c : {Case{false, "edit"}, Case{true, "play"}}) {
        SCOPED_TRACE(c.label);
        // The line context outlives each SysVars, so it is reset for each round; otherwise a round
        // would start with the line and mode left by the one before.
        kmr::SceneLineContext() = {};
        SysVars s;
        BuildMenuScreenSpace(s);
        s.display.title_suffix.getCurValForWrite() = L" later";  // at line 8
        SetLine(6);
        if (c.play) StartPlay(7);  // play writes go to line 8
        const auto stack_versions = s.screens.screenSpaceStack.size();

        s.EraseFutureVersions();

        // Edit mode rolls back to line 6 (menu on the stack again); play mode erases nothing.
        EXPECT_EQ(s.display.title_suffix.size(), c.play ? 1u : 0u);
        EXPECT_EQ(s.screens.screenSpaceStack.size(), c.play ? stack_versions : 1u);
        // One flag serves all four tables: menu's entries must be present exactly when menu is
        // still on the stack.
        const bool menu_open = !c.play;
        EXPECT_EQ(s.input.KeyTriggers.getCurVal(false)->contains(L"menu"), menu_open);
        EXPECT_TRUE(s.input.KeyTriggers.getCurVal(false)->contains(ScreenVars::kMainScreenSpace));
        EXPECT_EQ(s.input.input_locked_screenspaces.getCurVal(false)->contains(L"menu"), menu_open);
        EXPECT_EQ(s.input.touchFilterRange.getCurVal(false)->contains(L"menu"), menu_open);
        EXPECT_EQ(s.input.btn_wait_group_prefixes.getCurVal(false)->contains(L"menu_btn"), menu_open);
        // Still holds choice1, so it stays in both modes.
        EXPECT_TRUE(s.input.btn_wait_group_prefixes.getCurVal(false)->contains(L"choice"));
        if (c.play) {
            // Removals in the latest versions themselves, except the group and the filters:
            // those got a version of the write line.
            EXPECT_EQ(s.input.KeyTriggers.GetLastLine(), 3);
            EXPECT_EQ(s.input.btn_wait_group_prefixes.GetLastLine(), 8);
            EXPECT_EQ(s.input.touchFilterRange.GetLastLine(), 8);
        }
    }
}

TEST_F(SysVarsEraseTest, EditModeTickAfterTheScreenSpaceEndedCleansUpAtTheCurrentLine) {
    SysVars s;
    BuildMenuScreenSpace(s);
    SetLine(8);
    s.EraseFutureVersions();
    EXPECT_FALSE(s.input.KeyTriggers.getCurVal(false)->contains(L"menu"));
    EXPECT_FALSE(s.input.input_locked_screenspaces.getCurVal(false)->contains(L"menu"));
    EXPECT_FALSE(s.input.touchFilterRange.getCurVal(false)->contains(L"menu"));
    EXPECT_EQ(s.input.btn_wait_group_prefixes.GetLastLine(), 8);
    EXPECT_FALSE(s.input.btn_wait_group_prefixes.getCurVal(false)->contains(L"menu_btn"));
    EXPECT_EQ(s.input.touchFilterRange.GetLastLine(), 8);
}

// The filters are left alone when there are as many of them as screen spaces on the stack. Here
// one filter named gone meets one entry, main, so it stays although no such screen space exists.
// With two filters against one entry, as after the menu is popped, the stale one is removed.
TEST_F(SysVarsEraseTest, EqualCountsKeepAStaleTouchFilter) {
    SysVars s;
    SetLine(1);
    s.input.touchFilterRange.getCurValForWrite().Write() = {{L"gone", 1}};
    s.EraseFutureVersions();
    EXPECT_TRUE(s.input.touchFilterRange.getCurVal(false)->contains(L"gone"));
}

// Each tick copies the skip method, the read method and the voice play type into script variables,
// in edit and play mode alike. Scripts can then read them, and the range marks them as not
// modifiable.
TEST_F(SysVarsEraseTest, MirrorsThreeReadOnlySystemVariables) {
    for (const bool play : {false, true}) {
        SCOPED_TRACE(play ? "play" : "edit");
        kmr::SceneLineContext() = {};
        if (play) StartPlay(0);
        SysVars s;
        s.reading.textSkipMethod = 3;
        s.reading.textReadMethod = 2;
        // Only the first number is looked for among the variables, so vn_sysVoicePlayType is
        // expected to be 1.
        s.sound.sysVoicePlayConfig.getCurValForWrite() = {1, 200};
        // A script variable of that name is overwritten, and range and all.
        s.script.Variables.getCurValForWrite().Write()[L"vn_sysTextReadMethod"] = VNVar(L"x", VNVarRange::DATA);

        s.EraseFutureVersions();

        // Fetched after the tick, since the tick writes to the table and may replace the one seen
        // before.
        const ScriptVars::UserVars& vars = s.script.Variables.getCurVal(false).Get();
        const std::pair<const wchar_t*, double> expected[] = {
            {L"vn_sysTextSkipMethod", 3}, {L"vn_sysTextReadMethod", 2}, {L"vn_sysVoicePlayType", 1}};
        for (const auto& [name, number] : expected) {
            // An assertion, because at() below would throw on a missing name.
            ASSERT_TRUE(vars.contains(name)) << name;
            EXPECT_EQ(vars.at(name).range, VNVarRange::SYSTEM_NON_MODIFIABLE) << name;
            EXPECT_EQ(vars.at(name).GetNumber(), number) << name;
        }
    }
}

TEST_F(SysVarsEraseTest, UntouchedStateRecordsNothingAndCopiesNothing) {
    SysVars s;
    SetLine(4);
    s.EraseFutureVersions();
    SysVars copy(s);
    SetLine(9);
    s.EraseFutureVersions();

    // Every container untouched: no version, and the second tick detached nothing from the copy.
    EXPECT_TRUE(s.input.touchFilterRange.empty());
    EXPECT_TRUE(s.input.btn_wait_group_prefixes.empty());
    EXPECT_TRUE(s.script.Variables.empty());
    EXPECT_TRUE(s.script.Variables.getCurVal(false).SharesWith(copy.script.Variables.getCurVal(false)));
    EXPECT_TRUE(s.input.KeyTriggers.getCurVal(false).SharesWith(copy.input.KeyTriggers.getCurVal(false)));
}

// The lookup needs both a matching name and a text type: pic exists in the tree but is an image,
// none matches nothing, and an empty name finds nothing either.
TEST_F(StateTest, GetTextboxFindsOnlyTextObjectsOfTheCurrentName) {
    auto& sys = Sys();
    auto box = std::make_shared<kmr::StateObj<state_test::sThing>>(kmr::NType::textbox, L"msg");
    auto image = std::make_shared<kmr::StateObj<state_test::sThing>>(kmr::NType::cg, L"pic");
    state_test::Attach(*Ents().pRoot, box);
    state_test::Attach(*Ents().pRoot, image);
    const std::pair<const wchar_t*, bool> cases[] = {{L"msg", true}, {L"pic", false}, {L"none", false}, {L"", false}};
    for (const auto& [name, found] : cases) {
        sys.reading.curUseTextareaName.getCurValForWrite() = name;
        EXPECT_EQ(sys.GetTextboxName(), name);
        EXPECT_EQ(sys.GetTextbox() != nullptr, found) << name;
    }
    // The last case left the name empty, so this starts from no result before the name is set back
    // to msg and the very same object is expected.
    EXPECT_EQ(sys.GetTextbox(), nullptr);
    sys.reading.curUseTextareaName.getCurValForWrite() = L"msg";
    EXPECT_EQ(sys.GetTextbox(), box);
}

// Sets values in the current state that differ from the defaults, then reads them back through
// each hook and service. An answer from a default or from another state would therefore be
// noticed.
TEST_F(StateTest, SeamsAnswerFromTheCurrentSystemState) {
    auto& sys = Sys();
    auto& hooks = kmr::GetSceneHooks();
    sys.saves.noSaveRange.getCurValForWrite() = L"tmp_.*";
    sys.saves.noSaveScreenshotRange.getCurValForWrite() = L"ui_.*";
    // Lands on top of the main entry, which is why the hook reports menu with id 7 and a count of
    // 2.
    sys.screens.screenSpaceStack.getCurValForWrite().Write().push_back({L"menu", 7, true, L""});
    auto& vars = sys.script.Variables.getCurValForWrite().Write();
    vars[L"n"] = VNVar(1.0f, VNVarRange::DATA);
    vars[L"s"] = VNVar(L"text", VNVarRange::DATA);
    sys.script.errorOnNoCommandMatch.getCurValForWrite() = false;
    sys.script.CommandMacros.getCurValForWrite().Write()[L"go"] = {L"jump start", L""};
    // The pattern captures the word after the at sign. For the line @alice the group holds alice,
    // so $1 turns it into show alice.
    sys.script.Macros.getCurValForWrite().Write()[L"@(\\w+)"] = {L"show $1", L""};

    // Stops the test here if a hook was not installed, before any of them is called.
    ASSERT_TRUE(hooks.noSaveRange && hooks.noSaveScreenshotRange && hooks.isUserVarName && hooks.screenSpaceTop);
    EXPECT_EQ(hooks.noSaveRange(), L"tmp_.*");
    EXPECT_EQ(hooks.noSaveScreenshotRange(), L"ui_.*");
    EXPECT_TRUE(hooks.isUserVarName(L"n"));
    EXPECT_FALSE(hooks.isUserVarName(L"m"));
    kmr::ScreenSpaceTop top;
    ASSERT_TRUE(hooks.screenSpaceTop(top));
    EXPECT_EQ(top.name, L"menu");
    EXPECT_EQ(top.parserUniqueId, 7);
    EXPECT_EQ(top.count, 2);

    EXPECT_TRUE(NHelper::CheckVarsAreNumbers({L"n"}));
    // One string among the names is enough to fail the number check, and a name that is not in the
    // table fails the string check below.
    EXPECT_FALSE(NHelper::CheckVarsAreNumbers({L"n", L"s"}));
    EXPECT_TRUE(NHelper::CheckVarsAreStrings({L"s"}));
    EXPECT_FALSE(NHelper::CheckVarsAreStrings({L"missing"}));

    kmr::ScriptServices& services = kmr::GetScriptServices();
    EXPECT_FALSE(services.ErrorOnNoCommandMatch());
    ASSERT_NE(services.FindCommandMacro(L"go"), nullptr);
    EXPECT_EQ(*services.FindCommandMacro(L"go"), L"jump start");
    EXPECT_EQ(services.FindCommandMacro(L"stay"), nullptr);
    std::wstring line = L"@alice";
    services.ForEachLineMacro([&](const kmr::ScriptMacro& macro) { macro.ApplyTo(line); });
    EXPECT_EQ(line, L"show alice");
    // The variable parser reads the table and writes a version of the current line.
    SetLine(4);
    ASSERT_NE(kmr::variable_sources::FindSystemVariable(L"n", false), nullptr);
    EXPECT_EQ(kmr::variable_sources::FindSystemVariable(L"missing", false), nullptr);
    kmr::variable_sources::FindSystemVariable(L"n", true)->SetFromNum(2.0f);
    EXPECT_EQ(sys.script.Variables.GetLastLine(), 4);
    EXPECT_EQ(sys.script.Variables.GetVersions().at(0)->at(L"n").GetNumber(), 1.0);
    // Expansion is still the default's: the state forwards what is not its own.
    EXPECT_EQ(services.GetExpanded(L"\"quoted\""), L"quoted");

    // The script layer's events and new user variables, in the latest version.
    kmr::ScriptStateHooks& script = kmr::GetScriptStateHooks();
    ASSERT_TRUE(script.eventHandler && script.setEventHandler && script.addUserVariable);
    // No handler is set yet, so the answer is null. After setting one for index 1, index 0 of the
    // same event must still give null, as the handlers are kept per event name and index.
    EXPECT_EQ(script.eventHandler(L"close_signal", 1), nullptr);
    script.setEventHandler(L"close_signal", 1, L"jump confirm");
    ASSERT_NE(script.eventHandler(L"close_signal", 1), nullptr);
    EXPECT_EQ(*script.eventHandler(L"close_signal", 1), L"jump confirm");
    EXPECT_EQ(sys.script.Events.getCurVal(true)->at(L"close_signal").at(1), L"jump confirm");
    EXPECT_EQ(script.eventHandler(L"close_signal", 0), nullptr);
    // The returned pointer leads into the table itself, so assigning through it is enough to store
    // the 3.
    kmr::VNVar* added = script.addUserVariable(L"fresh");
    ASSERT_NE(added, nullptr);
    *added = VNVar(3.0f, VNVarRange::DATA);
    EXPECT_EQ(sys.script.Variables.getCurVal(true)->at(L"fresh").GetNumber(), 3.0);
    // A variable that exists is handed out as it is.
    EXPECT_EQ(script.addUserVariable(L"fresh")->GetNumber(), 3.0);
    ASSERT_TRUE(script.dialogScript && script.scriptsHeldUnder && script.textReadMethod);
    sys.script.sysMsgboxScript.getCurValForWrite() = kmr::NFilepath(L"Scripts/dialog.txt");
    kmr::NFilepath dialog;
    ASSERT_TRUE(script.dialogScript(dialog));
    EXPECT_EQ(dialog, sys.script.sysMsgboxScript.getCurVal(true));
    // -1 is the default and means that no id has been set; the value is read again on each call,
    // so the 5 written next is seen at once.
    EXPECT_EQ(script.scriptsHeldUnder(), -1);
    sys.screens.prevent_scripts_under_unique_id.getCurValForWrite() = 5;
    EXPECT_EQ(script.scriptsHeldUnder(), 5);
    // The hook hands out the address of the plain field, so a caller that writes through it
    // changes the state directly.
    ASSERT_EQ(script.textReadMethod(), &sys.reading.textReadMethod);
}

// Follows the scene hooks and the read check into the current state, comparing addresses where the
// hook must expose the state's own storage and not a copy of it.
TEST_F(StateTest, SceneAndReadCheckHooksReachTheCurrentNovelState) {
    auto& sys = Sys();
    auto& ents = Ents();
    const kmr::SceneStateHooks& scene = kmr::GetSceneStateHooks();
    ASSERT_TRUE(scene.topObject && scene.autoApplyMask && scene.skippingText);

    // Each slot is the record's own, so that a slot replaced later is seen too.
    ents.pCamera = state_test::Thing(L"cam");
    ents.pBacklog = state_test::Thing(L"log");
    const std::pair<kmr::SceneTopSlot, const std::shared_ptr<kmr::NObj>*> slots[] = {
        {kmr::SceneTopSlot::Root, &ents.pRoot},
        {kmr::SceneTopSlot::Camera, &ents.pCamera},
        {kmr::SceneTopSlot::Backlog, &ents.pBacklog},
        {kmr::SceneTopSlot::MouseCursor, &ents.pMouseCursor},
        {kmr::SceneTopSlot::ControlledObj, &ents.pControlledObj},
    };
    for (const auto& [slot, held] : slots) {
        // topObject returns the address of the shared pointer. That tells the slots apart even
        // when two of them are empty, which comparing the held objects could not do.
        EXPECT_EQ(scene.topObject(slot), held) << static_cast<int>(slot);
        EXPECT_EQ(kmr::SceneTopObject(slot), *held) << static_cast<int>(slot);
    }
    EXPECT_EQ(kmr::SceneTopObject(kmr::SceneTopSlot::Camera)->GetName(), L"cam");

    // The automatic mask, at the current line.
    struct MaskCase {
        kmr::DisplayVars::AutoApplyMask setting;
        bool on;
    };
    const MaskCase masks[] = {{{false, L"m", true}, false}, {{true, L"m", false}, true}, {{true, L"n", true}, true}};
    for (const auto& c : masks) {
        sys.display.autoApplyMask.getCurValForWrite() = c.setting;
        // Both outputs start with values that differ from the expected ones, so a hook that
        // returned true without filling them in would fail.
        std::wstring name = L"untouched";
        bool inverse = !c.setting.mask_inverse;
        ASSERT_EQ(scene.autoApplyMask(name, inverse), c.on) << c.setting.mask_name;
        // When the mask is off only the return value counts, and the outputs are not checked.
        if (!c.on) continue;
        EXPECT_EQ(name, c.setting.mask_name);
        EXPECT_EQ(inverse, c.setting.mask_inverse);
    }
    // Read method 2 is the only one of the three that counts as skipping text.
    for (const int method : {0, 1, 2}) {
        sys.reading.textReadMethod = static_cast<std::uint8_t>(method);
        EXPECT_EQ(scene.skippingText(), method == 2) << method;
    }

    // The read check reads and writes the latest version in place: no line version starts.
    kmr::ScriptStateHooks& script = kmr::GetScriptStateHooks();
    ASSERT_TRUE(script.textSkipMethod && script.latestUserVariable && script.globalDoc);
    EXPECT_EQ(script.textSkipMethod(), &sys.reading.textSkipMethod);
    EXPECT_EQ(script.globalDoc(), &kmr::GetGlobalVarsStore().GetGlobalDoc());
    sys.script.Variables.getCurValForWrite().Write()[L"skip"] = VNVar(true, VNVarRange::DATA);
    const std::size_t versions = sys.script.Variables.GetVersions().size();
    const std::int32_t lastLine = sys.script.Variables.GetLastLine();
    // Moves past the last version, so an ordinary write for the current line would open a new one
    // and change the count recorded above.
    SetLine(lastLine + 5);
    // A copy shares the table: reading, or asking to write a variable that is not there, must
    // leave it shared; writing detaches it.
    const kmr::CopyOnWrite<ScriptVars::UserVars> shared = sys.script.Variables.getCurVal(false);
    const VNVar* read = script.latestUserVariable(L"skip", false);
    ASSERT_NE(read, nullptr);
    // The same address as in the shared copy shows that the read made no copy of the table.
    EXPECT_EQ(read, &shared.Get().at(L"skip"));
    EXPECT_EQ(script.latestUserVariable(L"missing", false), nullptr);
    EXPECT_EQ(script.latestUserVariable(L"missing", true), nullptr);
    EXPECT_TRUE(sys.script.Variables.getCurVal(false).SharesWith(shared));
    // The variable exists, so asking to write detaches the table first. The state then holds false
    // and the held copy keeps true, with no line version added.
    script.latestUserVariable(L"skip", true)->SetFromBool(false);
    EXPECT_FALSE(sys.script.Variables.getCurVal(false).SharesWith(shared));
    EXPECT_FALSE(sys.script.Variables.getCurVal(false)->at(L"skip").GetBool());
    EXPECT_TRUE(shared->at(L"skip").GetBool());
    EXPECT_EQ(sys.script.Variables.GetVersions().size(), versions);
    EXPECT_EQ(sys.script.Variables.GetLastLine(), lastLine);
}

// Goes through three stages in order: installed with a state, installed without one, and removed
// together with the core. Once the core is destroyed, only the free accessors are used.
TEST_F(StateTest, SeamsGoWithTheCore) {
    EXPECT_TRUE(kmr::SysVarsSeams::Installed());
    // Without a novel state they stay and answer that nothing is there.
    Core().vnstates.clear();
    ASSERT_TRUE(kmr::SysVarsSeams::Installed());
    kmr::ScreenSpaceTop top;
    EXPECT_FALSE(kmr::GetSceneHooks().screenSpaceTop(top));
    EXPECT_EQ(kmr::GetScriptStateHooks().eventHandler(L"any", 0), nullptr);
    EXPECT_EQ(kmr::GetScriptStateHooks().textReadMethod(), nullptr);
    EXPECT_EQ(kmr::GetScriptStateHooks().scriptsHeldUnder(), -1);
    // The fallback is true, the same as the default of a fresh state.
    EXPECT_TRUE(kmr::GetScriptServices().ErrorOnNoCommandMatch());
    EXPECT_EQ(kmr::SceneTopObject(kmr::SceneTopSlot::Root), nullptr);

    kmr::CoreMgr::DestroyInstance();
    EXPECT_FALSE(kmr::SysVarsSeams::Installed());
    EXPECT_FALSE(kmr::GetSceneHooks().screenSpaceTop);
    // Each hook has to be empty again, as a leftover one would reach into a core that no longer
    // exists.
    const kmr::ScriptStateHooks& script = kmr::GetScriptStateHooks();
    EXPECT_FALSE(script.eventHandler || script.setEventHandler || script.addUserVariable || script.dialogScript ||
                 script.scriptsHeldUnder || script.textReadMethod || script.textSkipMethod ||
                 script.latestUserVariable || script.globalDoc);
    const kmr::SceneStateHooks& scene = kmr::GetSceneStateHooks();
    EXPECT_FALSE(scene.topObject || scene.autoApplyMask || scene.skippingText);
    EXPECT_EQ(kmr::SceneTopObject(kmr::SceneTopSlot::Root), nullptr);
    // For a polymorphic class typeid gives the type of the actual object, so equality means the
    // plain default services are back in place of the ones that answered from the state.
    EXPECT_EQ(typeid(kmr::GetScriptServices()), typeid(kmr::ScriptServices));
}

} // namespace
