// The audio pool and its decoded sounds: loading by project path, memory counting, prefetch,
// release, devices and loop regions.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/Stream.h"
#include "foundation/StreamLoadMgr.h"
#include "media/SoundPlayer.h"
#include "render/ResourceRelease.h"
#include "state/UIBasicRes.h"
#include "support/FetchWait.h"
#include "MediaWorld.h"

namespace kmr {
namespace {

using platform::audio::SampleFormat;
using namespace kmr_test;

class AudioMgrTest : public test::MediaWorld {};

TEST_F(AudioMgrTest, OnePathIsOneSoundCountedOnceAndEveryCopyOfItsSamplesCounts) {
    CStreamLoadMgr::GetInstance().ReleaseUnusedStreams(true);
    const std::uint64_t start = GetTrackedMemoryBytes();
    auto first = LoadTone("SFX/a.wav", 0.5);
    ASSERT_NE(first, nullptr);
    const std::uint64_t loaded = GetTrackedMemoryBytes();
    const std::uint64_t samples = static_cast<std::uint64_t>(kRate / 2) * 2;
    EXPECT_EQ(first->GetFrameCount(), kRate / 2);
    EXPECT_EQ(first->GetUsedMemory(), samples);
    EXPECT_EQ(Mgr().GetUsedMemory(), samples);
    // The file's stream counts too, held by the sound so that it can be decoded again.
    EXPECT_GE(loaded - start, samples);

    EXPECT_EQ(Mgr().GetResource(NFilepath(L"/SFX/a.wav"), StreamLifetime::temporary), first);
    EXPECT_EQ(GetTrackedMemoryBytes(), loaded);

    // The upload moves the samples into OpenAL: the same bytes, counted once.
    ASSERT_NE(first->getBuffer(), nullptr);
    EXPECT_TRUE(first->IsUploaded());
    EXPECT_EQ(first->getBuffer()->sizeBytes(), static_cast<std::int32_t>(samples));
    EXPECT_EQ(GetTrackedMemoryBytes(), loaded);
    // Decoded again for the amplitude queries: a second copy, counted.
    EXPECT_EQ(first->getBufferData().size(), samples);
    EXPECT_EQ(GetTrackedMemoryBytes(), loaded + samples);
    EXPECT_EQ(Mgr().GetUsedMemory(), 2 * samples);
    // A loop region's buffer is a third, while a player holds it.
    {
        auto region = first->getLoopBuffer(0, 100);
        ASSERT_NE(region, nullptr);
        EXPECT_EQ(GetTrackedMemoryBytes(), loaded + 2 * samples);
        EXPECT_EQ(first->getLoopBuffer(0, 100), region) << "one buffer per region";
        EXPECT_EQ(GetTrackedMemoryBytes(), loaded + 2 * samples);
    }
    EXPECT_EQ(GetTrackedMemoryBytes(), loaded + samples);

    // Everything it held is taken off again when it goes.
    const std::weak_ptr<AudioData> watch = first;
    Mgr().ErasePooled(NFilepath(L"/SFX/a.wav"));
    EXPECT_FALSE(watch.expired());
    first.reset();
    EXPECT_TRUE(watch.expired());
    CStreamLoadMgr::GetInstance().ReleaseUnusedStreams(true);
    EXPECT_EQ(GetTrackedMemoryBytes(), start);
}

TEST_F(AudioMgrTest, TheBytesChooseTheDecoderWhateverTheFileIsCalled) {
    const std::vector<std::uint8_t> wav = ToneFile(kWav16, 1, 8000, 0.1);
    const std::vector<std::uint8_t> ogg = ToneFile(kOggVorbis, 2, 22050, 0.2);
    struct Case {
        const char* file;
        const std::vector<std::uint8_t>& bytes;
        platform::audio::SampleFormat format;
    };
    // Project paths are lower-cased, and the file on disk is found whatever its case.
    const Case loaded[] = {
        {"BGM/THEME.OGG", ogg, platform::audio::SampleFormat::Stereo16},
        // Ogg Vorbis under the extension of the freedesktop sound themes.
        {"SFX/bell.oga", ogg, platform::audio::SampleFormat::Stereo16},
        {"SFX/a.b.wav", wav, platform::audio::SampleFormat::Mono16},
        {"SFX/nodot", wav, platform::audio::SampleFormat::Mono16},
        {"SFX/wav.ogg", wav, platform::audio::SampleFormat::Mono16},
        {"SFX/a.aiff", wav, platform::audio::SampleFormat::Mono16},
    };
    for (const Case& c : loaded) {
        SCOPED_TRACE(c.file);
        const auto audio = Load(c.file, c.bytes);
        ASSERT_NE(audio, nullptr) << log->Text();
        EXPECT_EQ(audio->GetFormat(), c.format);
    }
    // The .oga sound plays: its tone reaches the device.
    SoundPlayer bell(Mgr().GetResource(NFilepath(L"/SFX/bell.oga"), StreamLifetime::temporary));
    bell.start(false);
    const std::vector<std::int16_t> mixed = device->renderSamples(kRate / 10);
    const auto loudest = std::max_element(mixed.begin(), mixed.end(), [](std::int16_t a, std::int16_t b) {
        return std::abs(static_cast<int>(a)) < std::abs(static_cast<int>(b));
    });
    ASSERT_NE(loudest, mixed.end());
    EXPECT_GT(std::abs(static_cast<int>(*loudest)), 1000) << "the .oga tone is silent";
    bell.stop();

    struct Refused {
        const char* file;
        std::vector<std::uint8_t> bytes;
        const wchar_t* message;
    };
    const Refused refused[] = {
        {"SFX/surround.wav", ToneFile(kWav16, 6, 8000, 0.1), L"cannot decode '/sfx/surround.wav': 6 channels"},
        {"SFX/apple.aiff", ToneFile(SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 8000, 0.1),
         L"AudioData: cannot decode '/sfx/apple.aiff': the file is a sound of the AIFF (Apple/SGI) kind; sounds "
         L"play from Ogg Vorbis, Ogg Opus, WAV, FLAC or MP3 files"},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.file);
        log->Clear();
        EXPECT_EQ(Load(c.file, c.bytes), nullptr);
        EXPECT_TRUE(log->Contains(c.message)) << log->Text();
        EXPECT_TRUE(log->Contains(L"[GetResource] loadFromStream FAILED. filepath: '")) << log->Text();
    }
}

TEST_F(AudioMgrTest, TheSupportedExtensionsNameTheDecodedFormats) {
    EXPECT_EQ(Mgr().GetSupportedExtensions(), (ExtensionSet{L"ogg", L"oga", L"wav", L"mp3", L"flac"}));
    EXPECT_EQ(&CAudioMgr::AudioFileExtensions(), &Mgr().GetSupportedExtensions());
    // Each of them loads.
    EXPECT_NE(Load("SFX/a.ogg", ToneFile(kOggVorbis, 1, 22050, 0.1)), nullptr);
    EXPECT_NE(Load("SFX/a.oga", ToneFile(kOggVorbis, 1, 22050, 0.1)), nullptr);
    EXPECT_NE(Load("SFX/a.wav", ToneFile(kWav8, 1, 22050, 0.1)), nullptr);
    EXPECT_NE(Load("SFX/a.mp3", ToneFile(kMp3, 2, 44100, 0.1)), nullptr);
    EXPECT_NE(Load("SFX/a.flac", ToneFile(kFlac16, 2, 44100, 0.1)), nullptr);
}

// A machine without a sound device plays on silently: one warning at start, and every sound
// after it is skipped without a further word (an error would open a box at every start).
TEST_F(AudioMgrTest, WithoutADeviceOneWarningAndEverySoundIsSkippedSilently) {
    CAudioMgr::DestroyInstance();
    CAudioMgr::SetOutputDevice("no such output device");
    log->Clear();
    CAudioMgr::CreateInstance();
    EXPECT_FALSE(Mgr().IsReady());
    EXPECT_EQ(CAudioMgr::GetContext(), nullptr);
    EXPECT_TRUE(log->Contains(L"(warning) no sound device: the game plays without sound.")) << log->Text();
    log->Clear();
    EXPECT_EQ(LoadTone("SFX/a.wav", 0.1), nullptr);
    EXPECT_EQ(LoadTone("BGM/b.wav", 0.1), nullptr);
    for (const wchar_t* unwanted : {L"FAILED", L"not ready", L"no sound device", L"audio context"}) {
        EXPECT_FALSE(log->Contains(unwanted)) << NHelper::WStringToUtf8(unwanted) << "\n" << log->Text();
    }
    EXPECT_EQ(Mgr().GetUsedMemory(), 0u);
}

TEST_F(AudioMgrTest, TheNullDeviceIsTheDefaultOutputHere) {
    CAudioMgr::DestroyInstance();
    CAudioMgr::CreateInstance();
    ASSERT_TRUE(Mgr().IsReady());
    ASSERT_NE(CAudioMgr::GetContext(), nullptr);
    EXPECT_FALSE(CAudioMgr::GetContext()->isLoopback());
    auto audio = LoadTone("SFX/a.wav", 0.1);
    ASSERT_NE(audio, nullptr);
    SoundPlayer player(audio);
    player.start(false);
    EXPECT_EQ(player.updatePlayState(), PlayState::playing);
}

// An idle game must not pay for mixing silence, and a paused device must never hold a sound
// back: every start wakes it, so the sound plays out in real time on the null device.
TEST_F(AudioMgrTest, TheDevicePausesWhileNothingPlaysAndEverySoundStartedAfterwardsPlaysOut) {
    // The loopback device mixes only when asked: nothing to pause there.
    EXPECT_FALSE(CAudioMgr::GetContext()->canPauseDevice());
    Mgr().PauseDeviceWhenIdle(0.0);
    EXPECT_FALSE(CAudioMgr::GetContext()->isDevicePaused());

    CAudioMgr::DestroyInstance();
    CAudioMgr::CreateInstance();
    platform::audio::Context* context = CAudioMgr::GetContext();
    ASSERT_NE(context, nullptr);
    if (!context->canPauseDevice()) GTEST_SKIP() << "the OpenAL library cannot pause a device";
    auto audio = LoadTone("SFX/a.wav", 0.5);
    ASSERT_NE(audio, nullptr);
    SoundPlayer player(audio);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Mgr().PauseDeviceWhenIdle(0.0);
        ASSERT_TRUE(context->isDevicePaused());

        player.start(false);
        EXPECT_FALSE(context->isDevicePaused());
        EXPECT_EQ(player.updatePlayState(), PlayState::playing);
        // Never while a sound plays, even with no grace.
        Mgr().PauseDeviceWhenIdle(0.0);
        EXPECT_FALSE(context->isDevicePaused());

        // The mixer runs again: the sound reaches its end by itself.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (player.updatePlayState() == PlayState::playing && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_NE(player.updatePlayState(), PlayState::playing) << "the sound never played out";

        // After the last sound, a grace before the pause, then the pause.
        Mgr().PauseDeviceWhenIdle(60'000.0);
        EXPECT_FALSE(context->isDevicePaused());
        Mgr().PauseDeviceWhenIdle(0.0);
        EXPECT_TRUE(context->isDevicePaused());
    }
}

TEST_F(AudioMgrTest, UnusedSoundsAreReleasedWithTheOtherResources) {
    auto held = LoadTone("SFX/held.wav", 0.1);
    LoadTone("SFX/temporary.wav", 0.1);
    Load("SFX/forever.wav", ToneFile(kWav16, 1, kRate, 0.1), StreamLifetime::forever);
    Release_UnusedResources(false);
    EXPECT_TRUE(Mgr().IsPooled(NFilepath(L"/SFX/held.wav")));
    EXPECT_FALSE(Mgr().IsPooled(NFilepath(L"/SFX/temporary.wav")));
    EXPECT_TRUE(Mgr().IsPooled(NFilepath(L"/SFX/forever.wav")));
    Release_UnusedResources(true);
    EXPECT_TRUE(Mgr().IsPooled(NFilepath(L"/SFX/held.wav")));
    EXPECT_FALSE(Mgr().IsPooled(NFilepath(L"/SFX/forever.wav")));
    EXPECT_EQ(Mgr().GetUsedMemory(), held->GetUsedMemory());
}

TEST_F(AudioMgrTest, PrefetchDecodesOnTheWorkerAndLeavesTheUploadToTheEngineThread) {
    WriteData("BGM/theme.ogg", AsString(ToneFile(kOggVorbis, 2, 22050, 1.0)));
    const NFilepath path(L"/BGM/theme.ogg");
    EXPECT_EQ(Mgr().PrefetchAudio(NFilepath(L"/"), StreamLifetime::temporary), CommandResult::failed);
    EXPECT_EQ(Mgr().PrefetchAudio(NFilepath(L"/BGM/missing.ogg"), StreamLifetime::temporary), CommandResult::failed);

    CoreHelper::CoreVars().gameplaymode = true;
    EXPECT_EQ(Mgr().PrefetchAudio(path, StreamLifetime::temporary), CommandResult::wait_threaded_resource_fetch);
    ASSERT_TRUE(test::WaitForFetches());
    ASSERT_TRUE(Mgr().IsPooled(path));
    const auto audio = Mgr().GetResource(path, StreamLifetime::temporary);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->GetFrequency(), 22050);
    EXPECT_FALSE(audio->IsUploaded()) << "the worker only decodes";
    EXPECT_GT(audio->GetUsedMemory(), 0u);
    // Pooled: nobody waits.
    EXPECT_EQ(Mgr().PrefetchAudio(path, StreamLifetime::temporary), std::nullopt);

