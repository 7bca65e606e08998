// The walk area: which object it is from line to line, the tile arithmetic, the tiles walkers
// take, the straight walks it grants and its saved form.

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "PathfinderWorld.h"
#include "objects/ObjScriptFuncs.h"
#include "physics/WorldTweenServices.h"
#include "render/SortPoint.h"
#include "vars/Token.h"
#include "vars/VarParserMgr.h"
#include "world3d/Model.h"
#include "tilemap/PathfinderMgr.h"

namespace kmr {
namespace {

using Tile = CoreMath::Vector2<int>;
using Path = std::deque<Tile>;

class PathfinderMgrTest : public test::PathfinderWorld {};

// 4 × 3 tiles of 32 × 16 pixels; the zero cells are (1, 0), (3, 1) and (0, 2).
const std::vector<int> kTownCells{1, 0, 2, 3,  //
                                  4, 1, 1, 0,  //
                                  0, 2, 2, 2};

TEST_F(PathfinderMgrTest, ATileLayerBecomesTheWalkAreaWithItsSizesAndItsNonEmptyTiles) {
    AddMap("town", 4, 3, 32, 16, {{"ground", kTownCells}, {"roof", test::PathfinderWorld::Open(4, 3)}});
    SetLine(5);
    ASSERT_TRUE(Paths().setWalkArea(L"town_ground")) << NHelper::WStringToUtf8(log->Text());
    EXPECT_TRUE(Paths().HasWalkAreaObj());
    EXPECT_EQ(Paths().GetWalkAreaObj()->GetName(), L"town_ground");
    EXPECT_EQ((std::vector<int>{Paths().GetMapWidthTiles(), Paths().GetMapHeightTiles(), Paths().GetTileWidthPx(),
                                Paths().GetTileHeightPx()}),
              (std::vector<int>{4, 3, 32, 16}));
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(Paths().IsTileWalkable(x, y), kTownCells[static_cast<std::size_t>(y * 4 + x)] != 0) << x << "," << y;
        }
    }
    // Outside the map nothing is walkable.
    for (const Tile tile : {Tile(-1, 0), Tile(4, 0), Tile(0, 3), Tile(0, -1)}) EXPECT_FALSE(Paths().IsTileWalkable(tile.x(), tile.y()));

    // The name is written at the current line: a jump back before it finds no walk area.
    EXPECT_EQ(Paths().GetWalkAreaName(), L"town_ground");
    SetLine(4);
    EXPECT_FALSE(Paths().HasWalkAreaObj());
    EXPECT_EQ(Paths().GetWalkAreaName(), L"");
}

