// The music and sound commands on a loopback device: what each line makes,
// replaces, refuses and changes, with the tone files of the sound fixture.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "commands/CmdHandlerVoice.h"
#include "media/Music.h"
#include "media/SoundFollowers.h"
#include "media/SoundWorld.h"
#include "scene/Obj.h"
#include "state/SoundVars.h"
#include "text/Backlog.h"

namespace kmr::test {
namespace {

// Fixture for the music and effect lines. Both helpers need a non-null object, so the tests assert
// that the creating line succeeded before they look the object up. VolumeOf reads the current
// state, in percent: 100 is full and 0 is a silent start.
class SoundCommandTest : public SoundWorld {
protected:
    static float VolumeOf(const NObjPtr& obj) { return Current(obj).GetComponent<CVolume>()->val; }
    static NType TypeOf(const NObjPtr& obj) { return obj->GetType(); }
};

// Each line on a fresh scene: its result and the object it leaves under a name
// (empty: none).
TEST_F(SoundCommandTest, LinesGiveTheirResults) {
    // The setup lines are asserted to succeed, so the result under test belongs to line alone;
    // made and absent are looked at only when filled in.
    struct Case {
        std::vector<std::wstring> setup;
        std::wstring line;
        CommandResult result;
        std::wstring made;   // an object alive afterwards under this name
        std::wstring absent; // no object under this name
    };
    // A first argument without a full stop is the object's name, so bgm title lacks its file and
    // is refused, while bgm theme.wav falls back to the name vn_sysBGM. Targets are treated in two
    // ways: syncSound and soundChecker need an existing one and fail on nobody, but volume, pause
    // and play succeed with nothing to act on. An effect can't take the name of a piece of music
    // that exists, and the music survives the attempt.
    const std::vector<Case> cases = {
        {{}, L"bgm theme.wav", CommandResult::success, L"vn_sysBGM", L""},
        {{}, L"bgm title theme.wav", CommandResult::success, L"title", L"vn_sysBGM"},
        {{}, L"bgm title", CommandResult::invalid_tokens, L"", L"title"},
        // A full stop in the first argument makes it the file; the next token is
        // only the repeat keyword's place. No such file under BGM/.
        {{}, L"bgm a.b theme.wav", CommandResult::failed, L"", L"a.b"},
        {{}, L"bgm0 theme.wav repeat", CommandResult::success, L"vn_sysBGM", L""},
        {{}, L"bgm ../theme.wav", CommandResult::failed, L"", L"vn_sysBGM"},
        {{}, L"soundEffect door short.wav", CommandResult::success, L"door", L""},
        {{}, L"soundEffect door missing.wav", CommandResult::failed, L"", L"door"},
        {{}, L"soundEffect door ../../short.wav", CommandResult::failed, L"", L"door"},
        {{L"bgm title theme.wav"}, L"soundEffect title short.wav", CommandResult::failed, L"title", L""},
        {{L"bgm theme.wav"}, L"syncSound echo /SFX/loop.wav vn_sysBGM", CommandResult::success, L"echo", L""},
        {{L"bgm theme.wav"}, L"syncSound echo /SFX/loop.wav nobody", CommandResult::failed, L"", L"echo"},
        {{L"timer tick 100000 var x 1"}, L"syncSound echo /SFX/loop.wav tick", CommandResult::failed, L"", L"echo"},
        {{L"bgm theme.wav"}, L"soundChecker cue vn_sysBGM 500 var x 1", CommandResult::success, L"cue", L""},
        {{L"bgm theme.wav"}, L"soundChecker cue vn_sysBGM soon var x 1", CommandResult::invalid_tokens, L"", L"cue"},
        {{L"bgm theme.wav"}, L"soundChecker cue nobody 500 var x 1", CommandResult::failed, L"", L"cue"},
        {{}, L"loopRegion 1000 5000", CommandResult::failed, L"", L""},
        {{L"bgm title theme.wav"}, L"loopRegion title 1000", CommandResult::invalid_tokens, L"title", L""},
        {{L"bgm title theme.wav"}, L"loopRegion other 1000 5000", CommandResult::failed, L"title", L""},
        {{L"bgm title theme.wav"}, L"loopRegion title 1000 5000", CommandResult::success, L"title", L""},
        {{L"soundEffect door short.wav"}, L"volume door 50", CommandResult::invalid_tokens, L"door", L""},
        {{}, L"volume nobody 50%", CommandResult::success, L"", L""},
        {{}, L"pause nobody", CommandResult::success, L"", L""},
        {{}, L"play nobody", CommandResult::success, L"", L""},
        {{}, L"bgmAutoContinue yes", CommandResult::invalid_tokens, L"", L""},
        {{}, L"logAmplitude 1", CommandResult::invalid_tokens, L"", L""},
    };
    for (const Case& c : cases) {
        const std::string line(c.line.begin(), c.line.end());
        for (const std::wstring& setup : c.setup) ASSERT_EQ(Run(setup), CommandResult::success) << line << log.Text();
        EXPECT_EQ(Run(c.line), c.result) << line << log.Text();
        if (!c.made.empty()) {
            const NObjPtr obj = Find(c.made);
            EXPECT_TRUE(obj && Alive(*obj)) << line;
        }
        if (!c.absent.empty()) {
            const NObjPtr obj = Find(c.absent);
            // An object that can still be found but is no longer alive counts as absent, so both
            // parts are tested.
            EXPECT_FALSE(obj && Alive(*obj)) << line;
        }
        // Gives the next case a fresh scene. The calls stay paired, because gtest runs SetUp
        // before the first case and TearDown after the last.
        TearDown();
        SetUp();
    }
}

TEST_F(SoundCommandTest, StartVolumeFollowsTheZeroSuffix) {
    ASSERT_EQ(Run(L"bgm theme.wav"), CommandResult::success);
    EXPECT_EQ(VolumeOf(Find(L"vn_sysBGM")), 100.0f);
    ASSERT_EQ(Run(L"bgm0 calm short.wav"), CommandResult::success);
    EXPECT_EQ(VolumeOf(Find(L"calm")), 0.0f);
    EXPECT_EQ(TypeOf(Find(L"calm")), NType::sysBackgroundMusic);
    ASSERT_EQ(Run(L"soundEffect0 door short.wav"), CommandResult::success);
    EXPECT_EQ(VolumeOf(Find(L"door")), 0.0f);
    EXPECT_EQ(TypeOf(Find(L"door")), NType::sound_effect);
}

TEST_F(SoundCommandTest, AutoContinueKeepsTheSameFileOnly) {
    ASSERT_EQ(Run(L"bgmAutoContinue true"), CommandResult::success);
    ASSERT_EQ(Run(L"bgm theme.wav"), CommandResult::success);
    const NObjPtr first = Find(L"vn_sysBGM");
    log.Clear();
    EXPECT_EQ(Run(L"bgm theme.wav"), CommandResult::skipped);
    EXPECT_TRUE(log.Contains(L"skipping command since same file: theme.wav")) << log.Text();
    EXPECT_EQ(Find(L"vn_sysBGM"), first);
    EXPECT_TRUE(Alive(*first));

    // Another file under the same name replaces the music. The pointer kept in first allows the
    // old object to be asked whether it is still alive.
    ASSERT_EQ(Run(L"bgm short.wav"), CommandResult::success);
    EXPECT_NE(Find(L"vn_sysBGM"), first);
    EXPECT_FALSE(Alive(*first));

    ASSERT_EQ(Run(L"bgmAutoContinue false"), CommandResult::success);
    EXPECT_FALSE(CoreHelper::SoundVars().bgmAutoContinue.getCurVal(true));
    const NObjPtr second = Find(L"vn_sysBGM");
    ASSERT_EQ(Run(L"bgm short.wav"), CommandResult::success);
    EXPECT_NE(Find(L"vn_sysBGM"), second);
}

TEST_F(SoundCommandTest, LogAmplitudeSwitches) {
    ASSERT_EQ(Run(L"logAmplitude true"), CommandResult::success);
    EXPECT_TRUE(CoreHelper::SoundVars().logAmplitude.getCurVal(true));
    ASSERT_EQ(Run(L"logAmplitude false"), CommandResult::success);
    EXPECT_FALSE(CoreHelper::SoundVars().logAmplitude.getCurVal(true));
}

TEST_F(SoundCommandTest, LoopRegionReachesTheMusic) {
    ASSERT_EQ(Run(L"bgm theme.wav"), CommandResult::success);
    ASSERT_EQ(Run(L"bgm title short.wav"), CommandResult::success);
    ASSERT_EQ(Run(L"loopRegion title 100 900"), CommandResult::success);
    auto* title = dynamic_cast<NMusic*>(Find(L"title").get());
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->GetState(NStateGetMethod::CURRENT)._loop_region, (CoreMath::Vector2<int>{100, 900}));

