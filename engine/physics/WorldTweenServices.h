#pragma once
// The world managers' answers to the tween appliers (SetTweenServices): the tile route of an
// object's tile configuration; the push-out of immovable colliders and the walk area's tiles
// come with their managers and fall back to the defaults until then. The collider manager
// installs it while it exists. Engine thread only.

#include <optional>

#include "tween/TweenServices.h"

namespace kmr {

class WorldTweenServices : public TweenServices {
public:
    std::optional<TileRouteHead> PeekTileRoute(CComponentContainer& state) override;
    void AdvanceTileRoute(CComponentContainer& state) override;
    // The object stands on the route's last tile and the route empties. The after-movement line
    // runs after the tween pass that ended the move, never inside it (the pass is not
    // re-entrant, and the line may start the object's next move): in play mode the object-line
    // hook defers it, outside play mode it is queued on the core's event functions.
    void FinishTileRoute(CComponentContainer& state) override;
};

} // namespace kmr
