// The map and layer objects over a project on disk: one layer object per tile layer with its z
// and the map's size, maps that cannot be read, and the saved forms through the object factory.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "TilemapTestSupport.h"
#include "core/ObjFactory.h"
#include "foundation/FoundationHooks.h"
#include "foundation/Helper.h"
#include "render/TextureMgr.h"
#include "runtime/TimeMgr.h"
#include "scene/Node.h"
#include "scene/ObjMgr.h"
#include "scene/Transform.h"
#include "support/ImageFixtures.h"
#include "support/RenderWorld.h"
#include "tilemap/Tilemap.h"
#include "tilemap/TilemapBufferMgr.h"

namespace kmr {
namespace {

using test::MapValue;

MapValue TileLayer(const char* name) {
    return MapValue{{"name", name}, {"type", "tilelayer"}, {"visible", true}, {"data", {1, 2, 3, 4, 0, 1}}};
}

// The 3 × 2 town of 16-pixel tiles (48 × 32 pixels) with the layers ground, walls and roof.
MapValue ThreeLayerTown() {
    MapValue map = test::TownMap();
    map["layers"] = MapValue::array({TileLayer("ground"), TileLayer("walls"), TileLayer("roof")});
    return map;
}

class TilemapObjectTest : public test::RenderWorld {
protected:
    void SetUp() override {
        RenderWorld::SetUp();
        CTimeMgr::CreateInstance();
        CTextureMgr::CreateInstance();
        CTilemapBufferMgr::CreateInstance();
        const kmr_test::Bytes png = kmr_test::encodePngFile(kmr_test::patternPicture(32, 32, 4));
        WriteData("Maps/tiles/ground.png", std::string(png.begin(), png.end()));
        WriteData("Maps/town.json", ThreeLayerTown().dump());
        MapValue bare = test::TownMap();
        bare["layers"] = MapValue::array();
        WriteData("Maps/bare.json", bare.dump());
    }
    void TearDown() override {
        CTilemapBufferMgr::DestroyInstance();
        CTextureMgr::DestroyInstance();
        CTimeMgr::DestroyInstance();
        RenderWorld::TearDown();
    }

