// Glyph cache of a font on DejaVu Sans at 24 px: a hit, and the first rendering of 1,000
// distinct glyphs (each into its own decoded texture; no GL).

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "foundation/Stream.h"
#include "render/Font.h"

namespace {

std::shared_ptr<kmr::Font> LoadDejaVu() {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto font = std::make_shared<kmr::Font>();
    if (!font->loadFromStream(std::make_shared<kmr::NStream>(kmr::NFilepath(L"/Fonts/DejaVuSans.ttf"), bytes))) {
        return nullptr;
    }
    return font;
}

void BM_GlyphCacheHit(benchmark::State& state) {
    const auto font = LoadDejaVu();
    if (!font) {
        state.SkipWithError("DejaVu Sans is not installed");
        return;
    }
    font->getGlyph(U'A', 24, false, 0);
    for (auto _ : state) benchmark::DoNotOptimize(&font->getGlyph(U'A', 24, false, 0));
}
BENCHMARK(BM_GlyphCacheHit);

// 1,000 code points DejaVu Sans covers: Latin, Greek, Cyrillic and more from U+0021 on.
void BM_FirstRender1000Glyphs(benchmark::State& state) {
    std::shared_ptr<kmr::Font> font;
    for (auto _ : state) {
        // A fresh font each time, made and the previous one destroyed outside the measurement.
        state.PauseTiming();
        font.reset();
        font = LoadDejaVu();
        state.ResumeTiming();
        if (!font) {
            state.SkipWithError("DejaVu Sans is not installed");
            return;
        }
        int rendered = 0;
        for (char32_t code = 0x21; rendered < 1000 && code < 0x10000; ++code) {
            if (font->getGlyph(code, 24, false, 0).image) ++rendered;
        }
        benchmark::DoNotOptimize(rendered);
    }
}
BENCHMARK(BM_FirstRender1000Glyphs)->Unit(benchmark::kMillisecond);

} // namespace
