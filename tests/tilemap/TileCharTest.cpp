// The tile character: its rows and frames on the sheet, its cycle times from the walk speed, the
// state it picks from its facing and tile moves, and the guards on its facing history and on
// cycles of no length.

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "PathfinderWorld.h"
#include "render/SpriteAnimationCtrl.h"
#include "scene/TweenCtrl.h"
#include "state/SysVars.h"
#include "tilemap/TileChar.h"

namespace kmr {
namespace {

class TileCharTest : public test::PathfinderWorld {
protected:
    void SetUp() override {
        PathfinderWorld::SetUp();
        const kmr_test::Bytes png = kmr_test::encodePngFile(kmr_test::patternPicture(256, 512, 4));
        WriteData("Images/hero.png", std::string(png.begin(), png.end()));
    }
    std::shared_ptr<NTileChar> Hero(int direction, float walk_speed = 300.0f) {
        CoreHelper::SysVars().default_walk_speed_ms_per_unit.getCurValForWrite() = walk_speed;
        return NTileChar::Create(L"hero", L"hero.png", {32, 64}, {0, -8}, direction);
    }
    static int Direction(NTileChar& hero) {
        return hero.GetState(NStateGetMethod::CURRENT).PeekComponent<CTileConfiguration>()->direction;
    }
    static std::wstring StateName(NTileChar& hero) { return hero.GetState(NStateGetMethod::CURRENT)._state_name; }
    static UVRect Shown(NTileChar& hero) {
        return hero.GetState(NStateGetMethod::CURRENT).GetComponent<CSpriteAnimationCtrl>()->GetCurrentTextureInfo().uv_rect;
    }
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
    hero->Update();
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
    EXPECT_FLOAT_EQ(loaded->frame_time_passed_ms, 300.0f);
    EXPECT_EQ(loaded->state_animation_infos.at(L"left.idle").total_frames, 4);
    EXPECT_EQ(Shown(*loaded), before);

    // A saved path that leaves the project is not followed.
    saved.child("properties").attribute("filepath") = "../outside.png";
    log->Clear();
    EXPECT_FALSE(NTileChar::CreateFromData(saved));
    EXPECT_EQ(FailedChecks(L"obj"), 1);
}

} // namespace
} // namespace kmr
