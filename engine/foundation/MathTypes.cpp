#include "foundation/MathTypes.h"

#include <cmath>
#include <cstddef>
#include <string>
#include <cstdint>
#include <type_traits>

#include <pugixml.hpp>

#include "foundation/Log.h"
#include "foundation/SavedValue.h"
#include "foundation/XmlFloat.h"

namespace CoreMath {

namespace {

// While a saved document is read, a component that is no finite number (a flipped bit, "nan")
// refuses the restore; elsewhere the reading is as it always was.
void CheckSavedComponent(const pugi::xml_node& node, const pugi::xml_attribute& attribute, bool whole) {
    if (!attribute || !kmr::SavedReadActive()) return;
    const char* text = attribute.value();
    std::int64_t integer = 0;
    double number = 0;
    const bool fits = whole ? kmr::ParseSavedInt(text, integer) : kmr::ParseSavedDouble(text, number) &&
                                                                   std::abs(number) <= 3.4028234663852886e38;
    if (fits) return;
    kmr::RefuseSavedValue(std::string(node.name()) + "." + attribute.name(),
                          std::string(whole ? "is not a whole number: '" : "is not a finite number: '") +
                              std::string(text).substr(0, 40) + "'");
}

// 64-bit parse (pugixml clamps out-of-range text to the 64-bit limits), then the low 32 bits:
// data written by older tools with wider values still loads the way it always did.
int ReadComponent(const pugi::xml_node& node, const pugi::xml_attribute& attribute, int) {
    CheckSavedComponent(node, attribute, true);
    return static_cast<int>(static_cast<std::uint32_t>(attribute.as_llong()));
}
float ReadComponent(const pugi::xml_node& node, const pugi::xml_attribute& attribute, float) {
    CheckSavedComponent(node, attribute, false);
    return NHelperXML::ReadFloat(attribute);
}
bool ReadComponent(const pugi::xml_node&, const pugi::xml_attribute& attribute, bool) { return attribute.as_bool(); }

// One pass over the attributes for all components (a lookup per name rescans them); the first
// attribute of a name counts, as with node.attribute(name).
template <typename T, std::size_t N>
void Read(const pugi::xml_node& node, const char (&letters)[N + 1], T* const (&components)[N]) {
    pugi::xml_attribute found[N];
    std::size_t missing = N;
    for (pugi::xml_attribute attribute = node.first_attribute(); attribute && missing != 0;
         attribute = attribute.next_attribute()) {
        const char* name = attribute.name();
        if (name[0] == '\0' || name[1] != '\0') continue;
        for (std::size_t i = 0; i < N; ++i) {
            if (name[0] != letters[i]) continue;
            if (!found[i]) {
                found[i] = attribute;
                --missing;
            }
            break;
        }
    }
    // An absent attribute is an empty handle, whose conversions give 0 / false.
    for (std::size_t i = 0; i < N; ++i) *components[i] = ReadComponent(node, found[i], T{});
}

// Saving into an element that was loaded earlier must not leave a stale value behind a second
// attribute of the same name: readers take the first one.
template <typename T>
void Write(pugi::xml_node& node, const char* name, T component) {
    pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute) attribute = node.append_attribute(name);
    if constexpr (std::is_same_v<T, float>)
        NHelperXML::SetFloat(attribute, component);
    else
        attribute.set_value(component);
}

} // namespace

template <typename T>
void Vector2<T>::LoadFromData(const pugi::xml_node& node) {
    KMR_CHECK(!node.empty());
    if (node.empty()) return;
    Read<T, 2>(node, "xy", {&_x, &_y});
}

template <typename T>
void Vector2<T>::SaveToData(pugi::xml_node node) const {
    Write(node, "x", _x);
    Write(node, "y", _y);
}

template <typename T>
void Vector3<T>::LoadFromData(const pugi::xml_node& node) {
    KMR_CHECK(!node.empty());
    if (node.empty()) return;
    Read<T, 3>(node, "xyz", {&_x, &_y, &_z});
}

template <typename T>
void Vector3<T>::SaveToData(pugi::xml_node node) const {
    Write(node, "x", _x);
    Write(node, "y", _y);
    Write(node, "z", _z);
}

void Colour::LoadFromData(const pugi::xml_node& node) {
    KMR_CHECK(!node.empty());
    if (node.empty()) return;
    Read<float, 4>(node, "rgba", {&r, &g, &b, &a});
}

void Colour::SaveToData(pugi::xml_node node) const {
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
