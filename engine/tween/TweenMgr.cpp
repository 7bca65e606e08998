#include "tween/TweenMgr.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include <pugixml.hpp>

#include "runtime/FrameRequest.h"
#include "runtime/CoreHelper.h"
#include "runtime/TimeMgr.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "scene/LineContext.h"
#include "scene/Obj.h"
#include "scene/State_Abstract.h"
#include "scene/TweenCtrl.h"
#include "scene/TweenInfo.h"
#include "script/LineText.h"
#include "state/ReadingVars.h"
#include "tween/Easing.h"
#include "tween/TweenServices.h"
#include "tween/TweenSync.h"

namespace kmr {

namespace {

bool IsRotation(TweenType type) {
    return type == TweenType::RotateX || type == TweenType::RotateY || type == TweenType::RotateZ;
}

bool IsReaderSkipping() { return CoreHelper::SysVars_Exists() && CoreHelper::ReadingVars().textReadMethod == 2; }

// A command whose name as written ends with "2" gives offsets: each run of its loop goes on
// from where the last one ended.
bool IsRelativeLoop(const TweenInfo& tweenInfo) {
    if (tweenInfo.tween_loop_cmd.empty()) return false;
    const std::vector<std::wstring> tokens = SplitTokens(tweenInfo.tween_loop_cmd);
    return !tokens.empty() && NHelper::EndsWithDigitTwo(tokens.front());
}

bool IsTileMove(TweenType type) { return type == TweenType::TileMoveX || type == TweenType::TileMoveY; }

// The check texts name the target's alternatives as the rest of the engine's reports do.
void ReportCheck(const char* condition, const char* function, int line) {
    ReportFailedCheck(condition, __FILE__, line, function, std::string());
    detail::BreakIfDebugging();
}

} // namespace

CTweenMgr::CTweenMgr() = default;

CTweenMgr::~CTweenMgr() = default;

// The objects' tween controllers live below the tween code and reach it through these steps.
// Each asks for the manager when called; without one it answers as no steps did: the tween does
// not advance, runs in the frame pass, binds to no parser and releases none.
void RegisterTweenSeams() {
    SetTweenCtrlSteps({
        .execTween = [](TweenInfo& tween, double step_ms) -> std::uint8_t {
            return CTweenMgr::Exists() ? CTweenMgr::GetInstance().execTween(tween, step_ms) : 0;
        },
        .IsFixedUpdateTween = [](const TweenInfo& tween) { return CTweenMgr::Exists() && tween.IsFixedUpdateTween(); },
        .BindSourceParser =
            [](TweenInfo& tween) {
                if (CTweenMgr::Exists()) tween.BindSourceParser();
            },
        .release_parser_sync_cmd_state_if_needed =
            [](const TweenInfo& tween) {
                return CTweenMgr::Exists() && release_parser_sync_cmd_state_if_needed(tween);
            },
    });
}

void RemoveTweenSeams() { SetTweenCtrlSteps({}); }

// ---------------------------------------------------------------------------------------------
// The queue and its passes

void CTweenMgr::pushExternalTween(TweenInfo tween, std::optional<std::int32_t> sourceParserId) {
    if (!(std::holds_alternative<std::wstring>(tween.target) && !std::get<std::wstring>(tween.target).empty())) {
        ReportCheck("std::holds_alternative<tstring>(tween.target) && !std::get<tstring>(tween.target).empty()", __func__,
                    __LINE__);
        return;
    }
    tween.BindSourceParser(sourceParserId);
    if (execTween(tween, 0) == 0) _queue.push_back(std::move(tween));
}

void CTweenMgr::Update() {
    const double step = CTimeMgr::Exists() ? CTimeMgr::GetInstance().GetDeltaUpdateMs() : 0;
    RunPass(false, step);
}

void CTweenMgr::Update_Fixed() {
    const double step = CTimeMgr::Exists() ? CTimeMgr::GetInstance().GetFixedUpdateLapseMs() : 0;
    RunPass(true, step);
}

void CTweenMgr::RunPass(bool fixedPass, double step_ms) {
    if (!LineContextPlayMode()) {
        // Editing: every tween was applied at its end when it was pushed. One still queued came
        // from a test play that has stopped; a parser that waits for it must not wait on.
        for (const TweenInfo& tween : _queue) release_parser_sync_cmd_state_if_needed(tween);
        _queue.clear();
        return;
    }
    // Compacted in place. The size is read again on every round, so a tween that a step pushes
    // is stepped in this pass as well, after the others; a push never invalidates the element
    // being stepped (a deque keeps its elements in place when it grows at the back).
    _skipping_this_pass = IsReaderSkipping();
    // A stepped tween may move what is shown (a camera, a value a text shows).
    if (!_queue.empty()) RequestFrame();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < _queue.size(); ++i) {
        TweenInfo& tween = _queue[i];
        if (tween.IsFixedUpdateTween() == fixedPass && execTween(tween, step_ms) != 0) continue;
        if (kept != i) _queue[kept] = std::move(_queue[i]);
        ++kept;
    }
    _queue.erase(_queue.begin() + static_cast<std::ptrdiff_t>(kept), _queue.end());
    _skipping_this_pass.reset();
}

