// The collider manager's per-tick passes: which pairs of the tick's colliders touch, how each
// pair's state moves from one tick to the next, and which check commands that queues.

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

#include <fmt/xchar.h>

#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "physics/ColliderMgr.h"
#include "runtime/CoreHelper.h"
#include "runtime/EventFunction.h"
#include "scene/Collider.h"
#include "scene/LineContext.h"
#include "scene/Location.h"
#include "scene/Obj.h"
#include "scene/TileConfiguration.h"
#include "scene/Transform.h"
#include "script/ParseHandler.h"
#include "state/PhysicsVars.h"
#include "vars/VarParserMgr.h"

namespace kmr {

namespace {

using Vec3f = CoreMath::Vector3<float>;

// One collider of a detection pass. The screen space is interned per pass, so pairs compare
// numbers rather than names.
struct DetectEntry {
    std::size_t order = 0;  // place in the tick's list: the earlier object is the pair's lhs
    // Borrowed from the object, not copied, like the screen space name below. An entry must
    // therefore not outlive the pass; the names are copied only into the finished CollisionInfo.
    const std::wstring* name = nullptr;
    ColliderGroupId group = 0;
    std::size_t screenspace = 0;
    const std::wstring* screenspaceName = nullptr;
    ColliderType shape = ColliderType::rect;
    // The world centre for rectangles and spheres, but tile coordinates for tile colliders. The
    // two are never compared, because pairs need equal shapes.
    Vec3f position{0.0f, 0.0f, 0.0f};
    // Set for rectangles only, and 64 bits wide so that the sums for the far edges do not wrap.
    std::int64_t x = 0, y = 0, w = 0, h = 0;
    float radius = 0.0f;
};

bool PassHoldsResult(const std::set<CollisionResult>& results, CollisionResult result) {
    return results.contains(result);
}

// A trigger condition holds only when it evaluates to the text "true": "1" does not.
bool CollisionConditionHolds(const std::wstring& condition) {
    // No condition means the check always applies. A condition that is present fails when there is
    // no parser to evaluate it.
    if (condition.empty()) return true;
    if (!CVarParserMgr::Exists()) return false;
    return CVarParserMgr::GetInstance().Evaluate(condition) == L"true";
}

// Whatever is neither start nor exit is matched with continue checks. Face checks are never
// returned here, so FireCollisionEvents cannot run them; they have their own search in
// DetectFaceCollisions.
CollisionType CheckTypeForResult(CollisionResult result) {
    switch (result) {
    case CollisionResult::start: return CollisionType::collision_start;
    case CollisionResult::exit: return CollisionType::colliision_exit;
    default: return CollisionType::collision_continue;
    }
}

// Where a second-group object must stand, and which way it must face, for each side of a
// first-group object.
struct FaceSide {
    // The direction a check must list in restrict_to_directions for this row to apply.
    std::int32_t key;
    int dx;
    int dy;
    std::int32_t facing;
};
// Each row pairs a neighbouring tile with the facing that looks back from it. With the first
// object on tile (3, 4), the left row wants the second on (2, 4) facing right. Down is y + 1.
constexpr FaceSide kFaceSides[] = {
    {kTileDirectionLeft, -1, 0, kTileDirectionRight},
    {kTileDirectionRight, 1, 0, kTileDirectionLeft},
    {kTileDirectionDown, 0, 1, kTileDirectionUp},
    {kTileDirectionUp, 0, -1, kTileDirectionDown},
};

} // namespace

// A cause already reported for the name is dropped, so an object that is skipped on every tick
// does not fill the log.
void CColliderMgr::ReportSkippedCollider(const std::wstring& name, const char* cause) {
    if (!_reportedSkips.emplace(name, cause).second) return;
    KMR_LOG_ERROR(L"collider '{}' takes no part in collisions: {}", name, NHelper::Utf8ToWString(cause));
}

// Runs detection, the state step and the events in that order, since each reads what the one
// before wrote. The results given select which pair states may fire in this call. It can run more
// than once in a tick: the flags updated_this_tick and event_fired keep a repeat from moving a
// state or firing its event again.
void CColliderMgr::RunCollisionPass(const std::set<CollisionResult>& results) {
    if (!LineContextPlayMode() || !CoreHelper::SysVars_Exists()) return;
    if (!CoreHelper::PhysicsVars().run_physics.getCurVal(true)) return;
    // Without checks nothing could fire, so the pair states are not advanced either.
    if (_collisionChecks.getCurVal(true).empty()) return;
    // A copy: a condition's evaluation must not pull the table from under the loops.
    const CollisionChecks checks = _collisionChecks.getCurVal(true);

    // Appends to the list, which may already hold the contacts CheckImmovableCollision recorded.
    // Both kinds then go through the same state step.
    DetectCollisions_ThisFrame(_colliderObjs, _collisionInfos);
    CollisionStates& states = _collisionStates.getCurValForWrite();
    UpdateCollisionStates(_collisionInfos, states);

    // States advance for pairs of every screen space, but only those of the current one fire
    // events.
    const std::wstring screenspace = CurrentScreenSpace().first;
    FireCollisionEvents(results, states, checks, screenspace);

    std::vector<std::shared_ptr<NObj>> tileObjects;
    for (const std::shared_ptr<NObj>& obj : _colliderObjs) {
        NState_Abstract& state = obj->GetAbstractState(NStateGetMethod::CURRENT);
        const CLocation* location = state.PeekComponent<CLocation>();
        if (!state.HasComponent<CTileConfiguration>() || !state.HasComponent<CCollider>()) continue;
        if (!location || location->GetScreenSpaceName() != screenspace) continue;
        tileObjects.push_back(obj);
    }
    // The index goes into the event name of a face check, so it has to be the position in the full
    // list and not a count of the face checks.
    for (std::size_t index = 0; index < checks.size(); ++index) {
        const CollisionCheck& check = checks[index];
        if (check.type != CollisionType::face_collision || check.screenspace_name != screenspace) continue;
        DetectFaceCollisions(check, index, tileObjects);
    }
}

// Turns the usable objects into flat entries, searches those for touching pairs and appends one
// contact for each pair. Objects of the same group, shape mismatches and different screen spaces
// never pair.
void CColliderMgr::DetectCollisions_ThisFrame(const std::vector<std::shared_ptr<NObj>>& objects,
                                              std::vector<CollisionInfo>& infos) {
    std::vector<DetectEntry> entries;
    entries.reserve(objects.size());
    std::vector<const std::wstring*> screenspaces;
    // Gives equal names the same number, even when they are separate strings. A linear search is
    // enough for a handful of screen spaces.
    const auto intern = [&screenspaces](const std::wstring& name) {
        for (std::size_t i = 0; i < screenspaces.size(); ++i) {
            if (*screenspaces[i] == name) return i;
        }
        screenspaces.push_back(&name);
        return screenspaces.size() - 1;
    };

    for (std::size_t order = 0; order < objects.size(); ++order) {
        NObj& obj = *objects[order];
        NState_Abstract& state = obj.GetAbstractState(NStateGetMethod::CURRENT);
        const CCollider* collider = state.PeekComponent<CCollider>();
        // One unusable object must not stop every other collision: it is left out and reported.
        if (!collider) {
            ReportSkippedCollider(obj.GetName(), "the object has no collider");
            continue;
        }
        // Dead or inactive objects are left out without a report, as this is a normal condition
        // and not a faulty setup.
        if (obj.GetRunState() != ALIVE || !collider->_data.active) continue;
        const CLocation* location = state.PeekComponent<CLocation>();
        // Static, because entries and the interned list keep pointers to it after this iteration
        // ends. Objects without a location share this empty name and can pair with each other.
        static const std::wstring kNoScreenSpace;
        const std::wstring& screenspaceName = location ? location->GetScreenSpaceName() : kNoScreenSpace;

        DetectEntry entry;
        entry.order = order;
        entry.name = &obj.GetName();
        entry.group = collider->_data.group_id;
        entry.shape = collider->_data.shape;
        // A break leads on to the code that stores the entry, while a continue acts on the outer
        // loop and drops the object.
        switch (collider->_data.shape) {
        case ColliderType::rect: {
            const auto [centre, rect] = collider->getCollisionRectWorld();
            entry.position = centre;
            entry.x = rect.x;
            entry.y = rect.y;
            entry.w = rect.w;
            entry.h = rect.h;
            break;
        }
        case ColliderType::sphere: {
            const auto [radius, centre] = collider->getCollisionRadiusWorld();
            entry.position = centre;
            entry.radius = radius;
            break;
        }
        case ColliderType::rect_tile: {
            if (collider->_data.accept_collision_type != kJudgeCollisionTileOverlap) {
                ReportSkippedCollider(obj.GetName(), "a tile collider must accept tile_overlap");
                continue;
            }
            const CTileConfiguration* tiles = state.PeekComponent<CTileConfiguration>();
            if (!tiles) {
                ReportSkippedCollider(obj.GetName(), "a tile collider needs a tile configuration");
                continue;
            }
            // Tile colliders touch only when these coordinates are equal; neighbouring tiles do
            // not count.
            const CoreMath::Vector2<int> tile = tiles->GetTilePos();
            entry.position = Vec3f(static_cast<float>(tile.x()), static_cast<float>(tile.y()), 0.0f);
            break;
        }
        default: continue;  // a loaded save may hold a shape no pair ever matches
        }
        entry.screenspace = intern(screenspaceName);
        entry.screenspaceName = &screenspaceName;
        entries.push_back(entry);
    }

    // The pairs found, as indices into `entries` with the earlier object first.
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    const auto cheapRejects = [](const DetectEntry& a, const DetectEntry& b) {
        return a.shape != b.shape || a.group == b.group || a.screenspace != b.screenspace;
    };

    // Rectangles: sort and sweep along x. A rectangle of negative width or height overlaps
    // nothing (its overlap is below 0 whatever the other), so it stays out of the sweep.
    std::vector<std::size_t> rects;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].shape == ColliderType::rect && entries[i].w >= 0 && entries[i].h >= 0) rects.push_back(i);
    }
    // Rectangles with the same x may land in either order. That does no harm, as each pair is put
    // in index order when stored and the pairs are sorted at the end.
    std::sort(rects.begin(), rects.end(), [&](std::size_t a, std::size_t b) { return entries[a].x < entries[b].x; });
    for (std::size_t s = 0; s < rects.size(); ++s) {
        const DetectEntry& a = entries[rects[s]];
        const std::int64_t right = a.x + a.w;
        for (std::size_t t = s + 1; t < rects.size(); ++t) {
            const DetectEntry& b = entries[rects[t]];
            // The list is sorted by x, so everything further on starts beyond the edge too. With a
            // at x 0 and width 10, a b at x 10 is still tested and one at x 11 ends the search.
            if (b.x > right) break;  // sharing an edge still counts
            if (cheapRejects(a, b)) continue;
            // Only y is left to test: b starts at or right of a's left edge and not beyond its
            // right edge, and widths are not negative here, so they already meet along x.
            const std::int64_t overlapH = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
            if (overlapH < 0) continue;
            // The sweep runs in x order, so the later object may come first. Entries 5 and 2 are
            // stored as (2, 5), which keeps the earlier object as the lhs.
            pairs.emplace_back(std::min(rects[s], rects[t]), std::max(rects[s], rects[t]));
        }
    }
    // Spheres and tile colliders are few: every pair.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Rectangles were paired by the sweep. One met as the second entry is turned away by the
        // shape test.
        if (entries[i].shape == ColliderType::rect) continue;
        for (std::size_t j = i + 1; j < entries.size(); ++j) {
            const DetectEntry& a = entries[i];
            const DetectEntry& b = entries[j];
            if (cheapRejects(a, b)) continue;
            if (a.shape == ColliderType::rect_tile) {
                if (a.position == b.position) pairs.emplace_back(i, j);
            } else {
                const double dx = a.position.x() - b.position.x();
                const double dy = a.position.y() - b.position.y();
                const double dz = a.position.z() - b.position.z();
                const double reach = static_cast<double>(a.radius) + static_cast<double>(b.radius);
                // Compared with <=, so spheres that just touch count, as in
                // CheckImmovableCollision.
                if (std::sqrt(dx * dx + dy * dy + dz * dz) <= reach) pairs.emplace_back(i, j);
            }
        }
    }
    // The contacts in the order of the list's pairs, whichever search found them.
    std::sort(pairs.begin(), pairs.end());

    for (const auto& [i, j] : pairs) {
        const DetectEntry& a = entries[i];
        const DetectEntry& b = entries[j];
        CollisionInfo info;
        info.lhs_name = *a.name;
        info.rhs_name = *b.name;
        info.lhs_group_id = a.group;
        info.rhs_group_id = b.group;
        info.lhs_position = a.position;
        info.rhs_position = b.position;
        // Worked out again because a pair holds only indices. Both values are at least 0, since
        // the search kept no pair with a gap.
        if (a.shape == ColliderType::rect) {
            const auto overlapW = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
            const auto overlapH = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
            info.overlap = Vec3f(static_cast<float>(overlapW), static_cast<float>(overlapH), 0.0f);
        }
        info.screenspace_name = *a.screenspaceName;
        infos.push_back(std::move(info));
    }
}