    SoundPlayer player(audio);
    EXPECT_TRUE(audio->IsUploaded());
}

TEST_F(AudioMgrTest, AButtonsSoundsAreFetchedIntoThePool) {
    WriteData("SFX/over.ogg", AsString(ToneFile(kOggVorbis, 1, 22050, 0.2)));
    UIBasicRes set;
    set.sound_touched = L"over.ogg";
    CoreHelper::CoreVars().gameplaymode = true;
    EXPECT_EQ(UIBasicRes::Preload(set), CommandResult::wait_threaded_resource_fetch);
    ASSERT_TRUE(test::WaitForFetches());
    EXPECT_TRUE(Mgr().IsPooled(NFilepath(L"/SFX/over.ogg")));
    EXPECT_EQ(UIBasicRes::Preload(set), std::nullopt);
    // The pool's end takes its prefetch away again.
    CAudioMgr::DestroyInstance();
    CoreHelper::CoreVars().gameplaymode = false;
    set.sound_touched = L"other.ogg";
    EXPECT_EQ(UIBasicRes::Preload(set), CommandResult::failed) << "read ahead as a plain file, which is missing";
}

TEST_F(AudioMgrTest, AManagerDestroyedWhileItsFetchCompletesWaitsForItOrDropsIt) {
    // Long enough that the decode on the worker is still running when the manager goes.
    WriteData("BGM/long.wav", AsString(ToneFile(kWav16, 2, kRate, 3.0)));
    const NFilepath path(L"/BGM/long.wav");
    CStreamLoadMgr& loader = CStreamLoadMgr::GetInstance();
    CoreHelper::CoreVars().gameplaymode = true;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        loader.ReleaseUnusedStreams(true);
        ASSERT_EQ(Mgr().PrefetchAudio(path, StreamLifetime::temporary), CommandResult::wait_threaded_resource_fetch);
        // Odd rounds go once the file is read, so the completion is decoding into the pool;
        // even rounds go at once, before the completion starts.
        if (round % 2 == 1) {
            while (!loader.GetCachedStream(path) && !loader.NoFetchPending()) std::this_thread::yield();
        }
        // The next manager opens the default (null) device: the loopback one goes with this one.
        CAudioMgr::DestroyInstance();
        ASSERT_TRUE(test::WaitForFetches());
        CAudioMgr::CreateInstance();
    }
    // The manager that stays takes its own completions.
    loader.ReleaseUnusedStreams(true);
    ASSERT_EQ(Mgr().PrefetchAudio(path, StreamLifetime::temporary), CommandResult::wait_threaded_resource_fetch);
    ASSERT_TRUE(test::WaitForFetches());
    EXPECT_TRUE(Mgr().IsPooled(path));
}

