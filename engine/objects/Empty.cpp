/*
 * Builds an object without a picture, whose behaviour comes wholly from the components its record
 * gets at construction; a loaded one is made by the same Create as a new one and then filled from
 * the saved node.
 */
#include "objects/Empty.h"

#include <pugixml.hpp>

#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "scene/Colour.h"
#include "scene/ObjData.h"
#include "scene/Playable.h"
#include "scene/Renderable.h"
#include "scene/Transform.h"
#include "scene/TweenCtrl.h"

namespace kmr {

sEmpty::sEmpty() {
    AddComponent<CPlayable>(PlayState::playing);
    AddComponent<CTweenCtrl>();
    AddComponent<CRenderable>();
    AddComponent<CColour>();
    AddComponent<CTransform>();
}

NEmpty::NEmpty(std::wstring name) : StateObj<sEmpty>(NType::empty, std::move(name)) {}

NEmpty::~NEmpty() = default;

std::shared_ptr<NEmpty> NEmpty::Create(std::wstring name) { return kmr::MakePooled<NEmpty>(std::move(name)); }

std::shared_ptr<NEmpty> NEmpty::CreateFromData(pugi::xml_node obj_node) {
    if (!obj_node) {
        KMR_CHECK(obj_node);
        return nullptr;
    }
    std::shared_ptr<NEmpty> obj = Create(NHelper::Utf8ToWString(obj_node.attribute("name").as_string()));
    // "properties" holds nothing of an empty object's own.
    return InitSavedObj(obj.get(), obj_node) ? obj : nullptr;
}

void NEmpty::Update() { UpdateState(); }

void NEmpty::SaveToData(pugi::xml_node obj) { NObj::SaveToData(obj); }

} // namespace kmr
