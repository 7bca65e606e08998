#pragma once
// Plain two-component values the platform layer hands to the engine (sizes, positions,
// scale factors). The engine converts them to its own math types at the boundary.

namespace kmr::platform {

struct Vector2i {
    int x = 0;
    int y = 0;
    friend bool operator==(const Vector2i&, const Vector2i&) = default;
};

struct Vector2f {
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const Vector2f&, const Vector2f&) = default;
};

} // namespace kmr::platform
