/*
 * Ties an object to its mask and carries the tie through copies and saves. ApplyAutoMask reads the
 * setting, looks the mask object up and passes it to ApplyMask on the new object's component,
 * which stores pointer, name and type together. Only name and type are saved.
 */
#include "scene/Mask.h"

#include <pugixml.hpp>

#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "scene/ObjHelper.h"
#include "scene/SceneStateHooks.h"

namespace kmr {

std::unique_ptr<CComponent> CMask::Clone() const { return std::make_unique<CMask>(*this); }

void CMask::SaveToData(pugi::xml_node components) {
    pugi::xml_node node = components.append_child("CMask");
    node.append_attribute("mask_name") = NHelper::WStringToUtf8(mask_name).c_str();
    node.append_attribute("apply_type") = apply_type;
}

std::unique_ptr<CMask> CMask::CreateFromData(pugi::xml_node component_node) {
    if (!CheckComponentNodeName(component_node, "CMask")) return nullptr;
    auto mask = std::make_unique<CMask>();
    mask->mask_name = NHelper::Utf8ToWString(component_node.attribute("mask_name").as_string());
    mask->apply_type = component_node.attribute("apply_type").as_int();
    return mask;
}

bool CMask::ApplyMask(const std::shared_ptr<NObj>& mask, std::int32_t type) {
    KMR_CHECK(mask);
    // Nothing is written before this test, so a refused call keeps the earlier mask.
    if (!mask) return false;
    mask_obj = mask;
    mask_name = mask->GetName();
    apply_type = type;
    return true;
}

bool CMask::ApplyAutoMask(NObj& obj) {
    const auto read_setting = GetSceneStateHooks().autoApplyMask;
    std::wstring mask_name;
    bool mask_inverse = false;
    // True here means that nothing failed, not that a mask was set.
    if (!read_setting || !read_setting(mask_name, mask_inverse)) return true;
    // A missing mask, or another type under the name (reported by the look-up), leaves the new
    // object as it is.
    const NObjPtr mask = getObjWithNameInTypes(mask_name, {NType::mask}, true).first;
    if (!mask) return true;
    // The writable state is requested only after the look-up succeeded, so an object that stays
    // unmasked is not touched.
    CMask* component = obj.GetAbstractState(NStateGetMethod::PUSH).FindComponent<CMask>();
    if (!component) return true;
    // The inverse flag becomes the apply type: true gives 1, false gives 0.
    if (!component->ApplyMask(mask, mask_inverse ? 1 : 0)) {
        KMR_LOG_ERROR(L"ApplyMask failed for obj: '{}'", obj.GetName());
        return false;
    }
    return true;
}

} // namespace kmr
