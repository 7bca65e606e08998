// tileMoveX and tileMoveY: the route, the tween's values and time, the facing and the lines a
// walk sends, the busy rules, and the refusals. lookAt and direction: the facing they give.
// walkSpeed, defaultWalkSpeed and setState: what they store and refuse. No tween manager runs
// here, so the tweens stay as the lines made them.

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "ObjectCommandWorld.h"
#include "commands/FetchingWorld.h"
#include "physics/ColliderMgr.h"
#include "render/SpriteAnimationCtrl.h"
#include "scene/SceneHooks.h"
#include "scene/TileConfiguration.h"
#include "scene/TweenCtrl.h"
#include "tilemap/PathfinderMgr.h"
#include "tilemap/TilemapBufferMgr.h"
#include "tween/TweenMgr.h"
#include "physics/WorldTweenServices.h"

namespace kmr {
namespace {

using Tile = CoreMath::Vector2<int>;
using Route = std::deque<Tile>;
using Sent = std::vector<std::pair<std::wstring, std::wstring>>;

// An 8 × 6 map of 32-pixel tiles, every tile walkable but the walls.
std::string WalkMapJson(const std::vector<Tile>& walls) {
    // Cells are stored row by row, so a wall at (4, 3) clears cell 3 * 8 + 4 = 28. The index is
    // not checked: x must be 0 to 7 and y 0 to 5. The tileset's first id is 1, so a 0 leaves the
    // cell without a tile, which makes it a wall.
    std::vector<int> cells(48, 1);
    for (const Tile& wall : walls) cells[static_cast<std::size_t>(wall.y() * 8 + wall.x())] = 0;
    std::string data;
    for (std::size_t i = 0; i < cells.size(); ++i) data += (i > 0 ? "," : "") + std::to_string(cells[i]);
    return R"({"infinite":false,"orientation":"orthogonal","renderorder":"right-down",)"
           R"("width":8,"height":6,"tilewidth":32,"tileheight":32,)"
           R"("tilesets":[{"firstgid":1,"image":"./tiles.png","tilewidth":32,"tileheight":32,)"
           R"("imagewidth":32,"imageheight":32,"margin":0,"spacing":0,"columns":1,"tilecount":1}],)"
           R"("layers":[{"name":"ground","type":"tilelayer","visible":true,"data":[)" +
           data + "]}]}";
}

// Runs single command lines against a small tile map and then looks at the components they
// changed. Lines that a walk sends to its object are collected rather than run, so the tests can
// use words such as "start" or "a" that are no commands. Only the rollback test creates a tween
// manager; in the others a walk stays at its first tile with its tween untouched.
class CmdHandlerTileMoveTest : public test::FetchingWorld<test::ObjectCommandWorld> {
protected:
    void SetUp() override {
        FetchingWorld::SetUp();
        // A fatal failure or a skip in the base SetUp only leaves that function, so it has to be
        // checked here before more is built on it.
        if (HasFatalFailure() || IsSkipped()) return;
        CTilemapBufferMgr::CreateInstance();
        CPathfinderMgr::CreateInstance();
        RegisterTilemapSeams();
        // The map JSON names its tileset as ./tiles.png, so this image has to lie beside the map
        // files that Town writes.
        WriteImage("../Maps/tiles.png", 32, 32);
        WriteImage("hero.png", 32, 32);
        // Takes the place of running the line: name and text are appended in the order they are
        // sent, which lets the tests compare start and end lines exactly.
        GetSceneHooks().sendObjectLine = [this](const std::wstring& name, const std::wstring& line) {
            sent.emplace_back(name, line);
        };
        log.Clear();
    }
    // Also runs after a SetUp that stopped early, hence the Exists checks. Pending fetches are
    // waited for first, then the object tree goes while the managers its objects may use still
    // exist, and the base world goes last.
    void TearDown() override {
        if (CStreamLoadMgr::Exists()) WaitForFetches();
        if (CoreMgr::Exists() && !CoreMgr::GetInstance().vnstates.empty()) CoreHelper::Entities().pRoot.reset();
        // Only the rollback test creates the collider and tween managers, yet every test passes
        // here, so these calls must also work when there is nothing to destroy.
        CColliderMgr::DestroyInstance();
        RemovePhysicsSeams();
        CTweenMgr::DestroyInstance();
        kmr::RemoveTweenSeams();
        CPathfinderMgr::DestroyInstance();
        RemoveTilemapSeams();
        CTilemapBufferMgr::DestroyInstance();
        FetchingWorld::TearDown();
    }

