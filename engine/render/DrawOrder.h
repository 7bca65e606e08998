#pragma once
// The collection and ordering of the objects a frame draws, without any GL: the render manager
// runs it every frame, and the benchmark and the headless tests run it alone.
//
// Each collected object's sort keys are taken once, when it is collected; the sort compares
// only those, so it rebuilds no world matrix. The order is total (strict weak, never two answers
// for one pair): objects without a transform come first in collection order, a NaN key counts
// as +infinity, and the address breaks the last ties, so a frame's order is the next frame's.
// The storage grows to the largest frame and is kept. Engine thread only.

#include <cstdint>
#include <vector>

#include "foundation/Vector3.h"

namespace kmr {

class CTransform;
class NObj;

// The render filter of the collection: an object farther than the distance from the reference
// object (x and y of their sort points) is not drawn; its children are still tested.
struct RenderFilter {
    NObj* reference = nullptr;  // null: no filter
    std::int64_t distance_squared = 0;
    bool includes_z = false;  // set: no distance test is made
};

struct DrawSortOptions {
    CoreMath::Vector3<float> camera_centre{0.0f, 0.0f, 0.0f};
    // First key: squared distance to the camera centre instead of z.
    bool by_camera_distance = false;
    // Objects fixed to the screen ("on_camera") after every other object.
    bool on_camera_to_front = false;
};

// A render filter ready to test objects: its reference's place is read once. The textboxes'
// reveal uses it too, so that a textbox the filter leaves out does not move on either.
class PreparedRenderFilter {
public:
    PreparedRenderFilter() = default;
    explicit PreparedRenderFilter(const RenderFilter& filter);
    // Whether a sort point lies beyond the distance: an object there is left out of the draw
    // unless it sits on the camera. False while no filter is set.
    bool IsBeyond(const CoreMath::Vector3<float>& sort_point) const;

private:
    bool _active = false;
    double _x = 0.0;
    double _y = 0.0;
    double _distance_squared = 0.0;
};

// One collected object and its sort keys.
struct DrawEntry {
    NObj* obj = nullptr;
    std::uint32_t index = 0;  // place in collection order
    bool has_transform = false;
    bool on_camera = false;  // read only while on-camera objects go last
    CoreMath::Vector3<float> sort_point{0.0f, 0.0f, 0.0f};
    double primary = 0.0;    // z or camera distance, set by Sort
    float box_max_y = 0.0f;  // NaN already counted as +infinity
};

// True when a is drawn before b.
bool CompareDrawOrder(const DrawEntry& a, const DrawEntry& b, bool on_camera_to_front);

// The largest y (after the divide by w) of the eight corners of the transform's box through its
// world matrix; +infinity when a corner gives NaN.
float GetBoxMaxY(CTransform& transform);

class DrawOrderPass {
public:
    void Clear() { _entries.clear(); }
    // Appends the object's alive, renderable subtree in pre-order. The root object itself is
    // never drawn; an object that is not renderable hides its whole subtree. Give the
    // on_camera_to_front that Sort will get.
    void Collect(NObj* obj, const RenderFilter& filter, bool on_camera_to_front);
    // Orders the collected objects and writes them to `out` (emptied first, storage kept).
    void Sort(const DrawSortOptions& options, std::vector<NObj*>& out);
    std::size_t size() const { return _entries.size(); }
    // The collected objects with their keys, in draw order after Sort.
    const std::vector<DrawEntry>& Entries() const { return _entries; }

private:
    void CollectFrom(NObj* obj, const PreparedRenderFilter& filter, bool on_camera_to_front);

    std::vector<DrawEntry> _entries;
};

} // namespace kmr
