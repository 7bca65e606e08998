// tilemap and tilemap0: the map object and its layers from the line, the checks of the tokens,
// the map fetched ahead of creation, replacement and rollback, and names held by other types.
// walkArea, setWalkArea_Model and attachToWalkArea: what they accept and refuse. walkAreaCG: a
// tile sprite placed on its tile under the walk layer. walkAreaTileChar: a walking character with
// its facing and its tile collider. The tile colliders: colliderTile, addColliderTile and
// addColliderTileLayer.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ObjectCommandWorld.h"
#include "commands/FetchingWorld.h"
#include "physics/ColliderMgr.h"
#include "physics/ColliderRect.h"
#include "scene/Collider.h"
#include "scene/StateObj.h"
#include "scene/TileConfiguration.h"
#include "scene/TweenCtrl.h"
#include "support/FetchWait.h"
#include "tilemap/PathfinderMgr.h"
#include "tilemap/Terrain.h"
#include "tilemap/TileSprite.h"
#include "tilemap/Tilemap.h"
#include "tilemap/TileChar.h"
#include "tilemap/TilemapBufferMgr.h"
#include "world3d/Model.h"
#include "physics/WorldTweenServices.h"

namespace kmr {
namespace {

// A 3 × 2 map of 16-pixel tiles over one 32 × 32 tileset, with the given tile layers.
std::string MapJson(const std::vector<std::string>& layers) {
    // Every layer gets the same six cells, one for each tile of the 3 × 2 map: ids 1 to 4 cover
    // the four tiles of the 2 × 2 tileset and 0 leaves a cell empty. The tile sprite test cuts the
    // size fields and the cell list out of this text by exact match, so a change of spelling or
    // order here must be made there too.
    std::string text = R"({"infinite":false,"orientation":"orthogonal","renderorder":"right-down",)"
                       R"("width":3,"height":2,"tilewidth":16,"tileheight":16,)"
                       R"("tilesets":[{"firstgid":1,"image":"./tiles.png","tilewidth":16,"tileheight":16,)"
                       R"("imagewidth":32,"imageheight":32,"margin":0,"spacing":0,"columns":2,"tilecount":4}],)"
                       R"("layers":[)";
    for (std::size_t i = 0; i < layers.size(); ++i) {
        if (i > 0) text += ",";
        // Layer names go into the JSON unescaped, so a name must hold no quote or backslash.
        text += R"({"name":")" + layers[i] + R"(","type":"tilelayer","visible":true,"data":[1,2,3,4,0,1]})";
    }
    return text + "]}";
}

// A map of width × height tiles of tw × th pixels with one layer per entry (its cells row by row);
// tile ids 1 to 8 come from one tileset of 4 × 2 tiles (tiles8.png, which the test writes).
std::string SizedMapJson(int width, int height, int tw, int th,
                         const std::vector<std::pair<std::string, std::vector<int>>>& layers) {
    // The caller must give each layer width × height cells, as nothing here checks the count. The
    // tileset's own tiles stay 16 × 16 whatever tw and th are, so a map with 32 × 16 tiles can
    // still use tiles8.png.
    std::string text = R"({"infinite":false,"orientation":"orthogonal","renderorder":"right-down","width":)" +
                       std::to_string(width) + R"(,"height":)" + std::to_string(height) + R"(,"tilewidth":)" +
                       std::to_string(tw) + R"(,"tileheight":)" + std::to_string(th) +
                       R"(,"tilesets":[{"firstgid":1,"image":"./tiles8.png","tilewidth":16,"tileheight":16,)"
                       R"("imagewidth":64,"imageheight":32,"margin":0,"spacing":0,"columns":4,"tilecount":8}],)"
                       R"("layers":[)";
    for (std::size_t i = 0; i < layers.size(); ++i) {
        if (i > 0) text += ",";
        text += R"({"name":")" + layers[i].first + R"(","type":"tilelayer","visible":true,"data":[)";
        for (std::size_t c = 0; c < layers[i].second.size(); ++c) {
            if (c > 0) text += ",";
            text += std::to_string(layers[i].second[c]);
        }
        text += "]}";
    }
    return text + "]}";
}

// An object of the tile-sprite type, as a saved scene may hold one.
class sTileSpriteStandIn : public NState_Abstract {};
// Carries only the tilemap_cg type tag and an empty state. That is enough for the check of a name
// held by another type, and it needs no walk layer, which walkAreaCG would demand.
class NTileSpriteStandIn : public StateObj<sTileSpriteStandIn> {
public:
    explicit NTileSpriteStandIn(std::wstring name) : StateObj(NType::tilemap_cg, std::move(name)) {}
};

// An object a tween line can name that has no transform.
class sUnplaced : public NState_Abstract {
public:
    sUnplaced() { AddComponent<CTweenCtrl>(); }
};
class NUnplaced : public StateObj<sUnplaced> {
public:
    explicit NUnplaced(std::wstring name) : StateObj(NType::empty, std::move(name)) {}
};

// Base for the tilemap tests: a world with the tilemap managers and one ready map, town.json,
// whose three layers are ground, walls and roof. Commands run through Run, and the helpers read
// the current state of the objects they left in the scene.
class CmdHandlerTilemapTest : public test::FetchingWorld<test::ObjectCommandWorld> {
protected:
    // A fatal failure or a skip in the base SetUp only returns from that function, so it has to be
    // asked for here before the managers are created on a world that is not there. Derived
    // fixtures repeat the check for the same reason.
    void SetUp() override {
        FetchingWorld::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        CTilemapBufferMgr::CreateInstance();
        CPathfinderMgr::CreateInstance();
        RegisterTilemapSeams();
        // The step up leaves the image folder for Maps, so that the tileset lies beside the map
        // files, whose JSON names it ./tiles.png.
        WriteImage("../Maps/tiles.png", 32, 32);
        WriteMap("town.json", MapJson({"ground", "walls", "roof"}));
        // Drops what the setup logged, so a test that looks for a message or an empty log sees its
        // own commands only.
        log.Clear();
    }
    // Runs even when SetUp stopped early, hence the Exists checks. The order matters: running
    // fetches finish first, then the scene root is released while the tilemap managers still
    // exist, and only then do the managers and seams go, before the base takes down the world.
    void TearDown() override {
        if (CStreamLoadMgr::Exists()) WaitForFetches();
        if (CoreMgr::Exists() && !CoreMgr::GetInstance().vnstates.empty()) CoreHelper::Entities().pRoot.reset();
        CPathfinderMgr::DestroyInstance();
        RemoveTilemapSeams();
        CTilemapBufferMgr::DestroyInstance();
        FetchingWorld::TearDown();
    }

