/*
 * Places the scene camera, lets it follow a named object flat or in 3D, and holds its centre
 * inside optional ranges. The settings live in the versioned state, while the held target, the
 * approach speed and the 3D lock live in the object and do not roll back, so each frame compares
 * the settings with the copy that the speed belongs to. A follow step finds the target by name,
 * works out a goal and eases the centre toward it; the ranges come afterwards and so win over the
 * follow.
 */
#include "world3d/Camera.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>

#include "runtime/FrameRequest.h"
#include "runtime/CoreHelper.h"
#include "runtime/TimeMgr.h"
#include "foundation/Log.h"
#include "scene/NonDestroyable.h"
#include "scene/ObjHelper.h"
#include "scene/Playable.h"
#include "scene/TweenCtrl.h"
#include "scene/Transform.h"
#include "state/Entities.h"
#include "world3d/CameraMgr.h"

namespace kmr {

namespace {

using Vec3f = CoreMath::Vector3<float>;

// Gives null for an object without a transform, which the follow setters treat as an invalid
// target.
CTransform* FindTransform(NObj& obj) {
    return obj.GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CTransform>();
}

} // namespace

sCamera::sCamera() {
    AddComponent<CNonDestroyable>();
    AddComponent<CPlayable>(PlayState::playing);
    // Flagged so that local offsets (the free camera, the follow) move along the view axes.
    AddComponent<CTransform>().SetInvertXYRotation(true);
    AddComponent<CTweenCtrl>();
}

NCamera::NCamera() : StateObj<sCamera>(NType::sysCamera, kName) { MakeAlwaysAlive(); }

NCamera::~NCamera() = default;

// Reset can fail when there is no usable viewport size, which a constructor could not report. The
// new camera is then dropped and the caller gets null.
std::shared_ptr<NObj> NCamera::Create() {
    auto camera = kmr::MakePooled<NCamera>();
    if (!camera->Reset()) return nullptr;
    return camera;
}

// Dereferenced without a test because the sCamera constructor adds the transform.
CTransform& NCamera::CurrentTransform() { return *CurrentState().GetComponent<CTransform>(); }

void NCamera::Update() { UpdateState(); }

void NCamera::Update_Last() {
    // Done before the follow, which reads its settings from the current version.
    _states.EraseFutureVersions();
    // The frame being drawn is not counted yet: this is the interval of the previous one.
    const double dt_ms = CTimeMgr::Exists() ? CTimeMgr::GetInstance().GetDeltaDrawMs() : 0.0;
    UpdateFollowFrame(dt_ms);
    // The follow and the ranges may have moved the camera, so a matrix worked out earlier must not
    // reach the base step.
    CurrentTransform().InvalidateWorldMatrix();
    StateObj::Update_Last();
}

bool NCamera::Reset() {
    // Tested before anything is written, so a failed reset leaves the camera as it was.
    const std::optional<CoreMath::Vector2<float>> size = CheckedViewportSize();
    if (!size) return false;
    sCamera& state = GetState(NStateGetMethod::PUSH);
    CTransform& transform = *state.GetComponent<CTransform>();
    transform.SetInvertXYRotation(true);
    transform.SetSizeCentred(*size);
    transform.SetPosition(Vec3(0.0f, 0.0f, 3000.0f));
    transform.SetRotation(Vec3(0.0f, 0.0f, 0.0f));
    transform.SetScale(Vec3(100.0f, 100.0f, 100.0f));
    state._mode = CameraMode{};
    state._follow_settings = CameraFollowSettings{};
    state._range_x.reset();
    state._range_y.reset();
    state._range_r.reset();
    // The names are already empty by now; this call also drops the held target and the approach
    // speed, which are not part of the state.
    StopFollowing();
    return true;
}

// Both checks come before the state is opened for writing, so refused settings leave the present
// follow running.
bool NCamera::SetFollow(const CameraFollowSettings& settings) {
    const NObjPtr target = getObjWithName(settings.target_name);
    if (!target || !FindTransform(*target)) {
        KMR_LOG_ERROR(L"invalid follow target: {}", settings.target_name);
        return false;
    }
    // Zero is accepted and means that the camera jumps to its goal without easing.
    if (settings.approx_time_to_target_ms < 0.0f) {
        KMR_LOG_ERROR(L"invalid approx_time_to_target_ms: {}", settings.approx_time_to_target_ms);
        return false;
    }
    sCamera& state = GetState(NStateGetMethod::PUSH);
    state._follow_settings = settings;
    // An empty name alone switches the 3D follow off; its other fields keep their values.
    state._follow_settings3d.target_name.clear();
    _follow_target = target;
    // Must come after the settings are written, because it copies them as the ones the speed
    // belongs to.
    ResetApproach();
    return true;
}

bool NCamera::SetFollow3D(const CameraFollowSettings3D& settings) {
    const NObjPtr target = getObjWithName(settings.target_name);
    CTransform* target_transform = target ? FindTransform(*target) : nullptr;
    if (!target_transform) {
        KMR_LOG_ERROR(L"invalid follow target: {}", settings.target_name);
        return false;
    }
    if (settings.approx_time_to_target_ms < 0.0f) {
        KMR_LOG_ERROR(L"invalid approx_time_to_target_ms: {}", settings.approx_time_to_target_ms);
        return false;
    }
    // Gives the first 3D step a rotation to compare with, so that taking up a target does not
    // itself count as a turn.
    _follow_target_prev_rotation = target_transform->GetRotation();
    sCamera& state = GetState(NStateGetMethod::PUSH);
    state._follow_settings3d = settings;
    state._follow_settings.target_name.clear();
    _follow_target = target;
    ResetApproach();
    return true;
}

void NCamera::StopFollowing() {
    sCamera& state = GetState(NStateGetMethod::PUSH);
    state._follow_settings.target_name.clear();
    state._follow_settings3d.target_name.clear();
    _follow_target.reset();
    ResetApproach();
}

// Jumps to the goal by passing no approach time, then applies the ranges and clears the speed, so
// the next frame does not carry on an earlier motion.
void NCamera::MoveToTarget() {
    if (!CurrentState()._follow_settings.target_name.empty()) UpdateFollow(0.0f, 0.0);
    if (!CurrentState()._follow_settings3d.target_name.empty()) UpdateFollow3D(0.0, true);
    ApplyRanges();
    ResetApproach();
}

// Stops the motion and records which settings the new zero speed belongs to. UpdateFollowFrame
// calls this again as soon as the state differs from that record.
void NCamera::ResetApproach() {
    _approach_velocity = Vec3f(0.0f, 0.0f, 0.0f);
    const sCamera& state = CurrentState();
    _approach_settings = state._follow_settings;
    _approach_settings3d = state._follow_settings3d;
}

void NCamera::UpdateFollowFrame(double dt_ms) {
    {
        const sCamera& state = CurrentState();
        // A rollback that changed the follow must not inherit the old follow's speed.
        if (state._follow_settings != _approach_settings || state._follow_settings3d != _approach_settings3d) {
            ResetApproach();
        }
    }
    // A following camera comes closer on every frame; the frames go on while it follows.
    if (!CurrentState()._follow_settings.target_name.empty() || !CurrentState()._follow_settings3d.target_name.empty()) {
        RequestFrame();
    }
    if (!CurrentState()._follow_settings.target_name.empty()) {
        // Outside play mode the approach time is replaced by 0, so the camera sits on its goal at
        // once.
        const float approach = CoreHelper::IsPlayMode() ? CurrentState()._follow_settings.approx_time_to_target_ms : 0.0f;
        UpdateFollow(approach, dt_ms);
    }
    if (!CurrentState()._follow_settings3d.target_name.empty()) UpdateFollow3D(dt_ms, false);
    // Runs without a follow too, so a camera moved by other means is held inside its ranges as
    // well.
    ApplyRanges();
    // A name the resolution emptied is a settings change of this frame, not of a rollback.
    const sCamera& state = CurrentState();
    _approach_settings = state._follow_settings;
    _approach_settings3d = state._follow_settings3d;
}

NObj* NCamera::ResolveFollowTarget(bool is3d) {
    // A copy, because clear_name empties the string in the state.
    const std::wstring name =
        is3d ? CurrentState()._follow_settings3d.target_name : CurrentState()._follow_settings.target_name;
    auto clear_name = [this, is3d] {
        sCamera& state = GetState(NStateGetMethod::PUSH);
        (is3d ? state._follow_settings3d.target_name : state._follow_settings.target_name).clear();
        _follow_target.reset();
    };
    if (name.empty()) {
        _follow_target.reset();
        return nullptr;
    }
    // The held object is checked against the name every frame: a rollback or a script may have
    // renamed it, or put another object under the name.
    if (!_follow_target || _follow_target->GetName() != name) {
        // The transform is required here as in SetFollow, since the follow step reads the target's
        // centre through it.
        const NObjPtr found = getObjWithName(name);
        if (!found || !FindTransform(*found)) {
            KMR_LOG_ERROR(L"invalid follow target: {}", name);
            clear_name();
            return nullptr;
        }
        _follow_target = found;
    } else if (const NObjPtr found = getObjWithName(name); found && found != _follow_target && FindTransform(*found)) {
        // Another object now answers to the same name and takes over. If it has no transform, the
        // held one stays.
        _follow_target = found;
    }
    // A target that is no longer alive ends the follow without a log entry. The name is cleared in
    // the state, so a later object of that name is not picked up by itself.
    if (_follow_target->GetRunState() != ALIVE) {
        clear_name();
        return nullptr;
    }
    return _follow_target.get();
}

bool NCamera::BeginFollowStep(bool is3d, FollowStep& step) {
    NObj* target = ResolveFollowTarget(is3d);
    if (!target) return false;
    step.target = FindTransform(*target);
    // Makes the centre come from the target's present transform and not from a matrix cached
    // before it moved.
    step.target->InvalidateWorldMatrix();
    step.target_centre = step.target->GetWorldCentre();
    step.camera = CurrentState().GetComponent<CTransform>();
    step.size = step.camera->GetSize();
    const Vec3 pos = step.camera->GetPosition();
    // The position is a corner and the follow works with centres: a 1280 by 720 camera at 0, 0 has
    // its centre at 640, 360. Depth has no extent, so z is taken as it is.
    step.centre = Vec3f(pos.x() + step.size.x() / 2.0f, pos.y() + step.size.y() / 2.0f, pos.z());
    return true;
}

void NCamera::EndFollowStep(const FollowStep& step, const Vec3f& goal, double dt_ms, float approach_ms) {
    const Vec3f p = SmoothApproach(step.centre, goal, dt_ms, approach_ms);
    // Undoes the shift made in BeginFollowStep: a centre at x 700 with width 1280 gives position
    // 60.
    step.camera->SetPosition(Vec3(p.x() - step.size.x() / 2.0f, p.y() - step.size.y() / 2.0f, p.z()));
}

void NCamera::UpdateFollow(float approach_ms, double dt_ms) {
    FollowStep step;
    if (!BeginFollowStep(false, step)) return;
    const Vec3& tc = step.target_centre;
    Vec3f& cur = step.centre;
    // Starts at the present centre, so an axis that is not followed has no distance to cover.
    Vec3f goal = cur;
    const CameraFollowSettings& follow = CurrentState()._follow_settings;
    // Within a pixel the component lands on the goal, and stops there: speed left over from the
    // approach would carry it past.
    if (follow.follow_xyr.x()) {
        goal.x() = static_cast<float>(follow.offset_xyr.x()) + tc.x();
        if (approach_ms <= 0.0f || std::fabs(goal.x() - cur.x()) <= 1.0f) {
            // The start is moved along with the goal. With no distance and no speed left,
            // SmoothApproach returns this axis unchanged while the others go on easing.
            cur.x() = goal.x();
            _approach_velocity.x() = 0.0f;
        }
    }
    if (follow.follow_xyr.y()) {
        goal.y() = static_cast<float>(follow.offset_xyr.y()) + tc.y();
        if (approach_ms <= 0.0f || std::fabs(goal.y() - cur.y()) <= 1.0f) {
            cur.y() = goal.y();
            _approach_velocity.y() = 0.0f;
        }
    }
    if (follow.follow_xyr.z()) {
        goal.z() = static_cast<float>(follow.offset_xyr.z()) + tc.z();
        // Depth has no one-unit landing; with a positive approach time it is left to the spring.
        if (approach_ms <= 0.0f) cur.z() = goal.z();
    }
    EndFollowStep(step, goal, dt_ms, approach_ms);
}

void NCamera::UpdateFollow3D(double dt_ms, bool at_once) {
    float approach_ms =
        CoreHelper::IsPlayMode() && !at_once ? CurrentState()._follow_settings3d.approx_time_to_target_ms : 0.0f;
    FollowStep step;
    if (!BeginFollowStep(true, step)) return;
    const Vec3& tc = step.target_centre;
    const Vec3f& cur = step.centre;
    CTransform& target_transform = *step.target;

    const CameraFollowSettings3D& follow = CurrentState()._follow_settings3d;
    const Vec3 target_rotation = target_transform.GetRotation();
    const Vec3 r(target_rotation.x() + follow.extra_rotation.x(), target_rotation.y() + follow.extra_rotation.y(),
                 target_rotation.z() + follow.extra_rotation.z());
    // The distance is multiplied by kZScale before the turn so that all three components share one
    // unit while the rotation mixes them. The goal below scales the turned z back.
    const Vec3 o = target_transform.TransformVector(
        Vec3(follow.offset.x(), follow.offset.y(), CTransform::kZScale * follow.distance), follow.extra_rotation);
    const Vec3f goal(tc.x() + o.x(), tc.y() + o.y(), tc.z() + CTransform::kZScaleInverse * o.z());

    // The camera looks back along the target's turned z axis.
    step.camera->SetRotation(Vec3(-r.x(), -r.y(), r.z()));

    if (CoreHelper::IsPlayMode() && !at_once) {
        const float dx = cur.x() - goal.x();
        const float dy = cur.y() - goal.y();
        // Brought to the unit of x and y, so that the limit of 1 below is a true radius around the
        // goal.
        const float dz = CTransform::kZScale * (cur.z() - goal.z());
        const bool turned = !(target_rotation == _follow_target_prev_rotation);
        // Once caught up the camera rides rigidly with a turning target; a target that moves
        // without turning is approached smoothly again.
        if (dx * dx + dy * dy + dz * dz <= 1.0f) {
            _follow3d_locked = true;
        } else if (!turned) {
            // When the camera is further off and the target has turned, neither branch runs and
            // the earlier lock stands, so a locked camera keeps up with a fast turn.
            _follow3d_locked = false;
        }
        if (_follow3d_locked) approach_ms = 0.0f;
    } else {
        _follow3d_locked = false;
    }

    EndFollowStep(step, goal, dt_ms, approach_ms);
    // Stored after the comparison above, ready for the next step.
    _follow_target_prev_rotation = target_rotation;
}

Vec3f NCamera::SmoothApproach(const Vec3f& cur, const Vec3f& goal, double dt_ms, float approach_ms) {
    // Leaves the stored speed alone; callers that jump clear it themselves where that matters.
    if (approach_ms == 0.0f) return goal;
    // A critically damped spring; computed in double so that the clamp below cannot overflow.
    const double t = std::max(0.0001, static_cast<double>(approach_ms) / 1000.0);
    // A zero interval makes x 0 and k 1, so position and speed come back unchanged.
    const double s = dt_ms / 1000.0;
    const double omega = 2.0 / t;
    const double x = omega * s;
    // Approximates e to the power of -x and stays between 0 and 1 for any x of zero or more, so a
    // long frame cannot make the step blow up. For x 0.2 it gives about 0.819.
    const double k = 1.0 / (1.0 + x + 0.48 * x * x + 0.235 * x * x * x);

    double change[3] = {cur.x() - goal.x(), cur.y() - goal.y(), cur.z() - goal.z()};
    const double limit = std::sqrt(static_cast<double>(FLT_MAX)) * t;
    const double length2 = change[0] * change[0] + change[1] * change[1] + change[2] * change[2];
    if (length2 > limit * limit) {
        // One factor for all three components shortens the distance and keeps its direction.
        const double factor = limit / std::sqrt(length2);
        for (double& c : change) c *= factor;
    }
    const double c[3] = {cur.x(), cur.y(), cur.z()};
    const double g[3] = {goal.x(), goal.y(), goal.z()};
    double v[3] = {_approach_velocity.x(), _approach_velocity.y(), _approach_velocity.z()};
    double p[3];
    double overshoot = 0.0;
    // Example for one axis: from 0 to 100 with 1000 ms approach, a 100 ms frame and no speed,
    // omega is 2, x 0.2 and k about 0.819. Then temp is -20, the new speed about 32.8 and the new
    // position 100 - 120 * 0.819, about 1.7. The slow start comes from the speed having to build
    // up first.
    for (int i = 0; i < 3; ++i) {
        // Equals the goal unless the distance was shortened above.
        const double g2 = c[i] - change[i];
        const double temp = (v[i] + omega * change[i]) * s;
        v[i] = (v[i] - omega * temp) * k;
        p[i] = g2 + (change[i] + temp) * k;
        overshoot += (g[i] - c[i]) * (p[i] - g[i]);
    }
    // The sum is positive when the step has gone past the goal. From 0 to 10, landing on 11 adds
    // 10 * 1, while landing on 9 adds 10 * -1. Past the goal the camera stops there, so it does
    // not swing back.
    if (overshoot > 0.0) {
        _approach_velocity = Vec3f(0.0f, 0.0f, 0.0f);
        return goal;
    }
    _approach_velocity = Vec3f(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
    return Vec3f(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]));
}

