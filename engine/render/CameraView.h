#pragma once
// CameraView: the camera as drawing and pointer input read it. The camera manager (world3d) owns
// one, fills its matrices and the script camera's fields once per drawn frame (UpdateMatrices)
// and publishes it here; the free-camera fields and the back-buffer size it keeps current as
// they change. Drawing and input read only this value, never the camera manager.
//
// Relationships (CRenderable::_camera_relationship):
//   0 the camera's current mode (2D or 3D), 1 fixed on the screen, 2 the camera's orthographic
//   view, 3 its perspective view, 4 as 0 with the object's y rotation reduced by the camera's,
//   5 as 4 with the x rotation as well, 6 the sky box (perspective, rotation-only view);
//   any other value behaves as 0.
// Column-major; A * B applies B first. Identity until the first UpdateMatrices.
// Engine thread only, except free_camera_on, which the editor's thread may write.

#include <atomic>
#include <cstdint>

#include <glm/mat4x4.hpp>

#include "foundation/Vector2.h"
#include "scene/Transform.h"

namespace kmr {

class NObj;

struct CameraView {
    enum Relationship : std::int32_t {
        camera_default = 0,
        on_camera = 1,
        view_2d = 2,
        view_3d = 3,
        lock_y = 4,
        lock_xy = 5,
        skybox = 6,
    };

    // The matrices one concrete relationship (1, 2, 3 or 6) draws with.
    struct Matrices {
        glm::mat4 view{1.0f};
        glm::mat4 projection{1.0f};
        glm::mat4 view_projection{1.0f};
    };

    Matrices screen;  // 1
    Matrices ortho;   // 2
    Matrices persp;   // 3
    Matrices sky;     // 6

    // The script camera as of the last UpdateMatrices. Without one, 0, 4 and 5 draw with the
    // orthographic matrices and nothing is turned against it.
    bool has_script_camera = false;
    bool script_camera_2d = false;
    Vec3 script_camera_rotation{0.0f, 0.0f, 0.0f};
    // Its planes as stored (negated), for the layer of the automatic screen shader.
    float script_camera_near = -1.0f;
    float script_camera_far = -400000.0f;

    // Whether the object is a script camera in 2D mode, asked at the moment: for readers between
    // frames (the editor's placement preview), which must not lag behind a mode change.
    bool (*is_2d_camera)(NObj& camera) = nullptr;

    CoreMath::Vector2<int> backbuffer_size{0, 0};
    // While on, the views come from free_camera and the pointer touches nothing.
    std::atomic<bool> free_camera_on{false};
    CTransform free_camera;

    CameraView() = default;
    // Published by address: never copied.
    CameraView(const CameraView&) = delete;
    CameraView& operator=(const CameraView&) = delete;

    bool Orthographic() const { return !has_script_camera || script_camera_2d; }

    // 1, 2, 3 or 6: the matrix group a relationship draws with, given the camera's mode.
    static std::int32_t ConcreteRelationship(std::int32_t relationship, bool orthographic);
    const Matrices& Group(std::int32_t concrete) const;

    // By the mode of the last UpdateMatrices.
    const Matrices& For(std::int32_t relationship) const {
        return Group(ConcreteRelationship(relationship, Orthographic()));
    }
    const glm::mat4& ViewProjectionMatrix(std::int32_t relationship) const { return For(relationship).view_projection; }
    glm::mat4 WVPMatrix(CTransform& transform, std::int32_t relationship) const;

    // The view of the concrete group times the transform's world matrix; for 4 and 5 the world
    // matrix of the transform turned against camera_rotation (the transform itself is not touched).
    glm::mat4 ViewModel(CTransform& transform, std::int32_t relationship, std::int32_t concrete,
                        const Vec3& camera_rotation) const;
};

// The published camera value; null while no camera manager exists. Engine thread.
const CameraView* CurrentCameraView();
// The camera manager publishes its value when made and withdraws it (null) when destroyed.
void PublishCameraView(const CameraView* view);

} // namespace kmr
