#pragma once
// Physics and walking: the collision filter, whether physics runs, how far objects may overlap
// on entry and the default walking speed. Part of SysVars; engine thread only.

#include <cstdint>

#include "scene/LineTrackVar.h"
#include "state/CurrentState.h"
#include "state/DistanceFilter.h"

namespace kmr {

struct PhysicsVars {
    LineTrackVar<DistanceFilterObj> collision_filter_from_obj;
    LineTrackVar<bool> run_physics{true};
    LineTrackVar<std::int32_t> physics_entry_allowance{0};
    LineTrackVar<float> default_walk_speed_ms_per_unit{100.0f};
};

} // namespace kmr