void NCamera::ApplyRanges() {
    sCamera& state = CurrentState();
    if (!state._range_x && !state._range_y && !state._range_r) return;
    CTransform& camera = *state.GetComponent<CTransform>();
    // The follow may have set a new position just before, and the centre below has to include it.
    camera.InvalidateWorldMatrix();
    const Vec3 centre = camera.GetWorldCentre();
    float moved[3] = {centre.x(), centre.y(), centre.z()};
    const CameraRange* ranges[3] = {&state._range_x, &state._range_y, &state._range_r};
    for (int i = 0; i < 3; ++i) {
        // An axis without a range keeps its own centre value and so is shifted by zero.
        if (!*ranges[i]) continue;
        // Lower limit first, then the upper one: a reversed pair (written as the script gave
        // it) then holds the centre at its upper limit instead of jumping between the two.
        const float lower = (*ranges[i])->x();
        const float upper = (*ranges[i])->y();
        if (moved[i] < lower) moved[i] = lower;
        if (moved[i] > upper) moved[i] = upper;
    }
    const Vec3 pos = camera.GetPosition();
    // Only the correction is added to the position: a centre at 100 with an upper limit of 80
    // moves the camera by -20.
    camera.SetPosition(Vec3(pos.x() + moved[0] - centre.x(), pos.y() + moved[1] - centre.y(),
                            pos.z() + moved[2] - centre.z()));
}

// Null when there is no state, when the slot is empty or when it holds another type. The type test
// is what permits the static_cast.
NCamera* CurrentCamera() {
    if (CoreHelper::VNStateCount() == 0) return nullptr;
    NObj* obj = CoreHelper::Entities().pCamera.get();
    if (!obj || obj->GetType() != NType::sysCamera) return nullptr;
    return static_cast<NCamera*>(obj);
}

bool ResetSceneCamera() {
    if (CoreHelper::VNStateCount() == 0) return false;
    // A reference to the slot itself, so the assignment below installs the new camera in the
    // scene.
    std::shared_ptr<NObj>& slot = CoreHelper::Entities().pCamera;
    if (!slot) {
        slot = NCamera::Create();
        return slot != nullptr;
    }
    NCamera* camera = CurrentCamera();
    if (!camera || !camera->Reset()) return false;
    // A tween left over from before would move the camera away from the defaults just set. An
    // existing camera is reset in place, so pointers to it stay valid.
    if (auto* tweens = camera->CurrentState().FindComponent<CTweenCtrl>()) tweens->ClearTweens();
    return true;
}

} // namespace kmr
