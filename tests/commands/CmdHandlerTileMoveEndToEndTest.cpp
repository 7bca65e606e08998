// Walks on the tile map in a novel run headless by the real core in play mode on a fake clock:
// the walker takes its route's tiles one by one, the taken tiles follow it, the lines at the
// start and the end of a walk run once (and a walk started by the end line runs too), skipped
// text ends the walk at once, and a tile character shows its walk row while it walks.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/CoreMgr.h"
#include "core/NovelWorld.h"
#include "platform/image.h"
#include "scene/ObjHelper.h"
#include "scene/Renderable.h"
#include "scene/TileConfiguration.h"
#include "scene/Transform.h"
#include "tilemap/PathfinderMgr.h"
#include "tilemap/TileChar.h"

using namespace kmr;

namespace {

using Tile = CoreMath::Vector2<int>;

class TileWalkEndToEndTest : public test::NovelWorld {
protected:
    void SetUp() override {
        NovelWorld::SetUp();
        // 8 × 6 tiles of 32 pixels, all walkable.
        std::string data;
        for (int i = 0; i < 48; ++i) data += (i > 0 ? ",1" : "1");
        WriteFile("Maps/town.json",
                  R"({"infinite":false,"orientation":"orthogonal","renderorder":"right-down",)"
                  R"("width":8,"height":6,"tilewidth":32,"tileheight":32,)"
                  R"("tilesets":[{"firstgid":1,"image":"./tiles.png","tilewidth":32,"tileheight":32,)"
                  R"("imagewidth":32,"imageheight":32,"margin":0,"spacing":0,"columns":1,"tilecount":1}],)"
                  R"("layers":[{"name":"ground","type":"tilelayer","visible":true,"data":[)" +
                      data + "]}]}");
        WritePng("Maps/tiles.png", 32, 32);
        WritePng("Images/hero.png", 32, 32);
        // Four frames by eight rows.
        WritePng("Images/walker.png", 128, 256);
    }

