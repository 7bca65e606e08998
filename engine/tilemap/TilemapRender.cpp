#include "tilemap/TilemapRender.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "foundation/Log.h"
#include "tilemap/TilemapBuffer.h"

namespace kmr {

namespace {

// The draw's checks are reported under the draw's name, which is what a reader of the log greps.
void ReportTileDrawCheck(const char* condition, int line, const std::string& info) {
    ReportFailedCheck(condition, __FILE__, line, "RenderLayer_Actual", info);
    detail::BreakIfDebugging();
}

glm::mat3 TileTranslation2D(float x, float y) {
    glm::mat3 m(1.0f);
    m[2] = glm::vec3(x, y, 1.0f);
    return m;
}

glm::mat3 TileScaling2D(float x, float y) {
    glm::mat3 m(1.0f);
    m[0][0] = x;
    m[1][1] = y;
    return m;
}

glm::vec2 ProjectTilePoint(const glm::mat4& m, float x, float y) {
    const glm::vec4 p = m * glm::vec4(x, y, 0.0f, 1.0f);
    return glm::vec2(p.x, p.y) / p.w;
}

// The flips in the quad's texture coordinates. They are stated in the tile's own pixels (y down),
// where the editor of the maps applies them, and carried over to u, v (v up) by mirroring v on
// both sides.
glm::mat3 TileFlipMatrix(std::uint8_t flips) {
    if (flips == 0) return glm::mat3(1.0f);
    const glm::mat3 mirrorU = TileTranslation2D(1.0f, 0.0f) * TileScaling2D(-1.0f, 1.0f);
    const glm::mat3 mirrorV = TileTranslation2D(0.0f, 1.0f) * TileScaling2D(1.0f, -1.0f);
    glm::mat3 swapAxes(0.0f);
    swapAxes[0][1] = 1.0f;
    swapAxes[1][0] = 1.0f;
    swapAxes[2][2] = 1.0f;
    // The displayed pixel q shows the tile's pixel Swap(H(V(q))): the image was swapped first,
    // so its coordinate map runs last.
    glm::mat3 flip(1.0f);
    if ((flips & kCellFlipVertical) != 0) flip = mirrorV * flip;
    if ((flips & kCellFlipHorizontal) != 0) flip = mirrorU * flip;
    if ((flips & kCellFlipDiagonal) != 0) flip = swapAxes * flip;
    return mirrorV * flip * mirrorV;
}

} // namespace

TilesetDrawInfo MakeTilesetDrawInfo(const CTilemapBuffer& map, const TilesetInfo& tileset, const glm::mat4& wvp) {
    TilesetDrawInfo info;
    const auto imageWidth = static_cast<float>(tileset.imagewidth);
    const auto imageHeight = static_cast<float>(tileset.imageheight);
    const auto tileWidth = static_cast<float>(tileset.tilewidth);
    const auto tileHeight = static_cast<float>(tileset.tileheight);
    info.texture_base = TileScaling2D(tileWidth / imageWidth, tileHeight / imageHeight);
    const glm::mat4 placement =
        wvp * glm::translate(glm::mat4(1.0f), glm::vec3(-0.5f / imageWidth, -0.5f / imageHeight, 0.0f));
    // The map editor stands a tile on the bottom-left corner of its cell, then moves it by the
    // tileset's offset.
    const auto rise = static_cast<float>(map.GetTileHeight() - tileset.tileheight);
    const glm::vec3 offset(static_cast<float>(tileset.tileoffsetx), rise + static_cast<float>(tileset.tileoffsety), 0.0f);
    info.transform_base = placement * glm::translate(glm::mat4(1.0f), offset) *
                          glm::scale(glm::mat4(1.0f), glm::vec3(tileWidth, tileHeight, 1.0f));
    info.cell_step_x = placement[0] * static_cast<float>(map.GetTileWidth());
    info.cell_step_y = placement[1] * static_cast<float>(map.GetTileHeight());
    const glm::vec2 diagonal =
        ProjectTilePoint(info.transform_base, 1.0f, 1.0f) - ProjectTilePoint(info.transform_base, 0.0f, 0.0f);
    info.cull_margin = 1.0f + glm::length(diagonal);
    return info;
}

std::int32_t AnimatedTileId(const TilesetInfo& tileset, std::int32_t localId) {
    const auto found = tileset.animations.find(localId);
    if (found == tileset.animations.end()) return localId;
    const TileAnimation& animation = found->second;
    float sum = 0.0f;
    for (const TileAnimationFrame& frame : animation.frames) {
        sum += frame.duration_ms;
        if (sum >= animation.elapsed_ms) return frame.tileid;
    }
    return localId;
}

glm::mat3 TileTextureMatrix(const TilesetInfo& tileset, const TilesetDrawInfo& info, std::int32_t localId,
                            std::uint8_t flips) {
    // The tile's top-left pixel in the image, y down; v counts from the image's bottom edge.
    const std::int64_t column = localId % tileset.columns;
    const std::int64_t row = localId / tileset.columns;
    const std::int64_t left = tileset.margin + column * (std::int64_t{tileset.tilewidth} + tileset.spacing);
    const std::int64_t top = tileset.margin + row * (std::int64_t{tileset.tileheight} + tileset.spacing);
    const auto u = static_cast<float>(static_cast<double>(left) / tileset.imagewidth);
    const auto v = static_cast<float>(static_cast<double>(tileset.imageheight - top - tileset.tileheight) /
                                      tileset.imageheight);
    return TileTranslation2D(u, v) * info.texture_base * TileFlipMatrix(flips);
}

TilesetDrawInfo& TilesetDrawInfos::InfoFor(const CTilemapBuffer& map, std::int32_t tilesetIndex,
                                           const TilesetInfo& tileset, const glm::mat4& wvp) {
    auto found = _infos.find(tilesetIndex);
    if (found == _infos.end()) found = _infos.emplace(tilesetIndex, MakeTilesetDrawInfo(map, tileset, wvp)).first;
    return found->second;
}

TileCellRange VisibleTileCells(const CTilemapBuffer& map, const LayerInfo& layer, const glm::mat4& wvp) {
    if (map.GetWidth() <= 0 || layer.cells.empty()) return {};
    const auto columns = static_cast<std::size_t>(map.GetWidth());
    const std::size_t rows = (layer.cells.size() + columns - 1) / columns;
    const TileCellRange all{0, columns, 0, rows};
    // Without a tileset every tile fails its checks, which the per-cell work reports.
    if (map.GetTilesetInfos().empty()) return all;

    // A cell (x, y) is drawn when its tile's centre, base × (½, ½) + x × step x + y × step y,
    // lands within the margin of the view. With a constant w that is a parallelogram of cells,
    // whose corners bound them; the union over the tilesets covers tiles of every size.
    double minU = std::numeric_limits<double>::infinity();
    double maxU = -minU;
    double minV = minU;
    double maxV = -minU;
    for (const TilesetInfo& tileset : map.GetTilesetInfos()) {
        const TilesetDrawInfo info = MakeTilesetDrawInfo(map, tileset, wvp);
        const glm::mat4& base = info.transform_base;
        if (base[0].w != 0.0f || base[1].w != 0.0f || info.cell_step_x.w != 0.0f || info.cell_step_y.w != 0.0f) {
            return all;
        }
        const glm::vec4 centre = base[3] + (base[0] + base[1]) * 0.5f;
        const double a = info.cell_step_x.x;
        const double b = info.cell_step_y.x;
        const double c = info.cell_step_x.y;
        const double d = info.cell_step_y.y;
        const double determinant = a * d - b * c;
        const double reach = static_cast<double>(info.cull_margin) * std::abs(static_cast<double>(centre.w));
        if (!std::isfinite(determinant) || determinant == 0.0 || !std::isfinite(reach) || reach <= 0.0) return all;
        for (const double sx : {-1.0, 1.0}) {
            for (const double sy : {-1.0, 1.0}) {
                const double px = sx * reach - static_cast<double>(centre.x);
                const double py = sy * reach - static_cast<double>(centre.y);
                const double u = (d * px - b * py) / determinant;
                const double v = (a * py - c * px) / determinant;
                if (!std::isfinite(u) || !std::isfinite(v)) return all;
                minU = std::min(minU, u);
                maxU = std::max(maxU, u);
                minV = std::min(minV, v);
                maxV = std::max(maxV, v);
            }
        }
    }
    // A cell beyond each side absorbs the rounding of the per-cell test, which runs in float.
    const auto clampTo = [](double value, std::size_t low, std::size_t high) {
        return static_cast<std::size_t>(std::clamp(value, static_cast<double>(low), static_cast<double>(high)));
    };
    TileCellRange range;
    range.first_column = clampTo(std::floor(minU - 1.0), 0, columns);
    range.end_column = clampTo(std::ceil(maxU) + 2.0, range.first_column, columns);
    range.first_row = clampTo(std::floor(minV - 1.0), 0, rows);
    range.end_row = clampTo(std::ceil(maxV) + 2.0, range.first_row, rows);
    return range;
}

TileCellStep PrepareTileCell(const CTilemapBuffer& map, const LayerInfo& layer, std::size_t cell,
                             const glm::mat4& wvp, TilesetDrawInfos& infos, TileCellDraw& out) {
    const std::int32_t gid = layer.cells[cell];
    if (gid == 0) return TileCellStep::Empty;

    const auto& tilesets = map.GetTilesetInfos();
    TilesetDrawInfos::LastTileset& last = infos._last;
    if (gid < last.first_id || gid >= last.end_id) {
        const auto& firstIds = map.GetFirstgidToTileset();
        auto iter = firstIds.upper_bound(gid);
        const std::int32_t endId = iter == firstIds.end() ? std::numeric_limits<std::int32_t>::max() : iter->first;
        if (iter == firstIds.begin()) {
            ReportTileDrawCheck("iter != _firstgid_to_tileset_filepath.begin()", __LINE__,
                                fmt::format("tile_info: {}, _firstgid_to_tileset_filepath.size(): {}", gid,
                                            firstIds.size()));
            return TileCellStep::Stop;
        }
        --iter;
        if (iter->first > gid) {
            ReportTileDrawCheck("iter->first <= tile_info", __LINE__,
                                fmt::format("tile_info: {}, iter->first: {}", gid, iter->first));
            return TileCellStep::Stop;
        }

        const std::int32_t tilesetIndex = iter->second;
        if (tilesetIndex < 0 || tilesetIndex >= static_cast<std::int32_t>(tilesets.size())) {
            ReportTileDrawCheck("tileset_index >= 0 && tileset_index < static_cast<int>(_tileset_infos.size())",
                                __LINE__, fmt::format("tileset_index: {}", tilesetIndex));
            return TileCellStep::Stop;
        }
        const TilesetDrawInfo& info =
            infos.InfoFor(map, tilesetIndex, tilesets[static_cast<std::size_t>(tilesetIndex)], wvp);
        if (tilesetIndex >= static_cast<std::int32_t>(map.GetTilesetTextures().size())) {
            ReportTileDrawCheck("tileset_index >= 0 && tileset_index < static_cast<int>(_tileset_textures.size())",
                                __LINE__, std::string());
            return TileCellStep::Stop;
        }
        // Kept only once every check has passed, so a failing id is checked (and reported) anew.
        last = {iter->first, endId, tilesetIndex, &info};
    }
    const TilesetInfo& tileset = tilesets[static_cast<std::size_t>(last.index)];
    const TilesetDrawInfo& info = *last.info;
    out.tileset_index = last.index;

    // Most cells of a large map are out of view: the view test comes first and reads only the
    // translation column, so a culled cell costs no matrix product: the cell only moves the
    // base's translation by whole steps of the map's grid.
    const glm::mat4& base = info.transform_base;
    const auto width = static_cast<std::size_t>(map.GetWidth());
    const auto x = static_cast<float>(cell % width);
    const auto y = static_cast<float>(cell / width);
    const glm::vec4 origin = info.cell_step_x * x + info.cell_step_y * y + base[3];
    const glm::vec4 centre = base[0] * 0.5f + base[1] * 0.5f + origin;
    const float margin = info.cull_margin;
    const float cx = centre.x / centre.w;
    const float cy = centre.y / centre.w;
    if (cx > margin || cx < -margin || cy > margin || cy < -margin) return TileCellStep::Culled;

    out.transformation = base;
    out.transformation[3] = origin;
    const std::int32_t localId = AnimatedTileId(tileset, gid - last.first_id);
    out.texture_matrix = TileTextureMatrix(tileset, info, localId, layer.FlipsAt(cell));
    return TileCellStep::Draw;
}

bool TilesetTablesSound(const CTilemapBuffer& map) {
    const auto infos = map.GetTilesetInfos().size();
    const auto textures = map.GetTilesetTextures().size();
    for (const auto& [firstId, tilesetIndex] : map.GetFirstgidToTileset()) {
        if (static_cast<std::int32_t>(infos) > tilesetIndex && static_cast<std::int32_t>(textures) > tilesetIndex) {
            continue;
        }
        ReportTileDrawCheck("static_cast<int>(_tileset_infos.size()) > tileset_index && "
                            "static_cast<int>(_tileset_textures.size()) > tileset_index",
                            __LINE__,
                            fmt::format("tileset_index: {} _tileset_infos.size(): {}, _tileset_textures.size(): {}",
                                        tilesetIndex, infos, textures));
        return false;
    }
    return true;
}

} // namespace kmr
