// Tile layers drawn for real into the render manager's 64 × 64 target and read back: where the
// tiles land, animated, flipped and culled tiles, two tilesets in one layer, the blend state left
// behind and the map's debug box.

#include <GLES3/gl3.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render_gl/PictureObjectGlWorld.h"
#include "support/GlEnvironment.h"
#include "runtime/Clock.h"
#include "scene/Transform.h"
#include "tilemap/Tilemap.h"
#include "tilemap/TilemapBuffer.h"
#include "tilemap/TilemapBufferMgr.h"
#include "tilemap/TilemapRender.h"

namespace kmr {
namespace {

const CoreMath::Colour kBlack(0, 0, 0, 255);
const CoreMath::Colour kRed(255, 0, 0, 255);
const CoreMath::Colour kGreen(0, 255, 0, 255);
const CoreMath::Colour kBlue(0, 0, 255, 255);
const CoreMath::Colour kYellow(255, 255, 0, 255);
const CoreMath::Colour kMagenta(255, 0, 255, 255);

// The tile ids' flip bits as the map file writes them.
constexpr std::uint32_t kH = 0x80000000u;
constexpr std::uint32_t kV = 0x40000000u;
constexpr std::uint32_t kD = 0x20000000u;

struct TilesetSpec {
    const char* image;
    int firstgid;
    int side;      // of the square image, in pixels
    int columns;   // of 8-pixel tiles
    std::string tiles = "[]";
};

// A map of 8-pixel tiles with one tile layer "ground" of width × height cells.
std::string MapJson(int width, int height, const std::vector<TilesetSpec>& tilesets,
                    const std::vector<std::uint32_t>& cells, bool visible = true) {
    std::string text = R"({"infinite":false,"orientation":"orthogonal","width":)" + std::to_string(width) +
                       R"(,"height":)" + std::to_string(height) + R"(,"tilewidth":8,"tileheight":8,"tilesets":[)";
    for (std::size_t i = 0; i < tilesets.size(); ++i) {
        const TilesetSpec& t = tilesets[i];
        const int count = t.columns * t.columns;
        text += std::string(i ? "," : "") + R"({"firstgid":)" + std::to_string(t.firstgid) + R"(,"image":"./)" +
                t.image + R"(","tilewidth":8,"tileheight":8,"imagewidth":)" + std::to_string(t.side) +
                R"(,"imageheight":)" + std::to_string(t.side) + R"(,"margin":0,"spacing":0,"columns":)" +
                std::to_string(t.columns) + R"(,"tilecount":)" + std::to_string(count) + R"(,"tiles":)" + t.tiles + "}";
    }
    text += R"(],"layers":[{"name":"ground","type":"tilelayer","visible":)" + std::string(visible ? "true" : "false") +
            R"(,"data":[)";
    for (std::size_t i = 0; i < cells.size(); ++i) text += (i ? "," : "") + std::to_string(cells[i]);
    return text + "]}]}";
}

// A tileset of `columns` × `rows` tiles of tw × th pixels, cut past `margin` with `spacing`
// between tiles; `extra` adds keys (",\"transparentcolor\":\"#ff00ff\"").
std::string TilesetJson(const char* image, int tw, int th, int margin, int spacing, int columns, int rows,
                        const std::string& extra = {}) {
    const int width = 2 * margin + columns * tw + (columns - 1) * spacing;
    const int height = 2 * margin + rows * th + (rows - 1) * spacing;
    return R"({"firstgid":1,"image":")" + std::string(image) + R"(","tilewidth":)" + std::to_string(tw) +
           R"(,"tileheight":)" + std::to_string(th) + R"(,"imagewidth":)" + std::to_string(width) +
           R"(,"imageheight":)" + std::to_string(height) + R"(,"margin":)" + std::to_string(margin) +
           R"(,"spacing":)" + std::to_string(spacing) + R"(,"columns":)" + std::to_string(columns) +
           R"(,"tilecount":)" + std::to_string(columns * rows) + extra + "}";
}

// A map of width × height cells of grid × grid pixels with the one tileset and the tile layer
// "ground"; `layerExtra` adds keys to the layer.
std::string GridMapJson(int width, int height, int grid, const std::string& tileset,
                        const std::vector<std::uint32_t>& cells, const std::string& layerExtra = {}) {
    std::string text = R"({"infinite":false,"orientation":"orthogonal","width":)" + std::to_string(width) +
                       R"(,"height":)" + std::to_string(height) + R"(,"tilewidth":)" + std::to_string(grid) +
                       R"(,"tileheight":)" + std::to_string(grid) + R"(,"tilesets":[)" + tileset +
                       R"(],"layers":[{"name":"ground","type":"tilelayer","visible":true)" + layerExtra +
                       R"(,"data":[)";
    for (std::size_t i = 0; i < cells.size(); ++i) text += (i ? "," : "") + std::to_string(cells[i]);
    return text + "]}]}";
}

