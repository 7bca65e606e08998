// The saved form of the system state and the load of the global variables.

#include <functional>
#include <sstream>

#include <pugixml.hpp>

#include "StateTestSupport.h"
#include "state/GlobalVarsStore.h"
#include "support/LogCapture.h"

namespace {

using kmr::SysVars;
using kmr::ScreenVars;
using kmr::VNVar;
using kmr::VNVarRange;

// A global-variable document held in memory.
class FakeGlobalVarsStore : public kmr::GlobalVarsStore {
public:
    // Hands out the document itself by reference, so what a test puts into it is what
    // LoadGlobalVars() reads.
    pugi::xml_document& GetGlobalDoc() override { return doc; }
    // Recording and deleting report success without touching the document, so its content changes
    // only through Add() or direct edits by a test.
    bool record_global_variables() override { return true; }
    bool DeleteGlobalInfo() override { return true; }

    // The root element is made on the first call and reused afterwards, so entries stand in the
    // order they were added. The test that stops in the middle of a load depends on that order.
    void Add(const std::wstring& name, const VNVar& var) {
        pugi::xml_node globals = doc.child("GlobalVars");
        if (!globals) globals = doc.append_child("GlobalVars");
        // A failed ASSERT returns from Add() only: the test is marked as failed but goes on with
        // the entry missing from the document.
        ASSERT_TRUE(var.SaveObjToData(globals, name));
    }

    // Public so that a test can also append an entry that SaveObjToData() would not produce, such
    // as one without a value.
    pugi::xml_document doc;
};

// Prints with pugixml's default format, a tab per level and a line break after each element. The
// expected documents below are laid out the same way, closing line break included. A null node
// gives an empty string.
std::string Text(const pugi::xml_node& node) {
    std::ostringstream out;
    node.print(out);
    return out.str();
}

// Each test gets a new fixture, so the store starts empty and the log holds messages of that test
// alone. Within one test the log keeps growing, which matters where several cases share it.
class SysVarsDataTest : public state_test::StateTest {
protected:
    // The store is registered by address and is a member of the fixture, so it stays valid for the
    // whole test body.
    void SetUp() override {
        StateTest::SetUp();
        kmr::SetGlobalVarsStore(&store);
    }
    // Takes the pointer back while the store still exists, since the fixture's members are
    // destroyed after TearDown(). Teardown runs in the reverse order of SetUp().
    void TearDown() override {
        kmr::SetGlobalVarsStore(nullptr);
        StateTest::TearDown();
    }

    // Saves the record into a fresh document and returns the document.
    static std::unique_ptr<pugi::xml_document> Save(SysVars& sys) {
        // Nodes are only handles into their document, so the document goes to the caller by owning
        // pointer. A caller that uses the nodes in more than one statement has to keep that
        // pointer.
        auto doc = std::make_unique<pugi::xml_document>();
        // EXPECT and not ASSERT, because ASSERT needs a function returning void. After a failed
        // save the caller still gets the partly filled document.
        EXPECT_TRUE(sys.SaveToData(doc->append_child("Slot")));
        return doc;
    }
    // A record loaded from a "Slot" element whose "SysVars" is given as XML text.
    static std::shared_ptr<SysVars> LoadText(const std::string& sysVarsXml) {
        // The document ends with this function, so the checks made on the result see only what the
        // record itself took over.
        pugi::xml_document doc;
        // Makes sure that the text is well-formed XML. A null result further on then comes from
        // the content of the save and not from a typing slip in the test.
        EXPECT_TRUE(doc.load_string(("<Slot>" + sysVarsXml + "</Slot>").c_str()));
        // Null when the content is refused. The loader is given the parent and looks for "SysVars"
        // in it, which is why the text is wrapped in a "Slot" first.
        return SysVars::CreateFromData(doc.child("Slot"));
    }