    // With no name given, the region goes to music found by its type. The numbers differ from
    // title's 100 and 900, so a region left by the earlier line can't pass for this one.
    ASSERT_EQ(Run(L"loopRegion 1000 1500"), CommandResult::success);
    auto* first = dynamic_cast<NMusic*>(getObjWithType(NType::sysBackgroundMusic).get());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetState(NStateGetMethod::CURRENT)._loop_region, (CoreMath::Vector2<int>{1000, 1500}));
}

// Targets are listed "a, b": a comma ends a target token and the next token is another.
TEST_F(SoundCommandTest, VolumeTweensToOrByTheValue) {
    ASSERT_EQ(Run(L"soundEffect door loop.wav repeat"), CommandResult::success);
    ASSERT_EQ(Run(L"soundEffect bell loop.wav repeat"), CommandResult::success);
    // The percent sign is required, and a3 selects tween method 3. Both targets get a tween of
    // their own from the current 100 to the given 50.
    ASSERT_EQ(Run(L"volume door, bell 50% 1000 a3"), CommandResult::success);
    for (const wchar_t* name : {L"door", L"bell"}) {
        const auto& tweens = Tweens(Find(name));
        ASSERT_EQ(tweens.size(), 1u);
        EXPECT_EQ(tweens.front().initVals, std::vector<float>{100.0f});
        EXPECT_EQ(tweens.front().destVals, std::vector<float>{50.0f});
        EXPECT_EQ(static_cast<int>(tweens.front().method), 3);
    }
    // volume2 adds to the value instead of setting it. No frame has run since the first tween was
    // made, so the volume is still 100 and the goal is 100 - 20 = 80, not 50 - 20 = 30.
    ASSERT_EQ(Run(L"volume2 door -20% 500"), CommandResult::success);
    const auto& tweens = Tweens(Find(L"door"));
    ASSERT_FALSE(tweens.empty());
    EXPECT_EQ(tweens.back().destVals, std::vector<float>{80.0f});
}