    // A town with the walls, its ground as the walk area, hero on (2, 3) and npc on (0, 0), both
    // 32 × 32 tile sprites; pic is an image object.
    void Town(const std::vector<Tile>& walls = {}) {
        // Maps are kept once read, so each set of walls has a file of its own.
        std::string file = "town";
        // No walls give town.json, and a wall at (4, 3) gives town_4_3.json. The same walls in
        // another order would give another name for the same map, which does no harm.
        for (const Tile& wall : walls) file += "_" + std::to_string(wall.x()) + "_" + std::to_string(wall.y());
        file += ".json";
        const auto path = log.Root() / "read" / "Data" / "Maps" / file;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << WalkMapJson(walls);
        const std::wstring map = L"tilemap town " + NHelper::Utf8ToWString(file) + L" 0 0 0 10";
        // The order matters: the walk area is made from the map's ground layer, and the tile
        // sprites need a walk area to stand on. Hero gets 200 ms a tile, the figure behind the
        // times expected in the tests. Running these lines again puts hero back on (2, 3) facing
        // no way, which the loops over cases rely on.
        for (const wchar_t* line : {map.c_str(), L"walkArea town_ground",
                                    L"walkAreaCG hero hero.png 2 3 5 0 0", L"walkAreaCG npc hero.png 0 0 5 0 0",
                                    L"cg pic hero.png 0 0 0", L"walkSpeed hero 200"}) {
            // ASSERT leaves only Town, not the test that called it; callers that loop check
            // HasFatalFailure afterwards.
            ASSERT_EQ(Run(line), CommandResult::success) << NHelper::WStringToUtf8(line) << "\n"
                                                         << NHelper::WStringToUtf8(log.Text());
        }
        sent.clear();
        log.Clear();
    }

    // Used to read the outcome of a line; to change a value before a line runs, the tests go
    // through the PUSH state instead, as TilesAtLine does.
    static CTileConfiguration& Tiles(const wchar_t* name) { return *Current(Find(name)).GetComponent<CTileConfiguration>(); }
    static CTileConfiguration& TilesAtLine(const wchar_t* name) {
        return *Find(name)->GetAbstractState(NStateGetMethod::PUSH).GetComponent<CTileConfiguration>();
    }
    // The walk speed is kept in the sprite animation's duration override, in milliseconds per
    // tile. Returning a reference lets a test store 0, a value the walkSpeed command itself
    // refuses.
    static std::int32_t& WalkSpeed(const wchar_t* name) {
        return Find(name)
            ->GetAbstractState(NStateGetMethod::PUSH)
            .GetComponent<CSpriteAnimationCtrl>()
            ->_data.frames_total_duration_ms_override;
    }

