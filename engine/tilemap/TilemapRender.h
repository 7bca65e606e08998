#pragma once
// The arithmetic of drawing a tile layer, kept apart from GL so that it runs headless: which
// tileset a cell takes, the frame an animated tile shows, the rectangle of the tile in its
// tileset image (with the cell's flips), where the tile lands and whether it is in view.
// CTilemapBuffer::RenderLayer walks the cells with PrepareTileCell and only binds and draws.
//
//   TilesetDrawInfos infos;
//   const TileCellRange range = VisibleTileCells(map, layer, wvp);
//   for (std::size_t row = range.first_row; row < range.end_row; ++row)
//       for (std::size_t column = range.first_column; column < range.end_column; ++column) {
//           TileCellDraw draw;
//           const TileCellStep step = PrepareTileCell(map, layer, row * width + column, wvp, infos, draw);
//           if (step == TileCellStep::Stop) return;
//           ...
//       }
//
// Engine thread, or any thread on a buffer no other thread changes.

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>

namespace kmr {

class CTilemapBuffer;
struct LayerInfo;
struct TilesetInfo;

// The render manager's count label of the tiles drawn.
inline constexpr const wchar_t* kTileDrawCountLabel = L"tilemap";

enum class TileCellStep {
    Empty,   // no tile in the cell
    Culled,  // out of view: not drawn (only tileset_index is set)
    Draw,    // draw it with the texture matrix and transformation
    Stop,    // the buffer is not sound here: a failed check was reported, draw no further
};

struct TileCellDraw {
    std::int32_t tileset_index = -1;
    glm::mat3 texture_matrix{1.0f};
    glm::mat4 transformation{1.0f};
};

// What one layer draw computes once per tileset.
struct TilesetDrawInfo {
    // Maps the unit square to the size of one tile in the image's texture coordinates.
    glm::mat3 texture_base{1.0f};
    // The layer's world-view-projection times the placement of a tile in the first cell: its
    // bottom-left corner on the cell's bottom-left corner (a tile taller than the map's grid
    // reaches up into the row above), scaled to the tile's size.
    glm::mat4 transform_base{1.0f};
    // What one cell to the right and one cell down add to a transformation's translation column:
    // the map's grid, which the tiles' own size does not change.
    glm::vec4 cell_step_x{0.0f};
    glm::vec4 cell_step_y{0.0f};
    // The largest absolute x and y, in normalised device coordinates, that a tile's projected
    // centre may have and still be drawn: one projected tile diagonal beyond the view's edge.
    float cull_margin = 1.0f;
};

// The tileset draw infos of one layer draw, by tileset index, with the id range of the tileset the
// last cell took: neighbouring cells mostly share a tileset, and the range spares them the
// look-ups by id and by index.
class TilesetDrawInfos {
public:
    std::size_t size() const { return _infos.size(); }
    bool empty() const { return _infos.empty(); }
    const TilesetDrawInfo& at(std::int32_t tilesetIndex) const { return _infos.at(tilesetIndex); }
    void clear() {
        _infos.clear();
        _last = {};
    }

private:
    friend TileCellStep PrepareTileCell(const CTilemapBuffer&, const LayerInfo&, std::size_t, const glm::mat4&,
                                        TilesetDrawInfos&, TileCellDraw&);

    // Global ids in [first_id, end_id) take the tileset `index`; first_id is the tileset's
    // firstgid. The range starts empty.
    struct LastTileset {
        std::int32_t first_id = 0;
        std::int32_t end_id = 0;
        std::int32_t index = -1;
        const TilesetDrawInfo* info = nullptr;
    };

    TilesetDrawInfo& InfoFor(const CTilemapBuffer& map, std::int32_t tilesetIndex, const TilesetInfo& tileset,
                             const glm::mat4& wvp);

    std::unordered_map<std::int32_t, TilesetDrawInfo> _infos;
    LastTileset _last;
};

// The draw info of a tileset of `map` seen through `wvp`.
TilesetDrawInfo MakeTilesetDrawInfo(const CTilemapBuffer& map, const TilesetInfo& tileset, const glm::mat4& wvp);

// The local id an animated tile shows at its animation's clock: the first frame whose running sum
// of durations reaches the clock. A tile without frames keeps its id.
std::int32_t AnimatedTileId(const TilesetInfo& tileset, std::int32_t localId);

// The texture matrix of a local id with its kCellFlip… bits: the tile's rectangle, cut from the
// image past the tileset's margin and with its spacing between tiles, mirrored or with its axes
// swapped inside it (diagonal first, then horizontal and vertical).
glm::mat3 TileTextureMatrix(const TilesetInfo& tileset, const TilesetDrawInfo& info, std::int32_t localId,
                            std::uint8_t flips);

// The cells a draw has to look at: columns [first_column, end_column) of rows [first_row, end_row),
// in the layer's data order. Every cell outside them would be culled.
struct TileCellRange {
    std::size_t first_column = 0;
    std::size_t end_column = 0;
    std::size_t first_row = 0;
    std::size_t end_row = 0;
};

// The cells of `layer` that may be in view through `wvp`, worked out from the view's corners so
// that a draw need not test every cell of a large map. A few cells beyond the view are included
// and left to the per-cell test; a view that is not a flat projection (or is degenerate) keeps
// every cell.
TileCellRange VisibleTileCells(const CTilemapBuffer& map, const LayerInfo& layer, const glm::mat4& wvp);

// The work of one cell of `layer` (a layer of `map`) seen through `wvp`. `infos` keeps the
// tileset infos of this layer draw; start it empty for every draw.
TileCellStep PrepareTileCell(const CTilemapBuffer& map, const LayerInfo& layer, std::size_t cell,
                             const glm::mat4& wvp, TilesetDrawInfos& infos, TileCellDraw& out);

// True when every tileset index of the map has its record and texture; otherwise a failed check
// is reported and the layer is not to be drawn.
bool TilesetTablesSound(const CTilemapBuffer& map);

} // namespace kmr
