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
// adds it to the new object's node. Null for a type that cannot be loaded (logged "obj of type:
// {} not loaded!") or when the type's loader fails; a child that fails is left out.
std::shared_ptr<NObj> CreateFromData_DFS(pugi::xml_node obj_node);

} // namespace kmr
