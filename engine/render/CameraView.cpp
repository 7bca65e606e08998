/*
 * Turns an object's camera relationship into the matrices it is drawn with. A relationship is
 * first reduced to a concrete one, which picks a matrix group; that group's view is multiplied by
 * the object's world matrix, and its projection goes on last. The relationships that turn an
 * object against the camera work on a copy of its transform, so drawing does not change the scene.
 * The published pointer is only borrowed: whoever publishes a view must withdraw it before
 * destroying it.
 */
#include "render/CameraView.h"

#include "scene/Node.h"
#include "scene/Obj.h"

namespace kmr {

namespace {

const CameraView* g_published = nullptr;

// The world matrix the transform would have with another rotation, without writing to it: the
// local matrix of a copy, under the parent's world matrix as the transform composes its own.
glm::mat4 WorldMatrixWithRotation(const CTransform& transform, const Vec3& rotation) {
    // The rotation is written straight into the copy's field, so the copy is marked dirty by hand;
    // otherwise GetMatrix could answer with a matrix made for the old rotation. Without a
    // container, owner, node, parent or parent transform, the local matrix already serves as the
    // world matrix.
    LocalTransform local = transform.GetLocalTransform();
    local._rotation = rotation;
    local._dirty = true;
    const glm::mat4 world = local.GetMatrix();
    if (!transform.HasContainer()) return world;
    NObj* owner = transform.GetContainer()->GetOwnerObj();
    if (!owner) return world;
    const CNode* node = owner->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CNode>();
    NObj* parent = node ? node->GetParent() : nullptr;
    if (!parent) return world;
    CTransform* parent_transform = parent->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CTransform>();
    return parent_transform ? parent_transform->GetTransformWorld() * world : world;
}

} // namespace

const CameraView* CurrentCameraView() { return g_published; }

void PublishCameraView(const CameraView* view) { g_published = view; }

std::int32_t CameraView::ConcreteRelationship(std::int32_t relationship, bool orthographic) {
    switch (relationship) {
    case on_camera:
    case view_2d:
    case view_3d:
    case skybox: return relationship;
    // 0, 4, 5 and unknown values follow the camera's mode, so the result is one that Group has a
    // matrix set for.
    default: return orthographic ? view_2d : view_3d;
    }
}

const CameraView::Matrices& CameraView::Group(std::int32_t concrete) const {
    switch (concrete) {
    case on_camera: return screen;
    case view_2d: return ortho;
    case skybox: return sky;
    default: return persp;
    }
}

glm::mat4 CameraView::WVPMatrix(CTransform& transform, std::int32_t relationship) const {
    const std::int32_t concrete = ConcreteRelationship(relationship, Orthographic());
    // Both values are passed on: the concrete one picks the matrices, but only the original still
    // tells 4 and 5 apart from a plain 2D or 3D object.
    return Group(concrete).projection * ViewModel(transform, relationship, concrete, script_camera_rotation);
}

glm::mat4 CameraView::ViewModel(CTransform& transform, std::int32_t relationship, std::int32_t concrete,
                                const Vec3& camera_rotation) const {
    const glm::mat4& view = Group(concrete).view;
    if (relationship != lock_y && relationship != lock_xy) return view * transform.GetTransformWorld();
    const Vec3& c = camera_rotation;
    const Vec3 o = transform.GetRotation();
    // An object y of 90 under a camera y of 30 is drawn at 60. x is reduced the same way for
    // lock_xy alone, and z is kept in both cases.
    const Vec3 turned(relationship == lock_xy ? o.x() - c.x() : o.x(), o.y() - c.y(), o.z());
    return view * WorldMatrixWithRotation(transform, turned);
}

} // namespace kmr
