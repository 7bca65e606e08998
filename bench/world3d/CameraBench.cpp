// The camera query every drawable makes once per draw call: the world-view-projection matrix of
// 10,000 objects' transforms, half of them turned against the camera (lock_y), in 3D mode with
// a turned camera.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>

#include "runtime/CoreHelper.h"
#include "core/CoreMgr.h"
#include "scene/LineContext.h"
#include "scene/StateObj.h"
#include "scene/Transform.h"
#include "state/Entities.h"
#include "state/VNState.h"
#include "world3d/Camera.h"
#include "world3d/CameraMgr.h"

namespace {

constexpr int kObjects = 10000;

struct sBenchItem : kmr::NState_Abstract {
    sBenchItem() { AddComponent<kmr::CTransform>(); }
};

class NBenchItem : public kmr::StateObj<sBenchItem> {
public:
    explicit NBenchItem(std::wstring name) : StateObj(kmr::NType::cg, std::move(name)) {}
    // Both pointers are dereferenced unchecked, which relies on the transform that sBenchItem adds
    // in its constructor.
    kmr::CTransform& Transform() { return *GetState(kmr::NStateGetMethod::CURRENT).GetComponent<kmr::CTransform>(); }
};

class Scene {
public:
    Scene() {
        kmr::SceneLineContext() = {};
        kmr::SceneLineContext().curScriptLine = 1;
        kmr::CoreHelper::CoreVars().viewportSize = CoreMath::Vector2<int>{1280, 720};
        kmr::CoreMgr::CreateInstance(nullptr);
        kmr::CoreMgr::GetInstance().vnstates.push_back(std::make_shared<kmr::VNState>());
        // The camera manager is handed the camera of the state pushed just above, so the state
        // must come first.
        kmr::CCameraMgr::CreateInstance(kmr::CoreHelper::Entities().pCamera);
        kmr::RegisterCameraSeams();
        kmr::CCameraMgr& cameras = kmr::CCameraMgr::GetInstance();
        cameras.setBackbufferSize({1280, 720});
        kmr::NCamera& camera = *kmr::CurrentCamera();
        camera.GetState(kmr::NStateGetMethod::PUSH)._mode.type = 2;
        camera.CurrentTransform().SetRotation(kmr::Vec3(10.0f, 30.0f, 0.0f));
        // Called after the size, mode and rotation are set, so that the camera matrices are worked
        // out from these values and not from the defaults.
        cameras.UpdateMatrices();

        for (int i = 0; i < kObjects; ++i) {
            auto item = std::make_shared<NBenchItem>(L"item" + std::to_wstring(i));
            kmr::CTransform& t = item->Transform();
            t.SetSize(kmr::Vec3(64.0f, 64.0f, 0.0f));
            t.SetAnchor({0.5f, 0.5f});
            // A grid of 100 columns 12 apart and 100 rows 7 apart, with seven depths. Item 1234 is
            // in column 34, row 12, so it sits at x 408, y 84, z 2. The row relies on integer
            // division before the cast.
            t.SetPosition(kmr::Vec3(static_cast<float>(i % 100) * 12.0f, static_cast<float>(i / 100) * 7.0f,
                                    static_cast<float>(i % 7)));
            t.SetRotation(kmr::Vec3(0.0f, static_cast<float>(i % 360), 0.0f));
            // What the draw sees: world matrices frozen by the last phase.
            t.Update_Last();
            items.push_back(std::move(item));
        }
    }
    // The items go first, while the managers they were set up under still exist; then the camera
    // manager, its seams and the core manager that holds the camera's state.
    ~Scene() {
        items.clear();
        kmr::CCameraMgr::DestroyInstance();
        kmr::RemoveCameraSeams();
        kmr::CoreMgr::DestroyInstance();
        kmr::SceneLineContext() = {};
    }

    std::vector<std::shared_ptr<NBenchItem>> items;
};

void BM_GetWVPMatrix_10000(benchmark::State& state) {
    Scene scene;
    kmr::CCameraMgr& cameras = kmr::CCameraMgr::GetInstance();
    for (auto _ : state) {
        for (int i = 0; i < kObjects; ++i) {
            // Even items use the default relationship and odd ones lock_y, so the two paths
            // alternate, 5,000 each, and the figure is their average.
            const std::int32_t relationship = i % 2 == 0 ? kmr::CCameraMgr::camera_default : kmr::CCameraMgr::lock_y;
            glm::mat4 wvp = cameras.GetWVPMatrix(scene.items[i]->Transform(), relationship);
            benchmark::DoNotOptimize(wvp);
        }
    }
    // Counts single queries, while the reported time is for a whole pass: 1,000 microseconds per
    // iteration would mean 100 ns per matrix.
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_GetWVPMatrix_10000)->Unit(benchmark::kMicrosecond);

} // namespace
