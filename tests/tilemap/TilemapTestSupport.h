#pragma once
// Tile maps written by the tests: a small sound map as a JSON value that each case bends, the map
// file's stream, and an image source that records what the reader asks for.

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/Filepath.h"
#include "foundation/Stream.h"
#include "render/Texture.h"
#include "tilemap/TilemapBuffer.h"

namespace kmr::test {

using MapValue = nlohmann::json;

// One tileset of 2 × 2 tiles of 16 pixels, its first id `firstgid`.
inline MapValue Tileset(const char* image, int firstgid = 1) {
    return MapValue{{"firstgid", firstgid}, {"image", image},       {"tilewidth", 16}, {"tileheight", 16},
                    {"imagewidth", 32},     {"imageheight", 32},    {"margin", 0},     {"spacing", 0},
                    {"columns", 2},         {"tilecount", 4},       {"name", "ground"}};
}

// A 3 × 2 map of 16-pixel tiles with one tileset and one visible tile layer "ground".
inline MapValue TownMap() {
    return MapValue{{"infinite", false},
                    {"orientation", "orthogonal"},
                    {"renderorder", "right-down"},
                    {"width", 3},
                    {"height", 2},
                    {"tilewidth", 16},
                    {"tileheight", 16},
                    {"tilesets", MapValue::array({Tileset("./tiles/ground.png")})},
                    {"layers", MapValue::array({MapValue{{"name", "ground"},
                                                         {"type", "tilelayer"},
                                                         {"visible", true},
                                                         {"opacity", 1},
                                                         {"data", {1, 2, 3, 4, 0, 1}}}})}};
}

inline std::shared_ptr<NStream> MapStream(const std::string& text, const wchar_t* path = L"/Maps/town.json") {
    return std::make_shared<NStream>(NFilepath(path), text);
}

// Answers every image with an empty texture and keeps the paths asked for.
struct RecordingImages {
    std::vector<std::wstring> asked;
    bool answer = true;

    TilesetImageSource Source() {
        return [this](const NFilepath& path) -> std::shared_ptr<Texture> {
            asked.push_back(path.GetFilepath());
            return answer ? std::make_shared<Texture>() : nullptr;
        };
    }
};

} // namespace kmr::test
