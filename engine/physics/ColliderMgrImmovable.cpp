// Colliders that keep others out: how far a collider a tween moves overlaps them, reduced to one
// push along one axis. Every overlap is also a contact of the tick, so checks see the walls a
// mover is stopped at.

#include <cmath>
#include <cstdlib>

#include "foundation/Log.h"
#include "physics/ColliderMgr.h"
#include "runtime/CoreHelper.h"
#include "scene/Collider.h"
#include "scene/LineContext.h"
#include "scene/Obj.h"
#include "scene/SceneStamp.h"
#include "scene/Transform.h"
#include "state/PhysicsVars.h"

namespace kmr {

namespace {

// One obstacle found to overlap the mover, held until the scan is over. It carries only the
// obstacle's side of the contact; the mover's name, group and position are the same for every hit
// and are added when the CollisionInfo records are written.
struct ImmovableHit {
    std::wstring name;
    ColliderGroupId group = 0;
    CoreMath::Vector3<float> position{0.0f, 0.0f, 0.0f};
    // Width and height without a sign, unlike the push vectors. It stays zero for spheres, where
    // no overlap is measured.
    CoreMath::Vector3<float> overlap{0.0f, 0.0f, 0.0f};
};

// An alive, active, entry-preventing collider of the shape, or null.
const CCollider* ImmovableColliderOf(NObj& obj, ColliderType shape) {
    if (obj.GetRunState() != ALIVE) return nullptr;
    const CCollider* collider = obj.GetAbstractState(NStateGetMethod::CURRENT).PeekComponent<CCollider>();
    if (!collider || !collider->_data.active || !collider->_data.prevent_entry) return nullptr;
    return collider->_data.shape == shape ? collider : nullptr;
}

// The transform the collider's rectangle is read from; null without one.
const CTransform* ImmovableTransformOf(const CCollider& collider) {
    // A collider outside a container has no owner to ask, so it counts as having no transform.
    NObj* obj = collider.HasContainer() ? collider.GetContainer()->GetOwnerObj() : nullptr;
    return obj ? obj->GetAbstractState(NStateGetMethod::CURRENT).PeekComponent<CTransform>() : nullptr;
}

// True while the stored rectangle was worked out from the collider's present settings.
bool ImmovableEntryCurrent(const ImmovableObstacleEntry& entry) {
    // Only size, offset and scale multiplier are compared here, the settings StoreImmovableRect
    // copied next to the rectangle. No position is compared: a moved object is not noticed by this
    // test.
    const ColliderData& data = entry.collider->_data;
    if (!entry.rect_known || data.size.x() != entry.size_x || data.size.y() != entry.size_y ||
        data.rect_offset.x() != entry.offset_x || data.rect_offset.y() != entry.offset_y) {
        return false;
    }
    return !entry.transform || entry.transform->GetScaleMultiplier() == entry.scale_multiplier;
}

// Works out the world rectangle and, in the same step, records the settings it came from, so that
// ImmovableEntryCurrent can compare them later. The entry's collider must not be null; both
// callers test it first.
void StoreImmovableRect(ImmovableObstacleEntry& entry) {
    const ColliderData& data = entry.collider->_data;
    const auto [centre, rect] = entry.collider->getCollisionRectWorld();
    entry.centre = centre;
    entry.x = rect.x;
    entry.y = rect.y;
    entry.w = rect.w;
    entry.h = rect.h;
    entry.size_x = data.size.x();
    entry.size_y = data.size.y();
    entry.offset_x = data.rect_offset.x();
    entry.offset_y = data.rect_offset.y();
    entry.transform = ImmovableTransformOf(*entry.collider);
    // Without a transform the 0 is only a filler: ImmovableEntryCurrent skips the scale comparison
    // then.
    entry.scale_multiplier = entry.transform ? entry.transform->GetScaleMultiplier() : 0.0f;
    entry.rect_known = true;
}

} // namespace

// Keeps one entry for each collider object, at the same index as in _colliderObjs. The whole table
// is rebuilt when the list's generation or size, the scene stamp, the current line or the write
// key differs from the values stored at the last rebuild; otherwise the call returns at once.
void CColliderMgr::RefreshImmovableEntries() {
    if (_immovableGeneration == _colliderObjsGeneration && _immovableStamp == SceneChangeStamp() &&
        _immovableLine == LineContextCurLine() && _immovableWriteKey == LineTrackWriteKey() &&
        _immovableEntries.size() == _colliderObjs.size()) {
        return;
    }
    _immovableEntries.assign(_colliderObjs.size(), ImmovableObstacleEntry{});
    for (std::size_t i = 0; i < _colliderObjs.size(); ++i) {
        NObj* obj = _colliderObjs[i].get();
        // The entries after an empty slot stay at their defaults. CheckImmovableCollision walks
        // the list in the same order and returns at that slot, so it does not read them.
        if (!obj) break;
        ImmovableObstacleEntry& entry = _immovableEntries[i];
        entry.alive = obj->GetRunState() == ALIVE;
        if (!entry.alive) continue;
        entry.collider = obj->GetAbstractState(NStateGetMethod::CURRENT).PeekComponent<CCollider>();
        const CCollider* collider = entry.collider;
        // Rectangles are worked out only for colliders that block now. One that starts to block
        // while the keys still match is caught in CheckImmovableCollision, which reads these flags
        // again and asks ImmovableEntryCurrent about the rectangle.
        if (collider && collider->_data.active && collider->_data.prevent_entry &&
            collider->_data.shape == ColliderType::rect) {
            StoreImmovableRect(entry);
        }
    }
    // Reading may itself drop versions a rollback left behind: stamp after it.
    _immovableGeneration = _colliderObjsGeneration;
    _immovableStamp = SceneChangeStamp();
    _immovableLine = LineContextCurLine();
    _immovableWriteKey = LineTrackWriteKey();
}

// Returns one signed overlap for each rectangle the mover touches, in list order, and adds a
// contact to _collisionInfos for each hit. A sphere mover yields contacts but no vectors, and a
// mover of another shape yields neither.
std::vector<CoreMath::Vector3<float>> CColliderMgr::CheckImmovableCollision(const std::wstring& moverName,
                                                                            const CCollider& mover,
                                                                            const std::wstring& screenspaceName) {
    std::vector<CoreMath::Vector3<float>> pushes;
    std::vector<ImmovableHit> hits;
    CoreMath::Vector3<float> moverPosition(0.0f, 0.0f, 0.0f);

    if (mover._data.shape == ColliderType::rect) {
        const auto [centre, rect] = mover.getCollisionRectWorld();
        moverPosition = centre;
        // Must come before the loop, which reads _immovableEntries with indices of _colliderObjs.
        RefreshImmovableEntries();
        for (std::size_t i = 0; i < _colliderObjs.size(); ++i) {
            const std::shared_ptr<NObj>& obj = _colliderObjs[i];
            if (!obj) {
                ReportFailedCheck("collider_obj", __FILE__, __LINE__, "CheckImmovableCollision", std::string());
                return pushes;
            }
            ImmovableObstacleEntry& entry = _immovableEntries[i];
            const CCollider* obstacle = entry.collider;
            // The flags are read from the collider itself, so a change since the last refresh
            // counts at once. The mover is left out by name, and so is any other object that bears
            // the same name.
            if (!entry.alive || !obstacle || !obstacle->_data.active || !obstacle->_data.prevent_entry ||
                obstacle->_data.shape != ColliderType::rect || obj->GetName() == moverName) {
                continue;
            }
            if (!ImmovableEntryCurrent(entry)) StoreImmovableRect(entry);
            // Edges are added in 64 bits, so a position near the 32-bit limit plus a width does
            // not wrap.
            const std::int64_t ax = rect.x, ay = rect.y, bx = entry.x, by = entry.y;
            std::int64_t width = std::min(ax + rect.w, bx + entry.w) - std::max(ax, bx);
            std::int64_t height = std::min(ay + rect.h, by + entry.h) - std::max(ay, by);
            // Zero is kept, so a shared edge is a contact: a mover at x 0 with width 10 and an
            // obstacle at x 10 give width 0. GetImmovableCollisionPush later ignores an axis whose
            // value is 0.
            if (width < 0 || height < 0) continue;
            // Taken before the signs are set: the contact keeps plain sizes, the push keeps
            // directions.
            const CoreMath::Vector3<float> overlap(static_cast<float>(width), static_cast<float>(height), 0.0f);
            // The sign points away from the obstacle. A mover at x 0 and an obstacle at x 8, both
            // 10 wide, overlap by 2 and give -2, a push towards smaller x. Equal left edges stay
            // positive.
            if (ax < bx) width = -width;
            if (ay < by) height = -height;
            pushes.emplace_back(static_cast<float>(width), static_cast<float>(height), 0.0f);
            hits.push_back({obj->GetName(), obstacle->_data.group_id, entry.centre, overlap});
        }
    } else if (mover._data.shape == ColliderType::sphere) {
        const auto [radius, centre] = mover.getCollisionRadiusWorld();
        moverPosition = centre;
        for (const std::shared_ptr<NObj>& obj : _colliderObjs) {
            if (!obj) {
                ReportFailedCheck("collider_obj", __FILE__, __LINE__, "CheckImmovableCollision", std::string());
                return pushes;
            }
            const CCollider* obstacle = ImmovableColliderOf(*obj, ColliderType::sphere);
            if (!obstacle) continue;
            const auto [otherRadius, otherCentre] = obstacle->getCollisionRadiusWorld();
            if (otherCentre == centre) continue;  // the mover itself
            const double dx = centre.x() - otherCentre.x();
            const double dy = centre.y() - otherCentre.y();
            const double dz = centre.z() - otherCentre.z();
            // Spheres that just touch, with a distance equal to the sum of the radii, still count.
            if (std::sqrt(dx * dx + dy * dy + dz * dz) > static_cast<double>(radius) + otherRadius) continue;
            hits.push_back({obj->GetName(), obstacle->_data.group_id, otherCentre, {0.0f, 0.0f, 0.0f}});
        }
    }

    // The mover is always the lhs here, whatever its group id. UpdateCollisionStates puts the pair
    // into its stored order later.
    for (ImmovableHit& hit : hits) {
        CollisionInfo info;
        info.lhs_name = moverName;
        info.lhs_group_id = mover._data.group_id;
        info.lhs_position = moverPosition;
        info.rhs_name = std::move(hit.name);
        info.rhs_group_id = hit.group;
        info.rhs_position = hit.position;
        info.overlap = hit.overlap;
        info.screenspace_name = screenspaceName;
        _collisionInfos.push_back(std::move(info));
    }
    return pushes;
}

// Reduces the vectors to a single amount and a direction: 1 and 2 are negative and positive x, 3
// and 4 negative and positive y. Asking is not free of effects, since each call records the
// contacts again through CheckImmovableCollision.
ImmovablePush CColliderMgr::GetImmovableCollisionPush(const std::wstring& moverName, const CCollider& mover,
                                                      const std::wstring& screenspaceName) {
    ImmovablePush push;
    for (const CoreMath::Vector3<float>& vector : CheckImmovableCollision(moverName, mover, screenspaceName)) {
        const float x = vector.x();
        const float y = vector.y();
        // Each obstacle resolves along its axis of smaller overlap; the deepest push wins and an
        // equal one leaves the earlier obstacle's.
        if (std::fabs(x) > std::fabs(y)) {
            // For example (6, -3) resolves along y as amount -3, direction 3; a following (4, 8)
            // resolves along x as 4, direction 2, and wins because 4 is deeper than 3. Equal sizes
            // on both axes go to x.
            if (y != 0.0f && std::fabs(y) > std::fabs(push.amount)) push = {y, y > 0.0f ? 4 : 3};
        } else if (x != 0.0f && std::fabs(x) > std::fabs(push.amount)) {
            push = {x, x > 0.0f ? 2 : 1};
        }
    }
    const auto allowance =
        CoreHelper::SysVars_Exists() ? CoreHelper::PhysicsVars().physics_entry_allowance.getCurVal(true) : 0;
    // The allowance shortens the push, leaving the mover that far inside the obstacle: with an
    // allowance of 1, a push of 5 becomes 4 and one of -5 becomes -4.
    if (push.direction == 2 || push.direction == 4) push.amount -= static_cast<float>(allowance);
    if (push.direction == 1 || push.direction == 3) push.amount += static_cast<float>(allowance);
    return push;
}

} // namespace kmr
