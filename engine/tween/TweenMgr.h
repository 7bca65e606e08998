#pragma once
// CTweenMgr: the engine's tween manager. This part holds one step of a tween: applyTween changes
// the tween's target once (a position, an angle, a scale, a colour, a volume, a variable) for
// the time that has passed, and answers whether the tween goes on. Deciding when to step and
// what to do at a tween's end belongs to the caller.
//
// Step results: 0 the tween goes on, 1 it ends, 2 it ends and its target object is destroyed.
// Times are milliseconds: `time` is the elapsed time of the tween (its passed_ms, or its
// _duration_ms when it is finished at once), `step_ms` the length of the current update.
// Engine thread only.

#include <cstdint>

#include "foundation/Singleton.h"

namespace kmr {

struct TweenInfo;

class CTweenMgr : public CoreUtility::Singleton<CTweenMgr> {
public:
    CTweenMgr();
    ~CTweenMgr();

    std::uint8_t applyTween(TweenInfo& tweenInfo, double time, double step_ms);

    // The channel's value at `time`. A keep marker in start or destination keeps `current`; at
    // or past the duration the destination comes exactly. Linear tweens (but rotations) never
    // move a value back past where something else has put it, nor past the destination.
    static double GetTweenedValue(const TweenInfo& tweenInfo, double time, float current, double start, double dest,
                                  double duration);

    std::uint8_t applyTween_Colour(TweenInfo& tweenInfo, double time, double step_ms);
    std::uint8_t applyTween_HSL(TweenInfo& tweenInfo, double time, double step_ms);
    // Speed, acceleration and jump act only in play mode, on the version of the current line.
    std::uint8_t applyTween_Speed(TweenInfo& tweenInfo, double time, double step_ms);
    std::uint8_t applyTween_Acceleration(TweenInfo& tweenInfo, double time, double step_ms);
    std::uint8_t applyTween_Move(TweenInfo& tweenInfo, double time, double step_ms);
    std::uint8_t applyTween_LocalMove(TweenInfo& tweenInfo, double time, double step_ms);
    std::uint8_t applyTween_TileMove(TweenInfo& tweenInfo, double time, double step_ms);
    std::uint8_t applyTween_Rotate(TweenInfo& tweenInfo, double time, double step_ms);
    std::uint8_t applyTween_Zoom(TweenInfo& tweenInfo, double time, double step_ms);
    std::uint8_t applyTween_Volume(TweenInfo& tweenInfo, double time, double step_ms);
    std::uint8_t applyTween_VarChange(TweenInfo& tweenInfo, double time, double step_ms);
    // No command makes a shader tween yet: the record is checked and nothing changes.
    std::uint8_t applyTween_Shader(TweenInfo& tweenInfo, double time, double step_ms);
    std::uint8_t applyTween_DelayedDestroy(TweenInfo& tweenInfo, double time, double step_ms);
    std::uint8_t applyTween_Jump(TweenInfo& tweenInfo, double time, double step_ms);
};

} // namespace kmr
