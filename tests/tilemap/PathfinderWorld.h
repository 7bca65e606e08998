#pragma once
// The path finder's world: a scene with the object manager, tile maps written on the fly, tile
// objects standing on their tiles and a path finder. Lines are set by hand, as the parser would.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TilemapTestSupport.h"
#include "foundation/Helper.h"
#include "render/TextureMgr.h"
#include "runtime/TimeMgr.h"
#include "scene/LineContext.h"
#include "scene/ObjMgr.h"
#include "scene/Root.h"
#include "scene/StateObj.h"
#include "scene/TileConfiguration.h"
#include "scene/Transform.h"
#include "scene/TweenCtrl.h"
#include "state/Entities.h"
#include "support/ImageFixtures.h"
#include "support/RenderWorld.h"
#include "tilemap/PathfinderMgr.h"
#include "tilemap/Tilemap.h"
#include "tilemap/TilemapBufferMgr.h"

namespace kmr::test {

// A tile-bound object (tile sprite or character type): a transform, a tween controller and a
// tile configuration.
struct sWalker : NState_Abstract {
    sWalker() {
        AddComponent<CTransform>();
        AddComponent<CTweenCtrl>();
        AddComponent<CTileConfiguration>();
    }
};

class NWalker : public StateObj<sWalker> {
public:
    NWalker(std::wstring name, NType type) : StateObj(type, std::move(name)) {}
    void Update() override { UpdateState(); }
};

// Any other object: a transform and a tween controller.
struct sPlain : NState_Abstract {
    sPlain() {
        AddComponent<CTransform>();
        AddComponent<CTweenCtrl>();
    }
};

class NPlain : public StateObj<sPlain> {
public:
    NPlain(std::wstring name, NType type) : StateObj(type, std::move(name)) {}
    void Update() override { UpdateState(); }
};

class PathfinderWorld : public RenderWorld {
protected:
    void SetUp() override {
        RenderWorld::SetUp();
        SceneLineContext() = {};
        CTimeMgr::CreateInstance();
        CTextureMgr::CreateInstance();
        CTilemapBufferMgr::CreateInstance();
        if (!CoreHelper::Entities().pRoot) CoreHelper::Entities().pRoot = std::make_shared<NRoot>();
        CObjMgr::CreateInstance();
        kmr::RegisterSceneSeams();
        // As the core's start-up: tile-bound objects sort by their tile while the manager exists.
        RegisterTilemapSeams();
        CPathfinderMgr::CreateInstance();
        SetLine(1);
    }
    void TearDown() override {
        CPathfinderMgr::DestroyInstance();
        RemoveTilemapSeams();
        CObjMgr::DestroyInstance();
        kmr::RemoveSceneSeams();
        CoreHelper::Entities().pRoot.reset();
        CTilemapBufferMgr::DestroyInstance();
        CTextureMgr::DestroyInstance();
        CTimeMgr::DestroyInstance();
        SceneLineContext() = {};
        RenderWorld::TearDown();
    }

    static void SetLine(int line) { SceneLineContext().curScriptLine = line; }
    static CPathfinderMgr& Paths() { return CPathfinderMgr::GetInstance(); }
    static NObj& Root() { return *CoreHelper::Entities().pRoot; }

    // A map "<name>" of width × height tiles of tw × th pixels, one layer per entry of `layers`
    // (its cells row by row), shown under the root as <name>_<layer>.
    std::shared_ptr<NTilemap> AddMap(const std::string& name, int width, int height, int tw, int th,
                                     const std::vector<std::pair<std::string, std::vector<int>>>& layers) {
        const std::string image = "tiles_" + std::to_string(tw) + "x" + std::to_string(th) + ".png";
        const kmr_test::Bytes png = kmr_test::encodePngFile(kmr_test::patternPicture(2 * tw, 2 * th, 4));
        WriteData("Maps/" + image, std::string(png.begin(), png.end()));
        MapValue map = TownMap();
        map["width"] = width;
        map["height"] = height;
        map["tilewidth"] = tw;
        map["tileheight"] = th;
        MapValue tileset = Tileset(("./" + image).c_str());
        tileset["tilewidth"] = tw;
        tileset["tileheight"] = th;
        tileset["imagewidth"] = 2 * tw;
        tileset["imageheight"] = 2 * th;
        map["tilesets"] = MapValue::array({tileset});
        map["layers"] = MapValue::array();
        for (const auto& [layerName, cells] : layers) {
            map["layers"].push_back(MapValue{{"name", layerName}, {"type", "tilelayer"}, {"visible", true}, {"data", cells}});
        }
        WriteData("Maps/" + name + ".json", map.dump());
        auto created = NTilemap::Create(NHelper::Utf8ToWString(name), NHelper::Utf8ToWString(name + ".json"), 10);
        EXPECT_TRUE(created) << NHelper::WStringToUtf8(log->Text());
        if (created) {
            EXPECT_TRUE(CObjMgr::GetInstance().AddToEntities(created));
        }
        return created;
    }
    // Every cell walkable.
    static std::vector<int> Open(int width, int height) { return std::vector<int>(static_cast<std::size_t>(width * height), 1); }

    // A tile-bound object on `tile`, walking `route` (next tile first), under the root.
    std::shared_ptr<NWalker> AddWalker(const std::wstring& name, CoreMath::Vector2<int> tile,
                                       std::deque<CoreMath::Vector2<int>> route = {},
                                       NType type = NType::tilemap_char) {
        auto walker = std::make_shared<NWalker>(name, type);
        if (auto* tiles = walker->GetAbstractState(NStateGetMethod::PUSH).FindComponent<CTileConfiguration>()) {
            tiles->SetTilePos(tile);
            tiles->destination_route = std::move(route);
        }
        EXPECT_TRUE(CObjMgr::GetInstance().AddToEntities(walker));
        return walker;
    }

    static CTransform& TransformOf(NObj& obj) {
        return *obj.GetAbstractState(NStateGetMethod::CURRENT).GetComponent<CTransform>();
    }
    long FailedChecks(const std::wstring& condition) const {
        const std::wstring text = log->Text();
        const std::wstring part = L"FAILED CHECK: " + condition + L" ";
        long count = 0;
        for (auto at = text.find(part); at != std::wstring::npos; at = text.find(part, at + 1)) ++count;
        return count;
    }
    long Count(const std::wstring& part) const {
        const std::wstring text = log->Text();
        long count = 0;
        for (auto at = text.find(part); at != std::wstring::npos; at = text.find(part, at + 1)) ++count;
        return count;
    }
};

} // namespace kmr::test
