// A generated 1280 x 720 movie with stereo sound played through its video buffer: per draw of
// 40 ms, the decode, the sound fed to a loopback device, the plane upload and the quad drawn
// into a 16 x 16 target (budget: under 6 ms of engine time per draw on one core). Needs an
// OpenGL ES 3.0 context: run with SDL_VIDEODRIVER=offscreen.

#include <benchmark/benchmark.h>

#include <GLES3/gl3.h>
#include <SDL2/SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BenchGl.h"
#include "core/CoreMgr.h"
#include "foundation/Stream.h"
#include "media/AudioMgr.h"
#include "media/VideoBuffer.h"
#include "platform/audio.h"
#include "platform/gl.h"
#include "platform/videotestclip.h"
#include "render/RenderMgr.h"
#include "runtime/Clock.h"
#include "runtime/CoreHelper.h"
#include "runtime/TimeMgr.h"
#include "scene/LineContext.h"
#include "scene/Renderable.h"
#include "scene/StateObj.h"
#include "scene/Transform.h"
#include "state/Entities.h"
#include "state/VNState.h"
#include "world3d/CameraMgr.h"

namespace {

using namespace kmr;

constexpr int kTarget = 16;
constexpr int kDraws = 100;
constexpr std::int64_t kDrawNs = 40'000'000;

// Encoded once: the encoder takes longer than the decoder.
const std::vector<std::uint8_t>& HdClip() {
    static const std::vector<std::uint8_t> clip = [] {
        platform::TestClipSpec spec;
        spec.width = 1280;
        spec.height = 720;
        spec.pictureCount = kDraws;
        spec.quantiser = 4;
        // A moving gradient, so that every picture carries detail to decode.
        spec.paint = [](int index, int width, int height, std::uint8_t* rgb) {
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    std::uint8_t* p = rgb + (static_cast<std::size_t>(y) * width + x) * 3;
                    p[0] = static_cast<std::uint8_t>(x + index * 4);
                    p[1] = static_cast<std::uint8_t>(y + index * 2);
                    p[2] = static_cast<std::uint8_t>((x ^ y) + index);
                }
            }
        };
        return platform::encodeTestClip(spec);
    }();
    return clip;
}

class MovieStub : public StateObj<NState_Abstract> {
public:
    MovieStub() : StateObj<NState_Abstract>(NType::cg, L"movie") {}
    void Draw() override {}
};

class MovieScene {
public:
    MovieScene() {
        kmr_bench::HoldGlDriver();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        _window = SDL_CreateWindow("movie bench", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        _context = _window ? SDL_GL_CreateContext(_window) : nullptr;
        if (!_context || SDL_GL_MakeCurrent(_window, _context) != 0) return;
        platform::gl::setContextThread();
        platform::gl::resetState();

        SetClockSource([this] { return now; });
        SceneLineContext() = {};
        SceneLineContext().curScriptLine = 1;
        CoreMgr::CreateInstance(nullptr);
        CoreMgr::GetInstance().vnstates.push_back(std::make_shared<VNState>());
        if (!CTimeMgr::Exists()) CTimeMgr::CreateInstance();
        CAudioMgr::InstallContext(platform::audio::Context::openLoopback(44100));
        CAudioMgr::CreateInstance();
        CCameraMgr::CreateInstance(CoreHelper::Entities().pCamera);
        kmr::RegisterCameraSeams();
        CCameraMgr::GetInstance().setBackbufferSize({kTarget, kTarget});
        CCameraMgr::GetInstance().UpdateMatrices();
        CRenderMgr::CreateInstance();
        if (!CRenderMgr::GetInstance().Init(kTarget, kTarget)) return;

        const std::vector<std::uint8_t>& clip = HdClip();
        if (clip.empty()) return;
        movie = std::make_shared<MovieStub>();
        NState_Abstract& state = movie->GetAbstractState(NStateGetMethod::CURRENT);
        state.AddComponent<CTransform>();
        state.AddComponent<CRenderable>();
        video = std::make_unique<VideoBuffer>();
        ready = video->openFromStream(
            std::make_shared<NStream>(NFilepath(L"/Movies/bench.mpg"), std::string(clip.begin(), clip.end())), true);
    }
    ~MovieScene() {
        video.reset();
        movie.reset();
        CRenderMgr::DestroyInstance();
        CCameraMgr::DestroyInstance();
        kmr::RemoveCameraSeams();
        CAudioMgr::DestroyInstance();
        CAudioMgr::InstallContext(nullptr);
        CoreMgr::DestroyInstance();
        SetClockSource({});
        platform::gl::drainDeletionQueue();
        if (_context) SDL_GL_DeleteContext(_context);
        if (_window) SDL_DestroyWindow(_window);
    }

    // One draw 40 ms after the previous one, with the device playing as long.
    void Draw() {
        now += kDrawNs;
        CTimeMgr::GetInstance().AddDrawFrame();
        CRenderMgr::GetInstance().ClearRender();
        video->Render(movie->GetAbstractState(NStateGetMethod::CURRENT), settings);
        if (platform::audio::Context* device = CAudioMgr::GetContext()) device->renderSamples(44100 / 25);
        glFinish();
    }

    bool ready = false;
    std::int64_t now = 1'000'000'000;
    std::shared_ptr<MovieStub> movie;
    std::unique_ptr<VideoBuffer> video;
    VideoRenderSettings settings;

private:
    SDL_Window* _window = nullptr;
    SDL_GLContext _context = nullptr;
};

// 100 draws of 40 ms: the whole movie, decoded, heard and shown once.
void BM_Play720pMovie(benchmark::State& state) {
    MovieScene scene;
    if (!scene.ready) {
        state.SkipWithError("no OpenGL ES 3.0 context or no clip");
        return;
    }
    for (auto _ : state) {
        scene.video->stop();
        scene.video->play();
        for (int i = 0; i < kDraws; ++i) scene.Draw();
    }
    state.counters["per_draw"] = benchmark::Counter(static_cast<double>(state.iterations()) * kDraws,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Play720pMovie)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