// The timer has no play state and is passed over.
TEST_F(SoundCommandTest, PauseAndPlaySetThePlayState) {
    ASSERT_EQ(Run(L"soundEffect door loop.wav repeat"), CommandResult::success);
    ASSERT_EQ(Run(L"timer tick 100000 var x 1"), CommandResult::success);
    const NObjPtr door = Find(L"door");
    ASSERT_EQ(Recorded(*door), PlayState::playing);
    ASSERT_EQ(Run(L"pause door, tick"), CommandResult::success);
    EXPECT_EQ(Recorded(*door), PlayState::paused);
    ASSERT_EQ(Run(L"play door, tick"), CommandResult::success);
    EXPECT_EQ(Recorded(*door), PlayState::playing);
}

// Lines from a script file fetch the file first and create nothing until it is
// there; lines run by objects load it while the object is made.
TEST_F(SoundCommandTest, OnlyScriptLinesWaitForTheirFile) {
    // In this test 1 marks a line run by an object and 0 a line from a script file. The first
    // finishes in one go; the second may ask to be run again.
    parseType = 1;
    EXPECT_EQ(Run(L"soundEffect door loop.wav repeat"), CommandResult::success);
    parseType = 0;
    const CommandResult first = Run(L"bgm title theme.wav");
    // Both results are right, since the file may be ready before the line looks for it. Only while
    // it is awaited is the absence of title checked.
    EXPECT_TRUE(first == CommandResult::wait_threaded_resource_fetch || first == CommandResult::success);
    if (first == CommandResult::wait_threaded_resource_fetch) {
        EXPECT_EQ(Find(L"title"), nullptr);
    }
    EXPECT_EQ(Run(L"bgm other ../theme.wav"), CommandResult::failed);
}