    kmr::test::LogCapture log;
    FakeGlobalVarsStore store;
};

// Every saved member away from its default.
void FillAwayFromDefaults(SysVars& s) {
    // The values from here on appear again as text in kFilledDocument, so a change to one needs
    // the same change there. A newly saved member needs a line here, an entry in both documents
    // and a line in ExpectSameSavedMembers().
    s.display.title_suffix.getCurValForWrite() = L" - chapter 2";
    // The path is normalised on the way: "Scripts/dialog.txt" is written as "/scripts/dialog.txt",
    // with a leading slash and in lower case.
    s.script.sysMsgboxScript.getCurValForWrite() = kmr::NFilepath(L"Scripts/dialog.txt");
    s.script.errorOnNoCommandMatch.getCurValForWrite() = false;
    s.script.errorOnSameLayerObjects.getCurValForWrite() = true;
    s.display.mouseCursorAutoHide_ms.getCurValForWrite() = 1500;
    // Cut to 32 bits this would come back as 705032704, so the round trip shows that the full
    // width is written and read.
    s.assets.releaseUnusedMemoryAutoBound.getCurValForWrite() = 5'000'000'000ULL;  // beyond 32 bits
    // The fractions 10.25 and 127.5 are exact in binary, so the colour can be compared with ==
    // after its trip through text.
    s.display.windowClearColour.getCurValForWrite() = CoreMath::Colour(10.25f, 20, 30, 127.5f);
    s.display.clear.getCurValForWrite() = CoreMath::Colour(1, 2, 3.5f, 4);
    s.display.allow_render.getCurValForWrite() = false;
    s.display.use_depth_test.getCurValForWrite() = false;
    s.display.object_sort_by_camera_z.getCurValForWrite() = true;
    s.display.object_sort_on_camera_to_front.getCurValForWrite() = true;
    s.display.light_mode.getCurValForWrite() = 2;
    // The number is a squared distance, as the saved attribute distance_squared says: 400 means 20
    // units.
    s.display.render_filter_from_obj.getCurValForWrite() = {L"hero", 400, true};
    s.display.autoApplyMask.getCurValForWrite() = {true, L"vignette", true};
    s.physics.collision_filter_from_obj.getCurValForWrite() = {L"walker", 900, true};
    s.physics.run_physics.getCurValForWrite() = false;
    s.physics.physics_entry_allowance.getCurValForWrite() = 3;
    s.physics.default_walk_speed_ms_per_unit.getCurValForWrite() = 250.5f;
    // The order of this list is part of the value, with the main screen space at the bottom. It is
    // saved from bottom to top and not sorted by name.
    s.screens.screenSpaceStack.getCurValForWrite() = kmr::CopyOnWrite<ScreenVars::ScreenSpaceStack>(
        {{ScreenVars::kMainScreenSpace, -1, false, L""}, {L"menu", 4, true, L"menu.txt:3"}});
    s.screens.prevent_scripts_under_unique_id.getCurValForWrite() = 4;
    // Entered as "secret", "debug" but saved as "debug", "secret", because the set is written in
    // key order.
    s.screens.scripts_to_prevent_load.getCurValForWrite().Write() = {L"secret", L"debug"};
    // The keys nest as screen space, key name and key state, and each [] makes the missing level.
    // "esc" goes in before "a", yet the document lists "a" first.
    s.input.KeyTriggers.getCurValForWrite().Write()[L"menu"][L"esc"][1] = {L"jump close", L"menu.txt:5"};
    s.input.KeyTriggers.getCurValForWrite().Write()[L"menu"][L"a"][2] = {L"var x = 1", L"menu.txt:6"};
    s.input.input_locked_screenspaces.getCurValForWrite().Write() = {L"menu"};
    s.input.keyTriggersActive.getCurValForWrite() = false;
    // The prefix stands here twice, as the map key and inside the record, while the document holds
    // it once. The two must agree or the loaded table would not equal this one.
    s.input.btn_wait_group_prefixes.getCurValForWrite().Write()[L"choice_"] = {L"choice_", true, {L"choice_a", L"choice_b"}};
    s.input.touchFilterRange.getCurValForWrite().Write()[L"menu"] = 7;
    s.sound.sysVoicePlayConfig.getCurValForWrite() = {2, 300};
    s.sound.voiceAutoRes.getCurValForWrite().Write()[L"amy"] = {L"amy_{}.ogg", 12, L"vol_amy", L"vol_amy_on"};
    s.sound.bgmAutoContinue.getCurValForWrite() = false;
    s.sound.logAmplitude.getCurValForWrite() = true;
    // The default is smooth, saved as 1, so the value away from the default is the one saved as 0.
    s.assets.imageDefaultQuality.getCurValForWrite() = kmr::ImageQuality::nearest;
    s.assets.CustomTextures.getCurValForWrite().Write()[L"dot"] = {L"textureCreate", L"dot", L"4", L"4"};
    // Tokens are saved joined by blanks, so the one with a blank inside needs its quotes. Without
    // them the four tokens would come back as five: animation, walk, a, b.png, 100.
    s.assets.Animations.getCurValForWrite().Write()[L"walk"] = {3, {L"animation", L"walk", L"\"a b.png\"", L"100"}, true};
    // Images and sounds alternate in this list: three images (untouched, touched, clicked), two
    // sounds (touched, clicked), then the highlighted and disabled images. The values are numbered
    // so that two swapped fields show up in the saved text.
    s.assets.resources.getCurValForWrite() = {L"i1", L"i2", L"i3", L"s1", L"s2", L"i4", L"i5"};
    // The key is a regular expression and has to compile, since the load drops macros whose
    // pattern does not.
    s.script.Macros.getCurValForWrite().Write()[L"^@(\\w+)"] = {L"jump $1", L"main.txt:1"};
    // Unlike the other two macro tables, this one is saved under registered_command instead of
    // regex: the key is a command name.
    s.script.CommandMacros.getCurValForWrite().Write()[L"go"] = {L"jump", L"main.txt:2"};
    s.script.StringMacros.getCurValForWrite().Write()[L"\\$name"] = {L"Amy", L"main.txt:3"};
    s.reading.backlog_current_speaker.getCurValForWrite() = L"Amy";
    s.reading.backlog_new_page_prefix.getCurValForWrite() = L"* ";
    // One negative coordinate, so that a lost sign would show.
    s.reading.backlog_voice_button_offset.getCurValForWrite() = CoreMath::Vector2<int>(-5, 8);
    s.reading.backlog_overwrite_playing_voices.getCurValForWrite() = false;
    s.reading.curBacklogUseTextboxName.getCurValForWrite() = L"log_box";
    s.reading.curUseTextareaName.getCurValForWrite() = L"main_box";
    s.reading.textOverflowAutoWait.getCurValForWrite() = false;
    // Enumerations are saved as their numbers, this one as 2. Reordering the enumerators would
    // therefore give existing saves another meaning.
    s.reading.textAutoWait.getCurValForWrite() = kmr::TextAutoWaitMethod::every_two_lines;
    s.reading.textAutoNewline.getCurValForWrite() = true;
    s.reading.restoreReadOnContinue.getCurValForWrite() = false;
    s.script.Events.getCurValForWrite().Write()[L"load"][1] = L"jump after_load";
    s.saves.save_text_method.getCurValForWrite() = kmr::SaveTextMethod::keep_line_breaks;
    s.saves.noSaveRange.getCurValForWrite() = L"tmp_.*";
    s.saves.noSaveScreenshotRange.getCurValForWrite() = L"ui_.*";
    s.saves.rollbackPointAutoAddMethod.getCurValForWrite() = kmr::RollbackPointAutoAdd::on_auto_wait;
    s.saves.rollbackPointsMax.getCurValForWrite() = 20;
    // One reference serves all four entries, so they land in the same version of the table.
    auto& vars = s.script.Variables.getCurValForWrite().Write();
    vars[L"coins"] = VNVar(42.0f, VNVarRange::DATA);
    // Saved with quotes inside the literal attribute, while GetString() gives the text back
    // without them. The blank checks that the value is not cut at the first word.
    vars[L"route"] = VNVar(L"true end", VNVarRange::DATA);
    // This entry and the TEMP_GLOBAL one below must not appear in a slot. They are here so that
    // the tests can see them left out.
    vars[L"cleared"] = VNVar(true, VNVarRange::GLOBAL);
    vars[L"scratch"] = VNVar(1.0f, VNVarRange::TEMP_GLOBAL);
}

// Written by the record before its members were grouped by concern.
constexpr const char* kDefaultsDocument = R"xml(<SysVars>
	<Settings sysVoicePlayConfig.method="0" sysVoicePlayConfig.fadeout_ms="0" title_suffix="" sysMsgboxScript="/undefined" errorOnNoCommandMatch="true" errorOnSameLayerObjects="false" mouseCursorAutoHide_ms="0" allow_render="true" use_depth_test="true" object_sort_by_camera_z="false" object_sort_on_camera_to_front="false" light_mode="0" render_filter_from_obj.name="" render_filter_from_obj.distance_squared="0" render_filter_from_obj.includes_z="false" collision_filter_from_obj.name="" collision_filter_from_obj.distance_squared="0" collision_filter_from_obj.includes_z="false" run_physics="true" physics_entry_allowance="0" prevent_scripts_under_unique_id="-1" save_text_method="0" windowClearColour.r="0" windowClearColour.g="0" windowClearColour.b="0" windowClearColour.a="255" clear.r="0" clear.g="0" clear.b="0" clear.a="255" imageDefaultQuality="1" bgmAutoContinue="true" logAmplitude="false" default_walk_speed_ms_per_unit="100" noSaveRange="" noSaveScreenshotRange="" rollbackPointAutoAddMethod="0" rollbackPointsMax="0" resources.image_untouched="" resources.image_touched="" resources.image_clicked="" resources.sound_touched="" resources.sound_clicked="" resources.image_highlighted="" resources.image_disabled="" backlog_current_speaker="" backlog_new_page_prefix="" backlog_voice_button_offset.x="0" backlog_voice_button_offset.y="0" backlog_overwrite_playing_voices="true" autoApplyMask.use="false" autoApplyMask.mask_name="" autoApplyMask.mask_inverse="false" releaseUnusedMemoryAutoBound="0">
		<screenSpaceStack>
			<screenSpace name="vn_screen_space_main" source_parser_unique_id="-1" can_ignore_on_return_to_main="false" created_at="" />
		</screenSpaceStack>
		<touchFilterRange />
		<btn_wait_group_prefixes />
		<scripts_to_prevent_load />
	</Settings>
	<EntityRelated curBacklogUseTextboxName="" curUseTextareaName="" textOverflowAutoWait="true" textAutoWait="0" textAutoNewline="false" restoreReadOnContinue="true" />
	<Animations />
	<CustomTextures />
	<voiceAutoRes />
	<Macros />
	<CommandMacros />
	<StringMacros />
	<InputTriggers keyTriggersActive="true">
		<KeyTriggers />
		<input_locked_screenspaces />
	</InputTriggers>
	<Events />
	<Variables />
</SysVars>
)xml";
// The text FillAwayFromDefaults() has to produce. Its variables "cleared" and "scratch" are absent
// because of their ranges. The xml delimiter of the raw string is needed, since the macro pattern
// contains a bracket followed by a quote, which would end a plain raw string.
constexpr const char* kFilledDocument = R"xml(<SysVars>
	<Settings sysVoicePlayConfig.method="2" sysVoicePlayConfig.fadeout_ms="300" title_suffix=" - chapter 2" sysMsgboxScript="/scripts/dialog.txt" errorOnNoCommandMatch="false" errorOnSameLayerObjects="true" mouseCursorAutoHide_ms="1500" allow_render="false" use_depth_test="false" object_sort_by_camera_z="true" object_sort_on_camera_to_front="true" light_mode="2" render_filter_from_obj.name="hero" render_filter_from_obj.distance_squared="400" render_filter_from_obj.includes_z="true" collision_filter_from_obj.name="walker" collision_filter_from_obj.distance_squared="900" collision_filter_from_obj.includes_z="true" run_physics="false" physics_entry_allowance="3" prevent_scripts_under_unique_id="4" save_text_method="1" windowClearColour.r="10.25" windowClearColour.g="20" windowClearColour.b="30" windowClearColour.a="127.5" clear.r="1" clear.g="2" clear.b="3.5" clear.a="4" imageDefaultQuality="0" bgmAutoContinue="false" logAmplitude="true" default_walk_speed_ms_per_unit="250.5" noSaveRange="tmp_.*" noSaveScreenshotRange="ui_.*" rollbackPointAutoAddMethod="1" rollbackPointsMax="20" resources.image_untouched="i1" resources.image_touched="i2" resources.image_clicked="i3" resources.sound_touched="s1" resources.sound_clicked="s2" resources.image_highlighted="i4" resources.image_disabled="i5" backlog_current_speaker="Amy" backlog_new_page_prefix="* " backlog_voice_button_offset.x="-5" backlog_voice_button_offset.y="8" backlog_overwrite_playing_voices="false" autoApplyMask.use="true" autoApplyMask.mask_name="vignette" autoApplyMask.mask_inverse="true" releaseUnusedMemoryAutoBound="5000000000">
		<screenSpaceStack>
			<screenSpace name="vn_screen_space_main" source_parser_unique_id="-1" can_ignore_on_return_to_main="false" created_at="" />
			<screenSpace name="menu" source_parser_unique_id="4" can_ignore_on_return_to_main="true" created_at="menu.txt:3" />
		</screenSpaceStack>
		<touchFilterRange>
			<info screenspace="menu" range="7" />
		</touchFilterRange>
		<btn_wait_group_prefixes>
			<btn_wait_group_prefix prefix="choice_" one_clicked="true">
				<names>
					<name name="choice_a" />
					<name name="choice_b" />
				</names>
			</btn_wait_group_prefix>
		</btn_wait_group_prefixes>
		<scripts_to_prevent_load>
			<name name="debug" />
			<name name="secret" />
		</scripts_to_prevent_load>
	</Settings>
	<EntityRelated curBacklogUseTextboxName="log_box" curUseTextareaName="main_box" textOverflowAutoWait="false" textAutoWait="2" textAutoNewline="true" restoreReadOnContinue="false" />
	<Animations>
		<animRes name="walk" type="3" tokens="animation walk &quot;a b.png&quot; 100" cacheLight="true" />
	</Animations>
	<CustomTextures>
		<texture name="dot" tokens="textureCreate dot 4 4" />
	</CustomTextures>
	<voiceAutoRes>
		<info name="amy" format="amy_{}.ogg" next_number="12" volume_var="vol_amy" volume_on_var="vol_amy_on" />
	</voiceAutoRes>
	<Macros>
		<info regex="^@(\w+)" result="jump $1" created_at="main.txt:1" />
	</Macros>
	<CommandMacros>
		<info registered_command="go" result="jump" created_at="main.txt:2" />
	</CommandMacros>
	<StringMacros>
		<info regex="\$name" result="Amy" created_at="main.txt:3" />
	</StringMacros>
	<InputTriggers keyTriggersActive="false">
		<KeyTriggers>
			<KeyTrigger screenspace="menu" key="a" keystate="2" trigger_function="var x = 1" created_at="menu.txt:6" />
			<KeyTrigger screenspace="menu" key="esc" keystate="1" trigger_function="jump close" created_at="menu.txt:5" />
		</KeyTriggers>
		<input_locked_screenspaces>
			<name name="menu" />
		</input_locked_screenspaces>
	</InputTriggers>
	<Events>
		<Trigger event="load" trigger_on="1" cmd="jump after_load" />
	</Events>
	<Variables>
		<vnvar name="coins" range="2" created_at="">
			<value type="4" literal="" number="42" />
		</vnvar>
		<vnvar name="route" range="2" created_at="">
			<value type="6" literal="&quot;true end&quot;" number="0" />
		</vnvar>
	</Variables>
