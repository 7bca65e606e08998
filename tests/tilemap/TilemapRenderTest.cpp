// The per-cell work of a tile layer draw, headless: the tile's rectangle in its tileset image
// with its flips, the frame an animated tile shows, the tileset a cell takes, and the view test.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <gtest/gtest.h>

#include "TilemapTestSupport.h"
#include "support/RenderWorld.h"
#include "tilemap/TilemapRender.h"

namespace kmr {
namespace {

using test::MapValue;

// A 64 × 64 image of 16-pixel tiles in 4 columns and 4 rows.
MapValue WideTileset(const char* image, int firstgid) {
    return MapValue{{"firstgid", firstgid}, {"image", image},       {"tilewidth", 16}, {"tileheight", 16},
                    {"imagewidth", 64},     {"imageheight", 64},    {"margin", 0},     {"spacing", 0},
                    {"columns", 4},         {"tilecount", 16},      {"name", "wide"}};
}

// A `width` × `height` map of 16-pixel tiles with the one layer "ground" holding `cells`.
MapValue LayerMap(int width, int height, const std::vector<std::uint32_t>& cells) {
    MapValue map = test::TownMap();
    map["width"] = width;
    map["height"] = height;
    map["tilesets"] = MapValue::array({WideTileset("./tiles/wide.png", 1)});
    map["layers"][0]["data"] = cells;
    return map;
}

// The view of a 64 × 64 target, y down, as the layer's world-view-projection.
const glm::mat4 kView64 = glm::ortho(0.0f, 64.0f, 64.0f, 0.0f, -1.0f, 1.0f);

// Where a texture coordinate of the quad lands in the tileset image, in pixels with y down.
glm::vec2 ImagePixel(const glm::mat3& texture, float u, float v) {
    const glm::vec3 uv = texture * glm::vec3(u, v, 1.0f);
    return {uv.x * 64.0f, (1.0f - uv.y) * 64.0f};
}

class TilemapRenderTest : public test::RenderWorld {
protected:
    const LayerInfo& Load(const MapValue& map) {
        buffer = std::make_unique<CTilemapBuffer>();
        EXPECT_TRUE(buffer->loadFromStream(test::MapStream(map.dump()), images.Source()))
            << NHelper::WStringToUtf8(log->Text());
        return buffer->GetLayerInfo(L"ground");
    }

    TileCellStep Prepare(std::size_t cell, TileCellDraw& out, const glm::mat4& wvp = kView64) {
        return PrepareTileCell(*buffer, buffer->GetLayerInfo(L"ground"), cell, wvp, infos, out);
    }

