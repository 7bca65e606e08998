/*
 * Saves and reloads a drawn object's camera relationship, depth flag and blend state as XML, and
 * decides whether the object is drawn while a screenshot is taken. SaveToData and CreateFromData
 * go through the same blend table, so attribute names and fields match in both directions. A load
 * works on a fresh component and hands it out only once its values have been accepted.
 */
#include "scene/Renderable.h"

#include <cstdint>
#include <initializer_list>

#include <pugixml.hpp>

#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "foundation/Log.h"
#include "foundation/SavedValue.h"
#include "scene/Obj.h"

namespace kmr {

namespace {

// The blend attributes in saved order, with their fields.
struct BlendAttribute {
    const char* name;
    std::uint32_t BlendMode::*field;
};
// An entry added here is also demanded on load: a save without it counts as incomplete and keeps
// none of its blend values.
constexpr BlendAttribute kBlendAttributes[] = {
    {"blendMode.rgbSrcFactor", &BlendMode::rgbSrcFactor},     {"blendMode.rgbDstFactor", &BlendMode::rgbDstFactor},
    {"blendMode.rgbEquation", &BlendMode::rgbEquation},       {"blendMode.alphaSrcFactor", &BlendMode::alphaSrcFactor},
    {"blendMode.alphaDstFactor", &BlendMode::alphaDstFactor}, {"blendMode.alphaEquation", &BlendMode::alphaEquation},
};

// What the renderer accepts (OpenGL ES 3.0 blend factors and equations); a save holding anything
// else was not written by this engine.
constexpr std::initializer_list<std::uint32_t> kBlendFactors = {
    0x0000, 0x0001, 0x0300, 0x0301, 0x0302, 0x0303, 0x0304, 0x0305, 0x0306, 0x0307, 0x0308,
    0x8001, 0x8002, 0x8003, 0x8004};
constexpr std::initializer_list<std::uint32_t> kBlendEquations = {0x8006, 0x8007, 0x8008, 0x800A, 0x800B};

} // namespace

std::unique_ptr<CComponent> CRenderable::Clone() const { return std::make_unique<CRenderable>(*this); }

void CRenderable::SaveToData(pugi::xml_node components) {
    pugi::xml_node node = components.append_child("CRenderable");
    node.append_attribute("_camera_relationship") = _camera_relationship;
    node.append_attribute("_same_z_resolution") = _same_z_resolution;
    for (const BlendAttribute& attribute : kBlendAttributes) {
        // The cast writes a signed decimal, 0x8006 as 32774; accepted values lie far below the
        // int32 limit, so none comes out negative.
        node.append_attribute(attribute.name) = static_cast<std::int32_t>(blendMode.*attribute.field);
    }
}

std::unique_ptr<CRenderable> CRenderable::CreateFromData(pugi::xml_node component_node) {
    if (!CheckComponentNodeName(component_node, "CRenderable")) return nullptr;
    auto renderable = std::make_unique<CRenderable>();
    if (!ReadSavedInt(component_node, "_camera_relationship", camera_current_mode, camera_lock_xy,
                      renderable->_camera_relationship) ||
        !ReadSavedInt(component_node, "_same_z_resolution", INT32_MIN, INT32_MAX, renderable->_same_z_resolution)) {
        return nullptr;
    }
    // All six or none: a half-written blend state would mix the saved mode with the normal one.
    bool complete = true;
    // Only presence counts: a factor saved as 0 passes, since a pugixml attribute tests true
    // whenever it exists. With five of the six saved, the defaults stay.
    for (const BlendAttribute& attribute : kBlendAttributes) complete = complete && component_node.attribute(attribute.name);
    if (complete) {
        // A value the renderer does not know raised an error at every frame it was drawn in.
        for (const BlendAttribute& attribute : kBlendAttributes) {
            // The two value sets are disjoint: 0x8006 passes as an equation and is refused as a
            // factor, 0x0001 the other way round.
            const bool equation = attribute.field == &BlendMode::rgbEquation || attribute.field == &BlendMode::alphaEquation;
            const bool read = equation ? ReadSavedChoice(component_node, attribute.name, kBlendEquations,
                                                         renderable->blendMode.*attribute.field)
                                       : ReadSavedChoice(component_node, attribute.name, kBlendFactors,
                                                         renderable->blendMode.*attribute.field);
            // One refused value discards the whole component, including the fields already read.
            if (!read) return nullptr;
        }
    }
    return renderable;
}

bool CRenderable::IsRenderable() const {
    if (CoreHelper::CoreVars().engineState != EngineState::screenshot) return true;
    NObj* owner = HasContainer() ? GetContainer()->GetOwnerObj() : nullptr;
    KMR_CHECK(owner);
    // The check reports but does not leave the method, so a component outside any object is turned
    // away here.
    if (!owner) return false;
    const std::wstring name = owner->GetName();
    if (name.empty() || !owner->IsScreenshotTarget()) {
        KMR_LOG_INFO(L"NOT SAVING IN SS: {}", name);
        return false;
    }
    return true;
}

} // namespace kmr
