// One tile layer of a 256 × 256 map of 32-pixel tiles drawn through a 1280 × 720 view (about
// 920 tiles in view, the other 64,616 culled), two tilesets in turn and one tile in eight
// flipped. The render target is 16 × 16, so rasterising costs little and the figure is the
// engine's own work per layer: the cell walk, the per-cell arithmetic, uniforms and draw calls.
// No finish: what is timed is what the engine thread spends. Needs an OpenGL ES 3.0 context:
// run with SDL_VIDEODRIVER=offscreen.

#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <cstdint>
#include <memory>
#include <string>

#include "BenchGl.h"
#include "runtime/CoreHelper.h"
#include "core/CoreMgr.h"
#include "foundation/Filepath.h"
#include "foundation/Stream.h"
#include "objects/Empty.h"
#include "platform/gl.h"
#include "platform/image.h"
#include "render/BufferMgr.h"
#include "render/RenderMgr.h"
#include "render/ShaderMgr.h"
#include "render/Texture.h"
#include "scene/LineContext.h"
#include "scene/Transform.h"
#include "state/Entities.h"
#include "state/VNState.h"
#include "tilemap/TilemapBuffer.h"
#include "tilemap/TilemapRender.h"
#include "world3d/CameraMgr.h"

namespace {

constexpr int kDrawMapSide = 256;
constexpr int kDrawTarget = 16;

std::string DrawTilesetText(const char* image, int firstgid) {
    return std::string(R"({"firstgid":)") + std::to_string(firstgid) + R"(,"image":")" + image +
           R"(","tilewidth":32,"tileheight":32,"imagewidth":512,"imageheight":512,"margin":0,"spacing":0,)"
           R"("columns":16,"tilecount":256})";
}

std::string DrawMapText() {
    std::string text = R"({"infinite":false,"orientation":"orthogonal","width":256,"height":256,)"
                       R"("tilewidth":32,"tileheight":32,"tilesets":[)";
    text += DrawTilesetText("./tiles/ground.png", 1) + "," + DrawTilesetText("./tiles/walls.png", 257) +
            R"(],"layers":[{"name":"ground","type":"tilelayer","visible":true,"data":[)";
    std::uint32_t seed = 4242;
    for (int cell = 0; cell < kDrawMapSide * kDrawMapSide; ++cell) {
        seed = seed * 1664525u + 1013904223u;
        std::uint32_t id = 1 + (seed >> 8) % 512;
        if ((seed >> 4) % 8 == 0) id |= 0x80000000u;
        if (cell > 0) text += ",";
        text += std::to_string(id);
    }
    return text + "]}]}";
}

class TileLayerScene {
public:
    TileLayerScene() {
        kmr_bench::HoldGlDriver();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        _window = SDL_CreateWindow("tile bench", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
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
        kmr::CCameraMgr::GetInstance().setBackbufferSize({1280, 720});
        kmr::CCameraMgr::GetInstance().UpdateMatrices();
        kmr::CShaderMgr::CreateInstance();
        kmr::CBufferMgr::CreateInstance();
        kmr::CRenderMgr::CreateInstance();
        if (!kmr::CShaderMgr::GetInstance().Init()) return;
        if (!kmr::CRenderMgr::GetInstance().Init(kDrawTarget, kDrawTarget)) return;

        const auto tiles = std::make_shared<kmr::Texture>();
        tiles->loadFromData(kmr::platform::Image(kmr::platform::PixelFormat::RGBA8, {512, 512}, 1));
        const kmr::TilesetImageSource images = [&tiles](const kmr::NFilepath&) { return tiles; };
        auto stream = std::make_shared<kmr::NStream>(kmr::NFilepath(L"/Maps/bench.json"), DrawMapText());
        map = std::make_shared<kmr::CTilemapBuffer>();
        if (!map->loadFromStream(stream, images)) return;
        // The layer object stands in for a tile layer: the draw reads only its transform, camera
        // relationship and colour.
        layer = kmr::NEmpty::Create(L"ground");
        ready = true;
    }
    ~TileLayerScene() {
        layer.reset();
        map.reset();
        kmr::CRenderMgr::DestroyInstance();
        kmr::CBufferMgr::DestroyInstance();
        kmr::CShaderMgr::DestroyInstance();
        kmr::CCameraMgr::DestroyInstance();
        kmr::RemoveCameraSeams();
        kmr::CoreMgr::DestroyInstance();
        kmr::platform::gl::drainDeletionQueue();
        if (_context) SDL_GL_DeleteContext(_context);
        if (_window) SDL_DestroyWindow(_window);
    }

    bool ready = false;
    std::shared_ptr<kmr::CTilemapBuffer> map;
    std::shared_ptr<kmr::NEmpty> layer;

private:
    SDL_Window* _window = nullptr;
    SDL_GLContext _context = nullptr;
};

// Layer position (-x, -y) as the range's arguments: 3200 3200 shows tiles 100 to 139 across and
// 100 to 122 down; 20000 20000 puts the whole layer out of view, leaving the cell walk alone.
void BM_DrawTileLayer(benchmark::State& state) {
    TileLayerScene scene;
    if (!scene.ready) {
        state.SkipWithError("no OpenGL ES 3.0 context or the map was refused");
        return;
    }
    scene.layer->GetState(kmr::NStateGetMethod::CURRENT)
        .GetComponent<kmr::CTransform>()
        ->SetPositionXY({-static_cast<float>(state.range(0)), -static_cast<float>(state.range(1))});
    kmr::CRenderMgr& render = kmr::CRenderMgr::GetInstance();
    render.BindForRendering();
    const auto count = [&render] {
        const auto& counts = render.GetRenderCountsByLabel();
        const auto found = counts.find(kmr::kTileDrawCountLabel);
        return found == counts.end() ? 0 : found->second;
    };
    const std::int32_t before = count();
    for (auto _ : state) scene.map->RenderLayer(*scene.layer, L"ground");
    state.counters["tiles_drawn"] = static_cast<double>(count() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DrawTileLayer)->Args({3200, 3200})->Args({20000, 20000})->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
