#pragma once
// Loading saved objects. A saved component element becomes a component by its element (class)
// name: the scene's own components are known, areas above it add theirs (the clickable, which the
// input manager registers when it is made; the picture component).

#include <memory>

namespace pugi {
class xml_node;
}

namespace kmr {

class CComponent;
class NObj;

// Null after the component's own failed check.
using ComponentLoader = std::unique_ptr<CComponent> (*)(pugi::xml_node component_node);

// Adds or replaces the loader of a class name. Engine thread, before objects are loaded.
void SetComponentLoader(const char* class_name, ComponentLoader loader);

// The common steps of every type's CreateFromData once it made its object: the failed check
// "obj" for none, otherwise NObj::InitFromData with the failed check
// "obj->InitFromData(obj_node)" when it fails. True when the object may be used.
bool InitSavedObj(NObj* obj, pugi::xml_node obj_node);

} // namespace kmr
