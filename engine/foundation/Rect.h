#pragma once
// Rectangle as left/top corner plus width and height (int or float). No XML form.
// The whole texture in UV space is Rect<float>(0, 0, 1, 1).

namespace CoreMath {

template <typename T>
struct Rect {
    constexpr Rect(T x, T y, T w, T h) : x(x), y(y), w(w), h(h) {}

    friend constexpr bool operator==(const Rect&, const Rect&) = default;

    T x;
    T y;
    T w;
    T h;
};

} // namespace CoreMath
