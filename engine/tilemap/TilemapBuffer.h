#pragma once
// CTilemapBuffer: one tile-map file of the project's "Maps/" folder in memory, shared by every
// object that shows the map. It holds the map and tile sizes, the tilesets with their images and
// tile animations, and the cells of every tile layer; only the animation clocks change once it is
// read.
//
//   auto map = CTilemapBufferMgr::GetInstance().GetResource(NFilepath(L"/Maps/town.json"),
//                                                          StreamLifetime::temporary);
//   if (map) walk(map->GetLayerInfo(L"ground").cells, map->GetWidth());
//
// Maps come from authors and from downloaded projects, so the reader takes only a strict subset
// of the map format and bounds every size before it allocates; a map outside it is refused with
// an error naming the file and the element, and no tileset image is asked for.
//
// Threads: the engine thread, and the stream loader's worker while a prefetch completion reads a
// new buffer (one no other thread sees yet). Update and the queries run on the engine thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/Filepath.h"
#include "scene/Component.h"

namespace kmr {

class NObj;
class NStream;
class Texture;

// The three flip bits of a tile id in a map file; the rest is the global tile id.
constexpr std::uint32_t kTileFlipHorizontal = 0x80000000u;
constexpr std::uint32_t kTileFlipVertical = 0x40000000u;
constexpr std::uint32_t kTileFlipDiagonal = 0x20000000u;
constexpr std::uint32_t kTileFlipBits = kTileFlipHorizontal | kTileFlipVertical | kTileFlipDiagonal;

// A cell's flips as kept beside the cells: the flip bits shifted down to the lowest three.
constexpr std::uint8_t kCellFlipHorizontal = 4;
constexpr std::uint8_t kCellFlipVertical = 2;
constexpr std::uint8_t kCellFlipDiagonal = 1;

// Bounds of a map the reader accepts. The image side is the image decoder's own limit.
constexpr std::int32_t kTilemapMaxSide = 65536;
constexpr std::int64_t kTilemapMaxCells = 16777216;
constexpr std::int32_t kTilemapMaxTileSide = 4096;
constexpr std::int32_t kTilemapMaxImageSide = 16384;
constexpr std::size_t kTilemapMaxTilesets = 1024;
constexpr std::size_t kTilemapMaxLayers = 4096;

struct TileAnimationFrame {
    std::int32_t tileid = 0;  // a local tile id of the same tileset
    float duration_ms = 0.0f;
};

struct TileAnimation {
    float total_ms = 0.0f;    // the sum of the frame durations
    float elapsed_ms = 0.0f;  // the clock, in [0, total_ms) once advanced
    std::vector<TileAnimationFrame> frames;
};

struct TilesetInfo {
    std::int32_t firstgid = 0;
    std::int32_t tileheight = 0;
    std::int32_t tilewidth = 0;
    std::int32_t imagewidth = 0;
    std::int32_t imageheight = 0;
    std::int32_t margin = 0;
    std::int32_t spacing = 0;
    std::int32_t columns = 0;
    std::int32_t tilecount = 0;
    // Local tile id → its animation.
    std::unordered_map<std::int32_t, TileAnimation> animations;
    // The image's colour drawn as transparent, 0xRRGGBB; none when the tileset names none.
    std::optional<std::uint32_t> transparentcolor;
    // Where the tileset's tiles are drawn from their cell's place, in pixels (y down).
    std::int32_t tileoffsetx = 0;
    std::int32_t tileoffsety = 0;
};

struct LayerInfo {
    // Global tile ids row by row from the top-left cell, without their flip bits; 0 is empty.
    std::vector<std::int32_t> cells;
    // The kCellFlip… bits of each cell; empty when no cell of the layer is flipped.
    std::vector<std::uint8_t> flips;
    bool visible = false;
    // Multiplies the alpha of the layer's tiles, 0 to 1.
    float opacity = 1.0f;