    // Writes the file where the commands look up a bare map name, and replaces one of the same
    // name. The stream is a temporary, so it is flushed and closed at the end of the statement and
    // the next command can read the whole file.
    void WriteMap(const std::string& name, const std::string& json) {
        const auto path = log.Root() / "read" / "Data" / "Maps" / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << json;
    }

    // Gives the direct children in their order in the node, which lets a test compare both the
    // names and the order of the layers. Objects placed under a layer do not show up here.
    static std::vector<std::wstring> LayerNames(const NObjPtr& map) {
        std::vector<std::wstring> names;
        for (const auto& child : Current(map).GetComponent<CNode>()->GetChildren()) names.push_back(child->GetName());
        return names;
    }
    // Colours run from 0 to 255 here: the plain commands give 255, the variants ending in 0 start
    // invisible with 0.
    static float Alpha(const NObjPtr& obj) { return Current(obj).GetComponent<CColour>()->GetColour().a; }
};

TEST_F(CmdHandlerTilemapTest, TheMapTakesItsPlaceAndColourFromTheLineAndItsLayersFollowTheStep) {
    struct Case {
        const wchar_t* line;
        float x, y, z, alpha;
        std::vector<float> layerZ;
    };
    // The last number of the line is the z step between layers: layer i gets i times the step, so
    // 10 gives 0, 10, 20 and -2 gives 0, -2, -4. With 5.9 the step becomes 5 before it is
    // multiplied, giving 0, 5, 10 and not 0, 5, 11.
    const Case cases[] = {
        {L"tilemap town town.json 10 20.5 3 10", 10, 20.5f, 3, 255, {0, 10, 20}},
        {L"tilemap0 town town.json -4 0 1 -2", -4, 0, 1, 0, {0, -2, -4}},
        // Token 7 is accepted and not read; a fractional step is cut to its whole part.
        {L"tilemap town town.json 0 0 0 5.9 on_camera", 0, 0, 0, 255, {0, 5, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(NHelper::WStringToUtf8(c.line));
        ASSERT_EQ(Run(c.line), CommandResult::success) << NHelper::WStringToUtf8(log.Text());
        const NObjPtr map = Find(L"town");
        ASSERT_TRUE(map);
        EXPECT_EQ(map->GetType(), NType::tilemap);
        EXPECT_EQ(Transform(map).GetPositionXY(), (CoreMath::Vector2<float>{c.x, c.y}));
        EXPECT_EQ(Transform(map).GetZ(), c.z);
        EXPECT_EQ(Alpha(map), c.alpha);
        // Holds for the on_camera line as well, which shows that the extra token changes nothing.
        EXPECT_EQ(Current(map).GetComponent<CRenderable>()->_camera_relationship, 0);
        EXPECT_EQ(LayerNames(map), (std::vector<std::wstring>{L"town_ground", L"town_walls", L"town_roof"}));
        // A layer's z is its own value and does not include the map's: in the first case the map
        // sits at 3 and its first layer still at 0.
        for (std::size_t i = 0; i < c.layerZ.size(); ++i) {
            const NObjPtr layer = Find(LayerNames(map)[i]);
            ASSERT_TRUE(layer);
            EXPECT_EQ(Transform(layer).GetZ(), c.layerZ[i]);
        }
        // All cases use the name town, so from the second one on each map replaces the one before.
        // A count of one shows that the replaced map has left the root.
        EXPECT_EQ(RootChildren(), 1u);
    }
}

TEST_F(CmdHandlerTilemapTest, BadNumbersUnreadableMapsAndNamesOfOtherTypesAreRefused) {
    // One bad token at a time, for x, y, z and the step. None of the four may leave an object
    // behind, which the check after the loop covers for all of them together.
    for (const wchar_t* line : {L"tilemap town town.json x 0 0 10", L"tilemap town town.json 0 y 0 10",
                                L"tilemap town town.json 0 0 z 10", L"tilemap town town.json 0 0 0 step"}) {
        SCOPED_TRACE(NHelper::WStringToUtf8(line));
        EXPECT_EQ(Run(line), CommandResult::invalid_tokens);
    }
    EXPECT_FALSE(Find(L"town"));

    // A map that cannot be read answers failed_assume_handled, not the plain failed used for a
    // name conflict. The logged path is in lower case although the folder is written as Maps.
    EXPECT_EQ(Run(L"tilemap town missing.json 0 0 0 10"), CommandResult::failed_assume_handled);
    EXPECT_TRUE(log.Contains(L"loadFromStream FAILED. filepath: '/maps/missing.json'"));
    // Valid JSON with a value of the wrong type, so the refusal comes from reading the map's
    // fields and not from the JSON syntax.
    WriteMap("broken.json", "{\"width\": true}");
    EXPECT_EQ(Run(L"tilemap town broken.json 0 0 0 10"), CommandResult::failed_assume_handled);
    EXPECT_FALSE(Find(L"town"));

    // A tile sprite's name, and an image's.
    const auto sprite = std::make_shared<NTileSpriteStandIn>(L"hero");
    CoreHelper::Entities().pRoot->GetAbstractState(NStateGetMethod::PUSH).GetComponent<CNode>()->AddChild(sprite);
    WriteImage("chara.png", 4, 4);
    ASSERT_EQ(Run(L"cg pic chara.png 0 0 0"), CommandResult::success);
    log.Clear();
    // The conflict must be found before the holder of the name is touched: afterwards the name
    // still leads to an object, and that object is still no tilemap.
    for (const wchar_t* name : {L"hero", L"pic"}) {
        EXPECT_EQ(Run(std::wstring(L"tilemap ") + name + L" town.json 0 0 0 10"), CommandResult::failed);
        EXPECT_TRUE(log.Contains(L"name:'" + std::wstring(name) + L"' is being used by different ntype!"));
        EXPECT_NE(Find(name)->GetType(), NType::tilemap);
    }
}

TEST_F(CmdHandlerTilemapTest, AReplacedMapComesBackWithItsLayersOnRollback) {
    WriteMap("village.json", MapJson({"grass"}));
    SetLine(5);
    ASSERT_EQ(Run(L"tilemap town town.json 0 0 0 10"), CommandResult::success);
    const NObjPtr old = Find(L"town");
    SetLine(9);
    ASSERT_EQ(Run(L"tilemap town village.json 50 0 0 10"), CommandResult::success);
    const NObjPtr replacement = Find(L"town");
    ASSERT_NE(replacement, old);
    EXPECT_EQ(LayerNames(replacement), std::vector<std::wstring>{L"town_grass"});
    EXPECT_NE(old->GetRunState(), ALIVE);
    // The layers leave the scene together with their map, so the old layer names are free again as
    // well.
    EXPECT_FALSE(Find(L"town_ground"));
    EXPECT_EQ(RootChildren(), 1u);

    SetLine(6);
    EXPECT_EQ(Find(L"town"), old);
    EXPECT_EQ(old->GetRunState(), ALIVE);
    EXPECT_TRUE(Find(L"town_ground"));
}

TEST_F(CmdHandlerTilemapTest, AScriptLineWaitsForItsMapOnceThenShowsIt) {
    // In play mode a script line does not block on its file. The first run starts the fetch,
    // answers that it is waiting and creates nothing; the same line run again after the fetch
    // finds the map in the pool and succeeds.
    test::SetPlayMode(true);
    parseType = 0;
    EXPECT_EQ(Run(L"tilemap town town.json 0 0 0 10"), CommandResult::wait_threaded_resource_fetch);
    EXPECT_FALSE(Find(L"town"));
    WaitForFetches();
    EXPECT_TRUE(CTilemapBufferMgr::GetInstance().IsPooled(NFilepath(L"/Maps/town.json")));
    EXPECT_EQ(Run(L"tilemap town town.json 0 0 0 10"), CommandResult::success);
    EXPECT_EQ(LayerNames(Find(L"town")).size(), 3u);
}

TEST_F(CmdHandlerTilemapTest, AValueHoldingBracesNamesItsOwnMapFile) {
    WriteMap("t{{n}}.json", MapJson({"braces"}));
    WriteMap("t1.json", MapJson({"expanded"}));
    ASSERT_EQ(Run(L"var n = 1"), CommandResult::success);
    // The name is joined from pieces because a literal holding {{n}} could be expanded while this
    // line itself is read. The variable ends up holding t{{n}}.json as plain text.
    ASSERT_EQ(Run(L"var file = \"t{\" + \"{n}\" + \"}.json\""), CommandResult::success);
    test::SetPlayMode(true);
    parseType = 0;
    // The token {{file}} must be expanded once, to t{{n}}.json. Expanding the result again would
    // give t1.json, which exists too, so a mistake would load the layer town_expanded and not
    // merely fail.
    EXPECT_EQ(RunFetching({L"tilemap", L"town", L"{{file}}", L"0", L"0", L"0", L"10"}), CommandResult::success)
        << NHelper::WStringToUtf8(log.Text());
    EXPECT_EQ(LayerNames(Find(L"town")), std::vector<std::wstring>{L"town_braces"});
    // The pool shows which file was fetched ahead. The fetch and the command have to agree on the
    // name, or the line would wait for one map and then ask for another.
    EXPECT_TRUE(CTilemapBufferMgr::GetInstance().IsPooled(NFilepath(L"/Maps/t{{n}}.json")));
    EXPECT_FALSE(CTilemapBufferMgr::GetInstance().IsPooled(NFilepath(L"/Maps/t1.json")));
}

TEST_F(CmdHandlerTilemapTest, OnlyATileLayerBecomesTheWalkArea) {
    ASSERT_EQ(Run(L"tilemap town town.json 0 0 0 10"), CommandResult::success);
    WriteImage("chara.png", 4, 4);
    ASSERT_EQ(Run(L"cg pic chara.png 0 0 0"), CommandResult::success);
    CoreHelper::Entities().pRoot->GetAbstractState(NStateGetMethod::PUSH).GetComponent<CNode>()->AddChild(
        std::make_shared<NModel>(L"hill", nullptr));

    // Sets a valid walk area first, so that each refused line below can be shown to leave it in
    // place.
    EXPECT_EQ(Run(L"walkArea town_walls"), CommandResult::success);
    EXPECT_EQ(CPathfinderMgr::GetInstance().GetWalkAreaName(), L"town_walls");
    EXPECT_EQ(CPathfinderMgr::GetInstance().GetMapWidthTiles(), 3);

    // The image fails on its type. The model is let through by type under both commands and fails
    // only because it has no vertex data. The model command in turn refuses a tile layer, although
    // walkArea accepts one.
    struct Case {
        const wchar_t* line;
        const wchar_t* error;
    };
    const Case cases[] = {
        {L"walkArea pic", L"could not find obj: pic that can be a walkable area (tile layer)"},
        {L"walkArea hill", L"could not fetch vertex data"},
        {L"setWalkArea_Model hill", L"could not fetch vertex data"},
        {L"setWalkArea_Model town_ground", L"name:'town_ground' is being used by different ntype!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(NHelper::WStringToUtf8(c.line));
        log.Clear();
        EXPECT_EQ(Run(c.line), CommandResult::failed);
        EXPECT_TRUE(log.Contains(c.error)) << NHelper::WStringToUtf8(log.Text());
        EXPECT_EQ(CPathfinderMgr::GetInstance().GetWalkAreaName(), L"town_walls");
    }
}

TEST_F(CmdHandlerTilemapTest, AttachingToTheWalkAreaGivesEachTargetItsHeightUntilARollback) {
    WriteImage("chara.png", 4, 4);
    ASSERT_EQ(Run(L"cg pic chara.png 0 0 0"), CommandResult::success);
    ASSERT_EQ(Run(L"cg other chara.png 0 0 0"), CommandResult::success);
    CoreHelper::Entities().pRoot->GetAbstractState(NStateGetMethod::PUSH).GetComponent<CNode>()->AddChild(
        std::make_shared<NUnplaced>(L"ghost"));
    // Tells a missing terrain component (nullopt) from one with height 0, a difference the checks
    // below depend on.
    const auto height = [this](const wchar_t* name) -> std::optional<float> {
        const CTerrain* terrain = Current(Find(name)).PeekComponent<CTerrain>();
        if (!terrain) return std::nullopt;
        return terrain->_heightOffset;
    };

    SetLine(5);
    EXPECT_EQ(Run(L"attachToWalkArea pic 1.5"), CommandResult::success);
    EXPECT_EQ(height(L"pic"), 1.5f);
    EXPECT_EQ(height(L"other"), std::nullopt);
    SetLine(6);
    // Again, without a number: the new component replaces the old one.
    EXPECT_EQ(Run(L"attachToWalkArea pic, other"), CommandResult::success);
    // Attaching again does not keep the earlier 1.5: a line without a number sets the height to 0,
    // for the first target as for the newly added one.
    EXPECT_EQ(height(L"pic"), 0.0f);
    EXPECT_EQ(height(L"other"), 0.0f);
    log.Clear();
    // The ghost has no transform. The line still counts as a success, and only the log tells that
    // this target was passed over.
    EXPECT_EQ(Run(L"attachToWalkArea ghost 2"), CommandResult::success);
    EXPECT_TRUE(log.Contains(L"cannot attach obj: 'ghost' to walkarea"));

    SetLine(5);
    EXPECT_EQ(height(L"pic"), 1.5f);
    SetLine(3);
    EXPECT_EQ(height(L"pic"), std::nullopt);
}

TEST_F(CmdHandlerTilemapTest, ATileSpriteStandsOnItsTileUnderTheWalkLayer) {
    // 32 × 32 tiles over a 4 × 4 map.
    std::string big = MapJson({"ground"});
    // The searched text must match MapJson letter for letter: if it is not found, replace throws,
    // since the position is then past the end. The tileset has the same tile size fields, but only
    // the map has them right after width and height.
    big.replace(big.find(R"("width":3,"height":2,"tilewidth":16,"tileheight":16)"),
                std::string(R"("width":3,"height":2,"tilewidth":16,"tileheight":16)").size(),
                R"("width":4,"height":4,"tilewidth":32,"tileheight":32)");
    // A 4 × 4 map needs sixteen cells in place of the six that MapJson writes.
    big.replace(big.find("[1,2,3,4,0,1]"), std::string("[1,2,3,4,0,1]").size(), "[1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1]");
    WriteMap("big.json", big);
    WriteImage("box.png", 48, 64);

    log.Clear();
    EXPECT_EQ(Run(L"walkAreaCG box box.png 2 3 5 0 -8"), CommandResult::failed);
    EXPECT_TRUE(log.Contains(L"walk area does not exist"));
    EXPECT_FALSE(Find(L"box"));
    // There is still no walk area at this point, so the answer invalid_tokens shows that the
    // numbers are checked before the walk area is looked for.
    EXPECT_EQ(Run(L"walkAreaCG box box.png x 3 5 0 -8"), CommandResult::invalid_tokens);

    ASSERT_EQ(Run(L"tilemap town big.json 0 0 0 10"), CommandResult::success) << NHelper::WStringToUtf8(log.Text());
    ASSERT_EQ(Run(L"walkArea town_ground"), CommandResult::success);
    struct Case {
        const wchar_t* line;
        CoreMath::Vector2<float> position;
        CoreMath::Vector2<int> tile;
        float z;
        float alpha;
    };
    // The sprite is centred on its tile and then shifted by the last two numbers. Tile (2, 3) of
    // 32 pixels has its centre at (80, 112); half of the 48 × 64 image taken off gives (56, 80),
    // and the shift of (0, -8) gives (56, 72). In the second case z 2.7 is cut to 2.
    const Case cases[] = {
        {L"walkAreaCG box box.png 2 3 5 0 -8", {56.0f, 72.0f}, {2, 3}, 5.0f, 255.0f},
        // Outside the map the sprite is still placed from the tile's centre.
        {L"walkAreaCG0 box box.png 6 -1 2.7 4 0", {6 * 32 + 16 - 24 + 4, -32 + 16 - 32}, {6, -1}, 2.0f, 0.0f},
    };
    // Keeps the sprite of the case before, so that its run state can be read after the replacement
    // and its address cannot be given to the new one, which would spoil the comparison.
    NObjPtr previous;
    for (const Case& c : cases) {
        SCOPED_TRACE(NHelper::WStringToUtf8(c.line));
        ASSERT_EQ(Run(c.line), CommandResult::success) << NHelper::WStringToUtf8(log.Text());
        const NObjPtr box = Find(L"box");
        ASSERT_TRUE(box);
        EXPECT_NE(box, previous);
        if (previous) {
            EXPECT_NE(previous->GetRunState(), ALIVE);
        }
        previous = box;
        EXPECT_EQ(box->GetType(), NType::tilemap_cg);
        EXPECT_EQ(Transform(box).GetPositionXY(), c.position);
        EXPECT_EQ(Transform(box).GetZ(), c.z);
        EXPECT_EQ(Alpha(box), c.alpha);
        EXPECT_EQ(Current(box).PeekComponent<CTileConfiguration>()->GetTilePos(), c.tile);
        EXPECT_EQ(Current(box).GetComponent<CRenderable>()->_same_z_resolution, 1);
        EXPECT_EQ(Current(box).GetComponent<CNode>()->GetParent(), Find(L"town_ground").get());
    }
}

TEST_F(CmdHandlerTilemapTest, AModelAsWalkAreaHasNoTilesForASprite) {
    WriteImage("box.png", 16, 16);
    CoreHelper::Entities().pRoot->GetAbstractState(NStateGetMethod::PUSH).GetComponent<CNode>()->AddChild(
        std::make_shared<NModel>(L"hill", nullptr));
    // A surface handed in, as no model file gives one yet.
    CPathfinderMgr::GetInstance().SetTerrainSource(
        [](NModel&) { return NTerrain::Result{{{0.0f, {{0.0f, {0.0f}}}}}, true}; });
    // Succeeds only because of the terrain source above, which answers with one point for whatever
    // model it is given. Without it the same line fails for lack of vertex data.
    ASSERT_EQ(Run(L"setWalkArea_Model hill"), CommandResult::success);
    WriteImage("hero.png", 64, 96);
    struct Case {
        const wchar_t* line;
        const wchar_t* name;
    };
    // A walk area is set, yet both lines report that none exists: they place things by tile
    // coordinates, and a model has no tiles. Both images are on disk, so a missing texture cannot
    // be the cause.
    for (const Case& c : {Case{L"walkAreaCG box box.png 0 0 0 0 0", L"box"},
                          Case{L"walkAreaTileChar hero hero.png 32 48 0 0 0 0 0 down", L"hero"}}) {
        SCOPED_TRACE(NHelper::WStringToUtf8(c.line));
        log.Clear();
        EXPECT_EQ(Run(c.line), CommandResult::failed);
        EXPECT_TRUE(log.Contains(L"walk area does not exist"));
        EXPECT_FALSE(Find(c.name));
    }
}

// Adds the collider manager, the physics seams and the eight-tile image that SizedMapJson maps
// name. All the tests of tile colliders build on it, and the character tests too.
class CmdHandlerTileColliderTest : public CmdHandlerTilemapTest {
protected:
    void SetUp() override {
        CmdHandlerTilemapTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        WriteImage("../Maps/tiles8.png", 64, 32);
        CColliderMgr::CreateInstance();
        RegisterPhysicsSeams();
    }
    void TearDown() override {
        CColliderMgr::DestroyInstance();
        RemovePhysicsSeams();
        CmdHandlerTilemapTest::TearDown();
    }
    // The reference leads into the object's current state, so read it at once and do not keep it
    // across commands or a rollback.
    static const ColliderData& ColliderOf(const NObjPtr& obj) { return Current(obj).GetComponent<CCollider>()->_data; }
    // A collider stores its group as a number; only the manager can turn that back into the name
    // given on the line.
    static std::wstring GroupOf(const NObjPtr& obj) {
        return CColliderMgr::GetInstance().GetColliderGroupName(ColliderOf(obj).group_id);
    }
};

TEST_F(CmdHandlerTileColliderTest, AColliderCoversOneTileOfTheWalkLayer) {
    // Tiles are wider than high, so a mix-up of width and height would show in the positions and
    // sizes.
    WriteMap("wide.json", SizedMapJson(6, 6, 32, 16, {{"ground", std::vector<int>(36, 1)}}));
    log.Clear();
    EXPECT_EQ(Run(L"colliderTile door 3 4"), CommandResult::failed);
    EXPECT_TRUE(log.Contains(L"walk area does not exist"));
    ASSERT_EQ(Run(L"tilemap town wide.json 0 0 0 10"), CommandResult::success);
    ASSERT_EQ(Run(L"walkArea town_ground"), CommandResult::success);

    struct Case {
        const wchar_t* line;
        const wchar_t* name;
        const wchar_t* group;
        CoreMath::Vector2<float> position;
        CoreMath::Vector2<int> tile;
    };
    // The position is the tile's corner, with no centring: tile (3, 4) of 32 × 16 pixels lies at
    // (3 × 32, 4 × 16) = (96, 64). Without a group token the collider's own name serves as the
    // group. The tile coordinate 0.9 is cut to 0.
    const Case cases[] = {
        {L"colliderTile door 3 4", L"door", L"door", {96.0f, 64.0f}, {3, 4}},
        {L"colliderTile gate walls 1 0.9", L"gate", L"walls", {32.0f, 0.0f}, {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(NHelper::WStringToUtf8(c.line));
        ASSERT_EQ(Run(c.line), CommandResult::success) << NHelper::WStringToUtf8(log.Text());
        const NObjPtr collider = Find(c.name);
        ASSERT_TRUE(collider);
        EXPECT_EQ(collider->GetType(), NType::collider_rect);
        EXPECT_EQ(Transform(collider).GetPositionXY(), c.position);
        EXPECT_EQ(Transform(collider).GetSize(), (Vec3(32.0f, 16.0f, 0.0f)));
        EXPECT_EQ(ColliderOf(collider).shape, ColliderType::rect_tile);
        EXPECT_EQ(ColliderOf(collider).accept_collision_type, kJudgeCollisionTileOverlap);
        EXPECT_EQ(ColliderOf(collider).size, (CoreMath::Vector2<std::int32_t>{32, 16}));
        EXPECT_EQ(GroupOf(collider), c.group);
        EXPECT_EQ(Current(collider).PeekComponent<CTileConfiguration>()->GetTilePos(), c.tile);
        EXPECT_EQ(Current(collider).GetComponent<CNode>()->GetParent(), Find(L"town_ground").get());
    }
    log.Clear();
    // A name in use is refused here, whereas the tile sprite and character commands replace an
    // object of their own type. The next line shows that the numbers are checked first: door is
    // still taken, but the answer is invalid_tokens.
    EXPECT_EQ(Run(L"colliderTile door 0 0"), CommandResult::failed);
    EXPECT_TRUE(log.Contains(L"collider with name: door already exists."));
    EXPECT_EQ(Run(L"colliderTile door x 0"), CommandResult::invalid_tokens);
}

TEST_F(CmdHandlerTileColliderTest, ATileSpriteTakesAColliderThatStaysOnItsTile) {
    WriteMap("wide.json", SizedMapJson(4, 4, 32, 32, {{"ground", std::vector<int>(16, 1)}}));
    WriteImage("box.png", 16, 16);
    ASSERT_EQ(Run(L"tilemap town wide.json 0 0 0 10"), CommandResult::success);
    ASSERT_EQ(Run(L"walkArea town_ground"), CommandResult::success);
    ASSERT_EQ(Run(L"walkAreaCG box box.png 1 1 0 3 -8"), CommandResult::success) << NHelper::WStringToUtf8(log.Text());
    ASSERT_EQ(Run(L"cg pic box.png 0 0 0"), CommandResult::success);

    EXPECT_EQ(Run(L"addColliderTile box"), CommandResult::success);
    EXPECT_EQ(ColliderOf(Find(L"box")).shape, ColliderType::rect_tile);
    EXPECT_EQ(ColliderOf(Find(L"box")).size, (CoreMath::Vector2<std::int32_t>{32, 32}));
    // The sprite was shifted by (3, -8) from its place on the tile, so the collider gets the
    // opposite offset, (-3, 8). Without it the collider would move off the tile along with the
    // image.
    EXPECT_EQ(ColliderOf(Find(L"box")).rect_offset, (CoreMath::Vector2<std::int32_t>{-3, 8}));
    EXPECT_EQ(ColliderOf(Find(L"box")).accept_collision_type, kJudgeCollisionTileOverlap);
    EXPECT_EQ(GroupOf(Find(L"box")), L"box");
    // A second call on the same sprite is no error; afterwards the collider belongs to the new
    // group.
    EXPECT_EQ(Run(L"addColliderTile box crates"), CommandResult::success);
    EXPECT_EQ(GroupOf(Find(L"box")), L"crates");

    // An object of another type and a name nobody holds get the same answer and the same message.
    for (const wchar_t* name : {L"pic", L"nobody"}) {
        log.Clear();
        EXPECT_EQ(Run(std::wstring(L"addColliderTile ") + name), CommandResult::failed);
        EXPECT_TRUE(log.Contains(L"name: " + std::wstring(name) + L" does not exist or is not a tilemap_cg"));
    }
}

TEST_F(CmdHandlerTileColliderTest, ALayerBecomesAWallOfTileCollidersNamedOnFromTheFirstFreeNumber) {
    // Cells run row by row, so 0, 5 is the upper row and 0, 7 the lower one. Only the right column
    // is filled, which makes exactly two colliders, at (1, 0) and (1, 1).
    WriteMap("walls.json", SizedMapJson(2, 2, 16, 16, {{"walls", {0, 5, 0, 7}}}));
    ASSERT_EQ(Run(L"tilemap town walls.json 0 0 0 10"), CommandResult::success) << NHelper::WStringToUtf8(log.Text());
    log.Clear();
    // The layer is already in the scene, but the command needs it to be set as walk area before it
    // can place colliders.
    EXPECT_EQ(Run(L"addColliderTileLayer town_walls wall"), CommandResult::failed);
    EXPECT_TRUE(log.Contains(L"walk area does not exist"));
    ASSERT_EQ(Run(L"walkArea town_walls"), CommandResult::success);
    log.Clear();
    EXPECT_EQ(Run(L"addColliderTileLayer town wall"), CommandResult::failed);
    EXPECT_TRUE(log.Contains(L"name: town does not exist or is not a tilemap_layer"));

    const auto tileOf = [](const wchar_t* name) {
        return Current(Find(name)).PeekComponent<CTileConfiguration>()->GetTilePos();
    };
    ASSERT_EQ(Run(L"addColliderTileLayer town_walls wall"), CommandResult::success) << NHelper::WStringToUtf8(log.Text());
    EXPECT_EQ(tileOf(L"wall0"), (CoreMath::Vector2<int>{1, 0}));
    EXPECT_EQ(tileOf(L"wall1"), (CoreMath::Vector2<int>{1, 1}));
    EXPECT_FALSE(Find(L"wall2"));
    // The numbers belong to the object names only; the whole wall shares the group named on the
    // line.
    EXPECT_EQ(GroupOf(Find(L"wall1")), L"wall");

    // Names in use are skipped: a second run goes on from the first free numbers.
    ASSERT_EQ(Run(L"addColliderTileLayer town_walls wall"), CommandResult::success);
    // The second run does not look for colliders already on a tile: wall2 lands on the same tile
    // as wall0, and wall3 on that of wall1.
    EXPECT_EQ(tileOf(L"wall2"), (CoreMath::Vector2<int>{1, 0}));
    EXPECT_EQ(tileOf(L"wall3"), (CoreMath::Vector2<int>{1, 1}));
}

// Adds a 4 × 4 map and a character sheet to the collider fixture, since a character gets a tile
// collider when it is made.
class CmdHandlerTileCharTest : public CmdHandlerTileColliderTest {
protected:
    void SetUp() override {
        CmdHandlerTileColliderTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        // 4 × 4 tiles of 32 pixels; a sheet of 32 × 48 frames, eight per row, eight rows.
        WriteMap("wide.json", SizedMapJson(4, 4, 32, 32, {{"ground", std::vector<int>(16, 1)}}));
        WriteImage("hero.png", 256, 384);
        log.Clear();
    }
    // Called by the tests and not by SetUp, because the first of them must try a line while there
    // is still no walk area.
    void MakeWalkArea() {
        ASSERT_EQ(Run(L"tilemap town wide.json 0 0 0 10"), CommandResult::success) << NHelper::WStringToUtf8(log.Text());
        ASSERT_EQ(Run(L"walkArea town_ground"), CommandResult::success);
    }
    // The cast is unchecked, so pass only objects made as tile characters; their state is an
    // sTileChar.
    static const sTileChar& CharState(const NObjPtr& obj) {
        return static_cast<const sTileChar&>(obj->GetAbstractState(NStateGetMethod::CURRENT));
    }
};

TEST_F(CmdHandlerTileCharTest, ACharacterStandsOnItsTileFacingTheWordItWasGivenWithItsCollider) {
    log.Clear();
    EXPECT_EQ(Run(L"walkAreaTileChar hero hero.png 32 48 1 1 0 0 0 down"), CommandResult::failed);
    EXPECT_TRUE(log.Contains(L"walk area does not exist"));
    EXPECT_FALSE(Find(L"hero"));
    MakeWalkArea();

    struct Case {
        const wchar_t* line;
        // 1 is left, 2 right, 3 up and 4 down. A word that is none of these is not refused but
        // gives 2, as the sideways case shows.
        std::int32_t direction;
        const wchar_t* state;
        const wchar_t* group;
        CoreMath::Vector2<float> position;
        CoreMath::Vector2<std::int32_t> colliderOffset;
        float z;
        float alpha;
    };
    // The optional group stands between the name and the image. In the up case tile (2, 0) has its
    // centre at (80, 16); half a frame off gives (64, -8), and the shift of (3, -8) gives (67,
    // -16). The collider offset is that shift negated, (-3, 8).
    const Case cases[] = {
        // Tile (1, 1) has its centre at (48, 48); the frame is 32 × 48.
        {L"walkAreaTileChar hero hero.png 32 48 1 1 0 0 0 down", 4, L"down.idle", L"hero", {32, 24}, {0, 0}, 0, 255},
        {L"walkAreaTileChar hero party hero.png 32 48 1 1 0 0 0 down", 4, L"down.idle", L"party", {32, 24}, {0, 0}, 0, 255},
        {L"walkAreaTileChar hero hero.png 32 48 1 1 0 0 0 sideways", 2, L"right.idle", L"hero", {32, 24}, {0, 0}, 0, 255},
        {L"walkAreaTileChar hero party hero.png 32 48 2 0 7 3 -8 up", 3, L"up.idle", L"party", {67, -16}, {-3, 8}, 7, 255},
        {L"walkAreaTileChar0 hero hero.png 32 48 0 3 2.9 0 0 left", 1, L"left.idle", L"hero", {0, 88}, {0, 0}, 2, 0},
    };
    NObjPtr previous;
    for (const Case& c : cases) {
        SCOPED_TRACE(NHelper::WStringToUtf8(c.line));
        ASSERT_EQ(Run(c.line), CommandResult::success) << NHelper::WStringToUtf8(log.Text());
        const NObjPtr hero = Find(L"hero");
        ASSERT_TRUE(hero);
        EXPECT_EQ(hero->GetType(), NType::tilemap_char);
        EXPECT_NE(hero, previous);
        if (previous) {
            EXPECT_NE(previous->GetRunState(), ALIVE);
        }
        previous = hero;
        EXPECT_EQ(Current(hero).PeekComponent<CTileConfiguration>()->direction, c.direction);
        EXPECT_EQ(CharState(hero)._state_name, c.state);
        EXPECT_EQ(Transform(hero).GetPositionXY(), c.position);
        EXPECT_EQ(Transform(hero).GetZ(), c.z);
        EXPECT_EQ(Alpha(hero), c.alpha);
        EXPECT_EQ(Current(hero).GetComponent<CRenderable>()->_same_z_resolution, 1);
        EXPECT_EQ(Current(hero).GetComponent<CNode>()->GetParent(), Find(L"town_ground").get());
        // The collider addColliderTile makes: one tile, kept on the tile whatever the offset.
        EXPECT_EQ(ColliderOf(hero).shape, ColliderType::rect_tile);
        EXPECT_EQ(ColliderOf(hero).size, (CoreMath::Vector2<std::int32_t>{32, 32}));
        EXPECT_EQ(ColliderOf(hero).rect_offset, c.colliderOffset);
        EXPECT_EQ(ColliderOf(hero).accept_collision_type, kJudgeCollisionTileOverlap);
        EXPECT_EQ(GroupOf(hero), c.group);
    }
}

TEST_F(CmdHandlerTileCharTest, RefusedLinesLeaveTheSceneAsItWas) {
    MakeWalkArea();
    SetLine(5);
    ASSERT_EQ(Run(L"walkAreaTileChar hero hero.png 32 48 1 1 0 0 0 down"), CommandResult::success);
    const NObjPtr hero = Find(L"hero");
    ASSERT_TRUE(hero);
    SetLine(6);
    ASSERT_EQ(Run(L"walkAreaCG box hero.png 0 0 0 0 0"), CommandResult::success);
    log.Clear();
    // The last line names a group but has one number too few. It thus has as many tokens as the
    // form without a group, and read that way hero.png stands where the frame width belongs.
    const wchar_t* const refused[] = {
        L"walkAreaTileChar hero hero.png 32 x 1 1 0 0 0 down",
        L"walkAreaTileChar hero party hero.png 32 48 1 1 0 0 y down",
        L"walkAreaTileChar hero party hero.png 32 48 1 1 0 0 down",
    };
    for (const wchar_t* line : refused) {
        SCOPED_TRACE(NHelper::WStringToUtf8(line));
        EXPECT_EQ(Run(line), CommandResult::invalid_tokens);
    }
    struct Failed {
        const wchar_t* line;
        const wchar_t* error;  // empty: nothing logged
    };
    // A frame width of 0 fails without a message, while a missing image and a name held by another
    // type each log their own.
    const Failed failed[] = {
        {L"walkAreaTileChar hero hero.png 0 48 1 1 0 0 0 down", L""},
        {L"walkAreaTileChar hero missing.png 32 48 1 1 0 0 0 down", L"texture does not exist"},
        {L"walkAreaTileChar box hero.png 32 48 1 1 0 0 0 down", L"name:'box' is being used by different ntype!"},
    };
    for (const Failed& c : failed) {
        SCOPED_TRACE(NHelper::WStringToUtf8(c.line));
        log.Clear();
        EXPECT_EQ(Run(c.line), CommandResult::failed);
        if (*c.error) {
            EXPECT_TRUE(log.Contains(c.error)) << NHelper::WStringToUtf8(log.Text());
        } else {
            EXPECT_TRUE(log.Text().empty()) << NHelper::WStringToUtf8(log.Text());
        }
    }
    // The same object as before the refused lines, still alive: a line that fails must not have
    // removed the character it was going to replace.
    EXPECT_EQ(Find(L"hero"), hero);
    EXPECT_EQ(hero->GetRunState(), ALIVE);
    EXPECT_EQ(Find(L"box")->GetType(), NType::tilemap_cg);

    // Replaced at a later line, back on rollback.
    SetLine(9);
    ASSERT_EQ(Run(L"walkAreaTileChar hero hero.png 32 48 2 2 0 0 0 left"), CommandResult::success);
    EXPECT_NE(Find(L"hero"), hero);
    EXPECT_NE(hero->GetRunState(), ALIVE);
    SetLine(7);
    EXPECT_EQ(Find(L"hero"), hero);
    EXPECT_EQ(hero->GetRunState(), ALIVE);
}

// The old object may go only once the walk layer has taken the new one. Each line here names an
// object of the right type, so the replacement gets past the type check and fails at the layer,
// and the old object must still be there.
TEST_F(CmdHandlerTileCharTest, AReplacementTheWalkLayerRefusesKeepsTheOldObject) {
    MakeWalkArea();
    WriteImage("box.png", 16, 16);
    NObj& layer = *Find(L"town_ground");
    // Names the scene refuses, held by objects made without that check.
    const NObjPtr oddChar = NTileChar::Create(L"odd.char", L"hero.png", {32, 48}, {0, 0}, kTileDirectionDown);
    const NObjPtr oddSprite = NTileSprite::Create(L"odd.box", L"box.png", {0, 0});
    ASSERT_TRUE(oddChar);
    ASSERT_TRUE(oddSprite);
    // Adding straight to the layer's node goes round the name check that the commands meet, which
    // is how these two names get into the scene at all.
    layer.GetAbstractState(NStateGetMethod::PUSH).GetComponent<CNode>()->AddChild(oddChar);
    layer.GetAbstractState(NStateGetMethod::PUSH).GetComponent<CNode>()->AddChild(oddSprite);
    struct Case {
        const wchar_t* line;
        NObjPtr old;
    };
    const Case cases[] = {
        {L"walkAreaTileChar odd.char hero.png 32 48 1 1 0 0 0 down", oddChar},
        {L"walkAreaCG odd.box box.png 1 1 0 0 0", oddSprite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(NHelper::WStringToUtf8(c.line));
        EXPECT_EQ(Run(c.line), CommandResult::failed);
        EXPECT_EQ(c.old->GetRunState(), ALIVE);
        EXPECT_EQ(Find(c.old->GetName()), c.old);
    }
}

TEST_F(CmdHandlerTileCharTest, AValueHoldingBracesNamesItsOwnImage) {
    MakeWalkArea();
    // Different sizes tell the two files apart by the frames and the sprite.
    WriteImage("b{{n}}.png", 256, 384);
    WriteImage("b1.png", 64, 96);
    ASSERT_EQ(Run(L"var n = 1"), CommandResult::success);
    // Joined from pieces, as in the map test, so that the variable holds b{{n}}.png as plain text.
    // A second expansion would lead to b1.png.
    ASSERT_EQ(Run(L"var file = \"b{\" + \"{n}\" + \"}.png\""), CommandResult::success);
    test::SetPlayMode(true);
    parseType = 0;
    EXPECT_EQ(RunFetching({L"walkAreaTileChar", L"hero", L"{{file}}", L"32", L"48", L"1", L"1", L"0", L"0", L"0",
                           L"down"}),
              CommandResult::success)
        << NHelper::WStringToUtf8(log.Text());
    EXPECT_EQ(RunFetching({L"walkAreaCG", L"box", L"{{file}}", L"1", L"1", L"0", L"0", L"0"}), CommandResult::success)
        << NHelper::WStringToUtf8(log.Text());
    EXPECT_TRUE(Pooled(L"b{{n}}.png"));
    EXPECT_FALSE(Pooled(L"b1.png"));
    const auto* hero = dynamic_cast<NTileChar*>(Find(L"hero").get());
    ASSERT_TRUE(hero);
    // Eight frames can only come from the wide sheet. The sprite is checked by its full image
    // size, as it is not cut into frames.
    EXPECT_EQ(hero->state_animation_infos.at(L"down.idle").total_frames, 8);
    EXPECT_EQ(Transform(Find(L"box")).GetSize(), (Vec3(256.0f, 384.0f, 0.0f)));
}

} // namespace
} // namespace kmr
