#pragma once
// CCameraMgr: turns the camera into matrices. Every drawable asks it, once per draw call, for
// the matrix from its world coordinates to clip space by its camera relationship
// (CRenderable::_camera_relationship):
//   0 the camera's current mode (2D or 3D), 1 fixed on the screen, 2 the camera's orthographic
//   view, 3 its perspective view, 4 as 0 with the object's y rotation reduced by the camera's,
//   5 as 4 with the x rotation as well, 6 the sky box (perspective, rotation-only view);
//   any other value behaves as 0.
// The matrix set is computed once per drawn frame (UpdateMatrices) from the script camera or,
// while the editor has it on, from the free camera; every query of that frame sees the same set.
// Identity until the first UpdateMatrices. The set lives in a CameraView (render/CameraView.h)
// that the manager publishes while it exists: drawing and input read that value, not the manager.
// The manager's own queries take the camera's mode and rotation at the time of the query.
//
// Coordinates: the 2D space is the back buffer in pixels, origin top-left, y down; the
// projections flip y so that 3D content shares that origin. Stored z is 100 x script z.
// Column-major; A * B applies B first.
//
// Engine thread only, except the free-camera switch (SetFreeCameraEnabled / IsFreeCameraOn),
// which the editor's thread may write. The editor's other free-camera requests (speed, copy
// from the script camera, reset, reading the pose) are engine-thread calls that it pushes as
// jobs on the connector's queue.

#include <cstdint>
#include <memory>
#include <optional>

#include <glm/mat4x4.hpp>

#include "foundation/Singleton.h"
#include "foundation/Vector2.h"
#include "render/CameraMath.h"
#include "render/CameraView.h"
#include "scene/Transform.h"

namespace kmr {

class NObj;

class CCameraMgr : public CoreUtility::Singleton<CCameraMgr> {
public:
    // The camera value's relationships, named through the manager as scripts and objects know them.
    using Relationship = CameraView::Relationship;
    using enum CameraView::Relationship;

    // Fills an empty camera slot with a new camera.
    explicit CCameraMgr(std::shared_ptr<NObj>& camera_slot);
    virtual ~CCameraMgr();

    // Stores the size here and in CoreVars, resets the script camera at the current line and
    // resizes (without resetting) the free camera.
    void setBackbufferSize(CoreMath::Vector2<int> size);
    CoreMath::Vector2<int> getBackbufferSize() const { return _view.backbuffer_size; }

    // Once per drawn frame, after the objects' Update_Last (which moves a following camera).
    void UpdateMatrices();

    const glm::mat4& GetProjectionMatrix(std::int32_t relationship);
    const glm::mat4& GetViewMatrix(std::int32_t relationship);
    const glm::mat4& GetViewProjectionMatrix(std::int32_t relationship);
    // The view of the relationship times the transform's world matrix; for 4 and 5 the world
    // matrix of the transform turned against the camera (the transform itself is not touched).
    glm::mat4 GetViewModelMatrix(CTransform& transform, std::int32_t relationship);
    glm::mat4 GetWVPMatrix(CTransform& transform, std::int32_t relationship);

    // ---- free camera ----
    // Any thread. While on, the camera views (all relationships but 1) come from the free camera;
    // near, far and the 2D/3D choice still come from the script camera.
    void SetFreeCameraEnabled(bool enabled) { _view.free_camera_on.store(enabled); }
    bool IsFreeCameraOn() const { return _view.free_camera_on.load(); }

    // One steering step from the keys, the wheel and the mouse (nothing while off): once per
    // tick, with the tick's update delta; the overload takes the delta in milliseconds.
    void UpdateFreeCamera();
    void UpdateFreeCamera(double dt_ms);
    // Back to the viewport's default view: (0, 0), script z 200, no rotation, scale 100.
    void FreeCameraReset();
    // Stored units per second are speed x 100; degrees per second are speed.
    void SetFreeCameraSpeed(float speed) { _free_camera_speed = speed; }
    float GetFreeCameraSpeed() const { return _free_camera_speed; }
    // Takes the script camera's position (with script z), rotation and scale.
    void FreeCameraCopyFromCamera();
    // Position (x, y, script z), rotation in degrees and scale in percent, for the editor's
    // "apply" button.
    struct Pose {
        Vec3 position;
        Vec3 rotation;
        Vec3 scale;
    };
    Pose GetFreeCameraPose() const;
    const CTransform& GetFreeCamera() const { return _view.free_camera; }
    // The value drawing and input read.
    const CameraView& View() const { return _view; }

private:
    // The perspective member for a mode other than 1, the orthographic one for 1 (and without a
    // camera to ask).
    bool ModeIsOrthographic() const;
    glm::mat4 ViewModel(CTransform& transform, std::int32_t relationship, std::int32_t concrete);

    // Matrices, script camera fields, back-buffer size and free camera; published by address.
    CameraView _view;
    float _free_camera_speed = 15.0f;
};

// The viewport size (CoreVars) as a camera size; nothing, with a failed check, when a side is
// negative.
std::optional<CoreMath::Vector2<float>> CheckedViewportSize();

// The input side's free-camera switch (CInputMgr::SetFreeCameraSource), answered by the manager
// while it exists. Only the core's start-up registers it; the core removes it when it goes.
void RegisterCameraSeams();
void RemoveCameraSeams();

} // namespace kmr
