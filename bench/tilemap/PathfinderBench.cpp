// The walk area on a 256 × 256 tile layer with 30 % of its tiles not walkable (the first row is
// all walkable): a straight walk along that whole row, the per-tick refresh with 1,000 walkers
// standing or walking on the map, and making the layer the walk area.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchProject.h"
#include "platform/image.h"
#include "runtime/TimeMgr.h"
#include "scene/LineContext.h"
#include "scene/ObjMgr.h"
#include "scene/StateObj.h"
#include "scene/TileConfiguration.h"
#include "scene/Transform.h"
#include "tilemap/PathfinderMgr.h"
#include "tilemap/Tilemap.h"
#include "tilemap/TilemapBufferMgr.h"

namespace {

// Has to agree with the width and height of 256 spelled out in the JSON of WalkMapText, which
// writes kWalkSide * kWalkSide cells.
constexpr int kWalkSide = 256;

// BM_PathfinderUpdate dereferences the CTileConfiguration it gets from a walker's state, so the
// component has to be added here.
struct sBenchWalker : kmr::NState_Abstract {
    sBenchWalker() {
        AddComponent<kmr::CTransform>();
        AddComponent<kmr::CTileConfiguration>();
    }
};

class NBenchWalker : public kmr::StateObj<sBenchWalker> {
public:
    explicit NBenchWalker(std::wstring name) : StateObj(kmr::NType::tilemap_char, std::move(name)) {}
};

std::string WalkMapText() {
    std::string text = R"({"infinite":false,"orientation":"orthogonal","width":256,"height":256,)"
                       R"("tilewidth":16,"tileheight":16,"tilesets":[{"firstgid":1,"image":"./tiles.png",)"
                       R"("tilewidth":16,"tileheight":16,"imagewidth":32,"imageheight":32,"margin":0,"spacing":0,)"
                       R"("columns":2,"tilecount":4}],"layers":[{"name":"ground","type":"tilelayer","visible":true,"data":[)";
    // A fixed seed gives the same map on every run, so timings stay comparable. The unsigned
    // arithmetic wraps modulo 2^32.
    std::uint32_t seed = 2024;
    for (int cell = 0; cell < kWalkSide * kWalkSide; ++cell) {
        seed = seed * 1664525u + 1013904223u;
        // Cells 0 to 255 are the first row and stay open for BM_FindTilePath. Elsewhere remainders
        // 0, 1 and 2 out of ten block about 30 % of the cells. The shift drops the lowest bits,
        // which repeat with short periods in a generator of this kind.
        const bool blocked = cell >= kWalkSide && (seed >> 8) % 10 < 3;
        if (cell > 0) text += ",";
        text += blocked ? "0" : "1";
    }
    return text + "]}]}";
}

// The project with the map, the engine the map objects need, the map shown and a path finder.
class WalkWorld {
public:
    WalkWorld() : _project("kmr_bench_pathfinder") {
        const std::filesystem::path maps = std::filesystem::path(_project.ReadFolder()) / "Data" / "Maps";
        std::filesystem::create_directories(maps);
        // The temporary stream closes at the end of the statement, so the map is on disk before
        // NTilemap::Create asks for it.
        std::ofstream(maps / "town.json", std::ios::binary) << WalkMapText();
        // 32 x 32 pixels hold the two by two tiles of 16 pixels that the map's tileset declares.
        const std::vector<std::uint8_t> png = kmr::platform::encodePng(
            kmr::platform::Image(kmr::platform::PixelFormat::RGBA8, {32, 32}, 1));
        std::ofstream(maps / "tiles.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        kmr::SceneLineContext() = {};
        kmr::SceneLineContext().curScriptLine = 1;
        _engine = std::make_unique<kmr_bench::PictureEngine>(_project);
        kmr::CTimeMgr::CreateInstance();
        kmr::CTilemapBufferMgr::CreateInstance();
        kmr::CObjMgr::CreateInstance();
        kmr::RegisterSceneSeams();
        kmr::RegisterTilemapSeams();
        kmr::CPathfinderMgr::CreateInstance();
        // The walk area is named after the object "town" and its layer "ground", and is set only
        // once the map is among the entities. If any step fails, ready stays false and the
        // benchmarks skip.
        if (auto map = kmr::NTilemap::Create(L"town", L"town.json", 10)) {
            ready = kmr::CObjMgr::GetInstance().AddToEntities(map) && Paths().setWalkArea(L"town_ground");
        }
    }
    WalkWorld(const WalkWorld&) = delete;
    WalkWorld& operator=(const WalkWorld&) = delete;
    // Mostly the reverse of the constructor, except that the scene seams outlast the object
    // manager. The engine goes after the managers, and the line context is cleared for the next
    // world.
    ~WalkWorld() {
        kmr::CPathfinderMgr::DestroyInstance();
        kmr::RemoveTilemapSeams();
        kmr::CObjMgr::DestroyInstance();
        kmr::RemoveSceneSeams();
        kmr::CTilemapBufferMgr::DestroyInstance();
        kmr::CTimeMgr::DestroyInstance();
        _engine.reset();
        kmr::SceneLineContext() = {};
    }

    static kmr::CPathfinderMgr& Paths() { return kmr::CPathfinderMgr::GetInstance(); }

    bool ready = false;

private:
    // Declared before _engine, which is built from it, so it is also destroyed later.
    kmr_bench::BenchProject _project;
    std::unique_ptr<kmr_bench::PictureEngine> _engine;
};

void BM_FindTilePath(benchmark::State& state) {
    WalkWorld world;
    if (!world.ready) {
        state.SkipWithError("no walk area");
        return;
    }
    for (auto _ : state) {
        auto path = WalkWorld::Paths().FindTilePath({0, 0}, {kWalkSide - 1, 0});
        benchmark::DoNotOptimize(path);
        // The path counts both end tiles: columns 0 to 255 make 256 entries.
        if (path.size() != kWalkSide) state.SkipWithError("the row was refused");
    }
}
BENCHMARK(BM_FindTilePath)->Unit(benchmark::kMicrosecond);

void BM_PathfinderUpdate(benchmark::State& state) {
    WalkWorld world;
    if (!world.ready) {
        state.SkipWithError("no walk area");
        return;
    }
    // Every other walker is on its way two tiles to the right.
    for (int i = 0; i < 1000; ++i) {
        auto walker = std::make_shared<NBenchWalker>(L"walker" + std::to_wstring(i));
        auto* tiles = walker->GetState(kmr::NStateGetMethod::PUSH).GetComponent<kmr::CTileConfiguration>();
        // Both factors are taken modulo 256, so positions repeat every 256 walkers and the 1,000
        // share 256 tiles, about four on each.
        const CoreMath::Vector2<int> tile((i * 37) % kWalkSide, (i * 11) % kWalkSide);
        tiles->SetTilePos(tile);
        // Walker 1 stands on (37, 11) and gets the route (38, 11), (39, 11); even-numbered walkers
        // get none and stand still.
        if (i % 2 == 1) tiles->destination_route = {{tile.x() + 1, tile.y()}, {tile.x() + 2, tile.y()}};
        kmr::CObjMgr::GetInstance().AddToEntities(walker);
    }
    for (auto _ : state) {
        WalkWorld::Paths().Update();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PathfinderUpdate)->Unit(benchmark::kMicrosecond);

void BM_SetWalkArea(benchmark::State& state) {
    WalkWorld world;
    if (!world.ready) {
        state.SkipWithError("no walk area");
        return;
    }
    for (auto _ : state) {
        // The constructor has already set this same area, so each pass times setting it again.
        const bool set = WalkWorld::Paths().setWalkArea(L"town_ground");
        benchmark::DoNotOptimize(set);
    }
}
BENCHMARK(BM_SetWalkArea)->Unit(benchmark::kMicrosecond);

} // namespace
