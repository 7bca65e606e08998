/*
 * Works out which way one tile lies from another, keeps an object's tile binding in XML, and hands
 * over the script line that follows a walk. Saving and loading use the same element and attribute
 * names, so a change to one side needs the same change on the other. When a walk ends, one method
 * decides whether there is a line to run and for which object, and a second passes that pair to
 * the scene hook.
 */
#include "scene/TileConfiguration.h"

#include <string>

#include <pugixml.hpp>

#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/SavedValue.h"
#include "scene/ComponentContainer.h"
#include "scene/Obj.h"
#include "scene/SceneHooks.h"

namespace kmr {

// The tests on x come first, so a diagonal target never gives up or down: from (2, 5) to (1, 9) is
// left, although the vertical distance is larger.
std::int32_t TileDirectionToward(CoreMath::Vector2<int> from, CoreMath::Vector2<int> to) {
    if (to.x() < from.x()) return kTileDirectionLeft;
    if (to.x() > from.x()) return kTileDirectionRight;
    if (to.y() > from.y()) return kTileDirectionDown;
    if (to.y() < from.y()) return kTileDirectionUp;
    return kTileDirectionNone;
}

std::unique_ptr<CComponent> CTileConfiguration::Clone() const { return std::make_unique<CTileConfiguration>(*this); }

void CTileConfiguration::SaveToData(pugi::xml_node components) {
    pugi::xml_node node = components.append_child("CTileConfiguration");
    pugi::xml_node route = node.append_child("destination_route");
    // Written from front to back; CreateFromData appends in document order, so the next tile to
    // reach is at the front again after loading.
    for (const CoreMath::Vector2<int>& tile : destination_route) tile.SaveToData(route.append_child("node"));
    node.append_attribute("direction") = direction;
    offset_from_tile_center.SaveToData(node.append_child("offset_from_tile_center"));
    current_tile_x_y.SaveToData(node.append_child("current_tile_x_y"));
    node.append_attribute("command_after_movement") = NHelper::WStringToUtf8(command_after_movement).c_str();
}

std::unique_ptr<CTileConfiguration> CTileConfiguration::CreateFromData(pugi::xml_node component_node) {
    if (!CheckComponentNodeName(component_node, "CTileConfiguration")) return nullptr;
    auto component = std::make_unique<CTileConfiguration>();
    // An absent route element gives an empty range, which loads as an empty route and is no
    // failure.
    for (pugi::xml_node child : component_node.child("destination_route").children()) {
        if (std::string_view(child.name()) != "node") {
            ReportFailedCheck("tstring(child.name()) == L\"node\"", __FILE__, __LINE__, "CreateFromData",
                              NHelper::Utf8ToWString(child.name()));
            detail::BreakIfDebugging();
            return nullptr;
        }
        component->destination_route.emplace_back(child);
    }
    component->direction = 0;
    if (!ReadSavedInt(component_node, "direction", INT32_MIN, INT32_MAX, component->direction)) return nullptr;
    component->offset_from_tile_center.LoadFromData(component_node.child("offset_from_tile_center"));
    component->current_tile_x_y.LoadFromData(component_node.child("current_tile_x_y"));
    // A missing attribute reads as an empty string, which later means that there is no line to
    // run.
    component->command_after_movement =
        NHelper::Utf8ToWString(component_node.attribute("command_after_movement").as_string());
    return component;
}

std::optional<std::pair<std::wstring, std::wstring>> CTileConfiguration::AfterMovementLine() const {
    // Tested before the owner, so a component with neither line nor owner returns quietly instead
    // of reporting a failed check.
    if (command_after_movement.empty()) return std::nullopt;
    NObj* owner = HasContainer() ? GetContainer()->GetOwnerObj() : nullptr;
    if (!owner) {
        ReportFailedCheck("GetContainer() && GetContainer()->GetOwnerObj()", __FILE__, __LINE__,
                          "ExecuteCommandAfterMovement", std::string());
        detail::BreakIfDebugging();
        return std::nullopt;
    }
    // The pair holds its own copies, so it stays intact if running the line replaces
    // command_after_movement.
    return std::make_pair(owner->GetName(), command_after_movement);
}

void CTileConfiguration::ExecuteCommandAfterMovement() const {
    const auto line = AfterMovementLine();
    if (!line) return;
    // Without an installed hook the line is dropped with no report.
    if (const auto& send = GetSceneHooks().sendObjectLine) send(line->first, line->second);
}

} // namespace kmr
