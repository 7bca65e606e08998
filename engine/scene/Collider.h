#pragma once
// CCollider: an object's collision shape (an axis-aligned rectangle, a tile rectangle or a
// sphere) with its group, the collision types it accepts and whether it keeps others out. The
// collider manager tests colliders against each other; this component carries the settings and
// gives the shape's extent in world space. Engine thread only.

#include <cstdint>
#include <memory>
#include <utility>

#include "foundation/Rect.h"
#include "foundation/Vector2.h"
#include "foundation/Vector3.h"
#include "scene/Component.h"

namespace kmr {

enum class ColliderType : std::int32_t {
    rect = 0,
    rect_tile = 1,
    sphere = 2,
};

struct ColliderData {
    bool active = true;
    std::uint32_t group_id = 0;
    std::int32_t accept_collision_type = 0;
    bool prevent_entry = false;
    ColliderType shape = ColliderType::rect;
    // Width and height of a rectangle, in the object's unscaled units.
    CoreMath::Vector2<std::int32_t> size;
    // Offset of a rectangle from the object's position, in the parent's frame.
    CoreMath::Vector2<std::int32_t> rect_offset;
    // Radius of a sphere, in the object's unscaled units.
    float radius = 0.0f;
};

class CCollider : public CComponent {
public:
    static constexpr ComponentOrdinal kOrdinal = ComponentOrdinal::Collider;

    using IntRect = CoreMath::Rect<std::int32_t>;

    CCollider() : CComponent(kOrdinal, kPhaseNone) {}
    CCollider(const CCollider& other) = default;

    std::unique_ptr<CComponent> Clone() const override;
    void SaveToData(pugi::xml_node components) override;

    // Null after a failed check for an element of another name. Missing attributes take the
    // values of a new collider (active, group 0, rectangle ...), so a partial save still collides.
    static std::unique_ptr<CCollider> CreateFromData(pugi::xml_node component_node);

    // Both read the transform of the owner's current state. The scale they apply is the world
    // scale without the object's own percent scale: the parents' scale and the scale multiplier
    // act on the collider, the object's own scale does not.
    //
    // For rect and rect_tile: the world centre (stored units, z x 100) and the rectangle
    // (x, y, width, height). A wrong shape, no owner or no transform: a failed check and zeros.
    std::pair<CoreMath::Vector3<float>, IntRect> getCollisionRectWorld() const;
    // For sphere: the world radius and centre (stored units). Otherwise as above.
    std::pair<float, CoreMath::Vector3<float>> getCollisionRadiusWorld() const;

    // The collider's outline through the installed drawer; nothing without one.
    void DrawDebug() override;

    ColliderData _data;
};

// The scene cannot draw: the render manager installs the outline drawer while it exists
// (null removes it).
using ColliderDebugDrawer = void (*)(CCollider& collider);
void SetColliderDebugDrawer(ColliderDebugDrawer drawer);

} // namespace kmr