// ---------------------------------------------------------------------------------------------
// One step

std::uint8_t CTweenMgr::execTween(TweenInfo& tweenInfo, double step_ms) {
    if (const auto* obj = std::get_if<NObj*>(&tweenInfo.target); obj && *obj == nullptr) {
        KMR_CHECK(std::get<NObj*>(tweenInfo.target) != nullptr);
        return 1;
    }
    if (const auto* name = std::get_if<std::wstring>(&tweenInfo.target); name && name->empty()) {
        ReportCheck("!std::get<tstring>(tweenInfo.target).empty()", __func__, __LINE__);
        return 1;
    }
    const bool playMode = LineContextPlayMode();
    // While editing, every tween that can end does so on this step. One that cannot (endless by
    // duration or by repetition) must not hold the preview's parser on a "." line.
    const auto goesOn = [&]() -> std::uint8_t {
        if (!playMode && release_parser_sync_cmd_state_if_needed(tweenInfo)) tweenInfo.isSyncCmd = false;
        return 0;
    };
    if (tweenInfo.duration.type == TweenInfo::DurationType::endless && !playMode) return goesOn();

    // A fresh tween began somewhere inside this frame, so it takes at most 1 ms of it; one that
    // replaced running tweens of its kind carries on their motion with the whole step.
    const double passedBefore = tweenInfo.passed_ms;
    if (tweenInfo.passed_ms != 0 || tweenInfo._replaced_running) {
        tweenInfo.passed_ms += step_ms;
    } else if (step_ms > 0) {
        tweenInfo.passed_ms += std::min(step_ms, 1.0);
    }

    bool jump = !playMode;
    if (playMode && tweenInfo.skip_condition == 0) jump = _skipping_this_pass ? *_skipping_this_pass : IsReaderSkipping();
    // The duration itself, never a rounded copy: a time just short of it would never end the
    // tween (3333.33... ms in single precision is below the double).
    double time = jump ? tweenInfo._duration_ms : tweenInfo.passed_ms;

    std::uint8_t applied = 0;
    bool finished = false;
    const bool nothingToDo = !tweenInfo.initVals.empty() && !tweenInfo.killEntityWhenDone &&
                             tweenInfo.initVals == tweenInfo.destVals;
    if (nothingToDo) {
        finished = true;
    } else if (jump && tweenInfo.tween_play_type != TweenPlayType::Once) {
        if (tweenInfo.tween_reps_dest < 0) {
            tweenInfo.passed_ms = 0;
            return goesOn();
        }
        finished = JumpRepeatingTween(tweenInfo, std::max(0.0, time - passedBefore), applied);
    } else {
        // A jump covers what is left of the run, so that what a step adds (a local move, a
        // speed) is not added again for the part already played.
        const double step = jump ? std::max(0.0, time - passedBefore) : step_ms;
        applied = applyTween(tweenInfo, time, step);
        finished = tweenInfo.HandleEnd(time);
        if (!finished && applied == 0) return goesOn();
    }

    KMR_LOG_INFO(L"[CTweenMgr::execTween] fin. name:{}, wanted-duration:{}ms, real-duration:{}ms, triggerLine:{} "
                 L"(tweenType:{})",
                 tweenInfo.GetTargetName(), tweenInfo._duration_ms, time, tweenInfo.trigger_line,
                 static_cast<int>(tweenInfo.tweenType));
    if (IsTileMove(tweenInfo.tweenType)) {
        if (auto* const* obj = std::get_if<NObj*>(&tweenInfo.target)) {
            GetTweenServices().FinishTileRoute((*obj)->GetAbstractState(NStateGetMethod::CURRENT));
        }
    }
    if (release_parser_sync_cmd_state_if_needed(tweenInfo)) {
        KMR_LOG_INFO(L"[CTweenMgr::execTween] SYNC_EXEC COMPLETE. name: '{}', duration: {}ms", tweenInfo.GetTargetName(),
                     time);
    }
    return tweenInfo.killEntityWhenDone || applied == 2 ? 2 : 1;
}

