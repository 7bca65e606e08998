#include "tween/TweenMgr.h"

#include <algorithm>

#include "foundation/Log.h"
#include "tween/Easing.h"
#include "tween/TweenInfo.h"

namespace kmr {

namespace {

bool IsRotation(TweenType type) {
    return type == TweenType::RotateX || type == TweenType::RotateY || type == TweenType::RotateZ;
}

} // namespace

CTweenMgr::CTweenMgr() = default;
CTweenMgr::~CTweenMgr() = default;

double CTweenMgr::GetTweenedValue(const TweenInfo& tweenInfo, double time, float current, double start, double dest,
                                  double duration) {
    constexpr double keep = kTweenKeepMarker;
    if (start == keep || dest == keep) return current;
    if (duration <= 0 || time >= duration) return dest;
    const double x = time / duration;
    if (tweenInfo.method != TweenMethod::Linear || IsRotation(tweenInfo.tweenType)) {
        return EaseByMethod(tweenInfo.method, x) * (dest - start) + start;
    }
    const double v = EaseLinear(x) * (dest - start) + start;
    if (dest > start) return std::min(dest, std::max(static_cast<double>(current), v));
    return std::max(dest, std::min(static_cast<double>(current), v));
}

std::uint8_t CTweenMgr::applyTween(TweenInfo& tweenInfo, double time, double step_ms) {
    if (tweenInfo.initVals.size() != tweenInfo.destVals.size()) {
        KMR_CHECK(tweenInfo.initVals.size() == tweenInfo.destVals.size());
        return 1;
    }
    if (tweenInfo.method == TweenMethod::Idle) return 0;
    switch (tweenInfo.tweenType) {
    case TweenType::MoveX:
    case TweenType::MoveY:
    case TweenType::MoveZ:
    case TweenType::MoveLayer:
        return applyTween_Move(tweenInfo, time, step_ms);
    case TweenType::LocalMoveX:
    case TweenType::LocalMoveY:
    case TweenType::LocalMoveZ:
        return applyTween_LocalMove(tweenInfo, time, step_ms);
    case TweenType::TileMoveX:
    case TweenType::TileMoveY:
        return applyTween_TileMove(tweenInfo, time, step_ms);
    case TweenType::SpeedX:
    case TweenType::SpeedY:
    case TweenType::SpeedZ:
        return applyTween_Speed(tweenInfo, time, step_ms);
    case TweenType::AccelerationX:
    case TweenType::AccelerationY:
    case TweenType::AccelerationZ:
        return applyTween_Acceleration(tweenInfo, time, step_ms);
    case TweenType::Colour:
        return applyTween_Colour(tweenInfo, time, step_ms);
    case TweenType::HSL:
        return applyTween_HSL(tweenInfo, time, step_ms);
    case TweenType::RotateX:
    case TweenType::RotateY:
    case TweenType::RotateZ:
        return applyTween_Rotate(tweenInfo, time, step_ms);
    case TweenType::ZoomX:
    case TweenType::ZoomY:
    case TweenType::ZoomZ:
        return applyTween_Zoom(tweenInfo, time, step_ms);
    case TweenType::Volume:
        return applyTween_Volume(tweenInfo, time, step_ms);
    case TweenType::Shader:
        return applyTween_Shader(tweenInfo, time, step_ms);
    case TweenType::VarChange:
        return applyTween_VarChange(tweenInfo, time, step_ms);
    case TweenType::DelayedDestroy:
        return applyTween_DelayedDestroy(tweenInfo, time, step_ms);
    case TweenType::Jump:
        return applyTween_Jump(tweenInfo, time, step_ms);
    case TweenType::Idle:
        return 0;
    default:
        // The record keeps running without effect until its time is up.
        KMR_CHECK(false);
        return 0;
    }
}

} // namespace kmr
