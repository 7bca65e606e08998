#pragma once
// CTransform: where an object is, how it is turned and scaled, and its size and pivot; the
// local matrix built from them and the world matrix through the parents' transforms.
//
// Units: scripts give z in script units and the transform stores 100 times that (x and y are
// pixels, stored as given); scripts give scale in percent and the transform stores
// percent / 100 * the scale multiplier (1, or 100 for 3D models). Every reader converts back.
// Matrices are column-major; A * B applies B first. Angles are degrees, kept in [0, 360).
//
// The local matrix is rebuilt only after a field changed. The world matrix is frozen from
// Update_Last to the next Update_First, so drawing and every query during it reuse it; a change
// made in between shows from the next frame unless InvalidateWorldMatrix is called. Between
// Update_First and Update_Last a composed matrix is reused until something it depends on
// changes, so one phase composes each object's matrix once.
// Engine thread only.

#include <cstdint>
#include <memory>
#include <optional>

#include <glm/mat4x4.hpp>

#include "foundation/Vector2.h"
#include "foundation/Vector3.h"
#include "scene/Component.h"

namespace kmr {

using Vec3 = CoreMath::Vector3<float>;

// The record the local matrix is built from. The setters compare first: writing the value
// already held (all three components equal) changes nothing; the rotation is always stored.
struct LocalTransform {
    Vec3 _position{0.0f, 0.0f, 0.0f};  // the local origin; z stored (100 x script z)
    Vec3 _rotation{0.0f, 0.0f, 0.0f};  // degrees about x, y and z
    Vec3 _scale{1.0f, 1.0f, 1.0f};     // stored factors
    std::optional<Vec3> _size;         // reads as (0, 0, 0) while absent
    Vec3 _anchor{0.0f, 0.0f, 0.0f};    // pivot as a fraction of the size; z always 0
    bool _dirty = true;
    glm::mat4 _matrix{1.0f};

    // T(position) * T(pivot) * RotY * RotX * RotZ * S(scale) * T(-pivot): the object turns and
    // scales about its pivot, and its origin sits at the position while unrotated.
    const glm::mat4& GetMatrix();

    void SetPosition(const Vec3& position);
    void SetRotation(const Vec3& rotation);
    void SetScale(const Vec3& scale);
    void SetSize(const Vec3& size);
    void SetAnchor(const Vec3& anchor);
    Vec3 GetSize() const { return _size.value_or(Vec3(0.0f, 0.0f, 0.0f)); }
};

class CTransform : public CComponent {
public:
    static constexpr ComponentOrdinal kOrdinal = ComponentOrdinal::Transform;
    // Stored z = script z * kZScale.
    static constexpr float kZScale = 100.0f;
    static constexpr float kZScaleInverse = 0.01f;

    // The update phase composes the world matrix from the local one: both, and the flags before them.
    CTransform() : CComponent(kOrdinal, kPhaseFirst | kPhaseUpdate | kPhaseLast) { SetHotLines(4); }
    CTransform(const CTransform& other) = default;

    std::unique_ptr<CComponent> Clone() const override;
    void SaveToData(pugi::xml_node components) override;
    void Update_First() override;
    void Update() override;
    void Update_Last() override;

    // Null after a failed check for an element of another name. The loaded transform always has
    // a size (possibly zero); a missing "_scale_multiplier" loads as 0.
    static std::unique_ptr<CTransform> CreateFromData(pugi::xml_node component_node);

    // The world matrix: the parent's world matrix times the local one, up the chain of alive
    // parents that have a transform (a parent without one ends the chain).
    const glm::mat4& GetTransformWorld();
    glm::mat4 GetWorldMatrix() { return GetTransformWorld(); }
    const glm::mat4& GetLocalMatrix() { return _local.GetMatrix(); }
    const LocalTransform& GetLocalTransform() const { return _local; }

    // (x, y, script z).
    Vec3 GetPosition() const;
    CoreMath::Vector2<float> GetPositionXY() const;
    // Stored units (z x 100).
    Vec3 GetPositionRaw() const { return _local._position; }
    float GetZ() const { return _script_z; }
    Vec3 GetRotation() const { return _local._rotation; }
    // Percent.
    Vec3 GetScale() const;
    Vec3 GetSize() const { return _local.GetSize(); }
    Vec3 GetAnchor() const { return _local._anchor; }
    float GetScaleMultiplier() const { return _scale_multiplier; }

    // The world position of the size's centre, in stored units (...Raw) or script units.
    Vec3 GetWorldCentreRaw();
    Vec3 GetWorldCentre();
    // The depth the render manager sorts by: z of GetWorldCentre.
    float GetWorldZ();
    // As GetWorldCentre, through the local matrix.
    Vec3 GetLocalCentre();
    // The point at an offset from the world centre, turned with the object.
    Vec3 TransformPoint(const Vec3& offset);
    // The direction turned by the rotation plus an extra rotation (no wrap).
    Vec3 TransformVector(const Vec3& direction, const Vec3& extra_rotation) const;

    // (x, y, script z).
    void SetPosition(const Vec3& position);
    void SetPositionXY(const CoreMath::Vector2<float>& xy);
    // Stored units.
    void SetPositionRaw(const Vec3& position);
    void SetZ(float z);
    // Places the size's centre at xy (the anchor is not consulted).
    void SetCentreXY(const CoreMath::Vector2<float>& xy);
    // Degrees; each axis wrapped into [0, 360).
    void SetRotation(const Vec3& rotation);
    // Percent.
    void SetScale(const Vec3& percent);
    // Keeps the percent GetScale reports.
    void SetScaleMultiplier(float multiplier);
    void SetSize(const Vec3& size);
    void SetAnchor(const CoreMath::Vector2<float>& xy);
    // Size (x, y, 0) with the pivot in the middle.
    void SetSizeCentred(const CoreMath::Vector2<float>& xy);
    // Moves along the object's own axes; the offset's z is in stored units.
    void LocalOffsetToPosition(const Vec3& offset);
    void InvalidateWorldMatrix();

    // Set on the camera's transform only: offsets and directions turn against x and y.
    void SetInvertXYRotation(bool invert) { _invert_xy_rotation = invert; }

private:
    // RotY(s ry) * RotX(s rx) * RotZ(rz), s = -1 when x and y are inverted.
    glm::mat4 OffsetRotation(const Vec3& rotation) const;
    // _world = the parent's world matrix times _world (the local one), when there is a parent.
    void ComposeWorld();

    // What every phase reads comes first, in the component's first cache lines.
    // While the matrix is not frozen, it is reused as long as the scene change stamp and the
    // current line are those it was composed at (0: not composed since the last invalidation).
    std::uint64_t _world_stamp = 0;
    std::int32_t _world_line = 0;
    bool _world_valid = false;
    bool _invert_xy_rotation = false;
    float _script_z = 0.0f;
    float _scale_multiplier = 1.0f;
    glm::mat4 _world{1.0f};
    LocalTransform _local;
};

} // namespace kmr
