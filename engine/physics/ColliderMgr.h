#pragma once
// CColliderMgr: the collision bookkeeping that belongs to no one object: the collider groups (a
// name for every id it gives out), the collision checks scripts declare between two groups, the
// state of every colliding pair of objects from one tick to the next, the tick's collider objects
// and the optional distance filter around one object.
//
// Objects join a group through the group id in their CCollider; the manager only maps names to
// ids and back. Checks, pair states and both group tables are line-tracked, so a jump back to an
// earlier line brings back what existed there; the tick's objects and contacts are rebuilt every
// tick and never saved. Engine thread only (the editor's snapshot reads it there too).
//
// Per tick: PrepareFrame after the objects' first phase, Update after the objects' update, the
// tweens and picking.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/Singleton.h"
#include "foundation/Vector3.h"
#include "scene/LineTrackVar.h"
#include "scene/ReferenceObject.h"

namespace pugi {
class xml_node;
}

namespace kmr {

class NObj;
class WorldTweenServices;

using ColliderGroupId = std::uint32_t;

// Which event a check answers. A loaded save may hold other values; they never match.
enum class CollisionType : std::uint8_t {
    collision_start = 0,
    colliision_exit = 1,
    collision_continue = 2,
    face_collision = 3,
};

// How a pair of objects stands in this tick.
enum class CollisionResult : std::uint8_t {
    not_evaluated = 0,
    start = 1,
    exit = 2,
    cont = 3,
    apart = 5,
};

struct CollisionCheck {
    ColliderGroupId obj_lhs_group_id = 0;
    ColliderGroupId obj_rhs_group_id = 0;
    CollisionType type = CollisionType::collision_start;
    // A format string filled with the two objects' names and positions when the check fires.
    std::wstring command;
    // Empty: always; otherwise the check fires only while the expression is true.
    std::wstring trigger_condition;
    // Face checks only: the sides of a first-group object (TileDirection values) on which a
    // second-group object may stand, facing it.
    std::unordered_set<std::int32_t> restrict_to_directions;
    // The screen space current when the check was added; it fires only while that one is.
    std::wstring screenspace_name;
    std::int32_t source_parser_unique_id = -1;
    bool operator==(const CollisionCheck&) const = default;
};

struct CollisionState {
    // Lower group id first.
    ColliderGroupId lhs_group_id = 0;
    ColliderGroupId rhs_group_id = 0;
    CollisionResult result = CollisionResult::not_evaluated;
    CollisionResult result_previous = CollisionResult::not_evaluated;
    CoreMath::Vector3<float> lhs_position{0.0f, 0.0f, 0.0f};
    CoreMath::Vector3<float> rhs_position{0.0f, 0.0f, 0.0f};
    // Component-wise largest overlap among the tick's contacts of the pair.
    CoreMath::Vector3<float> overlap{0.0f, 0.0f, 0.0f};
    std::wstring objects_and_check_screenspace;
    bool updated_this_tick = false;
    bool event_fired = false;
    bool operator==(const CollisionState&) const = default;
};

// One colliding pair found in this tick.
struct CollisionInfo {
    std::wstring lhs_name;
    std::wstring rhs_name;
    ColliderGroupId lhs_group_id = 0;
    ColliderGroupId rhs_group_id = 0;
    CoreMath::Vector3<float> lhs_position{0.0f, 0.0f, 0.0f};
    CoreMath::Vector3<float> rhs_position{0.0f, 0.0f, 0.0f};
    CoreMath::Vector3<float> overlap{0.0f, 0.0f, 0.0f};
    std::wstring screenspace_name;
};

class CColliderMgr : public CoreUtility::Singleton<CColliderMgr> {
public:
    using CollisionChecks = std::vector<CollisionCheck>;
    // Outer key: the name of the object of the lower group id; inner key: the other object's.
    using CollisionStates = std::unordered_map<std::wstring, std::unordered_map<std::wstring, CollisionState>>;
    using GroupIds = std::unordered_map<std::wstring, ColliderGroupId>;
    using GroupNames = std::unordered_map<ColliderGroupId, std::wstring>;

