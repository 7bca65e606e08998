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
#include <functional>
#include <memory>
#include <set>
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

class CCollider;
class CTransform;
class NObj;
class ParseHandler;

using ColliderGroupId = std::uint32_t;

// The accept type of a tile collider (CCollider's accept_collision_type): tiles compare by tile.
constexpr std::int32_t kJudgeCollisionTileOverlap = 2;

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

// How far and along which axis a mover must go back out of the immovable colliders it overlaps.
struct ImmovablePush {
    // Signed: added to the coordinate of the axis it moves the mover out (less the allowance).
    float amount = 0.0f;
    // 0 no push; 1 toward -x; 2 toward +x; 3 toward -y; 4 toward +y.
    int direction = 0;
};

// What the push-out query read from one of the tick's collider objects; the flags, the
// group and the name are read live from it, the world rectangle is kept with the inputs it
// was worked out from.
struct ImmovableObstacleEntry {
    const CCollider* collider = nullptr;
    const CTransform* transform = nullptr;
    bool alive = false;
    bool rect_known = false;
    std::int32_t size_x = 0, size_y = 0, offset_x = 0, offset_y = 0;
    float scale_multiplier = 0.0f;
    CoreMath::Vector3<float> centre{0.0f, 0.0f, 0.0f};
    std::int32_t x = 0, y = 0, w = 0, h = 0;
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
    // Resolves the distance filter, gathers the tick's collider objects, then runs the tick's
    // collision pass (start and exit events).
    void Update();
    // After the fixed steps of a tick: the second pass (start, exit and continue events).
    void Update_Fixed();

    // One pass: detection, pair states, the events of the states whose result is in `results`,
    // then the face checks. Only in play mode, while physics runs and checks exist. Commands are
    // queued, never run inside the pass.
    void RunCollisionPass(const std::set<CollisionResult>& results);

    // The push vectors (x, y, 0) of the immovable rectangles the mover's collider overlaps, in
    // the order of the tick's collider objects; every overlap also becomes a contact of the tick.
    std::vector<CoreMath::Vector3<float>> CheckImmovableCollision(const std::wstring& moverName,
                                                                  const CCollider& mover,
                                                                  const std::wstring& screenspaceName);
    // The deepest push along each obstacle's axis of smaller overlap, less the entry allowance.
    ImmovablePush GetImmovableCollisionPush(const std::wstring& moverName, const CCollider& mover,
                                            const std::wstring& screenspaceName);

    // Formats and queues one event's command (empty command or outside play: nothing). The
    // names are pasted as one quoted argument each. `eventKey`, when given, follows the source
    // text in the queue's merge key, so events that must not replace each other stay apart.
    void DispatchCollisionEvent(std::int32_t parserId, int typeNumber, const std::wstring& command,
                                const std::wstring& lhsName, const std::wstring& rhsName,
                                const CoreMath::Vector3<float>& lhsPosition,
                                const CoreMath::Vector3<float>& rhsPosition,
                                const CoreMath::Vector3<float>& overlap, const std::wstring& eventKey = {});

    // Runs a queued command when the core processes its event functions. By default
    // ParseHandler::ParseLine on the parser of that id; tests record the lines instead.
    using CommandRunner = std::function<void(std::int32_t parserId, ParseHandler& handler)>;
    void SetCommandRunner(CommandRunner runner) { _commandRunner = std::move(runner); }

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

protected:
    // Queues the handler's line under the collision kind with the given merge key: a waiting
    // entry of that key is dropped and the new one goes to the back.
    virtual void PostCommand(std::int32_t parserId, ParseHandler handler, std::wstring eventName);

private:
    // The top of the screen-space stack and the unique id of the parser that opened it; the
    // main screen space's -1 without a system state.
    static std::pair<std::wstring, std::int32_t> CurrentScreenSpace();
    // The tick's contacts between the collider objects, appended to the infos.
    void DetectCollisions_ThisFrame(const std::vector<std::shared_ptr<NObj>>& objects,
                                    std::vector<CollisionInfo>& infos);
    static void UpdateCollisionStates(const std::vector<CollisionInfo>& infos, CollisionStates& states);
    void FireCollisionEvents(const std::set<CollisionResult>& results, CollisionStates& states,
                             const CollisionChecks& checks, const std::wstring& screenspace);
    void DetectFaceCollisions(const CollisionCheck& check, std::size_t checkIndex,
                              const std::vector<std::shared_ptr<NObj>>& tileObjects);
    // Reports a collider the detection cannot use, once per object and cause.
    void ReportSkippedCollider(const std::wstring& name, const char* cause);
    // The checks for writing, after the two group ids (registered on first sight).
    bool AddCheck(const std::wstring& lhs, const std::wstring& rhs, CollisionCheck check);
    void GatherColliderObjs(std::int64_t distance_squared);

    LineTrackVar<CollisionChecks> _collisionChecks;
    LineTrackVar<CollisionStates> _collisionStates;
    LineTrackVar<GroupIds> _colliderGroup2Id;
    LineTrackVar<GroupNames> _id2ColliderGroup;
    std::vector<CollisionInfo> _collisionInfos;
    std::vector<std::shared_ptr<NObj>> _colliderObjs;
    // Moves whenever the tick's collider objects are gathered or dropped.
    std::uint64_t _colliderObjsGeneration = 0;

    // One entry per collider object, valid while the scene stamp, the lines and the objects'
    // generation stand still: a hundred movers asking in a row read each obstacle once.
    std::vector<ImmovableObstacleEntry> _immovableEntries;
    std::uint64_t _immovableStamp = 0;
    std::int32_t _immovableLine = 0;
    std::int32_t _immovableWriteKey = 0;
    std::uint64_t _immovableGeneration = ~std::uint64_t{0};
    void RefreshImmovableEntries();
    ReferenceObject _collisionFilterObj;
    CoreMath::Vector3<float> _collisionFilterObjPos{0.0f, 0.0f, 0.0f};
    CommandRunner _commandRunner;
    std::set<std::pair<std::wstring, std::string>> _reportedSkips;
};

} // namespace kmr
