// One engine tick of five particle emitters with 400 live particles each: every particle fades,
// zooms, turns and moves, and every emitter tries its spawn (it is full, so it only drops dead
// particles and counts). Play mode, 60 updates a second. One iteration is one tick. The picture
// is a small image file in a temporary project, loaded once through the texture cache.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BenchProject.h"
#include "runtime/Clock.h"
#include "runtime/CoreHelper.h"
#include "runtime/TimeMgr.h"
#include "foundation/Helper.h"
#include "objects/ParticleMaker.h"
#include "scene/LineContext.h"
#include "scene/Node.h"
#include "state/Entities.h"

namespace {

// Builds a scene of emitters on a clock that the bench steps by hand, fills it, then times whole
// updates of the tree. The constructor brings up the shared state in order: core variables, line
// context, engine, clock source, time manager, and last the emitters under the root. The same Tick
// first fills the emitters and is then the measured body. The benchmark stops with an error unless
// the particle count shows the full load.
constexpr int kEmitters = 5;
constexpr int kParticles = 400;
// 1,000,000,000 / 60 nanoseconds, rounded up.
constexpr std::int64_t kTickNs = 16'666'667;

// At namespace scope so that the captureless lambda given to SetClockSource can read it. Within a
// scene only Tick moves it, so every tick covers the same simulated time however long it really
// takes.
std::int64_t g_now = 0;

class ParticleScene {
public:
    ParticleScene() : _project("kmr_particle_bench") {
        _project.WriteImage("spark.png", 8, 8);

        kmr::CoreHelper::CoreVars(true);
        kmr::CoreHelper::CoreVars().gameplaymode = true;
        kmr::SceneLineContext() = {};
        kmr::SceneLineContext().curScriptLine = 1;
        kmr::SceneLineContext().gameplaymode = true;
        _engine.emplace(_project);
        // Set again for each scene, and before the time manager exists, so every run starts its
        // clocks at the same moment.
        g_now = 1'000'000'000;
        kmr::SetClockSource([] { return g_now; });
        kmr::CTimeMgr::CreateInstance();
        kmr::CTimeMgr::GetInstance().ResetClocks();
        NHelper::SeedRandomInt(45);

        kmr::NObj& root = *kmr::CoreHelper::Entities().pRoot;
        for (int i = 0; i < kEmitters; ++i) {
            auto emitter = kmr::NParticleMaker::Create(L"fx" + std::to_wstring(i), L"spark.png", 100 * i, 300, 0,
                                                       1'000'000'000, 1'000'000'000, kParticles);
            // A failed emitter is only left out here; the shortfall then shows in Particles(), and
            // the benchmark refuses to run.
            if (!emitter) continue;
            kmr::sParticleMaker& settings = emitter->GetState(kmr::NStateGetMethod::CURRENT);
            settings.pos_range_min = {-50, -50, 0};
            settings.pos_range_max = {50, 50, 0};
            settings.velocity_range_min = {-30, -80, 0};
            settings.velocity_range_max = {30, -20, 0};
            settings.acceleration = {0, 40, 0};
            settings.colour_range_end_min = {255, 128, 0, 0};
            settings.colour_range_end_max = {255, 255, 64, 0};
            settings.zoom_range_end_min = {20, 20, 20};
            settings.zoom_range_end_max = {60, 60, 60};
            settings.rotation_range_end_max = {720, 0, 0};
            // The tree must hold the emitter for Tick to update it, and this has to come before
            // the move below, which empties the pointer.
            root.GetAbstractState(kmr::NStateGetMethod::PUSH).GetComponent<kmr::CNode>()->AddChild(emitter);
            _emitters.push_back(std::move(emitter));
        }
        // One spawn per emitter and tick until every emitter is full.
        for (int i = 0; i < kParticles; ++i) Tick();
    }

    ~ParticleScene() {
        // The emitters are let go while the time manager and the engine still exist.
        _emitters.clear();
        kmr::CTimeMgr::DestroyInstance();
        kmr::SetClockSource({});
        _engine.reset();
        kmr::SceneLineContext() = {};
    }

    void Tick() {
        g_now += kTickNs;
        kmr::CTimeMgr::GetInstance().AddUpdateFrame();
        kmr::NObj& root = *kmr::CoreHelper::Entities().pRoot;
        root.UpdateTree_First();
        root.UpdateTree();
        root.UpdateTree_Last();
    }

    std::size_t Particles() const {
        std::size_t count = 0;
        for (const auto& emitter : _emitters) {
            count += emitter->GetState(kmr::NStateGetMethod::CURRENT).GetComponent<kmr::CNode>()->GetChildren().size();
        }
        return count;
    }

private:
    kmr_bench::BenchProject _project;
    // Optional so that it can wait for the picture file and the core variables; a plain member
    // would be built before the constructor body.
    std::optional<kmr_bench::PictureEngine> _engine;
    std::vector<std::shared_ptr<kmr::NParticleMaker>> _emitters;
};

void BM_FiveEmittersOf400ParticlesTick(benchmark::State& state) {
    ParticleScene scene;
    if (scene.Particles() != static_cast<std::size_t>(kEmitters * kParticles)) {
        state.SkipWithError("the emitters did not fill up");
        return;
    }
    for (auto _ : state) scene.Tick();
    state.counters["particles"] = static_cast<double>(scene.Particles());
}
// 300 ticks are 5 simulated seconds, after the 400 ticks that fill the emitters.
BENCHMARK(BM_FiveEmittersOf400ParticlesTick)->Iterations(300)->Unit(benchmark::kMillisecond);

} // namespace