// A checker made by its line fires its command once the target has played its time.
TEST_F(SoundCommandTest, ACheckerLineFiresWhenItsTargetReachesTheTime) {
    ASSERT_EQ(Run(L"soundEffect door loop.wav repeat"), CommandResult::success);
    ASSERT_EQ(Run(L"soundChecker cue door 100 globalvar fired = fired + 1"), CommandResult::success);
    // The variable has to exist before the checker's command reads it. Creating it after the
    // checker is early enough, because no frame has run yet.
    ASSERT_EQ(Run(L"globalvar fired = 0"), CommandResult::success);
    const NObjPtr cue = Find(L"cue");
    ASSERT_TRUE(cue);
    // Each frame is 60 ms against a limit of 100 ms: at 60 nothing fires, at 120 the command runs
    // and fired becomes 1. The third frame shows that it runs once and that the checker is gone
    // afterwards.
    Frame(60.0);
    EXPECT_EQ(Value(L"fired"), L"0") << log.Text();
    EXPECT_TRUE(Alive(*cue)) << log.Text();
    Frame(60.0);
    EXPECT_EQ(Value(L"fired"), L"1") << log.Text();
    Frame(60.0);
    EXPECT_EQ(Value(L"fired"), L"1");
    EXPECT_FALSE(Alive(*cue));
}

// Adds a backlog and voice helpers to the sound fixture. The backlog is made anew in SetUp, after
// the base has set up its scene, so pending voices counted by a test come from that test alone.
class VoiceCommandTest : public SoundCommandTest {
protected:
    void SetUp() override {
        SoundCommandTest::SetUp();
        CoreHelper::Entities().pBacklog = std::make_shared<NBacklog>();
    }
    static NBacklog& Backlog() { return static_cast<NBacklog&>(*CoreHelper::Entities().pBacklog); }
    // Writes the voice settings straight into the state, without a command: how a new voice treats
    // those already playing, and the fade in milliseconds.
    static void SetMethod(std::uint8_t method, std::int32_t fadeMs) {
        CoreHelper::SoundVars().sysVoicePlayConfig.getCurValForWrite() = {method, fadeMs};
    }
    // The voice tweens of an object: their durations.
    static std::vector<double> VolumeFades(const NObjPtr& obj) {
        std::vector<double> times;
        for (const TweenInfo& tween : Tweens(obj)) {
            if (tween.tweenType == TweenType::Volume) times.push_back(tween.duration.time);
        }
        return times;
    }
};

TEST_F(VoiceCommandTest, LinesGiveTheirResults) {
    struct Case {
        std::wstring line;
        CommandResult result;
        std::wstring made;
    };
    // Each row starts on a fresh scene, so voiceReplay finds no voice to repeat although the first
    // row played one. The start number of setAutoVoice has to be numeric, and autoVoice needs a
    // series defined under the name it is given.
    const std::vector<Case> cases = {
        {L"voice anna line.wav", CommandResult::success, L"anna"},
        {L"voice anna missing.wav", CommandResult::failed, L""},
        {L"voice anna ../line.wav", CommandResult::failed, L""},
        {L"voiceReplay", CommandResult::failed_assume_handled, L""},
        {L"setAutoVoice a line_{} soon", CommandResult::invalid_tokens, L""},
        {L"autoVoice anna nothing", CommandResult::failed, L""},
        {L"bgvoice crowd crowd.wav none anna_ 500", CommandResult::success, L"crowd"},
    };
    for (const Case& c : cases) {
        const std::string line(c.line.begin(), c.line.end());
        EXPECT_EQ(Run(c.line), c.result) << line << log.Text();
        if (!c.made.empty()) {
            EXPECT_NE(Find(c.made), nullptr) << line;
        }
        TearDown();
        SetUp();
    }
    // The rows above need play mode, so it is switched off only here. The four commands are then
    // refused, although the first names a file that loads in play mode, and anna is not made.
    test::SetPlayMode(false);
    for (const wchar_t* line : {L"voice anna line.wav", L"voiceReplay", L"autoVoice anna a", L"bgvoice c crowd.wav"}) {
        EXPECT_EQ(Run(line), CommandResult::play_mode_only);
    }
    EXPECT_EQ(Find(L"anna"), nullptr);
}

