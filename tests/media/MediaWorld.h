#pragma once
// The audio pool over a temporary project (RenderWorld) on a loopback device: sounds advance
// only by the frames a test renders, so positions and ends are exact. Sound files are written
// by the test with libsndfile.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/Filepath.h"
#include "media/AudioData.h"
#include "media/AudioMgr.h"
#include "platform/audio.h"
#include "support/RenderWorld.h"
#include "support/SoundFixtures.h"

namespace kmr::test {

class MediaWorld : public RenderWorld {
protected:
    // The loopback device's rate; sounds at this rate advance one frame per frame rendered.
    static constexpr int kRate = 44100;

    void SetUp() override {
        RenderWorld::SetUp();
        std::string error;
        auto context = platform::audio::Context::openLoopback(kRate, &error);
        ASSERT_TRUE(context) << error;
        device = context.get();
        CAudioMgr::InstallContext(std::move(context));
        CAudioMgr::CreateInstance();
    }

    void TearDown() override {
        if (CAudioMgr::Exists()) CAudioMgr::DestroyInstance();
        CAudioMgr::InstallContext(nullptr);
        CAudioMgr::SetOutputDevice({});
        RenderWorld::TearDown();
    }

    static CAudioMgr& Mgr() { return CAudioMgr::GetInstance(); }

    // Mixes `frames` frames of the loopback device: every playing source moves on by as many.
    void Render(int frames) { device->renderSamples(frames); }

    // Writes the file under the project's data folder and loads it through the pool.
    std::shared_ptr<AudioData> Load(const std::string& relative, const std::vector<std::uint8_t>& bytes,
                                    StreamLifetime lifetime = StreamLifetime::temporary) {
        WriteData(relative, kmr_test::AsString(bytes));
        return Mgr().GetResource(NFilepath(NHelper::Utf8ToWString("/" + relative)), lifetime);
    }

    // A 16-bit mono tone at the device's rate, `seconds` long.
    std::shared_ptr<AudioData> LoadTone(const std::string& relative, double seconds) {
        return Load(relative, kmr_test::ToneFile(kmr_test::kWav16, 1, kRate, seconds));
    }

    platform::audio::Context* device = nullptr;
};

} // namespace kmr::test
