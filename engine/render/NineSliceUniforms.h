#pragma once
// The slicing uniforms of the nine-slice program, computed without GL so that an object knows
// them before (or without) a context.

#include <cstdint>

#include "foundation/Vector2.h"

namespace kmr {

// The slicing uniforms of one picture at one size. Texture v runs bottom-up, so the lower cut
// comes first in the v pairs.
struct NineSliceUniforms {
    std::int32_t stretch_type = 0;
    CoreMath::Vector2<float> x_cuts_u{0.0f, 0.0f};              // cut lines in the picture
    CoreMath::Vector2<float> y_cuts_v{0.0f, 0.0f};
    CoreMath::Vector2<float> x_cuts_u_in_extended{0.0f, 0.0f};  // cut lines on the drawn quad
    CoreMath::Vector2<float> y_cuts_v_in_extended{0.0f, 0.0f};
    float original_times_in_extended_u = 1.0f;                  // copies of the middle column
    float original_times_in_extended_v = 1.0f;                  // and row
};

// The uniforms for a picture of `texture_size` cut at `cut_x` (left, right) and `cut_y` (upper,
// lower) drawn at `start_size`. The values must have been validated (cuts inside the picture,
// ordered; start_size not smaller than the picture).
NineSliceUniforms ComputeNineSliceUniforms(std::int32_t stretch_type, CoreMath::Vector2<int> texture_size,
                                           CoreMath::Vector2<int> cut_x, CoreMath::Vector2<int> cut_y,
                                           CoreMath::Vector2<int> start_size);

} // namespace kmr
