#include "objects/SavedObj.h"

#include "foundation/Helper.h"
#include "foundation/Log.h"

namespace kmr {

std::optional<SavedObjHead> ReadSavedObjHead(pugi::xml_node obj_node, std::source_location caller) {
    if (!obj_node) {
        // The caller's place, so the report reads as it did when each loader checked for itself.
        ReportFailedCheck("obj_node", caller.file_name(), static_cast<int>(caller.line()), "CreateFromData",
                          std::string());
        detail::BreakIfDebugging();
        return std::nullopt;
    }
    return SavedObjHead{NHelper::Utf8ToWString(obj_node.attribute("name").as_string()), obj_node.child("properties")};
}

} // namespace kmr
