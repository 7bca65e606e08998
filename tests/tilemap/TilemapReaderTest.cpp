// The tile-map file reader: what a sound map fills in, and every map outside the accepted subset
// refused with one error naming the file and the element, before any tileset image is asked for.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TilemapTestSupport.h"
#include "support/RenderWorld.h"

namespace kmr {
namespace {

using test::MapValue;
using test::TownMap;

// The little-endian bytes of `count` cells of the town map's layer (1, 2, 3, 4, 0, 1, then 1s),
// with `extra` zero bytes after them.
std::vector<std::uint8_t> LayerCells(std::size_t count = 6, std::size_t extra = 0) {
    std::vector<std::uint32_t> ids{1, 2, 3, 4, 0, 1};
    ids.resize(count, 1);
    std::vector<std::uint8_t> bytes = test::LittleEndianCells(ids);
    bytes.resize(bytes.size() + extra, 0);
    return bytes;
}
using test::Tileset;

class TilemapReaderTest : public test::RenderWorld {
protected:
    bool Load(const MapValue& map) { return LoadText(map.dump()); }
    bool LoadText(const std::string& text) {
        buffer = std::make_unique<CTilemapBuffer>();
        return buffer->loadFromStream(test::MapStream(text), images.Source());
    }

    long Count(const std::wstring& text) {
        const std::wstring all = log->Text();
        long count = 0;
        for (auto at = all.find(text); at != std::wstring::npos; at = all.find(text, at + 1)) ++count;
        return count;
    }

