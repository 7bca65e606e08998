// One frame of a small novel as the stand-alone game draws it: a 1280 x 720 background picture
// and a 1000 x 220 textbox with three lines of DejaVu Sans at 32 px (outlined, as a new textbox
// is), rendered into the off-screen target and presented to a 1280 x 720 window, finished on
// the GPU side. The figure that matters is the CPU column: the whole process's processor time
// per frame, the software renderer's threads included (under llvmpipe most of a frame is there).
// "Present" draws only the presentation (the scene is not redrawn, as with allow_render off).
// Needs an OpenGL ES 3.0 context: run with SDL_VIDEODRIVER=offscreen.

#include <benchmark/benchmark.h>

#include <GLES3/gl3.h>

#include <cstdint>
#include <memory>

#include "BenchNovelGl.h"
#include "objects/Image.h"
#include "platform/gl.h"
#include "platform/image.h"
#include "render/RenderMgr.h"
#include "render/ShaderGlyphImpl.h"
#include "render/ShaderMgr.h"
#include "render/ShaderSpriteAnimationImpl.h"
#include "render/SpriteAnimationCtrl.h"
#include "render/Texture.h"
#include "scene/ObjMgr.h"
#include "state/DisplayVars.h"
#include "state/Entities.h"
#include "text/Textbox.h"

namespace {

constexpr int kWidth = kmr_bench::kNovelWidth;
constexpr int kHeight = kmr_bench::kNovelHeight;

// An opaque gradient, so that the background is not one flat colour.
std::shared_ptr<kmr::Texture> Gradient() {
    kmr::platform::Image image(kmr::platform::PixelFormat::RGBA8, {kWidth, kHeight}, 1);
    for (int y = 0; y < kHeight; ++y) {
        auto row = image.row(y);
        const auto shade = static_cast<std::uint8_t>(40 + y * 120 / kHeight);
        for (int x = 0; x < kWidth; ++x) {
            row[static_cast<std::size_t>(x) * 4 + 0] = shade;
            row[static_cast<std::size_t>(x) * 4 + 1] = 60;
            row[static_cast<std::size_t>(x) * 4 + 2] = static_cast<std::uint8_t>(160 - shade / 2);
            row[static_cast<std::size_t>(x) * 4 + 3] = 255;
        }
    }
    auto texture = std::make_shared<kmr::Texture>();
    texture->loadFromData(std::move(image));
    return texture;
}

class NovelScene {
public:
    // held: 1 the background, 2 the textbox, 3 both.
    explicit NovelScene(std::int64_t held) {
        if (!world.ready) return;
        kmr::CRenderMgr::GetInstance().SetWindowViewport({kWidth, kHeight});
        if (!kmr::CRenderMgr::GetInstance().Init(kWidth, kHeight)) return;

        background = std::make_shared<kmr::NSprite>(kmr::NType::bg, L"backdrop");
        background->GetState(kmr::NStateGetMethod::PUSH)
            .GetComponent<kmr::CSpriteAnimationCtrl>()
            ->SetTexture(Gradient(), {0.0f, 0.0f, 1.0f, 1.0f});
        if (held & 1) kmr::CObjMgr::GetInstance().AddToEntities(background);

        font = kmr_bench::LoadNovelFont();
        if (!font) return;
        textbox = kmr_bench::MakeNovelTextbox(font);
        if (held & 2) kmr::CObjMgr::GetInstance().AddToEntities(textbox);
        if (!textbox->SetNewText(L"The first line goes on by itself after a second. So does the second. "
                                 L"And the third, which waits for a click at its end.",
                                 false, false)) {
            return;
        }
        kmr::CoreHelper::Entities().pRoot->UpdateTree_Last();
        ready = true;
    }

    // One frame as the core draws it: the text readied, then rendered and presented.
    void Frame() {
        textbox->PrepareFrame();
        kmr::CRenderMgr::GetInstance().Render();
        glFinish();
    }

    // First: torn down after the objects below.
    kmr_bench::NovelGlWorld world{"novel frame bench"};
    bool ready = false;
    std::shared_ptr<kmr::Font> font;
    std::shared_ptr<kmr::NSprite> background;
    std::shared_ptr<kmr::NTextbox> textbox;
};

// Arguments: what the scene holds: 1 the background, 2 the textbox (3 both); 0 draws only the
// presentation (the scene is not redrawn, as with allow_render off). "lean" 0 forces the full
// picture and glyph programs for every draw, 1 lets the draw pick its lean variant. "copy" 1 lets
// the presentation copy the picture where it may (as the game does), 0 always draws the quad.
void BM_NovelFrame(benchmark::State& state) {
    const std::int64_t held = state.range(0);
    NovelScene scene(held == 0 ? 3 : held);
    if (!scene.ready) {
        state.SkipWithError("no OpenGL ES 3.0 context or no font");
        return;
    }
    auto* picture = static_cast<kmr::NShader_SpriteAnimationImpl*>(
        kmr::CShaderMgr::GetInstance().loadShader(kmr::CShaderMgr::kSpriteAnimation).get());
    if (picture) picture->setVariantsEnabled(state.range(1) != 0);
    auto* glyph = static_cast<kmr::NShader_GlyphImpl*>(
        kmr::CShaderMgr::GetInstance().loadShader(kmr::CShaderMgr::kGlyph).get());
    if (glyph) glyph->setVariantsEnabled(state.range(1) != 0);
    kmr::CRenderMgr::GetInstance().SetPresentByCopyEnabled(state.range(2) != 0);
    scene.Frame();
    if (held == 0) kmr::CoreHelper::DisplayVars().allow_render.getCurValForWrite() = false;
    for (auto _ : state) scene.Frame();
    // 1 when the frame reached the window by a copy, 0 through the presentation quad.
    state.counters["copy"] = kmr::CRenderMgr::GetInstance().PresentedByCopy() ? 1.0 : 0.0;
}
BENCHMARK(BM_NovelFrame)
    ->ArgNames({"scene", "lean", "copy"})
    ->ArgsProduct({{3, 1, 2, 0}, {0, 1}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->MinTime(2.0);

} // namespace
