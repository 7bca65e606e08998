// The tween manager's hot paths in play mode: a frame pass over 10,000 queued variable tweens,
// and 10,000 single steps of move tweens on scene objects, as the objects' tween controllers
// run them in every tick. No tween ends during a run.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/CoreHelper.h"
#include "core/CoreMgr.h"
#include "scene/LineContext.h"
#include "scene/Root.h"
#include "scene/StateObj.h"
#include "scene/Transform.h"
#include "scene/TweenInfo.h"
#include "state/Entities.h"
#include "state/ScriptVars.h"
#include "state/VNState.h"
#include "tween/TweenMgr.h"
#include "vars/VNVar.h"

namespace {

constexpr int kTweens = 10000;
// Long enough that no run of the benchmark reaches the end.
constexpr double kDurationMs = 1e12;

// The transform is the one component added here; it gives the MoveX tweens something to work on.
struct sBenchMoved : kmr::NState_Abstract {
    sBenchMoved() { AddComponent<kmr::CTransform>(); }
};

class NBenchMoved : public kmr::StateObj<sBenchMoved> {
public:
    explicit NBenchMoved(std::wstring name) : StateObj(kmr::NType::cg, std::move(name)) {}
};

// The target and the type have to match: the variable benchmark passes a name with VarChange, the
// object benchmark an object pointer with MoveX. With a duration of 1e12 ms, one 16 ms step covers
// 1.6e-11 of the tween.
kmr::TweenInfo Tween(kmr::TweenInfo::Target target, kmr::TweenType type) {
    kmr::TweenInfo::Duration duration;
    duration.time = kDurationMs;
    return kmr::TweenInfo(std::move(target), type, kmr::TweenMethod::Linear, duration, {0.0f}, {1000.0f}, false);
}

class World {
public:
    World() {
        // The line context is global and outlives a World, so each one starts from a fresh value.
        kmr::SceneLineContext() = {};
        kmr::SceneLineContext().curScriptLine = 1;
        kmr::SceneLineContext().gameplaymode = true;
        kmr::CoreHelper::CoreVars().gameplaymode = true;
        kmr::CoreMgr::CreateInstance(nullptr);
        // The state has to be pushed before the next line, which calls back() on this vector to
        // set the root.
        kmr::CoreMgr::GetInstance().vnstates.push_back(std::make_shared<kmr::VNState>());
        kmr::CoreMgr::GetInstance().vnstates.back()->pEntities->pRoot = std::make_shared<kmr::NRoot>();
        kmr::CTweenMgr::CreateInstance();
        kmr::RegisterTweenSeams();
    }
    // The tween manager goes while its seams are still registered, and the core manager, which
    // holds the state, goes after both. The global flags are put back because the next benchmark
    // runs in the same process.
    ~World() {
        kmr::CTweenMgr::DestroyInstance();
        kmr::RemoveTweenSeams();
        kmr::CoreMgr::DestroyInstance();
        kmr::CoreHelper::CoreVars().gameplaymode = false;
        kmr::SceneLineContext() = {};
    }
};

void BM_FramePassOverQueuedVariableTweens(benchmark::State& state) {
    World world;
    auto& vars = kmr::CoreHelper::ScriptVars().Variables.getCurValForWrite().Write();
    // The variables exist before any tween naming them is queued; both loops build the same keys,
    // v0 to v9999.
    for (int i = 0; i < kTweens; ++i) vars[L"v" + std::to_wstring(i)] = kmr::VNVar(0.5f, kmr::VNVarRange::TEMP_GLOBAL);
    kmr::CTweenMgr& mgr = kmr::CTweenMgr::GetInstance();
    for (int i = 0; i < kTweens; ++i) {
        mgr.pushExternalTween(Tween(L"v" + std::to_wstring(i), kmr::TweenType::VarChange));
    }
    for (auto _ : state) mgr.RunPass(false, 16.0);
    // A tween leaving the queue would make later passes cheaper and the figure too low, so the
    // size is checked once, outside the timed loop.
    if (mgr.GetQueue().size() != kTweens) state.SkipWithError("a tween ended");
    state.SetItemsProcessed(state.iterations() * kTweens);
}
BENCHMARK(BM_FramePassOverQueuedVariableTweens)->Unit(benchmark::kMillisecond);

void BM_ExecTweenOnMovedObjects(benchmark::State& state) {
    World world;
    std::vector<std::shared_ptr<NBenchMoved>> objects;
    std::vector<kmr::TweenInfo> tweens;
    for (int i = 0; i < kTweens; ++i) {
        objects.push_back(std::make_shared<NBenchMoved>(L"obj" + std::to_wstring(i)));
        // The tween is given a plain pointer, so the objects vector must keep the object alive
        // through the run. The cast to NObj* picks the object form of the target.
        tweens.push_back(Tween(static_cast<kmr::NObj*>(objects.back().get()), kmr::TweenType::MoveX));
    }
    kmr::CTweenMgr& mgr = kmr::CTweenMgr::GetInstance();
    for (auto _ : state) {
        // These tweens are never queued: each is stepped directly, by reference, so the time holds
        // no pass over the queue.
        for (kmr::TweenInfo& tween : tweens) benchmark::DoNotOptimize(mgr.execTween(tween, 16.0));
    }
    state.SetItemsProcessed(state.iterations() * kTweens);
}
BENCHMARK(BM_ExecTweenOnMovedObjects)->Unit(benchmark::kMillisecond);

} // namespace
