#include "foundation/MathTypes.h"

#include <cstdint>

#include <pugixml.hpp>

#include "foundation/Log.h"

namespace CoreMath {

namespace {

// 64-bit parse (pugixml clamps out-of-range text to the 64-bit limits), then the low 32 bits:
// data written by older tools with wider values still loads the way it always did.
int ReadComponent(const pugi::xml_attribute& attribute, int) {
    return static_cast<int>(static_cast<std::uint32_t>(attribute.as_llong()));
}
float ReadComponent(const pugi::xml_attribute& attribute, float) {
    return static_cast<float>(attribute.as_double());
}
bool ReadComponent(const pugi::xml_attribute& attribute, bool) { return attribute.as_bool(); }

template <typename T>
void Read(const pugi::xml_node& node, const char* name, T& component) {
    // An absent attribute is an empty handle, whose conversions give 0 / false.
    component = ReadComponent(node.attribute(name), T{});
}

// Saving into an element that was loaded earlier must not leave a stale value behind a second
// attribute of the same name: readers take the first one.
template <typename T>
void Write(pugi::xml_node& node, const char* name, T component) {
    pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute) attribute = node.append_attribute(name);
    attribute.set_value(component);
}

} // namespace

template <typename T>
void Vector2<T>::LoadFromData(const pugi::xml_node& node) {
    KMR_CHECK(!node.empty());
    if (node.empty()) return;
    Read(node, "x", _x);
    Read(node, "y", _y);
}

template <typename T>
void Vector2<T>::SaveToData(pugi::xml_node& node) const {
    Write(node, "x", _x);
    Write(node, "y", _y);
}

template <typename T>
void Vector3<T>::LoadFromData(const pugi::xml_node& node) {
    KMR_CHECK(!node.empty());
    if (node.empty()) return;
    Read(node, "x", _x);
    Read(node, "y", _y);
    Read(node, "z", _z);
}

template <typename T>
void Vector3<T>::SaveToData(pugi::xml_node& node) const {
    Write(node, "x", _x);
    Write(node, "y", _y);
    Write(node, "z", _z);
}

void Colour::LoadFromData(const pugi::xml_node& node) {
    KMR_CHECK(!node.empty());
    if (node.empty()) return;
    r = node.attribute("r").as_float();
    g = node.attribute("g").as_float();
    b = node.attribute("b").as_float();
    a = node.attribute("a").as_float();
}

void Colour::SaveToData(pugi::xml_node& node) const {
    Write(node, "r", r);
    Write(node, "g", g);
    Write(node, "b", b);
    Write(node, "a", a);
}

template class Vector2<int>;
template class Vector2<float>;
template class Vector3<int>;
template class Vector3<float>;
template class Vector3<bool>;

} // namespace CoreMath
