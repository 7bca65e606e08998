// One frame of a small novel as the stand-alone game draws it: a 1280 x 720 background picture
// and a 1000 x 220 textbox with three lines of DejaVu Sans at 32 px (outlined, as a new textbox
// is), rendered into the off-screen target and presented to a 1280 x 720 window, finished on
// the GPU side. The figure that matters is the CPU column: the whole process's processor time
// per frame, the software renderer's threads included (under llvmpipe most of a frame is there).
// "Present" draws only the presentation (the scene is not redrawn, as with allow_render off).
// Needs an OpenGL ES 3.0 context: run with SDL_VIDEODRIVER=offscreen.

#include <benchmark/benchmark.h>

#include <GLES3/gl3.h>
#include <SDL2/SDL.h>

#include <cstdint>
#include <memory>

#include "BenchFont.h"
#include "BenchGl.h"
#include "BenchScene.h"
#include "objects/Image.h"
#include "platform/gl.h"
#include "platform/image.h"
#include "render/BufferMgr.h"
#include "render/FontMgr.h"
#include "render/RenderMgr.h"
#include "render/ShaderGlyphImpl.h"
#include "render/ShaderMgr.h"
#include "render/ShaderSpriteAnimationImpl.h"
#include "render/SpriteAnimationCtrl.h"
#include "render/Texture.h"
#include "runtime/CoreHelper.h"
#include "scene/ObjMgr.h"
#include "scene/Transform.h"
#include "state/DisplayVars.h"
#include "state/Entities.h"
#include "text/Textbox.h"
#include "world3d/CameraMgr.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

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
        kmr_bench::HoldGlDriver();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        _window = SDL_CreateWindow("novel frame bench", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        _context = _window ? SDL_GL_CreateContext(_window) : nullptr;
        if (!_context || SDL_GL_MakeCurrent(_window, _context) != 0) return;
        kmr::platform::gl::setContextThread();
        kmr::platform::gl::resetState();

        _core = std::make_unique<kmr_bench::BenchCore>();
        kmr::CCameraMgr::CreateInstance(kmr::CoreHelper::Entities().pCamera);
        kmr::RegisterCameraSeams();
        kmr::CCameraMgr::GetInstance().setBackbufferSize({kWidth, kHeight});
        kmr::CCameraMgr::GetInstance().UpdateMatrices();
        kmr::CShaderMgr::CreateInstance();
        kmr::CBufferMgr::CreateInstance();
        kmr::CRenderMgr::CreateInstance();
        kmr::CRenderMgr::GetInstance().SetWindowViewport({kWidth, kHeight});
        if (!kmr::CShaderMgr::GetInstance().Init() || !kmr::CRenderMgr::GetInstance().Init(kWidth, kHeight)) return;

        background = std::make_shared<kmr::NSprite>(kmr::NType::bg, L"backdrop");
        background->GetState(kmr::NStateGetMethod::PUSH)
            .GetComponent<kmr::CSpriteAnimationCtrl>()
            ->SetTexture(Gradient(), {0.0f, 0.0f, 1.0f, 1.0f});
        if (held & 1) kmr::CObjMgr::GetInstance().AddToEntities(background);

        font = kmr::bench::LoadFontFile(KMR_SOURCE_DIR "/samples/novel/Data/Fonts/dejavusans.ttf", L"/fonts/dejavusans.ttf");
        if (!font) return;
        textbox = std::make_shared<kmr::NTextbox>(kmr::NType::textbox, L"talk", 1000, 220);
        kmr::sTextbox& state = textbox->GetState(kmr::NStateGetMethod::PUSH);
        state.default_face.setFont(font);
        state.default_face.setFontSize(32);
        state.GetComponent<kmr::CTransform>()->SetPositionXY({140.0f, 470.0f});
        if (held & 2) kmr::CObjMgr::GetInstance().AddToEntities(textbox);
        if (!textbox->SetNewText(L"The first line goes on by itself after a second. So does the second. "
                                 L"And the third, which waits for a click at its end.",
                                 false, false)) {
            return;
        }
        kmr::CoreHelper::Entities().pRoot->UpdateTree_Last();
        ready = true;
    }
    NovelScene(const NovelScene&) = delete;
    NovelScene& operator=(const NovelScene&) = delete;
    ~NovelScene() {
        textbox.reset();
        background.reset();
        font.reset();
        if (kmr::CFontMgr::Exists()) kmr::CFontMgr::DestroyInstance();
        if (kmr::CRenderMgr::Exists()) kmr::CRenderMgr::DestroyInstance();
        if (kmr::CBufferMgr::Exists()) kmr::CBufferMgr::DestroyInstance();
        if (kmr::CShaderMgr::Exists()) kmr::CShaderMgr::DestroyInstance();
        if (kmr::CCameraMgr::Exists()) {
            kmr::CCameraMgr::DestroyInstance();
            kmr::RemoveCameraSeams();
        }
        _core.reset();
        kmr::platform::gl::drainDeletionQueue();
        if (_context) SDL_GL_DeleteContext(_context);
        if (_window) SDL_DestroyWindow(_window);
    }

    // One frame as the core draws it: the text readied, then rendered and presented.
    void Frame() {
        textbox->PrepareFrame();
        kmr::CRenderMgr::GetInstance().Render();
        glFinish();
    }

    bool ready = false;
    std::shared_ptr<kmr::Font> font;
    std::shared_ptr<kmr::NSprite> background;
    std::shared_ptr<kmr::NTextbox> textbox;

private:
    SDL_Window* _window = nullptr;
    SDL_GLContext _context = nullptr;
    std::unique_ptr<kmr_bench::BenchCore> _core;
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
