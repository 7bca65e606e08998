// The editor's snapshot of engine state, engine time only: 2,000 objects in a tree four levels
// deep, each with a transform, and 1,000 user variables.

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/CoreHelper.h"
#include "core/CoreMgr.h"
#include "core/EditorSnapshot.h"
#include "scene/LineContext.h"
#include "scene/Node.h"
#include "scene/ObjMgr.h"
#include "scene/Root.h"
#include "scene/StateObj.h"
#include "scene/Transform.h"
#include "state/Entities.h"
#include "state/SysVars.h"
#include "state/VNState.h"

namespace {

// Objects per level below the root; 2,000 in all.
constexpr std::array<int, 4> kLevels = {10, 90, 400, 1500};
constexpr int kVariables = 1000;

struct sBenchItem : kmr::NState_Abstract {
    sBenchItem() { AddComponent<kmr::CTransform>(); }
};

class NBenchItem : public kmr::StateObj<sBenchItem> {
public:
    explicit NBenchItem(std::wstring name) : StateObj(kmr::NType::cg, std::move(name)) {}
};

class Scene {
public:
    Scene() {
        kmr::SceneLineContext() = {};
        kmr::SceneLineContext().curScriptLine = 1;
        kmr::CoreMgr::CreateInstance(nullptr);
        kmr::CoreMgr::GetInstance().vnstates.push_back(std::make_shared<kmr::VNState>());
        kmr::CoreMgr::GetInstance().vnstates.back()->pEntities->pRoot = std::make_shared<kmr::NRoot>();
        kmr::CObjMgr::CreateInstance();

        std::vector<std::shared_ptr<NBenchItem>> previous;
        int count = 0;
        for (std::size_t level = 0; level < kLevels.size(); ++level) {
            std::vector<std::shared_ptr<NBenchItem>> current;
            for (int i = 0; i < kLevels[level]; ++i) {
                auto item = std::make_shared<NBenchItem>(L"obj" + std::to_wstring(count++));
                item->GetState(kmr::NStateGetMethod::PUSH).GetComponent<kmr::CTransform>()->SetPosition(
                    {static_cast<float>(i), 1.0f, static_cast<float>(i % 7)});
                if (level == 0) {
                    kmr::CObjMgr::GetInstance().AddToEntities(item);
                } else {
                    const std::size_t at =
                        static_cast<std::size_t>(i) * previous.size() / static_cast<std::size_t>(kLevels[level]);
                    previous[at]->GetState(kmr::NStateGetMethod::PUSH).GetComponent<kmr::CNode>()->AddChild(item);
                }
                current.push_back(item);
            }
            previous = std::move(current);
        }
        auto& vars = kmr::CoreHelper::SysVars().Variables.getCurValForWrite().Write();
        for (int i = 0; i < kVariables; ++i) {
            vars[L"var" + std::to_wstring(i)] = kmr::VNVar(static_cast<float>(i), kmr::VNVarRange::TEMP_GLOBAL);
        }
    }
    ~Scene() {
        kmr::CObjMgr::DestroyInstance();
        kmr::CoreMgr::DestroyInstance();
        kmr::SceneLineContext() = {};
    }
};

void BM_TakeEngineSnapshot(benchmark::State& state) {
    Scene scene;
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
