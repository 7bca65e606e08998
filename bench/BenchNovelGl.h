#pragma once
// The GL world of the benchmarks that draw a small novel's objects: a hidden 1280 x 720 window
// with an OpenGL ES 3.0 context, a core, a 2D camera of the window's size and the shader, buffer
// and render managers (the render manager made, not initialised); and the sample's dialogue box.
// Declare the world before the objects a benchmark makes with it: it tears the managers down
// after them.

#include <GLES3/gl3.h>
#include <SDL2/SDL.h>

#include <memory>

#include "BenchFont.h"
#include "BenchGl.h"
#include "BenchScene.h"
#include "platform/gl.h"
#include "render/BufferMgr.h"
#include "render/FontMgr.h"
#include "render/RenderMgr.h"
#include "render/ShaderMgr.h"
#include "runtime/CoreHelper.h"
#include "scene/Transform.h"
#include "state/Entities.h"
#include "text/Textbox.h"
#include "world3d/CameraMgr.h"

namespace kmr_bench {

inline constexpr int kNovelWidth = 1280;
inline constexpr int kNovelHeight = 720;

class NovelGlWorld {
public:
    explicit NovelGlWorld(const char* title) {
        HoldGlDriver();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        _window = SDL_CreateWindow(title, 0, 0, kNovelWidth, kNovelHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        _context = _window ? SDL_GL_CreateContext(_window) : nullptr;
        if (!_context || SDL_GL_MakeCurrent(_window, _context) != 0) return;
        kmr::platform::gl::setContextThread();
        kmr::platform::gl::resetState();

        _core = std::make_unique<BenchCore>();
        kmr::CCameraMgr::CreateInstance(kmr::CoreHelper::Entities().pCamera);
        kmr::RegisterCameraSeams();
        kmr::CCameraMgr::GetInstance().setBackbufferSize({kNovelWidth, kNovelHeight});
        kmr::CCameraMgr::GetInstance().UpdateMatrices();
        kmr::CShaderMgr::CreateInstance();
        kmr::CBufferMgr::CreateInstance();
        kmr::CRenderMgr::CreateInstance();
        ready = kmr::CShaderMgr::GetInstance().Init();
    }
    NovelGlWorld(const NovelGlWorld&) = delete;
    NovelGlWorld& operator=(const NovelGlWorld&) = delete;
    ~NovelGlWorld() {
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

    // A context, the managers and the built-in programs are there.
    bool ready = false;

private:
    SDL_Window* _window = nullptr;
    SDL_GLContext _context = nullptr;
    std::unique_ptr<BenchCore> _core;
};

// The sample's font, DejaVu Sans; null when its file is missing.
inline std::shared_ptr<kmr::Font> LoadNovelFont() {
    return kmr::bench::LoadFontFile(KMR_SOURCE_DIR "/samples/novel/Data/Fonts/dejavusans.ttf", L"/fonts/dejavusans.ttf");
}

// The sample's dialogue box: 1000 x 220 at (140, 470), the font at 32 px (outlined, as a new
// textbox is).
inline std::shared_ptr<kmr::NTextbox> MakeNovelTextbox(const std::shared_ptr<kmr::Font>& font) {
    auto textbox = std::make_shared<kmr::NTextbox>(kmr::NType::textbox, L"talk", 1000, 220);
    kmr::sTextbox& state = textbox->GetState(kmr::NStateGetMethod::PUSH);
    state.default_face.setFont(font);
    state.default_face.setFontSize(32);
    state.GetComponent<kmr::CTransform>()->SetPositionXY({140.0f, 470.0f});
    return textbox;
}

} // namespace kmr_bench