</SysVars>
)xml";

// Needs variables named a and b where it is used. It is a macro so that #member can put the
// member's path into the failure message. The values themselves need nothing but operator==.
#define EXPECT_MEMBER_EQ(member) EXPECT_TRUE(a.member.getCurVal(true) == b.member.getCurVal(true)) << #member

void ExpectSameSavedMembers(SysVars& a, SysVars& b) {
    EXPECT_MEMBER_EQ(display.title_suffix);
    EXPECT_MEMBER_EQ(script.sysMsgboxScript);
    EXPECT_MEMBER_EQ(script.errorOnNoCommandMatch);
    EXPECT_MEMBER_EQ(script.errorOnSameLayerObjects);
    EXPECT_MEMBER_EQ(display.mouseCursorAutoHide_ms);
    EXPECT_MEMBER_EQ(assets.releaseUnusedMemoryAutoBound);
    EXPECT_MEMBER_EQ(display.windowClearColour);
    EXPECT_MEMBER_EQ(display.clear);
    EXPECT_MEMBER_EQ(display.allow_render);
    EXPECT_MEMBER_EQ(display.use_depth_test);
    EXPECT_MEMBER_EQ(display.object_sort_by_camera_z);
    EXPECT_MEMBER_EQ(display.object_sort_on_camera_to_front);
    EXPECT_MEMBER_EQ(display.light_mode);
    EXPECT_MEMBER_EQ(display.render_filter_from_obj);
    EXPECT_MEMBER_EQ(display.autoApplyMask);
    EXPECT_MEMBER_EQ(physics.collision_filter_from_obj);
    EXPECT_MEMBER_EQ(physics.run_physics);
    EXPECT_MEMBER_EQ(physics.physics_entry_allowance);
    EXPECT_MEMBER_EQ(physics.default_walk_speed_ms_per_unit);
    // The two records were built separately, so equality here has to come from the contents of the
    // stacks, their order included.
    EXPECT_MEMBER_EQ(screens.screenSpaceStack);
    EXPECT_MEMBER_EQ(screens.prevent_scripts_under_unique_id);
    EXPECT_MEMBER_EQ(screens.scripts_to_prevent_load);
    EXPECT_MEMBER_EQ(input.KeyTriggers);
    EXPECT_MEMBER_EQ(input.input_locked_screenspaces);
    EXPECT_MEMBER_EQ(input.keyTriggersActive);
    EXPECT_MEMBER_EQ(input.btn_wait_group_prefixes);
    EXPECT_MEMBER_EQ(input.touchFilterRange);
    EXPECT_MEMBER_EQ(sound.sysVoicePlayConfig);
    EXPECT_MEMBER_EQ(sound.voiceAutoRes);
    EXPECT_MEMBER_EQ(sound.bgmAutoContinue);
    EXPECT_MEMBER_EQ(sound.logAmplitude);
    EXPECT_MEMBER_EQ(assets.imageDefaultQuality);
    EXPECT_MEMBER_EQ(assets.CustomTextures);
    EXPECT_MEMBER_EQ(assets.Animations);
    EXPECT_MEMBER_EQ(assets.resources);
    EXPECT_MEMBER_EQ(script.Macros);
    EXPECT_MEMBER_EQ(script.CommandMacros);
    EXPECT_MEMBER_EQ(script.StringMacros);
    EXPECT_MEMBER_EQ(reading.backlog_current_speaker);
    EXPECT_MEMBER_EQ(reading.backlog_new_page_prefix);
    EXPECT_MEMBER_EQ(reading.backlog_voice_button_offset);
    EXPECT_MEMBER_EQ(reading.backlog_overwrite_playing_voices);
    EXPECT_MEMBER_EQ(reading.curBacklogUseTextboxName);
    EXPECT_MEMBER_EQ(reading.curUseTextareaName);
    EXPECT_MEMBER_EQ(reading.textOverflowAutoWait);
    EXPECT_MEMBER_EQ(reading.textAutoWait);
    EXPECT_MEMBER_EQ(reading.textAutoNewline);
    EXPECT_MEMBER_EQ(reading.restoreReadOnContinue);
    EXPECT_MEMBER_EQ(script.Events);
    EXPECT_MEMBER_EQ(saves.save_text_method);
    EXPECT_MEMBER_EQ(saves.noSaveRange);
    EXPECT_MEMBER_EQ(saves.noSaveScreenshotRange);
    EXPECT_MEMBER_EQ(saves.rollbackPointAutoAddMethod);
    EXPECT_MEMBER_EQ(saves.rollbackPointsMax);
}

