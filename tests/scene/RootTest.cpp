#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SceneWorld.h"
#include "scene/NonDestroyable.h"

namespace {

using kmr::NStateGetMethod;

class RootTest : public scene_test::SceneWorld {};

TEST_F(RootTest, TheRootIsAliveAtEveryLineAndCannotBeDestroyed) {
    SetLine(40);
    kmr::NRoot root;
    EXPECT_EQ(root.GetName(), L"vn_root");
    EXPECT_EQ(root.GetType(), kmr::NType::root);
    const auto& components = root.GetAbstractState(NStateGetMethod::CURRENT).GetComponentMap();
    ASSERT_EQ(components.size(), 3u);
    EXPECT_TRUE(root.GetAbstractState(NStateGetMethod::CURRENT).HasComponent<kmr::CNonDestroyable>());

    TakeLog();
    EXPECT_FALSE(root.Destroy());
    EXPECT_EQ(TakeLog(), L"(warning) attempting to destroy un-destroyable entity: 'vn_root'. skipping.\n");
    EXPECT_EQ(root.GetRunState(), kmr::ALIVE);

    SetLine(0);
    EXPECT_EQ(root.GetRunState(), kmr::ALIVE);
    EXPECT_EQ(root.getCreatedLineNo(), -1);
    EXPECT_EQ(FailedChecks("!_runState.empty()"), 1);
    EXPECT_TRUE(root.IsSaveTarget());
}

TEST_F(RootTest, TheRootsPhasesStillRunAfterARollbackToLineZero) {
    SetLine(10);
    auto bg = scene_test::MakeItem(L"bg");
    ASSERT_TRUE(ObjMgr().AddToEntities(bg));
    SetLine(0);
    scene_test::PhaseLog().clear();
    ObjMgr().Update();
    EXPECT_EQ(Root().GetRunState(), kmr::ALIVE);
    // The root ran; bg was not created yet at line 0.
    EXPECT_TRUE(scene_test::PhaseLog().empty());
    EXPECT_EQ(bg->GetRunState(), kmr::NOT_CREATED);
    // Going forward again does not bring back what the rollback dropped: the script re-creates it.
    SetLine(10);
    ObjMgr().Update();
    EXPECT_TRUE(scene_test::ChildNames(Root()).empty());
}

} // namespace