// First marks the pairs that have a contact, then ages all the others. A new result depends only
// on result_previous and on whether there was a contact, so a pair touching for three ticks goes
// start, cont, cont, then exit and apart, given that result_previous holds the last tick's result
// and updated_this_tick was cleared in between.
void CColliderMgr::UpdateCollisionStates(const std::vector<CollisionInfo>& infos, CollisionStates& states) {
    for (const CollisionInfo& info : infos) {
        // Equal ids (an immovable obstacle of the mover's own group) put the obstacle first.
        const bool lhsFirst = info.lhs_group_id < info.rhs_group_id;
        // The smaller group id goes first, so a contact reported from either side reaches the same
        // state. With lhs "b" of group 7 and rhs "a" of group 2, the state is states["a"]["b"].
        const std::wstring& firstName = lhsFirst ? info.lhs_name : info.rhs_name;
        const std::wstring& secondName = lhsFirst ? info.rhs_name : info.lhs_name;
        // Creates the state on a pair's first contact.
        CollisionState& state = states[firstName][secondName];
        state.objects_and_check_screenspace = info.screenspace_name;
        state.lhs_group_id = lhsFirst ? info.lhs_group_id : info.rhs_group_id;
        state.rhs_group_id = lhsFirst ? info.rhs_group_id : info.lhs_group_id;
        state.lhs_position = lhsFirst ? info.lhs_position : info.rhs_position;
        state.rhs_position = lhsFirst ? info.rhs_position : info.lhs_position;
        // The same pair can be reported twice, by the immovable check and by detection. Each axis
        // keeps its largest value: (2, 5) and (4, 3) give (4, 5).
        state.overlap = Vec3f(std::max(state.overlap.x(), info.overlap.x()), std::max(state.overlap.y(), info.overlap.y()),
                              std::max(state.overlap.z(), info.overlap.z()));
        // Only the first report sets the result; later ones still refresh the positions and the
        // overlap.
        if (!state.updated_this_tick) {
            const bool wasTouching = state.result_previous == CollisionResult::start ||
                                     state.result_previous == CollisionResult::cont;
            state.result = wasTouching ? CollisionResult::cont : CollisionResult::start;
            state.updated_this_tick = true;
        }
    }
    for (auto& [first, inner] : states) {
        for (auto& [second, state] : inner) {
            if (state.updated_this_tick) continue;
            // Settles the result for pairs without a contact as well. A contact that arrives in a
            // later pass, while this flag is still set, does not turn the exit into a start.
            state.updated_this_tick = true;
            const bool wasTouching = state.result_previous == CollisionResult::start ||
                                     state.result_previous == CollisionResult::cont;
            state.result = wasTouching ? CollisionResult::exit : CollisionResult::apart;
        }
    }
}

