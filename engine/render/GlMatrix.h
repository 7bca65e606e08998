#pragma once
// glm matrices as the uniform values the platform programs take (both column-major).

#include <cstring>

#include <glm/gtc/type_ptr.hpp>
#include <glm/mat4x4.hpp>

#include "platform/glprogram.h"

namespace kmr {

inline platform::gl::Mat4 ToGlMat4(const glm::mat4& m) {
    platform::gl::Mat4 out{};
    std::memcpy(out.data(), glm::value_ptr(m), sizeof(out));
    return out;
}

} // namespace kmr
