#pragma once
// The start every picture object's CreateFromData shares: the saved "obj" element is checked, and
// its name and the type's own "properties" element read. What follows (making the object, then
// InitSavedObj) stays with each type, since each makes its object its own way. Engine thread only.
//
//   const std::optional<SavedObjHead> saved = ReadSavedObjHead(obj_node);
//   if (!saved) return nullptr;
//   auto obj = std::make_shared<NFlowCG>(saved->name);
//   if (!InitSavedObj(obj.get(), obj_node)) return nullptr;

#include <optional>
#include <string>

#include <pugixml.hpp>

namespace kmr {

struct SavedObjHead {
    std::wstring name;
    // Empty when the save has none: every attribute then reads as its default.
    pugi::xml_node properties;
};

// Nothing after the failed check "obj_node", reported from the caller's file as from
// CreateFromData, when there is no element.
// (The builtins rather than std::source_location: the fuzz build's clang 14 lacks the latter.)
std::optional<SavedObjHead> ReadSavedObjHead(pugi::xml_node obj_node, const char* caller_file = __builtin_FILE(),
                                             int caller_line = __builtin_LINE());

} // namespace kmr