void CColliderMgr::FireCollisionEvents(const std::set<CollisionResult>& results, CollisionStates& states,
                                       const CollisionChecks& checks, const std::wstring& screenspace) {
    for (auto& [firstName, inner] : states) {
        for (auto& [secondName, state] : inner) {
            // Tested once for each pair, before its checks are walked. Several checks can
            // therefore fire for one pair in this call, but none in a later call while the flag is
            // set.
            if (state.event_fired || !PassHoldsResult(results, state.result)) continue;
            if (state.objects_and_check_screenspace != screenspace) continue;
            const CollisionType wanted = CheckTypeForResult(state.result);
            for (const CollisionCheck& check : checks) {
                // A check applies whichever way round its two groups are written, since states are
                // stored with the smaller id first.
                const bool sameOrder = check.obj_lhs_group_id == state.lhs_group_id &&
                                       check.obj_rhs_group_id == state.rhs_group_id;
                const bool swapped = check.obj_lhs_group_id == state.rhs_group_id &&
                                     check.obj_rhs_group_id == state.lhs_group_id;
                if (!sameOrder && !swapped) continue;
                if (check.type != wanted || check.screenspace_name != state.objects_and_check_screenspace) continue;
                // A failed condition leaves event_fired as it was, so a later pass that includes
                // the same result evaluates it again.
                if (!CollisionConditionHolds(check.trigger_condition)) continue;
                // The command receives the objects in the order of the check's groups. For a check
                // on groups (7, 2) and a state stored as (2, 7) this is false, so the second name
                // and position go first. The overlap has no sides and is passed unchanged.
                const bool asStored = check.obj_lhs_group_id == state.lhs_group_id;
                DispatchCollisionEvent(check.source_parser_unique_id, static_cast<int>(state.result), check.command,
                                       asStored ? firstName : secondName, asStored ? secondName : firstName,
                                       asStored ? state.lhs_position : state.rhs_position,
                                       asStored ? state.rhs_position : state.lhs_position, state.overlap);
                state.event_fired = true;
            }
        }
    }
}

