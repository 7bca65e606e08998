// The background music in a scene, on a loopback device: its gain, its end, loop regions and
// rollback, termination and revival, and its saved form.

#include <pugixml.hpp>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/ObjFactory.h"
#include "media/Music.h"
#include "media/SoundPlayer.h"
#include "SoundWorld.h"

namespace kmr {
namespace {

// The helpers read the sound source itself, so a test can compare what the device plays with the
// state the object has recorded.
class MusicTest : public test::SoundWorld {
protected:
    // By default the music repeats at volume 100. The result is passed on unchecked, so a test
    // asserts it before using it.
    static std::shared_ptr<NMusic> Music(const std::wstring& name, bool repeat = true, const wchar_t* file = L"/BGM/theme.wav") {
        return Add(NMusic::Create(name, NFilepath(file), repeat, 100.0f));
    }
    // A music without a player gives -1, which no real gain here can equal, so a missing player is
    // never mistaken for silence.
    static float MusicGain(NMusic& music) {
        SoundPlayer* player = music.GetMusic();
        return player ? player->GetSource().gain() : -1.0f;
    }
    // Counts in frames of the source, and needs a player: call it only where GetMusic() is not
    // null.
    static std::int32_t Position(NMusic& music) { return music.GetMusic()->GetSource().offsetFrames(); }
};

TEST_F(MusicTest, TheGainIsMasterTimesMusicLevelTimesVolumeAndSilenceKeepsItPlaying) {
    auto music = Music(L"vn_sysBGM");
    ASSERT_TRUE(music);
    EXPECT_EQ(MusicGain(*music), 1.0f);

    struct Case {
        const char* what;
        float master, level, volume;
        bool bgmOn, play, editorSwitch;
        float gain;
    };
    // The expected gain is the product of the three percentages: 0.8 × 0.5 × 1.0 = 0.4 in the
    // first row. The last three rows keep every number at 100, so only the switches decide between
    // 0 and 1.
    const Case cases[] = {
        {"80 × 50 × 100", 80.0f, 50.0f, 100.0f, true, true, false, 0.4f},
        {"all at 100", 100.0f, 100.0f, 100.0f, true, true, false, 1.0f},
        {"volume 50", 100.0f, 100.0f, 50.0f, true, true, false, 0.5f},
        {"music switch off", 100.0f, 100.0f, 100.0f, false, true, false, 0.0f},
        {"edit mode without the editor's switch", 100.0f, 100.0f, 100.0f, true, false, false, 0.0f},
        {"edit mode with the editor's switch", 100.0f, 100.0f, 100.0f, true, false, true, 1.0f},
    };
    // One music goes through all the rows, and each row sets all six inputs, so nothing is left
    // over from the row before. The last row follows two silent ones and shows that the sound
    // comes back.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetNumber(L"vn_sysMasterVolume", c.master);
        SetNumber(L"vn_sysBgmVolume", c.level);
        SetSwitch(L"vn_sysBgmVolumeOn", c.bgmOn);
        CoreHelper::CoreVars().gameplaymode = c.play;
        CoreHelper::CoreVars().editorMusicPlay = c.editorSwitch;
        SetVolume(*music, c.volume);
        // The settings reach the source in the frame update, so the gain is read only after it.
        Frame();
        EXPECT_FLOAT_EQ(MusicGain(*music), c.gain);
        // A gain of 0 must neither stop the music nor end the object, or switching the sound on
        // again would find nothing to play.
        EXPECT_EQ(Recorded(*music), PlayState::playing);
        EXPECT_TRUE(Alive(*music));
    }
}

TEST_F(MusicTest, MusicThatDoesNotLoopEndsAfterItsFileUnlessATweenRuns) {
    auto once = Music(L"once", false, L"/BGM/short.wav");
    auto faded = Music(L"faded", false, L"/BGM/short.wav");
    ASSERT_TRUE(once && faded);
    // The fade takes 1000 ms. It has to be still running after the 15 frames below, while the
    // short file has to be over by then; only so do the two musics differ.
    TweenInfo tween(static_cast<NObj*>(faded.get()), TweenType::Volume, TweenMethod::Linear,
                    {TweenInfo::DurationType::total_time_ms, 1000}, {100.0f}, {0.0f}, false);
    ASSERT_TRUE(faded->GetAbstractState(NStateGetMethod::PUSH).GetComponent<CTweenCtrl>()->PushTween(tween));
    for (int frame = 0; frame < 15; ++frame) Frame();
    EXPECT_FALSE(Alive(*once));
    EXPECT_TRUE(Alive(*faded));
    // Without its tween nothing holds the music any longer, and since its file is already over, a
    // single frame ends it.
    faded->GetAbstractState(NStateGetMethod::PUSH).GetComponent<CTweenCtrl>()->ClearTweens();
    Frame();
    EXPECT_FALSE(Alive(*faded));
}

TEST_F(MusicTest, RegionsAndASecondLoad) {
    auto music = Music(L"vn_sysBGM");
    ASSERT_TRUE(music);
    Frame(100.0);
    const std::int32_t before = Position(*music);
    // No region: only recorded; the plain buffer plays on.
    music->setLoopRegion(-1, -1);
    // The pair (-1, -1) stands for no region.
    EXPECT_EQ(music->GetState(NStateGetMethod::CURRENT)._loop_region, CoreMath::Vector2<int>(-1, -1));
    // A region restarts the music and loops inside it.
    music->setLoopRegion(-1, 500);
    EXPECT_EQ(Position(*music), 0);
    EXPECT_EQ(music->GetMusic()->cur_source_status(), PlayState::playing);
    // 600 ms runs past the region's end. Played straight on, the position would be 26,460 frames;
    // below 22,050 it must have jumped back.
    Frame(600.0);
    EXPECT_LT(Position(*music), kRate / 2);
    EXPECT_GE(before, 0);

    // A music that already has a player refuses a second file: the call returns false and leaves
    // exactly one failed check.
    EXPECT_FALSE(music->loadBgmStreamFromFile(NFilepath(L"/BGM/short.wav"), false));
    EXPECT_EQ(FailedChecks(L"!player"), 1);
    // Creating a music from a missing file gives null, unlike loading a saved one, which gives a
    // silent object.
    EXPECT_EQ(NMusic::Create(L"missing", NFilepath(L"/BGM/missing.wav"), true, 100.0f), nullptr);
}

TEST_F(MusicTest, ARollbackReappliesOnlyARegionThatDiffers) {
    test::SetPlayMode(false);
    // Edit mode silences music unless this switch is on, as the gain test shows.
    CoreHelper::CoreVars().editorMusicPlay = true;
    SetLine(1);
    auto music = Music(L"vn_sysBGM");
    ASSERT_TRUE(music);
    SetLine(2);
    music->setLoopRegion(0, 1500);
    SetLine(6);
    SetVolume(*music, 50.0f);
    Frame(100.0);
    const std::int32_t at = Position(*music);
    // The position must be above 0 here, or the check after the rollback could not tell playing on
    // from starting again.
    EXPECT_GT(at, 0);

    // Back to line 4: the region of line 2 is the one the player carries; it plays on.
    SetLine(4);
    Frame(100.0);
    EXPECT_EQ(music->GetMusic()->cur_source_status(), PlayState::playing);
    // Exactly 100 ms, or 4,410 frames, further than before. Had the region been applied again, the
    // music would have restarted and stood at 4,410 alone.
    EXPECT_EQ(Position(*music), at + kRate / 10);
    EXPECT_EQ(FailedChecks(L"player"), 0);

    // Back to line 1, which has no region: the whole file again, from its beginning.
    SetLine(1);
    // A frame of no length carries out the rollback without moving the sound on, so the position
    // must be exactly 0.
    Frame(0.0);
    EXPECT_EQ(Position(*music), 0);
    // 1700 ms lies beyond the old region's end of 1500 ms. Still looping there, the music would be
    // back near 200 ms; without the region it passes 66,150 frames.
    Frame(1700.0);
    EXPECT_GT(Position(*music), kRate * 3 / 2);
}

TEST_F(MusicTest, TerminationPausesAndRevivalResumesWhereItPaused) {
    test::SetPlayMode(false);
    CoreHelper::CoreVars().editorMusicPlay = true;
    SetLine(1);
    auto music = Music(L"vn_sysBGM");
    ASSERT_TRUE(music);
    Frame(100.0);
    SetLine(3);
    ASSERT_TRUE(music->Destroy());
    const std::int32_t paused_at = Position(*music);
    EXPECT_EQ(music->GetMusic()->cur_source_status(), PlayState::paused);
    Frame(100.0);
    EXPECT_EQ(Position(*music), paused_at);
    SetLine(2);
    Frame(0.0);
    EXPECT_TRUE(Alive(*music));
    EXPECT_EQ(music->GetMusic()->cur_source_status(), PlayState::playing);
    Frame(10.0);
    // 10 ms is 441 frames, counted from where the pause began and not from the start of the file.
    EXPECT_EQ(Position(*music), paused_at + kRate / 100);
}

TEST_F(MusicTest, ASavedLoopingMusicWithARegionComesBackPlayingFromItsBeginningInsideTheRegion) {
    auto music = Music(L"vn_sysBGM");
    ASSERT_TRUE(music);
    // This region reaches beyond the file's two seconds, which does not matter for the saved
    // numbers checked first.
    music->setLoopRegion(1000, 9000);
    Frame(300.0);
    pugi::xml_document doc;
    CObjMgr::SaveObjToDataDFS(doc, music);
    const pugi::xml_node node = doc.child("obj");
    const pugi::xml_node properties = node.child("properties");
    EXPECT_EQ(node.attribute("nType").as_int(), 38);
    // The path is saved in lower case, although the music was created from /BGM/theme.wav.
    EXPECT_STREQ(properties.attribute("playFilename").as_string(), "/bgm/theme.wav");
    EXPECT_STREQ(properties.attribute("repeat").as_string(), "true");
    EXPECT_EQ(properties.child("_loop_region").attribute("x").as_int(), 1000);
    EXPECT_EQ(properties.child("_loop_region").attribute("y").as_int(), 9000);

    // Another region that fits the two-second file, to watch it loop.
    properties.child("_loop_region").attribute("x").set_value(500);
    properties.child("_loop_region").attribute("y").set_value(1500);
    auto back = std::dynamic_pointer_cast<NMusic>(CreateFromData_DFS(node));
    ASSERT_TRUE(back);
    EXPECT_EQ(Recorded(*back), PlayState::playing);
    EXPECT_EQ(back->GetMusic()->cur_source_status(), PlayState::playing);
    // The original had played for 300 ms, but the position is not restored: the loaded music
    // begins at 0.
    EXPECT_EQ(Position(*back), 0);
    // Rendering 1600 ms plays up to 1500 ms, jumps to 500 ms and goes on to about 600 ms, or
    // 26,460 frames. Without the loop the position would pass the upper bound; a jump to the start
    // of the file would leave it near 4,410, under the lower one.
    device->renderSamples(kRate * 16 / 10);
    EXPECT_GE(Position(*back), kRate / 2);
    EXPECT_LT(Position(*back), kRate * 3 / 2);

    // Saved paused: back stopped.
    SetPlayState(*music, PlayState::paused);
    pugi::xml_document paused;
    CObjMgr::SaveObjToDataDFS(paused, music);
    auto stopped = std::dynamic_pointer_cast<NMusic>(CreateFromData_DFS(paused.child("obj")));
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->GetMusic()->cur_source_status(), PlayState::stopped);
}

