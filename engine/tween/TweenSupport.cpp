/*
 * Works out where a movement ends when a child collider meets something immovable, with small
 * helpers for distance and direction bits. The collision path picks the stopping child, writes a
 * trial position into the object's transform, asks the tween services for a push-out and lets
 * PushBackFromCollision judge whether that contact really opposes the movement.
 */
#include "tween/TweenSupport.h"

#include <cmath>
#include <limits>

#include "foundation/Log.h"
#include "scene/Collider.h"
#include "scene/Node.h"
#include "scene/Obj.h"
#include "scene/State_Abstract.h"
#include "scene/Transform.h"
#include "scene/TweenInfo.h"
#include "tween/TweenServices.h"

namespace kmr {

using Vec3f = CoreMath::Vector3<float>;

namespace {

float Sign(float v) { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); }

bool IsZero(const Vec3f& v) { return v.x() == 0.0f && v.y() == 0.0f && v.z() == 0.0f; }

// The child collider that stops its parent: alive, a collider rectangle, keeping others out.
NObj* FindStoppingCollider(NState_Abstract& state) {
    CNode* node = state.FindComponent<CNode>();
    if (!node) return nullptr;
    for (const auto& child_p : node->GetChildren()) {
        if (!child_p) {
            KMR_CHECK(child_p);
            continue;
        }
        if (child_p->GetRunState() != ALIVE || child_p->GetType() != NType::collider_rect) continue;
        const CCollider* collider = child_p->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CCollider>();
        // A collider that lets others in does not end the search, so a later child can still be
        // the one that stops the parent.
        if (collider && collider->_data.prevent_entry) return child_p.get();
    }
    return nullptr;
}

} // namespace

// This is the mean speed times t: from 2 to 6 over a time of 10 it gives 20 + 20 = 40.
float TweenHelper::TrapezoidDistance(float a, float b, float t) { return (b - a) * 0.5f * t + a * t; }

CollisionStop PushBackFromCollision(const Vec3f& position, const Vec3f& movement, int direction, float distance) {
    if (IsZero(movement)) return {position, direction};
    if (direction < 1 || direction > 6) return {position, 0};
    // Codes pair up per axis by integer division: 1 and 2 give 0, 3 and 4 give 1, 5 and 6 give 2.
    const int axis = (direction - 1) / 2;
    const float moved = AxisValue(movement, axis);
    // Odd codes stop only positive movement and even codes only negative. With no movement on the
    // contact's axis neither test holds, so an object can slide along a wall it touches.
    const bool opposes = direction % 2 == 1 ? moved > 0.0f : moved < 0.0f;
    if (!opposes) return {position, 0};
    Vec3f pushed = position;
    // The distance is added with its sign: x = 10 with a distance of -3 ends at 7.
    AxisValue(pushed, axis) += distance;
    return {pushed, direction};
}

CollisionStop position_xyz_after_any_immovable_collision(NState_Abstract& state, const Vec3f& from,
                                                         const Vec3f& wanted, const TweenInfo& tween) {
    NObj* collider_obj = FindStoppingCollider(state);
    CTransform* transform = state.FindComponent<CTransform>();
    if (!collider_obj || !transform) return {wanted, 0};
    // Relies on FindStoppingCollider having found this component in the same current state, hence
    // no null check.
    const CCollider& collider =
        *collider_obj->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CCollider>();
    TweenServices& services = GetTweenServices();
    const Vec3f movement(wanted.x() - from.x(), wanted.y() - from.y(), wanted.z() - from.z());

    // A one-unit probe first: a fast step could otherwise pass through a thin wall, or the push
    // out of the far side could carry the object across it.
    if (!IsZero(movement)) {
        // Moves one unit on each axis that changes: from (10, 5, 0) towards (50, 3, 0) the probe
        // is (11, 4, 0).
        const Vec3f probe(from.x() + Sign(movement.x()), from.y() + Sign(movement.y()), from.z() + Sign(movement.z()));
        // The query is given no position, so the trial position has to be in the transform before
        // the call.
        transform->SetPositionRaw(probe);
        const PushOut answer = services.QueryPushOut(collider_obj->GetName(), collider, tween.screenspace_name);
        if (answer.direction != 0) {
            const CollisionStop stop = PushBackFromCollision(probe, movement, answer.direction, answer.distance);
            if (stop.direction != 0) return stop;
        }
    }
    transform->SetPositionRaw(wanted);
    const PushOut answer = services.QueryPushOut(collider_obj->GetName(), collider, tween.screenspace_name);
    if (answer.direction == 0) return {wanted, 0};
    return PushBackFromCollision(wanted, movement, answer.direction, answer.distance);
}

std::set<int> DirectionBitsToSet(float mask) {
    // NaN fails both comparisons below and therefore also gives the empty set.
    std::set<int> bits;
    // Out of the int range the word holds no meaningful bits (and converting it is undefined).
    if (!(mask > static_cast<float>(std::numeric_limits<int>::min()) &&
          mask < static_cast<float>(std::numeric_limits<int>::max())))
        return bits;
    // The fraction is cut off: 5.7 becomes 5, which yields the bits 1 and 4.
    const int value = static_cast<int>(mask);
    for (int bit : {1, 2, 4, 8, 16, 32}) {
        if (value & bit) bits.insert(bit);
    }
    return bits;
}

} // namespace kmr
