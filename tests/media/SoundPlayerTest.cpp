// The sound player on a loopback device: its states, positions, volume, loop regions and the
// amplitude at the play position; and the component through which line versions share it.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/Stream.h"
#include "foundation/StreamLoadMgr.h"
#include "media/SoundPlayer.h"
#include "media/SoundPlayerComponent.h"
#include "render/ResourceRelease.h"
#include "MediaWorld.h"

namespace kmr {
namespace {

using namespace kmr_test;

class SoundPlayerTest : public test::MediaWorld {
protected:
    // A player of a new mono tone at the device's rate, `seconds` long.
    std::shared_ptr<SoundPlayer> Player(const std::string& name, double seconds) {
        auto audio = LoadTone("SFX/" + name + ".wav", seconds);
        EXPECT_NE(audio, nullptr);
        return audio ? std::make_shared<SoundPlayer>(audio) : nullptr;
    }
};

TEST_F(SoundPlayerTest, ASoundRunsFromNotStartedThroughPlayingToFinishedAndStaysFinished) {
    auto player = Player("a", 0.1);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->updatePlayState(), PlayState::not_started);
    EXPECT_EQ(player->GetSource().maxGain(), 10.0f);
    player->start(false);
    EXPECT_FALSE(player->isLooping());
    EXPECT_EQ(player->updatePlayState(), PlayState::playing);
    Render(kRate / 20);
    EXPECT_EQ(player->updatePlayState(), PlayState::playing);
    EXPECT_EQ(player->GetSource().offsetFrames(), kRate / 20);
    Render(kRate / 20);
    EXPECT_EQ(player->updatePlayState(), PlayState::finished);
    EXPECT_EQ(player->updatePlayState(), PlayState::finished);
    EXPECT_EQ(player->cur_source_status(), PlayState::stopped);

    // Paused or stopped by request is not finished.
    player->play();
    Render(100);
    player->pause();
    EXPECT_EQ(player->updatePlayState(), PlayState::paused);
    player->stop();
    EXPECT_EQ(player->updatePlayState(), PlayState::stopped);
    EXPECT_EQ(player->updatePlayState(), PlayState::stopped);
}

TEST_F(SoundPlayerTest, PauseChangesNothingOnASoundThatIsNotPlaying) {
    auto stopped = Player("stopped", 0.1);
    auto finished = Player("finished", 0.01);
    stopped->play();
    stopped->stop();
    finished->start(false);
    // Owners read the state every frame; the end is told apart from a stop by the last reading.
    ASSERT_EQ(finished->updatePlayState(), PlayState::playing);
    Render(kRate / 50);
    ASSERT_EQ(finished->updatePlayState(), PlayState::finished);
    for (SoundPlayer* player : {stopped.get(), finished.get()}) {
        const PlayState before = player->updatePlayState();
        player->pause();
        EXPECT_EQ(player->updatePlayState(), before);
        EXPECT_EQ(player->cur_source_status(), PlayState::stopped);
    }
}

TEST_F(SoundPlayerTest, ARegionRestartsAPlayingSoundAndLeavesAPausedOneStopped) {
    auto playing = Player("playing", 1.0);
    auto paused = Player("paused", 1.0);
    playing->start(true);
    paused->start(true);
    Render(1000);
    paused->pause();
    ASSERT_TRUE(playing->setLoopPoints(100, 200));
    ASSERT_TRUE(paused->setLoopPoints(100, 200));
    EXPECT_EQ(playing->updatePlayState(), PlayState::playing);
    EXPECT_EQ(playing->GetSource().offsetFrames(), 0) << "from its beginning";
    EXPECT_TRUE(playing->isLooping());
    EXPECT_EQ(paused->updatePlayState(), PlayState::stopped);
}

TEST_F(SoundPlayerTest, EachPlayerOfOneFileLoopsItsOwnRegion) {
    auto audio = LoadTone("BGM/theme.wav", 1.0);
    ASSERT_NE(audio, nullptr);
    SoundPlayer whole(audio);
    SoundPlayer early(audio);
    SoundPlayer late(audio);
    SoundPlayer lateToo(audio);
    // Frames 0 to 4,410 and 22,050 to 26,460.
    ASSERT_TRUE(early.setLoopPoints(0, 100));
    ASSERT_TRUE(late.setLoopPoints(500, 600));
    const std::uint64_t counted = GetTrackedMemoryBytes();
    ASSERT_TRUE(lateToo.setLoopPoints(500, 600));
    EXPECT_EQ(GetTrackedMemoryBytes(), counted) << "one buffer serves both players of that region";
    for (SoundPlayer* player : {&whole, &early, &late, &lateToo}) player->start(true);

    Render(10000);
    EXPECT_EQ(whole.GetSource().offsetFrames(), 10000);
    EXPECT_EQ(early.GetSource().offsetFrames(), 10000 % 4410);
    EXPECT_EQ(late.GetSource().offsetFrames(), 10000);
    Render(20000);
    EXPECT_EQ(whole.GetSource().offsetFrames(), 30000) << "the plain buffer has no loop points";
    EXPECT_EQ(early.GetSource().offsetFrames(), 30000 % 4410);
    EXPECT_EQ(late.GetSource().offsetFrames(), 22050 + (30000 - 26460));
    EXPECT_EQ(lateToo.GetSource().offsetFrames(), 22050 + (30000 - 26460));

    // A refused region changes nothing: the sound plays on where it was.
    log->Clear();
    EXPECT_FALSE(early.setLoopPoints(600, 500));
    EXPECT_TRUE(log->Contains(L"setLoopPoints: the loop region 600 ms to 500 ms of '/bgm/theme.wav' is refused"));
    EXPECT_EQ(early.updatePlayState(), PlayState::playing);
    EXPECT_EQ(early.GetSource().offsetFrames(), 30000 % 4410);
    // A new region for a player that had one: the old buffer goes with its last holder.
    const std::uint64_t before = GetTrackedMemoryBytes();
    ASSERT_TRUE(early.setLoopPoints(100, 200));
    EXPECT_EQ(GetTrackedMemoryBytes(), before);
}

TEST_F(SoundPlayerTest, VolumeIsTheGainInPercent) {
    auto player = Player("a", 0.1);
    player->setVolume(150.0f);
    EXPECT_FLOAT_EQ(player->GetSource().gain(), 1.5f);
    EXPECT_FLOAT_EQ(player->getVolume(), 150.0f);
    player->setVolume(0.0f);
    EXPECT_FLOAT_EQ(player->GetSource().gain(), 0.0f);
    EXPECT_FLOAT_EQ(player->getVolume(), 0.0f);
}

TEST_F(SoundPlayerTest, APositionSetIsReadBack) {
    auto player = Player("a", 2.0);
    player->start(false);
    player->setPositionMs(500.0f);
    EXPECT_NEAR(player->getPositionMs(), 500.0f, 0.05f);
    EXPECT_EQ(player->GetSource().offsetFrames(), kRate / 2);
    Render(kRate / 10);
    EXPECT_NEAR(player->getPositionMs(), 600.0f, 0.05f);
}

TEST_F(SoundPlayerTest, TheAmplitudeIsTheLoudestChannelOfTheFrameAtThePlayPosition) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        std::int32_t lookAheadMs;
        std::int32_t expected;
    };
    // 1,000 frames of each value; a look-ahead of 10 ms is 441 frames in.
    auto constant = [](int format, int channels, std::vector<short> frame) {
        std::vector<short> samples;
        for (int i = 0; i < 1000; ++i) samples.insert(samples.end(), frame.begin(), frame.end());
        return EncodeShorts(format, channels, kRate, samples);
    };
    const Case cases[] = {
        {"16-bit stereo", constant(kWav16, 2, {-16384, 8192}), 0, 127},
        {"8-bit zero", constant(kWav8, 1, {-32768}), 0, 255},
        {"8-bit 128", constant(kWav8, 1, {0}), 0, 0},
        {"float 1.5", EncodeFloats(kWavFloat, 1, kRate, std::vector<float>(1000, 1.5f)), 10, 382},
        {"past the end", constant(kWav16, 2, {-16384, 8192}), 23, 0},
        {"before the start", constant(kWav16, 2, {-16384, 8192}), -1, 0},
    };
    int file = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto audio = Load("SFX/amp" + std::to_string(file++) + ".wav", c.file);
        ASSERT_NE(audio, nullptr);
        SoundPlayer player(audio);
        EXPECT_EQ(player.getCurAmplitude(c.lookAheadMs), c.expected);
    }
}

