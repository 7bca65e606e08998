#pragma once
// The object factory: rebuilds a saved "obj" element and its "children" as scene objects.
// Engine thread only.

#include <memory>

namespace pugi {
class xml_node;
}

namespace kmr {

class NObj;

// Calls the CreateFromData of the element's "nType", then rebuilds each child the same way and
// adds it to the new object's node. Null for a type that cannot be loaded (warned "obj of type:
// {} not loaded!" once per type and read) or when the type's loader fails; a child that fails or
// that its parent refuses is left out, and its siblings load. Objects nested deeper than 256
// levels are refused.
std::shared_ptr<NObj> CreateFromData_DFS(pugi::xml_node obj_node);
// The same, hung under the parent's current node. True only when the whole saved subtree was
// built and attached.
bool CreateFromData_DFS(NObj& parent, pugi::xml_node obj_node);

} // namespace kmr
