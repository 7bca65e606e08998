// colliderRect, addColliderRect, addColliderSphere, clearChildColliders, runPhysics,
// entryAllowance and the collision-check commands as scripts write them: the layouts they read,
// what they leave in the scene, the collider manager and the system state, and what they refuse.

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "ObjectCommandWorld.h"
#include "physics/ColliderMgr.h"
#include "physics/ColliderRect.h"
#include "scene/Collider.h"
#include "physics/WorldTweenServices.h"

namespace kmr {
namespace {

// Runs physics commands as script lines and reads back what they leave in three places: collider
// objects in the scene, collision checks in the collider manager, and physics settings in the
// system state. Every test gets its own manager, created after the base world and destroyed before
// it. Scene and settings follow the script line, so tests move SetLine forward before a change and
// back to see it undone.
class CmdHandlerPhysicsTest : public test::ObjectCommandWorld {
protected:
    void SetUp() override {
        ObjectCommandWorld::SetUp();
        CColliderMgr::CreateInstance();
        RegisterPhysicsSeams();
        SetLine(1);
    }
    // Destroying the manager here keeps the groups and checks of one test from reaching the next.
    void TearDown() override {
        CColliderMgr::DestroyInstance();
        RemovePhysicsSeams();
        ObjectCommandWorld::TearDown();
    }

