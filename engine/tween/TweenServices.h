#pragma once
// What the tween appliers ask of managers that live outside the tween code: the collider
// manager's push-out query, an object's tile route and the path finder's walk area, and the
// system mouse pointer. Each owner installs its own answers (SetTweenServices); until one does,
// the defaults below stand in, and tests install fakes. Engine thread only.

#include <optional>
#include <string>

#include "foundation/Vector2.h"

namespace kmr {

class CCollider;
class CComponentContainer;
class NObj;

// The collider manager's answer for one collider: how far to push it out of the immovable
// colliders it overlaps and along which axis (1 or 2 along x, 3 or 4 along y, 0 for none).
struct PushOut {
    float distance = 0.0f;
    int direction = 0;
};

// The head of an object's tile route as its tile configuration holds it.
struct TileRouteHead {
    CoreMath::Vector2<int> tile;                    // column, row
    CoreMath::Vector2<int> offset_from_tile_center;
};

// A walk-area tile: its centre in pixels and the walk area's tile size.
struct WalkAreaTile {
    CoreMath::Vector2<int> centre;
    CoreMath::Vector2<int> tile_size;
};

class TweenServices {
public:
    virtual ~TweenServices();

    // Default: no collider manager yet, so nothing is ever pushed out.
    virtual PushOut QueryPushOut(const std::wstring& colliderName, const CCollider& collider,
                                 const std::wstring& screenspaceName);

    // The first tile of the route in the object's state, or none when the state has no tile
    // configuration or its route is empty. Default: none.
    virtual std::optional<TileRouteHead> PeekTileRoute(CComponentContainer& state);
    // The object now stands on the route's first tile: it becomes the current tile and leaves
    // the route. Default: nothing.
    virtual void AdvanceTileRoute(CComponentContainer& state);
    // A tile move has ended (also by a jump): the object stands on the route's last tile, the
    // route is emptied and the command stored for the end of a movement runs. Default: nothing.
    virtual void FinishTileRoute(CComponentContainer& state);
    // The centre of a walk-area tile. Default: there is no walk area, which is logged.
    virtual std::optional<WalkAreaTile> GetWalkAreaPixel(int column, int row);

    // Whether the object is the scene's mouse cursor. Default: the current state's cursor slot.
    virtual bool IsMouseCursor(const NObj& obj);
    // Puts the system pointer over a point of the novel's screen. Default: through the input
    // manager's letterbox transform onto the engine application's window.
    virtual void WarpMouse(CoreMath::Vector2<float> screenPosition);
};

// Not owned; null restores the defaults.
void SetTweenServices(TweenServices* services);
TweenServices& GetTweenServices();

} // namespace kmr
