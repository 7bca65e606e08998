/*
 * Builds a sky box from six pictures, draws it and saves it. Script paths and saved project paths
 * take separate ways in, but both load the pictures into _cube before the object is handed out,
 * and a failed load gives null. Draw and SaveToData rely on _cube being set, so an object has to
 * come from one of the factories. The paths SaveToData takes back from the cube are what
 * CreateFromData later checks and loads.
 */
#include "objects/Skybox.h"

#include <array>
#include <string>

#include <pugixml.hpp>

#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "render/CubeBuffer.h"
#include "render/TextureCube.h"
#include "scene/Colour.h"
#include "scene/ObjData.h"
#include "scene/Playable.h"
#include "scene/Transform.h"
#include "scene/TweenCtrl.h"

namespace kmr {

sSkybox::sSkybox() {
    AddComponent<CTransform>();
    AddComponent<CColour>();
    AddComponent<CPlayable>(PlayState::playing);
    AddComponent<CTweenCtrl>();
}

NSkybox::NSkybox(std::wstring name) : StateObj<sSkybox>(NType::sysSkybox, std::move(name)) {}

NSkybox::~NSkybox() = default;

std::shared_ptr<NSkybox> NSkybox::Create(std::wstring name, const std::wstring& p0, const std::wstring& p1,
                                         const std::wstring& p2, const std::wstring& p3, const std::wstring& p4,
                                         const std::wstring& p5) {
    auto obj = kmr::MakePooled<NSkybox>(std::move(name));
    obj->_cube = std::make_shared<TextureCube>();
    if (!obj->_cube->loadFromFilepaths(p0, p1, p2, p3, p4, p5)) return nullptr;
    return obj;
}

std::shared_ptr<NSkybox> NSkybox::CreateAtPaths(std::wstring name, const std::array<NFilepath, 6>& paths) {
    auto obj = std::make_shared<NSkybox>(std::move(name));
    obj->_cube = std::make_shared<TextureCube>();
    if (!obj->_cube->loadFromProjectPaths(paths)) return nullptr;
    return obj;
}

std::shared_ptr<NSkybox> NSkybox::CreateFromData(pugi::xml_node obj_node) {
    if (!obj_node) {
        KMR_CHECK(obj_node);
        return nullptr;
    }
    const pugi::xml_node properties = obj_node.child("properties");
    // Saved paths are project paths already: expanding them or putting the script's path prefix
    // in front would load other files.
    std::array<NFilepath, TextureCube::kFaceCount> paths;
    for (std::size_t face = 0; face < paths.size(); ++face) {
        const std::string key = "filepath_" + std::to_string(face);
        const std::wstring saved = NHelper::Utf8ToWString(properties.attribute(key.c_str()).as_string());
        // A null reason means the path is accepted. One refused face ends the load before any
        // picture is opened, since CreateAtPaths runs only after the loop has filled all six
        // places. A missing attribute reads as an empty string and goes through the same check.
        if (const char* why = ProjectPathRefusal(saved)) {
            KMR_LOG_ERROR(L"saved sky box '{}' refused: {} '{}' {}",
                          NHelper::Utf8ToWString(obj_node.attribute("name").as_string()), NHelper::Utf8ToWString(key),
                          saved, NHelper::Utf8ToWString(why));
            return nullptr;
        }
        paths[face] = NFilepath(saved);
    }
    std::shared_ptr<NSkybox> obj = CreateAtPaths(NHelper::Utf8ToWString(obj_node.attribute("name").as_string()), paths);
    return InitSavedObj(obj.get(), obj_node) ? obj : nullptr;
}

void NSkybox::Update() { UpdateState(); }

void NSkybox::Draw() {
    // Made at the first draw and then kept, so a sky box that has been loaded or saved but not yet
    // drawn has no buffer.
    if (!_cube_buffer) _cube_buffer = std::make_shared<CCubeBuffer>();
    _cube_buffer->Render(*this, *_cube);
}

void NSkybox::SaveToData(pugi::xml_node obj) {
    NObj::SaveToData(obj);
    pugi::xml_node properties = obj.append_child("properties");
    const auto paths = _cube->getFilepaths();
    for (std::size_t face = 0; face < paths.size(); ++face) {
        // The key must match the one CreateFromData builds: face 2 is written and read as
        // filepath_2.
        const std::string key = "filepath_" + std::to_string(face);
        properties.append_attribute(key.c_str()) = NHelper::WStringToUtf8(paths[face].GetFilepath()).c_str();
    }
}

} // namespace kmr
