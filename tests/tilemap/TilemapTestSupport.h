#pragma once
// Tile maps written by the tests: a small sound map as a JSON value that each case bends, the map
// file's stream, and an image source that records what the reader asks for.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <zlib.h>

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

// Tile ids as a map's base64 layer data holds them: 32 bits each, the least significant byte first.
inline std::vector<std::uint8_t> LittleEndianCells(const std::vector<std::uint32_t>& ids) {
    std::vector<std::uint8_t> bytes;
    for (const std::uint32_t id : ids) {
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(id >> shift));
    }
    return bytes;
}

// `bytes` compressed as `packing` says: "zlib", "gzip", or "" for as they are.
inline std::vector<std::uint8_t> Pack(const std::vector<std::uint8_t>& bytes, const std::string& packing) {
    if (packing.empty()) return bytes;
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, packing == "gzip" ? 15 + 16 : 15, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        return {};
    }
    std::vector<std::uint8_t> out(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 64);
    stream.next_in = const_cast<Bytef*>(bytes.data());
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int code = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return code == Z_STREAM_END ? out : std::vector<std::uint8_t>{};
}

inline std::string Base64(const std::vector<std::uint8_t>& bytes) {
    static const char* const kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t left = bytes.size() - at;
        std::uint32_t group = std::uint32_t{bytes[at]} << 16;
        if (left > 1) group |= std::uint32_t{bytes[at + 1]} << 8;
        if (left > 2) group |= bytes[at + 2];
        text += kDigits[(group >> 18) & 63];
        text += kDigits[(group >> 12) & 63];
        text += left > 1 ? kDigits[(group >> 6) & 63] : '=';
        text += left > 2 ? kDigits[group & 63] : '=';
    }
    return text;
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