#undef EXPECT_MEMBER_EQ

TEST_F(SysVarsDataTest, EveryMemberRoundTripsThroughTheSavedForm) {
    SetLine(3);
    SysVars original;
    FillAwayFromDefaults(original);
    // Not part of the saved form. It is set to 2 so that the 0 expected after the load shows that
    // it did not travel.
    original.reading.textReadMethod = 2;
    // Kept in a variable because its nodes are read twice: for the load, and at the end for
    // comparing the texts.
    const auto saved = Save(original);

    SetLine(8);
    const std::shared_ptr<SysVars> loaded = SysVars::CreateFromData(saved->child("Slot"));
    ASSERT_TRUE(loaded);
    ExpectSameSavedMembers(original, *loaded);

    // Only DATA variables travel with a slot.
    const auto& vars = loaded->script.Variables.getCurVal(true).Get();
    // Four went in; the GLOBAL and the TEMP_GLOBAL one stayed behind.
    EXPECT_EQ(vars.size(), 2u);
    EXPECT_TRUE(vars.at(L"coins") == original.script.Variables.getCurVal(true)->at(L"coins"));
    EXPECT_EQ(vars.at(L"route").GetString(), L"true end");
    EXPECT_EQ(loaded->reading.textReadMethod, 0);

    // Each loaded member is one version at the loading line over its default base.
    EXPECT_EQ(loaded->display.allow_render.GetVersions().size(), 1u);
    EXPECT_EQ(loaded->display.allow_render.GetFirstLine(), 8);
    // The loaded value is false and the default true, so a true base shows that the load added a
    // version and did not overwrite the default.
    EXPECT_TRUE(loaded->display.allow_render.GetBase());

    // Collections are written in key order, so an unchanged state saves to the same text.
    EXPECT_EQ(Text(Save(*loaded)->child("Slot")), Text(saved->child("Slot")));
}

