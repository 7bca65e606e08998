// The glyph draws of one outlined textbox of 52 letters (DejaVu Sans at 32 px, as the sample's
// dialogue), drawn straight into a 1280 x 720 window and finished on the GPU side. The figure
// that matters is the CPU column: the whole process's processor time per frame, the software
// renderer's threads included. Argument "run": 1 draws the letters as one run (the engine's
// way), 0 sets every glyph's state as if it were drawn alone, for comparison in one binary.
// Needs an OpenGL ES 3.0 context: run with SDL_VIDEODRIVER=offscreen.

#include <benchmark/benchmark.h>

#include <GLES3/gl3.h>
#include <SDL2/SDL.h>

#include <cstdint>
#include <memory>

#include "BenchFont.h"
#include "BenchGl.h"
#include "BenchScene.h"
#include "platform/gl.h"
#include "render/BufferMgr.h"
#include "render/FaceBufferImpl.h"
#include "render/FontMgr.h"
#include "render/RenderMgr.h"
#include "render/ShaderMgr.h"
#include "runtime/CoreHelper.h"
#include "scene/Transform.h"
#include "state/Entities.h"
#include "text/Textbox.h"
#include "world3d/CameraMgr.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

class TextboxScene {
public:
    TextboxScene() {
        kmr_bench::HoldGlDriver();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        _window = SDL_CreateWindow("textbox glyph bench", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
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
        if (!kmr::CShaderMgr::GetInstance().Init()) return;

        font = kmr::bench::LoadFontFile(KMR_SOURCE_DIR "/samples/novel/Data/Fonts/dejavusans.ttf", L"/fonts/dejavusans.ttf");
        if (!font) return;
        textbox = std::make_shared<kmr::NTextbox>(kmr::NType::textbox, L"talk", 1000, 220);
        kmr::sTextbox& state = textbox->GetState(kmr::NStateGetMethod::PUSH);
        state.default_face.setFont(font);
        state.default_face.setFontSize(32);
        state.GetComponent<kmr::CTransform>()->SetPositionXY({140.0f, 470.0f});
        if (!textbox->SetNewText(L"The first line goes on by itself after a second. So", false, false)) return;
        textbox->PrepareFrame();
        glViewport(0, 0, kWidth, kHeight);
        ready = true;
    }
    TextboxScene(const TextboxScene&) = delete;
    TextboxScene& operator=(const TextboxScene&) = delete;
    ~TextboxScene() {
        kmr::CFaceBufferImpl::SetRunsEnabledForTesting(true);
        textbox.reset();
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

    void Frame() {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        textbox->Draw();
        glFinish();
    }

    bool ready = false;
    std::shared_ptr<kmr::Font> font;
    std::shared_ptr<kmr::NTextbox> textbox;

private:
    SDL_Window* _window = nullptr;
    SDL_GLContext _context = nullptr;
    std::unique_ptr<kmr_bench::BenchCore> _core;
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