// For each object of the check's first group, looks for one of the second group that stands on a
// neighbouring tile and faces it. Unlike in FireCollisionEvents, the order of the groups matters,
// and no state is kept: the event is posted in every pass where the pair stands so.
void CColliderMgr::DetectFaceCollisions(const CollisionCheck& check, std::size_t checkIndex,
                                        const std::vector<std::shared_ptr<NObj>>& tileObjects) {
    struct TileObject {
        NObj* obj;
        ColliderGroupId group;
        CoreMath::Vector2<int> tile;
        std::int32_t direction;
    };
    std::vector<TileObject> objects;
    objects.reserve(tileObjects.size());
    for (const std::shared_ptr<NObj>& obj : tileObjects) {
        NState_Abstract& state = obj->GetAbstractState(NStateGetMethod::CURRENT);
        const CCollider* collider = state.PeekComponent<CCollider>();
        const CTileConfiguration* tiles = state.PeekComponent<CTileConfiguration>();
        if (!collider || !tiles) continue;
        objects.push_back({obj.get(), collider->_data.group_id, tiles->GetTilePos(), tiles->direction});
    }
    // Each face check has its own key: a face event must not replace a continue event of the
    // same pair or another face check's event, while one found by both passes still runs once.
    const std::wstring eventKey = L" face check " + std::to_wstring(checkIndex);
    for (const TileObject& lhs : objects) {
        if (lhs.group != check.obj_lhs_group_id) continue;
        for (const TileObject& rhs : objects) {
            if (rhs.group != check.obj_rhs_group_id) continue;
            // The side must be listed in the check, so a check with no directions never matches.
            // An object cannot match itself, because every row asks for a different tile.
            const bool faces = std::any_of(std::begin(kFaceSides), std::end(kFaceSides), [&](const FaceSide& side) {
                return check.restrict_to_directions.contains(side.key) && rhs.tile.x() == lhs.tile.x() + side.dx &&
                       rhs.tile.y() == lhs.tile.y() + side.dy && rhs.direction == side.facing;
            });
            if (!faces) continue;
            if (CollisionConditionHolds(check.trigger_condition)) {
                const Vec3f lhsTile(static_cast<float>(lhs.tile.x()), static_cast<float>(lhs.tile.y()), 0.0f);
                const Vec3f rhsTile(static_cast<float>(rhs.tile.x()), static_cast<float>(rhs.tile.y()), 0.0f);
                // The 3 marks a face event in the source text and thereby in the event name, where
                // contacts have the number of their result.
                DispatchCollisionEvent(check.source_parser_unique_id, 3, check.command, lhs.obj->GetName(),
                                       rhs.obj->GetName(), lhsTile, rhsTile, Vec3f(0.0f, 0.0f, 0.0f), eventKey);
            }
            // At most one partner for each first object: the search stops at the first one that
            // faces it, even if the condition did not hold.
            break;
        }
    }
}

