#pragma once
// Three-component value (int, float or bool). The bool form holds per-axis switches, for example
// which of x, y and rotation a following camera follows.
// Saved as one XML element with the attributes "x", "y" and "z".

namespace pugi {
class xml_node;
}

namespace CoreMath {

template <typename T>
class Vector3 {
public:
    constexpr Vector3() = default;
    constexpr Vector3(T x, T y, T z) : _x(x), _y(y), _z(z) {}
    // Starts from the default, then loads; an empty node leaves the default.
    explicit Vector3(const pugi::xml_node& node) { LoadFromData(node); }

    // A missing attribute reads as 0 (false), not as the default.
    void LoadFromData(const pugi::xml_node& node);
    // Sets "x", "y" and "z", replacing attributes of those names that the element already has.
    void SaveToData(pugi::xml_node& node) const;

    constexpr T x() const { return _x; }
    constexpr T y() const { return _y; }
    constexpr T z() const { return _z; }
    constexpr T& x() { return _x; }
    constexpr T& y() { return _y; }
    constexpr T& z() { return _z; }

    friend constexpr bool operator==(const Vector3&, const Vector3&) = default;

private:
    T _x{};
    T _y{};
    T _z{};
};

extern template class Vector3<int>;
extern template class Vector3<float>;
extern template class Vector3<bool>;

} // namespace CoreMath
