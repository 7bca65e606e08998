// A generated 1280 x 720 movie with stereo sound played through its video buffer: per draw of
// 40 ms, the decode, the sound fed to a loopback device, the plane upload and the quad drawn
// into a 16 x 16 target (budget: under 6 ms of engine time per draw on one core). And the same
// movie with a 1280 x 720 screenshot every 500 ms, counting the silent gaps in what the device
// played. Needs an OpenGL ES 3.0 context: run with SDL_VIDEODRIVER=offscreen.

#include <benchmark/benchmark.h>

#include <GLES3/gl3.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BenchGl.h"
#include "core/CoreMgr.h"
#include "foundation/SaveWrites.h"
#include "foundation/Stream.h"
#include "media/AudioMgr.h"
#include "media/VideoBuffer.h"
#include "platform/audio.h"
#include "platform/gl.h"
#include "platform/image.h"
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
    explicit MovieScene(platform::Vector2i target = {kTarget, kTarget}) {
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
        CCameraMgr::GetInstance().setBackbufferSize({target.x, target.y});
        CCameraMgr::GetInstance().UpdateMatrices();
        CRenderMgr::CreateInstance();
        if (!CRenderMgr::GetInstance().Init(target.x, target.y)) return;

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

// The movie played at 60 draws a second with a screenshot of the 1280 x 720 frame every 500 ms,
// as a script taking pictures during a film does. The device plays as long as each draw took
// (at least a 60th of a second), and the movie's clock moves as far: a draw that outlasts the
// sound queued ahead leaves the device silent. Argument 0 encodes each picture on the engine
// thread, 1 hands it to the save writer, as the screenshot command does; 2 takes none, for the
// film alone. Counters: the silent gaps over 20 ms while the film plays, the longest gap and the
// longest draw.
void BM_FilmSoundThroughScreenshots(benchmark::State& state) {
    const bool offThread = state.range(0) != 0;
    const bool shots = state.range(0) != 2;
    MovieScene scene({1280, 720});
    platform::audio::Context* device = CAudioMgr::GetContext();
    if (!scene.ready || !device) {
        state.SkipWithError("no OpenGL ES 3.0 context, no loopback device or no clip");
        return;
    }
    constexpr std::int64_t kFrameNs = 16'666'667;
    constexpr std::int64_t kShotEveryNs = 500'000'000;
    constexpr std::int64_t kFilmNs = std::int64_t{kDraws} * kDrawNs;
    const int rate = device->frequency();
    double gaps = 0;
    double longestGapMs = 0;
    double longestDrawMs = 0;
    for (auto _ : state) {
        scene.video->stop();
        scene.video->play();
        std::vector<std::int16_t> played;
        std::int64_t filmNs = 0;
        std::int64_t nextShotNs = kShotEveryNs;
        std::int64_t stepNs = kFrameNs;
        while (filmNs < kFilmNs) {
            const auto started = std::chrono::steady_clock::now();
            scene.now += stepNs;
            filmNs += stepNs;
            CTimeMgr::GetInstance().AddDrawFrame();
            CRenderMgr::GetInstance().ClearRender();
            scene.video->Render(scene.movie->GetAbstractState(NStateGetMethod::CURRENT), scene.settings);
            if (shots && filmNs >= nextShotNs) {
                nextShotNs += kShotEveryNs;
                auto image = std::make_shared<platform::Image>(CRenderMgr::GetInstance().ReadScreenshot());
                const auto encode = [image] { return !platform::encodePng(*image).empty(); };
                if (offThread) {
                    PostSaveWrite(encode, false);
                } else {
                    benchmark::DoNotOptimize(encode());
                }
            }
            glFinish();
            const std::int64_t tookNs =
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count();
            longestDrawMs = std::max(longestDrawMs, static_cast<double>(tookNs) / 1e6);
            stepNs = std::max(kFrameNs, tookNs);
            const std::vector<std::int16_t> mixed = device->renderSamples(static_cast<int>(stepNs * rate / 1'000'000'000));
            played.insert(played.end(), mixed.begin(), mixed.end());
        }
        WaitForSaveWrites();
        // Silent runs from the first sound to the film's end (the tone never rests that long).
        const auto frames = static_cast<std::int64_t>(played.size() / 2);
        const std::int64_t gapFrames = rate / 50;
        std::int64_t first = 0;
        while (first < frames && played[static_cast<std::size_t>(2 * first)] == 0) ++first;
        std::int64_t run = 0;
        for (std::int64_t i = first; i < frames; ++i) {
            if (std::abs(played[static_cast<std::size_t>(2 * i)]) > 2) {
                if (run > gapFrames) ++gaps;
                longestGapMs = std::max(longestGapMs, static_cast<double>(run) * 1000.0 / rate);
                run = 0;
            } else {
                ++run;
            }
        }
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["gaps_over_20ms"] = gaps / iterations;
    state.counters["longest_gap_ms"] = longestGapMs;
    state.counters["longest_draw_ms"] = longestDrawMs;
}
BENCHMARK(BM_FilmSoundThroughScreenshots)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
