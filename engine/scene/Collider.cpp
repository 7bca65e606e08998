#include "scene/Collider.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include <glm/geometric.hpp>
#include <pugixml.hpp>

#include "foundation/Log.h"
#include "foundation/SavedValue.h"
#include "scene/Node.h"
#include "scene/Obj.h"
#include "scene/Transform.h"

namespace kmr {

namespace {

// The transform of the owner's current state; null after the failed check that names what is
// missing.
CTransform* OwnerTransform(const CCollider& collider) {
    NObj* obj = collider.HasContainer() ? collider.GetContainer()->GetOwnerObj() : nullptr;
    KMR_CHECK(obj);
    if (!obj) return nullptr;
    NState_Abstract& state = obj->GetAbstractState(NStateGetMethod::CURRENT);
    KMR_CHECK(state.HasComponent<CTransform>());
    return state.FindComponent<CTransform>();
}

ColliderDebugDrawer gDebugDrawer = nullptr;

glm::vec3 ColumnLengths(const glm::mat4& m) {
    return {glm::length(glm::vec3(m[0])), glm::length(glm::vec3(m[1])), glm::length(glm::vec3(m[2]))};
}

// The transform of the parent, or null without a parent that has one.
CTransform* ParentTransformOf(CTransform& transform) {
    NObj* obj = transform.GetContainer()->GetOwnerObj();
    const CNode* node = obj ? obj->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CNode>() : nullptr;
    NObj* parent = node ? node->GetParent() : nullptr;
    return parent ? parent->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CTransform>() : nullptr;
}

// The world scale of the parent chain: identity without an alive parent that has a transform.
glm::vec3 ParentWorldScale(CTransform& transform) {
    CTransform* parent_transform = ParentTransformOf(transform);
    return parent_transform ? ColumnLengths(parent_transform->GetTransformWorld()) : glm::vec3(1.0f);
}

// The world matrix composed afresh from the local record as given (the parent's world times
// it), without touching the transform: no cached matrix is dropped and no change is announced.
glm::mat4 ComposedWorldOf(CTransform& transform, LocalTransform local) {
    local._dirty = true;
    const glm::mat4 local_matrix = local.GetMatrix();
    if (!transform.HasContainer()) return local_matrix;
    CTransform* parent_transform = ParentTransformOf(transform);
    return parent_transform ? parent_transform->GetTransformWorld() * local_matrix : local_matrix;
}

Vec3 ColliderCentreOf(const glm::mat4& world, const Vec3& size) {
    const glm::vec4 r = world * glm::vec4(size.x() * 0.5f, size.y() * 0.5f, size.z() * 0.5f, 1.0f);
    return Vec3(r.x / r.w, r.y / r.w, r.z / r.w);
}

// k = |world scale / (own percent / 100)| per axis. Where the own scale is 0 that is 0/0; what
// the quotient stands for there is the parents' scale times the multiplier.
glm::vec3 ColliderScaleFrom(CTransform& transform, const glm::mat4& world_matrix) {
    const glm::vec3 world = ColumnLengths(world_matrix);
    const Vec3 own = transform.GetScale();
    const float own_axes[3] = {own.x(), own.y(), own.z()};
    glm::vec3 k(0.0f);
    std::optional<glm::vec3> parents;
    for (int axis = 0; axis < 3; ++axis) {
        if (own_axes[axis] != 0.0f) {
            k[axis] = std::fabs(world[axis] / (own_axes[axis] / 100.0f));
            continue;
        }
        if (!parents) parents = ParentWorldScale(transform);
        k[axis] = std::fabs((*parents)[axis] * transform.GetScaleMultiplier());
    }
    return k;
}

glm::vec3 ColliderScale(CTransform& transform) { return ColliderScaleFrom(transform, transform.GetWorldMatrix()); }

} // namespace

void SetColliderDebugDrawer(ColliderDebugDrawer drawer) { gDebugDrawer = drawer; }

void CCollider::DrawDebug() {
    if (gDebugDrawer) gDebugDrawer(*this);
}

std::unique_ptr<CComponent> CCollider::Clone() const { return std::make_unique<CCollider>(*this); }

void CCollider::SaveToData(pugi::xml_node components) {
    pugi::xml_node node = components.append_child("CCollider");
    node.append_attribute("shape") = static_cast<std::int32_t>(_data.shape);
    node.append_attribute("active") = _data.active;
    node.append_attribute("group_id") = _data.group_id;
    _data.size.SaveToData(node.append_child("size"));
    _data.rect_offset.SaveToData(node.append_child("rect_offset"));
    node.append_attribute("radius") = _data.radius;
    node.append_attribute("accept_collision_type") = _data.accept_collision_type;
    node.append_attribute("prevent_entry") = _data.prevent_entry;
}

std::unique_ptr<CCollider> CCollider::CreateFromData(pugi::xml_node component_node) {
    if (!CheckComponentNodeName(component_node, "CCollider")) return nullptr;
    auto collider = std::make_unique<CCollider>();
    ColliderData& data = collider->_data;
    // Every value as the commands could have set it: a shape the checks do not know, a radius of
    // not-a-number or a flag reading "maybe" refuses the save.
    std::uint32_t shape = static_cast<std::uint32_t>(data.shape);
    std::int64_t group = data.group_id;
    if (!ReadSavedChoice(component_node, "shape",
                         {static_cast<std::uint32_t>(ColliderType::rect), static_cast<std::uint32_t>(ColliderType::rect_tile),
                          static_cast<std::uint32_t>(ColliderType::sphere)},
                         shape) ||
        !ReadSavedBool(component_node, "active", data.active) ||
        !ReadSavedInt64(component_node, "group_id", 0, std::numeric_limits<std::uint32_t>::max(), group) ||
        !ReadSavedFloat(component_node, "radius", data.radius) ||
        !ReadSavedInt(component_node, "accept_collision_type", std::numeric_limits<std::int32_t>::min(),
                      std::numeric_limits<std::int32_t>::max(), data.accept_collision_type) ||
        !ReadSavedBool(component_node, "prevent_entry", data.prevent_entry)) {
        return nullptr;
    }
    data.shape = static_cast<ColliderType>(shape);
    data.group_id = static_cast<std::uint32_t>(group);
    data.size.LoadFromData(component_node.child("size"));
    data.rect_offset.LoadFromData(component_node.child("rect_offset"));
    return collider;
}

std::pair<CoreMath::Vector3<float>, CCollider::IntRect> CCollider::getCollisionRectWorld() const {
    const std::pair<CoreMath::Vector3<float>, IntRect> zero{CoreMath::Vector3<float>(0.0f, 0.0f, 0.0f),
                                                            IntRect(0, 0, 0, 0)};
    KMR_CHECK(_data.shape == ColliderType::rect || _data.shape == ColliderType::rect_tile);
    if (_data.shape != ColliderType::rect && _data.shape != ColliderType::rect_tile) return zero;
    CTransform* transform = OwnerTransform(*this);
    if (!transform) return zero;

    // The offset moves the centre in the parent's frame, before the object's own rotation and
    // scale: compose a copy of the local record with the shifted position. The shift changes
    // only the translation, so the same matrix gives the scale too.
    LocalTransform shifted = transform->GetLocalTransform();
    const Vec3 position = shifted._position;
    shifted._position = Vec3(position.x() + static_cast<float>(_data.rect_offset.x()),
                             position.y() + static_cast<float>(_data.rect_offset.y()), position.z());
    const glm::mat4 world = ComposedWorldOf(*transform, shifted);
    const CoreMath::Vector3<float> centre = ColliderCentreOf(world, transform->GetSize());

    const glm::vec3 k = ColliderScaleFrom(*transform, world);
    const auto width = static_cast<std::int32_t>(k.x * static_cast<float>(_data.size.x()));
    const auto height = static_cast<std::int32_t>(k.y * static_cast<float>(_data.size.y()));
    const auto x = static_cast<std::int32_t>(centre.x() - static_cast<float>(width / 2));
    const auto y = static_cast<std::int32_t>(centre.y() - static_cast<float>(height / 2));
    return {centre, IntRect(x, y, width, height)};
}

std::pair<float, CoreMath::Vector3<float>> CCollider::getCollisionRadiusWorld() const {
    const std::pair<float, CoreMath::Vector3<float>> zero{0.0f, CoreMath::Vector3<float>(0.0f, 0.0f, 0.0f)};
    KMR_CHECK(_data.shape == ColliderType::sphere);
    if (_data.shape != ColliderType::sphere) return zero;
    CTransform* transform = OwnerTransform(*this);
    if (!transform) return zero;
    return {ColliderScale(*transform).x * _data.radius, transform->GetWorldCentreRaw()};
}

} // namespace kmr