TEST_F(PathfinderMgrTest, WhatCannotBeAWalkAreaIsRefusedAndTheWalkAreaStays) {
    AddMap("town", 4, 3, 32, 16, {{"ground", kTownCells}});
    EXPECT_TRUE(CObjMgr::GetInstance().AddToEntities(std::make_shared<test::NPlain>(L"pic", NType::cg)));
    EXPECT_TRUE(CObjMgr::GetInstance().AddToEntities(std::make_shared<NModel>(L"hill", nullptr)));
    ASSERT_TRUE(Paths().setWalkArea(L"town_ground"));

    struct Case {
        const wchar_t* name;
        const wchar_t* error;
    };
    const Case cases[] = {
        {L"nowhere", L"could not find obj: nowhere that can be a walkable area (tile layer)"},
        {L"pic", L"could not find obj: pic that can be a walkable area (tile layer)"},
        {L"town", L"could not find obj: town that can be a walkable area (tile layer)"},
        // A model's surface cannot be read: refused as well.
        {L"hill", L"could not fetch vertex data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(NHelper::WStringToUtf8(c.name));
        log->Clear();
        EXPECT_FALSE(Paths().setWalkArea(c.name));
        EXPECT_EQ(Count(c.error), 1) << NHelper::WStringToUtf8(log->Text());
        EXPECT_TRUE(Paths().HasWalkAreaObj());
        EXPECT_EQ(Paths().GetWalkAreaName(), L"town_ground");
        EXPECT_EQ(Paths().GetMapWidthTiles(), 4);
        EXPECT_TRUE(Paths().IsTileWalkable(0, 0));
    }
    log->Clear();
    EXPECT_FALSE(Paths().setWalkArea_Model(L"pic"));
    EXPECT_EQ(Count(L"could not find obj: pic that can be a walkable area (model)"), 1);
    EXPECT_EQ(Paths().GetWalkAreaName(), L"town_ground");
}

TEST_F(PathfinderMgrTest, TheWalkLayerDestroyedAtALineTakesTheWalkAreaWhichARollbackBeforeItRestores) {
    const auto map = AddMap("town", 4, 3, 32, 16, {{"ground", kTownCells}});
    SetLine(2);
    ASSERT_TRUE(Paths().setWalkArea(L"town_ground"));
    SetLine(6);
    ASSERT_TRUE(map->Destroy());
    EXPECT_FALSE(Paths().IsWalkAreaHeld());
    EXPECT_EQ(Paths().GetWalkAreaName(), L"");
    EXPECT_FALSE(Paths().HasWalkAreaObj());

    // Back before line 6: the layer lives again once the tree has been updated, and so does the
    // walk area at the next Update.
    SetLine(4);
    Root().UpdateTree();
    Paths().Update();
    EXPECT_TRUE(Paths().IsWalkAreaHeld());
    EXPECT_EQ(Paths().GetWalkAreaName(), L"town_ground");
    EXPECT_TRUE(Paths().IsTileWalkable(0, 0));
    EXPECT_FALSE(Paths().IsTileWalkable(1, 0));
}

TEST_F(PathfinderMgrTest, AWalkAreaNameTakenOverByAModelIsForgottenWithOneReport) {
    AddMap("town", 4, 3, 32, 16, {{"ground", kTownCells}});
    SetLine(2);
    ASSERT_TRUE(Paths().setWalkArea(L"town_ground"));
    // The layer is renamed and a model now bears the walk area's name.
    SetLine(4);
    Paths().GetWalkAreaObj()->SetName(L"town_old");
    EXPECT_TRUE(CObjMgr::GetInstance().AddToEntities(std::make_shared<NModel>(L"town_ground", nullptr)));
    log->Clear();
    for (int tick = 0; tick < 3; ++tick) Paths().Update();
    EXPECT_FALSE(Paths().IsWalkAreaHeld());
    EXPECT_FALSE(Paths().HasWalkAreaObj());
    EXPECT_EQ(Paths().GetWalkAreaName(), L"");
    EXPECT_EQ(FailedChecks(L"setWalkArea(_walk_tilelayer_name_new)"), 1) << NHelper::WStringToUtf8(log->Text());
    EXPECT_EQ(Count(L"could not fetch vertex data"), 1);
}

TEST_F(PathfinderMgrTest, TheSavedNameIsReResolvedByTheNextUpdate) {
    SetLine(3);
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("save");
    ASSERT_TRUE(Paths().SaveToData(root));
    EXPECT_STREQ(root.child("CPathfinderMgr").attribute("_walk_tilelayer_name").value(), "");

    AddMap("town", 4, 3, 32, 16, {{"ground", kTownCells}});
    ASSERT_TRUE(Paths().setWalkArea(L"town_ground"));
    pugi::xml_document saved;
    pugi::xml_node savedRoot = saved.append_child("save");
    ASSERT_TRUE(Paths().SaveToData(savedRoot));
    EXPECT_STREQ(savedRoot.child("CPathfinderMgr").attribute("_walk_tilelayer_name").value(), "town_ground");

    // A load into a fresh manager: an empty name gives no walk area.
    CPathfinderMgr::DestroyInstance();
    RemoveTilemapSeams();
    CPathfinderMgr::CreateInstance();
    RegisterTilemapSeams();
    ASSERT_TRUE(Paths().CreateFromData(root));
    Paths().Update();
    EXPECT_FALSE(Paths().IsWalkAreaHeld());

    // A name comes back at the current line and the tiles with the next Update.
    CPathfinderMgr::DestroyInstance();
    RemoveTilemapSeams();
    CPathfinderMgr::CreateInstance();
    RegisterTilemapSeams();
    ASSERT_TRUE(Paths().CreateFromData(savedRoot));
    EXPECT_FALSE(Paths().IsWalkAreaHeld());
    EXPECT_EQ(Paths().GetMapWidthTiles(), 0);
    Paths().Update();
    EXPECT_TRUE(Paths().IsWalkAreaHeld());
    EXPECT_EQ(Paths().GetMapWidthTiles(), 4);
    EXPECT_TRUE(Paths().IsTileWalkable(0, 0));

    pugi::xml_document empty;
    EXPECT_FALSE(Paths().CreateFromData(empty.append_child("save")));
    EXPECT_EQ(FailedChecks(L"node"), 1);
}

// A restore names the walk area and leaves the layer to be found. A walker that moves before
// the path finder's next update (the restored tree's first update, a rollback in the middle of a
// walk) used to get the error "attempting to get pixel info from walkarea, without walkarea
// object": it finds the layer through the name instead.
TEST_F(PathfinderMgrTest, AWalkerAskingRightAfterARestoreFindsTheWalkAreaByItsName) {
    AddMap("town", 4, 3, 32, 16, {{"ground", kTownCells}});
    ASSERT_TRUE(Paths().setWalkArea(L"town_ground"));
    pugi::xml_document saved;
    pugi::xml_node savedRoot = saved.append_child("save");
    ASSERT_TRUE(Paths().SaveToData(savedRoot));
    ASSERT_TRUE(Paths().CreateFromData(savedRoot));
    ASSERT_FALSE(Paths().IsWalkAreaHeld());
    log->Clear();

    WorldTweenServices services;
    const std::optional<WalkAreaTile> tile = services.GetWalkAreaPixel(2, 1);
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->centre, Tile(80, 24));
    EXPECT_EQ(Count(L"without walkarea object"), 0) << NHelper::WStringToUtf8(log->Text());

    // With no walk area named, the answer is still none, with its error.
    Paths().clearWalkArea();
    EXPECT_FALSE(services.GetWalkAreaPixel(2, 1));
    EXPECT_EQ(Count(L"without walkarea object"), 1);
}

