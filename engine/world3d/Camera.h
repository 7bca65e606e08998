#pragma once
// NCamera: the script camera "vn_sys_camera", held in the camera slot of Entities. Never drawn,
// never destroyed, alive at every line. Its state (position, zoom, rotation, 2D or 3D mode,
// 2D and 3D follow targets, centre ranges) is versioned per script line like every object's,
// so rollbacks, jumps and saves bring the camera back; CCameraMgr builds the view from it.
//
// The follow runs once per drawn frame (Update_Last, just before the camera matrices are
// computed). Outside play mode every approach time counts as 0: the preview always shows the
// camera on its goal. Engine thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Vector2.h"
#include "foundation/Vector3.h"
#include "scene/StateObj.h"

namespace pugi {
class xml_node;
}

namespace kmr {

class CTransform;

struct CameraMode {
    // 1 orthographic (2D); any other value perspective (3D).
    std::int32_t type = 1;
    // Both planes are stored negated; the camera manager uses -_near and -_far.
    float _near = -1.0f;
    float _far = -400000.0f;
    bool operator==(const CameraMode&) const = default;
};

struct CameraFollowSettings {
    std::wstring target_name;  // empty: no 2D follow
    // Follow in x, in y, and in the third component (script z).
    CoreMath::Vector3<bool> follow_xyr{false, false, false};
    CoreMath::Vector3<int> offset_xyr{0, 0, 0};
    float approx_time_to_target_ms = 0.0f;
    bool operator==(const CameraFollowSettings&) const = default;
};

struct CameraFollowSettings3D {
    std::wstring target_name;  // empty: no 3D follow
    // Script z units along the target's rotated z axis.
    float distance = 0.0f;
    CoreMath::Vector3<float> extra_rotation{0.0f, 0.0f, 0.0f};
    // x and y in the target's rotated frame.
    CoreMath::Vector2<float> offset{0.0f, 0.0f};
    float approx_time_to_target_ms = 0.0f;
    bool operator==(const CameraFollowSettings3D&) const = default;
};

// (min, max).
using CameraRange = std::optional<CoreMath::Vector2<float>>;

class sCamera : public NState_Abstract {
public:
    // Holds CNonDestroyable, CPlayable (playing), the transform flagged as the camera's and the
    // tween controller.
    sCamera();

    CameraMode _mode;
    CameraFollowSettings _follow_settings;
    CameraFollowSettings3D _follow_settings3d;
    CameraRange _range_x;
    CameraRange _range_y;
    CameraRange _range_r;
};

class NCamera : public StateObj<sCamera> {
public:
    static constexpr const wchar_t* kName = L"vn_sys_camera";

    NCamera();
    ~NCamera() override;

    // A camera put to its default view; null when the reset failed.
    static std::shared_ptr<NObj> Create();
    // Rebuilds a saved camera from its "obj" element (see SaveToData); null after a failed
    // check.
    static std::shared_ptr<NObj> CreateFromData(pugi::xml_node obj_node);

    void Update() override;
    // The follow step of one drawn frame, with the interval of the previous frame.
    void Update_Last() override;
    void Draw() override {}
    // The common part, then "properties" with the mode, the follow settings and the engaged
    // ranges.
    void SaveToData(pugi::xml_node obj) override;

    // The default view at the current line: viewport-sized, at (0, 0), script z 3000, scale 100,
    // no rotation, orthographic, no follow, no ranges. False (failed check) while the viewport
    // size is negative.
    bool Reset();
    // False (logged) for a target that does not exist or has no transform, or a negative
    // approach time; the settings stay as they were then. Setting one kind of follow ends the
    // other.
    bool SetFollow(const CameraFollowSettings& settings);
    bool SetFollow3D(const CameraFollowSettings3D& settings);
    void StopFollowing();
    // One step of whichever follow is active with no time passed: the camera lands on its goal
    // at once (then the ranges hold it). Nothing happens while it follows nothing.
    void MoveToTarget();

    // The follow steps of one frame of dt milliseconds, then the ranges (what Update_Last runs).
    void UpdateFollowFrame(double dt_ms);

    // The current state record (versions after the current line erased).
    sCamera& CurrentState() { return GetState(NStateGetMethod::CURRENT); }
    CTransform& CurrentTransform();

private:
    // What both follow steps start from: the resolved target and the camera's centre.
    struct FollowStep {
        CTransform* target = nullptr;
        CoreMath::Vector3<float> target_centre;
        CTransform* camera = nullptr;
        CoreMath::Vector3<float> size;
        CoreMath::Vector3<float> centre;
    };
    // False when there is nothing to follow this frame.
    bool BeginFollowStep(bool is3d, FollowStep& step);
    // Approaches the goal from the step's centre and moves the camera there.
    void EndFollowStep(const FollowStep& step, const CoreMath::Vector3<float>& goal, double dt_ms, float approach_ms);
    void UpdateFollow(float approach_ms, double dt_ms);
    // at_once: land on the goal whatever the approach time (MoveToTarget).
    void UpdateFollow3D(double dt_ms, bool at_once);
    void ApplyRanges();
    // The follow target of the kind's name; null when there is none to follow now.
    NObj* ResolveFollowTarget(bool is3d);
    // The approach step towards goal, with this camera's own velocity.
    CoreMath::Vector3<float> SmoothApproach(const CoreMath::Vector3<float>& cur, const CoreMath::Vector3<float>& goal,
                                            double dt_ms, float approach_ms);
    void ResetApproach();

    // Not versioned: they describe the running follow, not the script's settings.
    std::shared_ptr<NObj> _follow_target;
    CoreMath::Vector3<float> _follow_target_prev_rotation{0.0f, 0.0f, 0.0f};
    bool _follow3d_locked = false;
    CoreMath::Vector3<float> _approach_velocity{0.0f, 0.0f, 0.0f};
    // The follow settings the velocity belongs to; a rollback that changes them starts afresh.
    CameraFollowSettings _approach_settings;
    CameraFollowSettings3D _approach_settings3d;
};

// The camera in the current novel state's camera slot; null when there is none (before start-up,
// or a slot holding another object).
NCamera* CurrentCamera();
// The camera back to its default view at the current line (the cameraReset command), made anew
// when the slot is empty. Its running tweens go too, releasing a parser that waits on one.
// False when there is no novel state or the reset failed.
bool ResetSceneCamera();

} // namespace kmr
