#pragma once
// The geometry of presenting the logical picture in the window: scaled uniformly and centred,
// with bars on two sides (letterbox or pillarbox).

#include <glm/mat4x4.hpp>

#include "platform/geometry.h"

struct BlendMode;

namespace kmr {

// The uniform scale and the offset of the picture's top-left corner, in whole window pixels
// (truncated).
struct Letterbox {
    float scale = 1.0f;
    int offset_x = 0;
    int offset_y = 0;
};
Letterbox ComputeLetterbox(platform::Vector2i window, platform::Vector2i logical);

// Window pixels to clip space: pixel (0, 0) is the top-left corner and y grows downwards.
glm::mat4 WindowPixelProjection(platform::Vector2i window);
// Logical pixels to clip space through the letterbox.
glm::mat4 PresentationMatrix(platform::Vector2i window, platform::Vector2i logical);

// True when drawing with the mode onto a fully opaque pixel leaves it fully opaque, whatever the
// source: alpha = a_src + 1 - a_src (the normal mode), or anything plus the destination's 1
// (clamped). Every other mode (multiply, replace, other equations) may leave it see-through.
bool KeepsOpaqueDestination(const BlendMode& mode);

} // namespace kmr
