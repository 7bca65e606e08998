#include "input/ManipulateObj.h"

#include <algorithm>
#include <sstream>

#include "runtime/FrameRequest.h"
#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "runtime/TimeMgr.h"
#include "foundation/Log.h"
#include "input/InputMgr.h"
#include "render/CameraView.h"
#include "scene/ComponentContainer.h"
#include "scene/Obj.h"
#include "scene/ObjHelper.h"
#include "scene/Transform.h"
#include "state/Entities.h"
#include "state/CurrentState.h"

namespace kmr {

namespace {

std::string VectorText(const CoreMath::Vector3<float>& v) {
    std::ostringstream out;
    out << "(" << v.x() << ", " << v.y() << ", " << v.z() << ")";
    return out.str();
}

NObj* CameraObject() {
    if (!CoreHelper::SysVars_Exists()) return nullptr;
    return CoreHelper::Entities().pCamera.get();
}

} // namespace

std::unique_ptr<CComponent> CManipulateObj::Clone() const { return std::make_unique<CManipulateObj>(*this); }

void CManipulateObj::Update() {
    if (!HasContainer()) return;
    // The handle follows the pointer and the camera.
    RequestFrame();
    CComponentContainer* container = GetContainer();
    NObj* owner = container->GetOwnerObj();
    // The preview belongs to the editor; test play has no use for it.
    if (CoreHelper::IsPlayMode() && owner) owner->Destroy();

    if (_elapsed_ms < kIgnoreClicksMs && CTimeMgr::Exists())
        _elapsed_ms += static_cast<float>(CTimeMgr::GetInstance().GetDeltaUpdateMs());

    CTransform* transform = container->FindComponent<CTransform>();
    if (!transform) return;
    NObj* camera = CameraObject();
    CTransform* cameraTransform =
        camera ? camera->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CTransform>() : nullptr;

    const CameraView* view = CurrentCameraView();
    const bool freeCamera = view && view->free_camera_on.load();
    if (freeCamera) {
        // The free camera's own transform; TransformPoint only reads it.
        CTransform& free = const_cast<CTransform&>(view->free_camera);
        const Vec3 p = free.TransformPoint(_camera_relative_center_position);
        transform->SetCentreXY({p.x(), p.y()});
        transform->SetZ(CTransform::kZScaleInverse * p.z());
    } else if (cameraTransform) {
        const Vec3 p = cameraTransform->TransformPoint(_camera_relative_center_position);
        transform->SetCentreXY({p.x(), p.y()});
        transform->SetZ(CTransform::kZScaleInverse * p.z());
        KMR_LOG_INFO("_camera_relative_center_position: {}, result: {}", VectorText(_camera_relative_center_position),
                     VectorText(p));
    }

    // In front of an unturned 2D camera the object never goes behind the script's z limit.
    if (camera && cameraTransform && view && view->is_2d_camera && view->is_2d_camera(*camera)) {
        if (cameraTransform->GetRotation().y() == 0.0f)
            transform->SetZ(std::min(transform->GetZ(), 80.0f));
    }
    transform->InvalidateWorldMatrix();
}

bool CManipulateObj::UpdateInput() {
    CoreVars& corevars = CoreHelper::CoreVars();
    if (corevars.gameplaymode.load()) {
        KMR_CHECK(!corevars.gameplaymode);
        return false;
    }
    if (!CInputMgr::Exists() || !HasContainer()) return false;
    CInputMgr& input = CInputMgr::GetInstance();
    CTransform* transform = GetContainer()->FindComponent<CTransform>();

    if (_mode & kFollowMouse) {
        const CoreMath::Vector2<float> mouse = input.GetMousePosition();
        const CoreMath::Vector2<int> size =
            CurrentCameraView() ? CurrentCameraView()->backbuffer_size : CoreMath::Vector2<int>{0, 0};
        _camera_relative_center_position = CoreMath::Vector3<float>(
            mouse.x() - static_cast<float>(size.x()) * 0.5f, mouse.y() - static_cast<float>(size.y()) * 0.5f, -3.0f);
    }
    // The wheel's value (also known as GetMouseWheel), positive when turned up (away from the
    // author): up enlarges and down shrinks, as in every image viewer an author knows.
    if ((_mode & kWheelScales) && transform) {
        const int wheel = input.GetWheelDelta();
        const float step = wheel > 0 ? 10.0f : wheel < 0 ? -10.0f : 0.0f;
        if (step != 0.0f) {
            const Vec3 scale = transform->GetScale();
            transform->SetScale(Vec3(scale.x() + step, scale.y() + step, scale.z() + step));
        }
    }

    if (_elapsed_ms >= kIgnoreClicksMs && input.GetKmrKeyStateInfo(L"l.click").state == KeyState::down) {
        CoreVars::InsertPreview chosen;
        if (transform) {
            chosen.position = transform->GetPosition();
            chosen.percent = static_cast<std::int32_t>(transform->GetScale().x());
        }
        chosen.valid = true;
        chosen.sequence = _sequence;
        // Named here, on the engine thread, while the scene cannot change under the search.
        chosen.objectName = _namer ? _namer() : create_random_obj_name();
        // One whole record, so the editor's thread never reads a half-written choice. Nothing
        // else clears it: a waiting job tells a stale confirmation by its sequence number.
        corevars.insertPreview = chosen;
        if (NObj* owner = GetContainer()->GetOwnerObj()) owner->Destroy();
        KMR_LOG_INFO("chosen manipulate entity coordinates \n");
        return true;
    }
    return false;
}

} // namespace kmr