    // The largest id ever given out; the next would have every bit set.
    static constexpr ColliderGroupId kMaxColliderGroupId = 4294967294u;

    // Empty tables. Answers the tile routes of the tweens while it exists.
    CColliderMgr();
    virtual ~CColliderMgr();

    // The id of a group name, given out on first sight (the largest id held + 1). 0 with an
    // error for an empty name or when no id is left. (Also known as GetGroupId.)
    ColliderGroupId GetColliderGroupId(const std::wstring& name);
    // Empty, with an error, for an id without a name.
    std::wstring GetColliderGroupName(ColliderGroupId id);

    // Adds a check at the end, replacing one of the same groups in the same order and type.
    // False ("invalid parameters") for an empty name or command, or equal names: nothing changes.
    bool AddCollisionCheck(const std::wstring& lhs, const std::wstring& rhs, CollisionType type,
                           const std::wstring& command, const std::wstring& trigger_condition);
    // A face check; it replaces one of the same groups in the same order and the same sides.
    bool AddFaceCollisionCheck(const std::wstring& lhs, const std::wstring& rhs, const std::wstring& command,
                               const std::wstring& trigger_condition,
                               const std::unordered_set<std::int32_t>& directions);
    // Every check between the two groups, in either order, and the tick's contacts between them.
    // The pair states stay. Names not seen before are registered.
    void RemoveCollisionChecks(const std::wstring& lhs, const std::wstring& rhs);
    // Checks and pair states reset at the current line (a rollback before it brings them back);
    // the tick's objects and contacts and every queued check command are dropped.
    void ClearCollisionChecks();
    // Both group tables reset at the current line; objects keep their ids.
    void ClearColliderGroups();

    // "collision_start", "colliision_exit", "collision_continue", "face_collision"; empty after
    // the failed check "iter != cache.end()" for another value.
    static std::wstring GetCollisionTypeString(CollisionType type);

    // Rolls the pair states over to a new tick: in play mode drops the states that ended or
    // never met and keeps the rest's result as the previous one; outside play mode empties them.
    void PrepareFrame();
    // Resolves the distance filter and gathers the tick's collider objects.
    void Update();

    // The "CColliderMgr" element: checks, pair states and groups as of the current line.
    bool SaveToData(pugi::xml_node node);
    // Fills the tables of a new manager from the node's "CColliderMgr" child; false after a
    // failed check (what was read before stays).
    bool CreateFromData(const pugi::xml_node& node);

    // Current values (versions after the current line dropped first).
    const CollisionChecks& GetCollisionChecks();
    const CollisionStates& GetCollisionStates();
    // The pair states at the write key, for the detection pass.
    CollisionStates& GetCollisionStatesForWrite() { return _collisionStates.getCurValForWrite(); }
    const GroupIds& GetColliderGroupIds();
    const GroupNames& GetColliderGroupNames();
    // This tick's collider objects and contacts.
    const std::vector<std::shared_ptr<NObj>>& GetColliderObjs() const { return _colliderObjs; }
    std::vector<CollisionInfo>& GetCollisionInfos() { return _collisionInfos; }
    const ReferenceObject& GetCollisionFilterObj() const { return _collisionFilterObj; }
    const CoreMath::Vector3<float>& GetCollisionFilterObjPos() const { return _collisionFilterObjPos; }

private:
    // The checks for writing, after the two group ids (registered on first sight).
    bool AddCheck(const std::wstring& lhs, const std::wstring& rhs, CollisionCheck check);
    void GatherColliderObjs(std::int64_t distance_squared);

    LineTrackVar<CollisionChecks> _collisionChecks;
    LineTrackVar<CollisionStates> _collisionStates;
    LineTrackVar<GroupIds> _colliderGroup2Id;
    LineTrackVar<GroupNames> _id2ColliderGroup;
    std::vector<CollisionInfo> _collisionInfos;
    std::vector<std::shared_ptr<NObj>> _colliderObjs;
    ReferenceObject _collisionFilterObj;
    CoreMath::Vector3<float> _collisionFilterObjPos{0.0f, 0.0f, 0.0f};
    std::unique_ptr<WorldTweenServices> _tweenServices;
};

} // namespace kmr