    std::unique_ptr<CTilemapBuffer> buffer = std::make_unique<CTilemapBuffer>();
    test::RecordingImages images;
};

const std::wstring kTown = NFilepath(L"/Maps/town.json").GetFilepath();

TEST_F(TilemapReaderTest, ASoundMapGivesItsSizesTilesetAndCells) {
    ASSERT_TRUE(Load(TownMap())) << NHelper::WStringToUtf8(log->Text());
    EXPECT_EQ(buffer->GetFilepath().GetFilepath(), kTown);
    EXPECT_EQ(buffer->GetWidth(), 3);
    EXPECT_EQ(buffer->GetHeight(), 2);
    EXPECT_EQ(buffer->GetTileWidth(), 16);
    EXPECT_EQ(buffer->GetTileHeight(), 16);
    EXPECT_EQ(buffer->GetLayerNames(), std::vector<std::wstring>{L"ground"});
    const LayerInfo& ground = buffer->GetLayerInfo(L"ground");
    EXPECT_EQ(ground.cells, (std::vector<std::int32_t>{1, 2, 3, 4, 0, 1}));
    EXPECT_TRUE(ground.flips.empty()) << "no cell is flipped";
    EXPECT_TRUE(ground.visible);

    ASSERT_EQ(buffer->GetTilesetInfos().size(), 1u);
    const TilesetInfo& tileset = buffer->GetTilesetInfos()[0];
    EXPECT_EQ(tileset.firstgid, 1);
    EXPECT_EQ(tileset.tilewidth, 16);
    EXPECT_EQ(tileset.tileheight, 16);
    EXPECT_EQ(tileset.imagewidth, 32);
    EXPECT_EQ(tileset.imageheight, 32);
    EXPECT_EQ(tileset.columns, 2);
    EXPECT_EQ(tileset.tilecount, 4);
    EXPECT_TRUE(tileset.animations.empty());
    EXPECT_EQ(buffer->GetFirstgidToTileset(), (std::map<std::int32_t, std::int32_t>{{1, 0}}));
    ASSERT_EQ(buffer->GetTilesetTextures().size(), 1u);
    EXPECT_FALSE(buffer->GetTilesetTextures()[0]->isSmooth()) << "tiles are drawn with nearest filtering";
    EXPECT_EQ(Count(L"tile map"), 0);
}

TEST_F(TilemapReaderTest, TilesetImagesAreProjectPathsBesideTheMap) {
    struct Case {
        const char* image;
        const wchar_t* asked;
    };
    const Case cases[] = {
        {"./tiles/ground.png", L"/Maps/tiles/ground.png"},
        {".\\tiles\\ground.png", L"/Maps/tiles/ground.png"},
        // A file name is not a script argument: braces stay as they are.
        {"./tile{{1}}.png", L"/Maps/tile{{1}}.png"},
        {"./a/./b/../ground.png", L"/Maps/a/ground.png"},
        {"./../Images/tiles.png", L"/Images/tiles.png"},
        // Written without "./", as the map editor writes it: the same files.
        {"tiles.png", L"/Maps/tiles.png"},
        {"tiles/ground.png", L"/Maps/tiles/ground.png"},
        {"tiles\\ground.png", L"/Maps/tiles/ground.png"},
        {"../Images/tiles.png", L"/Images/tiles.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        MapValue map = TownMap();
        map["tilesets"][0]["image"] = c.image;
        images.asked.clear();
        ASSERT_TRUE(Load(map)) << NHelper::WStringToUtf8(log->Text());
        const std::wstring expected = NFilepath(c.asked).GetFilepath();
        EXPECT_EQ(images.asked, std::vector<std::wstring>{expected});
        ASSERT_EQ(buffer->GetTilesetFilepaths().size(), 1u);
        EXPECT_EQ(buffer->GetTilesetFilepaths()[0].GetFilepath(), expected);
    }
}

TEST_F(TilemapReaderTest, TilesetsOwnTheIdsFromTheirFirstIdAndALaterEqualFirstIdWins) {
    MapValue map = TownMap();
    map["tilesets"] = MapValue::array({Tileset("./a.png", 1), Tileset("./b.png", 5)});
    map["layers"][0]["data"] = {1, 4, 5, 8, 0, 6};
    ASSERT_TRUE(Load(map)) << NHelper::WStringToUtf8(log->Text());
    EXPECT_EQ(buffer->GetFirstgidToTileset(), (std::map<std::int32_t, std::int32_t>{{1, 0}, {5, 1}}));
    EXPECT_EQ(images.asked, (std::vector<std::wstring>{L"/maps/a.png", L"/maps/b.png"}));
    EXPECT_EQ(buffer->GetTilesetTextures().size(), 2u);
    EXPECT_EQ(buffer->GetLayerInfo(L"ground").cells, (std::vector<std::int32_t>{1, 4, 5, 8, 0, 6}));

    map["tilesets"] = MapValue::array({Tileset("./a.png", 1), Tileset("./b.png", 1)});
    map["layers"][0]["data"] = {1, 2, 3, 4, 0, 1};
    ASSERT_TRUE(Load(map));
    EXPECT_EQ(buffer->GetFirstgidToTileset(), (std::map<std::int32_t, std::int32_t>{{1, 1}}));
    EXPECT_EQ(buffer->GetTilesetInfos().size(), 2u) << "the earlier tileset stays listed";
}

TEST_F(TilemapReaderTest, NoTilesetsAndEmptyCellsMakeAnEmptyMap) {
    MapValue map = TownMap();
    map["tilesets"] = MapValue::array();
    map["layers"][0]["data"] = {0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(Load(map)) << NHelper::WStringToUtf8(log->Text());
    EXPECT_TRUE(images.asked.empty());
    EXPECT_TRUE(buffer->GetTilesetInfos().empty());
    EXPECT_EQ(buffer->GetLayerInfo(L"ground").cells, std::vector<std::int32_t>(6, 0));
}

TEST_F(TilemapReaderTest, AnimationsListTheirFramesInOrderWithTheirTotal) {
    MapValue map = TownMap();
    map["tilesets"][0]["tiles"] = MapValue::array({
        {{"id", 0}, {"animation", {{{"tileid", 1}, {"duration", 100}}, {{"tileid", 2}, {"duration", 50.9}}}}},
        {{"id", 3}, {"properties", MapValue::array()}},  // no animation: nothing to keep
        {{"id", 0}, {"animation", {{{"tileid", 3}, {"duration", 25}}}}},  // extends the first
        {{"id", 2}, {"animation", MapValue::array()}},
    });
    ASSERT_TRUE(Load(map)) << NHelper::WStringToUtf8(log->Text());
    const auto& animations = buffer->GetTilesetInfos()[0].animations;
    ASSERT_EQ(animations.size(), 2u);
    const TileAnimation& first = animations.at(0);
    ASSERT_EQ(first.frames.size(), 3u);
    const std::int32_t tiles[] = {1, 2, 3};
    const float durations[] = {100.0f, 50.0f, 25.0f};  // a floating duration is truncated
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(first.frames[i].tileid, tiles[i]) << i;
        EXPECT_EQ(first.frames[i].duration_ms, durations[i]) << i;
    }
    EXPECT_EQ(first.total_ms, 175.0f);
    EXPECT_EQ(first.elapsed_ms, 0.0f);
    const TileAnimation& empty = animations.at(2);
    EXPECT_TRUE(empty.frames.empty());
    EXPECT_EQ(empty.total_ms, 0.0f);
}

TEST_F(TilemapReaderTest, OnlyTileLayersAreReadAndLayersInsideAGroupAreNot) {
    MapValue map = TownMap();
    MapValue& layers = map["layers"];
    layers.push_back({{"name", "things"}, {"type", "objectgroup"}, {"objects", MapValue::array()}});
    layers.push_back({{"name", "sky"}, {"type", "imagelayer"}, {"image", "../Images/sky.png"}});
    layers.push_back({{"name", "group"},
                      {"type", "group"},
                      {"layers", {{{"name", "inner"}, {"type", "tilelayer"}, {"visible", true}, {"data", {9}}}}}});
    layers.push_back({{"name", "walls"}, {"type", "tilelayer"}, {"visible", false}, {"data", {0, 0, 0, 0, 0, 4}}});
    ASSERT_TRUE(Load(map)) << NHelper::WStringToUtf8(log->Text());
    EXPECT_EQ(buffer->GetLayerNames(), (std::vector<std::wstring>{L"ground", L"walls"}));
    EXPECT_FALSE(buffer->GetLayerInfo(L"walls").visible);
}

TEST_F(TilemapReaderTest, FlipBitsAreMaskedOffTheCellsAndKeptBesideThem) {
    const std::uint32_t h = kTileFlipHorizontal;
    const std::uint32_t v = kTileFlipVertical;
    const std::uint32_t d = kTileFlipDiagonal;
    MapValue map = TownMap();
    map["layers"][0]["data"] = {1u | h, 2u | v, 3u | d, 4u | h | v | d, 0u, 1u};
    ASSERT_TRUE(Load(map)) << NHelper::WStringToUtf8(log->Text());
    const LayerInfo& ground = buffer->GetLayerInfo(L"ground");
    EXPECT_EQ(ground.cells, (std::vector<std::int32_t>{1, 2, 3, 4, 0, 1}));
    EXPECT_EQ(ground.flips, (std::vector<std::uint8_t>{kCellFlipHorizontal, kCellFlipVertical, kCellFlipDiagonal,
                                                        kCellFlipHorizontal | kCellFlipVertical | kCellFlipDiagonal,
                                                        0, 0}));
    EXPECT_EQ(ground.FlipsAt(3), 7);
    // Read the way the map editor writes them when it wraps them into signed numbers.
    map["layers"][0]["data"] = {-2147483647, 2, 3, 4, 0, 1};
    ASSERT_TRUE(Load(map));
    EXPECT_EQ(buffer->GetLayerInfo(L"ground").cells[0], 1);
    EXPECT_EQ(buffer->GetLayerInfo(L"ground").FlipsAt(0), kCellFlipHorizontal);
}

TEST_F(TilemapReaderTest, AFloatingNumberIsTruncated) {
    MapValue map = TownMap();
    map["width"] = 3.9;
    map["tilesets"][0]["tilecount"] = 4.99;
    map["layers"][0]["data"] = {1.5, 2, 3, 4, 0, 1};
    ASSERT_TRUE(Load(map)) << NHelper::WStringToUtf8(log->Text());
    EXPECT_EQ(buffer->GetWidth(), 3);
    EXPECT_EQ(buffer->GetTilesetInfos()[0].tilecount, 4);
    EXPECT_EQ(buffer->GetLayerInfo(L"ground").cells[0], 1);
}

TEST_F(TilemapReaderTest, Base64LayerDataIsReadRawZlibAndGzipWithItsFlips) {
    // As the map editor writes it: base64 of little-endian 32-bit ids, flip bits included.
    const std::vector<std::uint32_t> ids{1, 2 | kTileFlipHorizontal, 3, 4 | kTileFlipVertical | kTileFlipDiagonal, 0, 1};
    struct Case {
        const char* compression;  // as the map says it
        std::string packing;
    };
    for (const Case& c : {Case{nullptr, ""}, Case{"", ""}, Case{"zlib", "zlib"}, Case{"gzip", "gzip"}}) {
        SCOPED_TRACE(c.compression ? c.compression : "no compression key");
        MapValue map = TownMap();
        MapValue& layer = map["layers"][0];
        layer["encoding"] = "base64";
        if (c.compression) layer["compression"] = c.compression;
        std::string text = test::Base64(test::Pack(test::LittleEndianCells(ids), c.packing));
        // Line breaks inside the text are skipped.
        text.insert(text.size() / 2, "\n");
        layer["data"] = text;
        ASSERT_TRUE(Load(map)) << NHelper::WStringToUtf8(log->Text());
        const LayerInfo& ground = buffer->GetLayerInfo(L"ground");
        EXPECT_EQ(ground.cells, (std::vector<std::int32_t>{1, 2, 3, 4, 0, 1}));
        EXPECT_EQ(ground.flips, (std::vector<std::uint8_t>{0, kCellFlipHorizontal, 0,
                                                            kCellFlipVertical | kCellFlipDiagonal, 0, 0}));
    }
    // The default encoding written out keeps the array.
    MapValue map = TownMap();
    map["layers"][0]["encoding"] = "csv";
    ASSERT_TRUE(Load(map)) << NHelper::WStringToUtf8(log->Text());
    EXPECT_EQ(buffer->GetLayerInfo(L"ground").cells, (std::vector<std::int32_t>{1, 2, 3, 4, 0, 1}));
}

TEST_F(TilemapReaderTest, LayerOpacityAndTheTilesetsTransparentColourAreKept) {
    MapValue map = TownMap();
    map["layers"][0]["opacity"] = 0.25;
    map["tilesets"][0]["transparentcolor"] = "#FF00fe";
    MapValue walls = map["layers"][0];
    walls["name"] = "walls";
    walls.erase("opacity");
    map["layers"].push_back(walls);
    MapValue roof = walls;
    roof["name"] = "roof";
    roof["opacity"] = 1.5;  // kept within 0 to 1
    map["layers"].push_back(roof);
    ASSERT_TRUE(Load(map)) << NHelper::WStringToUtf8(log->Text());
    EXPECT_FLOAT_EQ(buffer->GetLayerInfo(L"ground").opacity, 0.25f);
    EXPECT_FLOAT_EQ(buffer->GetLayerInfo(L"walls").opacity, 1.0f) << "a layer without opacity is opaque";
    EXPECT_FLOAT_EQ(buffer->GetLayerInfo(L"roof").opacity, 1.0f);
    EXPECT_EQ(buffer->GetTilesetInfos()[0].transparentcolor, std::optional<std::uint32_t>(0xFF00FEu));

    map["tilesets"][0].erase("transparentcolor");
    map["tilesets"][0]["margin"] = 1;
    map["tilesets"][0]["spacing"] = 2;
    ASSERT_TRUE(Load(map));
    EXPECT_FALSE(buffer->GetTilesetInfos()[0].transparentcolor);
    EXPECT_EQ(buffer->GetTilesetInfos()[0].margin, 1);
    EXPECT_EQ(buffer->GetTilesetInfos()[0].spacing, 2);
}

TEST_F(TilemapReaderTest, AMapOutsideTheSubsetIsRefusedNamingFileAndElementAndLoadsNoImage) {
    const std::wstring p = L"tile map '" + kTown + L"': ";
    using Bend = std::function<void(MapValue&)>;
    struct Case {
        const char* name;
        Bend bend;
        std::wstring message;
        std::string text = {};  // the file's text instead of the bent map
    };
    const auto setTileset = [](const char* key, MapValue value) {
        return [key, value](MapValue& m) { m["tilesets"][0][key] = value; };
    };
    const auto setRoot = [](const char* key, MapValue value) { return [key, value](MapValue& m) { m[key] = value; }; };
    const auto eraseRoot = [](const char* key) { return [key](MapValue& m) { m.erase(key); }; };
    const auto setCells = [](MapValue cells) { return [cells](MapValue& m) { m["layers"][0]["data"] = cells; }; };
    const auto setLayer = [](const char* key, MapValue value) {
        return [key, value](MapValue& m) { m["layers"][0][key] = value; };
    };
    // The layer's data as `packing` makes it ("", "zlib", "gzip"), said to be compressed with
    // `said`, cut by `cut` bytes before base64.
    const auto encoded = [](std::vector<std::uint8_t> bytes, std::string packing, std::string said, int cut = 0) {
        return [=](MapValue& m) {
            std::vector<std::uint8_t> packed = test::Pack(bytes, packing);
            packed.resize(packed.size() - static_cast<std::size_t>(cut));
            m["layers"][0]["encoding"] = "base64";
            if (!said.empty()) m["layers"][0]["compression"] = said;
            m["layers"][0]["data"] = test::Base64(packed);
        };
    };
    MapValue tooManyTilesets = MapValue::array();
    for (int i = 0; i < 1025; ++i) tooManyTilesets.push_back(Tileset("./a.png"));
    std::string deeplyNested = TownMap().dump();
    const std::string cells = "[1,2,3,4,0,1]";
    deeplyNested.replace(deeplyNested.find(cells), cells.size(),
                         "[1,2," + std::string(50000, '[') + std::string(50000, ']') + ",4,0,1]");
    MapValue tooManyLayers = MapValue::array();
    for (int i = 0; i < 4097; ++i) tooManyLayers.push_back({{"name", "o"}, {"type", "objectgroup"}});

    const Case cases[] = {
        {"invalid JSON", {}, L"invalid json. filepath: '" + kTown + L"'", R"({"tilesets": [)"},
        {"a comment", {}, L"invalid json. filepath: '" + kTown + L"'", "// town\n" + TownMap().dump()},
        {"root not an object", {}, p + L"the file holds a JSON array, not an object", "[]"},
        {"no tilesets", eraseRoot("tilesets"), p + L"no \"tilesets\""},
        {"tilesets not an array", setRoot("tilesets", MapValue::object()),
         p + L"\"tilesets\" is a JSON object, not an array"},
        {"tileset not an object", setRoot("tilesets", {7}), p + L"tilesets[0]: is a JSON number, not an object"},
        {"tileset without image", [](MapValue& m) { m["tilesets"][0].erase("image"); },
         p + L"tilesets[0]: has no \"image\""},
        {"image not a string", setTileset("image", 3), p + L"tilesets[0]: \"image\" is a JSON number, not a string"},
        {"external tileset", setRoot("tilesets", {{{"firstgid", 1}, {"source", "../ground.tsx"}}}),
         p + L"tilesets[0]: the external tileset '../ground.tsx' is not read"},
        {"image empty", setTileset("image", ""), p + L"tilesets[0]: \"image\" is empty"},
        {"image absolute", setTileset("image", "/Maps/tiles.png"),
         p + L"tilesets[0]: the image '/Maps/tiles.png' is an absolute path; write it relative to the map"},
        {"image on a drive", setTileset("image", "C:\\maps\\tiles.png"),
         p + L"tilesets[0]: the image 'C:/maps/tiles.png' is an absolute path; write it relative to the map"},
        {"image naming the map's folder", setTileset("image", "./"),
         p + L"tilesets[0]: the image './' names no file"},
        {"image above the top", setTileset("image", "./../../x.png"),
         p + L"tilesets[0]: the image './../../x.png' lies above the project's top folder"},
        {"image above the top without ./", setTileset("image", "../../x.png"),
         p + L"tilesets[0]: the image '../../x.png' lies above the project's top folder"},
        {"image outside the resource folders without ./", setTileset("image", "../x.png"),
         p + L"tilesets[0]: the image '../x.png' (/x.png) is no file in the project's resource folders"},
        {"image outside the resource folders", setTileset("image", "./../x.png"),
         p + L"tilesets[0]: the image './../x.png' (/x.png) is no file in the project's resource folders"},
        {"image with an empty segment", setTileset("image", "./a//b.png"),
         p + L"tilesets[0]: the image './a//b.png' is refused: it has an empty path segment"},
        {"image naming a folder", setTileset("image", "./tiles/"),
         p + L"tilesets[0]: the image './tiles/' (/maps/tiles/) is no file in the project's resource folders"},
        {"two tilesets on one image", setRoot("tilesets", {Tileset("./a.png", 1), Tileset("./A.png", 5)}),
         p + L"tilesets[1]: its image '/maps/a.png' is the image of an earlier tileset"},
        {"a differing tile width",
         [](MapValue& m) {
             MapValue second = Tileset("./b.png", 5);
             second["tilewidth"] = 8;
             m["tilesets"].push_back(second);
         },
         p + L"tilesets[1]: embedded tilsets cannot have varying properties"},
        {"no firstgid", [](MapValue& m) { m["tilesets"][0].erase("firstgid"); },
         p + L"tilesets[0]: has no \"firstgid\""},
        {"firstgid 0", setTileset("firstgid", 0), p + L"tilesets[0]: \"firstgid\" 0 lies outside 1..536870911"},
        {"columns 0", setTileset("columns", 0), p + L"tilesets[0]: \"columns\" 0 lies outside 1..16384"},
        {"tileset tile height 0", setTileset("tileheight", 0),
         p + L"tilesets[0]: \"tileheight\" 0 lies outside 1..4096"},
        {"image width 0", setTileset("imagewidth", 0), p + L"tilesets[0]: \"imagewidth\" 0 lies outside 1..16384"},
        {"image height past the decoder", setTileset("imageheight", 16385),
         p + L"tilesets[0]: \"imageheight\" 16385 lies outside 1..16384"},
        {"tilecount a boolean", setTileset("tilecount", true),
         p + L"tilesets[0]: \"tilecount\" is a JSON boolean, not a number"},
        {"margin below 0", setTileset("margin", -1), p + L"tilesets[0]: \"margin\" -1 lies outside 0..16384"},
        {"spacing past the image", setTileset("spacing", 16385),
         p + L"tilesets[0]: \"spacing\" 16385 lies outside 0..16384"},
        {"transparent colour a number", setTileset("transparentcolor", 0xff00ff),
         p + L"tilesets[0]: \"transparentcolor\" is a JSON number, not a string"},
        {"transparent colour with a name", setTileset("transparentcolor", "magenta"),
         p + L"tilesets[0]: \"transparentcolor\" 'magenta' is no colour written #rrggbb"},
        {"tiles not an array", setTileset("tiles", MapValue::object()),
         p + L"tilesets[0]: \"tiles\" is a JSON object, not an array"},
        {"animation without id", setTileset("tiles", {{{"animation", MapValue::array()}}}),
         p + L"tilesets[0].tiles[0]: has no \"id\""},
        {"frame without duration", setTileset("tiles", {{{"id", 0}, {"animation", {{{"tileid", 1}}}}}}),
         p + L"tilesets[0].tiles[0]: animation[0]: has no \"duration\""},
        {"frame beyond its tileset",
         setTileset("tiles", {{{"id", 0}, {"animation", {{{"tileid", 4}, {"duration", 10}}}}}}),
         p + L"tilesets[0].tiles[0]: animation[0]: \"tileid\" 4 is no tile of its tileset (4 tiles)"},
        {"too many tilesets", setRoot("tilesets", tooManyTilesets),
         p + L"1025 tilesets, more than the 1024 a map may have"},
        {"infinite missing", eraseRoot("infinite"), p + L"no \"infinite\""},
        {"infinite true", setRoot("infinite", true), p + L"an infinite map, which is not read"},
        {"infinite a number", setRoot("infinite", 0), p + L"\"infinite\" is a JSON number, not a boolean"},
        {"Orthogonal", setRoot("orientation", "Orthogonal"),
         p + L"\"orientation\" is 'Orthogonal'; only 'orthogonal' is read"},
        {"orientation missing", eraseRoot("orientation"), p + L"no \"orientation\""},
        {"width as a string", setRoot("width", "3"), p + L"\"width\" is a JSON string, not a number"},
        {"width 0", setRoot("width", 0), p + L"\"width\" 0 lies outside 1..65536"},
        {"width past the float range of a number", setRoot("width", 1e300), p + L"\"width\" 1e+300 is out of range"},
        {"tile width past the limit", setRoot("tilewidth", 4097), p + L"\"tilewidth\" 4097 lies outside 1..4096"},
        {"no tileheight", eraseRoot("tileheight"), p + L"has no \"tileheight\""},
        {"width × height past the limit",
         [](MapValue& m) {
             m["width"] = 65536;
             m["height"] = 257;
         },
         p + L"65536 × 257 is 16842752 cells, more than the 16777216 a map may have"},
        {"no layers", eraseRoot("layers"), p + L"no \"layers\""},
        {"layers not an array", setRoot("layers", "ground"), p + L"\"layers\" is a JSON string, not an array"},
        {"too many layers", setRoot("layers", tooManyLayers), p + L"4097 layers, more than the 4096 a map may have"},
        {"layer without name", [](MapValue& m) { m["layers"][0].erase("name"); }, p + L"layers[0]: has no \"name\""},
        {"skipped layer without name", [](MapValue& m) { m["layers"].push_back({{"type", "objectgroup"}}); },
         p + L"layers[1]: has no \"name\""},
        {"layer without type", [](MapValue& m) { m["layers"][0].erase("type"); }, p + L"layers[0]: has no \"type\""},
        {"tile layer without visible", [](MapValue& m) { m["layers"][0].erase("visible"); },
         p + L"layers[0] ('ground'): has no \"visible\""},
        {"tile layer without data", [](MapValue& m) { m["layers"][0].erase("data"); },
         p + L"layers[0] ('ground'): has no \"data\""},
        {"encoded data", setCells("AQAAAAIAAAA="),
         p + L"layers[0] ('ground'): \"data\" is a JSON string, not an array of tile ids"},
        {"a cell \"7\"", setCells({1, 2, "7", 4, 0, 1}), p + L"layers[0] ('ground'): cell 2 is \"7\", not a tile id"},
        {"a cell an array", setCells({1, 2, MapValue::array({MapValue::array({3})}), 4, 0, 1}),
         p + L"layers[0] ('ground'): cell 2 is a JSON array, not a tile id"},
        {"a cell nested deeper than any stack", {}, p + L"layers[0] ('ground'): cell 2 is a JSON array, not a tile id",
         deeplyNested},
        {"opacity a string", [](MapValue& m) { m["layers"][0]["opacity"] = "0.5"; },
         p + L"layers[0] ('ground'): \"opacity\" is a JSON string, not a number"},
        {"an unknown encoding", setLayer("encoding", "hex"),
         p + L"layers[0] ('ground'): \"encoding\" is 'hex'; only csv (an array of tile ids) and base64 are read"},
        {"an encoding that is no string", setLayer("encoding", 64),
         p + L"layers[0] ('ground'): \"encoding\" is a JSON number, not a string"},
        {"zstd", encoded(LayerCells(), "zlib", "zstd"),
         p + L"layers[0] ('ground'): \"compression\" is 'zstd'; only zlib, gzip or none is read"},
        {"compressed cells in an array", setLayer("compression", "zlib"),
         p + L"layers[0] ('ground'): \"compression\" 'zlib' with an array of tile ids"},
        {"base64 data as an array", setLayer("encoding", "base64"),
         p + L"layers[0] ('ground'): \"data\" is a JSON array, not a base64 string"},
        {"a character outside base64",
         [](MapValue& m) {
             m["layers"][0]["encoding"] = "base64";
             m["layers"][0]["data"] = "AQAA*AIAAAA=";
         },
         p + L"layers[0] ('ground'): \"data\" is no base64 text: the character at 4 is not base64"},
        {"base64 cut inside a group",
         [](MapValue& m) {
             m["layers"][0]["encoding"] = "base64";
             m["layers"][0]["data"] = "AQAAA";
         },
         p + L"layers[0] ('ground'): \"data\" is no base64 text: it ends in a cut-off group"},
        {"base64 of one cell too few", encoded(LayerCells(5), "", ""),
         p + L"layers[0] ('ground'): 20 bytes of cells where the map's 3 × 2 needs 24 (4 per cell)"},
        {"base64 of one byte too many", encoded(LayerCells(6, 1), "", ""),
         p + L"layers[0] ('ground'): 25 bytes of cells where the map's 3 × 2 needs 24 (4 per cell)"},
        {"zlib giving more than the cells", encoded(LayerCells(7), "zlib", "zlib"),
         p + L"layers[0] ('ground'): \"data\" does not decompress as zlib: it holds more than the 24 bytes the "
             L"cells need"},
        {"zlib giving fewer than the cells", encoded(LayerCells(5), "zlib", "zlib"),
         p + L"layers[0] ('ground'): 20 bytes of cells where the map's 3 × 2 needs 24 (4 per cell)"},
        {"zlib cut short", encoded(LayerCells(), "zlib", "zlib", 6),
         p + L"layers[0] ('ground'): \"data\" does not decompress as zlib: it is cut short"},
        {"gzip data said to be zlib", encoded(LayerCells(), "gzip", "zlib"),
         p + L"layers[0] ('ground'): \"data\" does not decompress as zlib: incorrect header check"},
        {"a cell beyond every tileset in base64",
         encoded(test::LittleEndianCells({1, 2, 3, 5, 0, 1}), "gzip", "gzip"),
         p + L"layers[0] ('ground'): cell 3 names the tile 5, which no tileset has"},
        {"a cell count one short", setCells({1, 2, 3, 4, 0}),
         p + L"layers[0] ('ground'): 5 cells where the map's 3 × 2 needs 6"},
        {"a cell count one long", setCells({1, 2, 3, 4, 0, 1, 1}),
         p + L"layers[0] ('ground'): 7 cells where the map's 3 × 2 needs 6"},
        {"two layers of one name", [](MapValue& m) { m["layers"].push_back(m["layers"][0]); },
         p + L"layers[1] ('ground'): a second tile layer of that name"},
        {"a cell beyond every tileset", setCells({1, 2, 3, 5, 0, 1}),
         p + L"layers[0] ('ground'): cell 3 names the tile 5, which no tileset has"},
        {"a cell below every first id",
         [](MapValue& m) {
             m["tilesets"][0]["firstgid"] = 3;
             m["layers"][0]["data"] = {3, 4, 5, 6, 0, 2};
         },
         p + L"layers[0] ('ground'): cell 5 names the tile 2, which no tileset has"},
        {"a flipped cell beyond every tileset", setCells({1, 2, 3, 4, 0, 0x80000009u}),
         p + L"layers[0] ('ground'): cell 5 names the tile 9, which no tileset has"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log->Clear();
        images.asked.clear();
        std::string text = c.text;
        if (text.empty()) {
            MapValue map = TownMap();
            c.bend(map);
            text = map.dump();
        }
        EXPECT_FALSE(LoadText(text));
        EXPECT_EQ(Count(c.message), 1) << NHelper::WStringToUtf8(log->Text());
        EXPECT_EQ(Count(kTown), 1) << "one error, naming the map: " << NHelper::WStringToUtf8(log->Text());
        EXPECT_TRUE(images.asked.empty()) << "a refused map loads no image";
    }
}

TEST_F(TilemapReaderTest, ATilesetsTileOffsetIsKeptAndAWrongOneRefused) {
    MapValue map = TownMap();
    map["tilesets"][0]["tileoffset"] = {{"x", -3}, {"y", 5}};
    ASSERT_TRUE(Load(map)) << NHelper::WStringToUtf8(log->Text());
    EXPECT_EQ(buffer->GetTilesetInfos()[0].tileoffsetx, -3);
    EXPECT_EQ(buffer->GetTilesetInfos()[0].tileoffsety, 5);
    map["tilesets"][0].erase("tileoffset");
    ASSERT_TRUE(Load(map));
    EXPECT_EQ(buffer->GetTilesetInfos()[0].tileoffsetx, 0);
    EXPECT_EQ(buffer->GetTilesetInfos()[0].tileoffsety, 0);

    const std::wstring p = L"tile map '" + kTown + L"': tilesets[0]: \"tileoffset\": ";
    struct Case {
        MapValue offset;
        std::wstring message;
    };
    const Case cases[] = {
        {MapValue::array({1, 2}), p + L"is a JSON array, not an object"},
        {{{"x", 1}}, p + L"has no \"y\""},
        {{{"x", "1"}, {"y", 0}}, p + L"\"x\" is a JSON string, not a number"},
        {{{"x", 0}, {"y", 100000}}, p + L"\"y\" 100000 lies outside -4096..4096"},
    };
    for (const Case& c : cases) {
        log->Clear();
        map["tilesets"][0]["tileoffset"] = c.offset;
        EXPECT_FALSE(Load(map)) << c.offset.dump();
        EXPECT_EQ(Count(c.message), 1) << NHelper::WStringToUtf8(log->Text());
    }
}

// What the map editor draws but this reader does not is named in the log; the map still loads.
// Settings at their neutral value, and hidden or empty layers, say nothing.
TEST_F(TilemapReaderTest, SettingsThatChangeThePictureButAreNotDrawnAreNamedInTheLog) {
    using Bend = std::function<void(MapValue&)>;
    const std::wstring p = L"tile map '" + kTown + L"': ";
    const std::wstring ground = p + L"layers[0] ('ground'): ";
    const auto addLayer = [](MapValue layer) { return [layer](MapValue& m) { m["layers"].push_back(layer); }; };
    struct Case {
        const char* name;
        Bend bend;
        std::wstring warning;  // empty: nothing is logged
    };
    const Case cases[] = {
        {"left-up order", [](MapValue& m) { m["renderorder"] = "left-up"; },
         p + L"\"renderorder\" \"left-up\" is not followed; tiles are drawn row by row from the top left"},
        {"background colour", [](MapValue& m) { m["backgroundcolor"] = "#102030"; },
         p + L"the map's \"backgroundcolor\" is not drawn"},
        {"layer offset", [](MapValue& m) { m["layers"][0]["offsetx"] = 4; }, ground + L"\"offsetx\" 4 is not applied"},
        {"layer offset 0", [](MapValue& m) { m["layers"][0]["offsety"] = 0; }, L""},
        {"parallax", [](MapValue& m) { m["layers"][0]["parallaxy"] = 0.5; }, ground + L"\"parallaxy\" 0.5 is not applied"},
        {"parallax 1", [](MapValue& m) { m["layers"][0]["parallaxx"] = 1; }, L""},
        {"tint", [](MapValue& m) { m["layers"][0]["tintcolor"] = "#ff0000"; },
         ground + L"\"tintcolor\" \"#ff0000\" is not applied"},
        {"object layer", addLayer({{"name", "things"}, {"type", "objectgroup"}, {"objects", {{{"id", 1}}}}}),
         p + L"layers[1] ('things'): an object layer, which is not drawn"},
        {"empty object layer", addLayer({{"name", "things"}, {"type", "objectgroup"}, {"objects", MapValue::array()}}),
         L""},
        {"image layer", addLayer({{"name", "sky"}, {"type", "imagelayer"}, {"image", "sky.png"}}),
         p + L"layers[1] ('sky'): an image layer, which is not drawn"},
        {"hidden image layer",
         addLayer({{"name", "sky"}, {"type", "imagelayer"}, {"visible", false}, {"image", "sky.png"}}), L""},
        {"group", addLayer({{"name", "g"}, {"type", "group"}, {"layers", {{{"name", "inner"}}}}}),
         p + L"layers[1] ('g'): a group layer; the layers in it are not read"},
        {"grid-sized tiles", [](MapValue& m) {
             m["tilesets"][0]["tilerendersize"] = "grid";
             m["tilewidth"] = 8;
         },
         p + L"tilesets[0]: \"tilerendersize\" \"grid\" is not followed; its tiles are drawn at their own size"},
        {"grid-sized tiles on their own grid", [](MapValue& m) { m["tilesets"][0]["tilerendersize"] = "grid"; }, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log->Clear();
        MapValue map = TownMap();
        c.bend(map);
        ASSERT_TRUE(Load(map)) << NHelper::WStringToUtf8(log->Text());
        if (c.warning.empty()) {
            EXPECT_EQ(Count(kTown), 0) << NHelper::WStringToUtf8(log->Text());
        } else {
            EXPECT_EQ(Count(c.warning), 1) << NHelper::WStringToUtf8(log->Text());
            EXPECT_EQ(Count(kTown), 1) << NHelper::WStringToUtf8(log->Text());
        }
    }
}

TEST_F(TilemapReaderTest, AMissingTilesetImageRefusesTheMap) {
    images.answer = false;
    EXPECT_FALSE(Load(TownMap()));
    EXPECT_EQ(images.asked, std::vector<std::wstring>{L"/maps/tiles/ground.png"});
    EXPECT_EQ(Count(L"tile map '" + kTown + L"': tilesets[0]: its image '/maps/tiles/ground.png' could not be loaded"),
              1);
}

// The fuzz target's corpus, read under this build's sanitizers. Seeds named "accepted_…" and
// "refused_…" must keep their outcome; other inputs (finds of fuzzing runs) need only be read
// safely.
TEST_F(TilemapReaderTest, TheFuzzCorpusIsReadSafely) {
    const std::filesystem::path corpus = std::filesystem::path(KMR_SOURCE_DIR) / "fuzz/corpus/tilemap_reader_fuzzer";
    ASSERT_TRUE(std::filesystem::is_directory(corpus));
    bool any = false;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const bool loaded = LoadText(text);
        if (name.rfind("accepted_", 0) == 0) {
            EXPECT_TRUE(loaded) << NHelper::WStringToUtf8(log->Text());
        } else if (name.rfind("refused_", 0) == 0) {
            EXPECT_FALSE(loaded);
        }
        buffer->AdvanceClocks(16.5);
        any = true;
    }
    EXPECT_TRUE(any) << "the corpus is empty";
}

} // namespace
} // namespace kmr
