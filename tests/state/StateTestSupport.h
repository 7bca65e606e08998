#pragma once
// A core with one novel state on a line context the test sets, and a small object type that
// records when it goes.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "runtime/CoreHelper.h"
#include "core/CoreMgr.h"
#include "scene/LineContext.h"
#include "scene/Node.h"
#include "scene/SceneHooks.h"
#include "scene/StateObj.h"
#include "state/Entities.h"
#include "state/GameStateMgr.h"
#include "state/SysVars.h"
#include "state/VNState.h"

namespace state_test {

inline std::vector<std::wstring>& Released() {
    static std::vector<std::wstring> names;
    return names;
}

class sThing : public kmr::NState_Abstract {};

class NThing : public kmr::StateObj<sThing> {
public:
    explicit NThing(std::wstring name) : StateObj<sThing>(kmr::NType::empty, name), _label(std::move(name)) {}
    ~NThing() override { Released().push_back(_label); }

private:
    std::wstring _label;
};

inline std::shared_ptr<NThing> Thing(const std::wstring& name) { return std::make_shared<NThing>(name); }

// The document a rollback point holds; an empty one, after a failure, when it cannot be unpacked.
inline std::shared_ptr<pugi::xml_document> Unpacked(const kmr::RollbackPoint& point) {
    auto doc = std::make_shared<pugi::xml_document>();
    EXPECT_TRUE(point.Unpack(*doc)) << "rollback point " << testing::PrintToString(point.name);
    return doc;
}

// Makes the child a child of the parent at the current line.
inline void Attach(kmr::NObj& parent, const std::shared_ptr<kmr::NObj>& child) {
    ASSERT_TRUE(parent.GetAbstractState(kmr::NStateGetMethod::PUSH).GetComponent<kmr::CNode>()->AddChild(child));
}

class StateTest : public ::testing::Test {
protected:
    void SetUp() override {
        kmr::SceneLineContext() = {};
        kmr::SetLineContextSource({});
        kmr::GetSceneHooks() = {};
        Released().clear();
        kmr::CoreMgr::CreateInstance(nullptr);
        Core().vnstates.push_back(std::make_shared<kmr::VNState>());
    }
    void TearDown() override {
        kmr::CoreMgr::DestroyInstance();
        kmr::SceneLineContext() = {};
        kmr::GetSceneHooks() = {};
    }

    static kmr::CoreMgr& Core() { return kmr::CoreMgr::GetInstance(); }
    static kmr::SysVars& Sys() { return kmr::CoreHelper::SysVars(); }
    static kmr::Entities& Ents() { return kmr::CoreHelper::Entities(); }

    static void SetLine(int line) { kmr::SceneLineContext().curScriptLine = line; }
    static void StartPlay(int line) {
        kmr::SceneLineContext().gamemode_triggerline = line;
        kmr::SceneLineContext().gameplaymode = true;
    }
    static void StopPlay() {
        kmr::SceneLineContext().gameplaymode = false;
        kmr::SceneLineContext().gamemode_triggerline = -1;
    }
};

} // namespace state_test
