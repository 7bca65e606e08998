#pragma once
// CTileConfiguration: binds an object to the tile grid of the walk area: the tile it stands on,
// the way it faces, the tiles of its walk still ahead, how far its centre sits from its tile's
// centre, and the script line to run when a walk ends. It moves nothing itself: tile-move tweens
// consume the route (through the world's tween services) and finish it.
//
// Tile coordinates count columns to the right and rows downwards from the walk layer's top-left
// tile. Every field rolls back with the state record that holds the component. It takes part in
// no per-frame phase, so the object walk of a tick never visits it. Engine thread only.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "foundation/Vector2.h"
#include "scene/Component.h"

namespace kmr {

// The way a tile-bound object faces; the words are those of the script commands.
enum TileDirection : std::int32_t {
    kTileDirectionNone = 0,  // never turned, or looking at its own tile
    kTileDirectionLeft = 1,
    kTileDirectionRight = 2,
    kTileDirectionUp = 3,
    kTileDirectionDown = 4,
};

// The direction from one tile toward another: the horizontal difference wins over the vertical
// one, the same tile gives none.
std::int32_t TileDirectionToward(CoreMath::Vector2<int> from, CoreMath::Vector2<int> to);

class CTileConfiguration : public CComponent {
public:
    static constexpr ComponentOrdinal kOrdinal = ComponentOrdinal::TileConfiguration;

    CTileConfiguration() : CComponent(kOrdinal, kPhaseNone) {}
    CTileConfiguration(const CTileConfiguration& other) = default;

    std::unique_ptr<CComponent> Clone() const override;
    // "CTileConfiguration": the route front first, the direction, the offset, the tile and the
    // after-movement line.
    void SaveToData(pugi::xml_node components) override;
    // Null after a failed check: an element of another name, or a route entry not named "node".
    static std::unique_ptr<CTileConfiguration> CreateFromData(pugi::xml_node component_node);

    CoreMath::Vector2<int> GetTilePos() const { return current_tile_x_y; }
    // Only the tile changes; route, direction and offset stay.
    void SetTilePos(CoreMath::Vector2<int> tile) { current_tile_x_y = tile; }

    // The owner's current name and the after-movement line, when there is a line to run: nothing
    // for an empty line, and nothing after the failed check "GetContainer() &&
    // GetContainer()->GetOwnerObj()" for a component without an owning object.
    std::optional<std::pair<std::wstring, std::wstring>> AfterMovementLine() const;
    // Sends the after-movement line as the owner's line (the scene's object-line hook, which
    // runs it on the base parser; deferred in play mode). The line stays stored: the next tile
    // move replaces it. Callers inside a pass that must not be re-entered defer this call.
    void ExecuteCommandAfterMovement() const;

    // The tiles still to be reached, next first; the back is the destination.
    std::deque<CoreMath::Vector2<int>> destination_route;
    std::int32_t direction = kTileDirectionNone;
    // Pixels between the object's centre and its tile's centre.
    CoreMath::Vector2<int> offset_from_tile_center{0, 0};
    CoreMath::Vector2<int> current_tile_x_y{0, 0};
    std::wstring command_after_movement;
};

} // namespace kmr
