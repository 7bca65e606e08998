// The free camera's steering: the editor's author flies it with the keys, the wheel and the
// mouse while it is on. It has no line history and is never saved.

#include <algorithm>

#include "runtime/CoreHelper.h"
#include "runtime/FrameRequest.h"
#include "runtime/TimeMgr.h"
#include "input/InputMgr.h"
#include "state/ScriptVars.h"
#include "world3d/CameraMgr.h"

namespace kmr {

namespace {

// Turning with the mouse, in degrees per unit of mouse movement.
constexpr float kMouseTurnDegrees = 0.2f;
// Zoom per second of wheel movement, as a fraction of the current scale.
constexpr double kWheelZoomPerSecond = 15.0;
// A slow tick (up to 1500 ms) must not zoom through zero in one step.
constexpr double kWheelZoomMaxPerTick = 0.5;
constexpr float kMinScalePercent = 1.0f;

double MouseDelta(const wchar_t* name) {
    if (!CoreHelper::SysVars_Exists()) return 0.0;
    const auto& vars = CoreHelper::ScriptVars().Variables.getCurVal(false).Get();
    const auto found = vars.find(name);
    return found == vars.end() ? 0.0 : found->second.GetNumber();
}

} // namespace

void CCameraMgr::UpdateFreeCamera() {
    if (!_view.free_camera_on.load()) return;
    UpdateFreeCamera(CTimeMgr::Exists() ? CTimeMgr::GetInstance().GetDeltaUpdateMs() : 0.0);
}

void CCameraMgr::UpdateFreeCamera(double dt_ms) {
    if (!_view.free_camera_on.load() || !CInputMgr::Exists()) return;
    // Moved by held keys, which send no further events.
    RequestFrame();
    CInputMgr& input = CInputMgr::GetInstance();
    const auto pressed = [&input](const wchar_t* key) {
        return input.GetKmrKeyStateInfo(key).state == KeyState::pressed;
    };
    CTransform& camera = _view.free_camera;
    const Vec3 scale = camera.GetScale();
    const bool shift = pressed(L"shift.l") || pressed(L"shift.r");

    if (pressed(L"wheel.click")) {
        const float dx = static_cast<float>(MouseDelta(L"vn_mouse_delta_x"));
        const float dy = static_cast<float>(MouseDelta(L"vn_mouse_delta_y"));
        if (shift) {
            // The pan follows the mouse on screen whatever the zoom.
            const float sx = std::max(scale.x(), kMinScalePercent) / 100.0f;
            const float sy = std::max(scale.y(), kMinScalePercent) / 100.0f;
            camera.LocalOffsetToPosition(Vec3(-dx / sx, -dy / sy, 0.0f));
        } else {
            const Vec3 r = camera.GetRotation();
            camera.SetRotation(Vec3(r.x() - kMouseTurnDegrees * dy, r.y() + kMouseTurnDegrees * dx, r.z()));
        }
    }

    const double seconds = dt_ms / 1000.0;
    const float a = static_cast<float>(seconds * _free_camera_speed);
    const float g = a * CTransform::kZScale;
    // One action per tick, the first key in this order that is held.
    if (pressed(L"w")) {
        camera.LocalOffsetToPosition(Vec3(0.0f, 0.0f, -g));
    } else if (pressed(L"s")) {
        camera.LocalOffsetToPosition(Vec3(0.0f, 0.0f, g));
    } else if (pressed(L"a")) {
        camera.LocalOffsetToPosition(Vec3(-g, 0.0f, 0.0f));
    } else if (pressed(L"d")) {
        camera.LocalOffsetToPosition(Vec3(g, 0.0f, 0.0f));
    } else if (pressed(L"r")) {
        camera.LocalOffsetToPosition(Vec3(0.0f, -g, 0.0f));
    } else if (pressed(L"f")) {
        camera.LocalOffsetToPosition(Vec3(0.0f, g, 0.0f));
    } else if (pressed(L"q")) {
        const Vec3 r = camera.GetRotation();
        camera.SetRotation(Vec3(r.x(), r.y(), r.z() - a));
    } else if (pressed(L"e")) {
        const Vec3 r = camera.GetRotation();
        camera.SetRotation(Vec3(r.x(), r.y(), r.z() + a));
    }

    // Only the sign of the wheel counts.
    const int wheel = input.GetWheelDelta();
    if (wheel == 0) return;
    const float k = static_cast<float>(std::min(seconds * kWheelZoomPerSecond, kWheelZoomMaxPerTick));
    const float factor = wheel < 0 ? 1.0f - k : 1.0f + k;
    camera.SetScale(Vec3(std::max(scale.x() * factor, kMinScalePercent), std::max(scale.y() * factor, kMinScalePercent),
                         scale.z()));
}

} // namespace kmr
