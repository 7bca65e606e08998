// Feeds arbitrary bytes as a tile-map file to the map reader, with tileset images answered from
// memory, then runs the clocks and the queries the drawing and the path finder use.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/Filepath.h"
#include "foundation/Stream.h"
#include "platform/image.h"
#include "render/Texture.h"
#include "tilemap/TilemapBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::shared_ptr<kmr::Texture> tiles = [] {
        auto texture = std::make_shared<kmr::Texture>();
        texture->loadFromData(kmr::platform::Image(kmr::platform::PixelFormat::RGBA8, {32, 32}, 1));
        return texture;
    }();
    const kmr::TilesetImageSource images = [](const kmr::NFilepath& path) -> std::shared_ptr<kmr::Texture> {
        // One image is missing, so that the refusal after the checks is reached too.
        if (path.GetFilepath().find(L"missing") != std::wstring::npos) return nullptr;
        return tiles;
    };

    auto stream = std::make_shared<kmr::NStream>(kmr::NFilepath(L"/Maps/sub/town.json"),
                                                 std::string(reinterpret_cast<const char*>(data), size));
    kmr::CTilemapBuffer map;
    if (!map.loadFromStream(stream, images)) return 0;

    map.AdvanceClocks(16.5);
    map.AdvanceClocks(1e9);
    std::int64_t filled = 0;
    for (const std::wstring& name : map.GetLayerNames()) {
        const kmr::LayerInfo& layer = map.GetLayerInfo(name);
        for (std::size_t cell = 0; cell < layer.cells.size(); ++cell) {
            if (layer.cells[cell] != 0) ++filled;
            filled += layer.FlipsAt(cell);
        }
    }
    (void)map.GetLayerInfo(L"no such layer");
    const std::unique_ptr<kmr::CComponent> copy = map.Clone();
    // Returns 0 whatever was read (libFuzzer reserves other values); the count keeps the walk.
    return filled < 0 ? static_cast<int>(copy == nullptr) : 0;
}
