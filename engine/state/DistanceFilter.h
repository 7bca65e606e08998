#pragma once
// The distance filter drawing and collision checks share: only objects near a named one count.

#include <cstdint>
#include <string>

namespace kmr {

struct DistanceFilterObj {
    std::wstring name;  // the object to measure from; empty: no filter
    // 64 bits: the square of a distance beyond about 46,340 px does not fit 32.
    std::int64_t distance_squared = 0;
    bool includes_z = false;
    bool operator==(const DistanceFilterObj&) const = default;
};

} // namespace kmr