class TilemapLayerGlTest : public test::PictureObjectGlWorld {
protected:
    void SetUp() override {
        SetClockSource([this] { return _nowNs; });
        PictureObjectGlWorld::SetUp();
        if (HasFatalFailure()) return;
        CTilemapBufferMgr::CreateInstance();
        // Four tiles of 8 pixels: red, green (top row), blue, yellow (bottom row).
        WriteTiles("Maps/quad.png", 16, [](int x, int y) {
            const CoreMath::Colour row0[] = {kRed, kGreen};
            const CoreMath::Colour row1[] = {kBlue, kYellow};
            return (y < 8 ? row0 : row1)[x < 8 ? 0 : 1];
        });
        // One tile whose quarters are red, green (top), blue, yellow (bottom).
        WriteTiles("Maps/corners.png", 8, [](int x, int y) {
            const CoreMath::Colour row0[] = {kRed, kGreen};
            const CoreMath::Colour row1[] = {kBlue, kYellow};
            return (y < 4 ? row0 : row1)[x < 4 ? 0 : 1];
        });
        WriteTiles("Maps/magenta.png", 8, [](int, int) { return kMagenta; });
        WriteTiles("Maps/half.png", 8, [](int, int) { return CoreMath::Colour(0, 0, 255, 128); });
    }
    void TearDown() override {
        _layer.reset();
        _map.reset();
        if (CTilemapBufferMgr::Exists()) CTilemapBufferMgr::DestroyInstance();
        PictureObjectGlWorld::TearDown();
        SetClockSource({});
    }

    template <typename ColourAt>
    void WriteTiles(const std::string& name, int side, ColourAt colour_at) {
        std::vector<std::uint8_t> pixels;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const CoreMath::Colour c = colour_at(x, y);
                for (const float channel : {c.r, c.g, c.b, c.a}) pixels.push_back(static_cast<std::uint8_t>(channel));
            }
        }
        WriteData(name, Png(platform::PixelFormat::RGBA8, side, side, pixels));
    }

    // Reads the map through the map object and keeps its one layer, placed at (x, y).
    NTilelayer& Layer(const std::string& json, float x, float y) {
        WriteData("Maps/m" + std::to_string(++_maps) + ".json", json);
        _map = NTilemap::Create(L"map", L"m" + std::to_wstring(_maps) + L".json", 0);
        EXPECT_TRUE(_map) << NHelper::WStringToUtf8(log->Text());
        if (!_map) throw std::runtime_error("no map");
        _layer = std::dynamic_pointer_cast<NTilelayer>(Component<CNode>(*_map).GetChildren().at(0));
        Component<CTransform>(*_layer).SetPositionXY({x, y});
        return *_layer;
    }

    static std::int32_t TileCount() {
        const auto& counts = CRenderMgr::GetInstance().GetRenderCountsByLabel();
        const auto found = counts.find(kTileDrawCountLabel);
        return found == counts.end() ? 0 : found->second;
    }
    // Tiles counted since the last DrawAlone began.
    std::int32_t TilesDrawn() const { return TileCount() - _countBefore; }
    // Clears the target, then draws the layer.
    void DrawAlone(NTilelayer& layer) {
        Clear(kBlack);
        _countBefore = TileCount();
        layer.Draw();
    }

    void Tick(int ms) {
        _nowNs += std::int64_t{ms} * 1'000'000;
        CTimeMgr::GetInstance().AddUpdateFrame();
        CTilemapBufferMgr::GetInstance().UpdateBuffers();
    }

    std::shared_ptr<NTilemap> _map;
    std::shared_ptr<NTilelayer> _layer;
    std::int32_t _countBefore = 0;

private:
    int _maps = 0;
    std::int64_t _nowNs = 1'000'000'000;
};

