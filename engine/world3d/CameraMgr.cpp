/*
 * Turns the script camera or the free camera into four matrix groups (screen, orthographic,
 * perspective and sky), all kept in one published CameraView. UpdateMatrices fills all the groups
 * together each frame; the getters only resolve a relationship to a group and hand back what was
 * computed. The mode and the script camera's rotation are looked up again at each query, so these
 * can be newer than the matrices. A new back-buffer size reaches the matrices only with the next
 * UpdateMatrices.
 */
#include "world3d/CameraMgr.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>
#include <glm/vec4.hpp>

#include "runtime/CoreHelper.h"
#include "foundation/Log.h"
#include "input/InputMgr.h"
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

} // namespace

// The manager's relationship names are the camera value's.
static_assert(int{CCameraMgr::camera_default} == CameraView::camera_default &&
              int{CCameraMgr::on_camera} == CameraView::on_camera && int{CCameraMgr::view_2d} == CameraView::view_2d && int{CCameraMgr::view_3d} == CameraView::view_3d &&
              int{CCameraMgr::lock_y} == CameraView::lock_y && int{CCameraMgr::lock_xy} == CameraView::lock_xy &&
              int{CCameraMgr::skybox} == CameraView::skybox);

// An object already in the slot is kept. The slot stays empty if Create fails, which is why the
// rest of the manager tests CurrentCamera() for null.
CCameraMgr::CCameraMgr(std::shared_ptr<NObj>& camera_slot) {
    if (!camera_slot) camera_slot = NCamera::Create();
    // Captures nothing, so it stays valid whichever object fills the slot later. An object that is
    // no NCamera answers false.
    _view.is_2d_camera = [](NObj& obj) {
        auto* camera = dynamic_cast<NCamera*>(&obj);
        return camera && camera->CurrentState()._mode.type == 1;
    };
    PublishCameraView(&_view);
    FreeCameraReset();
}

// Withdraws the view only while it is still this manager's own; clearing it unconditionally would
// take away a view that another manager had published since.
CCameraMgr::~CCameraMgr() {
    if (CurrentCameraView() == &_view) PublishCameraView(nullptr);
}

// The keys steer the free camera while it is on, so they must not fire the script's triggers.
void RegisterCameraSeams() {
    // Exists() is asked first at each call, so the source may be registered before the manager is
    // made and simply answers false until then.
    CInputMgr::SetFreeCameraSource([] { return CCameraMgr::Exists() && CCameraMgr::GetInstance().IsFreeCameraOn(); });
}

void RemoveCameraSeams() { CInputMgr::SetFreeCameraSource(nullptr); }

// A side of 0 passes; only a negative one gives nothing.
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

// With a negative viewport the free camera keeps the pose and size it had.
void CCameraMgr::FreeCameraReset() {
    const std::optional<CoreMath::Vector2<float>> size = CheckedViewportSize();
    if (!size) return;
    _view.free_camera.SetSizeCentred(*size);
    _view.free_camera.SetPosition(Vec3(0.0f, 0.0f, 200.0f));
    _view.free_camera.SetRotation(Vec3(0.0f, 0.0f, 0.0f));
    _view.free_camera.SetScale(Vec3(100.0f, 100.0f, 100.0f));
    _view.free_camera.SetInvertXYRotation(true);
}

void CCameraMgr::setBackbufferSize(CoreMath::Vector2<int> size) {
    _view.backbuffer_size = size;
    // Must come before Reset below, which sizes the script camera from this value.
    CoreHelper::CoreVars().viewportSize = size;
    NCamera* camera = CurrentCamera();
    if (!camera) {
        KMR_CHECK(camera);
        return;
    }
    camera->Reset();
    _view.free_camera.SetSizeCentred(
        CoreMath::Vector2<float>(static_cast<float>(size.x()), static_cast<float>(size.y())));
}

// Without a camera this answers true, in line with the default CameraMode that UpdateMatrices
// falls back on.
bool CCameraMgr::ModeIsOrthographic() const {
    NCamera* camera = CurrentCamera();
    return !camera || camera->CurrentState()._mode.type == 1;
}

