// Decoding a minute of stereo Ogg Vorbis, and the amplitude query sound sprites make every
// frame (budget: under a microsecond once the samples are decoded). The sound plays on a
// loopback device, so no sound card is opened.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/Stream.h"
#include "media/AudioData.h"
#include "media/AudioMgr.h"
#include "media/SoundPlayer.h"
#include "platform/audio.h"
#include "support/SoundFixtures.h"

namespace {

using namespace kmr;

// Encoded once: the encoder takes longer than the decoder.
const std::vector<std::uint8_t>& MinuteOfOgg() {
    static const std::vector<std::uint8_t> file = kmr_test::ToneFile(kmr_test::kOggVorbis, 2, 44100, 60.0);
    return file;
}

void BM_DecodeMinuteOfStereoOgg(benchmark::State& state) {
    const std::vector<std::uint8_t>& file = MinuteOfOgg();
    for (auto _ : state) {
        auto decoded = platform::audio::decodeAudio(file);
        benchmark::DoNotOptimize(decoded);
        if (!decoded) state.SkipWithError("the file did not decode");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_DecodeMinuteOfStereoOgg)->Unit(benchmark::kMillisecond);

void BM_CurAmplitudeOfAMinuteOfOgg(benchmark::State& state) {
    CAudioMgr::InstallContext(platform::audio::Context::openLoopback(44100));
    CAudioMgr::CreateInstance();
    {
        auto audio = std::make_shared<AudioData>();
        const std::vector<std::uint8_t>& file = MinuteOfOgg();
        if (!audio->loadFromStream(std::make_shared<NStream>(NFilepath(L"/BGM/minute.ogg"),
                                                             std::string(file.begin(), file.end())))) {
            state.SkipWithError("the file did not load");
        } else {
            SoundPlayer player(audio);
            player.start(true);
            player.setPositionMs(30000.0f);
            // The first call decodes the file again; the benchmark times the calls after it.
            benchmark::DoNotOptimize(player.getCurAmplitude(0));
            std::int32_t lookAhead = 0;
            for (auto _ : state) {
                benchmark::DoNotOptimize(player.getCurAmplitude(lookAhead));
                lookAhead = (lookAhead + 17) % 1000;
            }
        }
    }
    CAudioMgr::DestroyInstance();
}
BENCHMARK(BM_CurAmplitudeOfAMinuteOfOgg);

} // namespace