TEST_F(TilemapLayerGlTest, FourTilesLandRowByRowFromTheTopLeftAtTheLayersPosition) {
    NTilelayer& layer = Layer(MapJson(2, 2, {{"quad.png", 1, 16, 2}}, {1, 2, 3, 4}), 8, 16);
    DrawAlone(layer);
    const Pixels pixels;
    ExpectColour(pixels.At(12, 20), kRed, "top left");
    ExpectColour(pixels.At(20, 20), kGreen, "top right");
    ExpectColour(pixels.At(12, 28), kBlue, "bottom left");
    ExpectColour(pixels.At(20, 28), kYellow, "bottom right");
    // The edges of the 16 × 16 layer, inside and out.
    ExpectColour(pixels.At(8, 16), kRed, "first pixel");
    ExpectColour(pixels.At(23, 31), kYellow, "last pixel");
    ExpectColour(pixels.At(7, 20), kBlack, "left of the layer");
    ExpectColour(pixels.At(24, 28), kBlack, "right of the layer");
    ExpectColour(pixels.At(12, 15), kBlack, "above the layer");
    ExpectColour(pixels.At(12, 32), kBlack, "below the layer");
    EXPECT_EQ(TilesDrawn(), 4);
}

TEST_F(TilemapLayerGlTest, AnInvisibleLayerDrawsNeitherTilesNorItsBox) {
    CoreHelper::CoreVars().editorBoundingBoxDisplay = true;
    NTilelayer& layer = Layer(MapJson(2, 2, {{"quad.png", 1, 16, 2}}, {1, 2, 3, 4}, false), 8, 8);
    DrawAlone(layer);
    const Pixels pixels;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            if (pixels.At(x, y) != kBlack) ADD_FAILURE() << "drawn at " << x << "," << y;
        }
    }
    EXPECT_EQ(TilesDrawn(), 0);
    CoreHelper::CoreVars().editorBoundingBoxDisplay = false;
}

TEST_F(TilemapLayerGlTest, AnAnimatedTileShowsItsNextFrameOnceTheFirstHasRunItsDuration) {
    const std::string tiles = R"([{"id":0,"animation":[{"tileid":0,"duration":100},{"tileid":1,"duration":50}]}])";
    NTilelayer& layer = Layer(MapJson(1, 1, {{"quad.png", 1, 16, 2, tiles}}, {1}), 0, 0);
    struct Step {
        int ms;
        CoreMath::Colour shown;
    };
    // At exactly 100 ms the first frame still shows; past it the second; at 150 ms it starts over.
    for (const Step& step : {Step{0, kRed}, Step{60, kRed}, Step{40, kRed}, Step{1, kGreen}, Step{48, kGreen},
                             Step{1, kRed}}) {
        Tick(step.ms);
        DrawAlone(layer);
        ExpectColour(Pixels().At(4, 4), step.shown, "after " + std::to_string(step.ms) + " ms more");
    }
}

TEST_F(TilemapLayerGlTest, CellsOfTwoTilesetsInTurnTakeTheirOwnImages) {
    NTilelayer& layer =
        Layer(MapJson(5, 1, {{"quad.png", 1, 16, 2}, {"magenta.png", 5, 8, 1}}, {1, 5, 2, 5, 4}), 0, 0);
    DrawAlone(layer);
    const Pixels pixels;
    const CoreMath::Colour expected[] = {kRed, kMagenta, kGreen, kMagenta, kYellow};
    for (int i = 0; i < 5; ++i) ExpectColour(pixels.At(8 * i + 4, 4), expected[i], "cell " + std::to_string(i));
    EXPECT_EQ(TilesDrawn(), 5);
}

TEST_F(TilemapLayerGlTest, FlippedTilesShowTheirTileMirroredOrTurned) {
    struct Case {
        std::uint32_t flips;
        CoreMath::Colour topLeft, topRight, bottomLeft, bottomRight;
    };
    const Case cases[] = {
        {0, kRed, kGreen, kBlue, kYellow},
        {kH, kGreen, kRed, kYellow, kBlue},
        {kV, kBlue, kYellow, kRed, kGreen},
        {kH | kV, kYellow, kBlue, kGreen, kRed},
        {kD, kRed, kBlue, kGreen, kYellow},
        // Diagonal then horizontal: a quarter turn clockwise.
        {kD | kH, kBlue, kRed, kYellow, kGreen},
    };
    std::vector<std::uint32_t> cells;
    for (const Case& c : cases) cells.push_back(1u | c.flips);
    NTilelayer& layer = Layer(MapJson(static_cast<int>(cells.size()), 1, {{"corners.png", 1, 8, 1}}, cells), 0, 8);
    DrawAlone(layer);
    const Pixels pixels;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const int x = 8 * static_cast<int>(i);
        const std::string where = "flips " + std::to_string(c.flips >> 29);
        ExpectColour(pixels.At(x + 2, 10), c.topLeft, where + " top left");
        ExpectColour(pixels.At(x + 6, 10), c.topRight, where + " top right");
        ExpectColour(pixels.At(x + 2, 14), c.bottomLeft, where + " bottom left");
        ExpectColour(pixels.At(x + 6, 14), c.bottomRight, where + " bottom right");
    }
    EXPECT_EQ(TilesDrawn(), static_cast<std::int32_t>(std::size(cases)));
}

