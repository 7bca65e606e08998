/*
 * Puts a tile map into the scene as a parent object with one child per layer, and saves and
 * restores both kinds. NTilemap::Create reads the map for its size and layer names, then has each
 * layer fetch its buffer by the same path through the buffer manager. In a save the two kinds are
 * separate: a layer stores the map path and its layer name and reads the map again, while the map
 * object restores without a buffer. Drawing is left to the layers, which pass themselves to their
 * buffer.
 */
#include "tilemap/Tilemap.h"

#include <pugixml.hpp>

#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/SavedValue.h"
#include "render/ResourceMgrAbstract.h"
#include "scene/Colour.h"
#include "scene/Node.h"
#include "scene/ObjData.h"
#include "scene/Playable.h"
#include "scene/Renderable.h"
#include "scene/Transform.h"
#include "scene/TweenCtrl.h"
#include "tilemap/PathfinderMgr.h"
#include "tilemap/TilemapBuffer.h"
#include "tilemap/TilemapBufferMgr.h"

namespace kmr {

namespace {

void AddTileObjectComponents(NState_Abstract& state) {
    state.AddComponent<CPlayable>(PlayState::playing);
    state.AddComponent<CTweenCtrl>();
    state.AddComponent<CRenderable>();
    state.AddComponent<CColour>();
    state.AddComponent<CTransform>();
}

// Gives null without a buffer manager, which both Create methods treat like a map that cannot be
// read.
std::shared_ptr<CTilemapBuffer> LoadTilemapBuffer(const NFilepath& path) {
    if (!CTilemapBufferMgr::Exists()) return nullptr;
    return CTilemapBufferMgr::GetInstance().GetResource(path, StreamLifetime::temporary);
}

} // namespace

sTilemap::sTilemap() { AddTileObjectComponents(*this); }

sTilelayer::sTilelayer() { AddTileObjectComponents(*this); }

NTilemap::NTilemap(std::wstring name) : StateObj<sTilemap>(NType::tilemap, std::move(name)) {}

NTilemap::~NTilemap() = default;

std::shared_ptr<NTilemap> NTilemap::Create(std::wstring name, const std::wstring& file, std::int32_t zStep) {
    auto map = kmr::MakePooled<NTilemap>(std::move(name));
    sTilemap& state = map->GetState(NStateGetMethod::CURRENT);
    // The line expanded the file already: expanding it again would read another file when a
    // value held braces.
    const NFilepath path = MakeExpandedScriptFilepath(L"Maps/", file);
    // Loaded before any layer is made, since the layer names and the pixel size come from it.
    map->_buffer = LoadTilemapBuffer(path);
    if (!map->_buffer) return nullptr;

    // The reference stays valid through the loop because the map object holds the buffer.
    const CTilemapBuffer& buffer = *map->_buffer;
    // Tiles times tile size: 20 by 15 tiles of 32 pixels give 640 by 480.
    const CoreMath::Vector2<float> size(
        static_cast<float>(buffer.GetWidth()) * static_cast<float>(buffer.GetTileWidth()),
        static_cast<float>(buffer.GetHeight()) * static_cast<float>(buffer.GetTileHeight()));
    float z = 0.0f;
    const std::wstring mapName = map->GetName();
    // The layers are made in the buffer's order, which decides their depth. If one fails, the
    // whole map is given up rather than returned with a gap.
    for (const std::wstring& layerName : buffer.GetLayerNames()) {
        std::shared_ptr<NTilelayer> layer = NTilelayer::Create(mapName + L"_" + layerName, path, layerName);
        if (!layer) return nullptr;
        CTransform& transform = *layer->GetState(NStateGetMethod::CURRENT).GetComponent<CTransform>();
        transform.SetZ(z);
        if (!state.GetComponent<CNode>()->AddChild(layer)) {
            ReportFailedCheck("state.GetComponent<CNode>().AddChild(layer_obj)", __FILE__, __LINE__, "Create",
                              layer->GetName());
            detail::BreakIfDebugging();
            return nullptr;
        }
        // Raised only after the layer was attached, so the first lies at 0; a zStep of 10 gives 0,
        // 10, 20.
        z += static_cast<float>(zStep);
        // Each layer gets the size of the whole map, so that layers and map share one centre.
        transform.SetSizeCentred(size);
    }
    state.GetComponent<CTransform>()->SetSizeCentred(size);
    return map;
}

std::shared_ptr<NTilemap> NTilemap::CreateFromData(pugi::xml_node obj_node) {
    // An empty node is refused here, before its name is read to make the object.
    if (!obj_node) {
        KMR_CHECK(obj_node);
        return nullptr;
    }
    auto map = kmr::MakePooled<NTilemap>(NHelper::Utf8ToWString(obj_node.attribute("name").as_string()));
    if (!InitSavedObj(map.get(), obj_node)) return nullptr;
    return map;
}

void NTilemap::Update() { UpdateState(); }

void NTilemap::SaveToData(pugi::xml_node obj) { NObj::SaveToData(obj); }

NTilelayer::NTilelayer(std::wstring name, std::wstring layerName)
    : StateObj<sTilelayer>(NType::tilemap_layer, std::move(name)), _layer_name(std::move(layerName)) {}

NTilelayer::~NTilelayer() = default;

std::shared_ptr<NTilelayer> NTilelayer::Create(std::wstring name, const NFilepath& mapPath, std::wstring layerName) {
    auto layer = kmr::MakePooled<NTilelayer>(std::move(name), std::move(layerName));
    layer->_buffer = LoadTilemapBuffer(mapPath);
    if (!layer->_buffer) return nullptr;
    return layer;
}

// Checks run from cheap to costly: first the path's form, then the file's presence, then the load
// itself. The common saved part is applied last, to a layer that already has its buffer.
std::shared_ptr<NTilelayer> NTilelayer::CreateFromData(pugi::xml_node obj_node) {
    // In pugixml a missing child or attribute reads as empty, so an element without "properties"
    // gives empty strings here and goes on to the path check.
    const pugi::xml_node properties = obj_node.child("properties");
    const std::wstring layerName = NHelper::Utf8ToWString(properties.attribute("_layer_name").as_string());
    const std::wstring mapPath = NHelper::Utf8ToWString(properties.attribute("filepathFromKmrTop").as_string());
    const std::wstring name = NHelper::Utf8ToWString(obj_node.attribute("name").as_string());
    // A save is outside input: its path is loaded as it stands (it was a project path when it
    // was written), but never one that leaves the project.
    std::shared_ptr<NTilelayer> obj;
    // A refused path leaves obj null and falls through to the general error below, so it logs
    // twice: the reason, then the layer and map that failed.
    if (const char* refusal = ProjectPathRefusal(mapPath)) {
        KMR_LOG_ERROR(L"tile layer '{}': saved map path '{}' refused: {}", name, mapPath,
                      NHelper::Utf8ToWString(refusal));
    } else if (!SavedFilePresent(NFilepath(mapPath), "filepathFromKmrTop", "map")) {
        // A map the project lacks is named in one refusal.
        return nullptr;
    } else {
        obj = Create(name, NFilepath(mapPath), layerName);
    }
    if (!obj) {
        // A map the project still has but that no longer reads (replaced, broken), or a path
        // refused above.
        KMR_LOG_ERROR(L"saved tile layer '{}': its map '{}' could not be loaded", name, mapPath);
        return nullptr;
    }
    if (!InitSavedObj(obj.get(), obj_node)) return nullptr;
    return obj;
}

// The pointer is borrowed: the layer keeps ownership, so it must not be held beyond the layer's
// life.
CTilemapBuffer* NTilelayer::Buffer() {
    if (!_buffer) {
        KMR_CHECK(_buffer);
        return nullptr;
    }
    return _buffer.get();
}

void NTilelayer::Update() { UpdateState(); }

void NTilelayer::OnTerminate() {
    StateObj<sTilelayer>::OnTerminate();
    // Compared with the held walk area as it is: a search of the scene while the tree is being
    // torn down would find this layer half gone.
    if (CPathfinderMgr::Exists() && CPathfinderMgr::GetInstance().IsWalkAreaObj(this)) {
        CPathfinderMgr::GetInstance().clearWalkArea();
    }
}

void NTilelayer::Draw() {
    if (!_buffer) {
        KMR_CHECK(_buffer);
        return;
    }
    // The buffer holds all layers of the map, so the name picks the one to draw, while this object
    // supplies the transformation and colour.
    _buffer->RenderLayer(*this, _layer_name);
}

void NTilelayer::SaveToData(pugi::xml_node obj) {
    NObj::SaveToData(obj);
    // CreateFromData reads both attributes back by these exact names; renaming one here alone
    // would break loading.
    pugi::xml_node properties = obj.append_child("properties");
    // pugixml copies the text on assignment, so the temporary string may end with the statement.
    // Without a buffer the path is written empty.
    properties.append_attribute("filepathFromKmrTop") =
        NHelper::WStringToUtf8(_buffer ? _buffer->GetFilepath().GetFilepath() : std::wstring()).c_str();
    properties.append_attribute("_layer_name") = NHelper::WStringToUtf8(_layer_name).c_str();
}

} // namespace kmr
