// The synchronised sound and the sound checker following their targets: state, position and
// volume; firing once at a play time; and their saved forms, found again by the target's name.

#include <pugixml.hpp>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/NovelStateSwitch.h"
#include "core/ObjFactory.h"
#include "media/Music.h"
#include "media/SoundFollowers.h"
#include "media/SoundPlayer.h"
#include "media/SoundPlayerComponent.h"
#include "objects/Empty.h"
#include "SoundWorld.h"

namespace kmr {
namespace {

class SoundFollowersTest : public test::SoundWorld {
protected:
    static std::shared_ptr<NSyncSound> Sync(const std::wstring& target, float volume = 100.0f) {
        return Add(NSyncSound::Create(L"echo", L"/SFX/loop.wav", target, volume));
    }
    static std::shared_ptr<NSoundChecker> Checker(const std::wstring& name, const std::wstring& target, float ms,
                                                  const std::wstring& command) {
        return Add(NSoundChecker::Create(name, target, ms, command));
    }
    static float Ms(NSound& sound) { return sound.GetPlayer()->getPositionMs(); }
};

TEST_F(SoundFollowersTest, OnlySoundObjectsAreTargets) {
    Add(std::make_shared<NEmpty>(L"group"));
    auto echo = Sync(L"vn_none");
    EXPECT_EQ(echo, nullptr);
    EXPECT_TRUE(log.Contains(L"could not find proper target: vn_none"));
    EXPECT_EQ(NSyncSound::Create(L"echo", L"/SFX/loop.wav", L"group", 100.0f), nullptr);
    EXPECT_TRUE(log.Contains(L"could not find proper target: group"));
    EXPECT_EQ(NSoundChecker::Create(L"cue", L"group", 0.0f, L"globalvar x = 1"), nullptr);

    auto effect = Effect(L"door", true);
    auto first = Sync(L"door");
    ASSERT_TRUE(first);
    // Another synchronised sound is no target.
    EXPECT_EQ(NSyncSound::Create(L"echo2", L"/SFX/loop.wav", L"echo", 100.0f), nullptr);
    EXPECT_TRUE(log.Contains(L"could not find proper target: echo"));
    auto music = Add(NMusic::Create(L"vn_sysBGM", NFilepath(L"/BGM/theme.wav"), true, 100.0f));
    EXPECT_TRUE(NSoundChecker::Create(L"cue", L"vn_sysBGM", 10.0f, L"globalvar x = 1"));
}

TEST_F(SoundFollowersTest, ASynchronisedSoundFollowsItsTargetsStatePositionAndLife) {
    auto door = Effect(L"door", true);
    auto echo = Sync(L"door");
    ASSERT_TRUE(door && echo);
    SoundPlayer* own = echo->GetObjComponent<CSoundPlayer>()->player.get();
    Frame(100.0);
    EXPECT_EQ(own->cur_source_status(), PlayState::playing);
    EXPECT_EQ(own->GetSource().gain(), 1.0f);

    // Pause: paused in the same frame, and while the target does not play its position is
    // taken every frame in which the two differ.
    SetPlayState(*door, PlayState::paused);
    Frame(50.0);
    EXPECT_EQ(own->cur_source_status(), PlayState::paused);
    EXPECT_FLOAT_EQ(own->getPositionMs(), Ms(*door));
    door->GetPlayer()->setPositionMs(300.0f);
    Frame(0.0);
    EXPECT_FLOAT_EQ(own->getPositionMs(), 300.0f);
    own->setPositionMs(10.0f);
    Frame(0.0);
    EXPECT_FLOAT_EQ(own->getPositionMs(), 300.0f);

    // Resume: both play on in step.
    SetPlayState(*door, PlayState::playing);
    Frame(0.0);
    EXPECT_EQ(own->cur_source_status(), PlayState::playing);
    Frame(100.0);
    EXPECT_FLOAT_EQ(own->getPositionMs(), Ms(*door));

    // Stop: stopped.
    SetPlayState(*door, PlayState::stopped);
    Frame(10.0);
    EXPECT_EQ(own->cur_source_status(), PlayState::stopped);

    // The target goes: so does the synchronised sound, at its next update.
    door->Destroy();
    Frame(10.0);
    EXPECT_FALSE(Alive(*echo));
}

TEST_F(SoundFollowersTest, TheVolumeIsTheTargetsScaledByItsOwnUnlessBothTween) {
    auto door = Effect(L"door", true);
    auto echo = Sync(L"door", 50.0f);
    ASSERT_TRUE(door && echo);
    SetNumber(L"vn_sysSfxVolume", 80.0f);
    SoundPlayer* own = echo->GetObjComponent<CSoundPlayer>()->player.get();
    const auto push_tween = [](NObj& obj) {
        TweenInfo tween(&obj, TweenType::Volume, TweenMethod::Linear, {TweenInfo::DurationType::total_time_ms, 10000},
                        {100.0f}, {99.0f}, false);
        ASSERT_TRUE(obj.GetAbstractState(NStateGetMethod::PUSH).GetComponent<CTweenCtrl>()->PushTween(tween));
    };
    Frame();
    EXPECT_FLOAT_EQ(own->GetSource().gain(), 0.4f);  // 0.8 × 50 %
    push_tween(*door);
    Frame();
    // (No tween manager: the tweens run but hold their values.) One tweening: still scaled.
    EXPECT_FLOAT_EQ(own->GetSource().gain(), 0.4f);
    push_tween(*echo);
    Frame();
    // Both tween: exactly the target's.
    EXPECT_FLOAT_EQ(own->GetSource().gain(), 0.8f);

    // Edit mode without the editor's switch: silent, still following.
    CoreHelper::CoreVars().gameplaymode = false;
    Frame();
    EXPECT_EQ(own->GetSource().gain(), 0.0f);
    EXPECT_EQ(own->cur_source_status(), PlayState::playing);

    // The "0" form starts silent.
    CoreHelper::CoreVars().gameplaymode = true;
    auto quiet = Add(NSyncSound::Create(L"quiet", L"/SFX/loop.wav", L"door", 0.0f));
    ASSERT_TRUE(quiet);
    Frame();
    EXPECT_EQ(quiet->GetObjComponent<CSoundPlayer>()->player->GetSource().gain(), 0.0f);
}

TEST_F(SoundFollowersTest, ATargetWithoutAPlayerIsFollowedSilentlyAndNeverFires) {
    auto silent = Add(NSound::Create(L"silent", L"none", true, 100.0f));
    ASSERT_TRUE(silent);
    auto echo = Sync(L"silent");
    auto cue = Checker(L"cue", L"silent", 0.0f, L"globalvar fired = 1");
    ASSERT_TRUE(echo && cue);
    for (int frame = 0; frame < 3; ++frame) Frame();
    SoundPlayer* own = echo->GetObjComponent<CSoundPlayer>()->player.get();
    EXPECT_EQ(own->cur_source_status(), PlayState::stopped);
    EXPECT_EQ(own->GetSource().gain(), 0.0f);
    EXPECT_TRUE(Alive(*cue));
    EXPECT_EQ(Value(L"fired"), L"");
}

TEST_F(SoundFollowersTest, ACheckerFiresOnceInPlayModeWhenItsTargetReachesTheTime) {
    ASSERT_EQ(Run(L"globalvar order = 0"), CommandResult::success);
    ASSERT_EQ(Run(L"globalvar x = 5"), CommandResult::success);
    // A looping target: a voice would end outside play mode, and its checkers with it.
    auto voice = Effect(L"anna", true);
    ASSERT_TRUE(voice);
    auto never = Checker(L"never", L"anna", 5000.0f, L"globalvar order = 99");
    auto late = Checker(L"late", L"anna", 100.0f, L"globalvar order = order * 10 + 1");
    auto early = Checker(L"early", L"anna", 90.0f, L"globalvar order = order * 10 + 2");
    auto braces = Checker(L"braces", L"anna", 50.0f, L"globalvar got = {{x}}");
    ASSERT_TRUE(never && late && early && braces);

    // Edit mode: followed, never fired.
    CoreHelper::CoreVars().gameplaymode = false;
    Frame(200.0);
    EXPECT_TRUE(Alive(*late));
    EXPECT_EQ(Value(L"order"), L"0");
    ASSERT_EQ(Run(L"globalvar x = 7"), CommandResult::success);

    // Play mode: every checker whose time has come fires in this frame, in tree order (not by
    // trigger time), with the braces' values at firing time.
    CoreHelper::CoreVars().gameplaymode = true;
    Frame(0.0);
    EXPECT_EQ(Value(L"order"), L"12");
    EXPECT_EQ(Value(L"got"), L"7");
    EXPECT_FALSE(Alive(*late));
    EXPECT_FALSE(Alive(*early));
    EXPECT_FALSE(Alive(*braces));
    EXPECT_TRUE(Alive(*never));
    Frame(100.0);
    EXPECT_EQ(Value(L"order"), L"12");

    // The target ends: so does the checker that never fired.
    voice->Destroy();
    Frame(10.0);
    EXPECT_FALSE(Alive(*never));
    EXPECT_EQ(Value(L"order"), L"12");
}

TEST_F(SoundFollowersTest, APastedValueStaysOneArgument) {
    ASSERT_EQ(Run(L"globalvar x = \"a | b\""), CommandResult::success);
    auto voice = Voice(L"anna", L"long.wav");
    auto cue = Checker(L"cue", L"anna", 0.0f, L"globalvar got = {{x}}");
    ASSERT_TRUE(voice && cue);
    Frame();
    EXPECT_FALSE(Alive(*cue));
    EXPECT_EQ(Value(L"got"), L"a | b");
}

TEST_F(SoundFollowersTest, ARollbackRevivesAFiredCheckerWhichFiresAgain) {
    // The editor's steps. A rollback moves the line back, drops the system state's later
    // versions and updates the scene at the line: moving the line alone leaves a later value in
    // place until something reads it while editing, and test play would start from it. Test
    // play runs on a copy of the state, every write at its line + 1; stopping drops the copy
    // and rolls back to that line.
    const auto roll_back_to = [](int line) {
        SetLine(line);
        Sys().EraseFutureVersions();
        CObjMgr::GetInstance().RemoveEntitiesFromLine(line + 1);
    };
    const auto start_play = [](int line) {
        SceneLineContext().gamemode_triggerline = line;
        test::SetPlayMode(true);
        CoreHelper::PushVNStateCopy();
    };
    const auto stop_play = [&](int line) {
        CoreHelper::RevertVNState();
        test::SetPlayMode(false);
        roll_back_to(line);
    };

    test::SetPlayMode(false);
    SetLine(1);
    ASSERT_EQ(Run(L"globalvar fired = 0"), CommandResult::success);
    auto voice = Effect(L"anna", true);
    auto cue = Checker(L"cue", L"anna", 50.0f, L"globalvar fired = fired + 1");
    ASSERT_TRUE(voice && cue);
    SetLine(6);
    ASSERT_EQ(Run(L"globalvar fired = 5"), CommandResult::success);
    roll_back_to(4);

    start_play(4);
    Frame(100.0);
    EXPECT_FALSE(Alive(*cue));
    EXPECT_EQ(Value(L"fired"), L"1");

    // Back before the firing: the checker lives again and fires once more in the next play.
    stop_play(4);
    EXPECT_TRUE(Alive(*cue));
    EXPECT_EQ(Value(L"fired"), L"0");
    start_play(4);
    Frame(10.0);
    EXPECT_FALSE(Alive(*cue));
    EXPECT_EQ(Value(L"fired"), L"1");
    Frame(10.0);
    EXPECT_EQ(Value(L"fired"), L"1");
    stop_play(4);
}

TEST_F(SoundFollowersTest, SavedFollowersFindTheirTargetsAgainAndOlderSavesAreDropped) {
    auto door = Effect(L"door", true);
    auto echo = Sync(L"door");
    auto cue = Checker(L"cue", L"door", 5000.0f, L"globalvar fired = {{x}}");
    ASSERT_TRUE(door && echo && cue);
    Frame();
    pugi::xml_document doc;
    CObjMgr::SaveObjToDataDFS(doc, echo);
    CObjMgr::SaveObjToDataDFS(doc, cue);
    const pugi::xml_node echo_node = doc.first_child();
    const pugi::xml_node cue_node = echo_node.next_sibling();
    EXPECT_STREQ(echo_node.child("properties").attribute("filepath").as_string(), "/sfx/loop.wav");
    EXPECT_STREQ(echo_node.child("properties").attribute("_target_name").as_string(), "door");
    EXPECT_STREQ(cue_node.child("properties").attribute("_command").as_string(), "globalvar fired = {{x}}");
    EXPECT_FLOAT_EQ(cue_node.child("properties").attribute("_command_trigger_ms").as_float(), 5000.0f);

    echo->Destroy();
    cue->Destroy();
    auto echo_back = std::dynamic_pointer_cast<NSyncSound>(CreateFromData_DFS(echo_node));
    auto cue_back = std::dynamic_pointer_cast<NSoundChecker>(CreateFromData_DFS(cue_node));
    ASSERT_TRUE(echo_back && cue_back);
    EXPECT_EQ(cue_back->GetCommand(), L"globalvar fired = {{x}}");
    EXPECT_FLOAT_EQ(cue_back->GetTriggerMs(), 5000.0f);
    EXPECT_EQ(echo_back->GetObjComponent<CSoundPlayer>()->player->cur_source_status(), PlayState::playing);
    // Their first updates find the target by name.
    SetPlayState(*door, PlayState::paused);
    echo_back->Update();
    cue_back->Update();
    EXPECT_EQ(FailedChecks(L"result.is_valid_search && result.foundEntity"), 0);
    EXPECT_EQ(echo_back->GetObjComponent<CSoundPlayer>()->player->cur_source_status(), PlayState::paused);

    for (pugi::xml_node node : {echo_node, cue_node}) node.child("properties").remove_attribute("_target_name");
    log.Clear();
    EXPECT_EQ(CreateFromData_DFS(echo_node), nullptr);
    EXPECT_EQ(CreateFromData_DFS(cue_node), nullptr);
    EXPECT_TRUE(log.Contains(L"saved synchronised sound 'echo' has no target name and is not loaded"));
    EXPECT_TRUE(log.Contains(L"saved sound checker 'cue' has no target name and is not loaded"));
}

} // namespace
} // namespace kmr