    void WriteFile(const std::string& name, const std::string& text) const {
        const auto path = ReadDir() / "Data" / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    void WritePng(const std::string& name, int width, int height) const {
        platform::Image image(platform::PixelFormat::RGBA8, {width, height}, 1);
        for (int y = 0; y < height; ++y) std::fill(image.row(y).begin(), image.row(y).end(), std::uint8_t{180});
        const std::vector<std::uint8_t> png = platform::encodePng(image);
        WriteFile(name, std::string(png.begin(), png.end()));
    }

    // The map and its walk area, hero (a 32 × 32 tile sprite) on (2, 3) walking 100 ms a tile,
    // then the lines given, then a wait that never ends.
    void StartWith(const std::string& lines) {
        WriteFile("Scripts/start.txt",
                  "temp_globalvar started = 0\n"
                  "temp_globalvar ended = 0\n"
                  "tilemap town town.json 0 0 0 10\n"
                  "walkArea town_ground\n"
                  "walkAreaCG hero hero.png 2 3 5 0 0\n"
                  "walkSpeed hero 100\n"
                  "wait 20\n" +
                      lines + "wait buttonSelect none_\nline after\n");
        ASSERT_TRUE(StartEngine(kStandalone));
        Settle(1);
    }

    static NState_Abstract& Current(const wchar_t* name) {
        return getObjWithName(name)->GetAbstractState(NStateGetMethod::CURRENT);
    }
    static const CTileConfiguration& Tiles(const wchar_t* name) { return *Current(name).PeekComponent<CTileConfiguration>(); }
    static float X(const wchar_t* name) { return Current(name).PeekComponent<CTransform>()->GetPositionXY().x(); }
    static float Y(const wchar_t* name) { return Current(name).PeekComponent<CTransform>()->GetPositionXY().y(); }
    static bool Taken(int x, int y) { return CPathfinderMgr::GetInstance().IsTileOccupied(x, y); }
};

TEST_F(TileWalkEndToEndTest, AWalkTakesItsTilesOneByOneAndRunsItsLinesOnce) {
    StartWith("tileMoveX hero 5 \"temp_globalvar started += 1\" \"temp_globalvar ended += 1\"\n");
    ASSERT_TRUE(getObjWithName(L"hero")) << Logged();

    std::vector<int> reached;
    int last = Tiles(L"hero").GetTilePos().x();
    for (int i = 0; i < 40; ++i) {
        Tick(10);
        const CTileConfiguration& tiles = Tiles(L"hero");
        const Tile tile = tiles.GetTilePos();
        EXPECT_EQ(tile.y(), 3);
        if (tile.x() != last) {
            reached.push_back(tile.x());
            // The tile changes once the walker's centre is strictly inside a quarter tile of it.
            EXPECT_LT(std::abs(X(L"hero") + 16.0f - static_cast<float>(tile.x() * 32 + 16)), 8.0f) << tile.x();
            last = tile.x();
        }
        CPathfinderMgr::GetInstance().Update();
        EXPECT_TRUE(Taken(tile.x(), 3));
        if (!tiles.destination_route.empty()) {
            EXPECT_TRUE(Taken(tiles.destination_route.front().x(), 3));
        }
        if (tile.x() > 2) {
            EXPECT_FALSE(Taken(2, 3));
        }
        if (!tiles.destination_route.empty()) {
            EXPECT_EQ(Var(L"ended").GetNumber(), 0.0) << i;
        }
    }
    EXPECT_EQ(reached, (std::vector<int>{3, 4, 5})) << Logged();
    EXPECT_EQ(X(L"hero"), 160.0f);
    EXPECT_TRUE(Tiles(L"hero").destination_route.empty());
    EXPECT_EQ(Tiles(L"hero").direction, kTileDirectionRight);
    EXPECT_EQ(Var(L"started").GetNumber(), 1.0) << Logged();
    EXPECT_EQ(Var(L"ended").GetNumber(), 1.0) << Logged();
    for (int i = 0; i < 20; ++i) Tick(10);
    EXPECT_EQ(Var(L"ended").GetNumber(), 1.0);
    EXPECT_FALSE(Taken(2, 3));
    EXPECT_TRUE(Taken(5, 3));
}

TEST_F(TileWalkEndToEndTest, AWalkStartedByTheEndLineOfAnotherRunsToo) {
    StartWith("tileMoveX hero 5 \"temp_globalvar started += 1\" \"tileMoveY2 hero -2\"\n");
    for (int i = 0; i < 80; ++i) Tick(10);
    EXPECT_EQ(Tiles(L"hero").GetTilePos(), (Tile{5, 1})) << Logged();
    EXPECT_EQ(Y(L"hero"), 32.0f);
    EXPECT_EQ(Tiles(L"hero").direction, kTileDirectionUp);
    EXPECT_EQ(Var(L"started").GetNumber(), 1.0);
}

TEST_F(TileWalkEndToEndTest, SkippedTextEndsTheWalkOnItsLastTileWithItsEndLineRunOnce) {
    StartWith("tileMoveX hero 6 \"temp_globalvar started += 1\" \"temp_globalvar ended += 1\"\n");
    Tick(10);
    Tick(10);
    ASSERT_FALSE(Tiles(L"hero").destination_route.empty());
    CoreHelper::ReadingVars().textReadMethod = 2;
    for (int i = 0; i < 5; ++i) Tick(10);
    CoreHelper::ReadingVars().textReadMethod = 0;
    EXPECT_EQ(Tiles(L"hero").GetTilePos(), (Tile{6, 3})) << Logged();
    EXPECT_TRUE(Tiles(L"hero").destination_route.empty());
    EXPECT_EQ(X(L"hero"), 192.0f);
    for (int i = 0; i < 60; ++i) Tick(10);
    EXPECT_EQ(Var(L"ended").GetNumber(), 1.0) << Logged();
}

TEST_F(TileWalkEndToEndTest, ACharacterShowsItsWalkRowWhileWalkingAndThenStandsIdle) {
    // The walk of three tiles takes 300 ms: it is under way once the script has settled.
    StartWith("walkAreaTileChar walker walker.png 32 32 1 1 5 0 0 down\ntileMoveY walker 4\n");
    const NObjPtr found = getObjWithName(L"walker");
    ASSERT_TRUE(found) << Logged();
    ASSERT_EQ(found->GetType(), NType::tilemap_char);
    auto* walker = static_cast<NTileChar*>(found.get());
    std::vector<std::wstring> states;
    for (int i = 0; i < 60; ++i) {
        const std::wstring state = walker->GetState(NStateGetMethod::CURRENT)._state_name;
        if (states.empty() || states.back() != state) states.push_back(state);
        Tick(10);
    }
    EXPECT_EQ(states, (std::vector<std::wstring>{L"down.walk", L"down.idle"})) << Logged();
    EXPECT_EQ(Tiles(L"walker").GetTilePos(), (Tile{1, 4}));
    EXPECT_EQ(Tiles(L"walker").direction, kTileDirectionDown);
}

} // namespace
