#pragma once
// Two-component value (int or float): positions, sizes and offsets in scene and screen space.
// Saved as one XML element with the attributes "x" and "y".

namespace pugi {
class xml_node;
}

namespace CoreMath {

template <typename T>
class Vector2 {
public:
    constexpr Vector2() = default;
    constexpr Vector2(T x, T y) : _x(x), _y(y) {}
    // Starts from the default, then loads; an empty node leaves the default.
    explicit Vector2(const pugi::xml_node& node) { LoadFromData(node); }

    // A missing attribute reads as 0, not as the default: saved data always holds every component.
    void LoadFromData(const pugi::xml_node& node);
    // Sets "x" and "y", replacing attributes of those names that the element already has.
    void SaveToData(pugi::xml_node& node) const;

    constexpr T x() const { return _x; }
    constexpr T y() const { return _y; }
    constexpr T& x() { return _x; }
    constexpr T& y() { return _y; }

    friend constexpr bool operator==(const Vector2&, const Vector2&) = default;

private:
    T _x{};
    T _y{};
};

extern template class Vector2<int>;
extern template class Vector2<float>;

} // namespace CoreMath