TEST_F(AudioMgrTest, LoopRegionsBecomeFramesInsideTheSound) {
    struct Case {
        int rate;
        double seconds;
        std::int32_t startMs;
        std::int32_t endMs;
        std::optional<AudioData::LoopFrames> expected;
    };
    const Case cases[] = {
        {44100, 2.0, -500, 999999, AudioData::LoopFrames{0, 88200}},
        {22050, 3.0, 1000, 2000, AudioData::LoopFrames{22050, 44100}},
        {22050, 3.0, 0, 3000, AudioData::LoopFrames{0, 66150}},
        // A start that does not lie before the end, also once both are inside the sound.
        {22050, 3.0, 2000, 1000, std::nullopt},
        {22050, 3.0, 1000, 1000, std::nullopt},
        {22050, 3.0, 5000, 6000, std::nullopt},
        {22050, 3.0, -2000, -1000, std::nullopt},
        {22050, 3.0, 2147483647, -2147483647 - 1, std::nullopt},
    };
    int file = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.startMs) + " to " + std::to_string(c.endMs) + " ms at " + std::to_string(c.rate));
        const auto audio = Load("SFX/loop" + std::to_string(file++) + ".wav", ToneFile(kWav16, 1, c.rate, c.seconds));
        ASSERT_NE(audio, nullptr);
        EXPECT_EQ(audio->GetLoopFrames(c.startMs, c.endMs), c.expected);
        log->Clear();
        EXPECT_EQ(audio->getLoopBuffer(c.startMs, c.endMs) != nullptr, c.expected.has_value());
        EXPECT_EQ(log->Contains(L"is refused: its start does not lie before its end"), !c.expected.has_value());
    }
}

} // namespace
} // namespace kmr