TEST_F(TilemapLayerGlTest, TilesWellOutsideTheViewAreNotDrawn) {
    // A layer of another tileset drawn first leaves its texture bound: the first tile that draws
    // must bind its own although culled tiles of its tileset came before it.
    DrawAlone(Layer(MapJson(1, 1, {{"magenta.png", 1, 8, 1}}, {1}), 0, 0));
    // Ten tiles from x = -50: the centres of the first five lie more than a tile's diagonal left
    // of the view; the sixth, just outside the view, is drawn, as are the four inside.
    NTilelayer& layer = Layer(MapJson(10, 1, {{"quad.png", 1, 16, 2}}, std::vector<std::uint32_t>(10, 2)), -50, 0);
    DrawAlone(layer);
    EXPECT_EQ(TilesDrawn(), 5);
    const Pixels pixels;
    ExpectColour(pixels.At(0, 4), kGreen, "the tile across the edge");
    ExpectColour(pixels.At(29, 4), kGreen, "the last tile");
    ExpectColour(pixels.At(30, 4), kBlack, "past the layer");

    // Moved so that every centre lies within a diagonal of the view (the last at x = 68), every
    // tile draws.
    Component<CTransform>(layer).SetPositionXY({-8.0f, 0.0f});
    DrawAlone(layer);
    EXPECT_EQ(TilesDrawn(), 10);
}

TEST_F(TilemapLayerGlTest, TilesBlendNormallyAndTheManagersBlendModeHoldsAfterTheLayer) {
    NTilelayer& layer = Layer(MapJson(1, 1, {{"half.png", 1, 8, 1}}, {1}), 0, 0);
    CRenderMgr& render = CRenderMgr::GetInstance();
    Clear(CoreMath::Colour(255, 255, 255, 255));
    // A drawer before left additive blending applied.
    render.SetBlendMode(kBlendModeAdd);
    _countBefore = TileCount();
    layer.Draw();
    EXPECT_EQ(TilesDrawn(), 1);
    // Half blue over white.
    ExpectColour(Pixels().At(4, 4), CoreMath::Colour(127, 127, 255, 255), "blended", 2.0f);
    GLint src = 0;
    GLint dst = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &src);
    glGetIntegerv(GL_BLEND_DST_RGB, &dst);
    EXPECT_EQ(render.GetBlendMode(), kBlendModeNormal);
    EXPECT_EQ(src, GL_SRC_ALPHA);
    EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
}

TEST_F(TilemapLayerGlTest, TheMapsBoxShowsOnlyWithTheBoundingBoxView) {
    // A map of empty cells: only the box can draw.
    NTilelayer& layer = Layer(MapJson(4, 4, {{"quad.png", 1, 16, 2}}, std::vector<std::uint32_t>(16, 0)), 16, 16);
    auto drawnPixels = [&] {
        DrawAlone(layer);
        const Pixels pixels;
        int drawn = 0;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) drawn += pixels.At(x, y) != kBlack ? 1 : 0;
        }
        return drawn;
    };
    EXPECT_EQ(drawnPixels(), 0);
    CoreHelper::CoreVars().editorBoundingBoxDisplay = true;
    const int withBox = drawnPixels();
    CoreHelper::CoreVars().editorBoundingBoxDisplay = false;
    EXPECT_GT(withBox, 0);
    // Only the outline of the 32 × 32 map.
    EXPECT_LT(withBox, 32 * 32 / 2);
    DrawAlone(layer);
    const Pixels pixels;
    ExpectColour(pixels.At(32, 32), kBlack, "inside the box");
    EXPECT_EQ(TilesDrawn(), 0);
}