    static std::vector<std::shared_ptr<NObj>> Layers(NObj& map) {
        return map.GetAbstractState(NStateGetMethod::CURRENT).GetComponent<CNode>()->GetChildren();
    }
    static const CTransform& Transform(NObj& obj) {
        return *obj.GetAbstractState(NStateGetMethod::CURRENT).GetComponent<CTransform>();
    }
    long FailedChecks(const std::wstring& condition) {
        const std::wstring text = log->Text();
        const std::wstring part = L"FAILED CHECK: " + condition + L" ";
        long count = 0;
        for (auto at = text.find(part); at != std::wstring::npos; at = text.find(part, at + 1)) ++count;
        return count;
    }
};

TEST_F(TilemapObjectTest, EveryTileLayerBecomesAChildAtItsZStepWithTheMapsSize) {
    struct Case {
        std::int32_t step;
        std::vector<float> z;
    };
    for (const Case& c : {Case{10, {0, 10, 20}}, Case{-5, {0, -5, -10}}, Case{0, {0, 0, 0}}}) {
        SCOPED_TRACE(c.step);
        const auto map = NTilemap::Create(L"town", L"town.json", c.step);
        ASSERT_TRUE(map) << NHelper::WStringToUtf8(log->Text());
        EXPECT_EQ(map->GetType(), NType::tilemap);
        EXPECT_EQ(Transform(*map).GetSize(), (Vec3(48.0f, 32.0f, 0.0f)));
        const auto layers = Layers(*map);
        ASSERT_EQ(layers.size(), 3u);
        const std::vector<std::wstring> names{L"town_ground", L"town_walls", L"town_roof"};
        const std::vector<std::wstring> layerNames{L"ground", L"walls", L"roof"};
        for (std::size_t i = 0; i < layers.size(); ++i) {
            auto* layer = dynamic_cast<NTilelayer*>(layers[i].get());
            ASSERT_TRUE(layer);
            EXPECT_EQ(layer->GetType(), NType::tilemap_layer);
            EXPECT_EQ(layer->GetName(), names[i]);
            EXPECT_EQ(layer->GetLayerName(), layerNames[i]);
            EXPECT_EQ(Transform(*layer).GetZ(), c.z[i]);
            EXPECT_EQ(Transform(*layer).GetSize(), (Vec3(48.0f, 32.0f, 0.0f)));
            // One map file, one buffer.
            EXPECT_EQ(layer->Buffer(), map->GetBuffer().get());
        }
    }
}

TEST_F(TilemapObjectTest, AMapWithoutLayersHasItsSizeAndNoChildrenAndAnUnreadableMapIsNone) {
    const auto bare = NTilemap::Create(L"bare", L"bare.json", 10);
    ASSERT_TRUE(bare);
    EXPECT_TRUE(Layers(*bare).empty());
    EXPECT_EQ(Transform(*bare).GetSize(), (Vec3(48.0f, 32.0f, 0.0f)));

    EXPECT_FALSE(NTilemap::Create(L"gone", L"missing.json", 10));
    EXPECT_NE(log->Text().find(L"loadFromStream FAILED. filepath: '/maps/missing.json'"), std::wstring::npos);
    EXPECT_FALSE(NTilelayer::Create(L"gone_ground", NFilepath(L"/Maps/missing.json"), L"ground"));

    // A layer without a map neither hands one out nor draws.
    NTilelayer orphan(L"orphan", L"ground");
    EXPECT_EQ(orphan.Buffer(), nullptr);
    orphan.Draw();
    EXPECT_EQ(FailedChecks(L"_buffer"), 2);
}

TEST_F(TilemapObjectTest, TheSavedTreeComesBackThroughTheFactoryWithTheLayersHoldingTheSameMap) {
    const auto map = NTilemap::Create(L"town", L"town.json", 10);
    ASSERT_TRUE(map);
    pugi::xml_document doc;
    CObjMgr::SaveObjToDataDFS(doc, map);
    const pugi::xml_node saved = doc.child("obj");
    EXPECT_EQ(saved.attribute("nType").as_int(), 28);
    EXPECT_TRUE(saved.child("obj_properties"));
    EXPECT_FALSE(saved.child("properties"));
    const pugi::xml_node savedLayer = saved.child("children").child("obj");
    EXPECT_EQ(savedLayer.attribute("nType").as_int(), 29);
    EXPECT_STREQ(savedLayer.child("properties").attribute("filepathFromKmrTop").value(), "/maps/town.json");
    EXPECT_STREQ(savedLayer.child("properties").attribute("_layer_name").value(), "ground");

    // A prefix of the parsing script applies to script arguments, not to a saved project path.
    FoundationHooks hooks = GetFoundationHooks();
    hooks.currentScriptPathPrefix = [] { return std::wstring(L"episode2/"); };
    SetFoundationHooks(hooks);
    const auto loaded = CreateFromData_DFS(saved);
    ASSERT_TRUE(loaded) << NHelper::WStringToUtf8(log->Text());
    auto* loadedMap = dynamic_cast<NTilemap*>(loaded.get());
    ASSERT_TRUE(loadedMap);
    EXPECT_EQ(loadedMap->GetName(), L"town");
    EXPECT_FALSE(loadedMap->GetBuffer()) << "only the layers draw";
    const auto layers = Layers(*loaded);
    ASSERT_EQ(layers.size(), 3u);
    for (std::size_t i = 0; i < layers.size(); ++i) {
        auto* layer = dynamic_cast<NTilelayer*>(layers[i].get());
        ASSERT_TRUE(layer);
        EXPECT_EQ(layer->Buffer(), map->GetBuffer().get());
        EXPECT_EQ(Transform(*layer).GetZ(), 10.0f * static_cast<float>(i));
    }
    EXPECT_EQ(layers[2]->GetName(), L"town_roof");
    EXPECT_EQ(dynamic_cast<NTilelayer*>(layers[2].get())->GetLayerName(), L"roof");
}

TEST_F(TilemapObjectTest, SavedFormsThatCannotBeRebuiltAreRefusedWithTheirCheck) {
    EXPECT_FALSE(NTilemap::CreateFromData(pugi::xml_node()));
    EXPECT_EQ(FailedChecks(L"obj_node"), 1);

    // Elements that are not saved objects: the common part refuses both.
    {
        pugi::xml_document doc;
        pugi::xml_node map = doc.append_child("object");
        map.append_attribute("name") = "town";
        EXPECT_FALSE(NTilemap::CreateFromData(map));
        pugi::xml_node layer = doc.append_child("object");
        layer.append_attribute("name") = "town_ground";
        pugi::xml_node properties = layer.append_child("properties");
        properties.append_attribute("filepathFromKmrTop") = "/maps/town.json";
        properties.append_attribute("_layer_name") = "ground";
        EXPECT_FALSE(NTilelayer::CreateFromData(layer));
        EXPECT_EQ(FailedChecks(L"obj->InitFromData(obj_node)"), 2);
    }

    struct Case {
        const char* path;
        const char* expectInLog;
    };
    const Case cases[] = {
        {"/Maps/missing.json", "loadFromStream FAILED"},
        {"", nullptr},
        {"/Maps/../../secret.json", "refused"},
        {"/Maps/./town.json", "refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        pugi::xml_document doc;
        pugi::xml_node obj = doc.append_child("obj");
        obj.append_attribute("name") = "town_ground";
        obj.append_attribute("nType") = 29;
        pugi::xml_node properties = obj.append_child("properties");
        properties.append_attribute("filepathFromKmrTop") = c.path;
        properties.append_attribute("_layer_name") = "ground";
        log->Clear();
        EXPECT_FALSE(NTilelayer::CreateFromData(obj));
        // A project file, not our code: an error naming the map, no failed check.
        EXPECT_EQ(FailedChecks(L"obj"), 0);
        EXPECT_NE(NHelper::WStringToUtf8(log->Text()).find(std::string("its map '") + c.path + "' could not be loaded"),
                  std::string::npos)
            << NHelper::WStringToUtf8(log->Text());
        if (c.expectInLog) {
            EXPECT_NE(NHelper::WStringToUtf8(log->Text()).find(c.expectInLog), std::string::npos);
        }
    }
}

} // namespace
} // namespace kmr
