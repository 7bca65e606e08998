// The appliers of CTweenMgr: one step of each tween kind.

#include <algorithm>
#include <cmath>
#include <variant>

#include "foundation/Log.h"
#include "scene/Colour.h"
#include "scene/LineContext.h"
#include "scene/Obj.h"
#include "scene/Playable.h"
#include "scene/State_Abstract.h"
#include "scene/Transform.h"
#include "scene/TweenInfo.h"
#include "script/ParserMgr.h"
#include "tween/ColourHSL.h"
#include "tween/TweenMgr.h"
#include "tween/TweenServices.h"
#include "tween/TweenSupport.h"
#include "vars/Token.h"
#include "vars/VNVar.h"
#include "vars/VariableSources.h"

// A failed value check ends the tween; the target keeps what it had.
#define KMR_TWEEN_REQUIRE(cond) \
    do {                        \
        if (!(cond)) {          \
            KMR_CHECK(cond);    \
            return 1;           \
        }                       \
    } while (false)

namespace kmr {

namespace {

using Vec3f = CoreMath::Vector3<float>;

// The object's state record, or null when the target is no object (reported, naming the
// applier) or a null one.
NState_Abstract* TargetState(const TweenInfo& tweenInfo, NStateGetMethod method, const char* function) {
    if (!std::holds_alternative<NObj*>(tweenInfo.target)) {
        ReportFailedCheck("std::holds_alternative<NObj*>(tweenInfo.target)", __FILE__, __LINE__, function, std::string());
        detail::BreakIfDebugging();
        return nullptr;
    }
    NObj* obj = std::get<NObj*>(tweenInfo.target);
    return obj ? &obj->GetAbstractState(method) : nullptr;
}

// A whole number in [0, top]: out-of-range results of overshooting curves stop at the ends
// instead of wrapping round (a back or elastic curve would otherwise make alpha flicker).
float TruncateClamped(double value, double top) {
    if (!(value > 0.0)) return 0.0f;
    if (value >= top) return static_cast<float>(top);
    return static_cast<float>(std::trunc(value));
}

// Whether a contact code stops a movement of `moved` along the axis (0 x, 1 y, 2 z).
bool Opposes(int code, int axis, float moved) {
    if (code != 2 * axis + 1 && code != 2 * axis + 2) return false;
    return code % 2 == 1 ? moved > 0.0f : moved < 0.0f;
}

float StepSeconds(double step_ms) { return static_cast<float>(step_ms / 1000.0); }

// Whether the record has the first value that the one-channel appliers read; a record without
// one ends instead of reading past its vectors.
bool HasFirstValues(const TweenInfo& tweenInfo) { return !tweenInfo.initVals.empty() && !tweenInfo.destVals.empty(); }

// The first value of each vector, as every one-channel applier reads them.
double Start(const TweenInfo& tweenInfo) { return tweenInfo.initVals[0]; }
double Dest(const TweenInfo& tweenInfo) { return tweenInfo.destVals[0]; }

// A variable is looked for where the tween's own script keeps it: the parser that started the
// tween, not whichever parser happens to run when the pass comes, then the system state. The
// store that holds it is opened for writing at the current line; a parser's store only when it
// holds the name, so that a tween of a shared variable adds no version to the script's own.
VNVar* FindTweenVariable(const TweenInfo& tweenInfo, const std::wstring& name) {
    if (CParserMgr::Exists()) {
        if (auto parser = CParserMgr::GetInstance().FindParserById(tweenInfo.source_script_id)) {
            if (parser->Variables.getCurValInPlace(true).vars.contains(name)) {
                return &parser->Variables.getCurValForWrite().vars.at(name);
            }
        }
    }
    return variable_sources::FindSystemVariable(name, true);
}

} // namespace

std::uint8_t CTweenMgr::applyTween_Colour(TweenInfo& tweenInfo, double time, double) {
    NState_Abstract* state = TargetState(tweenInfo, NStateGetMethod::CURRENT, __func__);
    if (!state || !state->HasComponent<CColour>()) return 1;
    CColour& component = *state->GetComponent<CColour>();
    CoreMath::Colour colour = component.GetColour();
    float* channels[4] = {&colour.r, &colour.g, &colour.b, &colour.a};
    // A record with fewer channels leaves the missing ones alone rather than read past its end.
    const size_t count = std::min({size_t{4}, tweenInfo.initVals.size(), tweenInfo.destVals.size()});
    for (size_t i = 0; i < count; ++i) {
        const double start = tweenInfo.initVals[i];
        const double dest = tweenInfo.destVals[i];
        if (start == kTweenKeepMarker || dest == kTweenKeepMarker) continue;
        *channels[i] = TruncateClamped(GetTweenedValue(tweenInfo, time, *channels[i], start, dest, tweenInfo._duration_ms), 255.0);
    }
    component.SetColour(colour);
    return 0;
}

std::uint8_t CTweenMgr::applyTween_HSL(TweenInfo& tweenInfo, double time, double) {
    NState_Abstract* state = TargetState(tweenInfo, NStateGetMethod::CURRENT, __func__);
    if (!state || !state->HasComponent<CColour>()) return 1;
    CColour& component = *state->GetComponent<CColour>();
    const CoreMath::Colour own = component.GetColour();
    const ColourHSL current = ColourHSL::FromColour(own);
    double values[3] = {current.h, current.s, current.l};
    const size_t count = std::min({size_t{3}, tweenInfo.initVals.size(), tweenInfo.destVals.size()});
    for (size_t i = 0; i < count; ++i) {
        values[i] = std::trunc(GetTweenedValue(tweenInfo, time, static_cast<float>(values[i]), tweenInfo.initVals[i],
                                               tweenInfo.destVals[i], tweenInfo._duration_ms));
    }
    CoreMath::Colour colour =
        ColourHSL(static_cast<float>(values[0]), static_cast<float>(values[1]), static_cast<float>(values[2])).ToColour();
    colour.a = own.a;
    component.SetColour(colour);
    return 0;
}

std::uint8_t CTweenMgr::applyTween_Speed(TweenInfo& tweenInfo, double time, double step_ms) {
    if (!LineContextPlayMode()) return 0;
    NState_Abstract* state = TargetState(tweenInfo, NStateGetMethod::PUSH, __func__);
    if (!state || !state->HasComponent<CTransform>()) return 1;
    KMR_TWEEN_REQUIRE(tweenInfo.destVals.size() == 1);
    KMR_TWEEN_REQUIRE(tweenInfo.extra_data.size() == 1);
    CTransform& transform = *state->GetComponent<CTransform>();
    const int axis = static_cast<int>(tweenInfo.tweenType) - static_cast<int>(TweenType::SpeedX);
    // The present value is the start, so the linear rule never holds the speed back.
    const auto speed = static_cast<float>(GetTweenedValue(tweenInfo, time, tweenInfo.initVals[0], Start(tweenInfo),
                                                          Dest(tweenInfo), tweenInfo._duration_ms));
    const Vec3f old = transform.GetPositionRaw();
    Vec3f moved = old;
    const float delta = speed * StepSeconds(step_ms);
    AxisValue(moved, axis) += delta;
    transform.SetPositionRaw(moved);
    const CollisionStop stop = position_xyz_after_any_immovable_collision(*state, old, moved, tweenInfo);
    const bool stopped = Opposes(stop.direction, axis, delta);
    transform.SetPositionRaw(stopped ? stop.position : moved);
    return stopped ? 1 : 0;
}

std::uint8_t CTweenMgr::applyTween_Acceleration(TweenInfo& tweenInfo, double time, double step_ms) {
    if (!LineContextPlayMode()) return 0;
    NState_Abstract* state = TargetState(tweenInfo, NStateGetMethod::PUSH, __func__);
    if (!state || !state->HasComponent<CTransform>()) return 1;
    KMR_TWEEN_REQUIRE(tweenInfo.destVals.size() == 1);
    KMR_TWEEN_REQUIRE(tweenInfo.extra_data.size() == 3);
    CTransform& transform = *state->GetComponent<CTransform>();
    const int axis = static_cast<int>(tweenInfo.tweenType) - static_cast<int>(TweenType::AccelerationX);
    const auto acceleration = static_cast<float>(GetTweenedValue(
        tweenInfo, time, tweenInfo.initVals[0], Start(tweenInfo), Dest(tweenInfo), tweenInfo._duration_ms));
    const float t = StepSeconds(step_ms);
    const float u = tweenInfo.extra_data[0];
    const float w = acceleration * t + u;
    tweenInfo.extra_data[0] = w;
    const Vec3f old = transform.GetPositionRaw();
    Vec3f moved = old;
    AxisValue(moved, axis) += TweenHelper::TrapezoidDistance(u, w, t);
    transform.SetPositionRaw(moved);
    const CollisionStop stop = position_xyz_after_any_immovable_collision(*state, old, moved, tweenInfo);
    const std::set<int> flags = DirectionBitsToSet(tweenInfo.extra_data[1]);
    const auto has = [&](int bit) { return flags.count(bit) != 0; };
    if ((stop.direction == 1 || stop.direction == 2) && (has(StopOnCollisionXPlus) || has(StopOnCollisionXMinus))) {
        tweenInfo.extra_data[0] = 0.0f;
    }
    if ((stop.direction == 3 || stop.direction == 4) && (has(StopOnCollisionYPlus) || has(StopOnCollisionYMinus))) {
        tweenInfo.extra_data[0] = 0.0f;
    }
    // A stopped object stays where it was before this step.
    transform.SetPositionRaw(tweenInfo.extra_data[0] == 0.0f ? old : stop.position);
    return 0;
}

std::uint8_t CTweenMgr::applyTween_Jump(TweenInfo& tweenInfo, double, double step_ms) {
    if (!LineContextPlayMode()) return 0;
    NState_Abstract* state = TargetState(tweenInfo, NStateGetMethod::PUSH, __func__);
    if (!state || !state->HasComponent<CTransform>()) return 1;
    KMR_TWEEN_REQUIRE(tweenInfo.initVals.size() == 2);
    KMR_TWEEN_REQUIRE(tweenInfo.extra_data.size() == 3);
    CTransform& transform = *state->GetComponent<CTransform>();
    const float t = StepSeconds(step_ms);
    const float u = tweenInfo.extra_data[0];
    const float w = t * tweenInfo.initVals[1] + u;
    tweenInfo.extra_data[0] = w;
    const float displacement = TweenHelper::TrapezoidDistance(u, w, t);
    const Vec3f old = transform.GetPositionRaw();
    Vec3f moved = old;
    moved.y() += displacement;
    transform.SetPositionRaw(moved);
    const CollisionStop stop = position_xyz_after_any_immovable_collision(*state, old, moved, tweenInfo);
    const float end_direction = tweenInfo.extra_data[1];
    const float stop_direction = tweenInfo.extra_data[2];
    std::uint8_t result = 0;
    if (stop.direction == 4 && displacement < 0.0f) {
        if (end_direction < 0.0f) {
            result = 1;
        } else if (stop_direction < 0.0f) {
            tweenInfo.extra_data[0] = 0.0f;
        }
    } else if (stop.direction == 3 && displacement > 0.0f) {
        if (end_direction > 0.0f) {
            result = 1;
        } else if (stop_direction > 0.0f) {
            tweenInfo.extra_data[0] = 0.0f;
        }
    }
    transform.SetPositionRaw(stop.direction != 0 ? stop.position : moved);
    return result;
}

std::uint8_t CTweenMgr::applyTween_Move(TweenInfo& tweenInfo, double time, double) {
    NState_Abstract* state = TargetState(tweenInfo, NStateGetMethod::CURRENT, __func__);
    if (!state || !state->HasComponent<CTransform>()) return 1;
    if (!HasFirstValues(tweenInfo)) return 1;
    CTransform& transform = *state->GetComponent<CTransform>();
    const Vec3f old = transform.GetPositionRaw();
    Vec3f moved = old;
    int axis = 0;
    const auto tweened = [&](float current) {
        return GetTweenedValue(tweenInfo, time, current, Start(tweenInfo), Dest(tweenInfo), tweenInfo._duration_ms);
    };
    switch (tweenInfo.tweenType) {
    case TweenType::MoveX:
    case TweenType::MoveY:
    case TweenType::MoveZ:
        axis = static_cast<int>(tweenInfo.tweenType) - static_cast<int>(TweenType::MoveX);
        AxisValue(moved, axis) = static_cast<float>(tweened(AxisValue(old, axis)));
        break;
    case TweenType::MoveLayer:
        axis = 2;
        moved.z() = static_cast<float>(tweened(old.z() * CTransform::kZScaleInverse) * CTransform::kZScale);
        break;
    default:
        KMR_CHECK_INFO(false, fmt::format(L"invalid tween type: '{}'", static_cast<int>(tweenInfo.tweenType)));
        return 1;
    }
    const float delta = AxisValue(moved, axis) - AxisValue(old, axis);
    transform.SetPositionRaw(moved);
    const CollisionStop stop = position_xyz_after_any_immovable_collision(*state, old, moved, tweenInfo);
    const std::uint8_t result = Opposes(stop.direction, axis, delta) ? 1 : 0;
    transform.SetPositionRaw(stop.position);
    // Moving the cursor object in play mode moves the pointer the player holds as well.
    NObj* obj = std::get<NObj*>(tweenInfo.target);
    if (LineContextPlayMode() && GetTweenServices().IsMouseCursor(*obj)) {
        GetTweenServices().WarpMouse(transform.GetPositionXY());
    }
    return result;
}

std::uint8_t CTweenMgr::applyTween_LocalMove(TweenInfo& tweenInfo, double time, double step_ms) {
    NState_Abstract* state = TargetState(tweenInfo, NStateGetMethod::CURRENT, __func__);
    if (!state || !state->HasComponent<CTransform>()) return 1;
    if (!HasFirstValues(tweenInfo)) return 1;
    CTransform& transform = *state->GetComponent<CTransform>();
    const int axis = static_cast<int>(tweenInfo.tweenType) - static_cast<int>(TweenType::LocalMoveX);
    const double distance = Dest(tweenInfo);
    const double duration = tweenInfo._duration_ms;
    double length = 0;
    if (tweenInfo.duration.type == TweenInfo::DurationType::endless) {
        length = step_ms / 1000.0 * distance;  // the value is a speed in units per second
    } else if (duration > 0) {
        // The share of the way this step covers: over the whole run the steps add up to exactly
        // the distance, however the steps fall.
        const auto progress = [&](double at) { return std::clamp(at / duration, 0.0, 1.0); };
        length = distance * (progress(time) - progress(time - step_ms));
    } else {
        length = distance;
    }
    const Vec3f old = transform.GetPositionRaw();
    Vec3f offset(0.0f, 0.0f, 0.0f);
    AxisValue(offset, axis) = static_cast<float>(length);
    transform.LocalOffsetToPosition(offset);
    Vec3f sign(0.0f, 0.0f, 0.0f);
    AxisValue(sign, axis) = distance > 0 ? 1.0f : (distance < 0 ? -1.0f : 0.0f);
    const Vec3f direction = transform.TransformVector(sign, Vec3f(0.0f, 0.0f, 0.0f));
    const Vec3f moved = transform.GetPositionRaw();
    const CollisionStop stop = position_xyz_after_any_immovable_collision(*state, old, moved, tweenInfo);
    const int stop_axis = (stop.direction - 1) / 2;
    const bool stopped = stop.direction != 0 && Opposes(stop.direction, stop_axis, AxisValue(direction, stop_axis));
    transform.SetPositionRaw(stopped ? stop.position : moved);
    return stopped ? 1 : 0;
}

std::uint8_t CTweenMgr::applyTween_TileMove(TweenInfo& tweenInfo, double time, double) {
    NState_Abstract* state = TargetState(tweenInfo, NStateGetMethod::CURRENT, __func__);
    if (!state || !state->HasComponent<CTransform>()) return 1;
    if (!HasFirstValues(tweenInfo)) return 1;
    CTransform& transform = *state->GetComponent<CTransform>();
    const bool along_x = tweenInfo.tweenType == TweenType::TileMoveX;
    CoreMath::Vector2<float> xy = transform.GetPositionXY();
    float& coordinate = along_x ? xy.x() : xy.y();
    coordinate = static_cast<float>(
        GetTweenedValue(tweenInfo, time, coordinate, Start(tweenInfo), Dest(tweenInfo), tweenInfo._duration_ms));
    transform.SetPositionXY(xy);

    TweenServices& services = GetTweenServices();
    const std::optional<TileRouteHead> head = services.PeekTileRoute(*state);
    if (!head) return 0;
    const std::optional<WalkAreaTile> tile = services.GetWalkAreaPixel(head->tile.x(), head->tile.y());
    if (!tile) return 0;
    const Vec3f centre = transform.GetLocalCentre();
    const float distance = along_x
                               ? std::abs(centre.x() - head->offset_from_tile_center.x() - tile->centre.x())
                               : std::abs(centre.y() - head->offset_from_tile_center.y() - tile->centre.y());
    const float quarter = (along_x ? tile->tile_size.x() : tile->tile_size.y()) * 0.25f;
    if (quarter > distance) services.AdvanceTileRoute(*state);
    return 0;
}

// Rotation and zoom: one axis of a three-value property of the transform, read and written
// whole through the given accessors.
namespace {

template <Vec3f (CTransform::*Get)() const, void (CTransform::*Set)(const Vec3f&)>
std::uint8_t TweenTransformAxis(TweenInfo& tweenInfo, double time, TweenType firstKind, const char* function) {
    NState_Abstract* state = TargetState(tweenInfo, NStateGetMethod::CURRENT, function);
    if (!state || !state->HasComponent<CTransform>()) return 1;
    if (!HasFirstValues(tweenInfo)) return 1;
    CTransform& transform = *state->GetComponent<CTransform>();
    const int axis = static_cast<int>(tweenInfo.tweenType) - static_cast<int>(firstKind);
    Vec3f values = (transform.*Get)();
    AxisValue(values, axis) = static_cast<float>(CTweenMgr::GetTweenedValue(
        tweenInfo, time, AxisValue(values, axis), Start(tweenInfo), Dest(tweenInfo), tweenInfo._duration_ms));
    (transform.*Set)(values);
    return 0;
}

} // namespace

std::uint8_t CTweenMgr::applyTween_Rotate(TweenInfo& tweenInfo, double time, double) {
    // SetRotation wraps into 0 to 360; the curve itself is never bound, so 0 to 720 turns twice.
    return TweenTransformAxis<&CTransform::GetRotation, &CTransform::SetRotation>(tweenInfo, time, TweenType::RotateX,
                                                                                  __func__);
}

std::uint8_t CTweenMgr::applyTween_Zoom(TweenInfo& tweenInfo, double time, double) {
    return TweenTransformAxis<&CTransform::GetScale, &CTransform::SetScale>(tweenInfo, time, TweenType::ZoomX, __func__);
}

std::uint8_t CTweenMgr::applyTween_Volume(TweenInfo& tweenInfo, double time, double) {
    NState_Abstract* state = TargetState(tweenInfo, NStateGetMethod::CURRENT, __func__);
    if (!state || !state->HasComponent<CVolume>()) return 1;
    const auto& initVals = tweenInfo.initVals;
    KMR_TWEEN_REQUIRE(initVals.size() == 1);
    CVolume& volume = *state->GetComponent<CVolume>();
    // Volumes are percent and may go above 100 (up to the sources' gain limit of 10, 1000 %).
    volume.val = TruncateClamped(
        GetTweenedValue(tweenInfo, time, volume.val, Start(tweenInfo), Dest(tweenInfo), tweenInfo._duration_ms), 1000.0);
    return 0;
}

std::uint8_t CTweenMgr::applyTween_VarChange(TweenInfo& tweenInfo, double time, double) {
    KMR_TWEEN_REQUIRE(std::holds_alternative<std::wstring>(tweenInfo.target));
    const std::wstring& name = std::get<std::wstring>(tweenInfo.target);
    // Looked up once per step: a pass may hold thousands of variable tweens.
    VNVar* variable = FindTweenVariable(tweenInfo, name);
    if (!variable) {
        KMR_LOG_ERROR(L"var: '{}' does not exist", name);
        return 1;
    }
    if (!variable->value || !variable->value->IsNumber()) {
        KMR_LOG_ERROR(L"var: '{}' type is not a number", name);
        return 1;
    }
    const auto& initVals = tweenInfo.initVals;
    KMR_TWEEN_REQUIRE(initVals.size() == 1);
    Calc::Token& token = *variable->value;
    const double value = GetTweenedValue(tweenInfo, time, static_cast<float>(token.number), Start(tweenInfo),
                                         Dest(tweenInfo), tweenInfo._duration_ms);
    if (token.type == Calc::TokenType::INTEGER) {
        // An integer holds whole numbers only; anything else would print and compare wrongly.
        token.number = std::clamp(std::trunc(value), -2147483648.0, 2147483647.0);
    } else {
        token.number = value;
    }
    return 0;
}

std::uint8_t CTweenMgr::applyTween_Shader(TweenInfo& tweenInfo, double, double) {
    if (!TargetState(tweenInfo, NStateGetMethod::CURRENT, __func__)) return 1;
    const auto& initVals = tweenInfo.initVals;
    KMR_TWEEN_REQUIRE(initVals.size() == 1);
    return 0;
}

std::uint8_t CTweenMgr::applyTween_DelayedDestroy(TweenInfo& tweenInfo, double time, double) {
    KMR_TWEEN_REQUIRE(tweenInfo.duration.type == TweenInfo::DurationType::total_time_ms);
    return time >= tweenInfo.duration.time ? 2 : 0;
}

} // namespace kmr