bool CTweenMgr::JumpRepeatingTween(TweenInfo& tweenInfo, double step, std::uint8_t& applied) {
    const double time = tweenInfo._duration_ms;
    // Where normal play would leave the target after the runs (or legs) still to come,
    // counting the current one.
    const std::int32_t remaining = std::max(1, tweenInfo.tween_reps_dest - std::max(0, tweenInfo.tween_reps_cur));
    TweenInfo end = tweenInfo;
    switch (tweenInfo.tween_play_type) {
    case TweenPlayType::Loop:
        if (IsRelativeLoop(tweenInfo)) {
            for (std::size_t i = 0; i < end.destVals.size() && i < end.initVals.size(); ++i) {
                const float from = end.initVals[i];
                const float to = end.destVals[i];
                if (from == kTweenKeepMarker || to == kTweenKeepMarker) continue;
                end.destVals[i] = static_cast<float>(from + static_cast<double>(remaining) * (to - from));
            }
        }
        break;
    case TweenPlayType::PingPong:
        // An even number of legs still to go ends where the current leg began.
        if (remaining % 2 == 0) end.destVals = end.initVals;
        break;
    default:
        KMR_CHECK_INFO(false, fmt::format(L"invalid configuration. tween_play_type: {}",
                                          static_cast<std::int32_t>(tweenInfo.tween_play_type)));
        return true;
    }
    applied = applyTween(end, time, step);
    tweenInfo.extra_data = end.extra_data;
    return true;
}

// ---------------------------------------------------------------------------------------------
// End of a run

bool TweenInfo::IsFixedUpdateTween() const {
    return duration.type != DurationType::total_time_ms && method != TweenMethod::Linear;
}

bool TweenInfo::HandleEnd(double& time) {
    if (duration.one_frame_only) return true;
    if (duration.type == DurationType::endless || duration.type == DurationType::total_time_ms_endless) return false;
    if (time < _duration_ms) return false;
    if (_duration_ms == 0) return true;
    if (tween_reps_dest >= 0) {
        ++tween_reps_cur;
        if (tween_reps_cur >= tween_reps_dest) return true;
    }
    switch (tween_play_type) {
    case TweenPlayType::Once:
        return true;
    case TweenPlayType::Loop: {
        passed_ms = 0;
        time = 0;
        const std::vector<float> oldInit = initVals;
        const std::vector<float> oldDest = destVals;
        if (IsRelativeLoop(*this)) {
            initVals = oldDest;
            for (std::size_t i = 0; i < destVals.size() && i < oldInit.size(); ++i) {
                destVals[i] = oldDest[i] + (oldDest[i] - oldInit[i]);
            }
        } else if (CTweenMgr::Exists()) {
            // Back to the start values for the next run.
            const double durationTime = duration.time;
            destVals = initVals;
            duration.time = 0;
            CTweenMgr::GetInstance().applyTween(*this, 0, 0);
            destVals = oldDest;
            duration.time = durationTime;
        }
        return false;
    }
    case TweenPlayType::PingPong:
        std::swap(initVals, destVals);
        passed_ms = 0;
        time = 0;
        return false;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Saved form

bool CTweenMgr::SaveToData(pugi::xml_node node) const {
    pugi::xml_node element = node.append_child("CTweenMgr");
    for (const TweenInfo& tween : _queue) tween.SaveToData(element);
    return true;
}

bool CTweenMgr::CreateFromData(const pugi::xml_node& node) {
    const pugi::xml_node element = node.child("CTweenMgr");
    if (!element) {
        ReportCheck("node", __func__, __LINE__);
        return false;
    }
    _queue.clear();
    return ReadQueue(element, _queue);
}

bool CTweenMgr::ReadFromData(const pugi::xml_node& node, QueueState& state) {
    const pugi::xml_node element = node.child("CTweenMgr");
    if (!element) {
        ReportCheck("node", __func__, __LINE__);
        return false;
    }
    return ReadQueue(element, state.queue);
}

bool CTweenMgr::ReadQueue(const pugi::xml_node& element, std::deque<TweenInfo>& queue) {
    for (pugi::xml_node child : element.children()) {
        if (child.type() != pugi::node_element) continue;
        std::unique_ptr<TweenInfo> tween = TweenInfo::CreateFromData(child);
        if (!tween) {
            KMR_CHECK(tween);
            return false;
        }
        queue.push_back(std::move(*tween));
    }
    return true;
}

void CTweenMgr::ExchangeState(QueueState& state) noexcept {
    _queue.swap(state.queue);
    std::swap(_loop_play_type, state.loop_play_type);
    std::swap(_loop_repetitions, state.loop_repetitions);
}

void CTweenMgr::SetLoopSettings(std::int32_t playType, std::int32_t repetitions) {
    _loop_play_type = playType;
    _loop_repetitions = repetitions;
}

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