// Fills the command's placeholders and queues the line. The arguments are, in order, both names,
// the lhs position, the rhs position and the overlap, each vector as x, y, z. Nothing is queued
// outside play mode or for an empty command.
void CColliderMgr::DispatchCollisionEvent(std::int32_t parserId, int typeNumber, const std::wstring& command,
                                          const std::wstring& lhsName, const std::wstring& rhsName,
                                          const Vec3f& lhsPosition, const Vec3f& rhsPosition, const Vec3f& overlap,
                                          const std::wstring& eventKey) {
    if (!LineContextPlayMode() || command.empty()) return;
    std::wstring source = fmt::format(L"collision. '{}' '{}'. type: '{}'", lhsName, rhsName, typeNumber);
    // A name may hold a double quote or blanks: pasted as one quoted argument it stays one token.
    std::wstring line = NHelper::SafeFormat(command, QuoteAsOneArgument(lhsName), QuoteAsOneArgument(rhsName),
                                            lhsPosition.x(), lhsPosition.y(), lhsPosition.z(), rhsPosition.x(),
                                            rhsPosition.y(), rhsPosition.z(), overlap.x(), overlap.y(), overlap.z());
    ParseHandler handler(std::move(line), 1);
    handler.source = source;
    // The key is added to the event name only, so the handler's source text stays the same for
    // face events and contacts.
    PostCommand(parserId, std::move(handler), source + eventKey);
}

// Wraps the handler in an event that runs when the queue is worked off, not now. This lets the
// passes finish walking their states and objects before a command can change them.
void CColliderMgr::PostCommand(std::int32_t parserId, ParseHandler handler, std::wstring eventName) {
    EventFunction function;
    function.kind = EventFunctionKind::collision;
    function.name = std::move(eventName);
    function.callback = [handler = std::move(handler), parserId]() mutable {
        // The manager may be gone by the time the event runs, so it is looked up again instead of
        // being captured.
        if (!CColliderMgr::Exists()) return;
        const CommandRunner& runner = CColliderMgr::GetInstance()._commandRunner;
        // A runner that has been set takes the place of the direct parse and receives the handler
        // itself.
        if (runner) {
            runner(parserId, handler);
        } else {
            handler.ParseLine(parserId);
        }
    };
    CoreHelper::PushEventFunction(std::move(function), EventFunctionPushMode::moveToBack);
}

} // namespace kmr
