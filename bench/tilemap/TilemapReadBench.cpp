// Reading a 256 × 256 tile map with four tile layers and two animated tilesets (about 1.5 MB of
// JSON, one tile in five flipped), as the tile-map manager does on its first request: parse,
// check every value and cell, take the tileset images. The images come from memory, so the
// figure leaves out image decoding.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/Filepath.h"
#include "foundation/Stream.h"
#include "platform/image.h"
#include "render/Texture.h"
#include "tilemap/TilemapBuffer.h"

namespace {

constexpr int kSide = 256;
constexpr int kLayers = 4;

std::string TilesetText(const char* image, int firstgid) {
    return std::string(R"({"firstgid":)") + std::to_string(firstgid) + R"(,"image":")" + image +
           R"(","tilewidth":16,"tileheight":16,"imagewidth":512,"imageheight":512,"margin":0,"spacing":0,)"
           R"("columns":32,"tilecount":1024,"tiles":[{"id":0,"animation":[{"tileid":1,"duration":100},)"
           R"({"tileid":2,"duration":100}]}]})";
}

std::string MapText() {
    std::string text = R"({"infinite":false,"orientation":"orthogonal","width":256,"height":256,)"
                       R"("tilewidth":16,"tileheight":16,"tilesets":[)";
    text += TilesetText("./tiles/ground.png", 1) + "," + TilesetText("./tiles/walls.png", 1025) + R"(],"layers":[)";
    std::uint32_t seed = 12345;
    for (int layer = 0; layer < kLayers; ++layer) {
        if (layer > 0) text += ",";
        text += R"({"name":"layer)" + std::to_string(layer) + R"(","type":"tilelayer","visible":true,"data":[)";
        for (int cell = 0; cell < kSide * kSide; ++cell) {
            seed = seed * 1664525u + 1013904223u;
            std::uint32_t id = (seed >> 8) % 2049;  // 0 (empty) to 2048
            if ((seed >> 4) % 5 == 0 && id != 0) id |= 0x80000000u;
            if (cell > 0) text += ",";
            text += std::to_string(id);
        }
        text += "]}";
    }
    text += "]}";
    return text;
}

void BM_ReadTilemap(benchmark::State& state) {
    const std::string text = MapText();
    const auto tiles = std::make_shared<kmr::Texture>();
    tiles->loadFromData(kmr::platform::Image(kmr::platform::PixelFormat::RGBA8, {512, 512}, 1));
    const kmr::TilesetImageSource images = [&tiles](const kmr::NFilepath&) { return tiles; };
    for (auto _ : state) {
        auto stream = std::make_shared<kmr::NStream>(kmr::NFilepath(L"/Maps/town.json"), text);
        kmr::CTilemapBuffer map;
        if (!map.loadFromStream(stream, images)) {
            state.SkipWithError("the map was refused");
            break;
        }
        benchmark::DoNotOptimize(map.GetLayerInfo(L"layer3").cells.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
    state.counters["json_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ReadTilemap)->Unit(benchmark::kMillisecond);

} // namespace