TEST_F(MusicTest, ASavedFileOutsideBGMLoadsASilentMusicWithAnError) {
    auto music = Music(L"vn_sysBGM");
    pugi::xml_document doc;
    CObjMgr::SaveObjToDataDFS(doc, music);
    const pugi::xml_node node = doc.child("obj");
    // A music file has to lie in the BGM folder. The second path begins with that folder but
    // climbs out of it, so looking at the beginning of the path is not enough; the third names the
    // folder behind a drive letter.
    for (const char* path : {"/sfx/loop.wav", "/bgm/../sfx/loop.wav", "C:/bgm/theme.wav", ""}) {
        SCOPED_TRACE(path);
        // The node is a handle into the one document, so each pass overwrites the path of the pass
        // before.
        node.child("properties").attribute("playFilename").set_value(path);
        // Clearing the log first makes sure that the message found below comes from this path.
        log.Clear();
        auto silent = std::dynamic_pointer_cast<NMusic>(CreateFromData_DFS(node));
        ASSERT_TRUE(silent);
        EXPECT_TRUE(log.Contains(L"saved music 'vn_sysBGM': its file")) << NHelper::WStringToUtf8(log.Text());
        // Updates of a music without a player report nothing.
        silent->Update();
        silent->Update();
        EXPECT_EQ(FailedChecks(L"player"), 0);
    }
}

