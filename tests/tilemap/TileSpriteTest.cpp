// The tile sprite: made on a walk area with its walk speed, refused without one or without its
// picture, the move tweens it refuses, and its saved form.

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "PathfinderWorld.h"
#include "render/SpriteAnimationCtrl.h"
#include "state/SysVars.h"
#include "tilemap/TileSprite.h"

namespace kmr {
namespace {

// Each test starts with the picture on disk and no walk area. WalkOn puts one in place and has to
// run before NTileSprite::Create, which gives nothing without it; loading from saved data does not
// need it.
class TileSpriteTest : public test::PathfinderWorld {
protected:
    void SetUp() override {
        PathfinderWorld::SetUp();
        // Width and height differ, so a size read the wrong way round would fail the check for 48
        // by 64.
        const kmr_test::Bytes png = kmr_test::encodePngFile(kmr_test::patternPicture(48, 64, 4));
        WriteData("Images/box.png", std::string(png.begin(), png.end()));
    }
    // The tile size is in the caller's hands because creation compares the two sides. The walk
    // area is named by map and layer joined with an underscore, so "town" and "ground" make
    // "town_ground".
    void WalkOn(int tw, int th) {
        AddMap("town", 4, 4, tw, th, {{"ground", test::PathfinderWorld::Open(4, 4)}});
        ASSERT_TRUE(Paths().setWalkArea(L"town_ground"));
    }
    // A sprite keeps its walk speed as the duration override of its animation component, a whole
    // number. It is read from the current state, so it shows what was fixed at creation and not
    // the setting as it is now.
    static std::int32_t WalkSpeed(NObj& obj) {
        return obj.GetAbstractState(NStateGetMethod::CURRENT).GetComponent<CSpriteAnimationCtrl>()->_data.frames_total_duration_ms_override;
    }
};

TEST_F(TileSpriteTest, ANewSpriteWalksAtTheDefaultSpeedCutToWholeMilliseconds) {
    WalkOn(32, 32);
    struct Case {
        float setting;
        std::int32_t speed;
    };
    int made = 0;
    // 250.7 tells cutting from rounding: rounding would give 251. 0.5 shows that a setting below
    // one ends as 0 and the sprite is still made.
    for (const Case& c : {Case{100.0f, 100}, Case{250.7f, 250}, Case{0.5f, 0}}) {
        SCOPED_TRACE(c.setting);
        // The setting must be written before Create, which takes the speed from it.
        CoreHelper::PhysicsVars().default_walk_speed_ms_per_unit.getCurValForWrite() = c.setting;
        const auto sprite = NTileSprite::Create(L"box" + std::to_wstring(made++), L"box.png", {0, -8});
        ASSERT_TRUE(sprite) << NHelper::WStringToUtf8(log->Text());
        EXPECT_EQ(sprite->GetType(), NType::tilemap_cg);
        EXPECT_EQ(WalkSpeed(*sprite), c.speed);
        const auto& state = sprite->GetAbstractState(NStateGetMethod::CURRENT);
        EXPECT_EQ(state.PeekComponent<CTileConfiguration>()->offset_from_tile_center, (CoreMath::Vector2<int>{0, -8}));
        EXPECT_EQ(TransformOf(*sprite).GetSize(), (Vec3(48.0f, 64.0f, 0.0f)));
    }
    // Counted over all three creations: square tiles of 32 by 32 give no warning.
    EXPECT_EQ(Count(L"walk speeds may differ"), 0);
}

TEST_F(TileSpriteTest, ASpriteMadeAfterLoadingASaveWithoutTheWalkSpeedWalksAtTheDefault) {
    WalkOn(32, 32);
    // A value other than the default of 100, so that a speed left over from the running settings
    // would show up as 250.
    Sys().physics.default_walk_speed_ms_per_unit.getCurValForWrite() = 250.0f;
    pugi::xml_document doc;
    ASSERT_TRUE(Sys().SaveToData(doc.append_child("Slot")));
    // A save written before the setting existed.
    pugi::xml_node settings = doc.child("Slot").child("SysVars").child("Settings");
    // Removing succeeds only if the attribute was there, so this also proves that the save writes
    // the setting under this name.
    ASSERT_TRUE(settings.remove_attribute("default_walk_speed_ms_per_unit"));
    const std::shared_ptr<SysVars> loaded = SysVars::CreateFromData(doc.child("Slot"));
    ASSERT_TRUE(loaded) << NHelper::WStringToUtf8(log->Text());
    // The loaded settings take the place of those in the last state before the sprite is made, so
    // the speed checked below comes from the load.
    CoreMgr::GetInstance().vnstates.back()->pSysVars = loaded;

    const auto sprite = NTileSprite::Create(L"box", L"box.png", {0, 0});
    ASSERT_TRUE(sprite) << NHelper::WStringToUtf8(log->Text());
    EXPECT_EQ(WalkSpeed(*sprite), 100);
}

TEST_F(TileSpriteTest, WithoutAWalkAreaOrAPictureThereIsNoSpriteAndNonSquareTilesAreWarnedAbout) {
    log->Clear();
    EXPECT_FALSE(NTileSprite::Create(L"box", L"box.png", {0, 0}));
    EXPECT_EQ(FailedChecks(L"CPathfinderMgr::GetInstance().HasWalkAreaObj()"), 1);
    log->Clear();
    // There is still no walk area here, yet with the picture missing as well the log holds no
    // failed check about the area.
    EXPECT_FALSE(NTileSprite::Create(L"box", L"missing.png", {0, 0}));
    EXPECT_EQ(FailedChecks(L"CPathfinderMgr::GetInstance().HasWalkAreaObj()"), 0);

    // Tiles of 32 by 16 only earn a warning: the sprite is made all the same.
    WalkOn(32, 16);
    log->Clear();
    EXPECT_TRUE(NTileSprite::Create(L"box", L"box.png", {0, 0}));
    EXPECT_EQ(Count(L"tilelayer tile width != height. walk speeds may differ"), 1);
}

TEST_F(TileSpriteTest, MoveTweensAreRefusedAndTheLayerColourAndZoomTweensAccepted) {
    WalkOn(32, 32);
    const auto sprite = NTileSprite::Create(L"box", L"box.png", {0, 0});
    ASSERT_TRUE(sprite);
    CTweenCtrl& tweens = *sprite->GetAbstractState(NStateGetMethod::CURRENT).GetComponent<CTweenCtrl>();
    struct Case {
        TweenType type;
        // The number the refusal prints for the type, written out here so that a renumbered type
        // is noticed in the log text.
        int number;
        bool accepted;
    };
    const Case cases[] = {
        {TweenType::MoveX, 8, false},      {TweenType::MoveY, 9, false},      {TweenType::MoveZ, 10, false},
        {TweenType::LocalMoveX, 12, false}, {TweenType::LocalMoveY, 13, false}, {TweenType::LocalMoveZ, 14, false},
        {TweenType::MoveLayer, 11, true},  {TweenType::Colour, 0, true},      {TweenType::ZoomX, 20, true},
        {TweenType::TileMoveX, 15, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        log->Clear();
        TweenInfo tween;
        // Only the type is set and all else stays at its default, so the answer depends on the
        // type alone.
        tween.tweenType = c.type;
        EXPECT_EQ(tweens.PushTween(tween), c.accepted);
        EXPECT_EQ(Count(L"cannot apply tween type: " + std::to_wstring(c.number) + L" to this object"), c.accepted ? 0 : 1);
    }
}

TEST_F(TileSpriteTest, ASavedSpriteComesBackWithoutAWalkArea) {
    WalkOn(32, 32);
    CoreHelper::PhysicsVars().default_walk_speed_ms_per_unit.getCurValForWrite() = 250.0f;
    const auto sprite = NTileSprite::Create(L"box", L"box.png", {3, -8});
    ASSERT_TRUE(sprite);
    // The changes go through a pushed state, as they do in play, and the save below must pick them
    // up.
    auto* tiles = sprite->GetAbstractState(NStateGetMethod::PUSH).GetComponent<CTileConfiguration>();
    tiles->SetTilePos({2, 3});
    tiles->direction = kTileDirectionDown;
    pugi::xml_document doc;
    ASSERT_TRUE(CObjMgr::SaveObjToDataDFS(doc, sprite));
    const pugi::xml_node saved = doc.child("obj");
    // Saves hold the type as this number; changing it would leave files already written with the
    // old one.
    EXPECT_EQ(saved.attribute("nType").as_int(), 30);
    EXPECT_TRUE(saved.child("obj_properties"));
    EXPECT_TRUE(saved.child("properties"));

    // The area is removed before the load, so a load that asked for one as Create does would fail
    // here.
    Paths().clearWalkArea();
    RegisterSpriteAnimationLoader();
    const auto loaded = NTileSprite::CreateFromData(saved);
    ASSERT_TRUE(loaded) << NHelper::WStringToUtf8(log->Text());
    EXPECT_EQ(loaded->GetName(), L"box");
    EXPECT_EQ(WalkSpeed(*loaded), 250);
    const CTileConfiguration* back = loaded->GetAbstractState(NStateGetMethod::CURRENT).PeekComponent<CTileConfiguration>();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetTilePos(), (CoreMath::Vector2<int>{2, 3}));
    EXPECT_EQ(back->direction, kTileDirectionDown);
    EXPECT_EQ(back->offset_from_tile_center, (CoreMath::Vector2<int>{3, -8}));
    // The load brings back the components but leaves the sprite without a sprite buffer.
    EXPECT_FALSE(loaded->GetSpriteBuffer());

    // An empty node is refused with one failed check. The log is not cleared before this, so the
    // count also shows that the good load above raised none.
    EXPECT_FALSE(NTileSprite::CreateFromData(pugi::xml_node()));
    EXPECT_EQ(FailedChecks(L"obj_node"), 1);
}

} // namespace
} // namespace kmr
