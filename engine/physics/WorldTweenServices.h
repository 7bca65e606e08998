#pragma once
// The world managers' answers to the tween appliers (SetTweenServices): the push-out of the
// collider manager's immovable colliders and the tile route of an object's tile configuration;
// the walk area's tiles come with their manager and fall back to the default until then. The collider manager
// installs it while it exists. Engine thread only.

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
};

} // namespace kmr
