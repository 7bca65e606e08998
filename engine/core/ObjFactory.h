#pragma once
// The object factory: rebuilds a saved "obj" element and its "children" as scene objects.
// Engine thread only.

#include <cstdint>
#include <memory>
#include <vector>

namespace pugi {
class xml_node;
}

namespace kmr {

class NObj;
enum class NType : std::int8_t;

// Installs what loading saved objects needs (the effect and picture loaders) and tells the
// object save which types come back (IsRebuildableType). Idempotent; core start-up calls it, the
// loaders below call it again.
void RegisterObjFactory();
// True for a type the factory has a row for, and for the types their owners rebuild (the root,
// glyphs by their textbox, the camera, backlog and mouse cursor by the game-state loader).
bool IsRebuildableType(NType type);

// Calls the CreateFromData of the element's "nType", then rebuilds each child the same way and
// adds it to the new object's node. Null for a type that cannot be loaded (warned "obj of type:
// {} not loaded!" once per type and read) or when the type's loader fails; a child that fails or
// that its parent refuses is left out, and its siblings load. Objects nested deeper than 256
// levels are refused.
std::shared_ptr<NObj> CreateFromData_DFS(pugi::xml_node obj_node);
// The same, hung under the parent's current node. True only when the whole saved subtree was
// built and attached.
bool CreateFromData_DFS(NObj& parent, pugi::xml_node obj_node);

// Replaces the root's children by the objects saved under the element's "Entities" child. The
// old children are detached, not destroyed (no on-destroy line runs), and handed over in
// `detached` so the caller can put them back after a failed load or drop them after a committed
// one. False after the failed check "node", with the tree untouched, when "Entities" is missing;
// also false when any saved object was not rebuilt (the others stay).
bool CreateEntitiesFromData(pugi::xml_node node, std::vector<std::shared_ptr<NObj>>& detached);

} // namespace kmr
