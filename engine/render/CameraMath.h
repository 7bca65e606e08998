#pragma once
// The matrix helpers of the camera, for callers that build views of their own (render targets,
// the presented frame, the camera manager).

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace kmr::CameraMath {

// The camera's object transform looking from eye to target (not a view matrix: invert it).
glm::mat4 LookAt(const glm::vec3& eye, const glm::vec3& target, const glm::vec3& up);
// Centred; a negative height flips y.
glm::mat4 OrthographicProjection(const glm::vec2& size, float near_plane, float far_plane);
// fov in radians; a far plane of +infinity gives the infinite projection.
glm::mat4 PerspectiveFovProjection(float fov, const glm::vec2& size, float near_plane, float far_plane);

} // namespace kmr::CameraMath
