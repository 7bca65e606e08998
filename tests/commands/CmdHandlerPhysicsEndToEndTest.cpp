// A novel run headless by the real core in play mode on a fake clock: colliders made by the
// script meet and part under a move tween, and a collider that keeps others out stops one.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/CoreMgr.h"
#include "core/NovelWorld.h"
#include "scene/Collider.h"
#include "scene/ObjHelper.h"

using namespace kmr;

namespace {

// Writes a start script, lets the engine run it, ticks past the end of the move and compares world
// rectangles. Positions are checked relative to the other collider, so the tests do not depend on
// where the world origin falls.
class PhysicsEndToEndTest : public test::NovelWorld {
protected:
    // The script has to be on disk before the engine starts, because the engine reads it from
    // there.
    void StartWith(const std::string& script) {
        std::ofstream(ReadDir() / "Data" / "Scripts" / "start.txt") << script;
        ASSERT_TRUE(StartEngine(kStandalone));
        Settle(1);
    }
    // The target x of 300 lies well beyond the door at 100, so the hero can end at the door only
    // by being stopped.
    static std::string ScriptOfAStoppedMove(int allowance) {
        return "entryAllowance " + std::to_string(allowance) +
               "\n"
               "colliderRect door 100 0 20 20 preventEntry\n"
               "empty hero 0 0 1\n"
               "addColliderRect hero 0 0 20 20 preventEntry\n"
               "move hero 300 0 600\n";
    }
    // A missing object gives an empty rectangle instead of a crash, and the comparison then fails.
    static CCollider::IntRect RectOf(const wchar_t* name) {
        const NObjPtr obj = getObjWithName(name);
        if (!obj) return {0, 0, 0, 0};
        return obj->GetAbstractState(NStateGetMethod::CURRENT).GetComponent<CCollider>()->getCollisionRectWorld().second;
    }
};

TEST_F(PhysicsEndToEndTest, ACheckRunsItsLinesWhenTwoCollidersMeetAndPart) {
    StartWith(
        "temp_globalvar started = 0\n"
        "temp_globalvar ended = 0\n"
        "colliderRect wall walls 100 0 20 20\n"
        "empty ball 0 0 1\n"
        "addColliderRect ball balls 0 0 20 20\n"
        "onCollisionStart balls walls \"temp_globalvar started += 1\"\n"
        "onCollisionExit balls walls \"temp_globalvar ended += 1\"\n"
        "move ball 300 0 600\n");
    EXPECT_EQ(Var(L"started").GetNumber(), 0.0);
    // 100 ticks of 10 make 1000, which outlasts the move of 600.
    for (int i = 0; i < 100; ++i) Tick(10);
    EXPECT_EQ(Var(L"started").GetNumber(), 1.0) << Logged();
    EXPECT_EQ(Var(L"ended").GetNumber(), 1.0) << Logged();
    // The ball went the whole way through: 300 - 100 = 200. Neither collider has preventEntry.
    EXPECT_EQ(RectOf(L"ball_collider").x, RectOf(L"wall").x + 200);
}

TEST_F(PhysicsEndToEndTest, AColliderThatKeepsOthersOutStopsAMoveAtItsEdge) {
    StartWith(ScriptOfAStoppedMove(0));
    for (int i = 0; i < 100; ++i) Tick(10);
    const CCollider::IntRect hero = RectOf(L"hero_collider");
    EXPECT_EQ(hero.x + hero.w, RectOf(L"door").x) << Logged();
}

TEST_F(PhysicsEndToEndTest, AnEntryAllowanceLetsTheMoverSinkIn) {
    StartWith(ScriptOfAStoppedMove(4));
    for (int i = 0; i < 100; ++i) Tick(10);
    const CCollider::IntRect hero = RectOf(L"hero_collider");
    // The hero's right edge ends 4 past the door's left edge, so the two overlap by the allowance.
    EXPECT_EQ(hero.x + hero.w, RectOf(L"door").x + 4) << Logged();
}

} // namespace
