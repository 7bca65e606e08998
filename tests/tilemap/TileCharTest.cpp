// The tile character: its rows and frames on the sheet, its cycle times from the walk speed, the
// state it picks from its facing and tile moves, its frames stepping on a test clock (walk rows
// only in the screen space on top), the guards on its facing history and on cycles of no
// length, and its saved form through the object factory.

#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "PathfinderWorld.h"
#include "core/ObjFactory.h"
#include "runtime/Clock.h"
#include "render/SpriteAnimationCtrl.h"
#include "scene/TweenCtrl.h"
#include "state/PhysicsVars.h"
#include "state/ScreenVars.h"
#include "tilemap/TileChar.h"

namespace kmr {
namespace {

class TileCharTest : public test::PathfinderWorld {
protected:
    void SetUp() override {
        PathfinderWorld::SetUp();
        const kmr_test::Bytes png = kmr_test::encodePngFile(kmr_test::patternPicture(256, 512, 4));
        WriteData("Images/hero.png", std::string(png.begin(), png.end()));
        now_ns = 0;
        SetClockSource([] { return now_ns; });
        CTimeMgr::GetInstance().ResetClocks();
    }
    void TearDown() override {
        SetClockSource({});
        PathfinderWorld::TearDown();
    }
    // One tick of `ms` on the test clock, then the character's update.
    static void Tick(NTileChar& hero, double ms) {
        now_ns += static_cast<std::int64_t>(ms * 1'000'000.0);
        CTimeMgr::GetInstance().AddUpdateFrame();
        hero.Update();
    }
    static void OpenScreenSpace(const std::wstring& name) {
        ScreenVars::ScreenSpaceInfo info;
        info.name = name;
        Sys().screens.screenSpaceStack.getCurValForWrite().Write().push_back(info);
    }
    // A tile move along x from tile 3 to tile 1, started in the named screen space.
    static void WalkLeft(NTileChar& hero, const std::wstring& screen_space) {
        TweenInfo move;
        move.tweenType = TweenType::TileMoveX;
        move.initVals = {3.0f};
        move.destVals = {1.0f};
        move.screenspace_name = screen_space;
        ASSERT_TRUE(hero.GetState(NStateGetMethod::PUSH).GetComponent<CTweenCtrl>()->PushTween(move));
    }
    std::shared_ptr<NTileChar> Hero(int direction, float walk_speed = 300.0f) {
        CoreHelper::PhysicsVars().default_walk_speed_ms_per_unit.getCurValForWrite() = walk_speed;
        return NTileChar::Create(L"hero", L"hero.png", {32, 64}, {0, -8}, direction);
    }
    static int Direction(NTileChar& hero) {
        return hero.GetState(NStateGetMethod::CURRENT).PeekComponent<CTileConfiguration>()->direction;
    }
    static std::wstring StateName(NTileChar& hero) { return hero.GetState(NStateGetMethod::CURRENT)._state_name; }
    static UVRect Shown(NTileChar& hero) {
        return hero.GetState(NStateGetMethod::CURRENT).GetComponent<CSpriteAnimationCtrl>()->GetCurrentTextureInfo().uv_rect;
    }

