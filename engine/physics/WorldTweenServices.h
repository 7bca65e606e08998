#pragma once
// The world managers' answers to the tween appliers (SetTweenServices): the push-out of the
// collider manager's immovable colliders, the tile route of an object's tile configuration and
// the path finder's walk-area tiles. Engine thread only.

#include <optional>

#include "tween/TweenServices.h"

namespace kmr {

class WorldTweenServices : public TweenServices {
public:
    // The collider manager's immovable push for the collider (none without a manager). Only
    // the axes x and y are ever pushed.
    PushOut QueryPushOut(const std::wstring& colliderName, const CCollider& collider,
                         const std::wstring& screenspaceName) override;
    std::optional<TileRouteHead> PeekTileRoute(CComponentContainer& state) override;
    void AdvanceTileRoute(CComponentContainer& state) override;
    // The object stands on the route's last tile and the route empties. The after-movement line
    // runs after the tween pass that ended the move, never inside it (the pass is not
    // re-entrant, and the line may start the object's next move): in play mode the object-line
    // hook defers it, outside play mode it is queued on the core's event functions.
    void FinishTileRoute(CComponentContainer& state) override;
    // From the path finder's walk area; without one (or without the manager) the default answer
    // and its error.
    std::optional<WalkAreaTile> GetWalkAreaPixel(int column, int row) override;
};

// The physics area's seams, registered by the core's start-up: the world's tween services, which
// answer as the defaults while no collider manager exists. Remove restores the defaults unless
// other services were installed meanwhile.
void RegisterPhysicsSeams();
void RemovePhysicsSeams();

} // namespace kmr