// A scene replaced under the walk area (its objects taken off the root, kept alive, not
// destroyed) and a new map of the same names: naming the layer again makes the new one the walk
// area. The old one used to stay held, so walkers were added under a layer outside the scene.
TEST_F(PathfinderMgrTest, NamingALayerHoldsTheLayerFoundNotAReplacedOneOfTheSameName) {
    AddMap("town", 4, 3, 32, 16, {{"ground", kTownCells}});
    ASSERT_TRUE(Paths().setWalkArea(L"town_ground"));
    const NObj* old_layer = Paths().GetWalkAreaObj();
    const auto replaced =
        Root().GetAbstractState(NStateGetMethod::PUSH).GetComponent<CNode>()->DetachAllChildren();
    ASSERT_EQ(replaced.size(), 1u);
    const auto map = AddMap("town", 4, 3, 32, 16, {{"ground", kTownCells}});

    ASSERT_TRUE(Paths().setWalkArea(L"town_ground")) << NHelper::WStringToUtf8(log->Text());
    NObj* layer = Paths().GetWalkAreaObj();
    ASSERT_NE(layer, nullptr);
    EXPECT_NE(layer, old_layer);
    EXPECT_EQ(layer->GetAbstractState(NStateGetMethod::CURRENT).GetComponent<CNode>()->GetParentLink(), map.get());
}

TEST_F(PathfinderMgrTest, TilesConvertToPixelsAndThroughTheLayerToTheWorld) {
    log->Clear();
    EXPECT_FALSE(Paths().GetTileCenterPixel(0, 0));
    EXPECT_FALSE(Paths().GetTileWorldPos(0, 0));
    EXPECT_EQ(Count(L"attempting to get pixel info from walkarea, without walkarea object"), 2);

    struct Case {
        int tw, th;
        Tile tile;
        Tile centre;
    };
    const Case cases[] = {
        {32, 16, {2, 3}, {80, 56}},
        {15, 15, {1, 1}, {22, 22}},      // 22.5 cut
        {15, 15, {-1, -1}, {-7, -7}},    // -7.5 cut toward zero
        {32, 16, {0, 0}, {16, 8}},
    };
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tw);
        const std::string name = "m" + std::to_string(made++);
        AddMap(name, 4, 4, c.tw, c.th, {{"ground", test::PathfinderWorld::Open(4, 4)}});
        ASSERT_TRUE(Paths().setWalkArea(NHelper::Utf8ToWString(name) + L"_ground"));
        EXPECT_EQ(Paths().GetTileCenterPixel(c.tile.x(), c.tile.y()), c.centre);
    }

    // The map moved to (100, 50) and the layer scaled to 200 % about its centre (64, 24).
    const auto map = AddMap("town", 4, 3, 32, 16, {{"ground", kTownCells}});
    ASSERT_TRUE(Paths().setWalkArea(L"town_ground"));
    map->GetAbstractState(NStateGetMethod::PUSH).GetComponent<CTransform>()->SetPositionXY({100.0f, 50.0f});
    NObj* layer = Paths().GetWalkAreaObj();
    layer->GetAbstractState(NStateGetMethod::PUSH).GetComponent<CTransform>()->SetScale(Vec3(200.0f, 200.0f, 100.0f));
    const auto world = Paths().GetTileWorldPos(2, 1);  // centre pixel (80, 24)
    ASSERT_TRUE(world);
    EXPECT_FLOAT_EQ(world->x(), 100.0f + 64.0f + 2.0f * (80.0f - 64.0f));
    EXPECT_FLOAT_EQ(world->y(), 50.0f + 24.0f + 2.0f * (24.0f - 24.0f));
}