    // Pairs of object name and line, oldest first. Town empties it, so a case sees only what its
    // own line sent.
    Sent sent;
};

// Each case builds a new town, runs one line and checks route, facing, stored end line, sent lines
// and tween. A blocked walk still turns the walker, but makes no tween and keeps no route.
TEST_F(CmdHandlerTileMoveTest, AWalkGoesAlongAWholeRouteToTheTileAskedForOrNotAtAll) {
    struct Case {
        const char* what;
        const wchar_t* line;
        std::vector<Tile> walls;
        std::int32_t walkSpeed;  // of hero, before the line
        // The start line is sent in play mode only. Route and tween are made in both modes.
        bool play;
        // Starts with the tile the walker stands on, so a walk of three tiles has four entries.
        // Empty when no walk starts.
        Route route;
        // The tween, when one starts: its destination, time and time type; the walker's start is
        // x 64, y 96.
        bool tween;
        TweenType kind;
        // In pixels, tile times 32: tile 5 gives 160. This and the other tween fields are not
        // checked when no tween is expected.
        float dest;
        // Without a time in the line it is tiles times walk speed: from tile 2 to tile 5 is 3 *
        // 200 = 600. A time in the line is the total for the whole walk, not per tile.
        double ms;
        TweenInfo::DurationType type;
        // 2 when the line says skipNone, otherwise 0.
        std::int32_t skip;
        // Set as soon as the line runs, even if a wall or the map's edge then stops the walk. It
        // stays None where there is no distance to go, and also when a walk speed of 0 refuses the
        // walk.
        std::int32_t facing;
        // Remains (2, 3) in every case, because nothing advances the tween.
        Tile tile;
        // A walk blocked by a wall or the map's edge sends its end line at once and never its
        // start line. A walk to the tile already stood on sends both, while one by 0 tiles sends
        // neither.
        Sent sent;
        // The end line kept on the walker until the walk is over. It stays empty when the way is
        // blocked, since the end line has then been sent already.
        std::wstring afterMovement;
    };
    const auto X = TweenType::TileMoveX;
    const auto Y = TweenType::TileMoveY;
    const auto ms = TweenInfo::DurationType::total_time_ms;
    const auto ups = TweenInfo::DurationType::unit_per_sec;
    // Targets are absolute for tileMoveX and tileMoveY, and counted from the walker for the forms
    // ending in 2: tileMoveX2 -2 goes from column 2 to 0, and tileMoveY2 3 from row 3 asks for row
    // 6, one below the last row.
    const Case cases[] = {
        {"to a tile at the walk speed", L"tileMoveX hero 5 \"var a = 1\" \"var b = 1\"", {}, 200, true,
         {{2, 3}, {3, 3}, {4, 3}, {5, 3}}, true, X, 160, 600, ms, 0, kTileDirectionRight, {2, 3},
         {{L"hero", L"var a = 1"}}, L"var b = 1"},
        {"by tiles to the left", L"tileMoveX2 hero -2", {}, 200, true, {{2, 3}, {1, 3}, {0, 3}}, true, X, 0, 400, ms, 0,
         kTileDirectionLeft, {2, 3}, {}, L""},
        {"by no tiles", L"tileMoveX2 hero 0 start end", {}, 200, true, {}, false, X, 0, 0, ms, 0, kTileDirectionNone,
         {2, 3}, {}, L""},
        {"in a given time", L"tileMoveX hero 5 500", {}, 200, true, {{2, 3}, {3, 3}, {4, 3}, {5, 3}}, true, X, 160, 500,
         ms, 0, kTileDirectionRight, {2, 3}, {}, L""},
        // Two tiles per second of 32 pixels: 96 pixels take 1.5 s.
        {"at tiles per second", L"tileMoveX hero 5 2ups", {}, 200, true, {{2, 3}, {3, 3}, {4, 3}, {5, 3}}, true, X, 160,
         1500, ups, 0, kTileDirectionRight, {2, 3}, {}, L""},
        {"at no speed falls back to the walk speed", L"tileMoveX hero 5 0ups", {}, 200, true,
         {{2, 3}, {3, 3}, {4, 3}, {5, 3}}, true, X, 160, 600, ms, 0, kTileDirectionRight, {2, 3}, {}, L""},
        {"kept going while text is skipped", L"tileMoveX hero 5 skipNone", {}, 200, true,
         {{2, 3}, {3, 3}, {4, 3}, {5, 3}}, true, X, 160, 600, ms, 2, kTileDirectionRight, {2, 3}, {}, L""},
        {"a wall on the way", L"tileMoveX hero 5 start end", {{4, 3}}, 200, true, {}, false, X, 0, 0, ms, 0,
         kTileDirectionRight, {2, 3}, {{L"hero", L"end"}}, L""},
        {"beyond the map", L"tileMoveX hero 99 start end", {}, 200, true, {}, false, X, 0, 0, ms, 0,
         kTileDirectionRight, {2, 3}, {{L"hero", L"end"}}, L""},
        {"beyond the map while editing", L"tileMoveX hero 99 start end", {}, 200, false, {}, false, X, 0, 0, ms, 0,
         kTileDirectionRight, {2, 3}, {{L"hero", L"end"}}, L""},
        {"no start line while editing", L"tileMoveX hero 5 start end", {}, 200, false,
         {{2, 3}, {3, 3}, {4, 3}, {5, 3}}, true, X, 160, 600, ms, 0, kTileDirectionRight, {2, 3}, {}, L"end"},
        {"a walk speed of 0 without a time", L"tileMoveX hero 5 start end", {}, 0, true, {}, false, X, 0, 0, ms, 0,
         kTileDirectionNone, {2, 3}, {{L"hero", L"start"}}, L"end"},
        {"a walk speed of 0 with a time", L"tileMoveX hero 5 300", {}, 0, true, {{2, 3}, {3, 3}, {4, 3}, {5, 3}}, true,
         X, 160, 300, ms, 0, kTileDirectionRight, {2, 3}, {}, L""},
        {"to the tile it stands on", L"tileMoveX hero 2 start end", {}, 200, true, {}, false, X, 0, 0, ms, 0,
         kTileDirectionNone, {2, 3}, {{L"hero", L"start"}, {L"hero", L"end"}}, L"end"},
        {"other types passed over", L"tileMoveX pic, town_ground, hero 5", {}, 200, true,
         {{2, 3}, {3, 3}, {4, 3}, {5, 3}}, true, X, 160, 600, ms, 0, kTileDirectionRight, {2, 3}, {}, L""},
        {"up a column", L"tileMoveY hero 1", {}, 200, true, {{2, 3}, {2, 2}, {2, 1}}, true, Y, 32, 400, ms, 0,
         kTileDirectionUp, {2, 3}, {}, L""},
        {"down by tiles", L"tileMoveY2 hero 2 100", {}, 200, true, {{2, 3}, {2, 4}, {2, 5}}, true, Y, 160, 100, ms, 0,
         kTileDirectionDown, {2, 3}, {}, L""},
        {"a wall in the column", L"tileMoveY hero 0 a b", {{2, 1}}, 200, true, {}, false, Y, 0, 0, ms, 0,
         kTileDirectionUp, {2, 3}, {{L"hero", L"b"}}, L""},
        {"below the map", L"tileMoveY2 hero 3 a b", {}, 200, true, {}, false, Y, 0, 0, ms, 0, kTileDirectionDown,
         {2, 3}, {{L"hero", L"b"}}, L""},
        {"up by no tiles", L"tileMoveY2 hero 0", {}, 200, true, {}, false, Y, 0, 0, ms, 0, kTileDirectionNone, {2, 3},
         {}, L""},
        {"a tile sprite on the way", L"tileMoveY hero 0", {}, 200, true, {}, false, Y, 0, 0, ms, 0, kTileDirectionUp,
         {2, 3}, {}, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The town is always built in edit mode; the case's own mode is set only just before its
        // line runs.
        test::SetPlayMode(false);
        Town(c.walls);
        if (HasFatalFailure()) return;
        // Puts npc on (2, 1), between hero's row 3 and the target row 0. The case is found by its
        // text, so the two strings must be changed together.
        if (std::string(c.what) == "a tile sprite on the way") {
            ASSERT_EQ(Run(L"walkAreaCG npc hero.png 2 1 5 0 0"), CommandResult::success);
        }
        // Must come after Town, whose walkSpeed line sets 200 again.
        WalkSpeed(L"hero") = c.walkSpeed;
        test::SetPlayMode(c.play);
        log.Clear();
        EXPECT_EQ(Run(c.line), CommandResult::success) << NHelper::WStringToUtf8(log.Text());
        const CTileConfiguration& tiles = Tiles(L"hero");
        EXPECT_EQ(tiles.destination_route, c.route);
        EXPECT_EQ(tiles.direction, c.facing);
        EXPECT_EQ(tiles.GetTilePos(), c.tile);
        EXPECT_EQ(tiles.command_after_movement, c.afterMovement);
        EXPECT_EQ(sent, c.sent);
        // The error is expected exactly when the speed is 0 and no tween starts; the case with
        // speed 0 and a time of 300 must not log it.
        EXPECT_EQ(log.Contains(L"cannot have duration 0 when walk speed is <= 0"), c.walkSpeed == 0 && !c.tween);
        // Fatal on a mismatch, because front() below would be undefined on an empty list.
        ASSERT_EQ(Tweens(Find(L"hero")).size(), c.tween ? 1u : 0u);
        EXPECT_TRUE(Tweens(Find(L"pic")).empty());
        if (!c.tween) continue;
        const TweenInfo& tween = Tweens(Find(L"hero")).front();
        EXPECT_EQ(tween.tweenType, c.kind);
        EXPECT_EQ(tween.method, TweenMethod::Linear);
        // Hero's tile (2, 3) in pixels: 2 * 32 = 64 along x, 3 * 32 = 96 along y.
        EXPECT_EQ(tween.initVals, std::vector<float>{c.kind == X ? 64.0f : 96.0f});
        EXPECT_EQ(tween.destVals, std::vector<float>{c.dest});
        EXPECT_DOUBLE_EQ(tween._duration_ms, c.ms);
        // The type stays as the line gave it, while _duration_ms already holds the time worked out
        // from it: 2ups keeps unit_per_sec next to 1500 ms.
        EXPECT_EQ(tween.duration.type, c.type);
        EXPECT_EQ(tween.skip_condition, c.skip);
    }
}

// The rule the cases spell out: a walk on the other axis always makes the new line wait. On the
// same axis a walk to a given tile takes over, and a walk by tiles waits only as long as some
// route is left.
TEST_F(CmdHandlerTileMoveTest, AWalkUnderWayKeepsTheOtherAxisAndARelativeWalkWaiting) {
    struct Case {
        const char* what;
        TweenType running;
        Route left;  // of the walk under way
        const wchar_t* line;
        // False means the line still succeeds but leaves the running walk as it was.
        bool starts;
    };
    const TweenType X = TweenType::TileMoveX;
    const TweenType Y = TweenType::TileMoveY;
    const Case cases[] = {
        {"x walking with a route: x by tiles waits", X, {{3, 3}}, L"tileMoveX2 hero -1 a done", false},
        {"x walking with a route: x to a tile starts", X, {{3, 3}}, L"tileMoveX hero 0 a done", true},
        // The walker's own next tile does not block it.
        {"x walking with a route: x further on starts", X, {{3, 3}}, L"tileMoveX hero 6 a done", true},
        {"x walking with no route: x by tiles starts", X, {}, L"tileMoveX2 hero -1 a done", true},
        {"x walking: y waits", X, {}, L"tileMoveY hero 0 a done", false},
        {"x walking: y by tiles waits", X, {}, L"tileMoveY2 hero -1 a done", false},
        {"y walking: x waits", Y, {}, L"tileMoveX hero 0 a done", false},
        {"y walking: x by tiles waits", Y, {{2, 2}}, L"tileMoveX2 hero 1 a done", false},
        {"y walking with a route: y by tiles waits", Y, {{2, 2}}, L"tileMoveY2 hero 1 a done", false},
        {"y walking with a route: y to a tile starts", Y, {{2, 2}}, L"tileMoveY hero 5 a done", true},
        {"y walking with no route: y by tiles starts", Y, {}, L"tileMoveY2 hero 1 a done", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::SetPlayMode(false);
        Town();
        if (HasFatalFailure()) return;
        NState_Abstract& state = Find(L"hero")->GetAbstractState(NStateGetMethod::PUSH);
        // Stands in for a walk under way. Only its type matters to the cases, so the same values
        // serve for x and y.
        TweenInfo running(Find(L"hero").get(), c.running, TweenMethod::Linear, {TweenInfo::DurationType::total_time_ms, 1000},
                          {64.0f}, {96.0f}, false);
        ASSERT_TRUE(state.GetComponent<CTweenCtrl>()->PushTween(running));
        state.GetComponent<CTileConfiguration>()->destination_route = c.left;
        // A marker: it is still there afterwards if the line waited, and replaced by "done" if the
        // new walk began.
        state.GetComponent<CTileConfiguration>()->command_after_movement = L"before";
        test::SetPlayMode(true);
        ASSERT_EQ(Run(c.line), CommandResult::success);
        const CTileConfiguration& tiles = Tiles(L"hero");
        EXPECT_EQ(tiles.command_after_movement, c.starts ? L"done" : L"before");
        // The start line "a" goes out only when the new walk begins.
        EXPECT_EQ(sent.empty(), !c.starts);
        if (c.starts) {
            // A new route begins at the tile hero is on, not at the next tile of the walk it
            // replaces.
            EXPECT_EQ(tiles.destination_route.front(), (Tile{2, 3}));
        } else {
            EXPECT_EQ(tiles.destination_route, c.left);
            ASSERT_EQ(Tweens(Find(L"hero")).size(), 1u);
            EXPECT_EQ(Tweens(Find(L"hero")).front().tweenType, c.running);
        }
    }
}

TEST_F(CmdHandlerTileMoveTest, AWalkNeedsANumberAndAWalkArea) {
    // No town exists yet, so hero is missing as well; the absent walk area is what gets reported.
    for (const wchar_t* line : {L"tileMoveX hero 5", L"tileMoveY2 hero 1"}) {
        log.Clear();
        EXPECT_EQ(Run(line), CommandResult::failed);
        EXPECT_TRUE(log.Contains(L"walk area does not exist"));
    }
    Town();
    // A word in place of the number, no number at all, and a number far too large for a tile count
    // are refused alike.
    for (const wchar_t* line : {L"tileMoveX hero x", L"tileMoveY hero, npc", L"tileMoveX2 hero 1e99"}) {
        SCOPED_TRACE(NHelper::WStringToUtf8(line));
        EXPECT_EQ(Run(line), CommandResult::invalid_tokens);
    }
    EXPECT_TRUE(Tweens(Find(L"hero")).empty());
}

TEST_F(CmdHandlerTileMoveTest, TurningFacesTheWayItIsToldOrTowardAnotherTile) {
    Town();
    ASSERT_EQ(Run(L"walkAreaCG npc2 hero.png 2 3 5 0 0"), CommandResult::success);
    struct Case {
        // Null leaves npc where the case before put it, so the order of the cases matters.
        const wchar_t* setup;  // npc placed first
        const wchar_t* line;
        CommandResult result;
        std::int32_t facing;
    };
    // The axis with the larger distance decides: npc on (7, 5) is 5 tiles right and 2 down of
    // hero, so hero faces right. On the same tile the facing becomes None. An unknown word such as
    // "sideways" counts as down and is no error.
    const Case cases[] = {
        {L"walkAreaCG npc hero.png 0 2 5 0 0", L"lookAt hero npc", CommandResult::success, kTileDirectionLeft},
        {L"walkAreaCG npc hero.png 2 0 5 0 0", L"lookAt hero npc", CommandResult::success, kTileDirectionUp},
        {L"walkAreaCG npc hero.png 7 5 5 0 0", L"lookAt hero npc", CommandResult::success, kTileDirectionRight},
        {L"walkAreaCG npc hero.png 2 5 5 0 0", L"lookAt hero npc", CommandResult::success, kTileDirectionDown},
        {nullptr, L"lookAt hero npc2", CommandResult::success, kTileDirectionNone},
        {nullptr, L"lookAt hero pic", CommandResult::failed, kTileDirectionUp},
        {nullptr, L"lookAt hero nobody", CommandResult::failed, kTileDirectionUp},
        {nullptr, L"direction hero left", CommandResult::success, kTileDirectionLeft},
        {nullptr, L"direction hero right", CommandResult::success, kTileDirectionRight},
        {nullptr, L"direction hero up", CommandResult::success, kTileDirectionUp},
        {nullptr, L"direction hero down", CommandResult::success, kTileDirectionDown},
        {nullptr, L"direction hero sideways", CommandResult::success, kTileDirectionDown},
        {nullptr, L"direction hero, npc", CommandResult::invalid_tokens, kTileDirectionUp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(NHelper::WStringToUtf8(c.line));
        if (c.setup) {
            ASSERT_EQ(Run(c.setup), CommandResult::success);
        }
        // A known facing before each line shows that the refused lines leave it alone.
        TilesAtLine(L"hero").direction = kTileDirectionUp;
        log.Clear();
        EXPECT_EQ(Run(c.line), c.result);
        EXPECT_EQ(Tiles(L"hero").direction, c.facing);
        if (c.result == CommandResult::failed) {
            // "lookAt hero " is 12 characters long, so the rest is the target's name. This holds
            // for both failing cases; a new one must start the same way.
            EXPECT_TRUE(log.Contains(L"target: " + std::wstring(c.line).substr(12) +
                                     L" does not exist, or is not a tilemap_cg || tilemap_char"))
                << NHelper::WStringToUtf8(log.Text());
        }
    }
    // Objects without a tile are passed over.
    EXPECT_EQ(Run(L"direction pic, hero left"), CommandResult::success);
    EXPECT_EQ(Tiles(L"hero").direction, kTileDirectionLeft);
    EXPECT_EQ(Run(L"lookAt pic, npc hero"), CommandResult::success);
    // npc still stands on (2, 5) from the last setup above, so hero on (2, 3) is above it.
    EXPECT_EQ(Tiles(L"npc").direction, kTileDirectionUp);
}

TEST_F(CmdHandlerTileMoveTest, WhileEditingAWalkEndsAtOnceAndARollbackBeforeItsLinePutsItBack) {
    // The tween manager runs the walk, and the world's tween services end its route.
    CTweenMgr::CreateInstance();
    // With the manager and its services in place, the walk is carried through within the Run call,
    // without any ticks.
    kmr::RegisterTweenSeams();
    CColliderMgr::CreateInstance();
    RegisterPhysicsSeams();
    SetLine(1);
    Town();
    SetLine(5);
    ASSERT_EQ(Run(L"tileMoveX hero 5 a b"), CommandResult::success);
    EXPECT_EQ(Tiles(L"hero").GetTilePos(), (Tile{5, 3}));
    EXPECT_TRUE(Tiles(L"hero").destination_route.empty());
    EXPECT_EQ(Tiles(L"hero").direction, kTileDirectionRight);
    // The end line stays stored after the walk has ended; only the rollback below empties it.
    EXPECT_EQ(Tiles(L"hero").command_after_movement, L"b");
    EXPECT_EQ(Transform(Find(L"hero")).GetPositionXY().x(), 160.0f);
    EXPECT_TRUE(Tweens(Find(L"hero")).empty());
    SetLine(6);
    ASSERT_EQ(Run(L"direction hero up"), CommandResult::success);
    EXPECT_EQ(Tiles(L"hero").direction, kTileDirectionUp);

    SetLine(5);
    EXPECT_EQ(Tiles(L"hero").direction, kTileDirectionRight);
    SetLine(4);
    EXPECT_EQ(Tiles(L"hero").GetTilePos(), (Tile{2, 3}));
    EXPECT_TRUE(Tiles(L"hero").destination_route.empty());
    EXPECT_EQ(Tiles(L"hero").direction, kTileDirectionNone);
    EXPECT_TRUE(Tiles(L"hero").command_after_movement.empty());
    EXPECT_EQ(Transform(Find(L"hero")).GetPositionXY().x(), 64.0f);
}

TEST_F(CmdHandlerTileMoveTest, WalkSpeedsAreWholePositiveMillisecondsPerTile) {
    struct Case {
        const wchar_t* line;
        CommandResult result;
        std::int32_t stored;
    };
    log.Clear();
    // There is no walk area yet either, but the missing target is still reported.
    EXPECT_EQ(Run(L"walkSpeed hero 250"), CommandResult::failed);
    EXPECT_TRUE(log.Contains(L"target: hero does not exist or is not a valid tilemap_cg or tilemap_char"));
    Town();
    // Fractions are cut off, not rounded: 250.9 is stored as 250. The stored column is always
    // hero's speed, so the line for pic must leave it at 200.
    const Case cases[] = {
        {L"walkSpeed hero 250.9", CommandResult::success, 250},
        {L"walkSpeed hero 0", CommandResult::invalid_tokens, 200},
        {L"walkSpeed hero -5", CommandResult::invalid_tokens, 200},
        {L"walkSpeed hero fast", CommandResult::invalid_tokens, 200},
        {L"walkSpeed pic 300", CommandResult::failed, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(NHelper::WStringToUtf8(c.line));
        // Undoes what the case before stored, so a refused line must show exactly 200.
        WalkSpeed(L"hero") = 200;
        EXPECT_EQ(Run(c.line), c.result);
        EXPECT_EQ(WalkSpeed(L"hero"), c.stored);
    }

    // Without a walk area: the error every tile command gives.
    CPathfinderMgr::GetInstance().clearWalkArea();
    log.Clear();
    EXPECT_EQ(Run(L"walkSpeed hero 300"), CommandResult::failed);
    EXPECT_TRUE(log.Contains(L"walk area does not exist")) << NHelper::WStringToUtf8(log.Text());
    EXPECT_EQ(WalkSpeed(L"hero"), 200);
}

TEST_F(CmdHandlerTileMoveTest, TheDefaultWalkSpeedIsPositiveAndKeptPerLine) {
    SetLine(3);
    for (const wchar_t* line : {L"defaultWalkSpeed 0", L"defaultWalkSpeed -1", L"defaultWalkSpeed x"}) {
        EXPECT_EQ(Run(line), CommandResult::invalid_tokens);
    }
    // The refused lines leave the starting value of 100 in place.
    EXPECT_EQ(Sys().physics.default_walk_speed_ms_per_unit.getCurVal(true), 100.0f);
    EXPECT_EQ(Run(L"defaultWalkSpeed 250.5"), CommandResult::success);
    // The default keeps its fraction, but a sprite's own speed is a whole number, so npc below
    // gets 250.
    EXPECT_EQ(Sys().physics.default_walk_speed_ms_per_unit.getCurVal(true), 250.5f);
    Town();
    // Checked on npc because Town gives hero a speed of its own.
    EXPECT_EQ(WalkSpeed(L"npc"), 250);
    SetLine(2);
    EXPECT_EQ(Sys().physics.default_walk_speed_ms_per_unit.getCurVal(true), 100.0f);
}

TEST_F(CmdHandlerTileMoveTest, SetStateTakesThreeValuesAndChangesNothing) {
    Town();
    // None of the three words names an object of the town, and the line succeeds all the same.
    EXPECT_EQ(Run(L"setState one two three"), CommandResult::success);
    // Too few values: the command table does not take the line.
    EXPECT_EQ(Run(L"setState one two"), CommandResult::unmatched_line);
    EXPECT_TRUE(log.Contains(L"unmatched line: 'setState one two'")) << NHelper::WStringToUtf8(log.Text());
}

} // namespace
} // namespace kmr