    static CColliderMgr& Mgr() { return CColliderMgr::GetInstance(); }
    // The object must exist and carry a collider component; the tests assert the object first
    // where it may be missing.
    static const ColliderData& Data(const NObjPtr& obj) { return Current(obj).GetComponent<CCollider>()->_data; }
    // A collider stores its group as an id, and the manager turns that back into the name used in
    // the script.
    static std::wstring GroupOf(const NObjPtr& obj) { return Mgr().GetColliderGroupName(Data(obj).group_id); }
    static NObj* ParentOf(const NObjPtr& obj) { return Current(obj).GetComponent<CNode>()->GetParent(); }
    // "<group a>-<group b>:<type>:<command>[?<condition>]" per check, in order.
    static std::vector<std::wstring> Checks() {
        std::vector<std::wstring> rows;
        for (const CollisionCheck& check : Mgr().GetCollisionChecks()) {
            // The type is printed as its number. In the rows below, 0 comes from onCollisionStart,
            // 1 from onCollisionExit, 2 from onCollisionCont and 3 from onFaceCollision, as in
            // "hero-wall:0:jump title".
            std::wstring row = Mgr().GetColliderGroupName(check.obj_lhs_group_id) + L"-" +
                               Mgr().GetColliderGroupName(check.obj_rhs_group_id) + L":" +
                               std::to_wstring(static_cast<int>(check.type)) + L":" + check.command;
            // The condition is added only when there is one, as in "npc-hero:3:talk?met == 1".
            if (!check.trigger_condition.empty()) row += L"?" + check.trigger_condition;
            rows.push_back(row);
        }
        return rows;
    }
};

TEST_F(CmdHandlerPhysicsTest, ColliderRectReadsItsLayoutsAndTheLastTokenOnly) {
    struct Case {
        const wchar_t* line;
        CommandResult result;
        const wchar_t* group;
        int width;
        int height;
        bool preventEntry;
    };
    // Without a group word the collider's own name becomes its group. preventEntry counts only as
    // the very last token, so "preventEntry solid" leaves it off. Sizes are cut to whole numbers:
    // 12.7 by 20.9 gives 12 by 20.
    const Case cases[] = {
        {L"colliderRect wall 10 20 100 20", CommandResult::success, L"wall", 100, 20, false},
        {L"colliderRect wall walls 10 20 100 20", CommandResult::success, L"walls", 100, 20, false},
        {L"colliderRect wall 10 20 100 20 preventEntry", CommandResult::success, L"wall", 100, 20, true},
        {L"colliderRect wall 10 20 100 20 preventEntry solid", CommandResult::success, L"wall", 100, 20, false},
        {L"colliderRect wall walls 10 20 12.7 20.9 preventEntry", CommandResult::success, L"walls", 12, 20, true},
        {L"colliderRect wall walls 10 x 100 20", CommandResult::invalid_tokens, L"", 0, 0, false},
        {L"colliderRect wall walls 10 20 100", CommandResult::invalid_tokens, L"", 0, 0, false},
    };
    for (const Case& c : cases) {
        // Each row makes "wall" again, and a collider is never replaced, so the one from the
        // previous row has to go first.
        CObjMgr::GetInstance().RemoveEntities();
        ASSERT_EQ(Run(c.line), c.result) << NHelper::WStringToUtf8(c.line);
        const NObjPtr wall = Find(L"wall");
        if (c.result != CommandResult::success) {
            // A refused line must not leave a half-made collider behind.
            EXPECT_FALSE(wall) << NHelper::WStringToUtf8(c.line);
            continue;
        }
        ASSERT_TRUE(wall);
        EXPECT_EQ(wall->GetType(), NType::collider_rect);
        EXPECT_EQ(GroupOf(wall), c.group) << NHelper::WStringToUtf8(c.line);
        EXPECT_EQ(Data(wall).size, (CoreMath::Vector2<std::int32_t>(c.width, c.height)));
        EXPECT_EQ(Data(wall).prevent_entry, c.preventEntry) << NHelper::WStringToUtf8(c.line);
        EXPECT_EQ(Data(wall).shape, ColliderType::rect);
        EXPECT_EQ(Transform(wall).GetPositionXY(), (CoreMath::Vector2<float>(10, 20)));
        // colliderRect hangs its object directly under the root, while the addCollider commands
        // hang theirs under the named parent.
        EXPECT_EQ(ParentOf(wall), CoreHelper::Entities().pRoot.get());
    }
}

TEST_F(CmdHandlerPhysicsTest, AColliderIsNeverReplaced) {
    ASSERT_EQ(Run(L"colliderRect wall 0 0 100 20"), CommandResult::success);
    ASSERT_EQ(Run(L"empty hero 0 0 1"), CommandResult::success);
    log.Clear();
    EXPECT_EQ(Run(L"colliderRect wall 5 5 1 1"), CommandResult::failed);
    EXPECT_TRUE(log.Contains(L"collider with name: wall already exists."));
    // The first collider keeps its 100 by 20; nothing of the refused 1 by 1 line got through.
    EXPECT_EQ(Data(Find(L"wall")).size, (CoreMath::Vector2<std::int32_t>(100, 20)));
    // The name is also taken for a child collider, even under another parent.
    EXPECT_EQ(Run(L"addColliderRect hero wall walls 0 0 1 1"), CommandResult::failed);
    // A name held by an object of another type.
    log.Clear();
    EXPECT_EQ(Run(L"colliderRect hero 0 0 1 1"), CommandResult::failed);
    EXPECT_TRUE(log.Contains(L"is being used by different ntype")) << log.Text();
    EXPECT_EQ(Find(L"hero")->GetType(), NType::empty);
}

TEST_F(CmdHandlerPhysicsTest, ChildCollidersReadTheirNameAndGroupFromTheWordsAfterTheParent) {
    ASSERT_EQ(Run(L"empty hero 0 0 1"), CommandResult::success);
    struct Case {
        const wchar_t* line;
        const wchar_t* name;
        const wchar_t* group;
        ColliderType shape;
    };
    // The number of words between the parent and the first number decides their meaning. With
    // none, the name is hero_collider and the group is hero; one word is the group; two words are
    // the name and then the group.
    const Case cases[] = {
        {L"addColliderRect hero 3 4 32 16", L"hero_collider", L"hero", ColliderType::rect},
        {L"addColliderRect hero enemies 3 4 32 16", L"hero_collider", L"enemies", ColliderType::rect},
        {L"addColliderRect hero feet enemies 3 4 32 16 preventEntry", L"feet", L"enemies", ColliderType::rect},
        {L"addColliderSphere hero 3 4 5 2.5", L"hero_collider", L"hero", ColliderType::sphere},
        {L"addColliderSphere hero ball balls 3 4 5 2.5 preventEntry", L"ball", L"balls", ColliderType::sphere},
    };
    for (const Case& c : cases) {
        // Several rows make hero_collider, and a second one would be refused as a duplicate. On
        // the first row the hero has no collider yet, and the command still succeeds.
        ASSERT_EQ(Run(L"clearChildColliders hero"), CommandResult::success);
        // The new collider goes on a later script line than the clearing before it.
        SetLine(SceneLineContext().curScriptLine + 1);
        ASSERT_EQ(Run(c.line), CommandResult::success) << NHelper::WStringToUtf8(c.line);
        const NObjPtr collider = Find(c.name);
        ASSERT_TRUE(collider) << NHelper::WStringToUtf8(c.line);
        EXPECT_EQ(ParentOf(collider), Find(L"hero").get());
        EXPECT_EQ(GroupOf(collider), c.group);
        EXPECT_EQ(Data(collider).shape, c.shape);
        EXPECT_EQ(Data(collider).prevent_entry, std::wstring(c.line).ends_with(L"preventEntry"));
        EXPECT_EQ(Transform(collider).GetPositionXY(), (CoreMath::Vector2<float>(3, 4)));
        if (c.shape == ColliderType::sphere) {
            // The radius is read as a whole number.
            EXPECT_EQ(Data(collider).radius, 2.0f);
            // A sphere reads x, y, z and radius, so 3 4 5 2.5 gives z 5. A rectangle has no z on
            // its line: its third and fourth numbers are width and height.
            EXPECT_EQ(Transform(collider).GetZ(), 5.0f);
        } else {
            EXPECT_EQ(Data(collider).size, (CoreMath::Vector2<std::int32_t>(32, 16)));
        }
        SetLine(SceneLineContext().curScriptLine + 1);
    }

    // A parent that does not exist gives failed; a bad or missing number gives invalid_tokens.
    const std::pair<const wchar_t*, CommandResult> refused[] = {
        {L"addColliderRect ghost 0 0 1 1", CommandResult::failed},
        {L"addColliderRect hero feet enemies 0 x 1 1", CommandResult::invalid_tokens},
        {L"addColliderRect hero feet enemies 0 0 1", CommandResult::invalid_tokens},
        {L"addColliderSphere hero 0 0 0 r", CommandResult::invalid_tokens},
    };
    for (const auto& [line, result] : refused) {
        log.Clear();
        EXPECT_EQ(Run(line), result) << NHelper::WStringToUtf8(line);
    }
    // Run once more because the loop emptied the log before each row, and the message of the first
    // row is gone.
    EXPECT_EQ(Run(L"addColliderRect ghost 0 0 1 1"), CommandResult::failed);
    EXPECT_TRUE(log.Contains(L"parent: ghost does not exist"));
}

TEST_F(CmdHandlerPhysicsTest, OnAnImageAChildColliderCountsFromTheMiddleOfItsFrame) {
    WriteImage("hero.png", 64, 48);
    ASSERT_EQ(Run(L"cg hero hero.png 0 0 0"), CommandResult::success);
    ASSERT_EQ(Run(L"addColliderRect hero 0 0 10 10"), CommandResult::success);
    // Half of the 64 by 48 frame is (32, 24), and the line's own offset is 0 0.
    EXPECT_EQ(Transform(Find(L"hero_collider")).GetPositionXY(), (CoreMath::Vector2<float>(32, 24)));
    ASSERT_EQ(Run(L"addColliderSphere hero ball balls 1 2 3 4"), CommandResult::success);
    // The offset is added to the middle: (32 + 1, 24 + 2) = (33, 26).
    EXPECT_EQ(Transform(Find(L"ball")).GetPositionXY(), (CoreMath::Vector2<float>(33, 26)));
}

TEST_F(CmdHandlerPhysicsTest, ClearChildCollidersTakesOnlyColliderChildrenAndSwitchesTheOwnOneOff) {
    // The wall is a collider itself and gets two children: part, a collider, and hat, an empty
    // object that must survive the clearing.
    ASSERT_EQ(Run(L"colliderRect wall 0 0 100 20"), CommandResult::success);
    ASSERT_EQ(Run(L"addColliderRect wall part parts 0 0 10 10"), CommandResult::success);
    ASSERT_EQ(Run(L"empty hat 0 0 1"), CommandResult::success);
    ASSERT_EQ(Run(L"parentChild wall hat"), CommandResult::success);
    SetLine(3);
    ASSERT_EQ(Run(L"clearChildColliders wall"), CommandResult::success);
    const auto& children = Current(Find(L"wall")).GetComponent<CNode>()->GetChildren();
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children.front()->GetName(), L"hat");
    // The wall's own collider is switched off, not removed, so its data can still be read here.
    EXPECT_FALSE(Data(Find(L"wall")).active);

