/*
 * Keeps the collision tables and carries them from tick to tick: group names with their ids, the
 * checks declared between two groups, the state of colliding pairs and the tick's collider
 * objects. Declaring a check turns both names into ids and stamps it with the current screen
 * space. Within a tick PrepareFrame comes first, saving the last results and clearing the
 * contacts; Update then gathers the objects and runs a pass, and Update_Fixed runs a second pass
 * over the same list. Line-tracked tables change through getCurValForWrite, while objects and
 * contacts are plain vectors.
 */
#include "physics/ColliderMgr.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <tuple>

#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "runtime/CoreHelper.h"
#include "runtime/EventFunction.h"
#include "runtime/EventFunctionQueues.h"
#include "scene/Collider.h"
#include "scene/ObjHelper.h"
#include "scene/Transform.h"
#include "state/CurrentState.h"
#include "state/DistanceFilter.h"
#include "state/PhysicsVars.h"
#include "state/ScreenVars.h"

namespace kmr {

namespace {

// Stores the base value (an empty table) as the version at the current line: earlier versions
// stay, so a jump back before this line finds them again.
template <typename T>
void ResetTrackAtLine(LineTrackVar<T>& track) {
    track.getCurValForWrite() = track.GetBase();
}

} // namespace

std::pair<std::wstring, std::int32_t> CColliderMgr::CurrentScreenSpace() {
    if (!CoreHelper::SysVars_Exists()) return {std::wstring(), -1};
    const auto& stack = *CoreHelper::ScreenVars().screenSpaceStack.getCurVal(true);
    if (stack.empty()) return {std::wstring(), -1};
    return {stack.back().name, stack.back().source_parser_unique_id};
}

CColliderMgr::CColliderMgr() = default;

CColliderMgr::~CColliderMgr() = default;

ColliderGroupId CColliderMgr::GetColliderGroupId(const std::wstring& name) {
    if (name.empty()) {
        KMR_LOG_ERROR(L"collision_group_name is empty");
        return 0;
    }
    // A known name returns from this read alone; only a new name reaches the writes below, so
    // looking up an existing group changes neither table.
    const GroupIds& ids = _colliderGroup2Id.getCurVal(true);
    if (const auto found = ids.find(name); found != ids.end()) return found->second;

    // The largest id held + 1: the count + 1 for every table this manager writes, and never an
    // id already held after a save that repeated a name or an id.
    std::uint64_t largest = 0;
    // Both tables are scanned because a loaded save can hold an id in only one of them. With ids
    // 1, 2 and 7 held, the next name gets 8, not 4.
    for (const auto& [held_name, id] : ids) largest = std::max<std::uint64_t>(largest, id);
    for (const auto& [id, held_name] : _id2ColliderGroup.getCurVal(true)) largest = std::max<std::uint64_t>(largest, id);
    // The sum is made in 64 bits: a held id of 4294967295 gives 4294967296 and is refused below,
    // where 32 bits would wrap to 0 and pass the test.
    const std::uint64_t candidate = largest + 1;
    if (candidate > kMaxColliderGroupId) {
        KMR_LOG_ERROR(L"collision id has reached max: {}. ", candidate);
        return 0;
    }
    const auto id = static_cast<ColliderGroupId>(candidate);
    // The two tables are written as a pair, so that a name found from an id leads back to the same
    // id.
    _colliderGroup2Id.getCurValForWrite()[name] = id;
    _id2ColliderGroup.getCurValForWrite()[id] = name;
    return id;
}

std::wstring CColliderMgr::GetColliderGroupName(ColliderGroupId id) {
    const GroupNames& names = _id2ColliderGroup.getCurVal(true);
    if (const auto found = names.find(id); found != names.end()) return found->second;
    KMR_LOG_ERROR(L"collision id: {} does not exist.", id);
    return {};
}

bool CColliderMgr::AddCheck(const std::wstring& lhs, const std::wstring& rhs, CollisionCheck check) {
    // Refused input leaves before the table is opened for writing and before either name is
    // registered.
    if (lhs.empty() || rhs.empty() || check.command.empty() || lhs == rhs) {
        KMR_LOG_ERROR(L"invalid parameters");
        return false;
    }
    CollisionChecks& checks = _collisionChecks.getCurValForWrite();
    check.obj_lhs_group_id = GetColliderGroupId(lhs);
    check.obj_rhs_group_id = GetColliderGroupId(rhs);
    const bool face = check.type == CollisionType::face_collision;
    // Any check this one replaces is erased first, so the new one goes to the end instead of
    // taking the old position. The groups are compared in their declared order: B, A does not
    // replace A, B.
    std::erase_if(checks, [&](const CollisionCheck& held) {
        if (held.obj_lhs_group_id != check.obj_lhs_group_id || held.obj_rhs_group_id != check.obj_rhs_group_id) {
            return false;
        }
        // A face check is matched by its whole set of sides, so {1} and {1, 2} stay side by side
        // for one pair, while {2, 1} replaces {1, 2}. Other checks are matched by type, one of
        // each type per ordered pair.
        return face ? held.restrict_to_directions == check.restrict_to_directions : held.type == check.type;
    });
    check.command = NHelper::StripQuotes(check.command);
    std::tie(check.screenspace_name, check.source_parser_unique_id) = CurrentScreenSpace();
    checks.push_back(std::move(check));
    return true;
}

bool CColliderMgr::AddCollisionCheck(const std::wstring& lhs, const std::wstring& rhs, CollisionType type,
                                     const std::wstring& command, const std::wstring& trigger_condition) {
    CollisionCheck check;
    check.type = type;
    check.command = command;
    check.trigger_condition = trigger_condition;
    return AddCheck(lhs, rhs, std::move(check));
}

bool CColliderMgr::AddFaceCollisionCheck(const std::wstring& lhs, const std::wstring& rhs, const std::wstring& command,
                                         const std::wstring& trigger_condition,
                                         const std::unordered_set<std::int32_t>& directions) {
    CollisionCheck check;
    // Set before AddCheck, which chooses its replacement rule from the type.
    check.type = CollisionType::face_collision;
    check.command = command;
    check.trigger_condition = trigger_condition;
    check.restrict_to_directions = directions;
    return AddCheck(lhs, rhs, std::move(check));
}

void CColliderMgr::RemoveCollisionChecks(const std::wstring& lhs, const std::wstring& rhs) {
    const ColliderGroupId a = GetColliderGroupId(lhs);
    const ColliderGroupId b = GetColliderGroupId(rhs);
    const auto between = [a, b](ColliderGroupId x, ColliderGroupId y) { return (x == a && y == b) || (x == b && y == a); };
    // Either order: a check declared as B, A names the same pair of groups.
    std::erase_if(_collisionChecks.getCurValForWrite(), [&](const CollisionCheck& check) {
        return between(check.obj_lhs_group_id, check.obj_rhs_group_id);
    });
    // Contacts already recorded in this tick are dropped too, so none between these groups is left
    // in the list.
    std::erase_if(_collisionInfos,
                  [&](const CollisionInfo& info) { return between(info.lhs_group_id, info.rhs_group_id); });
}

void CColliderMgr::ClearCollisionChecks() {
    ResetTrackAtLine(_collisionChecks);
    ResetTrackAtLine(_collisionStates);
    _colliderObjs.clear();
    // The cached obstacle entries hold raw pointers into these objects and count as valid only
    // while the generation stands still, so it must move whenever the list changes.
    ++_colliderObjsGeneration;
    _collisionInfos.clear();
    // Fired check commands are queued under the collision kind: none of a removed check may run.
    if (CEventFunctionQueues* queues = CoreHelper::EventFunctionsOrNull()) {
        queues->RemoveKinds({EventFunctionKind::collision});
    }
}

// Declared checks are not touched and keep the ids they were given. With both tables empty,
// numbering starts again and the next new name gets 1.
void CColliderMgr::ClearColliderGroups() {
    ResetTrackAtLine(_colliderGroup2Id);
    ResetTrackAtLine(_id2ColliderGroup);
}

std::wstring CColliderMgr::GetCollisionTypeString(CollisionType type) {
    static const std::map<CollisionType, std::wstring> cache = {
        {CollisionType::collision_start, L"collision_start"},
        {CollisionType::colliision_exit, L"colliision_exit"},
        {CollisionType::collision_continue, L"collision_continue"},
        {CollisionType::face_collision, L"face_collision"},
    };
    // A type read from a save can lie outside the four names, so a missing entry is an expected
    // case here.
    const auto iter = cache.find(type);
    if (iter == cache.end()) {
        ReportFailedCheck("iter != cache.end()", __FILE__, __LINE__, "GetCollisionTypeString",
                          std::to_string(static_cast<int>(type)));
        detail::BreakIfDebugging();
        return {};
    }
    return iter->second;
}

void CColliderMgr::PrepareFrame() {
    // Versions from later lines go first, which is why the reads below can pass false.
    _collisionChecks.EraseFutureVersions();
    _collisionStates.EraseFutureVersions();
    // Every tick, not only in play: tweens record contacts with immovable colliders while the
    // author edits too, and nothing else would ever empty the list.
    _collisionInfos.clear();
    if (!LineContextPlayMode()) {
        // No pair state survives while the author edits. An empty table needs no new version.
        if (!_collisionStates.getCurVal(false).empty()) ResetTrackAtLine(_collisionStates);
        return;
    }
    // Leaving here keeps an empty table from being opened for writing, and so from gaining a
    // version, on each tick.
    if (_collisionStates.getCurVal(false).empty()) return;
    CollisionStates& states = _collisionStates.getCurValForWrite();
    for (auto outer = states.begin(); outer != states.end();) {
        // Only apart and not_evaluated are dropped. A pair at exit stays for one more tick with
        // exit as its previous result.
        std::erase_if(outer->second, [](const auto& entry) {
            const CollisionResult result = entry.second.result;
            return result == CollisionResult::not_evaluated || result == CollisionResult::apart;
        });
        for (auto& [name, state] : outer->second) {
            // Only the previous result is overwritten; result keeps its value until a pass changes
            // it. The overlap must restart at zero because it collects the largest value per axis,
            // and an old contact would otherwise persist.
            state.result_previous = state.result;
            state.updated_this_tick = false;
            state.event_fired = false;
            state.overlap = CoreMath::Vector3<float>(0.0f, 0.0f, 0.0f);
        }
        // Erasing returns the next valid iterator, so the loop must not advance again. Outer names
        // with no pairs left are removed here.
        outer = outer->second.empty() ? states.erase(outer) : std::next(outer);
    }
}

void CColliderMgr::Update() {
    DistanceFilterObj filter;
    if (CoreHelper::SysVars_Exists()) {
        auto& setting = CoreHelper::PhysicsVars().collision_filter_from_obj;
        filter = setting.getCurVal(true);
        // When the named object is gone, the setting itself goes back to its base value, so the
        // filter is not looked for again under that name on the next tick.
        if (_collisionFilterObj.Update(filter.name) == ReferenceObject::UpdateResult::object_with_name_not_found) {
            setting.getCurValForWrite() = setting.GetBase();
            filter = setting.GetBase();
        }
    } else {
        _collisionFilterObj.Reset();
    }
    if (NObj* reference = _collisionFilterObj.get()) {
        // A reference object without a transform leaves the last stored centre in place, and
        // distances are measured from that.
        if (CTransform* transform = reference->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CTransform>()) {
            _collisionFilterObjPos = transform->GetWorldCentre();
        }
    }
    GatherColliderObjs(filter.distance_squared);
    _collisionStates.EraseFutureVersions();
    _collisionChecks.EraseFutureVersions();
    _colliderGroup2Id.EraseFutureVersions();
    _id2ColliderGroup.EraseFutureVersions();
    RunCollisionPass({CollisionResult::start, CollisionResult::exit});
}

// Gathers nothing and clears no flags: it works on the objects Update collected and on the pair
// states as the first pass left them.
void CColliderMgr::Update_Fixed() {
    RunCollisionPass({CollisionResult::start, CollisionResult::exit, CollisionResult::cont});
}

void CColliderMgr::GatherColliderObjs(std::int64_t distance_squared) {
    _colliderObjs = getObjsWithTypes({NType::collider_rect, NType::tilemap_cg, NType::tilemap_char});
    ++_colliderObjsGeneration;
    // Without a resolved reference object the distance is ignored and active colliders are kept
    // wherever they are.
    const bool filtered = _collisionFilterObj.get() != nullptr;
    const double reference_x = _collisionFilterObjPos.x();
    const double reference_y = _collisionFilterObjPos.y();
    std::erase_if(_colliderObjs, [&](const std::shared_ptr<NObj>& obj) {
        if (obj->IsTerminatedOrDestroying()) return true;
        NState_Abstract& state = obj->GetAbstractState(NStateGetMethod::CURRENT);
        const CCollider* collider = state.PeekComponent<CCollider>();
        if (!collider || !collider->_data.active) return true;
        if (!filtered) return false;
        // The plane distance only: z takes no part, whatever the filter's includes_z says.
        CTransform* transform = state.FindComponent<CTransform>();
        // An object without a transform has no centre to measure, so it is kept rather than
        // filtered out.
        if (!transform) return false;
        const CoreMath::Vector3<float> centre = transform->GetWorldCentreRaw();
        const double dx = centre.x() - reference_x;
        const double dy = centre.y() - reference_y;
        // Squares are compared, so no root is needed. With a limit of 10000, an object 60 across
        // and 80 down gives 3600 + 6400 = 10000 and is kept; only a larger sum removes it.
        return dx * dx + dy * dy > static_cast<double>(distance_squared);
    });
}

// These getters are not const because a read with true may first drop versions from later lines.
const CColliderMgr::CollisionChecks& CColliderMgr::GetCollisionChecks() { return _collisionChecks.getCurVal(true); }
const CColliderMgr::CollisionStates& CColliderMgr::GetCollisionStates() { return _collisionStates.getCurVal(true); }
const CColliderMgr::GroupIds& CColliderMgr::GetColliderGroupIds() { return _colliderGroup2Id.getCurVal(true); }
const CColliderMgr::GroupNames& CColliderMgr::GetColliderGroupNames() { return _id2ColliderGroup.getCurVal(true); }

} // namespace kmr
