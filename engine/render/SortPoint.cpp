/*
 * Gives the point an object is sorted by: the world centre of its transform, or the position of
 * its tile when a hook is set and finds one. The hook is a process-wide pointer, and passing null
 * to its setter brings back the plain centre.
 */
#include "render/SortPoint.h"

#include "foundation/Log.h"
#include "scene/State_Abstract.h"
#include "scene/Transform.h"

namespace kmr {

namespace {
TileSortPositionHook g_tile_hook = nullptr;
}

void SetTileSortPositionHook(TileSortPositionHook hook) { g_tile_hook = hook; }

CoreMath::Vector3<float> obj_sort_point_xyr(NState_Abstract& state) {
    CTransform* transform = state.FindComponent<CTransform>();
    KMR_CHECK(transform);
    if (!transform) return {0.0f, 0.0f, 0.0f};
    const CoreMath::Vector3<float> centre = transform->GetWorldCentre();
    if (!g_tile_hook) return centre;
    const TileSortPosition tile = g_tile_hook(state);
    switch (tile.kind) {
    // Only x and y come from the tile; z stays the object's own.
    case TileSortPosition::Kind::found: return {tile.world.x(), tile.world.y(), centre.z()};
    // Reported as a failed check, yet the object still gets its centre to sort by.
    case TileSortPosition::Kind::tile_missing: {
        const bool result = false;
        KMR_CHECK(result);
        return centre;
    }
    case TileSortPosition::Kind::not_on_tiles: break;
    }
    return centre;
}

CoreMath::Vector3<float> obj_sort_point_script_z(NState_Abstract& state) {
    const CoreMath::Vector3<float> point = obj_sort_point_xyr(state);
    return {point.x(), point.y(), point.z() * CTransform::kZScale};
}

} // namespace kmr