TEST_F(TilemapLayerGlTest, TilesAreCutPastTheTilesetsMarginAndSpacing) {
    // Four 8-pixel tiles 1 pixel from the image's edge and 2 apart; the margin and the spacing
    // are magenta, which a tile cut as if they were not there would show.
    const CoreMath::Colour tiles[2][2] = {{kRed, kGreen}, {kBlue, kYellow}};
    WriteTiles("Maps/spaced.png", 20, [&](int x, int y) {
        const int inX = x - 1;
        const int inY = y - 1;
        if (inX < 0 || inY < 0 || inX % 10 >= 8 || inY % 10 >= 8 || inX >= 18 || inY >= 18) return kMagenta;
        // The tiles' top-left pixel is white, so a tile shifted by a pixel shows.
        if (inX % 10 == 0 && inY % 10 == 0) return CoreMath::Colour(255, 255, 255, 255);
        return tiles[inY / 10][inX / 10];
    });
    NTilelayer& layer = Layer(GridMapJson(2, 2, 8, TilesetJson("spaced.png", 8, 8, 1, 2, 2, 2), {1, 2, 3, 4}), 8, 16);
    DrawAlone(layer);
    const Pixels pixels;
    for (int cell = 0; cell < 4; ++cell) {
        const int left = 8 + 8 * (cell % 2);
        const int top = 16 + 8 * (cell / 2);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                const CoreMath::Colour expected =
                    x == 0 && y == 0 ? CoreMath::Colour(255, 255, 255, 255) : tiles[cell / 2][cell % 2];
                if (pixels.At(left + x, top + y) != expected) {
                    ADD_FAILURE() << "cell " << cell << " pixel " << x << "," << y;
                    return;
                }
            }
        }
    }
    EXPECT_EQ(TilesDrawn(), 4);
}

