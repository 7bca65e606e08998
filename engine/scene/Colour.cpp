#include "scene/Colour.h"

#include <pugixml.hpp>

#include "foundation/SavedValue.h"

#include "scene/Node.h"
#include "scene/Obj.h"

namespace kmr {

std::unique_ptr<CComponent> CColour::Clone() const { return std::make_unique<CColour>(*this); }

void CColour::SaveToData(pugi::xml_node components) {
    _val.SaveToData(components.append_child("CColour").append_child("_val"));
}

std::unique_ptr<CColour> CColour::CreateFromData(pugi::xml_node component_node) {
    if (!CheckComponentNodeName(component_node, "CColour")) return nullptr;
    auto colour = std::make_unique<CColour>();
    const pugi::xml_node val = component_node.child("_val");
    if (!val) {
        colour->_val.LoadFromData(val);  // reports the missing element, keeps white
        return colour;
    }
    // Channel by channel: an absent one keeps full intensity instead of reading 0.
    colour->_val = CoreMath::Colour(255.0f, 255.0f, 255.0f, 255.0f);
    if (!ReadSavedFloat(val, "r", colour->_val.r) || !ReadSavedFloat(val, "g", colour->_val.g) ||
        !ReadSavedFloat(val, "b", colour->_val.b) || !ReadSavedFloat(val, "a", colour->_val.a)) {
        return nullptr;
    }
    return colour;
}

CoreMath::Colour CColour::GetColourWorld() const {
    CoreMath::Colour world = _val;
    // A colour outside any object (a render buffer's) has no parents to inherit from.
    NObj* owner = HasContainer() ? GetContainer()->GetOwnerObj() : nullptr;
    if (!owner) return world;
    const CNode* node = owner->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CNode>();
    NObj* parent = node ? node->GetParent() : nullptr;
    if (!parent) return world;
    const CColour* parent_colour = parent->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CColour>();
    if (!parent_colour) return world;
    world.a = parent_colour->GetColourWorld().a / 255.0f * _val.a;
    return world;
}

} // namespace kmr