TEST_F(PathfinderMgrTest, ATileObjectSortsByItsTileWhileOtherObjectsKeepTheirTransform) {
    CVarParserMgr::CreateInstance();
    RegisterObjectScriptFunctions(CVarParserMgr::GetInstance());
    const auto walker = AddWalker(L"hero", {1, 2});
    TransformOf(*walker).SetPosition(Vec3(500.0f, 400.0f, 3.0f));
    const auto plain = std::make_shared<test::NPlain>(L"pic", NType::cg);
    EXPECT_TRUE(CObjMgr::GetInstance().AddToEntities(plain));
    TransformOf(*plain).SetPosition(Vec3(7.0f, 9.0f, 0.0f));
    const auto centreX = [](const wchar_t* name) {
        Calc::TokenList args{Calc::Token::Str2Token(name)};
        return CVarParserMgr::GetInstance().getFunctionEval(L"kmPositionCenterX", args)->number;
    };

    // No walk area: the tile is missing, reported, and the transform stands in.
    log->Clear();
    EXPECT_EQ(obj_sort_point_xyr(walker->GetAbstractState(NStateGetMethod::CURRENT)), (Vec3(500.0f, 400.0f, 3.0f)));
    EXPECT_EQ(FailedChecks(L"result"), 1);

    AddMap("town", 4, 3, 32, 16, {{"ground", kTownCells}});
    ASSERT_TRUE(Paths().setWalkArea(L"town_ground"));
    const auto tile = Paths().GetTileWorldPos(1, 2);
    ASSERT_TRUE(tile);
    const Vec3 point = obj_sort_point_xyr(walker->GetAbstractState(NStateGetMethod::CURRENT));
    EXPECT_EQ(point, (Vec3(tile->x(), tile->y(), 3.0f)));
    EXPECT_DOUBLE_EQ(centreX(L"\"hero\""), tile->x());
    // It follows its tile.
    walker->GetAbstractState(NStateGetMethod::PUSH).GetComponent<CTileConfiguration>()->SetTilePos({3, 0});
    EXPECT_DOUBLE_EQ(centreX(L"\"hero\""), Paths().GetTileWorldPos(3, 0)->x());
    EXPECT_EQ(obj_sort_point_xyr(plain->GetAbstractState(NStateGetMethod::CURRENT)), (Vec3(7.0f, 9.0f, 0.0f)));
    EXPECT_DOUBLE_EQ(centreX(L"\"pic\""), 7.0);
    CVarParserMgr::DestroyInstance();
}

TEST_F(PathfinderMgrTest, WalkersTakeTheirTileAndTheNextTileOfTheirRouteButNotItsEnd) {
    AddMap("town", 5, 5, 16, 16, {{"ground", test::PathfinderWorld::Open(5, 5)}});
    ASSERT_TRUE(Paths().setWalkArea(L"town_ground"));
    AddWalker(L"standing", {0, 0}, {}, NType::tilemap_cg);
    AddWalker(L"walking", {1, 1}, {{2, 1}, {3, 1}, {4, 1}});
    // Right after a move starts the route's front is the walker's own tile.
    AddWalker(L"starting", {0, 3}, {{0, 3}, {1, 3}, {2, 3}});
    // Other types never take a tile.
    EXPECT_TRUE(CObjMgr::GetInstance().AddToEntities(std::make_shared<test::NPlain>(L"pic", NType::cg)));
    Paths().Update();

    std::vector<Tile> taken;
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 5; ++x) {
            if (Paths().IsTileOccupied(x, y)) taken.emplace_back(x, y);
        }
    }
    EXPECT_EQ(taken, (std::vector<Tile>{{0, 0}, {1, 1}, {2, 1}, {0, 3}}));
}

