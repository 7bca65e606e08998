// One frame's collection, render filter and sort: 10,000 drawn objects at the bottom of a tree
// four levels deep (fan-out 10 at every level, 11,110 objects in all), with z, position and
// size varied so every sort key is used. No GL.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "BenchScene.h"
#include "runtime/CoreHelper.h"
#include "render/DrawOrder.h"
#include "scene/Node.h"
#include "scene/Renderable.h"
#include "scene/StateObj.h"
#include "scene/Transform.h"
#include "state/Entities.h"

namespace {

constexpr int kFanOut = 10;
constexpr int kDepth = 4;

struct sBenchDrawn : kmr::NState_Abstract {
    sBenchDrawn() {
        AddComponent<kmr::CTransform>();
        AddComponent<kmr::CRenderable>();
        AddComponent<kmr::CNode>();
    }
};

class NBenchDrawn : public kmr::StateObj<sBenchDrawn> {
public:
    explicit NBenchDrawn(std::wstring name) : StateObj(kmr::NType::cg, std::move(name)) {}
};

class Scene {
public:
    Scene() {
        root = kmr::CoreHelper::Entities().pRoot;
        int counter = 0;
        AddLevel(root, 1, counter);
        // The draw runs after the last update phase, which freezes every world matrix.
        root->UpdateTree_Last();
    }
    // Declared first so the core outlives the pointers below.
    kmr_bench::BenchCore core{false};
    std::shared_ptr<kmr::NObj> root;
    std::shared_ptr<kmr::NObj> reference;

private:
    void AddLevel(const std::shared_ptr<kmr::NObj>& parent, int level, int& counter) {
        for (int i = 0; i < kFanOut; ++i) {
            auto obj = std::make_shared<NBenchDrawn>(L"obj" + std::to_wstring(counter));
            const int n = counter++;
            kmr::CTransform& t = *obj->GetState(kmr::NStateGetMethod::PUSH).GetComponent<kmr::CTransform>();
            t.SetSize(kmr::Vec3(static_cast<float>(16 + n % 48), static_cast<float>(16 + n % 32), 0.0f));
            t.SetPosition(kmr::Vec3(static_cast<float>(n % 97) * 3.0f, static_cast<float>(n % 89) * 2.0f,
                                    static_cast<float>(n % 5)));
            parent->GetAbstractState(kmr::NStateGetMethod::PUSH).GetComponent<kmr::CNode>()->AddChild(obj);
            if (!reference) reference = obj;
            if (level < kDepth) AddLevel(obj, level + 1, counter);
        }
    }
};

void BM_CollectFilterSort_10000(benchmark::State& state) {
    Scene scene;
    kmr::DrawOrderPass pass;
    std::vector<kmr::NObj*> order;
    kmr::RenderFilter filter;
    filter.reference = scene.reference.get();
    filter.distance_squared = 600 * 600;
    kmr::DrawSortOptions options;
    for (auto _ : state) {
        pass.Clear();
        pass.Collect(scene.root.get(), filter, options.on_camera_to_front);
        pass.Sort(options, order);
        benchmark::DoNotOptimize(order.data());
    }
    state.counters["drawn"] = static_cast<double>(order.size());
}
BENCHMARK(BM_CollectFilterSort_10000)->Unit(benchmark::kMillisecond);

} // namespace
