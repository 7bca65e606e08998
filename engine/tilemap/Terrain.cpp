/*
 * Saves, loads and drives the component that keeps an object on the model walk area. Update_Last
 * passes the owner to CPathfinderMgr::update_transform, which does the actual moving. Loading runs
 * through the loader registered under "CTerrain", the element name SaveToData writes. The surface
 * reader fetches the model's stream but returns no vertices.
 */
#include "tilemap/Terrain.h"

#include <string>

#include <pugixml.hpp>

#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/Stream.h"
#include "foundation/StreamLoadMgr.h"
#include "foundation/XmlFloat.h"
#include "scene/ComponentContainer.h"
#include "scene/ObjData.h"
#include "tilemap/PathfinderMgr.h"

namespace kmr {

namespace NTerrain {

Result Create(const NFilepath& path) {
    Result result;
    std::shared_ptr<NStream> stream;
    // Fetched as the model loader fetches the same file.
    if (CStreamLoadMgr::Exists()) stream = CStreamLoadMgr::GetInstance().get_stream(path, kCacheDefault, kLocationData);
    if (!stream) KMR_LOG_ERROR(L"[NTerrain::Create] loadFromStream FAILED. filepath:{}", path.GetFilepath());
    // Reading the surface out of the model is not done: the result stays unsuccessful.
    return result;
}

} // namespace NTerrain

std::unique_ptr<CComponent> CTerrain::Clone() const { return std::make_unique<CTerrain>(*this); }

void CTerrain::SaveToData(pugi::xml_node components) {
    // CreateFromData looks for exactly this element name and this attribute, so they change
    // together.
    pugi::xml_node node = components.append_child("CTerrain");
    NHelperXML::AppendFloat(node, "_heightOffset", _heightOffset);
}

void CTerrain::Update_Last() {
    // A component outside a container, or in one without an owner, has no object to move and does
    // nothing.
    if (!CPathfinderMgr::Exists() || !HasContainer()) return;
    NObj* owner = GetContainer()->GetOwnerObj();
    if (!owner) return;
    CPathfinderMgr::GetInstance().update_transform(*owner);
}

std::unique_ptr<CTerrain> CTerrain::CreateFromData(pugi::xml_node component_node) {
    if (std::string(component_node.name()) != "CTerrain") {
        const bool result = false;
        KMR_CHECK_INFO(result, NHelper::Utf8ToWString(component_node.name()));
        return nullptr;
    }
    return std::make_unique<CTerrain>(NHelperXML::ReadFloat(component_node.attribute("_heightOffset")));
}

namespace {

std::unique_ptr<CComponent> LoadSavedTerrain(pugi::xml_node component_node) {
    return CTerrain::CreateFromData(component_node);
}

} // namespace

void RegisterTerrainLoader() {
    // Later calls return at once, so this may run before every load; the plain flag relies on the
    // engine thread.
    static bool registered = false;
    if (registered) return;
    registered = true;
    SetComponentLoader("CTerrain", &LoadSavedTerrain);
}

} // namespace kmr
