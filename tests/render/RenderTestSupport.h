#pragma once
// The render manager without a GL context: a core with one novel state, the object manager, and
// drawn objects that write their names into one event list, next to the state changes and
// target switches of the scene pass (recorded in place of GL).

#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/CoreHelper.h"
#include "core/CoreMgr.h"
#include "foundation/Helper.h"
#include "render/RenderMgr.h"
#include "scene/LineContext.h"
#include "scene/Node.h"
#include "scene/ObjMgr.h"
#include "scene/Renderable.h"
#include "scene/SceneHooks.h"
#include "scene/StateObj.h"
#include "scene/Transform.h"
#include "state/Entities.h"
#include "state/SysVars.h"
#include "state/VNState.h"
#include "support/LogCapture.h"

namespace render_test {

inline std::vector<std::string>& Events() {
    static std::vector<std::string> events;
    return events;
}

struct sDrawn : kmr::NState_Abstract {
    explicit sDrawn(bool with_transform = true) {
        if (with_transform) AddComponent<kmr::CTransform>();
        AddComponent<kmr::CRenderable>();
        AddComponent<kmr::CNode>();
    }
};
struct sBare : kmr::NState_Abstract {
    sBare() {
        AddComponent<kmr::CRenderable>();
        AddComponent<kmr::CNode>();
    }
};
// Holds children but is never drawn: no CRenderable.
struct sHidden : kmr::NState_Abstract {
    sHidden() {
        AddComponent<kmr::CTransform>();
        AddComponent<kmr::CNode>();
    }
};

template <typename State>
class NDrawnOf : public kmr::StateObj<State> {
public:
    explicit NDrawnOf(std::wstring name, kmr::NType type = kmr::NType::cg)
        : kmr::StateObj<State>(type, std::move(name)) {}
    void Draw() override { Events().push_back(NHelper::WStringToUtf8(this->GetName())); }
};
using NDrawn = NDrawnOf<sDrawn>;

// A wireframe draw as the pass handed it to GL.
struct WireDraw {
    kmr::WireShape shape;
    glm::mat4 matrix;
    CoreMath::Colour colour;
};

inline std::vector<WireDraw>& WireDraws() {
    static std::vector<WireDraw> draws;
    return draws;
}

// Records the scene pass's GL side as "mask:0", "depth:1", "bind", "finish:4", "wire:box",
// "wire:sphere" (the wire draws' matrices and colours in WireDraws()).
class RecordingOps : public kmr::RenderPassOps {
public:
    void DrawWire(kmr::WireShape shape, const glm::mat4& matrix, const CoreMath::Colour& colour) override {
        Events().push_back(shape == kmr::WireShape::box ? "wire:box" : "wire:sphere");
        WireDraws().push_back({shape, matrix, colour});
    }
    void SetDepthMask(bool enabled) override { Events().push_back(std::string("mask:") + (enabled ? "1" : "0")); }
    void SetDepthTest(bool enabled) override { Events().push_back(std::string("depth:") + (enabled ? "1" : "0")); }
    void BindAutoShader() override { Events().push_back("bind"); }
    void FinishAutoShader(float layer) override {
        Events().push_back("finish:" + std::to_string(static_cast<int>(std::lround(layer))));
    }
};

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        kmr::SceneLineContext() = {};
        kmr::SetLineContextSource({});
        kmr::GetSceneHooks() = {};
        kmr::CoreHelper::CoreVars(true);
        kmr::CoreHelper::CoreVars().core_thread_id = std::this_thread::get_id();
        kmr::CoreMgr::CreateInstance(nullptr);
        kmr::CoreMgr::GetInstance().vnstates.push_back(std::make_shared<kmr::VNState>());
        kmr::CObjMgr::CreateInstance();
        kmr::RegisterSceneSeams();
        kmr::CRenderMgr::CreateInstance();
        kmr::CRenderMgr::GetInstance().SetPassOpsForTesting(std::make_unique<RecordingOps>());
        Events().clear();
        WireDraws().clear();
        log.Clear();
    }
    void TearDown() override {
        kmr::CRenderMgr::DestroyInstance();
        kmr::CObjMgr::DestroyInstance();
        kmr::RemoveSceneSeams();
        kmr::CoreMgr::DestroyInstance();
        kmr::SceneLineContext() = {};
        kmr::GetSceneHooks() = {};
        kmr::CoreHelper::CoreVars(true);
        Events().clear();
        WireDraws().clear();
    }

    static kmr::CRenderMgr& Render() { return kmr::CRenderMgr::GetInstance(); }
    static kmr::Entities& Ents() { return kmr::CoreHelper::Entities(); }
    static kmr::SysVars& Sys() { return kmr::CoreHelper::SysVars(); }

    // Places an object (top-left corner at x, y; script z) under the parent, or under the root.
    template <typename Obj = NDrawn>
    static std::shared_ptr<Obj> Add(const std::wstring& name, float x, float y, float z,
                                    const std::shared_ptr<kmr::NObj>& parent = nullptr,
                                    CoreMath::Vector2<float> size = {10.0f, 10.0f}) {
        auto obj = std::make_shared<Obj>(name);
        Place(*obj, x, y, z, size);
        if (parent) {
            EXPECT_TRUE(parent->GetAbstractState(kmr::NStateGetMethod::PUSH).template GetComponent<kmr::CNode>()->AddChild(obj));
        } else {
            EXPECT_TRUE(kmr::CObjMgr::GetInstance().AddToEntities(obj));
        }
        return obj;
    }
    static void Place(kmr::NObj& obj, float x, float y, float z, CoreMath::Vector2<float> size = {10.0f, 10.0f}) {
        if (auto* t = obj.GetAbstractState(kmr::NStateGetMethod::PUSH).GetComponent<kmr::CTransform>()) {
            t->SetSize(kmr::Vec3(size.x(), size.y(), 0.0f));
            t->SetPosition(kmr::Vec3(x, y, z));
        }
    }
    static void SetCameraRelationship(kmr::NObj& obj, std::int32_t relationship) {
        obj.GetAbstractState(kmr::NStateGetMethod::PUSH).GetComponent<kmr::CRenderable>()->_camera_relationship =
            relationship;
    }

    // The names drawn by the scene objects, without the pass's recorded state changes.
    static std::vector<std::string> Drawn() {
        std::vector<std::string> names;
        for (const auto& e : Events()) {
            if (e.find(':') == std::string::npos && e != "bind") names.push_back(e);
        }
        return names;
    }
    // The draw list's names.
    static std::vector<std::string> Order() {
        std::vector<std::string> names;
        for (kmr::NObj* obj : Render().GetDrawList()) names.push_back(NHelper::WStringToUtf8(obj->GetName()));
        return names;
    }

    kmr::test::LogCapture log;
};

} // namespace render_test
