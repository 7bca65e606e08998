/*
 * Answers the tween code's questions about the world: how far immovable colliders push an object,
 * which tile its route leads to next, and where a walk-area tile lies in pixels. A route lives in
 * the object's tile configuration and is consumed from the front: peeking reads the head,
 * advancing moves the object's tile position onto it and drops it, and finishing jumps to the last
 * tile and then sends the after-movement line. One shared instance, installed by
 * RegisterPhysicsSeams, puts a collider manager check before each of these answers.
 */
#include "physics/WorldTweenServices.h"

#include "physics/ColliderMgr.h"
#include "runtime/CoreHelper.h"
#include "runtime/EventFunction.h"
#include "scene/ComponentContainer.h"
#include "scene/LineContext.h"
#include "scene/SceneHooks.h"
#include "scene/TileConfiguration.h"
#include "tilemap/PathfinderMgr.h"

namespace kmr {

namespace {

void SendAfterMovementLine(const std::wstring& objName, const std::wstring& line) {
    // With no hook set the line is dropped silently.
    if (const auto& send = GetSceneHooks().sendObjectLine) send(objName, line);
}

} // namespace

PushOut WorldTweenServices::QueryPushOut(const std::wstring& colliderName, const CCollider& collider,
                                         const std::wstring& screenspaceName) {
    if (!CColliderMgr::Exists()) return {};
    const ImmovablePush push = CColliderMgr::GetInstance().GetImmovableCollisionPush(colliderName, collider, screenspaceName);
    return {push.amount, push.direction};
}

// Leaves the route untouched, so repeated calls give the same head until AdvanceTileRoute or
// FinishTileRoute changes it; a missing configuration and an empty route both give nullopt.
std::optional<TileRouteHead> WorldTweenServices::PeekTileRoute(CComponentContainer& state) {
    const CTileConfiguration* tiles = state.PeekComponent<CTileConfiguration>();
    if (!tiles || tiles->destination_route.empty()) return std::nullopt;
    return TileRouteHead{tiles->destination_route.front(), tiles->offset_from_tile_center};
}

void WorldTweenServices::AdvanceTileRoute(CComponentContainer& state) {
    CTileConfiguration* tiles = state.FindComponent<CTileConfiguration>();
    if (!tiles || tiles->destination_route.empty()) return;
    // The position is set before the pop because front() refers to the element being removed. With
    // a route of A, B, C the object's tile becomes A and B, C remain.
    tiles->SetTilePos(tiles->destination_route.front());
    tiles->destination_route.pop_front();
}

void WorldTweenServices::FinishTileRoute(CComponentContainer& state) {
    CTileConfiguration* tiles = state.FindComponent<CTileConfiguration>();
    if (!tiles) return;
    if (!tiles->destination_route.empty()) {
        // Tiles not yet reached are skipped: with B, C left, the tile position goes directly to C.
        tiles->SetTilePos(tiles->destination_route.back());
        tiles->destination_route.clear();
    }
    // Reached with an empty route too, so an object whose last tile was already taken by
    // AdvanceTileRoute still gets its line.
    auto line = tiles->AfterMovementLine();
    if (!line) return;
    // Without a core there is no event queue to append to, so the line goes to the hook at once.
    if (LineContextPlayMode() || !CoreHelper::Core_Exists()) {
        SendAfterMovementLine(line->first, line->second);
        return;
    }
    EventFunction function;
    function.kind = EventFunctionKind::scriptLine;
    // Copied before the next statement moves the pair into the callback; after that move
    // line->second no longer holds the text.
    function.name = line->second;
    function.callback = [sent = std::move(*line)] { SendAfterMovementLine(sent.first, sent.second); };
    CoreHelper::PushEventFunction(std::move(function), EventFunctionPushMode::append);
}

std::optional<WalkAreaTile> WorldTweenServices::GetWalkAreaPixel(int column, int row) {
    if (!CPathfinderMgr::Exists()) return TweenServices::GetWalkAreaPixel(column, row);
    CPathfinderMgr& paths = CPathfinderMgr::GetInstance();
    // A restore names the walk area and leaves the object to be found: a walker that moves
    // before the path finder's own update finds it here, not a missing walk area.
    if (!paths.IsWalkAreaHeld() && !paths.HasWalkAreaObj()) return TweenServices::GetWalkAreaPixel(column, row);
    const std::optional<CoreMath::Vector2<int>> centre = paths.GetTileCenterPixel(column, row);
    // A tile without a centre gives nullopt directly; the default answer is kept for a missing
    // walk area.
    if (!centre) return std::nullopt;
    return WalkAreaTile{*centre, {paths.GetTileWidthPx(), paths.GetTileHeightPx()}};
}

namespace {

// The world's answers while a collider manager exists, the defaults otherwise: installed once
// for the run, it answers as the manager's own services did while they were installed.
class ColliderTweenServices final : public WorldTweenServices {
public:
    PushOut QueryPushOut(const std::wstring& colliderName, const CCollider& collider,
                         const std::wstring& screenspaceName) override {
        if (!CColliderMgr::Exists()) return TweenServices::QueryPushOut(colliderName, collider, screenspaceName);
        return WorldTweenServices::QueryPushOut(colliderName, collider, screenspaceName);
    }
    std::optional<TileRouteHead> PeekTileRoute(CComponentContainer& state) override {
        // The parent's route methods do not look for a collider manager themselves, so without
        // this check routes would be followed even when none exists.
        if (!CColliderMgr::Exists()) return TweenServices::PeekTileRoute(state);
        return WorldTweenServices::PeekTileRoute(state);
    }
    void AdvanceTileRoute(CComponentContainer& state) override {
        if (!CColliderMgr::Exists()) return TweenServices::AdvanceTileRoute(state);
        WorldTweenServices::AdvanceTileRoute(state);
    }
    void FinishTileRoute(CComponentContainer& state) override {
        if (!CColliderMgr::Exists()) return TweenServices::FinishTileRoute(state);
        WorldTweenServices::FinishTileRoute(state);
    }
    std::optional<WalkAreaTile> GetWalkAreaPixel(int column, int row) override {
        if (!CColliderMgr::Exists()) return TweenServices::GetWalkAreaPixel(column, row);
        return WorldTweenServices::GetWalkAreaPixel(column, row);
    }
};

// Lives for the whole run because SetTweenServices is given its address.
ColliderTweenServices g_colliderServices;

} // namespace

void RegisterPhysicsSeams() { SetTweenServices(&g_colliderServices); }

void RemovePhysicsSeams() {
    // Compares addresses, so a second call, or one after another service took over, changes
    // nothing.
    if (&GetTweenServices() == &g_colliderServices) SetTweenServices(nullptr);
}

} // namespace kmr
