// Sound effects, voices and background voices in a scene, on a loopback device and a clock
// stepped by hand: their gains from the volume settings, when they fall silent or end, the
// background voice's fades around voices, rollback, and their saved form.

#include <pugixml.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ObjFactory.h"
#include "media/SoundPlayer.h"
#include "media/SoundPlayerComponent.h"
#include "media/Sounds.h"
#include "SoundWorld.h"

namespace kmr {
namespace {

class SoundsTest : public test::SoundWorld {};

// Compares the three kinds straight after Create, before a single Frame has run. Only the effect
// has been put in the scene; the other two are read as Create left them.
TEST_F(SoundsTest, ASoundStartsSilentAndTakesItsGainFromTheSettings) {
    auto effect = Effect(L"e", true);
    ASSERT_TRUE(effect);
    // The effect's own Create set the first gain; the others wait for their first update.
    EXPECT_EQ(Gain(*effect), 1.0f);
    EXPECT_EQ(Recorded(*effect), PlayState::playing);
    EXPECT_EQ(effect->GetPlayer()->updatePlayState(), PlayState::playing);

    auto bg = NBGVoice::Create(L"crowd", L"crowd.wav");
    ASSERT_TRUE(bg);
    EXPECT_EQ(Gain(*bg), 0.0f);
    // Create takes no loop flag for a background voice or a voice: the first loops by itself, the
    // second plays once.
    EXPECT_TRUE(bg->GetPlayer()->isLooping());
    auto voice = NVoice::Create(L"v", L"line.wav");
    ASSERT_TRUE(voice);
    EXPECT_FALSE(voice->GetPlayer()->isLooping());

    // A file that is not there: the manager's own error, and no object.
    EXPECT_EQ(NSound::Create(L"x", L"missing.wav", false, 100.0f), nullptr);
    EXPECT_EQ(NVoice::Create(L"x", L"missing.wav"), nullptr);
}

// A gain is the product of master, channel level and the object's own volume, each as a part of
// 100. With the effect level at 50 and its volume at 50, that is 0.5 * 0.5 = 0.25. The background
// voice mixes two channels: its level comes from the voice setting, but the music switch turns it
// off and the voice switch does not.
TEST_F(SoundsTest, GainsFollowMasterChannelLevelAndSwitches) {
    auto effect = Effect(L"e", true);
    auto voice = Voice(L"v", L"long.wav");
    auto bg = Background(L"crowd");
    bg->pause_on_voice_with_prefix = L"nobody";  // the voice above must not silence it
    bg->fade_total_ms = 0.0f;
    ASSERT_TRUE(effect && voice && bg);
    SetVolume(*voice, 100.0f);
    SetVolume(*bg, 100.0f);
    // Two frames are needed before the table starts: the first ends the background voice's
    // zero-length fade without setting a gain, the second sets the full one.
    Frame();
    Frame();

    // The levels and switches of a case are laid over a state where all is on and at 100, so a
    // case lists only what differs and does not depend on the one before it.
    struct Case {
        const char* what;
        std::vector<std::pair<const wchar_t*, float>> levels;
        std::vector<std::pair<const wchar_t*, bool>> switches;
        float effectVolume;
        float effect, voice, bg;
    };
    const Case cases[] = {
        {"all at 100", {}, {}, 100.0f, 1.0f, 1.0f, 1.0f},
        {"effect level 50, volume 50", {{L"vn_sysSfxVolume", 50.0f}}, {}, 50.0f, 0.25f, 1.0f, 1.0f},
        {"master off", {}, {{L"vn_sysMasterVolumeOn", false}}, 100.0f, 0.0f, 0.0f, 0.0f},
        {"master on again", {}, {{L"vn_sysMasterVolumeOn", true}}, 100.0f, 1.0f, 1.0f, 1.0f},
        {"music switch off", {}, {{L"vn_sysBgmVolumeOn", false}}, 100.0f, 1.0f, 1.0f, 0.0f},
        {"voice level 50", {{L"vn_sysVoiceVolume", 50.0f}}, {}, 100.0f, 1.0f, 0.5f, 0.5f},
        {"master 50, effect 50", {{L"vn_sysMasterVolume", 50.0f}, {L"vn_sysSfxVolume", 50.0f}}, {}, 100.0f, 0.25f, 0.5f, 0.5f},
        {"effect switch off", {}, {{L"vn_sysSfxVolumeOn", false}}, 100.0f, 0.0f, 1.0f, 1.0f},
        {"voice switch off", {}, {{L"vn_sysVoiceVolumeOn", false}}, 100.0f, 1.0f, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The music level is left out of this reset because no case changes it. The switches below
        // are all put back, since each of them is turned off by some case.
        for (const wchar_t* level : {L"vn_sysMasterVolume", L"vn_sysSfxVolume", L"vn_sysVoiceVolume"}) SetNumber(level, 100.0f);
        for (const wchar_t* on : {L"vn_sysMasterVolumeOn", L"vn_sysBgmVolumeOn", L"vn_sysSfxVolumeOn", L"vn_sysVoiceVolumeOn"}) {
            SetSwitch(on, true);
        }
        for (const auto& [name, value] : c.levels) SetNumber(name, value);
        for (const auto& [name, value] : c.switches) SetSwitch(name, value);
        SetVolume(*effect, c.effectVolume);
        Frame();
        // Exact comparison works here because 0.25, 0.5 and 1 have exact binary forms.
        EXPECT_EQ(Gain(*effect), c.effect);
        EXPECT_EQ(Gain(*voice), c.voice);
        EXPECT_EQ(Gain(*bg), c.bg);
    }
}

// Goes through both ways a sound can meet the editor: made while play mode is already off, and
// alive when it goes off. The first half also shows that the editor's switch works on a sound that
// is already running, from one frame to the next.
TEST_F(SoundsTest, OutsidePlayModeOnlyLoopingEffectsStayAndOnlyTheEditorsSwitchMakesThemHeard) {
    test::SetPlayMode(false);
    auto once = NSound::Create(L"once", L"short.wav", false, 100.0f);
    // Create still returns the object, so a caller that gets a pointer back cannot take it for a
    // living sound.
    ASSERT_TRUE(once);
    // Ended inside its own Create, never heard.
    EXPECT_FALSE(Alive(*once));
    EXPECT_EQ(Gain(*once), 0.0f);

    auto looping = Effect(L"looping", true);
    ASSERT_TRUE(looping);
    Frame();
    EXPECT_TRUE(Alive(*looping));
    EXPECT_EQ(Gain(*looping), 0.0f);
    CoreHelper::CoreVars().editorMusicPlay = true;
    Frame();
    EXPECT_EQ(Gain(*looping), 1.0f);

    // Play mode switched off with sounds alive (the engine's flag; the scene keeps its versions):
    // effects and voices that do not loop end at their next update; the looping effect stays,
    // silent without the editor's switch.
    test::SetPlayMode(true);
    CoreHelper::CoreVars().editorMusicPlay = false;
    auto effect = Effect(L"door", false);
    auto voice = Voice(L"anna");
    auto bg = Background(L"crowd");
    ASSERT_TRUE(effect && voice && bg);
    // Effect and voice last 100 ms and the two frames here make 20 ms, so when they are found
    // ended below, it is the flag that ended them and not the end of their files.
    Frame();
    ASSERT_TRUE(Alive(*effect) && Alive(*voice));
    CoreHelper::CoreVars().gameplaymode = false;
    Frame();
    EXPECT_FALSE(Alive(*effect));
    EXPECT_FALSE(Alive(*voice));
    EXPECT_TRUE(Alive(*looping));
    EXPECT_TRUE(Alive(*bg));
    EXPECT_EQ(Gain(*looping), 0.0f);
    EXPECT_EQ(Gain(*bg), 0.0f);
    // Terminated sounds pause where they are.
    ASSERT_NE(effect->GetPlayer(), nullptr);
    EXPECT_EQ(effect->GetPlayer()->cur_source_status(), PlayState::paused);
}

// Each round makes four fresh sounds, lets them reach full gain, then turns skipping on for one
// frame. Only while the parser reads on do the effect and the voice end and the looping effect
// fall silent. The background voice keeps its gain in all three cases.
TEST_F(SoundsTest, TextSkipEndsOrSilencesWhileTheParserReadsOnAndNotWhileItWaits) {
    struct Case {
        const char* what;
        ParserState parser;
        bool effectAlive, voiceAlive;
        float loopingGain, bgGain;
    };
    const Case cases[] = {
        {"reads on", ParserState::PARSE_CONT, false, false, 0.0f, 1.0f},
        {"waits for time", ParserState::WAIT_TIME, true, true, 1.0f, 1.0f},
        {"may not read", ParserState::FORBID_READ, true, true, 1.0f, 1.0f},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The round before left this at 2, so it goes back to 0 before the new sounds are made;
        // otherwise they would start out under skipping.
        Sys().reading.textReadMethod = 0;
        ASSERT_TRUE(Main().setParserState(c.parser));
        const std::wstring n = std::to_wstring(++round);
        auto effect = Effect(L"effect" + n, false);
        auto looping = Effect(L"looping" + n, true);
        auto voice = Voice(L"voice" + n, L"long.wav");
        auto bg = Background(L"crowd" + n);
        ASSERT_TRUE(effect && looping && voice && bg);
        bg->fade_total_ms = 0.0f;
        SetVolume(*voice, 100.0f);
        SetVolume(*bg, 100.0f);
        // No voice here has a name that starts with this, so the background voice does not yield
        // to the long voice and its gain shows the effect of skipping alone.
        bg->pause_on_voice_with_prefix = L"none of them";
        Frame();
        Frame();
        Sys().reading.textReadMethod = 2;
        // This is the round's third frame, 30 ms in all, so the 100 ms effect cannot have run out
        // by itself.
        Frame();
        EXPECT_EQ(Alive(*effect), c.effectAlive);
        EXPECT_EQ(Alive(*voice), c.voiceAlive);
        EXPECT_TRUE(Alive(*looping));
        EXPECT_TRUE(Alive(*bg));
        EXPECT_EQ(Gain(*looping), c.loopingGain);
        EXPECT_EQ(Gain(*bg), c.bgGain);
        if (c.effectAlive) {
            EXPECT_EQ(Gain(*effect), 1.0f);
        }
        // Clears the round's sounds out of the scene, so that a voice left over from one case does
        // not play into the next.
        for (const auto& obj : std::vector<NObjPtr>{effect, looping, voice, bg}) obj->Destroy();
    }
}

// A finished play state does not end an effect by itself: a volume tween on the object holds it
// alive, and the first update after the tween is gone ends it.
TEST_F(SoundsTest, AFinishedEffectLivesWhileAVolumeTweenRunsThenEnds) {
    auto effect = Effect(L"e", false);
    ASSERT_TRUE(effect);
    // No tween manager: the tween stays pushed until the test takes it away.
    TweenInfo tween(static_cast<NObj*>(effect.get()), TweenType::Volume, TweenMethod::Linear, {TweenInfo::DurationType::total_time_ms, 1000},
                    {100.0f}, {0.0f}, false);
    ASSERT_TRUE(effect->GetAbstractState(NStateGetMethod::PUSH).GetComponent<CTweenCtrl>()->PushTween(tween));
    // Twenty frames of 10 ms are 200 ms, twice the length of the file, so playback is surely over
    // while the tween is still in place.
    for (int frame = 0; frame < 20; ++frame) Frame();
    EXPECT_EQ(Recorded(*effect), PlayState::finished);
    EXPECT_TRUE(Alive(*effect));
    effect->GetAbstractState(NStateGetMethod::PUSH).GetComponent<CTweenCtrl>()->ClearTweens();
    Frame();
    EXPECT_FALSE(Alive(*effect));
}

// Both variables are looked up by name at each update, so a changed value is heard one frame
// later. A false switch silences the voice but leaves it playing; it does not pause or end it.
TEST_F(SoundsTest, AVoiceIsHeardOnlyWhileItsSwitchVariableHoldsTrueAndScalesByItsVolumeVariable) {
    auto voice = Voice(L"v", L"long.wav");
    ASSERT_TRUE(voice);
    SetVolume(*voice, 100.0f);
    ASSERT_EQ(Run(L"globalvar voice_on = false"), CommandResult::success);
    ASSERT_EQ(Run(L"globalvar voice_level = 40"), CommandResult::success);
    voice->var_on = L"voice_on";
    voice->volume_var = L"voice_level";
    Frame();
    EXPECT_EQ(Gain(*voice), 0.0f);
    EXPECT_EQ(Recorded(*voice), PlayState::playing);
    ASSERT_EQ(Run(L"globalvar voice_on = true"), CommandResult::success);
    Frame();
    // The variable holds 40, and with all other levels at 100 the gain is 0.4.
    EXPECT_FLOAT_EQ(Gain(*voice), 0.4f);
    // A level that is no number counts as full.
    ASSERT_EQ(Run(L"globalvar voice_text = \"loud\""), CommandResult::success);
    voice->volume_var = L"voice_text";
    Frame();
    EXPECT_FLOAT_EQ(Gain(*voice), 1.0f);

    // A missing variable is reported and changes nothing.
    voice->SetVoiceVolume(30.0f);
    voice->volume_var = L"no_such_level";
    Frame();
    EXPECT_EQ(FailedChecks(L"var_val"), 1);
    EXPECT_FLOAT_EQ(Gain(*voice), 0.3f);
    voice->var_on = L"no_such_switch";
    Frame();
    EXPECT_EQ(FailedChecks(L"var_on_val"), 1);
    EXPECT_FLOAT_EQ(Gain(*voice), 0.3f);
}

// Asks ShouldBeAudible directly and runs no frame, so the answer comes from the objects that are
// in the scene at that moment and not from a fade.
TEST_F(SoundsTest, ABackgroundVoiceYieldsToVoicesWhoseNamesStartWithItsPrefix) {
    struct Case {
        const char* what;
        const wchar_t* prefix;
        const wchar_t* voice;
        bool yields;
    };
    const Case cases[] = {
        {"empty prefix, any voice", L"", L"anna_1", true},
        {"name starts with the prefix", L"anna", L"anna_1", true},
        {"prefix after the first character", L"anna", L"xanna_1", false},
        {"prefix nowhere", L"anna", L"bob_1", false},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto bg = Background(L"crowd" + std::to_wstring(++round));
        ASSERT_TRUE(bg);
        SetVolume(*bg, 100.0f);
        bg->pause_on_voice_with_prefix = c.prefix;
        // With the empty prefix this also shows that a background voice does not count itself as a
        // voice to yield to, although its own name would match.
        EXPECT_TRUE(bg->ShouldBeAudible());
        auto voice = Voice(c.voice, L"long.wav");
        ASSERT_TRUE(voice);
        EXPECT_EQ(bg->ShouldBeAudible(), !c.yields);
        voice->Destroy();
        // No update runs between Destroy and this check, so a destroyed voice has to stop counting
        // at once.
        EXPECT_TRUE(bg->ShouldBeAudible());
        bg->Destroy();
    }
}

// Traces the whole cycle with the default fade of 300 ms in steps of 30 ms, each worth a tenth of
// the gain. The cycle is fade in, turn, fade out, silence, and fade in again up to the full gain.
TEST_F(SoundsTest, ABackgroundVoiceFadesOutUnderAVoiceAndBackInAfterIt) {
    auto bg = Background(L"crowd");
    ASSERT_TRUE(bg);
    SetVolume(*bg, 100.0f);
    // First frame: the fade in starts; its steps raise the gain a tenth per 30 ms.
    Frame(30.0);
    EXPECT_EQ(bg->fade_state, NBGVoice::Fade::in);
    EXPECT_FLOAT_EQ(Gain(*bg), 0.1f);
    Frame(30.0);
    Frame(30.0);
    EXPECT_FLOAT_EQ(Gain(*bg), 0.3f);

    // A voice 90 ms into the 300 ms fade in: the fade turns at the same level.
    auto voice = Voice(L"v", L"long.wav");
    ASSERT_TRUE(voice);
    // A frame of 0 ms lets the fade turn without moving it on. At 90 ms of the fade in the gain is
    // 90 / 300 = 0.3, and the fade out reaches the same gain at 300 - 90 = 210 ms. Starting the
    // fade out at 0 instead would make the sound jump to full.
    Frame(0.0);
    EXPECT_EQ(bg->fade_state, NBGVoice::Fade::out);
    EXPECT_FLOAT_EQ(bg->fade_elapsed_ms, 210.0f);
    EXPECT_FLOAT_EQ(Gain(*bg), 0.3f);
    Frame(30.0);
    EXPECT_FLOAT_EQ(Gain(*bg), 0.2f);
    Frame(30.0);
    EXPECT_FLOAT_EQ(Gain(*bg), 0.1f);
    // The frame that completes the fade sets no gain.
    bg->GetPlayer()->setVolume(77.0f);
    Frame(30.0);
    EXPECT_EQ(bg->fade_state, NBGVoice::Fade::none);
    EXPECT_FLOAT_EQ(Gain(*bg), 0.77f);
    // Then silent while the voice plays.
    Frame(30.0);
    EXPECT_EQ(Gain(*bg), 0.0f);

    // The voice ends: the fade in runs again from silence.
    voice->Destroy();
    Frame(30.0);
    EXPECT_EQ(bg->fade_state, NBGVoice::Fade::in);
    EXPECT_FLOAT_EQ(Gain(*bg), 0.1f);
    // The frame above was the first 30 ms, so nine more reach exactly 300 ms and complete the
    // fade. As with the fade out, the full gain comes only one frame later.
    for (int frame = 0; frame < 9; ++frame) Frame(30.0);
    EXPECT_EQ(bg->fade_state, NBGVoice::Fade::none);
    Frame(30.0);
    EXPECT_EQ(Gain(*bg), 1.0f);
}

// The gain of 0.5 is a marker set by hand: it has to survive the frame that ends the fade and give
// way to 1.0 on the next. Tests that set fade_total_ms to 0 therefore run two frames before they
// read a gain.
TEST_F(SoundsTest, AFadeOfZeroEndsOnItsFirstFrameWithoutAGainAndTheNextSetsTheFullOne) {
    auto bg = Background(L"crowd");
    ASSERT_TRUE(bg);
    SetVolume(*bg, 100.0f);
    bg->fade_total_ms = 0.0f;
    bg->GetPlayer()->setVolume(50.0f);
    Frame();
    EXPECT_EQ(bg->fade_state, NBGVoice::Fade::none);
    EXPECT_EQ(Gain(*bg), 0.5f);
    Frame();
    EXPECT_EQ(Gain(*bg), 1.0f);
}

TEST_F(SoundsTest, TerminationPausesTheSourceAndARollbackResumesItWhereItStopped) {
    test::SetPlayMode(false);
    CoreHelper::CoreVars().editorMusicPlay = true;
    SetLine(1);
    auto looping = Effect(L"e", true);
    ASSERT_TRUE(looping);
    // The object starts with one version of its run state, and destroying it at a later line adds
    // another. The rollback has to return to that first one.
    EXPECT_TRUE(looping->HasOneRunStateVersion());
    Frame(100.0);
    SetLine(5);
    ASSERT_TRUE(looping->Destroy());
    EXPECT_FALSE(looping->HasOneRunStateVersion());
    SoundPlayer* player = looping->GetPlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->cur_source_status(), PlayState::paused);
    const std::int32_t paused_at = player->GetSource().offsetFrames();
    EXPECT_GT(paused_at, 0);
    Frame(100.0);
    EXPECT_EQ(player->GetSource().offsetFrames(), paused_at);

    // Back before the destruction: revived, it plays on from where it paused.
    SetLine(3);
    // Nothing is rendered in 0 ms, so the source can be seen playing again at exactly the offset
    // where it paused. The 10 ms after it must add 441 frames.
    Frame(0.0);
    EXPECT_TRUE(Alive(*looping));
    EXPECT_EQ(player->cur_source_status(), PlayState::playing);
    EXPECT_EQ(player->GetSource().offsetFrames(), paused_at);
    Frame(10.0);
    EXPECT_EQ(player->GetSource().offsetFrames(), paused_at + kRate / 100);
}

// The keyword works with or without quotes and leaves an object without a player. Everything that
// would ask the player must cope with that: updates, the amplitude, the script function for the
// offset and saving.
TEST_F(SoundsTest, TheKeywordNoneMakesASilentSoundThatReportsNothing) {
    auto effect = Add(NSound::Create(L"e", L"none", false, 100.0f));
    auto bg = Add(NBGVoice::Create(L"crowd", L"\"none\""));
    auto voice = Add(NVoice::Create(L"v", L"none"));
    ASSERT_TRUE(effect && bg && voice);
    for (int frame = 0; frame < 3; ++frame) Frame();
    EXPECT_EQ(effect->GetPlayer(), nullptr);
    EXPECT_EQ(FailedChecks(L"player"), 0);
    EXPECT_EQ(effect->GetCurAmplitude(0), 0);
    EXPECT_EQ(Recorded(*effect), PlayState::stopped);
    // A stopped sound lives on, unlike one that has played to its end, so the silent effect is
    // still there after three frames.
    EXPECT_TRUE(Alive(*effect));
    const Calc::TokenPtr offset = CVarParserMgr::GetInstance().GetVarParser()->Evaluate(L"kmMediaOffset(\"e\")", false);
    EXPECT_EQ(offset->type, Calc::TokenType::FLOAT);
    EXPECT_EQ(offset->number, 0.0);
    pugi::xml_document doc;
    for (const NObjPtr& obj : std::vector<NObjPtr>{effect, bg, voice}) CObjMgr::GetInstance().SaveObjToDataDFS(doc, obj);
    // Even the background voice, which is saved when it has a file, writes no node here.
    EXPECT_FALSE(doc.first_child());
    EXPECT_TRUE(log.Text().find(L"FAILED CHECK") == std::wstring::npos) << NHelper::WStringToUtf8(log.Text());
}

TEST_F(SoundsTest, ALoadNeedsAStoppedSound) {
    auto effect = Effect(L"e", true);
    ASSERT_TRUE(effect);
    // Effect returns a sound that is already playing, so the load is refused with false and one
    // failed check, whose text is the condition itself.
    EXPECT_FALSE(effect->loadSoundFromFile(NFilepath(L"/sfx/short.wav"), false, StreamLifetime::temporary));
    EXPECT_EQ(FailedChecks(L"playable.GetPlayState() == PlayState::stopped"), 1);
}

class SoundsSaveTest : public SoundsTest {
protected:
    // Appends to doc and returns its last node. When the object writes nothing, that is the node
    // of an earlier save, or an empty node if there is none, so tests for unsaved sounds look at
    // doc itself.
    pugi::xml_node Save(const NObjPtr& obj) {
        CObjMgr::GetInstance().SaveObjToDataDFS(doc, obj);
        return doc.last_child();
    }
    // Owns the nodes that Save returns. They are handles into this document and stay usable while
    // it lives, also after later saves have added to it.
    pugi::xml_document doc;
};

// Whether a sound is saved depends on looping and not on its class: a voice is skipped while it
// plays once and written after it has been loaded again to loop.
TEST_F(SoundsSaveTest, OnlyLoopingSoundsAreWrittenWithTheirFileAndTheBackgroundVoicesKeys) {
    auto once = Effect(L"once", false);
    auto voice = Voice(L"v");
    voice->volume_var = L"level";
    voice->var_on = L"on";
    EXPECT_FALSE(once->IsSaveTarget());
    EXPECT_FALSE(voice->IsSaveTarget());
    Save(once);
    Save(voice);
    EXPECT_FALSE(doc.first_child());

    auto looping = Effect(L"looping", true);
    pugi::xml_node node = Save(looping);
    ASSERT_STREQ(node.name(), "obj");
    EXPECT_EQ(node.attribute("nType").as_int(), 12);
    EXPECT_TRUE(node.child("obj_properties"));
    const pugi::xml_node properties = node.child("properties");
    // The path is kept from the data root, with a leading slash and in lower case, so SFX/loop.wav
    // is written as /sfx/loop.wav.
    EXPECT_STREQ(properties.attribute("m_filepath_from_root").as_string(), "/sfx/loop.wav");
    EXPECT_TRUE(properties.attribute("repeat").as_bool());
    EXPECT_FALSE(properties.attribute("volume_var"));
    EXPECT_EQ(node.child("components").child("CPlayable").attribute("_state").as_int(), 5);

    auto bg = Background(L"crowd");
    bg->volume_var = L"bg_level";
    bg->pause_on_voice_with_prefix = L"anna";
    bg->fade_total_ms = 120.0f;
    node = Save(bg);
    std::vector<std::string> names;
    for (pugi::xml_attribute attribute : node.child("properties").attributes()) names.push_back(attribute.name());
    // Compares the names as a list, so their order counts as well as their presence.
    EXPECT_EQ(names, (std::vector<std::string>{"m_filepath_from_root", "repeat", "volume_var",
                                                "pause_on_voice_with_prefix", "fade_total_ms"}));
    EXPECT_STREQ(node.child("properties").attribute("m_filepath_from_root").as_string(), "/voices/crowd.wav");
    EXPECT_FLOAT_EQ(node.child("properties").attribute("fade_total_ms").as_float(), 120.0f);

    // A voice made to loop still writes only the two keys a sound writes.
    SetPlayState(*voice, PlayState::stopped);
    voice = Voice(L"v2", L"long.wav");
    // A load is refused unless the sound is stopped, so the playing voice is stopped before it is
    // given its file again with looping on.
    SetPlayState(*voice, PlayState::stopped);
    ASSERT_TRUE(voice->loadSoundFromFile(NFilepath(L"/voices/long.wav"), true, StreamLifetime::dont_cache));
    voice->volume_var = L"level";
    voice->var_on = L"on";
    node = Save(voice);
    EXPECT_EQ(std::distance(node.child("properties").attributes_begin(), node.child("properties").attributes_end()), 2);
}

// The playing position is not part of a save, only the play state is, and a paused state comes
// back as stopped. Volume, prefix, variable name and fade time return as they were.
TEST_F(SoundsSaveTest, ALoopingSoundSavedPlayingComesBackPlayingFromItsStartAndAPausedOneStopped) {
    auto looping = Effect(L"looping", true);
    auto bg = Background(L"crowd");
    ASSERT_TRUE(looping && bg);
    SetVolume(*bg, 80.0f);
    bg->fade_total_ms = 120.0f;
    bg->pause_on_voice_with_prefix = L"anna";
    bg->volume_var = L"bg_level";
    // Moves both sources 200 ms into their files, so an offset of 0 after loading shows a fresh
    // start and not a sound that had never moved.
    Frame(200.0);
    SetPlayState(*bg, PlayState::paused);
    const pugi::xml_node effect_node = Save(looping);
    const pugi::xml_node bg_node = Save(bg);

    const std::shared_ptr<NObj> effect_back = CreateFromData_DFS(effect_node);
    const std::shared_ptr<NObj> bg_back = CreateFromData_DFS(bg_node);
    ASSERT_TRUE(effect_back && bg_back);
    auto* effect_sound = dynamic_cast<NSound*>(effect_back.get());
    auto* bg_sound = dynamic_cast<NBGVoice*>(bg_back.get());
    ASSERT_TRUE(effect_sound && bg_sound);
    EXPECT_EQ(Recorded(*effect_sound), PlayState::playing);
    EXPECT_EQ(effect_sound->GetPlayer()->cur_source_status(), PlayState::playing);
    EXPECT_EQ(effect_sound->GetPlayer()->GetSource().offsetFrames(), 0);
    EXPECT_TRUE(effect_sound->GetPlayer()->isLooping());
    EXPECT_EQ(Recorded(*bg_sound), PlayState::stopped);
    EXPECT_EQ(bg_sound->GetPlayer()->cur_source_status(), PlayState::stopped);
    EXPECT_EQ(bg_sound->pause_on_voice_with_prefix, L"anna");
    EXPECT_EQ(bg_sound->volume_var, L"bg_level");
    EXPECT_FLOAT_EQ(bg_sound->fade_total_ms, 120.0f);
    EXPECT_FLOAT_EQ(bg_sound->GetObjComponent<CVolume>()->val, 80.0f);
    // The loaded play state drives the player again.
    SetPlayState(*effect_sound, PlayState::paused);
    EXPECT_EQ(effect_sound->GetPlayer()->cur_source_status(), PlayState::paused);
}

// Without a sound device a looping sound keeps its state for the save, and a save made there
// plays it again where sound works; a sound that plays once is not made there, silently.
TEST_F(SoundsSaveTest, WithOrWithoutADeviceALoopingSoundKeepsItsStateThroughASave) {
    UseNoDevice();
    // Drops what was logged while the manager was made without a device, so the searches for
    // errors further down see only what the sounds report.
    log.Clear();
    EXPECT_EQ(Effect(L"once", false), nullptr);
    EXPECT_EQ(Voice(L"v"), nullptr);
    // Unlike the two sounds above, which come back null, a looping one is made without a player.
    // It then carries its file path, repeat flag and play state for the save.
    auto looping = Effect(L"looping", true);
    auto bg = Background(L"crowd");
    ASSERT_TRUE(looping && bg);
    bg->fade_total_ms = 120.0f;
    // There is no device to render, but the clock and the scene move on, and the recorded state
    // has to stay playing all the same.
    Frame(100.0);
    EXPECT_EQ(looping->GetPlayer(), nullptr);
    EXPECT_EQ(Recorded(*looping), PlayState::playing);
    EXPECT_TRUE(looping->IsSaveTarget());
    const pugi::xml_node effect_node = Save(looping);
    const pugi::xml_node bg_node = Save(bg);
    EXPECT_STREQ(effect_node.child("properties").attribute("m_filepath_from_root").as_string(), "/sfx/loop.wav");
    EXPECT_TRUE(effect_node.child("properties").attribute("repeat").as_bool());
    EXPECT_EQ(effect_node.child("components").child("CPlayable").attribute("_state").as_int(), 5);
    EXPECT_STREQ(bg_node.child("properties").attribute("m_filepath_from_root").as_string(), "/voices/crowd.wav");
    // Loaded without a device: the same state, without a word.
    auto silent_back = std::dynamic_pointer_cast<NSound>(CreateFromData_DFS(effect_node));
    ASSERT_TRUE(silent_back);
    EXPECT_EQ(Recorded(*silent_back), PlayState::playing);
    EXPECT_FALSE(log.Contains(L"FAILED")) << NHelper::WStringToUtf8(log.Text());
    EXPECT_FALSE(log.Contains(L"(error)")) << NHelper::WStringToUtf8(log.Text());
    looping.reset();
    bg.reset();
    silent_back.reset();
    CoreHelper::Entities().pRoot->UpdateTree();

    UseLoopbackDevice();
    // The nodes were written without a device and live in doc, so the same save is now loaded
    // again with sound working, and this time the objects get players.
    auto effect_back = std::dynamic_pointer_cast<NSound>(CreateFromData_DFS(effect_node));
    auto bg_back = std::dynamic_pointer_cast<NBGVoice>(CreateFromData_DFS(bg_node));
    ASSERT_TRUE(effect_back && bg_back);
    ASSERT_NE(effect_back->GetPlayer(), nullptr);
    EXPECT_EQ(effect_back->GetPlayer()->cur_source_status(), PlayState::playing);
    EXPECT_TRUE(effect_back->GetPlayer()->isLooping());
    ASSERT_NE(bg_back->GetPlayer(), nullptr);
    EXPECT_FLOAT_EQ(bg_back->fade_total_ms, 120.0f);
}

// Works on one saved node and edits it step by step: keys removed, repeat turned off and back on,
// then one path after another. The order matters, because repeat has to be true again before the
// paths are tried; otherwise nothing would load.
TEST_F(SoundsSaveTest, MissingKeysReadTheDefaultsAndASavedFileOutsideTheSoundFoldersIsRefused) {
    auto bg = Background(L"crowd");
    // The saved volume differs from the default, so reading 100 after the key is removed shows
    // that the default was used and not the old value.
    SetVolume(*bg, 60.0f);
    pugi::xml_node node = Save(bg);
    node.child("properties").remove_attribute("fade_total_ms");
    node.child("components").child("CVolume").remove_attribute("val");
    auto back = std::dynamic_pointer_cast<NBGVoice>(CreateFromData_DFS(node));
    ASSERT_TRUE(back);
    EXPECT_FLOAT_EQ(back->fade_total_ms, 300.0f);
    EXPECT_FLOAT_EQ(back->GetObjComponent<CVolume>()->val, 100.0f);

    // A save whose "repeat" is not true is not rebuilt, without a word.
    node.child("properties").attribute("repeat").set_value(false);
    log.Clear();
    EXPECT_EQ(NBGVoice::CreateFromData(node), nullptr);
    EXPECT_TRUE(log.Text().find(L"FAILED CHECK") == std::wstring::npos);
    node.child("properties").attribute("repeat").set_value(true);

    struct Case {
        const char* path;
        bool loads;
    };
    // Letter case does not matter, as /SFX/loop.wav loads. A path with a step up is refused even
    // where it would lead back into a sound folder, as /voices/../sfx/loop.wav does. Other
    // folders, a drive letter and an empty path are refused too.
    const Case cases[] = {
        {"/voices/crowd.wav", true},   {"/SFX/loop.wav", true},        {"/voices/../sfx/loop.wav", false},
        {"/images/crowd.wav", false},  {"voices/../../x.wav", false},  {"C:/voices/crowd.wav", false},
        {"/scripts/main.txt", false},  {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        node.child("properties").attribute("m_filepath_from_root").set_value(c.path);
        // Cleared for each case, so that a refusal found in the log belongs to this path. Unlike a
        // save without repeat, a refused path is reported, with the name of the object.
        log.Clear();
        const auto obj = NBGVoice::CreateFromData(node);
        EXPECT_EQ(obj != nullptr, c.loads);
        if (!c.loads) {
            EXPECT_TRUE(log.Contains(L"saved sound 'crowd' refused")) << NHelper::WStringToUtf8(log.Text());
        }
    }
}

// SetUp makes no tween manager, so this test makes one and registers its seams before it runs the
// commands; TearDown destroys it if it exists.
TEST_F(SoundsTest, FadeoutTweensASoundsVolumeDownAndEndsItAndFadeinBringsItBack) {
    CTweenMgr::CreateInstance();
    kmr::RegisterTweenSeams();
    CParserMgr::GetInstance().SetParserIndex(0);
    auto looping = Effect(L"e", true);
    ASSERT_TRUE(looping);
    ASSERT_EQ(Run(L"fadeout e 300"), CommandResult::success);
    // Halfway through the 300 ms the gain has to lie strictly between the ends, which tells a
    // gradual fade from a jump.
    Frame(150.0);
    EXPECT_GT(Gain(*looping), 0.0f);
    EXPECT_LT(Gain(*looping), 1.0f);
    // Gives the fade up to 600 ms, twice its length, and stops as soon as the sound has ended. The
    // limit keeps the test from running on if that does not happen.
    for (int frame = 0; frame < 20 && Alive(*looping); ++frame) Frame(30.0);
    EXPECT_FALSE(Alive(*looping));

    // Starts at volume 0, so the full gain at the end can only come from the fade in. This sound
    // must still be alive afterwards, where the faded-out one has ended.
    auto quiet = Add(NSound::Create(L"q", L"loop.wav", true, 0.0f));
    ASSERT_TRUE(quiet);
    EXPECT_EQ(Gain(*quiet), 0.0f);
    ASSERT_EQ(Run(L"fadein q 300"), CommandResult::success);
    for (int frame = 0; frame < 20; ++frame) Frame(30.0);
    EXPECT_TRUE(Alive(*quiet));
    EXPECT_EQ(Gain(*quiet), 1.0f);
}

} // namespace
} // namespace kmr
