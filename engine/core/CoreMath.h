#pragma once
// The two vector values the core's records hold, until the foundation's math value types are in
// this branch; then this header only includes those.

namespace CoreMath {

template <typename T>
class Vector2 {
public:
    Vector2() = default;
    Vector2(T x, T y) : _x(x), _y(y) {}
    T x() const { return _x; }
    T y() const { return _y; }
    T& x() { return _x; }
    T& y() { return _y; }

private:
    T _x{};
    T _y{};
};

template <typename T>
class Vector3 {
public:
    Vector3() = default;
    Vector3(T x, T y, T z) : _x(x), _y(y), _z(z) {}
    T x() const { return _x; }
    T y() const { return _y; }
    T z() const { return _z; }
    T& x() { return _x; }
    T& y() { return _y; }
    T& z() { return _z; }

private:
    T _x{};
    T _y{};
    T _z{};
};

} // namespace CoreMath