TEST_F(VoiceCommandTest, RecordsForTheBacklogUnlessAsked) {
    ASSERT_EQ(Run(L"voice anna line.wav volume_anna on_anna"), CommandResult::success);
    // The two words after the file are names of variables. They are kept with the file in
    // lastVoice, from which voiceReplay works, and on the voice itself.
    EXPECT_EQ(CoreHelper::SoundVars().lastVoice, (BacklogVoiceInfo{L"line.wav", L"volume_anna", L"on_anna"}));
    ASSERT_EQ(Backlog().GetPendingVoices().size(), 1u);
    auto* voice = dynamic_cast<NVoice*>(Find(L"anna").get());
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->volume_var, L"volume_anna");
    EXPECT_EQ(voice->var_on, L"on_anna");

    ASSERT_EQ(Run(L"voice ben long.wav noBacklogAddition"), CommandResult::success);
    EXPECT_EQ(Backlog().GetPendingVoices().size(), 1u);
    EXPECT_EQ(CoreHelper::SoundVars().lastVoice.file, L"line.wav");
    ASSERT_EQ(Run(L"voice0 carl line.wav"), CommandResult::success);
    EXPECT_EQ(VolumeOf(Find(L"carl")), 0.0f);
}

TEST_F(VoiceCommandTest, PlayMethodTwoRetiresOnce) {
    ASSERT_EQ(Run(L"voice anna long.wav"), CommandResult::success);
    // The pointer is kept because retiring renames the object, and a search for anna would then
    // miss it.
    const NObjPtr anna = Find(L"anna");
    // Method 0: a new voice leaves the others alone.
    ASSERT_EQ(Run(L"voice ben long.wav"), CommandResult::success);
    EXPECT_EQ(anna->GetName(), L"anna");
    EXPECT_TRUE(VolumeFades(anna).empty());

    SetMethod(2, 300);
    // A voice that cannot load retires nothing.
    EXPECT_EQ(Run(L"voice carl missing.wav"), CommandResult::failed);
    EXPECT_EQ(anna->GetName(), L"anna");
    ASSERT_EQ(Run(L"voice carl line.wav"), CommandResult::success);
    // Retiring shows in two ways: the suffix on the name and a volume fade of the configured
    // length.
    EXPECT_EQ(anna->GetName(), L"anna_auto_destroyed_voice");
    EXPECT_EQ(VolumeFades(anna), std::vector<double>{300.0});
    // The next voice retires carl, and anna keeps its one suffix.
    ASSERT_EQ(Run(L"voice dora line.wav"), CommandResult::success);
    EXPECT_EQ(anna->GetName(), L"anna_auto_destroyed_voice");
    EXPECT_EQ(Find(L"carl_auto_destroyed_voice") != nullptr, true);
}

TEST_F(VoiceCommandTest, ReplayRetiresWithinAFifthOfASecond) {
    ASSERT_EQ(Run(L"voice anna long.wav"), CommandResult::success);
    const NObjPtr anna = Find(L"anna");
    ASSERT_EQ(Run(L"voiceReplay"), CommandResult::success);
    EXPECT_EQ(anna->GetName(), L"anna_auto_destroyed_voice");
    // The replay brings its own fade of 200 ms and retires under method 0 too, where an ordinary
    // voice line would leave anna alone.
    EXPECT_EQ(VolumeFades(anna), std::vector<double>{200.0});
    EXPECT_NE(Find(L"vn_replay_voice"), nullptr);
    // The replay is not recorded again.
    EXPECT_EQ(Backlog().GetPendingVoices().size(), 1u);
}

TEST_F(VoiceCommandTest, ANewVoiceStopsTheBacklogReplay) {
    ASSERT_EQ(Run(L"voice vn_sysVoice_backlogReplay long.wav noBacklogAddition"), CommandResult::success);
    const NObjPtr replay = Find(L"vn_sysVoice_backlogReplay");
    ASSERT_EQ(Run(L"voice anna line.wav"), CommandResult::success);
    // This holds under method 0 as well, which otherwise leaves earlier voices playing: the
    // object's name decides.
    EXPECT_EQ(Recorded(*replay), PlayState::stopped);
}

