#pragma once
// Computations the tween appliers share: the distance covered under an even change of speed,
// the stop of a movement at an immovable collider, and the direction bits of the
// stop-on-collision word. Engine thread only; no state of their own.

#include <set>

#include "foundation/Vector3.h"

namespace kmr {

class NState_Abstract;
struct TweenInfo;

namespace TweenHelper {
// The distance covered in time t while the speed changes evenly from a to b (single precision).
float TrapezoidDistance(float a, float b, float t);
} // namespace TweenHelper

// Axis 0, 1 or 2 of a vector: x, y or z.
inline float& AxisValue(CoreMath::Vector3<float>& v, int axis) { return axis == 0 ? v.x() : (axis == 1 ? v.y() : v.z()); }
inline float AxisValue(const CoreMath::Vector3<float>& v, int axis) {
    return axis == 0 ? v.x() : (axis == 1 ? v.y() : v.z());
}

// Contact codes: 0 none; 1 / 2 a movement towards +x / -x was stopped; 3 / 4 the same on y;
// 5 / 6 on z.
struct CollisionStop {
    CoreMath::Vector3<float> position;
    int direction = 0;
};

// Where a movement from `from` to `wanted` (local positions, z in stored units) ends when the
// object's first alive "collider_rect" child that keeps others out meets an immovable collider.
// The object's transform is left at the last probe; the caller writes the final position.
CollisionStop position_xyz_after_any_immovable_collision(NState_Abstract& state, const CoreMath::Vector3<float>& from,
                                                         const CoreMath::Vector3<float>& wanted,
                                                         const TweenInfo& tween);

// Pushes the position back by the distance when the direction opposes the movement on its axis;
// any other pairing means no stop (direction 0, position unchanged). No movement: unchanged.
CollisionStop PushBackFromCollision(const CoreMath::Vector3<float>& position, const CoreMath::Vector3<float>& movement,
                                    int direction, float distance);

// The bits 1 to 32 set in the integer part of the mask; higher bits are ignored.
std::set<int> DirectionBitsToSet(float mask);

} // namespace kmr
