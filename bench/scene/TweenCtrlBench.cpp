// The tween controllers' frame pass in play mode: 10,000 objects below the root, each running
// two move tweens that never end, stepped through a stand-in for the tween manager that only
// counts time, so the figure is the controller's own cost.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/CoreMgr.h"
#include "scene/LineContext.h"
#include "scene/Node.h"
#include "scene/Playable.h"
#include "scene/Root.h"
#include "scene/StateObj.h"
#include "scene/Transform.h"
#include "scene/TweenCtrl.h"
#include "state/Entities.h"
#include "state/VNState.h"

namespace {

// Times CTweenCtrl::Update over a flat tree in which every object hangs directly from the root.
// TweenScene sets the line context and the step functions before it creates the core and the
// objects, then gives each controller a MoveX and a MoveY tween and keeps its address. The timed
// loop walks only those addresses, so finding the controllers in the tree is not counted.
constexpr int kTweenedObjects = 10000;

struct sBenchTweened : kmr::NState_Abstract {
    sBenchTweened() {
        AddComponent<kmr::CTransform>();
        AddComponent<kmr::CPlayable>(kmr::PlayState::playing);
        AddComponent<kmr::CTweenCtrl>();
    }
};

class NBenchTweened : public kmr::StateObj<sBenchTweened> {
public:
    explicit NBenchTweened(std::wstring name) : StateObj(kmr::NType::cg, std::move(name)) {}
};

kmr::TweenInfo Tween(kmr::TweenType type) {
    kmr::TweenInfo tween;
    tween.tweenType = type;
    tween.method = kmr::TweenMethod::Linear;
    tween.duration.type = kmr::TweenInfo::DurationType::total_time_ms;
    // 1e12 ms is about 31.7 years, far beyond what passed_ms can reach in a run.
    tween._duration_ms = 1e12;
    tween.initVals = {0.0f};
    tween.destVals = {1000.0f};
    return tween;
}

class TweenScene {
public:
    TweenScene() {
        kmr::SceneLineContext() = {};
        kmr::SceneLineContext().curScriptLine = 1;
        kmr::SceneLineContext().gameplaymode = true;
        kmr::SetTweenCtrlSteps({
            .execTween = [](kmr::TweenInfo& tween, double step_ms) -> std::uint8_t {
                // The extra 1 makes passed_ms grow even for a step of 0: after 1,000 such calls it
                // stands at 1,000.
                tween.passed_ms += step_ms + 1;
                return 0;
            },
            .IsFixedUpdateTween = [](const kmr::TweenInfo& tween) { return tween.IsFixedUpdateTween(); },
            .BindSourceParser = nullptr,
            .release_parser_sync_cmd_state_if_needed = nullptr,
        });
        kmr::CoreMgr::CreateInstance(nullptr);
        kmr::CoreMgr::GetInstance().vnstates.push_back(std::make_shared<kmr::VNState>());
        auto root = std::make_shared<kmr::NRoot>();
        kmr::CoreMgr::GetInstance().vnstates.back()->pEntities->pRoot = root;
        auto* node = root->GetAbstractState(kmr::NStateGetMethod::PUSH).GetComponent<kmr::CNode>();
        for (int i = 0; i < kTweenedObjects; ++i) {
            auto obj = std::make_shared<NBenchTweened>(L"obj" + std::to_wstring(i));
            // The tree has to keep obj alive from here on, since the local pointer ends with this
            // pass while ctrls goes on holding an address inside the object.
            node->AddChild(obj);
            auto* ctrl = obj->GetState(kmr::NStateGetMethod::CURRENT).GetComponent<kmr::CTweenCtrl>();
            for (kmr::TweenType type : {kmr::TweenType::MoveX, kmr::TweenType::MoveY}) {
                kmr::TweenInfo tween = Tween(type);
                ctrl->PushTween(tween);
            }
            ctrls.push_back(ctrl);
        }
    }
    // The addresses go before the objects they point into, and the step functions are reset only
    // after the core is destroyed, so they are still installed while it is taken down.
    ~TweenScene() {
        ctrls.clear();
        kmr::CoreMgr::DestroyInstance();
        kmr::SetTweenCtrlSteps({});
        kmr::SceneLineContext() = {};
    }

    std::vector<kmr::CTweenCtrl*> ctrls;
};

void BM_TweenCtrlFramePass(benchmark::State& state) {
    TweenScene scene;
    for (auto _ : state) {
        for (kmr::CTweenCtrl* ctrl : scene.ctrls) ctrl->Update();
    }
    // Counts objects, not tweens: one pass is 10,000 items but 20,000 tweens.
    state.SetItemsProcessed(state.iterations() * kTweenedObjects);
}
BENCHMARK(BM_TweenCtrlFramePass)->Unit(benchmark::kMillisecond);

} // namespace
