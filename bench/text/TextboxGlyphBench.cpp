// The glyph draws of one outlined textbox of 52 letters (DejaVu Sans at 32 px, as the sample's
// dialogue), drawn straight into a 1280 x 720 window and finished on the GPU side. The figure
// that matters is the CPU column: the whole process's processor time per frame, the software
// renderer's threads included. Argument "run": 1 draws the letters as one run (the engine's
// way), 0 sets every glyph's state as if it were drawn alone, for comparison in one binary.
// Needs an OpenGL ES 3.0 context: run with SDL_VIDEODRIVER=offscreen.

#include <benchmark/benchmark.h>

#include <GLES3/gl3.h>

#include <cstdint>
#include <memory>

#include "BenchNovelGl.h"
#include "platform/gl.h"
#include "render/FaceBufferImpl.h"
#include "render/RenderMgr.h"
#include "render/ShaderMgr.h"
#include "state/Entities.h"
#include "text/Textbox.h"

namespace {

constexpr int kWidth = kmr_bench::kNovelWidth;
constexpr int kHeight = kmr_bench::kNovelHeight;

class TextboxScene {
public:
    TextboxScene() {
        if (!world.ready) return;
        font = kmr_bench::LoadNovelFont();
        if (!font) return;
        textbox = kmr_bench::MakeNovelTextbox(font);
        if (!textbox->SetNewText(L"The first line goes on by itself after a second. So", false, false)) return;
        textbox->PrepareFrame();
        glViewport(0, 0, kWidth, kHeight);
        ready = true;
    }
    ~TextboxScene() { kmr::CFaceBufferImpl::SetRunsEnabledForTesting(true); }
    TextboxScene(const TextboxScene&) = delete;
    TextboxScene& operator=(const TextboxScene&) = delete;

    void Frame() {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        textbox->Draw();
        glFinish();
    }

    // First: torn down after the objects below.
    kmr_bench::NovelGlWorld world{"textbox glyph bench"};
    bool ready = false;
    std::shared_ptr<kmr::Font> font;
    std::shared_ptr<kmr::NTextbox> textbox;
};

void BM_TextboxGlyphs(benchmark::State& state) {
    TextboxScene scene;
    if (!scene.ready) {
        state.SkipWithError("no OpenGL ES 3.0 context or no font");
        return;
    }
    kmr::CFaceBufferImpl::SetRunsEnabledForTesting(state.range(0) != 0);
    scene.Frame();
    for (auto _ : state) scene.Frame();
}
BENCHMARK(BM_TextboxGlyphs)
    ->ArgName("run")
    ->Arg(0)
    ->Arg(1)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->MinTime(2.0);

} // namespace
