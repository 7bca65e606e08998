// One tick of the object tree and name look-ups: 10,000 objects below the root in five levels,
// each with a transform (so the last phase composes world matrices through the parents).

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "BenchScene.h"
#include "scene/ObjHelper.h"
#include "scene/ObjMgr.h"
#include "scene/StateObj.h"
#include "scene/Transform.h"

namespace {

// Objects per level below the root; 10,000 in all.
constexpr std::array<int, 5> kLevels = {4, 40, 400, 2000, 7556};

struct sBenchItem : kmr::NState_Abstract {
    sBenchItem() { AddComponent<kmr::CTransform>(); }
};

class NBenchItem : public kmr::StateObj<sBenchItem> {
public:
    explicit NBenchItem(std::wstring name) : StateObj(kmr::NType::cg, std::move(name)) {}
    void Update() override { UpdateState(); }
};

class Scene {
public:
    Scene() {
        const int count = kmr_bench::BuildLevels<NBenchItem>(kLevels, [](NBenchItem& item, int i) {
            item.GetState(kmr::NStateGetMethod::PUSH).GetComponent<kmr::CTransform>()->SetPosition(
                {static_cast<float>(i), 1.0f, 0.0f});
        });
        lastName = L"obj" + std::to_wstring(count - 1);
    }

    std::wstring lastName;

private:
    kmr_bench::BenchCore _core;
};

void BM_TickFourPhases(benchmark::State& state) {
    Scene scene;
    kmr::CObjMgr& mgr = kmr::CObjMgr::GetInstance();
    for (auto _ : state) {
        mgr.Update_First();
        mgr.Update();
        mgr.Update_Fixed();
        mgr.Update_Last();
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_TickFourPhases)->Unit(benchmark::kMillisecond);

// The Update phase alone: each transform composes its world matrix up the whole parent chain
// there (it is frozen only in the last phase), so this is the costly one.
void BM_UpdatePhase(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) kmr::CObjMgr::GetInstance().Update();
}
BENCHMARK(BM_UpdatePhase)->Unit(benchmark::kMillisecond);

void BM_RemoveDead(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) benchmark::DoNotOptimize(kmr::CObjMgr::GetInstance().RemoveDead());
}
BENCHMARK(BM_RemoveDead)->Unit(benchmark::kMillisecond);

// The name found last in walk order, and a name nobody has: both walk the whole tree.
void BM_NameLookupLast(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) benchmark::DoNotOptimize(kmr::getObjWithName(scene.lastName));
}
BENCHMARK(BM_NameLookupLast)->Unit(benchmark::kMicrosecond);

void BM_NameLookupMissing(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) benchmark::DoNotOptimize(kmr::getObjWithName(L"nobody"));
}
BENCHMARK(BM_NameLookupMissing)->Unit(benchmark::kMicrosecond);

void BM_NamePatternLookup(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) benchmark::DoNotOptimize(kmr::getObjsWithNameRegex(L"obj99.*", false));
}
BENCHMARK(BM_NamePatternLookup)->Unit(benchmark::kMicrosecond);

} // namespace
