/*
 * Turns position, rotation, scale, size and pivot into a local matrix and chains it through the
 * parents into a world matrix. Setters mark the local matrix dirty and bump the scene change
 * stamp, and GetTransformWorld compares that stamp to decide whether its last result still holds.
 * Update_First lifts the freeze, Update composes, and Update_Last composes once more if needed and
 * then freezes. Depth is held twice, as script z and as stored z, so code that changes one must
 * change the other.
 */
#include "scene/Transform.h"

#include <cmath>

#include <glm/vec4.hpp>
#include <pugixml.hpp>

#include "foundation/SavedValue.h"

#include "foundation/Log.h"
#include "foundation/XmlFloat.h"
#include "scene/Node.h"
#include "scene/Obj.h"

namespace kmr {

namespace {

constexpr float kPi = 3.1415927f;

float ToRadians(float degrees) { return degrees * kPi / 180.0f; }

// glm is column-major: m[column][row].
glm::mat4 RotX(float radians) {
    // At 90 degrees this takes the y axis to z, and z to -y.
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    glm::mat4 m(1.0f);
    m[1][1] = c;
    m[2][1] = -s;
    m[1][2] = s;
    m[2][2] = c;
    return m;
}

// At 90 degrees this takes the z axis to x, and x to -z; the minus sign therefore sits in column
// 0, unlike in the other two rotations.
glm::mat4 RotY(float radians) {
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    glm::mat4 m(1.0f);
    m[0][0] = c;
    m[2][0] = s;
    m[0][2] = -s;
    m[2][2] = c;
    return m;
}

// At 90 degrees this takes the x axis to y, and y to -x.
glm::mat4 RotZ(float radians) {
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    glm::mat4 m(1.0f);
    m[0][0] = c;
    m[1][0] = -s;
    m[0][1] = s;
    m[1][1] = c;
    return m;
}

glm::mat4 Translation(const Vec3& v) {
    glm::mat4 m(1.0f);
    // Column 3 is the one multiplied by w, so points (w = 1) are moved and directions (w = 0) are
    // not.
    m[3] = glm::vec4(v.x(), v.y(), v.z(), 1.0f);
    return m;
}

glm::mat4 Scaling(const Vec3& v) {
    glm::mat4 m(1.0f);
    m[0][0] = v.x();
    m[1][1] = v.y();
    m[2][2] = v.z();
    return m;
}

Vec3 ApplyPoint(const glm::mat4& m, const Vec3& p) {
    const glm::vec4 r = m * glm::vec4(p.x(), p.y(), p.z(), 1.0f);
    return Vec3(r.x / r.w, r.y / r.w, r.z / r.w);
}

Vec3 ApplyDirection(const glm::mat4& m, const Vec3& d) {
    // With w = 0 the translation column drops out, leaving only rotation and scale.
    const glm::vec4 r = m * glm::vec4(d.x(), d.y(), d.z(), 0.0f);
    return Vec3(r.x, r.y, r.z);
}

float WrapDegrees(float value) {
    // fmod keeps the sign of its input, hence the correction below: -90 stays -90 and becomes 270,
    // while 725 becomes 5.
    float r = static_cast<float>(std::fmod(static_cast<double>(value), 360.0));
    if (r < 0.0f) r += 360.0f;
    return r;
}

Vec3 LoadVector(const pugi::xml_node& node) {
    Vec3 v;
    v.LoadFromData(node);
    return v;
}

void SaveVector(pugi::xml_node parent, const char* name, const Vec3& v) {
    pugi::xml_node node = parent.append_child(name);
    v.SaveToData(node);
}

} // namespace

// LocalTransform

const glm::mat4& LocalTransform::GetMatrix() {
    if (!_dirty) return _matrix;
    const Vec3 size = GetSize();
    // The anchor is a fraction of the size: size (200, 100) with anchor (0.5, 0.5) puts the pivot
    // at (100, 50).
    const Vec3 pivot(size.x() * _anchor.x(), size.y() * _anchor.y(), size.z() * _anchor.z());
    const glm::mat4 rotation =
        RotY(ToRadians(_rotation.y())) * RotX(ToRadians(_rotation.x())) * RotZ(ToRadians(_rotation.z()));
    // Read from right to left: the pivot goes to the origin, scale and rotation act there, then
    // pivot and position are added back. With position (10, 20), pivot (100, 50), scale 2 and no
    // rotation, the corner (0, 0) ends at (-90, -30), while the pivot itself stays at (110, 70).
    _matrix = Translation(_position) * Translation(pivot) * rotation * Scaling(_scale) *
              Translation(Vec3(-pivot.x(), -pivot.y(), -pivot.z()));
    _dirty = false;
    return _matrix;
}

void LocalTransform::SetPosition(const Vec3& position) {
    // Skipping an equal value also spares the stamp, so composed world matrices elsewhere in the
    // scene stay reusable.
    if (position == _position) return;
    _position = position;
    _dirty = true;
    BumpSceneChangeStamp();
}

void LocalTransform::SetRotation(const Vec3& rotation) {
    _rotation = rotation;
    _dirty = true;
    BumpSceneChangeStamp();
}

void LocalTransform::SetScale(const Vec3& scale) {
    if (scale == _scale) return;
    _scale = scale;
    _dirty = true;
    BumpSceneChangeStamp();
}

void LocalTransform::SetSize(const Vec3& size) {
    // An absent size reads as zero but is not equal to a stored zero: the first call with (0, 0,
    // 0) still stores it.
    if (_size && size == *_size) return;
    _size = size;
    _dirty = true;
    BumpSceneChangeStamp();
}

void LocalTransform::SetAnchor(const Vec3& anchor) {
    if (anchor == _anchor) return;
    _anchor = anchor;
    _dirty = true;
    BumpSceneChangeStamp();
}

// CTransform

std::unique_ptr<CComponent> CTransform::Clone() const { return std::make_unique<CTransform>(*this); }

void CTransform::Update_First() { InvalidateWorldMatrix(); }

void CTransform::InvalidateWorldMatrix() {
    // A frozen matrix may be older than changes made since it froze: whatever was composed
    // from it must be composed again.
    if (_world_valid) BumpSceneChangeStamp();
    _world_valid = false;
    _world_stamp = 0;
}

// Called for its effect on the cached _world; the returned reference is not needed.
void CTransform::Update() { GetTransformWorld(); }

// Composing must come before the flag is set, because a valid flag makes GetTransformWorld return
// _world unchecked.
void CTransform::Update_Last() {
    GetTransformWorld();
    _world_valid = true;
}

const glm::mat4& CTransform::GetTransformWorld() {
    if (_world_valid) return _world;
    if (!HasContainer()) return _world = _local.GetMatrix();

    // Composed already, and nothing it depends on changed since (nor the line it was read at).
    const std::int32_t line = LineContextCurLine();
    // The stamp is shared by the scene, so a parent's move is noticed here without the parent
    // knowing its children. The price is that a change to an unrelated object also causes a new
    // composition.
    if (_world_stamp == SceneChangeStamp() && _world_line == line) return _world;
    // The local matrix goes in first: ComposeWorld multiplies the parent's onto it, or leaves it
    // as it is when there is no parent.
    _world = _local.GetMatrix();
    ComposeWorld();
    // Composing may itself drop versions the line left behind: stamp with the counter after it.
    _world_stamp = SceneChangeStamp();
    _world_line = line;
    return _world;
}

void CTransform::ComposeWorld() {
    NObj* obj = GetContainer()->GetOwnerObj();
    KMR_CHECK(obj);
    if (!obj) return;

    const CNode* node = obj->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CNode>();
    NObj* parent = node ? node->GetParent() : nullptr;
    if (!parent) return;

    if (CTransform* parent_transform = parent->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CTransform>()) {
        // The parent's matrix stands on the left so that the local one applies first. The call
        // climbs the chain recursively, and each ancestor caches its own result for its other
        // children. With no rotation or scale, a parent at x = 100 and a child at x = 10 give 110.
        _world = parent_transform->GetTransformWorld() * _world;
    }
}

// z comes from the script value, not from the stored one divided by 100, so it reads back without
// rounding.
Vec3 CTransform::GetPosition() const { return Vec3(_local._position.x(), _local._position.y(), _script_z); }

CoreMath::Vector2<float> CTransform::GetPositionXY() const {
    return CoreMath::Vector2<float>(_local._position.x(), _local._position.y());
}

Vec3 CTransform::GetScale() const {
    // A transform loaded without a multiplier has 0 and stores zero factors: it reads 0 percent.
    if (_scale_multiplier == 0.0f) return Vec3(0.0f, 0.0f, 0.0f);
    // The inverse of SetScale: a stored factor of 150 with multiplier 100 reads as 150 percent.
    const Vec3& s = _local._scale;
    return Vec3(s.x() * 100.0f / _scale_multiplier, s.y() * 100.0f / _scale_multiplier,
                s.z() * 100.0f / _scale_multiplier);
}

Vec3 CTransform::GetWorldCentreRaw() {
    const Vec3 size = GetSize();
    // Half the size is the middle in local space whatever the anchor is; the anchor has its effect
    // through the matrix.
    return ApplyPoint(GetTransformWorld(), Vec3(size.x() * 0.5f, size.y() * 0.5f, size.z() * 0.5f));
}

Vec3 CTransform::GetWorldCentre() {
    const Vec3 raw = GetWorldCentreRaw();
    return Vec3(raw.x(), raw.y(), raw.z() * kZScaleInverse);
}

float CTransform::GetWorldZ() { return GetWorldCentre().z(); }

Vec3 CTransform::GetLocalCentre() {
    const Vec3 size = GetSize();
    const Vec3 raw = ApplyPoint(_local.GetMatrix(), Vec3(size.x() * 0.5f, size.y() * 0.5f, size.z() * 0.5f));
    return Vec3(raw.x(), raw.y(), raw.z() * kZScaleInverse);
}

// Only x and y change sign under inversion; the turn about z stays the same.
glm::mat4 CTransform::OffsetRotation(const Vec3& rotation) const {
    const float s = _invert_xy_rotation ? -1.0f : 1.0f;
    return RotY(ToRadians(s * rotation.y())) * RotX(ToRadians(s * rotation.x())) * RotZ(ToRadians(rotation.z()));
}

Vec3 CTransform::TransformPoint(const Vec3& offset) {
    const Vec3 centre = GetWorldCentreRaw();
    // Only the object's own rotation turns the offset; parents' rotations and the scale affect the
    // centre but not the offset. The result is in stored units.
    return ApplyPoint(Translation(centre) * OffsetRotation(GetRotation()), offset);
}

Vec3 CTransform::TransformVector(const Vec3& direction, const Vec3& extra_rotation) const {
    const Vec3 r = GetRotation();
    const Vec3 rotation(r.x() + extra_rotation.x(), r.y() + extra_rotation.y(), r.z() + extra_rotation.z());
    return ApplyDirection(OffsetRotation(rotation), direction);
}

void CTransform::SetPosition(const Vec3& position) {
    // Both forms of z are written together: script z 1.5 is kept as 1.5 here and as 150 in the
    // local position.
    _script_z = position.z();
    _local.SetPosition(Vec3(position.x(), position.y(), kZScale * position.z()));
}

void CTransform::SetPositionXY(const CoreMath::Vector2<float>& xy) {
    // Passes the stored z back unchanged, so _script_z still matches it.
    _local.SetPosition(Vec3(xy.x(), xy.y(), _local._position.z()));
}

void CTransform::SetPositionRaw(const Vec3& position) {
    // The conversion runs the other way here: stored z 250 gives script z 2.5.
    _script_z = kZScaleInverse * position.z();
    _local.SetPosition(position);
}

void CTransform::SetZ(float z) {
    _script_z = z;
    _local.SetPosition(Vec3(_local._position.x(), _local._position.y(), kZScale * z));
}

void CTransform::SetCentreXY(const CoreMath::Vector2<float>& xy) {
    const Vec3 size = GetSize();
    // For size (200, 100) and centre (400, 300) the position becomes (300, 250). Scale and
    // rotation are not considered.
    _local.SetPosition(Vec3(xy.x() - size.x() * 0.5f, xy.y() - size.y() * 0.5f, _local._position.z()));
}

void CTransform::SetRotation(const Vec3& rotation) {
    _local.SetRotation(Vec3(WrapDegrees(rotation.x()), WrapDegrees(rotation.y()), WrapDegrees(rotation.z())));
}

void CTransform::SetScale(const Vec3& percent) {
    const float m = _scale_multiplier;
    _local.SetScale(Vec3(percent.x() / 100.0f * m, percent.y() / 100.0f * m, percent.z() / 100.0f * m));
}

void CTransform::SetScaleMultiplier(float multiplier) {
    // From a zero multiplier there is no percent to keep; the stored factors stay as they are.
    if (_scale_multiplier != 0.0f) {
        // Scaling the factors by the ratio keeps the percent: going from multiplier 1 to 100 turns
        // a factor of 1.5 into 150, which is 150 percent both times.
        const float ratio = multiplier / _scale_multiplier;
        const Vec3& s = _local._scale;
        _local.SetScale(Vec3(s.x() * ratio, s.y() * ratio, s.z() * ratio));
    }
    // Assigned last, because the ratio above needs the old multiplier.
    _scale_multiplier = multiplier;
}

void CTransform::SetSize(const Vec3& size) { _local.SetSize(size); }

void CTransform::SetAnchor(const CoreMath::Vector2<float>& xy) { _local.SetAnchor(Vec3(xy.x(), xy.y(), 0.0f)); }

void CTransform::SetSizeCentred(const CoreMath::Vector2<float>& xy) {
    SetSize(Vec3(xy.x(), xy.y(), 0.0f));
    SetAnchor(CoreMath::Vector2<float>(0.5f, 0.5f));
}

void CTransform::LocalOffsetToPosition(const Vec3& offset) {
    const Vec3 g = ApplyDirection(OffsetRotation(GetRotation()), offset);
    const Vec3 p = GetPosition();
    // SetPosition expects script z, so the turned offset's z is converted first: without rotation,
    // an offset z of 50 adds 0.5.
    SetPosition(Vec3(p.x() + g.x(), p.y() + g.y(), p.z() + kZScaleInverse * g.z()));
}

// Values go out through the getters, in script z and percent, and CreateFromData feeds them to the
// matching setters. Here "bounds" is the size, "origin" the anchor and "xyr" the position.
void CTransform::SaveToData(pugi::xml_node components) {
    pugi::xml_node node = components.append_child("CTransform");
    SaveVector(node, "bounds", GetSize());
    SaveVector(node, "origin", GetAnchor());
    SaveVector(node, "xyr", GetPosition());
    SaveVector(node, "rotation", GetRotation());
    NHelperXML::AppendFloat(node, "_scale_multiplier", _scale_multiplier);
    SaveVector(node, "scale", GetScale());
}

std::unique_ptr<CTransform> CTransform::CreateFromData(pugi::xml_node component_node) {
    if (!CheckComponentNodeName(component_node, "CTransform")) return nullptr;
    auto transform = std::make_unique<CTransform>();
    transform->SetSize(LoadVector(component_node.child("bounds")));
    const Vec3 origin = LoadVector(component_node.child("origin"));
    // The saved z of the origin is ignored, since SetAnchor sets it to 0.
    transform->SetAnchor(CoreMath::Vector2<float>(origin.x(), origin.y()));
    transform->SetPosition(LoadVector(component_node.child("xyr")));
    transform->SetRotation(LoadVector(component_node.child("rotation")));
    float multiplier = component_node.attribute("_scale_multiplier").as_float();
    if (!ReadSavedFloat(component_node, "_scale_multiplier", multiplier)) return nullptr;
    transform->SetScaleMultiplier(multiplier);
    // Comes after the multiplier because SetScale converts percent with the multiplier held at
    // that moment; with 0, every factor becomes 0.
    transform->SetScale(LoadVector(component_node.child("scale")));
    return transform;
}

} // namespace kmr
