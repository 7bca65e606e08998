#pragma once
// A core with one novel state on a line context the test sets, a 1280 x 720 back buffer, the
// camera manager with the script camera in its slot, the input manager on a platform without a
// window, and a small object type with a transform to follow and to draw.

#include <memory>
#include <string>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>
#include <gtest/gtest.h>

#include "runtime/CoreHelper.h"
#include "core/CoreMgr.h"
#include "input/InputMgr.h"
#include "scene/LineContext.h"
#include "scene/Node.h"
#include "scene/ObjMgr.h"
#include "scene/Root.h"
#include "scene/SceneHooks.h"
#include "scene/StateObj.h"
#include "scene/Transform.h"
#include "state/Entities.h"
#include "state/SysVars.h"
#include "state/VNState.h"
#include "support/LogCapture.h"
#include "world3d/Camera.h"
#include "world3d/CameraMgr.h"

namespace world3d_test {

struct sThing : kmr::NState_Abstract {
    sThing() { AddComponent<kmr::CTransform>(); }
};

class NThing : public kmr::StateObj<sThing> {
public:
    explicit NThing(std::wstring name) : StateObj(kmr::NType::empty, std::move(name)) {}
    void Update() override { UpdateState(); }
    kmr::CTransform& Transform(kmr::NStateGetMethod method = kmr::NStateGetMethod::CURRENT) {
        return *GetAbstractState(method).GetComponent<kmr::CTransform>();
    }
};

class NoWindowInput : public kmr::InputPlatform {
public:
    std::uint32_t MouseButtonsHeld() const override { return 0; }
    bool IsKeyCodeHeld(std::int32_t) const override { return false; }
    CoreMath::Vector2<int> WindowSize() const override { return {1280, 720}; }
};

class CameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        kmr::SceneLineContext() = {};
        kmr::SetLineContextSource({});
        kmr::GetSceneHooks() = {};
        kmr::CoreHelper::CoreVars(true);
        SetPlay(false);
        kmr::SetInputPlatform(&platform);
        kmr::CoreMgr::CreateInstance(nullptr);
        Core().vnstates.push_back(std::make_shared<kmr::VNState>());
        kmr::CObjMgr::CreateInstance();
        kmr::RegisterSceneSeams();
        kmr::CInputMgr::CreateInstance();
        kmr::RegisterInputSeams();
        kmr::CCameraMgr::CreateInstance(Ents().pCamera);
        kmr::RegisterCameraSeams();
        Cameras().setBackbufferSize({1280, 720});
        log.Clear();
    }
    void TearDown() override {
        kmr::CCameraMgr::DestroyInstance();
        kmr::RemoveCameraSeams();
        kmr::CInputMgr::DestroyInstance();
        kmr::RemoveInputSeams();
        kmr::CObjMgr::DestroyInstance();
        kmr::RemoveSceneSeams();
        kmr::CoreMgr::DestroyInstance();
        kmr::SetInputPlatform(nullptr);
        kmr::SceneLineContext() = {};
        kmr::GetSceneHooks() = {};
        kmr::CoreHelper::CoreVars(true);
    }

    static kmr::CoreMgr& Core() { return kmr::CoreMgr::GetInstance(); }
    static kmr::Entities& Ents() { return kmr::CoreHelper::Entities(); }
    static kmr::SysVars& Sys() { return kmr::CoreHelper::SysVars(); }
    static kmr::CCameraMgr& Cameras() { return kmr::CCameraMgr::GetInstance(); }
    static kmr::CInputMgr& Input() { return kmr::CInputMgr::GetInstance(); }
    static kmr::NCamera& Camera() { return *kmr::CurrentCamera(); }
    static kmr::CTransform& CameraTransform(kmr::NStateGetMethod method = kmr::NStateGetMethod::CURRENT) {
        return *Camera().GetState(method).GetComponent<kmr::CTransform>();
    }

    static void SetLine(int line) { kmr::SceneLineContext().curScriptLine = line; }
    static void SetPlay(bool play) {
        kmr::SceneLineContext().gameplaymode = play;
        kmr::CoreHelper::CoreVars().gameplaymode = play;
    }

    // A thing under the root, sized w x h with its top-left corner at (x, y, script z).
    static std::shared_ptr<NThing> AddThing(const std::wstring& name, kmr::Vec3 position,
                                            CoreMath::Vector2<float> size = {100.0f, 100.0f}) {
        auto thing = std::make_shared<NThing>(name);
        kmr::CTransform& t = thing->Transform(kmr::NStateGetMethod::PUSH);
        t.SetSize(kmr::Vec3(size.x(), size.y(), 0.0f));
        t.SetPosition(position);
        EXPECT_TRUE(kmr::CObjMgr::GetInstance().AddToEntities(thing));
        return thing;
    }

    // The clip-space point (after the divide by w) of a point through a matrix.
    static glm::vec3 Clip(const glm::mat4& m, glm::vec3 p) {
        const glm::vec4 r = m * glm::vec4(p, 1.0f);
        return glm::vec3(r) / r.w;
    }

    NoWindowInput platform;
    kmr::test::LogCapture log;
};

} // namespace world3d_test
