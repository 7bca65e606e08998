// The editor's snapshot of engine state, engine time only: 2,000 objects in a tree four levels
// deep, each with a transform, and 1,000 user variables.

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "BenchScene.h"
#include "runtime/CoreHelper.h"
#include "editorlink/EditorSnapshot.h"
#include "scene/StateObj.h"
#include "scene/Transform.h"
#include "state/ScriptVars.h"

namespace {

// Objects per level below the root; 2,000 in all.
constexpr std::array<int, 4> kLevels = {10, 90, 400, 1500};
constexpr int kVariables = 1000;

// Scene's constructor calls SetPosition straight on what GetComponent returns, so the transform
// has to be there from construction.
struct sBenchItem : kmr::NState_Abstract {
    sBenchItem() { AddComponent<kmr::CTransform>(); }
};

class NBenchItem : public kmr::StateObj<sBenchItem> {
public:
    explicit NBenchItem(std::wstring name) : StateObj(kmr::NType::cg, std::move(name)) {}
};

class Scene {
public:
    // The member _core is constructed before this body runs and destroyed after it, so it is in
    // place while the objects and variables are filled in.
    Scene() {
        kmr_bench::BuildLevels<NBenchItem>(kLevels, [](NBenchItem& item, int i) {
            // The index spreads the positions: 15 gives x 15, y 1 and z 15 % 7 = 1.
            item.GetState(kmr::NStateGetMethod::PUSH).GetComponent<kmr::CTransform>()->SetPosition(
                {static_cast<float>(i), 1.0f, static_cast<float>(i % 7)});
        });
        auto& vars = kmr::CoreHelper::ScriptVars().Variables.getCurValForWrite().Write();
        for (int i = 0; i < kVariables; ++i) {
            // The names run from var0 to var999, so none of these assignments overwrites another.
            vars[L"var" + std::to_wstring(i)] = kmr::VNVar(static_cast<float>(i), kmr::VNVarRange::TEMP_GLOBAL);
        }
    }

private:
    kmr_bench::BenchCore _core;
};

void BM_TakeEngineSnapshot(benchmark::State& state) {
    Scene scene;
    // One snapshot object serves all iterations, so building and destroying it stays out of the
    // measured time.
    KmrCoreConnector::EngineSnapshot snapshot;
    for (auto _ : state) {
        KmrCoreConnector::TakeEngineSnapshot(snapshot);
        benchmark::DoNotOptimize(snapshot.root_info.children.data());
    }
    state.counters["objects"] = static_cast<double>(snapshot.root_info.children.size());
}
BENCHMARK(BM_TakeEngineSnapshot)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