    static inline std::int64_t now_ns = 0;
};

TEST_F(TileCharTest, TheSheetGivesEightRowsWhoseCyclesFollowTheWalkSpeed) {
    const auto hero = Hero(kTileDirectionDown);
    ASSERT_TRUE(hero) << NHelper::WStringToUtf8(log->Text());
    EXPECT_EQ(hero->GetType(), NType::tilemap_char);
    EXPECT_EQ(StateName(*hero), L"down.idle");
    EXPECT_EQ(Direction(*hero), kTileDirectionDown);
    EXPECT_EQ(TransformOf(*hero).GetSize(), (Vec3(32.0f, 64.0f, 0.0f)));
    // Row 0 is the top row, which starts at v 0.875 from the bottom.
    EXPECT_EQ(Shown(*hero), (UVRect{0.0f, 0.875f, 0.125f, 0.125f}));
    ASSERT_EQ(hero->state_animation_infos.size(), 8u);
    const StateAnimationInfo& walk = hero->state_animation_infos.at(L"left.walk");
    EXPECT_EQ(walk.row_index, 6);
    EXPECT_EQ(walk.total_frames, 8);
    EXPECT_FLOAT_EQ(hero->animation_total_time_ms(walk, 300), 600.0f);
    EXPECT_FLOAT_EQ(hero->animation_total_time_ms(hero->state_animation_infos.at(L"left.idle"), 300), 900.0f);

    hero->SetStateName(L"left.walk");
    hero->frame_time_passed_ms = 80.0f;
    hero->state_animation_infos.at(L"left.idle") = walk;  // keep the walk row while standing still
    hero->GetState(NStateGetMethod::PUSH).GetComponent<CTileConfiguration>()->direction = kTileDirectionLeft;
    hero->Update();
    // Frame 1 of the row at v 0.125.
    EXPECT_EQ(Shown(*hero), (UVRect{0.125f, 0.125f, 0.125f, 0.125f}));
}

TEST_F(TileCharTest, ABadFrameSizeGivesNothingSilentlyAndNoFacingTurnsDown) {
    log->Clear();
    for (const CoreMath::Vector2<int> size : {CoreMath::Vector2<int>{0, 64}, CoreMath::Vector2<int>{32, 0}}) {
        EXPECT_FALSE(NTileChar::Create(L"hero", L"hero.png", size, {0, 0}, kTileDirectionDown));
    }
    EXPECT_TRUE(log->Text().empty());
    EXPECT_FALSE(NTileChar::Create(L"hero", L"missing.png", {32, 64}, {0, 0}, kTileDirectionDown));
    EXPECT_EQ(Count(L"texture does not exist: /images/missing.png"), 1);

    struct Case {
        int direction;
        std::wstring state;
        int facing;
    };
    for (const Case& c : {Case{kTileDirectionNone, L"down.idle", kTileDirectionDown},
                          Case{kTileDirectionRight, L"right.idle", kTileDirectionRight},
                          Case{kTileDirectionUp, L"up.idle", kTileDirectionUp}}) {
        SCOPED_TRACE(c.direction);
        const auto hero = Hero(c.direction);
        ASSERT_TRUE(hero);
        EXPECT_EQ(StateName(*hero), c.state);
        EXPECT_EQ(Direction(*hero), c.facing);
    }
}

TEST_F(TileCharTest, ATileMoveWalksItsWayAndLeavingAWalkCutsToTheStartOfAnIdleFrame) {
    const auto hero = Hero(kTileDirectionDown);
    ASSERT_TRUE(hero);
    TweenInfo move;
    move.tweenType = TweenType::TileMoveX;
    move.initVals = {3.0f};
    move.destVals = {1.0f};
    CTweenCtrl& tweens = *hero->GetState(NStateGetMethod::PUSH).GetComponent<CTweenCtrl>();
    ASSERT_TRUE(tweens.PushTween(move));
    hero->Update();
    EXPECT_EQ(StateName(*hero), L"left.walk");
    EXPECT_EQ(Direction(*hero), kTileDirectionLeft);

    tweens.ClearTweens();
    hero->frame_time_passed_ms = 130.0f;
    hero->Update();
    EXPECT_EQ(StateName(*hero), L"left.idle");
    EXPECT_EQ(Direction(*hero), kTileDirectionLeft);
    EXPECT_FLOAT_EQ(hero->frame_time_passed_ms, 112.5f);
}

TEST_F(TileCharTest, AFacingChangedLaterLeavesTheEarlierLineItsOwnFacing) {
    const auto hero = Hero(kTileDirectionDown);
    ASSERT_TRUE(hero);
    TweenInfo move;
    move.tweenType = TweenType::TileMoveY;
    move.initVals = {3.0f};
    move.destVals = {1.0f};
    ASSERT_TRUE(hero->GetState(NStateGetMethod::PUSH).GetComponent<CTweenCtrl>()->PushTween(move));
    // The tick that turns it runs on a later line than the one that started the move.
    SetLine(5);
    hero->Update();
    EXPECT_EQ(hero->GetStateCurLine(), 5);
    EXPECT_EQ(Direction(*hero), kTileDirectionUp);
    SetLine(1);
    EXPECT_EQ(Direction(*hero), kTileDirectionDown);
    EXPECT_EQ(StateName(*hero), L"down.idle");
}

TEST_F(TileCharTest, ACycleOfNoLengthStandsOnFrameZeroAndAnUnknownTimeIsReportedOnce) {
    const auto hero = Hero(kTileDirectionDown, 0.0f);
    ASSERT_TRUE(hero);
    hero->frame_time_passed_ms = 50.0f;
    hero->Update();
    EXPECT_FLOAT_EQ(hero->frame_time_passed_ms, 50.0f);
    EXPECT_EQ(Shown(*hero), (UVRect{0.0f, 0.875f, 0.125f, 0.125f}));

    log->Clear();
    hero->state_animation_infos.at(L"down.idle").animation_time.type = 7;
    for (int tick = 0; tick < 3; ++tick) hero->Update();
    EXPECT_EQ(FailedChecks(L"false"), 1);
    EXPECT_EQ(Shown(*hero).x, 0.0f);
}

TEST_F(TileCharTest, ASavedCharacterResumesOnTheSameFrame) {
    const auto hero = Hero(kTileDirectionLeft);
    ASSERT_TRUE(hero);
    hero->frame_time_passed_ms = 300.0f;
    hero->state_animation_infos.at(L"left.idle").total_frames = 4;
    // Saved and loaded within a tick of 40 ms: the load must not count that tick again (it used
    // to, so every load or rollback moved the character a tick on).
    Tick(*hero, 40.0);
    ASSERT_FLOAT_EQ(hero->frame_time_passed_ms, 340.0f);
    const UVRect before = Shown(*hero);
    pugi::xml_document doc;
    ASSERT_TRUE(CObjMgr::SaveObjToDataDFS(doc, hero));
    const pugi::xml_node saved = doc.child("obj");
    EXPECT_EQ(saved.attribute("nType").as_int(), 31);
    EXPECT_STREQ(saved.child("properties").attribute("filepath").as_string(), "/images/hero.png");

    RegisterSpriteAnimationLoader();
    const auto loaded = NTileChar::CreateFromData(saved);
    ASSERT_TRUE(loaded) << NHelper::WStringToUtf8(log->Text());
    EXPECT_EQ(StateName(*loaded), L"left.idle");
    EXPECT_FLOAT_EQ(loaded->frame_time_passed_ms, 340.0f);
    EXPECT_EQ(loaded->state_animation_infos.at(L"left.idle").total_frames, 4);
    EXPECT_EQ(Shown(*loaded), before);

    // A saved path that leaves the project is not followed, nor one the project no longer has:
    // an error names the picture, no failed check.
    for (const char* path : {"../outside.png", "/images/gone.png"}) {
        SCOPED_TRACE(path);
        saved.child("properties").attribute("filepath") = path;
        log->Clear();
        EXPECT_FALSE(NTileChar::CreateFromData(saved));
        EXPECT_EQ(FailedChecks(L"obj"), 0);
        EXPECT_NE(NHelper::WStringToUtf8(log->Text()).find(std::string("its picture '") + path + "' could not be loaded"),
                  std::string::npos)
            << NHelper::WStringToUtf8(log->Text());
    }
}

TEST_F(TileCharTest, FramesStepWithTheClockAtTheWalkSpeedsPace) {
    OpenScreenSpace(L"main");
    const auto hero = Hero(kTileDirectionDown);
    ASSERT_TRUE(hero);
    // Idle at walk speed 300: a 900 ms cycle of 8 frames, 112.5 ms each, on the top row.
    struct Step {
        double ms;
        float time;
        UVRect shown;
    };
    const Step idle[] = {
        {112.0, 112.0f, {0.0f, 0.875f, 0.125f, 0.125f}},
        {1.0, 113.0f, {0.125f, 0.875f, 0.125f, 0.125f}},
        {787.0, 0.0f, {0.0f, 0.875f, 0.125f, 0.125f}},  // the cycle wraps
    };
    for (const Step& step : idle) {
        SCOPED_TRACE(step.time);
        Tick(*hero, step.ms);
        EXPECT_NEAR(hero->frame_time_passed_ms, step.time, 1e-3f);
        EXPECT_EQ(Shown(*hero), step.shown);
    }

    // Walking left: a 600 ms cycle of 75 ms frames on row 6, at v 0.125.
    WalkLeft(*hero, L"main");
    Tick(*hero, 0.0);
    ASSERT_EQ(StateName(*hero), L"left.walk");
    const Step walk[] = {
        {74.0, 74.0f, {0.0f, 0.125f, 0.125f, 0.125f}},
        {1.0, 75.0f, {0.125f, 0.125f, 0.125f, 0.125f}},
        {450.0, 525.0f, {0.875f, 0.125f, 0.125f, 0.125f}},
        {75.0, 0.0f, {0.0f, 0.125f, 0.125f, 0.125f}},
    };
    for (const Step& step : walk) {
        SCOPED_TRACE(step.time);
        Tick(*hero, step.ms);
        EXPECT_NEAR(hero->frame_time_passed_ms, step.time, 1e-3f);
        EXPECT_EQ(Shown(*hero), step.shown);
    }
}

TEST_F(TileCharTest, AWalkRowWaitsUnderAnotherScreenSpaceAndAnIdleRowDoesNot) {
    OpenScreenSpace(L"main");
    const auto hero = Hero(kTileDirectionDown);
    ASSERT_TRUE(hero);
    WalkLeft(*hero, L"main");
    Tick(*hero, 0.0);
    ASSERT_EQ(StateName(*hero), L"left.walk");
    Tick(*hero, 100.0);
    EXPECT_FLOAT_EQ(hero->frame_time_passed_ms, 100.0f);

    // A menu on top: the walk stands still on its frame.
    OpenScreenSpace(L"menu");
    const UVRect frozen = Shown(*hero);
    Tick(*hero, 100.0);
    EXPECT_FLOAT_EQ(hero->frame_time_passed_ms, 100.0f);
    EXPECT_EQ(Shown(*hero), frozen);

    // A tween started in the menu moves it on.
    WalkLeft(*hero, L"menu");
    Tick(*hero, 50.0);
    EXPECT_FLOAT_EQ(hero->frame_time_passed_ms, 150.0f);

    // Standing still it keeps breathing under the menu: cut to the start of idle frame 1, then on.
    hero->GetState(NStateGetMethod::PUSH).GetComponent<CTweenCtrl>()->ClearTweens();
    Tick(*hero, 0.0);
    ASSERT_EQ(StateName(*hero), L"left.idle");
    EXPECT_FLOAT_EQ(hero->frame_time_passed_ms, 112.5f);
    Tick(*hero, 100.0);
    EXPECT_FLOAT_EQ(hero->frame_time_passed_ms, 212.5f);
}

TEST_F(TileCharTest, ACharacterSavedMidWalkComesBackThroughTheFactoryOnTheSameFrame) {
    OpenScreenSpace(L"main");
    const auto hero = Hero(kTileDirectionDown);
    ASSERT_TRUE(hero);
    WalkLeft(*hero, L"main");
    Tick(*hero, 0.0);
    Tick(*hero, 230.0);  // frame 3 of the walk row
    hero->state_animation_infos.at(L"up.idle").animation_time = AnimationTime{0, 480.0f};
    // The load runs one update of its own; on a tick of no length it must not move the frame.
    Tick(*hero, 0.0);
    const UVRect before = Shown(*hero);
    ASSERT_EQ(before.x, 0.375f);
    pugi::xml_document doc;
    ASSERT_TRUE(CObjMgr::SaveObjToDataDFS(doc, hero));

    RegisterObjFactory();
    const std::shared_ptr<NObj> obj = CreateFromData_DFS(doc.child("obj"));
    const auto loaded = std::dynamic_pointer_cast<NTileChar>(obj);
    ASSERT_TRUE(loaded) << NHelper::WStringToUtf8(log->Text());
    EXPECT_EQ(loaded->GetType(), NType::tilemap_char);
    EXPECT_EQ(StateName(*loaded), L"left.walk");
    EXPECT_FLOAT_EQ(loaded->frame_time_passed_ms, 230.0f);
    EXPECT_EQ(loaded->frame_size_px, (CoreMath::Vector2<int>{32, 64}));
    EXPECT_EQ(loaded->state_animation_infos.at(L"up.idle").animation_time.type, 0);
    EXPECT_FLOAT_EQ(loaded->state_animation_infos.at(L"up.idle").animation_time.value, 480.0f);
    EXPECT_EQ(Shown(*loaded), before);
}

} // namespace
} // namespace kmr
