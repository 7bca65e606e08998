#pragma once
// The physics tests' world: the scene of the scene tests with a novel state (so the system
// variables exist) and a collider manager.

#include <memory>
#include <string>

#include "foundation/Helper.h"
#include "physics/ColliderMgr.h"
#include "physics/ColliderRect.h"
#include "physics/WorldTweenServices.h"
#include "runtime/CoreHelper.h"
#include "scene/Collider.h"
#include "scene/SceneWorld.h"
#include "scene/Transform.h"
#include "state/CurrentState.h"
#include "state/SysVars.h"

namespace physics_test {

class PhysicsWorld : public scene_test::SceneWorld {
protected:
    void SetUp() override {
        SceneWorld::SetUp();
        // As the core's start-up: the world's tween services answer while the manager exists.
        kmr::RegisterPhysicsSeams();
        kmr::CColliderMgr::CreateInstance();
        SetLine(1);
    }
    void TearDown() override {
        kmr::CColliderMgr::DestroyInstance();
        kmr::RemovePhysicsSeams();
        SceneWorld::TearDown();
    }

    static kmr::CColliderMgr& Mgr() { return kmr::CColliderMgr::GetInstance(); }
    static kmr::SysVars& Sys() { return kmr::CoreHelper::SysVars(); }

    // A rectangle collider under the root, its centre at (x, y).
    std::shared_ptr<kmr::NColliderRect> AddCollider(const std::wstring& name, float x, float y) {
        auto obj = kmr::NColliderRect::CreateRect(name, 10, 10);
        Transform(*obj).SetPosition(kmr::Vec3(x, y, 0.0f));
        EXPECT_TRUE(ObjMgr().AddToEntities(obj)) << NHelper::WStringToUtf8(name);
        return obj;
    }
    static kmr::CTransform& Transform(kmr::NObj& obj) {
        return *obj.GetAbstractState(kmr::NStateGetMethod::CURRENT).GetComponent<kmr::CTransform>();
    }
    static kmr::ColliderData& Collider(kmr::NObj& obj) {
        return obj.GetAbstractState(kmr::NStateGetMethod::CURRENT).GetComponent<kmr::CCollider>()->_data;
    }
};

} // namespace physics_test