    std::unique_ptr<CTilemapBuffer> buffer;
    test::RecordingImages images;
    TilesetDrawInfos infos;
};

TEST_F(TilemapRenderTest, TheTextureMatrixPicksTheTileAndAppliesItsFlips) {
    const std::uint32_t h = kTileFlipHorizontal;
    const std::uint32_t v = kTileFlipVertical;
    const std::uint32_t d = kTileFlipDiagonal;
    // Corners of a tile's rectangle in the image, in pixels, y down: id 0 is the top-left tile,
    // id 5 one column right and one row down.
    struct Case {
        const char* name;
        std::uint32_t cell;
        glm::vec2 topLeft, topRight, bottomLeft;  // what the quad's corners show
    };
    const glm::vec2 tl{16, 16}, tr{32, 16}, bl{16, 32}, br{32, 32};  // id 5
    const Case cases[] = {
        {"id 0", 1, {0, 0}, {16, 0}, {0, 16}},
        {"id 5", 6, tl, tr, bl},
        {"last id", 16, {48, 48}, {64, 48}, {48, 64}},
        {"horizontal", 6 | h, tr, tl, br},
        {"vertical", 6 | v, bl, br, tl},
        {"diagonal", 6 | d, tl, bl, tr},
        {"horizontal and vertical", 6 | h | v, br, bl, tr},
        {"diagonal and horizontal (a quarter turn clockwise)", 6 | d | h, bl, tl, br},
        {"diagonal and vertical (a quarter turn anticlockwise)", 6 | d | v, tr, br, tl},
        {"all three", 6 | d | h | v, br, tr, bl},
    };
    std::vector<std::uint32_t> cells;
    for (const Case& c : cases) cells.push_back(c.cell);
    Load(LayerMap(static_cast<int>(cells.size()), 1, cells));
    for (std::size_t i = 0; i < cells.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        TileCellDraw draw;
        // Scaled so that the whole row is in view: a culled tile gets no texture matrix.
        ASSERT_EQ(Prepare(i, draw, glm::scale(glm::mat4(1.0f), glm::vec3(1.0f / 256.0f))), TileCellStep::Draw);
        EXPECT_EQ(draw.tileset_index, 0);
        // The quad's top-left corner takes v = 1, its bottom edge v = 0.
        EXPECT_EQ(ImagePixel(draw.texture_matrix, 0, 1), cases[i].topLeft);
        EXPECT_EQ(ImagePixel(draw.texture_matrix, 1, 1), cases[i].topRight);
        EXPECT_EQ(ImagePixel(draw.texture_matrix, 0, 0), cases[i].bottomLeft);
    }
}

TEST_F(TilemapRenderTest, AnAnimatedTileShowsTheFrameItsClockHasReached) {
    MapValue map = LayerMap(3, 1, {1, 3, 4});
    map["tilesets"][0]["tiles"] = MapValue::array({
        {{"id", 0}, {"animation", {{{"tileid", 5}, {"duration", 100}}, {{"tileid", 9}, {"duration", 50}}}}},
        {{"id", 2}, {"animation", MapValue::array()}},
    });
    Load(map);
    const TilesetInfo& tileset = buffer->GetTilesetInfos()[0];
    struct Case {
        double advanceMs;  // added to the clock before the look
        std::int32_t shown;
    };
    const Case cases[] = {
        {0.0, 5},       // a clock at 0 is within the first frame
        {100.0, 5},     // exactly at the first frame's duration: still the first
        {0.5, 9},       // just above: the second
        {49.5, 5},      // the total wraps the clock round to 0
    };
    for (const Case& c : cases) {
        buffer->AdvanceClocks(c.advanceMs);
        EXPECT_EQ(AnimatedTileId(tileset, 0), c.shown) << "after " << c.advanceMs << " more ms";
    }
    EXPECT_EQ(AnimatedTileId(tileset, 2), 2) << "an animation without frames keeps its id";
    EXPECT_EQ(AnimatedTileId(tileset, 3), 3) << "a tile without animation keeps its id";

    // The draw shows the frame's rectangle: id 5 one column right and one row down.
    buffer->AdvanceClocks(50.0);
    TileCellDraw draw;
    ASSERT_EQ(Prepare(0, draw), TileCellStep::Draw);
    EXPECT_EQ(ImagePixel(draw.texture_matrix, 0, 1), glm::vec2(16, 16));
}

TEST_F(TilemapRenderTest, ACellTakesTheTilesetWithTheGreatestFirstIdNotAboveIt) {
    // The last id goes back to the first tileset after two cells of the second.
    MapValue map = LayerMap(5, 1, {1, 16, 17, 20, 2});
    MapValue second = WideTileset("./tiles/second.png", 17);
    second["imageheight"] = 32;  // two rows of tiles
    second["tilecount"] = 8;
    map["tilesets"].push_back(second);
    Load(map);
    struct Case {
        std::int32_t tileset;
        glm::vec2 topLeft;  // in pixels of the image's own height
        float imageHeight;
    };
    const Case cases[] = {
        {0, {0, 0}, 64}, {0, {48, 48}, 64}, {1, {0, 0}, 32}, {1, {48, 0}, 32}, {0, {16, 0}, 64}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        TileCellDraw draw;
        ASSERT_EQ(Prepare(i, draw), TileCellStep::Draw) << i;
        EXPECT_EQ(draw.tileset_index, cases[i].tileset) << i;
        const glm::vec3 uv = draw.texture_matrix * glm::vec3(0, 1, 1);
        EXPECT_EQ(glm::vec2(uv.x * 64.0f, (1.0f - uv.y) * cases[i].imageHeight), cases[i].topLeft) << i;
    }
    EXPECT_EQ(infos.size(), 2u) << "one draw info per tileset";
}

TEST_F(TilemapRenderTest, TilesLandOnTheirCellsAndThoseWellOutOfViewAreCulled) {
    // Two rows of 12 tiles of 16 pixels, wider than the 64-pixel view.
    Load(LayerMap(12, 2, std::vector<std::uint32_t>(24, 1)));
    const float halfTexel = 0.5f / 64.0f;  // the shift in layer pixels the draw keeps
    TileCellDraw draw;
    ASSERT_EQ(Prepare(13, draw), TileCellStep::Draw);
    // Cell 13 is column 1 of row 1: its corner at pixel (16, 16).
    const glm::vec4 corner = draw.transformation * glm::vec4(0, 0, 0, 1);
    const glm::vec4 expected = kView64 * glm::vec4(16.0f - halfTexel, 16.0f - halfTexel, 0, 1);
    EXPECT_NEAR(corner.x, expected.x, 1e-6f);
    EXPECT_NEAR(corner.y, expected.y, 1e-6f);

    // A 16-pixel tile's diagonal on a 64-pixel view is sqrt(2) × 0.5 in device units.
    const float margin = infos.at(0).cull_margin;
    EXPECT_NEAR(margin, 1.0f + std::sqrt(2.0f) * 0.5f, 1e-5f);

    auto stepAt = [&](const glm::vec3& viewShift, std::size_t cell) {
        infos.clear();
        TileCellDraw out;
        return Prepare(cell, out, kView64 * glm::translate(glm::mat4(1.0f), -viewShift));
    };
    // A centre is drawn up to 32 × margin pixels from the view's middle. Cell 5's centre is at
    // x = 88: slide the view so that it lies just inside and just outside that reach.
    const float limit = 88.0f - halfTexel - 32.0f - 32.0f * margin;
    struct Case {
        const char* name;
        glm::vec3 viewShift;
        std::size_t cell;
        TileCellStep step;
    };
    const Case cases[] = {
        {"in view", {0, 0, 0}, 0, TileCellStep::Draw},
        {"beyond the edge by less than a diagonal", {0, 0, 0}, 4, TileCellStep::Draw},
        {"right, just inside", {limit + 0.05f, 0, 0}, 5, TileCellStep::Draw},
        {"right, just outside", {limit - 0.05f, 0, 0}, 5, TileCellStep::Culled},
        {"far right", {0, 0, 0}, 11, TileCellStep::Culled},
        {"far left", {80, 0, 0}, 0, TileCellStep::Culled},
        {"far below", {0, -80, 0}, 12, TileCellStep::Culled},
        {"far above", {0, 100, 0}, 0, TileCellStep::Culled},
    };
    for (const Case& c : cases) EXPECT_EQ(stepAt(c.viewShift, c.cell), c.step) << c.name;
    // A culled tile still names its tileset.
    TileCellDraw culled;
    infos.clear();
    ASSERT_EQ(Prepare(11, culled), TileCellStep::Culled);
    EXPECT_EQ(culled.tileset_index, 0);
}

TEST_F(TilemapRenderTest, TheVisibleRangeHoldsEveryDrawnCellAndLittleMore) {
    // 40 × 30 cells of 16-pixel tiles seen through the 64-pixel view: on a grid of their own size
    // (640 × 480), and on a 7-pixel grid that the tiles overlap (280 × 210).
    constexpr std::size_t kColumns = 40;
    constexpr std::size_t kRows = 30;
    for (const int grid : {16, 7}) {
        SCOPED_TRACE("grid " + std::to_string(grid));
        MapValue map = LayerMap(static_cast<int>(kColumns), static_cast<int>(kRows),
                                std::vector<std::uint32_t>(kColumns * kRows, 1));
        map["tilewidth"] = grid;
        map["tileheight"] = grid;
        Load(map);
        const LayerInfo& layer = buffer->GetLayerInfo(L"ground");
        const float k = static_cast<float>(grid) / 16.0f;
        const auto shift = [k](float x, float y) {
            return glm::translate(glm::mat4(1.0f), glm::vec3(x * k, y * k, 0));
        };
        struct Case {
            const char* name;
            glm::mat4 wvp;
            bool anyDrawn;
        };
        const Case cases[] = {
            {"at the origin", kView64, true},
            {"inside the map", kView64 * shift(-200, -150), true},
            {"over the far corner", kView64 * shift(-610, -450), true},
            {"turned", kView64 * glm::translate(glm::mat4(1.0f), glm::vec3(32, 32, 0)) *
                           glm::rotate(glm::mat4(1.0f), 0.6f, glm::vec3(0, 0, 1)) * shift(-320, -240),
             true},
            {"mirrored and zoomed out", kView64 * glm::scale(glm::mat4(1.0f), glm::vec3(-0.25f, 0.5f, 1)) *
                                            shift(-100, -60),
             true},
            {"left of the map", kView64 * shift(500, 0), false},
            {"below the map", kView64 * shift(0, -900), false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const TileCellRange range = VisibleTileCells(*buffer, layer, c.wvp);
            infos.clear();
            std::size_t minColumn = kColumns, maxColumn = 0, minRow = kRows, maxRow = 0;
            bool drawn = false;
            for (std::size_t cell = 0; cell < kColumns * kRows; ++cell) {
                TileCellDraw draw;
                if (Prepare(cell, draw, c.wvp) != TileCellStep::Draw) continue;
                const std::size_t column = cell % kColumns;
                const std::size_t row = cell / kColumns;
                drawn = true;
                minColumn = std::min(minColumn, column);
                maxColumn = std::max(maxColumn, column);
                minRow = std::min(minRow, row);
                maxRow = std::max(maxRow, row);
                EXPECT_TRUE(column >= range.first_column && column < range.end_column && row >= range.first_row &&
                            row < range.end_row)
                    << "cell " << cell << " draws but lies outside the range";
            }
            ASSERT_EQ(drawn, c.anyDrawn);
            if (!drawn) {
                EXPECT_TRUE(range.first_column == range.end_column || range.first_row == range.end_row)
                    << "a view beside the map walks no cell";
                continue;
            }
            // The range pads the drawn cells by a few cells at most, so a large map is not walked
            // whole.
            EXPECT_LE(minColumn - range.first_column, 3u);
            EXPECT_LE(range.end_column - 1 - maxColumn, 3u);
            EXPECT_LE(minRow - range.first_row, 3u);
            EXPECT_LE(range.end_row - 1 - maxRow, 3u);
        }
    }
}

TEST_F(TilemapRenderTest, TilesAreCutPastTheMarginAndSpacingAndStandOnTheirCellsBottomLeft) {
    // 4 columns of 16-pixel tiles, 3 pixels from the edge and 2 apart: 3 + 4 × 16 + 3 × 2 + 3.
    MapValue map = LayerMap(3, 2, {1, 6, 16, 0, 0, 0});
    map["tilesets"][0]["margin"] = 3;
    map["tilesets"][0]["spacing"] = 2;
    map["tilesets"][0]["imagewidth"] = 76;
    map["tilesets"][0]["imageheight"] = 76;
    map["tilewidth"] = 10;  // a grid smaller than the tiles
    map["tileheight"] = 12;
    Load(map);
    struct Case {
        std::size_t cell;
        glm::vec2 imageTopLeft;  // the tile's top-left pixel in the image, y down
        glm::vec2 layerTopLeft;  // where the tile's top-left corner lands in layer pixels
    };
    const Case cases[] = {
        {0, {3, 3}, {0, 12 - 16}},
        {1, {3 + 18, 3 + 18}, {10, 12 - 16}},      // id 5: column 1, row 1
        {2, {3 + 3 * 18, 3 + 3 * 18}, {20, 12 - 16}}, // id 15: column 3, row 3
    };
    // Scaled so that every tile is in view; the corners are scaled back to layer pixels.
    const glm::mat4 view = glm::scale(glm::mat4(1.0f), glm::vec3(1.0f / 256.0f));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell);
        TileCellDraw draw;
        ASSERT_EQ(Prepare(c.cell, draw, view), TileCellStep::Draw);
        const glm::vec3 uv = draw.texture_matrix * glm::vec3(0, 1, 1);
        EXPECT_NEAR(uv.x * 76.0f, c.imageTopLeft.x, 1e-3f);
        EXPECT_NEAR((1.0f - uv.y) * 76.0f, c.imageTopLeft.y, 1e-3f);
        const glm::vec3 far = draw.texture_matrix * glm::vec3(1, 0, 1);
        EXPECT_NEAR(far.x * 76.0f, c.imageTopLeft.x + 16.0f, 1e-3f) << "a whole tile wide";
        EXPECT_NEAR((1.0f - far.y) * 76.0f, c.imageTopLeft.y + 16.0f, 1e-3f) << "a whole tile high";

        const glm::vec4 corner = draw.transformation * glm::vec4(0, 0, 0, 1) * 256.0f;
        const float halfTexel = 0.5f / 76.0f;
        EXPECT_NEAR(corner.x, c.layerTopLeft.x - halfTexel, 1e-3f);
        EXPECT_NEAR(corner.y, c.layerTopLeft.y - halfTexel, 1e-3f);
        const glm::vec4 opposite = draw.transformation * glm::vec4(1, 1, 0, 1) * 256.0f;
        EXPECT_NEAR(opposite.x - corner.x, 16.0f, 1e-3f) << "the tile keeps its own size";
        EXPECT_NEAR(opposite.y - corner.y, 16.0f, 1e-3f);
    }
}

TEST_F(TilemapRenderTest, AViewThatIsNotAFlatProjectionWalksEveryCell) {
    Load(LayerMap(6, 4, std::vector<std::uint32_t>(24, 1)));
    const LayerInfo& layer = buffer->GetLayerInfo(L"ground");
    const glm::mat4 perspective = glm::perspective(1.0f, 1.0f, 0.1f, 100.0f) *
                                  glm::rotate(glm::mat4(1.0f), 0.5f, glm::vec3(1, 0, 0)) *
                                  glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, -50));
    const glm::mat4 collapsed = glm::scale(glm::mat4(1.0f), glm::vec3(0, 1, 1));
    for (const glm::mat4& wvp : {perspective, collapsed}) {
        const TileCellRange range = VisibleTileCells(*buffer, layer, wvp);
        EXPECT_EQ(range.first_column, 0u);
        EXPECT_EQ(range.end_column, 6u);
        EXPECT_EQ(range.first_row, 0u);
        EXPECT_EQ(range.end_row, 4u);
    }
}

TEST_F(TilemapRenderTest, EmptyCellsAreSkippedAndTheTablesAreSound) {
    Load(LayerMap(2, 1, {0, 1}));
    TileCellDraw draw;
    EXPECT_EQ(Prepare(0, draw), TileCellStep::Empty);
    EXPECT_TRUE(infos.empty()) << "an empty cell computes nothing";
    EXPECT_EQ(Prepare(1, draw), TileCellStep::Draw);
    EXPECT_TRUE(TilesetTablesSound(*buffer));
    EXPECT_EQ(log->Text().find(L"FAILED CHECK"), std::wstring::npos);
}

} // namespace
} // namespace kmr
