/*
 * Flattens the scene tree into a list of entries with their sort keys, then orders that list and
 * hands out the object pointers. A frame runs Clear, one or more Collect calls, then Sort; without
 * Clear the entries of the last frame would stay in the list. Collect reads the scene, while Sort
 * works on the stored keys and fills in the primary key, so entries can be compared properly only
 * from then on. Collect and Sort must be given the same on_camera_to_front. The entries hold plain
 * pointers, so the objects must outlive their use.
 */
#include "render/DrawOrder.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "render/SortPoint.h"
#include "scene/Node.h"
#include "scene/Obj.h"
#include "scene/Renderable.h"
#include "scene/State_Abstract.h"
#include "scene/Transform.h"

namespace kmr {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A NaN compares false both ways and would look equal to every other key, which breaks the strict
// weak ordering std::sort requires. As +infinity it simply sorts last for that key.
double OrInfinity(double value) { return std::isnan(value) ? kInfinity : value; }

} // namespace

// Goes from key to key and decides at the first that differs: camera flag, transform, primary key,
// box top, sort point y, address. Each test for inequality comes before its "less than", so
// swapping a and b gives the opposite answer.
bool CompareDrawOrder(const DrawEntry& a, const DrawEntry& b, bool on_camera_to_front) {
    if (on_camera_to_front && a.on_camera != b.on_camera) return b.on_camera;
    if (a.has_transform != b.has_transform) return !a.has_transform;
    // The test above has settled mixed pairs, so here neither object has a transform, and the
    // index keeps them in tree order.
    if (!a.has_transform) return a.index < b.index;
    if (a.primary != b.primary) return a.primary < b.primary;
    if (a.box_max_y != b.box_max_y) return a.box_max_y < b.box_max_y;
    const double ya = OrInfinity(a.sort_point.y());
    const double yb = OrInfinity(b.sort_point.y());
    if (ya != yb) return ya < yb;
    // std::less gives a total order even for pointers to unrelated objects, which the built-in <
    // does not promise.
    return std::less<const NObj*>()(a.obj, b.obj);
}

float GetBoxMaxY(CTransform& transform) {
    const glm::mat4& world = transform.GetTransformWorld();
    const Vec3 size = transform.GetSize();
    float highest = -std::numeric_limits<float>::infinity();
    for (int corner = 0; corner < 8; ++corner) {
        // The three low bits of corner choose 0 or the full size on x, y and z: corner 5 (binary
        // 101) is (size x, 0, size z). The box therefore starts at the transform's local origin
        // and is not centred on it.
        const glm::vec4 p = world * glm::vec4((corner & 1) ? size.x() : 0.0f, (corner & 2) ? size.y() : 0.0f,
                                              (corner & 4) ? size.z() : 0.0f, 1.0f);
        const float y = p.y / p.w;
        // Tested for each corner because std::max(highest, NaN) would return highest and hide the
        // NaN.
        if (std::isnan(y)) return std::numeric_limits<float>::infinity();
        highest = std::max(highest, y);
    }
    return highest;
}

// Stays inactive, letting every object through, when there is no reference, when the filter
// includes z, or when the reference has no transform to measure from.
PreparedRenderFilter::PreparedRenderFilter(const RenderFilter& filter) {
    if (!filter.reference || filter.includes_z) return;
    NState_Abstract& state = filter.reference->GetAbstractState(NStateGetMethod::CURRENT);
    if (!state.FindComponent<CTransform>()) return;
    const auto point = obj_sort_point_xyr(state);
    _active = true;
    _x = point.x();
    _y = point.y();
    _distance_squared = static_cast<double>(filter.distance_squared);
}

bool PreparedRenderFilter::IsBeyond(const CoreMath::Vector3<float>& sort_point) const {
    if (!_active) return false;
    const double dx = static_cast<double>(sort_point.x()) - _x;
    const double dy = static_cast<double>(sort_point.y()) - _y;
    // Compares squares, so no root is needed, and the limit itself still counts as inside: with a
    // squared distance of 10000, an offset of (60, 80) gives exactly 10000 and is kept.
    return dy * dy + dx * dx > _distance_squared;
}

void DrawOrderPass::Collect(NObj* obj, const RenderFilter& filter, bool on_camera_to_front) {
    CollectFrom(obj, PreparedRenderFilter(filter), on_camera_to_front);
}

// Visits an object before its children. One that is null, not alive or not renderable ends its
// branch here, while one that is only too far away loses its own entry and the walk goes on below
// it.
void DrawOrderPass::CollectFrom(NObj* obj, const PreparedRenderFilter& filter, bool on_camera_to_front) {
    if (!obj || obj->GetRunState() != ALIVE) return;
    NState_Abstract& state = obj->GetAbstractState(NStateGetMethod::CURRENT);
    if (obj->GetType() != NType::root) {
        const CRenderable* renderable = state.FindComponent<CRenderable>();
        if (!renderable || !renderable->IsRenderable()) return;

        DrawEntry entry;
        entry.obj = obj;
        // Taken before the entry is added, so it equals the entry's position in the list and keeps
        // counting up over several Collect calls.
        entry.index = static_cast<std::uint32_t>(_entries.size());
        // The camera relationship is read only where it decides something: its component is
        // one more cache miss per object, and the pass is bound by those.
        auto on_camera = [renderable] { return renderable->_camera_relationship == CRenderable::camera_on_camera; };
        if (on_camera_to_front) entry.on_camera = on_camera();
        bool drawn = true;
        if (CTransform* transform = state.FindComponent<CTransform>()) {
            entry.has_transform = true;
            entry.sort_point = obj_sort_point_xyr(state);
            entry.box_max_y = GetBoxMaxY(*transform);
            // Distance does not apply to an object fixed on the camera. The relationship is read
            // here even when on_camera_to_front is off, but only for objects beyond the limit.
            if (filter.IsBeyond(entry.sort_point)) drawn = on_camera();
        }
        if (drawn) _entries.push_back(entry);
    }
    if (const CNode* node = state.FindComponent<CNode>()) {
        for (const auto& child : node->GetChildren()) CollectFrom(child.get(), filter, on_camera_to_front);
    }
}

void DrawOrderPass::Sort(const DrawSortOptions& options, std::vector<NObj*>& out) {
    const double cx = options.camera_centre.x();
    const double cy = options.camera_centre.y();
    const double cz = options.camera_centre.z();
    for (DrawEntry& entry : _entries) {
        // Entries without a transform are ordered by index before the primary key is looked at, so
        // theirs can stay 0.
        if (!entry.has_transform) continue;
        const auto& p = entry.sort_point;
        double key = p.z();
        if (options.by_camera_distance) {
            const double dx = p.x() - cx;
            const double dy = p.y() - cy;
            const double dz = p.z() - cz;
            // The squared distance orders objects just as the distance would: a camera at the
            // origin and a point at (1, 2, 2) give 9.
            key = dx * dx + dy * dy + dz * dz;
        }
        entry.primary = OrInfinity(key);
    }
    // Entries were collected knowing this flag: without it their camera flags were not read.
    const bool front = options.on_camera_to_front;
    // The comparison never ends in a tie between two different objects, so std::sort needs no
    // stable variant to give the same order again.
    std::sort(_entries.begin(), _entries.end(),
              [front](const DrawEntry& a, const DrawEntry& b) { return CompareDrawOrder(a, b, front); });
    out.clear();
    for (const DrawEntry& entry : _entries) out.push_back(entry.obj);
}

} // namespace kmr