TEST_F(VoiceCommandTest, AutoVoiceNumbersItsFiles) {
    WriteSound("Voices/line_7.wav", 0.1);
    WriteSound("Voices/line_8.wav", 0.1);
    WriteSound("Voices/line_9.wav", 0.1);
    // The {} in the pattern is filled with the next number, starting at 7, and each success moves
    // it on by one: line_7, line_8, line_9.
    ASSERT_EQ(Run(L"setAutoVoice a line_{}.wav 7"), CommandResult::success);
    for (const wchar_t* expected : {L"line_7.wav", L"line_8.wav", L"line_9.wav"}) {
        ASSERT_EQ(Run(L"autoVoice anna a"), CommandResult::success) << log.Text();
        EXPECT_EQ(CoreHelper::SoundVars().lastVoice.file, expected);
    }
    // Past the files: the number stays for the next try.
    EXPECT_EQ(Run(L"autoVoice anna a"), CommandResult::failed);
    // Three successes took the number from 7 to 10. There is no line_10.wav, and the failed try
    // doesn't count it up.
    EXPECT_EQ(CoreHelper::SoundVars().voiceAutoRes.getCurVal(true)->at(L"a").next_number, 10);

    // A broken pattern is accepted here, because it is first formatted when autoVoice uses it.
    ASSERT_EQ(Run(L"setAutoVoice b line_{:x 7"), CommandResult::success);
    log.Clear();
    EXPECT_EQ(Run(L"autoVoice0 anna b"), CommandResult::failed);
    EXPECT_TRUE(log.Contains(L"could not format: 'line_{:x'")) << log.Text();
}

TEST_F(VoiceCommandTest, BackgroundVoiceReadsItsOptions) {
    // The word none stands for no volume variable. A fade that isn't a number falls back to 300 ms
    // instead of being refused, unlike the start number of setAutoVoice.
    ASSERT_EQ(Run(L"bgvoice crowd crowd.wav none anna_ soon"), CommandResult::success);
    auto* crowd = dynamic_cast<NBGVoice*>(Find(L"crowd").get());
    ASSERT_NE(crowd, nullptr);
    EXPECT_EQ(crowd->volume_var, L"");
    EXPECT_EQ(crowd->pause_on_voice_with_prefix, L"anna_");
    EXPECT_EQ(crowd->fade_total_ms, 300.0f);
    ASSERT_EQ(Run(L"bgvoice0 crowd crowd.wav level x 800"), CommandResult::success);
    crowd = dynamic_cast<NBGVoice*>(Find(L"crowd").get());
    ASSERT_NE(crowd, nullptr);
    EXPECT_EQ(crowd->volume_var, L"level");
    EXPECT_EQ(crowd->fade_total_ms, 800.0f);
    EXPECT_EQ(VolumeOf(Find(L"crowd")), 0.0f);
}

TEST_F(VoiceCommandTest, ContinueReadRetiresUnderMethodZero) {
    ASSERT_EQ(Run(L"voice anna long.wav"), CommandResult::success);
    const NObjPtr anna = Find(L"anna");
    SetMethod(0, 300);
    // Called directly, this retires whatever the method says; method 0 matters only to a new voice
    // line.
    NCommands::RetirePlayingVoices(300);
    EXPECT_EQ(anna->GetName(), L"anna_auto_destroyed_voice");
    EXPECT_EQ(VolumeFades(anna), std::vector<double>{300.0});
}


// The expansion hook the core installs: file tokens a handler hands on raw are expanded where
// the path is made.
void InstallScriptExpansion() {
    // Starts from the hooks already installed and changes one member, so the others keep working.
    FoundationHooks hooks = GetFoundationHooks();
    hooks.expandScriptText = [](const std::wstring& text) { return CVarParserMgr::GetInstance().GetExpanded(text); };
    SetFoundationHooks(std::move(hooks));
}

