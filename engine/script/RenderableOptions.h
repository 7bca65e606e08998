#pragma once
// The options of the commands that create drawn objects, read from a command's tokens into the
// values of the object's renderable component. Engine thread only.

#include <cstdint>
#include <optional>
#include <utility>

namespace NHelper {
struct TokenView;
}

namespace kmr {

// The camera relationship (CRenderable::CameraRelationship) named by the token at the index
// ("on_camera", "lock_y", "lock_xy", "2DView", "3DView", in any spelling the command file lists),
// and whether the token was one. While the parsing parser's auto-on-camera flag is set the value
// is on-camera whatever the token, and found still tells about the token.
std::pair<std::optional<std::int32_t>, bool> ParseCameraRelationship(const NHelper::TokenView& tokens,
                                                                     std::int32_t index);

} // namespace kmr
