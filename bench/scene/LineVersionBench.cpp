// What a script line costs the scene: 10,000 objects with three components each. Measures the
// new version of a line that writes every object, a rollback of 100 lines as the next update
// phase performs it (every object written on every line, the worst case, and 1% of them per
// line, nearer a real script), and the same update pass with nothing to drop.

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "scene/LineContext.h"
#include "scene/StateObj.h"

namespace {

using kmr::ComponentOrdinal;

constexpr int kObjects = 10000;
constexpr int kRollbackLines = 100;

constexpr ComponentOrdinal Unlisted(int n) {
    return static_cast<ComponentOrdinal>(static_cast<int>(ComponentOrdinal::FirstUnlisted) + n);
}

// Sized like the engine's transform: position, rotation, scale, size, anchor, world matrix.
struct BenchTransform : kmr::CComponent {
    static constexpr ComponentOrdinal kOrdinal = Unlisted(0);
    BenchTransform() : CComponent(kOrdinal) {}
    std::unique_ptr<CComponent> Clone() const override { return std::make_unique<BenchTransform>(*this); }
    std::array<float, 3> pos{}, rot{}, scale{1, 1, 1};
    std::array<float, 2> size{}, anchor{};
    std::array<float, 16> world{};
    bool dirty = true;
};

struct BenchRenderable : kmr::CComponent {
    static constexpr ComponentOrdinal kOrdinal = Unlisted(1);
    BenchRenderable() : CComponent(kOrdinal) {}
    std::unique_ptr<CComponent> Clone() const override { return std::make_unique<BenchRenderable>(*this); }
    bool visible = true;
    int cameraRelation = 0;
    int blend = 0;
};

struct BenchColour : kmr::CComponent {
    static constexpr ComponentOrdinal kOrdinal = Unlisted(2);
    BenchColour() : CComponent(kOrdinal) {}
    std::unique_ptr<CComponent> Clone() const override { return std::make_unique<BenchColour>(*this); }
    std::array<float, 4> rgba{255, 255, 255, 255};
};

struct sBench : kmr::NState_Abstract {
    sBench() {
        AddComponent<BenchTransform>();
        AddComponent<BenchRenderable>();
        AddComponent<BenchColour>();
    }
};

class NBench : public kmr::StateObj<sBench> {
public:
    explicit NBench(std::wstring name) : StateObj(kmr::NType::cg, std::move(name)) {}
    void Update() override { UpdateState(); }
};

void SetLine(int line) { kmr::SceneLineContext().curScriptLine = line; }

std::vector<std::unique_ptr<NBench>> MakeScene() {
    kmr::SceneLineContext() = {};
    std::vector<std::unique_ptr<NBench>> objects;
    objects.reserve(kObjects);
    for (int i = 0; i < kObjects; ++i) objects.push_back(std::make_unique<NBench>(L"obj" + std::to_wstring(i)));
    return objects;
}

// A script line that writes every stride-th object (shifting with the line): one new version each.
void WriteLine(std::vector<std::unique_ptr<NBench>>& objects, int line, int stride = 1) {
    SetLine(line);
    for (std::size_t i = static_cast<std::size_t>(line % stride); i < objects.size(); i += stride) {
        auto& state = objects[i]->GetState(kmr::NStateGetMethod::PUSH);
        state.GetComponent<BenchTransform>()->pos[0] = static_cast<float>(line);
    }
}

void BM_NewLineVersion(benchmark::State& bench) {
    auto objects = MakeScene();
    int line = 0;
    for (auto _ : bench) {
        if (line == kRollbackLines) {
            // Keep memory flat: drop what the last 100 lines made, off the clock.
            bench.PauseTiming();
            SetLine(0);
            for (auto& obj : objects) obj->GetStateCurLine();
            line = 0;
            bench.ResumeTiming();
        }
        WriteLine(objects, ++line);
    }
    bench.SetItemsProcessed(bench.iterations() * kObjects);
    bench.counters["objects"] = kObjects;
}
BENCHMARK(BM_NewLineVersion)->Unit(benchmark::kMillisecond);

// Argument: one object in N is written per line (1: all of them).
void BM_Rollback100Lines(benchmark::State& bench) {
    auto objects = MakeScene();
    const int stride = static_cast<int>(bench.range(0));
    for (auto _ : bench) {
        bench.PauseTiming();
        for (int line = 1; line <= kRollbackLines; ++line) WriteLine(objects, line, stride);
        SetLine(0);
        bench.ResumeTiming();
        // The next update phase after the jump back: each object drops its 100 later versions.
        for (auto& obj : objects) obj->UpdateTree();
    }
    bench.SetItemsProcessed(bench.iterations() * kObjects);
}
BENCHMARK(BM_Rollback100Lines)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(10);

// The same update pass with nothing to drop, to tell the rollback's own share.
void BM_UpdatePassNoRollback(benchmark::State& bench) {
    auto objects = MakeScene();
    WriteLine(objects, 1);
    for (auto _ : bench) {
        for (auto& obj : objects) obj->UpdateTree();
    }
    bench.SetItemsProcessed(bench.iterations() * kObjects);
}
BENCHMARK(BM_UpdatePassNoRollback)->Unit(benchmark::kMillisecond);

} // namespace
