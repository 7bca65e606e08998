/*
 * Builds collider objects as a rectangle, as a sphere or from a saved element. The first two take
 * a pooled object and write the shape straight into the collider component of its current state,
 * while the saved path hands the new object to InitSavedObj to fill. The state's constructor adds
 * the components these steps look up, so it must have run first.
 */
#include "physics/ColliderRect.h"

#include <pugixml.hpp>

#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "scene/Collider.h"
#include "scene/ObjData.h"
#include "scene/Transform.h"
#include "scene/TweenCtrl.h"

namespace kmr {

sColliderRect::sColliderRect() {
    // A collider follows whatever moves it: no tween type is refused.
    AddComponent<CTweenCtrl>().SetExcludedTweenTypesForced({});
    AddComponent<CTransform>();
    AddComponent<CCollider>();
}

NColliderRect::NColliderRect(std::wstring name) : StateObj<sColliderRect>(NType::collider_rect, std::move(name)) {}

NColliderRect::~NColliderRect() = default;

std::shared_ptr<NColliderRect> NColliderRect::CreateRect(std::wstring name, int width, int height) {
    auto obj = kmr::MakePooled<NColliderRect>(std::move(name));
    // A reference into the component, not a copy: the writes below change the object itself.
    ColliderData& data = obj->GetState(NStateGetMethod::CURRENT).GetComponent<CCollider>()->_data;
    data.shape = ColliderType::rect;
    data.size = CoreMath::Vector2<std::int32_t>(width, height);
    return obj;
}

std::shared_ptr<NColliderRect> NColliderRect::CreateSphere(std::wstring name, float radius) {
    auto obj = kmr::MakePooled<NColliderRect>(std::move(name));
    sColliderRect& state = obj->GetState(NStateGetMethod::CURRENT);
    state.GetComponent<CTransform>()->SetZ(0.0f);
    ColliderData& data = state.GetComponent<CCollider>()->_data;
    // Only the radius is written for a sphere; size keeps whatever the component started with.
    data.shape = ColliderType::sphere;
    data.radius = radius;
    return obj;
}

std::shared_ptr<NColliderRect> NColliderRect::CreateFromData(pugi::xml_node obj_node) {
    if (!obj_node) {
        KMR_CHECK(obj_node);
        return nullptr;
    }
    auto obj = kmr::MakePooled<NColliderRect>(NHelper::Utf8ToWString(obj_node.attribute("name").as_string()));
    // InitSavedObj gets a raw pointer while obj keeps ownership, so on failure the half-filled
    // object is released here.
    return InitSavedObj(obj.get(), obj_node) ? obj : nullptr;
}

void NColliderRect::Update() { UpdateState(); }

void NColliderRect::SaveToData(pugi::xml_node obj) { NObj::SaveToData(obj); }

} // namespace kmr