// A variable whose value holds "{{" names the file of that name: the token is expanded once, by
// the line and by the replay alike.
TEST_F(VoiceCommandTest, AFileTokenIsExpandedOnce) {
    InstallScriptExpansion();
    WriteSound("Voices/{{g}}.wav", 0.1);
    ASSERT_EQ(Run(L"var g = \"missing\""), CommandResult::success);
    // Built from pieces so that the assignment doesn't expand {{g}} itself. The value of f is then
    // {{g}}.wav; a second expansion would give missing.wav, a file this test doesn't write, and
    // the line would fail.
    ASSERT_EQ(Run(L"var f = \"{\" + \"{g}\" + \"}.wav\""), CommandResult::success);
    ASSERT_EQ(Value(L"f"), L"{{g}}.wav");
    // RunTokens hands the tokens over as they are, so {{f}} reaches the handler unexpanded.
    ASSERT_EQ(RunTokens({L"voice", L"anna", L"{{f}}"}), CommandResult::success) << log.Text();
    EXPECT_EQ(CoreHelper::SoundVars().lastVoice.file, L"{{g}}.wav");
    // The replay hands back the recorded file, expanded already.
    ASSERT_EQ(Run(L"voiceReplay"), CommandResult::success) << log.Text();
    EXPECT_NE(Find(L"vn_replay_voice"), nullptr);
}

// A script line that waits for its file runs again once it is there; voices retire at the run
// that makes the new voice, so none is renamed twice.
TEST_F(VoiceCommandTest, ALineThatWaitsForItsFileRenamesNothingTwice) {
    SetMethod(2, 300);
    ASSERT_EQ(Run(L"voice anna long.wav"), CommandResult::success);
    const NObjPtr anna = Find(L"anna");
    parseType = 0;
    // A name no earlier line has used, so the file isn't loaded yet and the first run can ask to
    // wait.
    WriteSound("Voices/fresh.wav", 0.1);
    CommandResult result = Run(L"voice ben fresh.wav");
    // Tries 200 times at most with 5 ms between them, about a second in all, so a fetch that never
    // ends fails the assertion below instead of hanging the test.
    for (int tries = 0; result == CommandResult::wait_threaded_resource_fetch && tries < 200; ++tries) {
        EXPECT_EQ(anna->GetName(), L"anna");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        result = Run(L"voice ben fresh.wav");
    }
    ASSERT_EQ(result, CommandResult::success) << log.Text();
    EXPECT_EQ(anna->GetName(), L"anna_auto_destroyed_voice");
    EXPECT_EQ(VolumeFades(anna), std::vector<double>{300.0});
}

// Each autoVoice line is its own line of the script: going back to the first makes the next
// number 8 again.
TEST_F(VoiceCommandTest, ARollbackTakesTheAutoVoiceNumberBack) {
    for (const char* file : {"Voices/line_7.wav", "Voices/line_8.wav", "Voices/line_9.wav"}) WriteSound(file, 0.1);
    const auto playFrom = [](int line) {
        SceneLineContext().gamemode_triggerline = line - 1;
        SetLine(line);
    };
    playFrom(1);
    ASSERT_EQ(Run(L"setAutoVoice a line_{}.wav 7"), CommandResult::success);
    int line = 1;
    for (const wchar_t* expected : {L"line_7.wav", L"line_8.wav", L"line_9.wav"}) {
        playFrom(++line);
        ASSERT_EQ(Run(L"autoVoice anna a"), CommandResult::success) << log.Text();
        EXPECT_EQ(CoreHelper::SoundVars().lastVoice.file, expected);
    }
    // The editor's rollback to line 2 (after its autoVoice), then play from there.
    test::SetPlayMode(false);
    SetLine(2);
    // A frame of no length lets the rollback take effect without any time passing.
    Frame(0.0);
    EXPECT_EQ(CoreHelper::SoundVars().voiceAutoRes.getCurVal(true)->at(L"a").next_number, 8);
    test::SetPlayMode(true);
    playFrom(3);
    ASSERT_EQ(Run(L"autoVoice anna a"), CommandResult::success) << log.Text();
    EXPECT_EQ(CoreHelper::SoundVars().lastVoice.file, L"line_8.wav");
}

} // namespace
} // namespace kmr::test