TEST_F(TilemapLayerGlTest, LayerOpacityAndTheTransparentColourShowThroughToWhatLiesBelow) {
    // One tile: its left half the transparent colour, its right half green; a second tile of a
    // colour one step off the transparent one, which must still draw.
    WriteTiles("Maps/keyed.png", 16, [](int x, int y) {
        if (y >= 8) return CoreMath::Colour(254, 0, 255, 255);
        return x < 4 || (x >= 8 && x < 12) ? kMagenta : kGreen;
    });
    const std::string keyed = TilesetJson("keyed.png", 8, 8, 0, 0, 2, 2, R"(,"transparentcolor":"#ff00ff")");
    struct Case {
        const char* name;
        std::string layerExtra;
        CoreMath::Colour keyedHalf, greenHalf, offKey;
    };
    const CoreMath::Colour white(255, 255, 255, 255);
    const Case cases[] = {
        {"opaque", R"(,"opacity":1)", white, kGreen, CoreMath::Colour(254, 0, 255, 255)},
        {"half opacity", R"(,"opacity":0.5)", white, CoreMath::Colour(127, 255, 127, 255),
         CoreMath::Colour(254, 127, 255, 255)},
        {"hidden by opacity 0", R"(,"opacity":0)", white, white, white},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NTilelayer& layer = Layer(GridMapJson(2, 1, 8, keyed, {1, 3}, c.layerExtra), 0, 0);
        Clear(white);
        _countBefore = TileCount();
        layer.Draw();
        const Pixels pixels;
        ExpectColour(pixels.At(2, 4), c.keyedHalf, "the transparent colour", 2.0f);
        ExpectColour(pixels.At(6, 4), c.greenHalf, "green", 2.0f);
        ExpectColour(pixels.At(12, 4), c.offKey, "one step off the transparent colour", 2.0f);
    }
    // Without the key the same tile draws its magenta.
    NTilelayer& plain = Layer(GridMapJson(1, 1, 8, TilesetJson("keyed.png", 8, 8, 0, 0, 2, 2), {1}), 0, 0);
    Clear(white);
    plain.Draw();
    ExpectColour(Pixels().At(2, 4), kMagenta, "no transparent colour");
}

TEST_F(TilemapLayerGlTest, TilesLargerThanTheGridStandOnTheBottomLeftOfTheirCell) {
    // 16-pixel tiles on an 8-pixel grid: the tile of cell (0, 1) covers cells (0, 0) to (1, 1),
    // and the tile of cell (1, 1), drawn after it, covers the right half of it.
    WriteTiles("Maps/big.png", 32, [](int x, int y) { return y >= 16 ? kBlue : x < 16 ? kRed : kGreen; });
    NTilelayer& layer =
        Layer(GridMapJson(3, 2, 8, TilesetJson("big.png", 16, 16, 0, 0, 2, 2), {0, 0, 0, 1, 2, 0}), 8, 8);
    DrawAlone(layer);
    const Pixels pixels;
    ExpectColour(pixels.At(8, 8), kRed, "top left of the first tile, a cell above its own");
    ExpectColour(pixels.At(15, 23), kRed, "bottom of the first tile's uncovered part");
    ExpectColour(pixels.At(16, 8), kGreen, "the second tile over the first");
    ExpectColour(pixels.At(31, 23), kGreen, "the second tile's bottom-right corner");
    ExpectColour(pixels.At(32, 16), kBlack, "right of the second tile");
    ExpectColour(pixels.At(12, 24), kBlack, "below the bottom row");
    ExpectColour(pixels.At(12, 7), kBlack, "above the map");
    EXPECT_EQ(TilesDrawn(), 2);
}

// A tileset's "tileoffset" moves each of its tiles from where it stands in its cell, by whole
// pixels, x to the right and y down. The whole target is compared with the picture the map
// editor's rule gives: the tile stands on its cell's bottom-left corner, moved by the offset,
// and later cells cover earlier ones.
TEST_F(TilemapLayerGlTest, ATilesetsOffsetMovesItsTilesWhereTheMapEditorDrawsThem) {
    const auto quadAt = [](int x, int y) {
        const CoreMath::Colour row0[] = {kRed, kGreen};
        const CoreMath::Colour row1[] = {kBlue, kYellow};
        // Each tile's top-left pixel is white, so a tile one pixel off shows.
        if (x % 8 == 0 && y % 8 == 0) return CoreMath::Colour(255, 255, 255, 255);
        return (y < 8 ? row0 : row1)[x < 8 ? 0 : 1];
    };
    const auto bigAt = [](int x, int y) {
        if (x % 16 == 0 && y % 16 == 0) return CoreMath::Colour(255, 255, 255, 255);
        return y >= 16 ? kBlue : x < 16 ? kRed : kGreen;
    };
    WriteTiles("Maps/marked.png", 16, quadAt);
    WriteTiles("Maps/bigmarked.png", 32, bigAt);
    struct Case {
        const char* name;
        const char* image;
        int tile;  // side of a tile, in pixels, on an 8-pixel grid
        int offsetX, offsetY;
        std::function<CoreMath::Colour(int, int)> imageAt;
    };
    const Case cases[] = {
        {"right and up", "marked.png", 8, 3, -2, quadAt},
        {"left and down", "marked.png", 8, -5, 4, quadAt},
        {"none", "marked.png", 8, 0, 0, quadAt},
        {"large tiles moved", "bigmarked.png", 16, 6, -3, bigAt},
    };
    const std::vector<std::uint32_t> cells = {1, 2, 0, 3, 4, 1};
    constexpr int kColumns = 3;
    constexpr int kLeft = 16;
    constexpr int kTop = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string offset = R"(,"tileoffset":{"x":)" + std::to_string(c.offsetX) + R"(,"y":)" +
                                   std::to_string(c.offsetY) + "}";
        NTilelayer& layer =
            Layer(GridMapJson(kColumns, 2, 8, TilesetJson(c.image, c.tile, c.tile, 0, 0, 2, 2, offset), cells), kLeft, kTop);
        DrawAlone(layer);

        std::vector<CoreMath::Colour> expected(static_cast<std::size_t>(kSize * kSize), kBlack);
        for (std::size_t cell = 0; cell < cells.size(); ++cell) {
            if (cells[cell] == 0) continue;
            const int local = static_cast<int>(cells[cell]) - 1;
            const int left = kLeft + 8 * static_cast<int>(cell % kColumns) + c.offsetX;
            const int top = kTop + 8 * static_cast<int>(cell / kColumns) + (8 - c.tile) + c.offsetY;
            for (int y = 0; y < c.tile; ++y) {
                for (int x = 0; x < c.tile; ++x) {
                    if (left + x < 0 || left + x >= kSize || top + y < 0 || top + y >= kSize) continue;
                    expected[static_cast<std::size_t>((top + y) * kSize + left + x)] =
                        c.imageAt((local % 2) * c.tile + x, (local / 2) * c.tile + y);
                }
            }
        }
        const Pixels pixels;
        int wrong = 0;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                const CoreMath::Colour want = expected[static_cast<std::size_t>(y * kSize + x)];
                if (pixels.At(x, y) != want && ++wrong <= 3) ADD_FAILURE() << "pixel " << x << "," << y;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

} // namespace
} // namespace kmr
