// The saved form of the collider manager: the current checks, pair states and group names (not
// their versions by line). What a tick rebuilds (its objects, contacts and the filter's object)
// is not saved.

#include <fmt/format.h>
#include <pugixml.hpp>

#include <cwchar>
#include <string>

#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/SavedValue.h"
#include "physics/ColliderMgr.h"

namespace kmr {

namespace {

std::string ColliderSaveText(const std::wstring& text) { return NHelper::WStringToUtf8(text); }

std::wstring ColliderLoadText(const pugi::xml_node& node, const char* name) {
    return NHelper::Utf8ToWString(node.attribute(name).as_string());
}

void ReportColliderLoadCheck(const char* condition, int line, const std::wstring& info) {
    ReportFailedCheck(condition, __FILE__, line, "CreateFromData", info);
    detail::BreakIfDebugging();
}

// The directions of a saved check; false after the failed check that names the bad element.
bool LoadCheckDirections(const pugi::xml_node& check_node, std::unordered_set<std::int32_t>& directions) {
    for (pugi::xml_node direction_node : check_node.child("restrict_to_directions").children()) {
        const std::wstring direction_node_name = NHelper::Utf8ToWString(direction_node.name());
        if (direction_node_name.empty()) {
            ReportColliderLoadCheck("!direction_node_name.empty()", __LINE__, std::wstring());
            return false;
        }
        // The first character is the writer's underscore; whatever stands there is skipped.
        const std::wstring direction_number = direction_node_name.substr(1);
        if (!NHelper::IsNumberString(direction_number)) {
            ReportColliderLoadCheck("NHelper::checkStringIsNumber(direction_number)", __LINE__, direction_node_name);
            return false;
        }
        // The sign and the digits before any point.
        directions.insert(static_cast<std::int32_t>(std::wcstol(direction_number.c_str(), nullptr, 10)));
    }
    return true;
}

// Group ids are unsigned 32-bit numbers; absent ones (older saves) stay 0.
template <typename Id>
bool ReadGroupId(const pugi::xml_node& node, const char* name, Id& id) {
    std::int64_t value = 0;
    if (!ReadSavedInt64(node, name, 0, UINT32_MAX, value)) return false;
    id = static_cast<Id>(value);
    return true;
}

} // namespace

bool CColliderMgr::SaveToData(pugi::xml_node node) {
    pugi::xml_node element = node.append_child("CColliderMgr");
    for (const CollisionCheck& check : _collisionChecks.getCurVal(true)) {
        pugi::xml_node check_node = element.append_child("CollisionCheck");
        check_node.append_attribute("obj_lhs_group_id") = check.obj_lhs_group_id;
        check_node.append_attribute("obj_rhs_group_id") = check.obj_rhs_group_id;
        check_node.append_attribute("type") = static_cast<unsigned>(check.type);
        check_node.append_attribute("command") = ColliderSaveText(check.command).c_str();
        check_node.append_attribute("trigger_condition") = ColliderSaveText(check.trigger_condition).c_str();
        check_node.append_attribute("screenspace_name") = ColliderSaveText(check.screenspace_name).c_str();
        check_node.append_attribute("source_parser_unique_id") = check.source_parser_unique_id;
        pugi::xml_node directions = check_node.append_child("restrict_to_directions");
        for (const std::int32_t direction : check.restrict_to_directions) {
            directions.append_child(fmt::format("_{}", direction).c_str());
        }
    }
    for (const auto& [lhs_name, pairs] : _collisionStates.getCurVal(true)) {
        for (const auto& [rhs_name, state] : pairs) {
            pugi::xml_node state_node = element.append_child("CollisionState");
            // These two hold the object names that key the pair, whatever their names say.
            state_node.append_attribute("lhs_group_id") = ColliderSaveText(lhs_name).c_str();
            state_node.append_attribute("rhs_group_id") = ColliderSaveText(rhs_name).c_str();
            state_node.append_attribute("result") = static_cast<unsigned>(state.result);
            state_node.append_attribute("result_previous") = static_cast<unsigned>(state.result_previous);
            state_node.append_attribute("objects_and_check_screenspace") =
                ColliderSaveText(state.objects_and_check_screenspace).c_str();
            // The group ids, so that a contact going on at save time can still end after a load.
            state_node.append_attribute("lhs_collider_group_id") = state.lhs_group_id;
            state_node.append_attribute("rhs_collider_group_id") = state.rhs_group_id;
        }
    }
    for (const auto& [name, id] : _colliderGroup2Id.getCurVal(true)) {
        pugi::xml_node group_node = element.append_child("collidergroup2id");
        group_node.append_attribute("group_name") = ColliderSaveText(name).c_str();
        // Unsigned: every id up to the largest comes back as written.
        group_node.append_attribute("id") = id;
    }
    return true;
}

bool CColliderMgr::CreateFromData(const pugi::xml_node& node) {
    const pugi::xml_node element = node.child("CColliderMgr");
    if (!element) {
        ReportColliderLoadCheck("node", __LINE__, std::wstring());
        return false;
    }
    CollisionChecks& checks = _collisionChecks.getCurValForWrite();
    checks = _collisionChecks.GetBase();
    GroupIds& group_ids = _colliderGroup2Id.getCurValForWrite();
    group_ids = _colliderGroup2Id.GetBase();
    GroupNames& group_names = _id2ColliderGroup.getCurValForWrite();
    group_names = _id2ColliderGroup.GetBase();
    CollisionStates& states = _collisionStates.getCurValForWrite();
    states = _collisionStates.GetBase();

    for (pugi::xml_node child : element.children()) {
        const std::string_view name = child.type() == pugi::node_element ? child.name() : std::string_view();
        if (name == "CollisionCheck") {
            CollisionCheck check;
            // Any byte is a type: one without a name is kept and never fires.
            std::int32_t type = 0;
            if (!ReadGroupId(child, "obj_lhs_group_id", check.obj_lhs_group_id) ||
                !ReadGroupId(child, "obj_rhs_group_id", check.obj_rhs_group_id) ||
                !ReadSavedInt(child, "type", 0, 255, type)) {
                return false;
            }
            check.type = static_cast<CollisionType>(type);
            check.command = ColliderLoadText(child, "command");
            check.trigger_condition = ColliderLoadText(child, "trigger_condition");
            check.screenspace_name = ColliderLoadText(child, "screenspace_name");
            // A check without a parser runs on the main screen space's, as a new check does.
            check.source_parser_unique_id = -1;
            if (!ReadSavedInt(child, "source_parser_unique_id", INT32_MIN, INT32_MAX, check.source_parser_unique_id)) {
                return false;
            }
            if (!LoadCheckDirections(child, check.restrict_to_directions)) return false;
            checks.push_back(std::move(check));
        } else if (name == "CollisionState") {
            CollisionState& state = states[ColliderLoadText(child, "lhs_group_id")][ColliderLoadText(child, "rhs_group_id")];
            std::int32_t result = 0;
            std::int32_t previous = 0;
            if (!ReadSavedInt(child, "result", 0, 255, result) || !ReadSavedInt(child, "result_previous", 0, 255, previous)) {
                return false;
            }
            state.result = static_cast<CollisionResult>(result);
            state.result_previous = static_cast<CollisionResult>(previous);
            state.objects_and_check_screenspace = ColliderLoadText(child, "objects_and_check_screenspace");
            // Older saves have no ids: 0, as they always loaded.
            state.lhs_group_id = 0;
            state.rhs_group_id = 0;
            if (!ReadGroupId(child, "lhs_collider_group_id", state.lhs_group_id) ||
                !ReadGroupId(child, "rhs_collider_group_id", state.rhs_group_id)) {
                return false;
            }
        } else if (name == "collidergroup2id") {
            ColliderGroupId id = 0;
            if (!ReadGroupId(child, "id", id)) return false;
            const std::wstring group_name = ColliderLoadText(child, "group_name");
            // A repeated key keeps its first entry.
            group_ids.emplace(group_name, id);
            group_names.emplace(id, group_name);
        } else {
            ReportColliderLoadCheck("false", __LINE__, NHelper::Utf8ToWString(child.name()));
            return false;
        }
    }
    return true;
}

} // namespace kmr