// The saved form is read by saves already on players' disks: a record with defaults and one
// with every member away from them keep writing exactly these documents.
TEST_F(SysVarsDataTest, TheSavedFormStaysAsWritten) {
    SetLine(3);
    SysVars defaults;
    SysVars filled;
    FillAwayFromDefaults(filled);
    // Pointers, so that the loop saves the two records themselves and can tell from the address
    // which one it has.
    const std::pair<SysVars*, const char*> cases[] = {
        {&defaults, kDefaultsDocument},
        {&filled, kFilledDocument},
    };
    for (const auto& [sys, expected] : cases) {
        // Picks the SysVars element, so the "Slot" wrapper does not enter the text. The document
        // returned by Save() lives until the end of this statement, long enough for its node to be
        // printed.
        EXPECT_EQ(Text(Save(*sys)->child("Slot").child("SysVars")), expected) << (sys == &filled ? "filled" : "defaults");
    }
}

// A save with parts missing or unusable still loads: each case must give a record, and its check
// then looks at what became of the part in question. The log messages are checked once, after all
// cases have run.
TEST_F(SysVarsDataTest, LoadsOlderAndDamagedSaves) {
    struct Case {
        const char* what;
        std::string xml;
        // Returns void so that ASSERT can be used inside. Such a failure leaves only the check,
        // and the loop goes on to the next case.
        std::function<void(SysVars&)> check;
    };
    const Case cases[] = {
        {"missing attributes read as the member's default", "<SysVars><Settings/></SysVars>",
         [](SysVars& s) {
             // pugixml reads a missing attribute as false or 0 unless told otherwise, so these
             // members come out right only if the load passes their own default along.
             EXPECT_TRUE(s.display.allow_render.getCurVal(true));
             EXPECT_TRUE(s.display.use_depth_test.getCurVal(true));
             EXPECT_TRUE(s.physics.run_physics.getCurVal(true));
             EXPECT_TRUE(s.input.keyTriggersActive.getCurVal(true));
             EXPECT_TRUE(s.script.errorOnNoCommandMatch.getCurVal(true));
             EXPECT_EQ(s.physics.default_walk_speed_ms_per_unit.getCurVal(true), 100.0f);
             EXPECT_EQ(s.screens.prevent_scripts_under_unique_id.getCurVal(true), -1);
             EXPECT_EQ(s.assets.imageDefaultQuality.getCurVal(true), kmr::ImageQuality::smooth);
             // Alpha is the telling channel: a missing one must read as 255, while the other three
             // default to 0.
             EXPECT_TRUE(s.display.windowClearColour.getCurVal(true) == CoreMath::Colour(0, 0, 0, 255));
             EXPECT_TRUE(s.script.sysMsgboxScript.getCurVal(true) == kmr::NFilepath());
         }},
        {"colour channels keep their fractions",
         R"(<SysVars><Settings clear.r="127.5" clear.g="0.25" clear.b="3" clear.a="255"/></SysVars>)",
         [](SysVars& s) { EXPECT_TRUE(s.display.clear.getCurVal(true) == CoreMath::Colour(127.5f, 0.25f, 3, 255)); }},
        {"an empty screen-space stack loads with the main entry",
         "<SysVars><Settings><screenSpaceStack/></Settings></SysVars>",
         [](SysVars& s) {
             const auto& stack = s.screens.screenSpaceStack.getCurVal(true).Get();
             // Guards the back() calls below, which must not run on an empty stack.
             ASSERT_EQ(stack.size(), 1u);
             EXPECT_EQ(stack.back().name, ScreenVars::kMainScreenSpace);
             EXPECT_EQ(stack.back().source_parser_unique_id, -1);
         }},
        {"a missing screen-space stack loads with the main entry", "<SysVars/>",
         [](SysVars& s) { EXPECT_EQ(s.screens.screenSpaceStack.getCurVal(true)->size(), 1u); }},
        {"rollbackPointsMax", R"(<SysVars><Settings rollbackPointsMax="20"/></SysVars>)",
         [](SysVars& s) { EXPECT_EQ(s.saves.rollbackPointsMax.getCurVal(true), 20); }},
        {"a quoted run with a blank is one token",
         R"(<SysVars><Animations><animRes name="w" type="1" tokens="animation w &quot;a b.png&quot; 10" cacheLight="1"/></Animations></SysVars>)",
         [](SysVars& s) {
             const auto& anim = s.assets.Animations.getCurVal(true)->at(L"w");
             // The quotes stay part of the token here, as they were when it was saved. The frame
             // list in the next case loses them.
             EXPECT_EQ(anim.tokens, (std::vector<std::wstring>{L"animation", L"w", L"\"a b.png\"", L"10"}));
             // The attribute is "1" here where the current form writes "true"; both read as true.
             EXPECT_TRUE(anim.cacheLight);
         }},
        // A frame list holds its frames as bare paths: a blank in one once cut the path in two.
        {"a frame path holding a blank reads back whole",
         R"(<SysVars><Animations><animRes name="w" type="0" tokens="1 &quot;/images/walk a.png&quot; 100 /images/b.png 100" cacheLight="0"/></Animations></SysVars>)",
         [](SysVars& s) {
             const auto& anim = s.assets.Animations.getCurVal(true)->at(L"w");
             // The leading 1 is followed by pairs of path and number. The quoted path counts as
             // one token, so the list has five and not six.
             EXPECT_EQ(anim.tokens, (std::vector<std::wstring>{L"1", L"/images/walk a.png", L"100", L"/images/b.png", L"100"}));
             // And is written quoted again.
             pugi::xml_document again;
             // The document serves as the parent node here, so "SysVars" becomes its top element.
             ASSERT_TRUE(s.SaveToData(again));
             // Only the path with the blank gets quotes; /images/b.png is written bare.
             // EXPECT_STREQ compares the characters, where EXPECT_EQ would compare the two
             // pointers.
             EXPECT_STREQ(again.select_node("//animRes").node().attribute("tokens").value(),
                          "1 \"/images/walk a.png\" 100 /images/b.png 100");
         }},
        {"a dialog script outside the project loads as unset",
         R"(<SysVars><Settings sysMsgboxScript="/scripts/../../../etc/passwd"/></SysVars>)",
         [](SysVars& s) { EXPECT_TRUE(s.script.sysMsgboxScript.getCurVal(true) == kmr::NFilepath()); }},
        {"a dialog script inside the project is kept",
         R"(<SysVars><Settings sysMsgboxScript="/scripts/dialog.txt"/></SysVars>)",
         [](SysVars& s) { EXPECT_EQ(s.script.sysMsgboxScript.getCurVal(true).GetFilepath(), L"/scripts/dialog.txt"); }},
        {"a macro whose pattern does not compile is dropped",
         R"(<SysVars><Macros><info regex="([" result="x"/><info regex="^a" result="b"/></Macros>)"
         R"(<StringMacros><info regex="*" result="y"/></StringMacros></SysVars>)",
         [](SysVars& s) {
             const auto& macros = s.script.Macros.getCurVal(true).Get();
             // Two macros were in the text. One bad pattern costs only its own entry, not the
             // table or the load.
             EXPECT_EQ(macros.size(), 1u);
             ASSERT_TRUE(macros.contains(L"^a"));
             // The save holds only the text of the pattern, so the compiled form has to be made
             // again during the load.
             EXPECT_TRUE(macros.at(L"^a").compiled.IsValid());
             // A lone * has nothing to repeat and does not compile, which leaves this table empty.
             EXPECT_TRUE(s.script.StringMacros.getCurVal(true)->empty());
         }},
    };
    for (const Case& c : cases) {
        // Adds the description of the case to failures reported from inside its check.
        SCOPED_TRACE(c.what);
        const std::shared_ptr<SysVars> loaded = LoadText(c.xml);
        // Ends the whole test on a null record, so the remaining cases do not run.
        ASSERT_TRUE(loaded);
        c.check(*loaded);
    }
    EXPECT_TRUE(log.Contains(L"the saved screen-space stack is empty; loading it with 'vn_screen_space_main'"));
    // The message shows the path as it stands in the save, before any resolving of the ".." parts.
    EXPECT_TRUE(log.Contains(L"invalid path:'/scripts/../../../etc/passwd' in the saved sysMsgboxScript"));
    // A dropped macro is reported with both its pattern and its result, so its author can find it.
    EXPECT_TRUE(log.Contains(L"invalid macro expression. src:([, dest:x"));
    EXPECT_TRUE(log.Contains(L"invalid macro expression. src:*, dest:y"));
}

// In contrast to the damaged saves above, these give no record at all: no SysVars element, a
// wrongly named element among the button groups, and a button group without its names.
TEST_F(SysVarsDataTest, MalformedSavesLoadAsNothing) {
    // The first string is the source text of the check that fails in the loader, as it appears in
    // the log. Rewording that condition in the loader means changing it here too.
    const std::pair<const char*, std::string> cases[] = {
        {"sysVarsNode", "<Other/>"},
        {"tstring(child.name()) == L\"btn_wait_group_prefix\"",
         R"(<SysVars><Settings><btn_wait_group_prefixes><group prefix="a"><names/></group></btn_wait_group_prefixes></Settings></SysVars>)"},
        {"names_node",
         R"(<SysVars><Settings><btn_wait_group_prefixes><btn_wait_group_prefix prefix="a"/></btn_wait_group_prefixes></Settings></SysVars>)"},
    };
    for (const auto& [condition, xml] : cases) {
        EXPECT_FALSE(LoadText(xml)) << condition;
        // The log still holds the messages of earlier cases. As the three conditions differ, each
        // match can only come from its own case.
        EXPECT_TRUE(log.Contains(L"FAILED CHECK: " + NHelper::Utf8ToWString(condition))) << condition;
    }
}

TEST_F(SysVarsDataTest, AShaderlessAutoShaderIsNotSaved) {
    // Without a shader object nothing is applied, so there is nothing to keep.
    SysVars sys;
    // A layer range of 2 to 5 is given, so it is the null shader alone that keeps the element out
    // of the save.
    sys.display.shader_auto_applied.getCurValForWrite() = {2, 5, nullptr};
    EXPECT_FALSE(Save(sys)->child("Slot").child("SysVars").child("Settings").child("shader_auto_applied"));

    const auto loaded = LoadText(
        R"(<SysVars><Settings><shader_auto_applied shader_auto_applied.layer_min="2" shader_auto_applied.layer_max="5"><NShader/></shader_auto_applied></Settings></SysVars>)");
    ASSERT_TRUE(loaded);
    // The layer range is taken over even though the empty NShader element yields no shader. Code
    // that uses a loaded record has to expect a range with a null shader.
    EXPECT_EQ(loaded->display.shader_auto_applied.getCurVal(true).layer_min, 2);
    EXPECT_EQ(loaded->display.shader_auto_applied.getCurVal(true).layer_max, 5);
    EXPECT_FALSE(loaded->display.shader_auto_applied.getCurVal(true).shader);
}

TEST_F(SysVarsDataTest, AVariableThatCannotBeWrittenFailsTheSaveButNotTheOthers) {
    SysVars sys;
    auto& vars = sys.script.Variables.getCurValForWrite().Write();
    vars[L"good"] = VNVar(1.0f, VNVarRange::DATA);
    vars[L"broken"] = VNVar(2.0f, VNVarRange::DATA);
    // The entry keeps its name and range but has no value to write.
    vars[L"broken"].value = nullptr;

    pugi::xml_document doc;
    // The result covers the whole record: one unwritable variable makes it false, though the
    // document still receives the rest.
    EXPECT_FALSE(sys.SaveToData(doc.append_child("Slot")));
    const pugi::xml_node saved = doc.child("Slot").child("SysVars").child("Variables");
    // The table is written in key order, so "broken" comes before "good". Finding "good" shows
    // that the loop goes on after the failure.
    EXPECT_TRUE(saved.find_child_by_attribute("vnvar", "name", "good"));
    // The failed variable must not leave a half-written element behind either.
    EXPECT_FALSE(saved.find_child_by_attribute("vnvar", "name", "broken"));
}

TEST_F(SysVarsDataTest, GlobalVariablesLoadIntoTheLatestTable) {
    SetLine(4);
    store.Add(L"cleared", VNVar(true, VNVarRange::GLOBAL));
    store.Add(L"route", VNVar(L"global value", VNVarRange::GLOBAL));

    // A slot's DATA variable of the same name keeps its loaded value; the error names it.
    SysVars sys;
    sys.script.Variables.getCurValForWrite().Write()[L"route"] = VNVar(L"slot value", VNVarRange::DATA);
    // A name that is already taken is only logged; the load still counts as a success.
    ASSERT_TRUE(sys.LoadGlobalVars());

    const auto& vars = sys.script.Variables.getCurVal(true).Get();
    EXPECT_TRUE(vars.at(L"cleared").GetBool());
    // The range comes back from the document with the value, so the variable is still known as a
    // global one.
    EXPECT_EQ(vars.at(L"cleared").range, VNVarRange::GLOBAL);
    EXPECT_EQ(vars.at(L"route").GetString(), L"slot value");
    EXPECT_TRUE(log.Contains(L"attempting to load global var: 'route' that is already loaded"));
    // The table of the line itself took them: no new version.
    EXPECT_EQ(sys.script.Variables.GetVersions().size(), 1u);
}

TEST_F(SysVarsDataTest, AGlobalVariableWithoutAValueStopsTheLoad) {
    store.Add(L"first", VNVar(1.0f, VNVarRange::GLOBAL));
    // Made by hand because Add() expects SaveObjToData() to succeed, which needs a value. The
    // element has a name but no value child, and it stands between two good entries.
    store.doc.child("GlobalVars").append_child("vnvar").append_attribute("name") = "empty";
    store.Add(L"after", VNVar(2.0f, VNVarRange::GLOBAL));

    SysVars sys;
    EXPECT_FALSE(sys.LoadGlobalVars());
    const auto& vars = sys.script.Variables.getCurVal(true).Get();
    // What was loaded before the failure stays in the table. A false result therefore does not
    // mean that the table is unchanged.
    EXPECT_TRUE(vars.contains(L"first"));
    EXPECT_FALSE(vars.contains(L"empty"));
    // The load ends at the bad entry and does not skip it, so the good entry behind it is not
    // reached.
    EXPECT_FALSE(vars.contains(L"after"));
    EXPECT_TRUE(log.Contains(L"FAILED CHECK: var.value"));
}

} // namespace
