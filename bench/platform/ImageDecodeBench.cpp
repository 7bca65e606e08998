// Decoding a 2048 x 2048 picture through the layer and through the libraries directly; the
// layer (header check, bottom-up rows) should add well under a tenth.

#include <benchmark/benchmark.h>

#include <webp/decode.h>

#include <cstdint>
#include <vector>

#include "platform/image.h"
#include "support/ImageFixtures.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace {

using kmr_test::Bytes;

// Smooth gradients with a little texture, closer to artwork than noise or flat colour.
const kmr_test::Picture& picture() {
    // Built on first use and kept, so the three encoders share one picture.
    static const kmr_test::Picture p = [] {
        kmr_test::Picture q{2048, 2048, 3, Bytes(2048u * 2048u * 3u)};
        std::uint32_t seed = 30;
        for (int y = 0; y < q.height; ++y) {
            for (int x = 0; x < q.width; ++x) {
                seed = seed * 1664525u + 1013904223u;
                // The top three bits of the generator, so the grain is 0 to 7.
                const int grain = static_cast<int>(seed >> 29);
                std::uint8_t* px = &q.pixels[(static_cast<std::size_t>(y) * q.width + x) * 3];
                // Wraps at the right edge: x = 2047 gives 255, and a grain of 7 makes 262, which
                // is stored as 6. The green channel does the same down the picture.
                px[0] = static_cast<std::uint8_t>((x / 8 + grain) & 255);
                px[1] = static_cast<std::uint8_t>((y / 8 + grain) & 255);
                // No grain here, and no wrap either: the largest sum, 4094, gives 255.
                px[2] = static_cast<std::uint8_t>(((x + y) / 16) & 255);
            }
        }
        return q;
    }();
    return p;
}

const Bytes& pngFile() {
    // Encoded once. The benchmarks below call this while passing arguments or before their loop,
    // so the encoding is never part of a measured iteration.
    static const Bytes file = kmr_test::encodePngFile(picture());
    return file;
}
const Bytes& jpgFile() {
    static const Bytes file = kmr_test::encodeJpgFile(picture(), 90);
    return file;
}
const Bytes& webpFile() {
    static const Bytes file = kmr_test::encodeWebPFile(picture(), false, 85.0f);
    return file;
}

// The image is destroyed at the end of each iteration, so the time includes releasing its memory,
// just as the direct variants free their pixels inside the loop.
void throughLayer(benchmark::State& state, const Bytes& file) {
    for (auto _ : state) {
        auto image = kmr::platform::decodeImage(file);
        if (!image) state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(image);
    }
}

void throughStb(benchmark::State& state, const Bytes& file) {
    for (auto _ : state) {
        int width = 0, height = 0, channels = 0;
        // The final 0 asks stb for the channel count of the file itself, so no conversion is added
        // to the time. The length has to fit an int; the raw picture is only about 12.6 MB.
        stbi_uc* pixels = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &width, &height, &channels, 0);
        if (!pixels) state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(pixels);
        stbi_image_free(pixels);
    }
}

void BM_DecodePng_Layer(benchmark::State& state) { throughLayer(state, pngFile()); }
void BM_DecodePng_Stb(benchmark::State& state) { throughStb(state, pngFile()); }
void BM_DecodeJpg_Layer(benchmark::State& state) { throughLayer(state, jpgFile()); }
void BM_DecodeJpg_Stb(benchmark::State& state) { throughStb(state, jpgFile()); }
void BM_DecodeWebP_Layer(benchmark::State& state) { throughLayer(state, webpFile()); }

// Has its own loop because stb does not read WebP. The pixels come from libwebp's allocator and
// must go back through WebPFree.
void BM_DecodeWebP_Libwebp(benchmark::State& state) {
    const Bytes& file = webpFile();
    for (auto _ : state) {
        int width = 0, height = 0;
        std::uint8_t* pixels = WebPDecodeRGB(file.data(), file.size(), &width, &height);
        if (!pixels) state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(pixels);
        WebPFree(pixels);
    }
}

} // namespace

// Each layer case is registered right before its library case, so the two figures to compare are
// printed one below the other.
BENCHMARK(BM_DecodePng_Layer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePng_Stb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeJpg_Layer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeJpg_Stb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeWebP_Layer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeWebP_Libwebp)->Unit(benchmark::kMillisecond);
