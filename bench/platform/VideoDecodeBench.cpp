// Decoding a 1280 x 720 movie (25 pictures per second, 4 s, stereo MP2) in steps of one picture,
// as a movie object does while drawing; the budget is 4 ms per picture on one core. The figure
// to read is the per-picture time (counter "picture").

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/video.h"
#include "platform/videotestclip.h"

namespace {

// Bars that move with every picture, over a gradient with a little grain: the encoder must code
// motion and detail, as in a real movie, instead of repeating flat blocks.
const std::vector<std::uint8_t>& movie() {
    static const std::vector<std::uint8_t> bytes = [] {
        kmr::platform::TestClipSpec spec;
        spec.width = 1280;
        spec.height = 720;
        spec.pictureCount = 100;
        spec.quantiser = 4;
        spec.soundSeconds = 4.0;
        spec.paint = [](int index, int width, int height, std::uint8_t* rgb) {
            std::uint32_t seed = 77u + static_cast<std::uint32_t>(index);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    seed = seed * 1664525u + 1013904223u;
                    const int grain = static_cast<int>(seed >> 28);
                    const bool bar = ((x + index * 12) / 64) % 2 == 0;
                    std::uint8_t* px = rgb + (static_cast<std::size_t>(y) * width + x) * 3;
                    px[0] = static_cast<std::uint8_t>((x / 5 + grain) & 255);
                    px[1] = static_cast<std::uint8_t>(bar ? 200 : (y / 3 + grain) & 255);
                    px[2] = static_cast<std::uint8_t>(((x + y + index * 4) / 8) & 255);
                }
            }
        };
        return kmr::platform::encodeTestClip(spec);
    }();
    return bytes;
}

void BM_DecodeMovie720p(benchmark::State& state) {
    const auto& bytes = movie();
    if (bytes.empty()) {
        state.SkipWithError("the clip could not be encoded");
        return;
    }
    std::int64_t pictures = 0;
    std::uint64_t sink = 0;
    for (auto _ : state) {
        auto decoder = kmr::platform::VideoDecoder::createWithMemory(bytes);
        if (!decoder) {
            state.SkipWithError("the clip did not open");
            return;
        }
        decoder->setAudioLeadTime(0.2);
        decoder->setPictureCallback([&](const kmr::platform::VideoPicture& p) {
            ++pictures;
            sink += p.y.data[0];
        });
        decoder->setSoundCallback([&](const kmr::platform::SoundBlock& b) { sink += static_cast<std::uint64_t>(b.count); });
        while (!decoder->hasEnded()) decoder->decode(0.04);
    }
    benchmark::DoNotOptimize(sink);
    state.counters["picture"] = benchmark::Counter(static_cast<double>(pictures), benchmark::Counter::kIsRate |
                                                                                     benchmark::Counter::kInvert);
}
BENCHMARK(BM_DecodeMovie720p)->Unit(benchmark::kMillisecond);

} // namespace
