#pragma once
// CTweenMgr: the engine's tween manager. It keeps the queue of tweens whose target is a name
// (the variable tweens of varChange), steps that queue once per tick and once per fixed step,
// and provides execTween, the one step every tween of the engine goes through (the queue's and
// each object's tween controller's, which calls it through the steps RegisterTweenSeams installs).
// applyTween changes a tween's target once for the time that has passed.
//
// Step results: 0 the tween goes on, 1 it ends, 2 it ends and its target object is destroyed.
// Times are milliseconds: `time` is the elapsed time of the tween (its passed_ms, or its
// _duration_ms when it jumps to its end), `step_ms` the length of the current update.
// Engine thread only.

#include <cstdint>
#include <deque>
#include <optional>

#include "foundation/Singleton.h"
#include "scene/TweenInfo.h"

namespace pugi {
class xml_node;
}

namespace kmr {

class CTweenMgr : public CoreUtility::Singleton<CTweenMgr> {
public:
    CTweenMgr();
    ~CTweenMgr();

    // Takes a tween whose target is a variable name, binds it to its parser (the one with that
    // id, else the parser that is parsing) and steps it with 0 ms at once; it is queued only
    // when it did not finish on that step.
    void pushExternalTween(TweenInfo tween, std::optional<std::int32_t> sourceParserId = std::nullopt);
    // The frame pass (the tick's delta) and the fixed pass (the fixed lapse).
    void Update();
    void Update_Fixed();
    // One pass over the queue with the given step. Outside play mode it empties the queue. A
    // tween pushed during the pass is stepped in it too, after those that were there before.
    void RunPass(bool fixedPass, double step_ms);
    // One step of one tween, changed in place.
    std::uint8_t execTween(TweenInfo& tweenInfo, double step_ms);
    const std::deque<TweenInfo>& GetQueue() const { return _queue; }

    // The "CTweenMgr" element with one "TweenInfo" child per queued tween, in queue order.
    bool SaveToData(pugi::xml_node node) const;
    // Refills the queue from the node's "CTweenMgr" child. False when it is missing (queue
    // unchanged) or a child cannot be rebuilt (those before it stay queued).
    bool CreateFromData(const pugi::xml_node& node);
    // What a restore exchanges whole: the queue and the loop settings (a new manager's are the
    // defaults below).
    struct QueueState {
        std::deque<TweenInfo> queue;
        std::int32_t loop_play_type = 0;
        std::int32_t loop_repetitions = -1;
    };
    // Reads the node's "CTweenMgr" child into `state`'s queue, leaving the running queue alone.
    // False when it is missing or a tween cannot be rebuilt.
    static bool ReadFromData(const pugi::xml_node& node, QueueState& state);
    // Exchanges the running queue and loop settings with `state`.
    void ExchangeState(QueueState& state) noexcept;

    // The play type and repetitions that new tween commands take (see TweenHelper); the loop
    // command sets them around the command it wraps.
    void SetLoopSettings(std::int32_t playType, std::int32_t repetitions);
    std::int32_t GetLoopPlayType() const { return _loop_play_type; }
    std::int32_t GetLoopRepetitions() const { return _loop_repetitions; }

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

private:
    // A repeating tween jumped to its end: applies its end state after all its remaining runs
    // (or legs) and tells whether it has finished.
    bool JumpRepeatingTween(TweenInfo& tweenInfo, double step, std::uint8_t& applied);
    // Appends the element's tweens; false at the first that cannot be rebuilt.
    static bool ReadQueue(const pugi::xml_node& element, std::deque<TweenInfo>& queue);

    std::deque<TweenInfo> _queue;
    // The reader's skipping, read once for a whole pass; unset outside a pass.
    std::optional<bool> _skipping_this_pass;
    std::int32_t _loop_play_type = 0;
    std::int32_t _loop_repetitions = -1;
};

// The steps of the objects' tween controllers (scene/TweenCtrl.h), answered by the manager while
// it exists. Only the core's start-up registers them; the core removes them as the manager goes.
void RegisterTweenSeams();
void RemoveTweenSeams();

} // namespace kmr
