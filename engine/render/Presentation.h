#pragma once
// The geometry of presenting the logical picture in the window: scaled uniformly and centred,
// with bars on two sides (letterbox or pillarbox).

#include <glm/mat4x4.hpp>

#include "platform/geometry.h"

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

} // namespace kmr
