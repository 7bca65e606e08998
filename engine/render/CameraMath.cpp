/*
 * Builds the camera matrices by hand in glm's column-major layout: one world placement and two
 * projections, each worked out from the arguments alone. Both projections look down negative z and
 * put the near plane at depth -1 and the far plane at +1, so they share one depth convention.
 */
#include "render/CameraMath.h"

#include <cmath>
#include <limits>

#include <glm/geometric.hpp>
#include <glm/vec4.hpp>

namespace kmr::CameraMath {

glm::mat4 LookAt(const glm::vec3& eye, const glm::vec3& target, const glm::vec3& up) {
    // eye must differ from target, and up must not be parallel to the line between them: either
    // case normalises a zero vector and fills the matrix with NaN.
    const glm::vec3 back = glm::normalize(eye - target);
    const glm::vec3 right = glm::normalize(glm::cross(up, back));
    const glm::vec3 real_up = glm::cross(back, right);
    glm::mat4 m(1.0f);
    m[0] = glm::vec4(right, 0.0f);
    m[1] = glm::vec4(real_up, 0.0f);
    m[2] = glm::vec4(back, 0.0f);
    m[3] = glm::vec4(eye, 1.0f);
    return m;
}

glm::mat4 OrthographicProjection(const glm::vec2& size, float near_plane, float far_plane) {
    glm::mat4 m(0.0f);
    const float z_scale = 2.0f / (near_plane - far_plane);
    m[0][0] = 2.0f / size.x;
    m[1][1] = 2.0f / size.y;
    m[2][2] = z_scale;
    // With near 1 and far 3 the scale is -1 and this offset -2, so z = -1 lands on -1 and z = -3
    // on 1.
    m[3][2] = near_plane * z_scale - 1.0f;
    m[3][3] = 1.0f;
    return m;
}

glm::mat4 PerspectiveFovProjection(float fov, const glm::vec2& size, float near_plane, float far_plane) {
    const float t = std::tan(fov / 2.0f);
    const float aspect = size.x / size.y;
    glm::mat4 m(0.0f);
    m[0][0] = 1.0f / (t * aspect);
    m[1][1] = 1.0f / t;
    m[2][3] = -1.0f;
    // These are the limits of the finite formulas as far grows; putting infinity through those
    // would divide infinity by infinity and give NaN.
    if (far_plane == std::numeric_limits<float>::infinity()) {
        m[2][2] = -1.0f;
        m[3][2] = -2.0f * near_plane;
    } else {
        m[2][2] = (near_plane + far_plane) / (near_plane - far_plane);
        m[3][2] = 2.0f * far_plane * near_plane / (near_plane - far_plane);
    }
    return m;
}

} // namespace kmr::CameraMath
