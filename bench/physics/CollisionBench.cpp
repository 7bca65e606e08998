// The collider manager's work in one play-mode tick: both collision passes over 1,000 active
// rectangle colliders in 10 groups spread over 4096 × 4096 px with 50 checks, and the push-out
// query that tweens ask for each moving collider. Queued check commands run as no-ops.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BenchScene.h"
#include "physics/ColliderMgr.h"
#include "physics/WorldTweenServices.h"
#include "physics/ColliderRect.h"
#include "runtime/CoreHelper.h"
#include "scene/Collider.h"
#include "scene/Transform.h"
#include "script/ParseHandler.h"

namespace {

// Times two uses of the collider manager on the same seeded scene. CollisionScene creates the
// manager, places the colliders, registers the checks and runs a first pass. BM_CollisionTick then
// repeats the passes and the event queue, while BM_PushOutQuery leaves the passes out of its loop
// and only asks for pushes. The manager is a singleton, so each benchmark builds its own core
// first and the scene after it, and they come down in reverse.
constexpr int kColliders = 1000;
constexpr int kGroups = 10;
constexpr int kSide = 4096;
constexpr int kMovers = 100;

// The core, the collider manager and the colliders; every tenth collider keeps others out.
class CollisionScene {
public:
    CollisionScene() {
        kmr::SceneLineContext().gameplaymode = true;
        kmr::RegisterPhysicsSeams();
        kmr::CColliderMgr::CreateInstance();
        Mgr().SetCommandRunner([](std::int32_t, kmr::ParseHandler&) {});
        std::uint32_t seed = 2024;
        // A linear congruential generator that wraps at 32 bits. The shift drops the low bits,
        // which repeat soonest, and the remainder gives 0 to 4095. The fixed seed places the
        // colliders alike in every run.
        const auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<int>((seed >> 8) % kSide);
        };
        for (int i = 0; i < kColliders; ++i) {
            auto obj = kmr::NColliderRect::CreateRect(L"c" + std::to_wstring(i), 32, 32);
            auto& state = obj->GetAbstractState(kmr::NStateGetMethod::PUSH);
            // A braced list is evaluated from left to right, so x takes the first number and y the
            // second with any compiler.
            state.GetComponent<kmr::CTransform>()->SetPositionXY({static_cast<float>(next()), static_cast<float>(next())});
            kmr::ColliderData& data = state.GetComponent<kmr::CCollider>()->_data;
            data.group_id = Mgr().GetColliderGroupId(L"g" + std::to_wstring(i % kGroups));
            // The group number is also i % 10, so the 100 colliders that keep others out are
            // exactly group g0.
            data.prevent_entry = i % 10 == 0;
            kmr::CObjMgr::GetInstance().AddToEntities(obj);
            objects.push_back(std::move(obj));
        }
        const kmr::CollisionType types[] = {kmr::CollisionType::collision_start, kmr::CollisionType::colliision_exit,
                                            kmr::CollisionType::collision_continue};
        int checks = 0;
        // Takes ordered pairs of different groups: g0 to g4 as first group give 9 each, 45 in all,
        // and g5 against g0 to g4 gives the last 5.
        for (int a = 0; a < kGroups && checks < 50; ++a) {
            for (int b = 0; b < kGroups && checks < 50; ++b) {
                if (a == b) continue;
                Mgr().AddCollisionCheck(L"g" + std::to_wstring(a), L"g" + std::to_wstring(b), types[checks % 3],
                                        L"hit {0} {1}", L"");
                ++checks;
            }
        }
        // Run once before timing, so that the push-out benchmark, which never calls these in its
        // loop, also starts from a prepared manager.
        Mgr().PrepareFrame();
        Mgr().Update();
    }
    ~CollisionScene() {
        objects.clear();
        kmr::CColliderMgr::DestroyInstance();
        kmr::RemovePhysicsSeams();
    }
    static kmr::CColliderMgr& Mgr() { return kmr::CColliderMgr::GetInstance(); }

    std::vector<std::shared_ptr<kmr::NColliderRect>> objects;
};

void BM_CollisionTick(benchmark::State& state) {
    kmr_bench::BenchCore core;
    CollisionScene scene;
    for (auto _ : state) {
        CollisionScene::Mgr().PrepareFrame();
        CollisionScene::Mgr().Update();
        CollisionScene::Mgr().Update_Fixed();
        // Part of each iteration, so that commands queued by the checks do not carry over into the
        // next one.
        kmr::CoreMgr::GetInstance().ProcessEventFunctionQueues(true);
    }
    state.counters["contacts"] = static_cast<double>(CollisionScene::Mgr().GetCollisionInfos().size());
}
BENCHMARK(BM_CollisionTick)->Unit(benchmark::kMillisecond);

void BM_PushOutQuery(benchmark::State& state) {
    kmr_bench::BenchCore core;
    CollisionScene scene;
    std::vector<const kmr::CCollider*> movers;
    for (int i = 0; i < kMovers; ++i) {
        // Indices 1, 11, 21 up to 991: all movers are in g1 and none of them keeps others out. The
        // raw pointers rely on scene.objects holding the colliders.
        movers.push_back(scene.objects[static_cast<std::size_t>(i * (kColliders / kMovers) + 1)]
                             ->GetAbstractState(kmr::NStateGetMethod::CURRENT)
                             .GetComponent<kmr::CCollider>());
    }
    const std::wstring screenspace = L"vn_screen_space_main";
    for (auto _ : state) {
        // Gives every iteration an empty contact list instead of what the setup pass or the
        // iteration before left in it.
        CollisionScene::Mgr().GetCollisionInfos().clear();
        for (int i = 0; i < kMovers; ++i) {
            const auto& name = scene.objects[static_cast<std::size_t>(i * (kColliders / kMovers) + 1)]->GetName();
            benchmark::DoNotOptimize(CollisionScene::Mgr().GetImmovableCollisionPush(name, *movers[static_cast<std::size_t>(i)], screenspace));
        }
    }
}
BENCHMARK(BM_PushOutQuery)->Unit(benchmark::kMillisecond);

} // namespace