TEST_F(SoundPlayerTest, AnAmplitudeWithoutSamplesIsZeroNotARead) {
    auto player = Player("a", 0.1);
    player->start(false);
    Render(100);
    // The samples were dropped at the upload, and the file behind them is gone: the decode
    // for the query fails, and nothing is read.
    auto stream = CStreamLoadMgr::GetInstance().GetCachedStream(NFilepath(L"/SFX/a.wav"));
    ASSERT_NE(stream, nullptr);
    stream->GetData().clear();
    log->Clear();
    EXPECT_EQ(player->getCurAmplitude(0), 0);
    EXPECT_TRUE(log->Contains(L"cannot decode '/sfx/a.wav'")) << log->Text();
}

TEST_F(SoundPlayerTest, PlayersWithoutASoundReportTheirCheck) {
    log->Clear();
    SoundPlayer player(nullptr);
    EXPECT_EQ(player.getAudioData(), nullptr);
    EXPECT_FALSE(player.setLoopPoints(0, 100));
    EXPECT_EQ(player.getCurAmplitude(0), 0);
    EXPECT_TRUE(log->Contains(L"FAILED CHECK: buffer \n")) << log->Text();
    EXPECT_TRUE(log->Contains(L"FAILED CHECK: _buffer \n")) << log->Text();
}

// Line versions of a sound object, as its component's clones.
TEST_F(SoundPlayerTest, EveryVersionSharesOnePlayerAndTheLastOneStopsIt) {
    CSoundPlayer empty;
    EXPECT_EQ(static_cast<CSoundPlayer&>(*empty.Clone()).GetPlayer(), nullptr);
    EXPECT_EQ(empty.GetOrdinal(), ComponentOrdinal::SoundPlayer);

    auto first = std::make_unique<CSoundPlayer>();
    first->player = Player("a", 1.0);
    std::unique_ptr<CComponent> second = first->Clone();
    ASSERT_EQ(static_cast<CSoundPlayer&>(*second).GetPlayer(), first->GetPlayer());
    const std::uint32_t source = first->GetPlayer()->GetSource().id();
    const std::weak_ptr<SoundPlayer> watch = first->GetPlayer();
    watch.lock()->start(false);

    first.reset();
    Render(100);
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(watch.lock()->updatePlayState(), PlayState::playing);
    EXPECT_TRUE(platform::audio::isLiveSource(source));

    second.reset();
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(platform::audio::isLiveSource(source));
}

} // namespace
} // namespace kmr