    // A rollback before the line brings the child and the switch back.
    SetLine(2);
    EXPECT_EQ(Current(Find(L"wall")).GetComponent<CNode>()->GetChildren().size(), 2u);
    EXPECT_TRUE(Data(Find(L"wall")).active);

    log.Clear();
    EXPECT_EQ(Run(L"clearChildColliders ghost"), CommandResult::failed);
    EXPECT_TRUE(log.Contains(L"target: ghost does not exist"));
}

TEST_F(CmdHandlerPhysicsTest, RunPhysicsAndEntryAllowanceWriteTheSystemStateAtTheLine) {
    struct Case {
        const wchar_t* line;
        CommandResult result;
        bool runPhysics;
        std::int32_t allowance;
    };
    // A refused row expects the values of the row before it. The allowance is cut to a whole
    // number, 2.5 to 2, and may be negative.
    const Case cases[] = {
        {L"runPhysics false", CommandResult::success, false, 0},
        {L"runPhysics yes", CommandResult::invalid_tokens, false, 0},
        {L"runPhysics true", CommandResult::success, true, 0},
        {L"entryAllowance 4", CommandResult::success, true, 4},
        {L"entryAllowance 2.5", CommandResult::success, true, 2},
        {L"entryAllowance -4", CommandResult::success, true, -4},
        {L"entryAllowance far", CommandResult::invalid_tokens, true, -4},
    };
    int line = 2;
    for (const Case& c : cases) {
        SetLine(line++);
        log.Clear();
        EXPECT_EQ(Run(c.line), c.result) << NHelper::WStringToUtf8(c.line);
        EXPECT_EQ(Sys().physics.run_physics.getCurVal(true), c.runPhysics) << NHelper::WStringToUtf8(c.line);
        EXPECT_EQ(Sys().physics.physics_entry_allowance.getCurVal(true), c.allowance) << NHelper::WStringToUtf8(c.line);
        if (c.result == CommandResult::invalid_tokens) {
            EXPECT_TRUE(log.Contains(L"invalid tokens")) << log.Text();
        }
    }
    SetLine(1);
    EXPECT_TRUE(Sys().physics.run_physics.getCurVal(true));
    EXPECT_EQ(Sys().physics.physics_entry_allowance.getCurVal(true), 0);
}

TEST_F(CmdHandlerPhysicsTest, CollisionChecksAreRegisteredReplacedAndRefused) {
    struct Case {
        const wchar_t* line;
        CommandResult result;
        std::vector<std::wstring> checks;  // after the line
    };
    // The rows build up one list. A check is identified by its first group, second group and type:
    // a second onCollisionExit for hero and wall replaces the command, while wall and hero in the
    // other order is a separate check. removeCollisionChecks ignores that order, so "wall hero"
    // also takes the hero-wall checks, and repeating it on an empty list succeeds. Two equal
    // groups are refused.
    const Case cases[] = {
        {L"onCollisionStart hero wall \"jump title\"", CommandResult::success, {L"hero-wall:0:jump title"}},
        {L"onCollisionStart hero wall jump title", CommandResult::success, {L"hero-wall:0:jump title"}},
        {L"onCollisionStart hero hero jump title", CommandResult::failed, {L"hero-wall:0:jump title"}},
        {L"onCollisionExit hero wall first", CommandResult::success, {L"hero-wall:0:jump title", L"hero-wall:1:first"}},
        {L"onCollisionExit hero wall second", CommandResult::success,
         {L"hero-wall:0:jump title", L"hero-wall:1:second"}},
        {L"onCollisionStart wall hero back", CommandResult::success,
         {L"hero-wall:0:jump title", L"hero-wall:1:second", L"wall-hero:0:back"}},
        {L"onCollisionCont hero wall push {0}", CommandResult::success,
         {L"hero-wall:0:jump title", L"hero-wall:1:second", L"wall-hero:0:back", L"hero-wall:2:push {0}"}},
        {L"removeCollisionChecks wall hero", CommandResult::success, {}},
        {L"removeCollisionChecks wall hero", CommandResult::success, {}},
        {L"onCollisionCont a b c", CommandResult::success, {L"a-b:2:c"}},
        {L"clearCollisionChecks", CommandResult::success, {}},
    };
    int line = 2;
    for (const Case& c : cases) {
        SetLine(line++);
        log.Clear();
        EXPECT_EQ(Run(c.line), c.result) << NHelper::WStringToUtf8(c.line);
        // The whole list is compared after each row, so a refused line is also shown to have left
        // it alone.
        EXPECT_EQ(Checks(), c.checks) << NHelper::WStringToUtf8(c.line);
        if (c.result == CommandResult::failed) {
            EXPECT_TRUE(log.Contains(L"invalid parameters"));
        }
    }
}

TEST_F(CmdHandlerPhysicsTest, FaceChecksReadTheirSidesInOrderAndAQuotedCondition) {
    struct Case {
        const wchar_t* line;
        CommandResult result;
        std::unordered_set<std::int32_t> sides;
        const wchar_t* check;
    };
    // Sides are numbered left 1, right 2, up 3, down 4 and are read in just that order. In "down
    // up talk" the reader is already past up when it has taken down, so up becomes part of the
    // command. A quoted text followed by more words is the condition; a quoted text at the end is
    // the command itself. At least one side is required.
    const Case cases[] = {
        {L"onFaceCollision npc hero up down talk", CommandResult::success, {3, 4}, L"npc-hero:3:talk"},
        {L"onFaceCollision npc hero down up talk", CommandResult::success, {4}, L"npc-hero:3:up talk"},
        {L"onFaceCollision npc hero left right up down talk now", CommandResult::success, {1, 2, 3, 4},
         L"npc-hero:3:talk now"},
        {L"onFaceCollision npc hero left \"met == 1\" talk", CommandResult::success, {1},
         L"npc-hero:3:talk?met == 1"},
        {L"onFaceCollision npc hero right \"talk\"", CommandResult::success, {2}, L"npc-hero:3:talk"},
        {L"onFaceCollision npc hero talk", CommandResult::invalid_tokens, {}, nullptr},
        {L"onFaceCollision npc npc left talk", CommandResult::failed, {}, nullptr},
    };
    for (const Case& c : cases) {
        // Emptied for each row, so that the list holds exactly the check that this row made.
        Mgr().ClearCollisionChecks();
        log.Clear();
        EXPECT_EQ(Run(c.line), c.result) << NHelper::WStringToUtf8(c.line);
        // A null check marks a refused row, which must register nothing.
        if (!c.check) {
            EXPECT_TRUE(Mgr().GetCollisionChecks().empty());
            continue;
        }
        ASSERT_EQ(Checks(), (std::vector<std::wstring>{c.check})) << NHelper::WStringToUtf8(c.line);
        // The sides are compared as a set, so their order does not matter here.
        EXPECT_EQ(Mgr().GetCollisionChecks().front().restrict_to_directions, c.sides) << NHelper::WStringToUtf8(c.line);
    }
}

} // namespace
} // namespace kmr