// A machine without a sound device plays the novel on silently, but the music keeps its state:
// what plays, looping, its region, volume and play state. A save made there holds the music and
// plays it again where sound works, and a save made with sound loads there without a word.
TEST_F(MusicTest, WithOrWithoutADeviceTheMusicKeepsItsStateThroughASave) {
    // Each save in this test is held to the same literal values, so a setting lost on any way
    // between the two kinds of machine shows up, with the label telling which save it was.
    const auto expectSaved = [](const pugi::xml_node& node, const char* when) {
        SCOPED_TRACE(when);
        const pugi::xml_node properties = node.child("properties");
        EXPECT_STREQ(properties.attribute("playFilename").as_string(), "/bgm/theme.wav");
        EXPECT_STREQ(properties.attribute("repeat").as_string(), "true");
        EXPECT_EQ(properties.child("_loop_region").attribute("x").as_int(), 500);
        EXPECT_EQ(properties.child("_loop_region").attribute("y").as_int(), 1500);
        EXPECT_EQ(node.child("components").child("CPlayable").attribute("_state").as_int(), 5);
        EXPECT_FLOAT_EQ(node.child("components").child("CVolume").attribute("val").as_float(), 80.0f);
    };
    // Searches the whole log since it was last cleared, so each phase clears it before it begins.
    const auto expectQuiet = [this](const char* when) {
        for (const wchar_t* unwanted : {L"FAILED", L"(error)", L"no sound device"}) {
            EXPECT_FALSE(log.Contains(unwanted)) << when << ": " << NHelper::WStringToUtf8(unwanted) << "\n"
                                                 << NHelper::WStringToUtf8(log.Text());
        }
    };

    // The device has to go before the music is created, so that no player is ever made for it.
    UseNoDevice();
    log.Clear();
    auto silent = Music(L"vn_sysBGM");
    ASSERT_TRUE(silent);
    silent->setLoopRegion(500, 1500);
    SetVolume(*silent, 80.0f);
    for (int i = 0; i < 3; ++i) Frame(100.0);
    // With no player to ask, what is saved below can come only from the object's recorded state.
    EXPECT_EQ(silent->GetMusic(), nullptr);
    EXPECT_EQ(Recorded(*silent), PlayState::playing);
    EXPECT_EQ(silent->GetState(NStateGetMethod::CURRENT).GetPlayFilename().GetFilepath(), L"/bgm/theme.wav");
    pugi::xml_document madeSilent;
    CObjMgr::SaveObjToDataDFS(madeSilent, silent);
    expectSaved(madeSilent.child("obj"), "saved without a device");
    // Loaded without a device, it is saved again the same.
    auto again = std::dynamic_pointer_cast<NMusic>(CreateFromData_DFS(madeSilent.child("obj")));
    ASSERT_TRUE(again);
    Frame();
    EXPECT_EQ(Recorded(*again), PlayState::playing);
    pugi::xml_document savedAgain;
    CObjMgr::SaveObjToDataDFS(savedAgain, again);
    expectSaved(savedAgain.child("obj"), "loaded and saved again without a device");
    expectQuiet("without a device");
    // Both silent musics are let go and the tree is updated before the device changes; the next
    // phase starts from the saved document alone.
    silent.reset();
    again.reset();
    CoreHelper::Entities().pRoot->UpdateTree();

    // Where sound works, the save made without a device plays its music.
    UseLoopbackDevice();
    log.Clear();
    auto playing = std::dynamic_pointer_cast<NMusic>(CreateFromData_DFS(madeSilent.child("obj")));
    ASSERT_TRUE(playing);
    // The save was made by a music that had no player, yet loading it here has to create one.
    ASSERT_NE(playing->GetMusic(), nullptr);
    EXPECT_EQ(playing->GetMusic()->cur_source_status(), PlayState::playing);
    EXPECT_TRUE(playing->GetMusic()->isLooping());
    Frame(100.0);
    EXPECT_GT(MusicGain(*playing), 0.0f);
    expectQuiet("with a device");
    pugi::xml_document madeWithSound;
    CObjMgr::SaveObjToDataDFS(madeWithSound, playing);
    expectSaved(madeWithSound.child("obj"), "saved with a device");
    playing.reset();

    // And the reverse: a save made with sound loads without a device without a word.
    UseNoDevice();
    log.Clear();
    auto back = std::dynamic_pointer_cast<NMusic>(CreateFromData_DFS(madeWithSound.child("obj")));
    ASSERT_TRUE(back);
    Frame();
    EXPECT_EQ(Recorded(*back), PlayState::playing);
    expectQuiet("a save made with sound, loaded without a device");
}

// A saved music whose file can no longer be played (deleted, or no sound) is an error naming the
// file, and the novel reads on with the music silent: no failed check.
TEST_F(MusicTest, ASavedMusicWhoseFileIsGoneLoadsSilentWithAnErrorNamingIt) {
    auto music = Music(L"vn_sysBGM");
    ASSERT_TRUE(music);
    pugi::xml_document doc;
    CObjMgr::SaveObjToDataDFS(doc, music);
    // The new path stays inside the BGM folder, so it is the missing file that causes the error
    // and not the folder rule.
    doc.child("obj").child("properties").attribute("playFilename").set_value("/bgm/gone.wav");
    log.Clear();
    auto back = std::dynamic_pointer_cast<NMusic>(CreateFromData_DFS(doc.child("obj")));
    ASSERT_TRUE(back);
    back->Update();
    EXPECT_TRUE(log.Contains(L"saved music 'vn_sysBGM': its file '/bgm/gone.wav' cannot be played"))
        << NHelper::WStringToUtf8(log.Text());
    EXPECT_FALSE(log.Contains(L"FAILED CHECK")) << NHelper::WStringToUtf8(log.Text());
}

} // namespace
} // namespace kmr
