#include "scene/SavedObj.h"

#include "foundation/Helper.h"
#include "foundation/Log.h"

namespace kmr {

std::optional<SavedObjHead> ReadSavedObjHead(pugi::xml_node obj_node, const char* caller_file, int caller_line) {
    if (!obj_node) {
        // The caller's place, so the report reads as it did when each loader checked for itself.
        ReportFailedCheck("obj_node", caller_file, caller_line, "CreateFromData", std::string());
        detail::BreakIfDebugging();
        return std::nullopt;
    }
    return SavedObjHead{NHelper::Utf8ToWString(obj_node.attribute("name").as_string()), obj_node.child("properties")};
}

} // namespace kmr