TEST_F(PathfinderMgrTest, StraightWalksAreGrantedWholeOrRefused) {
    // 5 × 5; the layer "gap" has no tile at (2, 0).
    std::vector<int> gap = test::PathfinderWorld::Open(5, 5);
    gap[2] = 0;
    AddMap("town", 5, 5, 16, 16, {{"open", test::PathfinderWorld::Open(5, 5)}, {"gap", gap}});

    struct Case {
        const char* what;
        const wchar_t* layer;
        std::vector<std::pair<Tile, std::deque<Tile>>> walkers;
        Tile start, target;
        Path expected;
    };
    const Case cases[] = {
        {"standing still, even on a tile that is taken", L"town_gap", {{{2, 0}, {}}}, {2, 0}, {2, 0}, {{2, 0}}},
        {"toward higher x", L"town_open", {}, {0, 0}, {3, 0}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        {"toward lower x", L"town_open", {}, {3, 0}, {0, 0}, {{3, 0}, {2, 0}, {1, 0}, {0, 0}}},
        {"toward lower y", L"town_open", {}, {1, 4}, {1, 2}, {{1, 4}, {1, 3}, {1, 2}}},
        {"a tile without walkable ground refuses the whole walk", L"town_gap", {}, {0, 0}, {3, 0}, {}},
        {"a walker standing on the way", L"town_open", {{{2, 0}, {}}}, {0, 0}, {3, 0}, {}},
        {"the next tile of a walker's route", L"town_open", {{{2, 1}, {{2, 0}, {2, 4}}}}, {0, 0}, {3, 0}, {}},
        {"only the end of a walker's route", L"town_open", {{{4, 4}, {{4, 3}, {2, 0}}}}, {0, 0}, {3, 0},
         {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        {"onward past one's own next tile", L"town_open", {{{1, 0}, {{2, 0}}}}, {1, 0}, {3, 0}, {}},
        {"back away from one's own next tile", L"town_open", {{{1, 0}, {{2, 0}}}}, {1, 0}, {0, 0}, {{1, 0}, {0, 0}}},
        {"a target at the map's width", L"town_open", {}, {0, 0}, {5, 0}, {}},
        {"a negative target", L"town_open", {}, {2, 2}, {2, -1}, {}},
        // The start's other coordinate lies outside the map: its index would alias (0, 2).
        {"a start beyond the right edge", L"town_open", {}, {5, 0}, {5, 2}, {}},
        {"a start beyond the left edge", L"town_open", {}, {-1, 1}, {-1, 3}, {}},
        {"a walk into the map from outside", L"town_open", {}, {-1, 0}, {1, 0}, {{-1, 0}, {0, 0}, {1, 0}}},
        {"a target that differs in both coordinates", L"town_open", {}, {0, 0}, {1, 1}, {}},
    };
    int walkerCount = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::shared_ptr<test::NWalker>> walkers;
        for (const auto& [tile, route] : c.walkers) {
            walkers.push_back(AddWalker(L"w" + std::to_wstring(walkerCount++), tile, route));
        }
        ASSERT_TRUE(Paths().setWalkArea(c.layer));
        Paths().Update();
        EXPECT_EQ(Paths().FindTilePath(c.start, c.target), c.expected);
        for (const auto& walker : walkers) ASSERT_TRUE(walker->Destroy());
    }
}

TEST_F(PathfinderMgrTest, AWalkersOwnTilesDoNotStopItsWalkButAnothersDo) {
    AddMap("town", 5, 5, 16, 16, {{"open", test::PathfinderWorld::Open(5, 5)}});
    // mover stands on (1, 0) stepping to (2, 0); other stands on (3, 2).
    AddWalker(L"mover", {1, 0}, {{2, 0}});
    AddWalker(L"other", {3, 2});
    ASSERT_TRUE(Paths().setWalkArea(L"town_open"));
    Paths().Update();
    struct Case {
        const char* what;
        Tile start, target;
        std::vector<Tile> own;
        Path expected;
    };
    const Case cases[] = {
        {"onward past its own next tile", {1, 0}, {4, 0}, {{1, 0}, {2, 0}}, {{1, 0}, {2, 0}, {3, 0}, {4, 0}}},
        {"the same without saying whose walk it is", {1, 0}, {4, 0}, {}, {}},
        {"another walker's tile", {3, 0}, {3, 4}, {{3, 0}}, {}},
        {"another walker's next tile", {0, 0}, {3, 0}, {{0, 0}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Paths().FindTilePath(c.start, c.target, c.own), c.expected);
    }
}

} // namespace
} // namespace kmr
