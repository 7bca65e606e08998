#pragma once
// The sort point of a scene object: the one position by which the render manager orders and
// filters objects, and which the object-position script functions report. Engine thread only.

#include "foundation/Vector3.h"

namespace kmr {

class NState_Abstract;

// Where an object placed on walk-area tiles stands. The core registers the path finder's hook;
// without it, or without a path finder, every object is placed by its transform.
struct TileSortPosition {
    enum class Kind { not_on_tiles, found, tile_missing };
    Kind kind = Kind::not_on_tiles;
    CoreMath::Vector3<float> world{0.0f, 0.0f, 0.0f};
};
using TileSortPositionHook = TileSortPosition (*)(NState_Abstract& state);
void SetTileSortPositionHook(TileSortPositionHook hook);

// The world centre of the object's transform (z in script units, stored z / 100); an object on
// tiles takes its tile's world x and y. The state must hold a CTransform: callers test first.
CoreMath::Vector3<float> obj_sort_point_xyr(NState_Abstract& state);
// As obj_sort_point_xyr with z in script units times 100 (the stored scale).
CoreMath::Vector3<float> obj_sort_point_script_z(NState_Abstract& state);

} // namespace kmr
