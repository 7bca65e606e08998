#include "world3d/CameraMgr.h"

#include <cmath>
#include <limits>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>
#include <glm/vec4.hpp>

#include "runtime/CoreHelper.h"
#include "foundation/Log.h"
#include "input/InputMgr.h"
#include "scene/Node.h"
#include "scene/Obj.h"
#include "world3d/Camera.h"

namespace kmr {

namespace {

constexpr float kPi = 3.1415927f;

float Radians(float degrees) { return degrees * kPi / 180.0f; }

glm::mat4 RotX(float degrees) { return glm::rotate(glm::mat4(1.0f), Radians(degrees), glm::vec3(1.0f, 0.0f, 0.0f)); }
glm::mat4 RotY(float degrees) { return glm::rotate(glm::mat4(1.0f), Radians(degrees), glm::vec3(0.0f, 1.0f, 0.0f)); }
glm::mat4 RotZ(float degrees) { return glm::rotate(glm::mat4(1.0f), Radians(degrees), glm::vec3(0.0f, 0.0f, 1.0f)); }

// A camera scale of 0 or below (a script may set one) would divide the views by zero.
float UsableScalePercent(float percent) { return percent > 0.0f ? percent : 1.0f; }

// The world matrix the transform would have with another rotation, without writing to it: the
// local matrix of a copy, under the parent's world matrix as the transform composes its own.
glm::mat4 WorldMatrixWithRotation(const CTransform& transform, const Vec3& rotation) {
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

namespace CameraMath {

glm::mat4 LookAt(const glm::vec3& eye, const glm::vec3& target, const glm::vec3& up) {
    const glm::vec3 back = glm::normalize(eye - target);
    const glm::vec3 right = glm::normalize(glm::cross(up, back));
    const glm::vec3 real_up = glm::cross(back, right);
    glm::mat4 m(1.0f);
    m[0] = glm::vec4(right, 0.0f);
    m[1] = glm::vec4(real_up, 0.0f);
    m[2] = glm::vec4(back, 0.0f);
    m[3] = glm::vec4(eye, 1.0f);
    return m;
}

glm::mat4 OrthographicProjection(const glm::vec2& size, float near_plane, float far_plane) {
    glm::mat4 m(0.0f);
    const float z_scale = 2.0f / (near_plane - far_plane);
    m[0][0] = 2.0f / size.x;
    m[1][1] = 2.0f / size.y;
    m[2][2] = z_scale;
    m[3][2] = near_plane * z_scale - 1.0f;
    m[3][3] = 1.0f;
    return m;
}

glm::mat4 PerspectiveFovProjection(float fov, const glm::vec2& size, float near_plane, float far_plane) {
    const float t = std::tan(fov / 2.0f);
    const float aspect = size.x / size.y;
    glm::mat4 m(0.0f);
    m[0][0] = 1.0f / (t * aspect);
    m[1][1] = 1.0f / t;
    m[2][3] = -1.0f;
    if (far_plane == std::numeric_limits<float>::infinity()) {
        m[2][2] = -1.0f;
        m[3][2] = -2.0f * near_plane;
    } else {
        m[2][2] = (near_plane + far_plane) / (near_plane - far_plane);
        m[3][2] = 2.0f * far_plane * near_plane / (near_plane - far_plane);
    }
    return m;
}

} // namespace CameraMath

CCameraMgr::CCameraMgr(std::shared_ptr<NObj>& camera_slot) {
    if (!camera_slot) camera_slot = NCamera::Create();
    FreeCameraReset();
    // The keys steer the free camera while it is on, so they must not fire the script's triggers.
    // Asks the singleton rather than this instance: the manager lives until the process ends,
    // when the input side's statics may already be gone, so it never uninstalls the source.
    CInputMgr::SetFreeCameraSource([] { return CCameraMgr::Exists() && CCameraMgr::GetInstance().IsFreeCameraOn(); });
}

CCameraMgr::~CCameraMgr() = default;

std::optional<CoreMath::Vector2<float>> CheckedViewportSize() {
    const CoreMath::Vector2<int> size = CoreHelper::CoreVars().viewportSize.get();
    // Named so that the failed check reads in the viewport's own terms.
    const struct {
        int x, y;
    } viewport_size{size.x(), size.y()};
    if (!(viewport_size.x >= 0 && viewport_size.y >= 0)) {
        KMR_CHECK(viewport_size.x >= 0 && viewport_size.y >= 0);
        return std::nullopt;
    }
    return CoreMath::Vector2<float>(static_cast<float>(size.x()), static_cast<float>(size.y()));
}

void CCameraMgr::FreeCameraReset() {
    const std::optional<CoreMath::Vector2<float>> size = CheckedViewportSize();
    if (!size) return;
    _free_camera.SetSizeCentred(*size);
    _free_camera.SetPosition(Vec3(0.0f, 0.0f, 200.0f));
    _free_camera.SetRotation(Vec3(0.0f, 0.0f, 0.0f));
    _free_camera.SetScale(Vec3(100.0f, 100.0f, 100.0f));
    _free_camera.SetInvertXYRotation(true);
}

void CCameraMgr::setBackbufferSize(CoreMath::Vector2<int> size) {
    _backbuffer_size = size;
    CoreHelper::CoreVars().viewportSize = size;
    NCamera* camera = CurrentCamera();
    if (!camera) {
        KMR_CHECK(camera);
        return;
    }
    camera->Reset();
    _free_camera.SetSizeCentred(CoreMath::Vector2<float>(static_cast<float>(size.x()), static_cast<float>(size.y())));
}

bool CCameraMgr::ModeIsOrthographic() const {
    NCamera* camera = CurrentCamera();
    return !camera || camera->CurrentState()._mode.type == 1;
}

void CCameraMgr::UpdateMatrices() {
    const float w = static_cast<float>(_backbuffer_size.x());
    const float h = static_cast<float>(_backbuffer_size.y());

    NCamera* camera = CurrentCamera();
    const CameraMode mode = camera ? camera->CurrentState()._mode : CameraMode{};
    // Without a camera object the default view stands in.
    Vec3 position(0.0f, 0.0f, 3000.0f);
    Vec3 rotation(0.0f, 0.0f, 0.0f);
    Vec3 scale(100.0f, 100.0f, 100.0f);
    const CTransform* source = IsFreeCameraOn() ? &_free_camera : camera ? &camera->CurrentTransform() : nullptr;
    if (source) {
        position = source->GetPosition();
        rotation = source->GetRotation();
        scale = source->GetScale();
    }
    const float n = -mode._near;
    const float f = -mode._far;

    _view_screen = glm::inverse(CameraMath::LookAt(glm::vec3(w / 2.0f, h / 2.0f, 0.0f),
                                                   glm::vec3(w / 2.0f, h / 2.0f, -1.0f), glm::vec3(0.0f, 1.0f, 0.0f)));
    _proj_screen = CameraMath::OrthographicProjection(glm::vec2(w, -h), -300000.0f, f);
    _vp_screen = _proj_screen * _view_screen;

    const glm::vec3 eye(w / 2.0f + position.x(), h / 2.0f + position.y(), CTransform::kZScale * position.z());
    const glm::vec4 forward = RotY(-rotation.y()) * RotX(-rotation.x()) * glm::vec4(0.0f, 0.0f, -1000.0f, 0.0f);
    const glm::vec4 up = RotZ(rotation.z()) * glm::vec4(0.0f, 1.0f, 0.0f, 0.0f);
    _view_camera = glm::inverse(CameraMath::LookAt(eye, eye + glm::vec3(forward), glm::vec3(up)));
    _view_camera_persp = _view_camera;
    _view_sky = _view_camera;
    _view_sky[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);

    const float sx = UsableScalePercent(scale.x()) / 100.0f;
    const float sy = UsableScalePercent(scale.y()) / 100.0f;
    const float sz = UsableScalePercent(scale.z()) / 100.0f;
    _proj_camera_ortho = CameraMath::OrthographicProjection(glm::vec2(w / sx, -h / sy), n, f);
    _vp_camera_ortho = _proj_camera_ortho * _view_camera;

    const glm::vec2 size((1.0f / sx) * w, (1.0f / sy) * -h);
    const float fov = Radians((1.0f / sz) * -45.0f);
    _proj_camera_persp = CameraMath::PerspectiveFovProjection(fov, size, n, f);
    _proj_sky = CameraMath::PerspectiveFovProjection(fov, size, 0.01f, f);
    _vp_camera_persp = _proj_camera_persp * _view_camera_persp;
    _vp_sky = _proj_sky * _view_sky;
}

const glm::mat4& CCameraMgr::GetProjectionMatrix(std::int32_t relationship) {
    switch (relationship) {
    case on_camera: return _proj_screen;
    case view_2d: return _proj_camera_ortho;
    case view_3d: return _proj_camera_persp;
    case skybox: return _proj_sky;
    default: return ModeIsOrthographic() ? _proj_camera_ortho : _proj_camera_persp;
    }
}

const glm::mat4& CCameraMgr::GetViewMatrix(std::int32_t relationship) { return *SelectView(relationship); }

const glm::mat4* CCameraMgr::SelectView(std::int32_t relationship) const {
    switch (relationship) {
    case on_camera: return &_view_screen;
    case view_2d: return &_view_camera;
    case view_3d: return &_view_camera_persp;
    case skybox: return &_view_sky;
    default: return ModeIsOrthographic() ? &_view_camera : &_view_camera_persp;
    }
}

const glm::mat4& CCameraMgr::GetViewProjectionMatrix(std::int32_t relationship) {
    switch (relationship) {
    case on_camera: return _vp_screen;
    case view_2d: return _vp_camera_ortho;
    case view_3d: return _vp_camera_persp;
    case skybox: return _vp_sky;
    default: return ModeIsOrthographic() ? _vp_camera_ortho : _vp_camera_persp;
    }
}

std::int32_t CCameraMgr::ConcreteRelationship(std::int32_t relationship) const {
    switch (relationship) {
    case on_camera:
    case view_2d:
    case view_3d:
    case skybox: return relationship;
    default: return ModeIsOrthographic() ? view_2d : view_3d;
    }
}

glm::mat4 CCameraMgr::GetViewModelMatrix(CTransform& transform, std::int32_t relationship) {
    return ViewModel(transform, relationship, ConcreteRelationship(relationship));
}

glm::mat4 CCameraMgr::GetWVPMatrix(CTransform& transform, std::int32_t relationship) {
    // The mode is read once per query: drawables ask for thousands of these per frame.
    const std::int32_t concrete = ConcreteRelationship(relationship);
    return GetProjectionMatrix(concrete) * ViewModel(transform, relationship, concrete);
}

glm::mat4 CCameraMgr::ViewModel(CTransform& transform, std::int32_t relationship, std::int32_t concrete) {
    const glm::mat4& view = *SelectView(concrete);
    if (relationship != lock_y && relationship != lock_xy) return view * transform.GetTransformWorld();

    // Measured against the script camera even while the free camera is on.
    NCamera* camera = CurrentCamera();
    const Vec3 c = camera ? camera->CurrentTransform().GetRotation() : Vec3(0.0f, 0.0f, 0.0f);
    const Vec3 o = transform.GetRotation();
    const Vec3 turned(relationship == lock_xy ? o.x() - c.x() : o.x(), o.y() - c.y(), o.z());
    return view * WorldMatrixWithRotation(transform, turned);
}

void CCameraMgr::FreeCameraCopyFromCamera() {
    NCamera* camera = CurrentCamera();
    if (!camera) return;
    const CTransform& source = camera->CurrentTransform();
    _free_camera.SetPosition(source.GetPosition());
    _free_camera.SetRotation(source.GetRotation());
    _free_camera.SetScale(source.GetScale());
}

CCameraMgr::Pose CCameraMgr::GetFreeCameraPose() const {
    return Pose{_free_camera.GetPosition(), _free_camera.GetRotation(), _free_camera.GetScale()};
}

} // namespace kmr