    std::uint8_t FlipsAt(std::size_t cell) const { return cell < flips.size() ? flips[cell] : 0; }
};

// Gives the texture of a tileset image, or nothing when it cannot be loaded.
using TilesetImageSource = std::function<std::shared_ptr<Texture>(const NFilepath& path)>;

class CTilemapBuffer : public CComponent {
public:
    static constexpr ComponentOrdinal kOrdinal = ComponentOrdinal::TilemapBuffer;

    // The GL side of the draw: the tile quad and the tile program. Made by the first draw and
    // shared by copies of the buffer.
    class CTilemapBufferImpl;

    CTilemapBuffer();
    // Copies the records and shares the tileset textures.
    CTilemapBuffer(const CTilemapBuffer& other);
    ~CTilemapBuffer() override;
    std::unique_ptr<CComponent> Clone() const override;

    // Reads the map file of the stream on a freshly made buffer; tileset images come from
    // CurrentTilesetImageSource (the texture manager). False, with one error logged, when the
    // map is refused; the buffer is then to be dropped.
    bool loadFromStream(std::shared_ptr<NStream> stream);
    // As above with the images from `images`, which is called only once the whole map was
    // read and found sound.
    bool loadFromStream(std::shared_ptr<NStream> stream, const TilesetImageSource& images);

    // Advances the animation clocks by the tick's update delta.
    void Update() override;
    // Advances every animation clock by `deltaMs`: the clock becomes the float remainder of the
    // sum by the animation's total; an animation of no length keeps its clock at 0.
    void AdvanceClocks(double deltaMs);

    std::int32_t GetWidth() const { return _width; }
    std::int32_t GetHeight() const { return _height; }
    std::int32_t GetTileWidth() const { return _tile_width; }
    std::int32_t GetTileHeight() const { return _tile_height; }
    const std::vector<std::wstring>& GetLayerNames() const { return _layer_names; }
    // The layer of that name; an unknown name gets an empty, invisible layer (not listed in
    // GetLayerNames).
    LayerInfo& GetLayerInfo(const std::wstring& name);

    // Draws the layer of that name through `layer`'s current transformation, camera and colour,
    // with normal blending, then puts the render manager's blend mode back. Engine thread, inside
    // the render manager's draw, with the GL context current.
    void RenderLayer(NObj& layer, const std::wstring& layerName);

    const NFilepath& GetFilepath() const { return _filepath; }
    const std::vector<NFilepath>& GetTilesetFilepaths() const { return _tileset_filepaths; }
    const std::vector<TilesetInfo>& GetTilesetInfos() const { return _tileset_infos; }
    const std::vector<std::shared_ptr<Texture>>& GetTilesetTextures() const { return _tileset_textures; }
    // First global id of a tileset → its index; a cell belongs to the entry with the greatest
    // first id not above it.
    const std::map<std::int32_t, std::int32_t>& GetFirstgidToTileset() const { return _firstgid_to_tileset_filepath; }

private:
    friend class TilemapReader;

    std::int32_t _width = 0;
    std::int32_t _height = 0;
    std::int32_t _tile_height = 0;
    std::int32_t _tile_width = 0;
    std::vector<NFilepath> _tileset_filepaths;
    std::map<std::int32_t, std::int32_t> _firstgid_to_tileset_filepath;
    std::vector<TilesetInfo> _tileset_infos;
    std::vector<std::shared_ptr<Texture>> _tileset_textures;
    std::unordered_map<std::wstring, LayerInfo> _layer_info;
    std::vector<std::wstring> _layer_names;
    NFilepath _filepath;
    std::shared_ptr<CTilemapBufferImpl> _impl;

    void RenderLayer_Actual(NObj& layer, const std::wstring& layerName);
};

// The texture manager's texture of a tileset image (kept while used), or nothing without a
// texture manager. Off the engine thread it skips the runtime textures, as a prefetch does.
std::shared_ptr<Texture> LoadTilesetTexture(const NFilepath& path);

} // namespace kmr
