// 1,000 image objects over 20 shared textures drawn through their sprite buffers into a 16 x 16
// off-screen target, so rasterising costs little and the figure is the engine's own work per
// sprite (component look-ups, matrices, mask set-up, uniforms, the draw call). Needs an OpenGL ES
// 3.0 context: run with SDL_VIDEODRIVER=offscreen.

#include <benchmark/benchmark.h>

#include <GLES3/gl3.h>
#include <SDL2/SDL.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "BenchGl.h"
#include "runtime/CoreHelper.h"
#include "core/CoreMgr.h"
#include "objects/Image.h"
#include "platform/gl.h"
#include "platform/image.h"
#include "render/BufferMgr.h"
#include "render/RenderMgr.h"
#include "render/ShaderMgr.h"
#include "render/SpriteAnimationCtrl.h"
#include "render/Texture.h"
#include "scene/LineContext.h"
#include "scene/Transform.h"
#include "state/Entities.h"
#include "state/VNState.h"
#include "world3d/CameraMgr.h"

namespace {

// Times whole frames in which every sprite is drawn by its own Draw call. SpriteScene opens a
// hidden window with a GL context, starts the engine's global managers and then fills its texture
// and sprite lists, all outside the timed loop. The benchmark goes on only when the scene reports
// ready; each pass then clears the target, draws the list in order and waits for GL. Teardown
// releases the objects first, then the managers, then the context.
constexpr int kTarget = 16;
constexpr int kSprites = 1000;
constexpr int kTextures = 20;

class SpriteScene {
public:
    SpriteScene() {
        kmr_bench::HoldGlDriver();
        // SDL reads these attributes when the window and the context are created, so they have to
        // be set before both calls.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        _window = SDL_CreateWindow("sprite bench", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        _context = _window ? SDL_GL_CreateContext(_window) : nullptr;
        if (!_context || SDL_GL_MakeCurrent(_window, _context) != 0) return;
        kmr::platform::gl::setContextThread();
        kmr::platform::gl::resetState();

        kmr::SceneLineContext() = {};
        kmr::SceneLineContext().curScriptLine = 1;
        kmr::CoreMgr::CreateInstance(nullptr);
        kmr::CoreMgr::GetInstance().vnstates.push_back(std::make_shared<kmr::VNState>());
        kmr::CCameraMgr::CreateInstance(kmr::CoreHelper::Entities().pCamera);
        kmr::RegisterCameraSeams();
        kmr::CCameraMgr::GetInstance().setBackbufferSize({kTarget, kTarget});
        kmr::CCameraMgr::GetInstance().UpdateMatrices();
        kmr::CShaderMgr::CreateInstance();
        kmr::CBufferMgr::CreateInstance();
        kmr::CRenderMgr::CreateInstance();
        // The && skips the render manager's Init when the shader manager's has failed, and either
        // failure leaves ready false.
        ready = kmr::CShaderMgr::GetInstance().Init() && kmr::CRenderMgr::GetInstance().Init(kTarget, kTarget);

        for (int t = 0; t < kTextures; ++t) {
            kmr::platform::Image image(kmr::platform::PixelFormat::RGBA8, {4, 4}, 1);
            // Gives each texture one flat value in all four channels, from 40 for the first to 40
            // + 19 * 10 = 230 for the last, which still fits a byte.
            for (std::uint8_t& byte : image.data()) byte = static_cast<std::uint8_t>(40 + t * 10);
            auto texture = std::make_shared<kmr::Texture>();
            texture->loadFromData(std::move(image));
            textures.push_back(texture);
        }
        for (int i = 0; i < kSprites; ++i) {
            auto obj = std::make_shared<kmr::NSprite>(kmr::NType::cg, L"s" + std::to_wstring(i));
            kmr::sSprite& state = obj->GetState(kmr::NStateGetMethod::PUSH);
            // Neighbours in the list never share a texture: sprites 0 to 19 take textures 0 to 19
            // and sprite 20 starts again at 0, so each texture serves 50 sprites.
            state.GetComponent<kmr::CSpriteAnimationCtrl>()->SetTexture(textures[static_cast<std::size_t>(i % kTextures)],
                                                                        {0.0f, 0.0f, 1.0f, 1.0f});
            // Both coordinates stay within 0 to 12, under the 16 of kTarget; sprite 200 gets x =
            // 200 % 13 = 5 and y = 15 % 13 = 2.
            state.GetComponent<kmr::CTransform>()->SetPositionXY(
                {static_cast<float>(i % 13), static_cast<float>((i / 13) % 13)});
            sprites.push_back(obj);
        }
    }
    ~SpriteScene() {
        sprites.clear();
        textures.clear();
        kmr::CRenderMgr::DestroyInstance();
        kmr::CBufferMgr::DestroyInstance();
        kmr::CShaderMgr::DestroyInstance();
        kmr::CCameraMgr::DestroyInstance();
        kmr::RemoveCameraSeams();
        kmr::CoreMgr::DestroyInstance();
        // Has to come before the context is deleted, because GL objects can only be deleted while
        // a context is current.
        kmr::platform::gl::drainDeletionQueue();
        if (_context) SDL_GL_DeleteContext(_context);
        if (_window) SDL_DestroyWindow(_window);
    }

    bool ready = false;
    std::vector<std::shared_ptr<kmr::Texture>> textures;
    std::vector<std::shared_ptr<kmr::NSprite>> sprites;

private:
    SDL_Window* _window = nullptr;
    SDL_GLContext _context = nullptr;
};

// One frame of 1,000 sprites; the frame is finished on the GPU side too, so nothing piles up.
void BM_Draw1000Sprites(benchmark::State& state) {
    SpriteScene scene;
    if (!scene.ready) {
        state.SkipWithError("no OpenGL ES 3.0 context");
        return;
    }
    kmr::CRenderMgr& render = kmr::CRenderMgr::GetInstance();
    for (auto _ : state) {
        render.ClearRender();
        for (const auto& sprite : scene.sprites) sprite->Draw();
        glFinish();
    }
    // The rate is sprites per second and kInvert turns it into seconds per sprite: 100 frames in 2
    // s are 100,000 sprites, 50,000 a second, shown as 20 microseconds.
    state.counters["per_sprite"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kSprites,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Draw1000Sprites)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
