// A sound_cg picture following a real voice on a loopback device: the voice alternates silence
// and a loud square wave, and the frames read back show the two pictures in turn.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "commands_gl/CommandGlWorld.h"
#include "media/AudioMgr.h"
#include "media/SoundSprite.h"
#include "media/Sounds.h"
#include "platform/audio.h"
#include "scene/ObjHelper.h"
#include "support/TestColours.h"

namespace kmr {
namespace {

constexpr int kVoiceRate = 44100;
// Each half of the voice's cycle: silence, then the loud part.
constexpr int kHalfMs = 200;
constexpr int kCycles = 3;

// A 16-bit mono PCM file: kCycles times kHalfMs of silence then kHalfMs of a full square wave,
// whose every sample is loud (a sine would read near 0 at its crossings).
std::vector<std::uint8_t> SilenceAndToneWav() {
    std::vector<std::int16_t> samples;
    const int half = kVoiceRate * kHalfMs / 1000;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        samples.insert(samples.end(), static_cast<std::size_t>(half), 0);
        for (int i = 0; i < half; ++i) samples.push_back((i / 50) % 2 == 0 ? 30000 : -30000);
    }
    std::vector<std::uint8_t> out;
    const auto put = [&out](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    const auto tag = [&out](const char* text) { out.insert(out.end(), text, text + 4); };
    const std::uint32_t data = static_cast<std::uint32_t>(samples.size() * 2);
    tag("RIFF");
    put(36 + data, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(1, 2);  // PCM
    put(1, 2);  // mono
    put(kVoiceRate, 4);
    put(kVoiceRate * 2, 4);
    put(2, 2);
    put(16, 2);
    tag("data");
    put(data, 4);
    for (const std::int16_t s : samples) put(static_cast<std::uint16_t>(s), 2);
    return out;
}

class SoundCgGlTest : public test::CommandGlWorld {
protected:
    void SetUp() override {
        CommandGlWorld::SetUp();
        if (HasFatalFailure()) return;
        std::string error;
        auto context = platform::audio::Context::openLoopback(kVoiceRate, &error);
        ASSERT_TRUE(context) << error;
        device = context.get();
        CAudioMgr::InstallContext(std::move(context));
        CAudioMgr::CreateInstance();
        auto& variables = Sys().script.Variables.getCurValForWrite().Write();
        for (const wchar_t* level : {L"vn_sysMasterVolume", L"vn_sysVoiceVolume"}) {
            variables[level] = VNVar(100.0f, VNVarRange::SYSTEM);
        }
        for (const wchar_t* on : {L"vn_sysMasterVolumeOn", L"vn_sysVoiceVolumeOn"}) {
            variables[on] = VNVar(true, VNVarRange::SYSTEM);
        }
        const auto voice = log.Root() / "read" / "Data" / "Voices" / "talk.wav";
        std::filesystem::create_directories(voice.parent_path());
        const std::vector<std::uint8_t> bytes = SilenceAndToneWav();
        std::ofstream(voice, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        test::SetPlayMode(true);
    }
    void TearDown() override {
        // Every player goes before the audio context.
        if (CoreMgr::Exists() && !CoreMgr::GetInstance().vnstates.empty()) CoreHelper::Entities().pRoot.reset();
        CObjMgr::DestroyInstance();
        kmr::RemoveSceneSeams();
        CObjMgr::CreateInstance();
        kmr::RegisterSceneSeams();
        CAudioMgr::DestroyInstance();
        CAudioMgr::InstallContext(nullptr);
        CommandGlWorld::TearDown();
    }

    // The device plays `ms`, then the scene updates on the clock moved as far.
    void Frame(double ms) {
        device->renderSamples(static_cast<int>(ms * kVoiceRate / 1000.0));
        Tick(ms);
        CoreHelper::Entities().pRoot->UpdateTree();
        CoreMgr::GetInstance().ProcessEventFunctionQueues(true);
    }

    platform::audio::Context* device = nullptr;
};

TEST_F(SoundCgGlTest, APictureFollowingAVoiceShowsItsQuietAndLoudPicturesInTurn) {
    WriteSolid("closed.png", kSize, kSize, test::kRed);
    WriteSolid("open.png", kSize, kSize, test::kGreen);
    const std::shared_ptr<NVoice> voice = NVoice::Create(L"talk", L"talk.wav");
    ASSERT_TRUE(voice) << log.Text();
    voice->SetVoiceVolume(100.0f);
    ASSERT_TRUE(CObjMgr::GetInstance().AddToEntities(voice));
    // Every 50 ms, at once (transition 0), without looking ahead: open from an amplitude of 100.
    ASSERT_EQ(Run(L"sound_cg mouth closed.png 0 0 0 talk 50 0 100 open.png"), CommandResult::success)
        << log.Text();
    const NObjPtr mouth = Find(L"mouth");
    ASSERT_TRUE(mouth);

    // Read back three quarters into each half, a decision interval after the change at least.
    std::vector<bool> open;
    int elapsed = 0;
    for (int half = 0; half < 2 * kCycles; ++half) {
        const int at = half * kHalfMs + kHalfMs * 3 / 4;
        while (elapsed < at) {
            Frame(10);
            elapsed += 10;
        }
        DrawOnBlack({mouth});
        const CoreMath::Colour centre = CentrePixel();
        EXPECT_TRUE(centre.r > 200 || centre.g > 200) << "half " << half << ": " << centre.r << " " << centre.g;
        open.push_back(centre.g > 200);
    }
    EXPECT_EQ(open, (std::vector<bool>{false, true, false, true, false, true})) << log.Text();
}

} // namespace
} // namespace kmr