void CCameraMgr::UpdateMatrices() {
    const float w = static_cast<float>(_view.backbuffer_size.x());
    const float h = static_cast<float>(_view.backbuffer_size.y());

    NCamera* camera = CurrentCamera();
    const CameraMode mode = camera ? camera->CurrentState()._mode : CameraMode{};
    // Without a camera object the default view stands in.
    Vec3 position(0.0f, 0.0f, 3000.0f);
    Vec3 rotation(0.0f, 0.0f, 0.0f);
    Vec3 scale(100.0f, 100.0f, 100.0f);
    // The free camera wins even when there is no script camera; with neither, the defaults above
    // stay.
    const CTransform* source = IsFreeCameraOn() ? &_view.free_camera : camera ? &camera->CurrentTransform() : nullptr;
    if (source) {
        position = source->GetPosition();
        rotation = source->GetRotation();
        scale = source->GetScale();
    }
    // The planes are stored negated: the default -1 and -400000 become distances of 1 and 400000.
    const float n = -mode._near;
    const float f = -mode._far;

    // The script camera as drawing reads it until the next frame.
    _view.has_script_camera = camera != nullptr;
    // Also false without a camera, where ModeIsOrthographic answers true; has_script_camera tells
    // the two cases apart.
    _view.script_camera_2d = camera && mode.type == 1;
    _view.script_camera_rotation = camera ? camera->CurrentTransform().GetRotation() : Vec3(0.0f, 0.0f, 0.0f);
    _view.script_camera_near = mode._near;
    _view.script_camera_far = mode._far;

    _view.screen.view = glm::inverse(CameraMath::LookAt(glm::vec3(w / 2.0f, h / 2.0f, 0.0f),
                                                   glm::vec3(w / 2.0f, h / 2.0f, -1.0f), glm::vec3(0.0f, 1.0f, 0.0f)));
    // The negative near plane keeps content in front of the eye's z of 0 visible, up to stored z
    // 300000, which is script z 3000.
    _view.screen.projection = CameraMath::OrthographicProjection(glm::vec2(w, -h), -300000.0f, f);
    _view.screen.view_projection = _view.screen.projection * _view.screen.view;

    // Positions count from the middle of the back buffer: at 1280 x 720 the default (0, 0, 3000)
    // puts the eye at (640, 360, 300000).
    const glm::vec3 eye(w / 2.0f + position.x(), h / 2.0f + position.y(), CTransform::kZScale * position.z());
    // The z rotation is left out because turning about the viewing axis does not change the
    // direction; it enters through the up vector instead.
    const glm::vec4 forward = RotY(-rotation.y()) * RotX(-rotation.x()) * glm::vec4(0.0f, 0.0f, -1000.0f, 0.0f);
    const glm::vec4 up = RotZ(rotation.z()) * glm::vec4(0.0f, 1.0f, 0.0f, 0.0f);
    _view.ortho.view = glm::inverse(CameraMath::LookAt(eye, eye + glm::vec3(forward), glm::vec3(up)));
    _view.persp.view = _view.ortho.view;
    _view.sky.view = _view.ortho.view;
    // Clears the translation column, so the sky turns with the camera but never gets nearer as it
    // moves.
    _view.sky.view[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);

    const float sx = UsableScalePercent(scale.x()) / 100.0f;
    const float sy = UsableScalePercent(scale.y()) / 100.0f;
    const float sz = UsableScalePercent(scale.z()) / 100.0f;
    // A larger scale shows a smaller area: at 200 percent a width of 1280 covers 640 units, so
    // objects look twice as big.
    _view.ortho.projection = CameraMath::OrthographicProjection(glm::vec2(w / sx, -h / sy), n, f);
    _view.ortho.view_projection = _view.ortho.projection * _view.ortho.view;

    const glm::vec2 size((1.0f / sx) * w, (1.0f / sy) * -h);
    // The z scale narrows the angle: 100 gives 45 degrees, 200 gives 22.5.
    const float fov = Radians((1.0f / sz) * -45.0f);
    _view.persp.projection = CameraMath::PerspectiveFovProjection(fov, size, n, f);
    // Uses its own near plane, so a script's near setting cannot cut into the sky.
    _view.sky.projection = CameraMath::PerspectiveFovProjection(fov, size, 0.01f, f);
    _view.persp.view_projection = _view.persp.projection * _view.persp.view;
    _view.sky.view_projection = _view.sky.projection * _view.sky.view;
}

// The reference points into the shared view, so its contents change with the next UpdateMatrices;
// copy the matrix to keep it longer.
const glm::mat4& CCameraMgr::GetProjectionMatrix(std::int32_t relationship) {
    return _view.Group(CameraView::ConcreteRelationship(relationship, ModeIsOrthographic())).projection;
}

const glm::mat4& CCameraMgr::GetViewMatrix(std::int32_t relationship) {
    return _view.Group(CameraView::ConcreteRelationship(relationship, ModeIsOrthographic())).view;
}

const glm::mat4& CCameraMgr::GetViewProjectionMatrix(std::int32_t relationship) {
    return _view.Group(CameraView::ConcreteRelationship(relationship, ModeIsOrthographic())).view_projection;
}

glm::mat4 CCameraMgr::GetViewModelMatrix(CTransform& transform, std::int32_t relationship) {
    return ViewModel(transform, relationship, CameraView::ConcreteRelationship(relationship, ModeIsOrthographic()));
}

glm::mat4 CCameraMgr::GetWVPMatrix(CTransform& transform, std::int32_t relationship) {
    // The mode is read once per query: drawables ask for thousands of these per frame.
    const std::int32_t concrete = CameraView::ConcreteRelationship(relationship, ModeIsOrthographic());
    return _view.Group(concrete).projection * ViewModel(transform, relationship, concrete);
}

// Both numbers are needed: concrete picks the matrix group, while the original relationship still
// tells whether the object is turned against the camera.
glm::mat4 CCameraMgr::ViewModel(CTransform& transform, std::int32_t relationship, std::int32_t concrete) {
    if (relationship != lock_y && relationship != lock_xy) {
        return _view.ViewModel(transform, relationship, concrete, Vec3(0.0f, 0.0f, 0.0f));
    }
    // Measured against the script camera even while the free camera is on.
    NCamera* camera = CurrentCamera();
    const Vec3 c = camera ? camera->CurrentTransform().GetRotation() : Vec3(0.0f, 0.0f, 0.0f);
    return _view.ViewModel(transform, relationship, concrete, c);
}

// Copies the pose only; the free camera keeps its own size and rotation flag.
void CCameraMgr::FreeCameraCopyFromCamera() {
    NCamera* camera = CurrentCamera();
    if (!camera) return;
    const CTransform& source = camera->CurrentTransform();
    _view.free_camera.SetPosition(source.GetPosition());
    _view.free_camera.SetRotation(source.GetRotation());
    _view.free_camera.SetScale(source.GetScale());
}

CCameraMgr::Pose CCameraMgr::GetFreeCameraPose() const {
    return Pose{_view.free_camera.GetPosition(), _view.free_camera.GetRotation(), _view.free_camera.GetScale()};
}

} // namespace kmr
