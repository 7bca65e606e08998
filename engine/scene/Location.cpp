/*
 * Records where an object was made and answers whether that screen space is still on top. Engine
 * data comes through hooks that may be unset, so each is tested before its call and a default
 * stands in. Construction fills the fields, Update_First later drops a dead parser id, and saving
 * writes four attributes that CreateFromData reads back under the same names.
 */
#include "scene/Location.h"

#include <pugixml.hpp>

#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "scene/SceneHooks.h"

namespace kmr {

CLocation::CLocation() : CComponent(kOrdinal, kPhaseFirst) {
    const SceneHooks& hooks = GetSceneHooks();

    ScreenSpaceTop top;
    if (hooks.screenSpaceTop && hooks.screenSpaceTop(top)) {
        screenspace_name = std::move(top.name);
        parser_unique_id = top.parserUniqueId;
        // The top entry's index is the stack size less one: with three screen spaces it is 2.
        screenspace_index = top.count - 1;
    }

    created_at = CurrentPlaceText();
}

std::wstring CLocation::CurrentPlaceText() {
    const SceneHooks& hooks = GetSceneHooks();
    if (!hooks.parserMgrAvailable || !hooks.parserMgrAvailable()) return {};
    std::wstring script;
    std::int32_t line = 0;
    if (hooks.parsingPosition && hooks.parsingPosition(script, line)) return fmt::format(L"{}:{}", script, line);
    std::wstring text;
    std::wstring source;
    if (hooks.executingLine) hooks.executingLine(text, source);
    std::wstring place = L"temp. " + fmt::format(L"line: {}", text);
    if (!source.empty()) place += fmt::format(L", source: {}", source);
    return place;
}

std::unique_ptr<CComponent> CLocation::Clone() const { return std::make_unique<CLocation>(*this); }

void CLocation::SaveToData(pugi::xml_node components) {
    pugi::xml_node node = components.append_child("CLocation");
    node.append_attribute("screenspace_name") = NHelper::WStringToUtf8(screenspace_name).c_str();
    node.append_attribute("screenspace_index") = screenspace_index;
    node.append_attribute("parser_unique_id") = parser_unique_id;
    node.append_attribute("created_at") = NHelper::WStringToUtf8(created_at).c_str();
}

void CLocation::Update_First() {
    if (parser_unique_id < 0) return;
    const auto& exists = GetSceneHooks().parserExists;
    // An unset hook counts as a parser that is gone.
    if (!exists || !exists(parser_unique_id)) parser_unique_id = -1;
}

std::unique_ptr<CLocation> CLocation::CreateFromData(pugi::xml_node component_node) {
    if (!CheckComponentNodeName(component_node, "CLocation")) return nullptr;
    // The constructor captures the place of loading first, so all four fields must be overwritten
    // below.
    auto location = std::make_unique<CLocation>();
    location->screenspace_name = NHelper::Utf8ToWString(component_node.attribute("screenspace_name").as_string());
    location->screenspace_index = component_node.attribute("screenspace_index").as_int();
    location->parser_unique_id = component_node.attribute("parser_unique_id").as_int();
    location->created_at = NHelper::Utf8ToWString(component_node.attribute("created_at").as_string());
    return location;
}

bool CLocation::IsCurrentScreenSpace() const {
    const auto& read_top = GetSceneHooks().screenSpaceTop;
    ScreenSpaceTop top;
    // Without a stack the answer is false, even for a location captured with an empty name.
    if (!read_top || !read_top(top)) return false;
    return top.name == screenspace_name;
}

} // namespace kmr
