// The transform tween commands: move and its axis forms, layer, localmove, rotate, zoom, speed,
// acceleration and jumpy. Each reads its targets and values from the line and hands one tween per
// driven property to every target's tween controller, in the target's state version at the
// current line. A name ending in "2" (move2, rotate2, ...) takes the values as offsets.

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/CmdHandlerCommon.h"
#include "commands/CmdHandlerTween.h"
#include "commands/CommandHandlers.h"
#include "commands/ObjectCreation.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "scene/Obj.h"
#include "scene/State_Abstract.h"
#include "scene/Transform.h"
#include "scene/TweenCtrl.h"
#include "scene/TweenInfo.h"
#include "script/CommandHelper.h"
#include "script/CommandOptions.h"
#include "tween/TweenHelper.h"

namespace kmr::NCommands {

namespace {

// A percent token ("150%") read without its sign character.
std::optional<float> PercentAt(const NHelper::TokenView& view, std::int32_t index) {
    // The check has to come first: it establishes that the last character is the sign that gets
    // cut off. The result stays in percent, so "150%" gives 150 and not 1.5. Execute_zoom also
    // relies on the empty result to find out how many axes were given.
    if (!NHelper::CheckTokensArePercents(view, {index})) return std::nullopt;
    const std::wstring& token = view[index];
    return ToFloat(token.substr(0, token.size() - 1));
}

// The target's state at this line, when it has a transform to drive.
NState_Abstract* TransformState(NObj& obj) {
    // Both components are required, because Start uses the tween controller without testing it.
    // Callers skip a null result, so a target without a transform does not stop the others.
    NState_Abstract& state = obj.GetAbstractState(NStateGetMethod::PUSH);
    if (!state.FindComponent<CTransform>() || !state.FindComponent<CTweenCtrl>()) return nullptr;
    return &state;
}

// The state must come from TransformState. The tween is changed in place and then pushed, so
// callers fill in extra_data before calling this.
void Start(NState_Abstract& state, TweenInfo& tween, std::int32_t skipCondition) {
    tween.skip_condition = skipCondition;
    TweenHelper::ApplyLoopSettings(tween);
    state.FindComponent<CTweenCtrl>()->PushTween(tween);
}

// Tween types 0 to 2 of a zoom line, with the keep marker for an axis left alone.
struct ZoomValues {
    // Both forms of the zoom line set x and y, while z keeps the marker when exactly two percents
    // are given. The duration index is stored here because it depends on how many percents were
    // read.
    float x = 0, y = 0, z = kTweenKeepMarker;
    std::int32_t durationIndex = 0;
};

// jumpy's sign tokens: "+" 1, "-" -1, "none" or nothing 0; anything else is reported and 0.
float ParseJumpSignToken(const NHelper::TokenView& view, std::int32_t index) {
    // A position past the end of the line counts as "none", which is what makes both sign tokens
    // optional.
    if (index >= view.count || TokenIsKeyword(view, index, cmd_option::kNone)) return 0.0f;
    if (view[index] == L"+") return 1.0f;
    if (view[index] == L"-") return -1.0f;
    KMR_LOG_ERROR(L"invalid input: '{}'", view[index]);
    return 0.0f;
}

} // namespace

// When no duration was parsed, the type and time keep the defaults of TweenInfo::Duration. The
// one-frame flag is copied in either case, since it does not depend on a valid time.
TweenInfo::Duration DurationOf(const TweenHelper::DurationResult& parsed) {
    TweenInfo::Duration duration;
    if (parsed.ok) {
        duration.type = parsed.type;
        duration.time = parsed.value;
    }
    duration.one_frame_only = parsed.one_frame_only;
    return duration;
}

// Reads the flags from the given index to the end of the line, in whatever order they stand.
// Tokens that match no flag are passed over without an error, so a misspelt flag has no effect.
StopOptions ParseStopOnCollisionFlags(const NHelper::TokenView& tokens, std::int32_t from) {
    struct Flag {
        std::wstring text;
        std::int32_t bits;
        bool keyword;  // matched through the command file's spellings
    };
    // There are two bits per axis, plus direction first: 1 and 2 for X, 4 and 8 for Y, 16 and 32
    // for Z. The entries without a sign are the sums of their pair, 3, 12 and 48, and 63 is the
    // whole mask.
    static const Flag kFlags[] = {
        {L"stopOnCollisionX+", 1, false},  {L"stopOnCollisionX-", 2, false},
        {L"stopOnCollisionY+", 4, false},  {L"stopOnCollisionY-", 8, false},
        {L"stopOnCollisionZ+", 16, false}, {L"stopOnCollisionZ-", 32, false},
        {cmd_option::kStopOnCollisionX, 3, true}, {cmd_option::kStopOnCollisionY, 12, true},
        {L"stopOnCollisionZ", 48, false},  {L"stopOnCollisionAll", 63, false},
    };
    StopOptions result;
    for (std::int32_t index = std::max(from, 0); index < tokens.count; ++index) {
        for (const Flag& flag : kFlags) {
            const bool matches = flag.keyword ? IsKeyword(tokens[index], flag.text) : tokens[index] == flag.text;
            if (matches) {
                // The bits are combined with "or", so a repeated flag changes nothing.
                // "stopOnCollisionX+" with "stopOnCollisionZ" gives 1 | 48 = 49.
                result.mask |= flag.bits;
                break;
            }
        }
    }
    return result;
}

// The types must be in the order of the values on the line, since value i drives types[i]. Both
// the number of values read and the position of the duration follow from the length of this list.
CommandResult HandleMove(const ParseInfo& info, const std::vector<TweenType>& types) {
    NHelper::TokenView view = cmd_common::View(info.tokens);
    const std::int32_t skip = TweenHelper::ParseSkipCondition(view);
    const TweenHelper::TargetResult targets = TweenHelper::ResolveTargets(view, false);
    // Values are counted from the end of the targets. With one target token, move has x at 2, y at
    // 3 and its duration at 4.
    const std::int32_t last = targets.count;
    std::vector<float> values;
    for (std::size_t i = 0; i < types.size(); ++i) {
        const std::optional<float> value = NumberAt(view, last + 1 + static_cast<std::int32_t>(i));
        if (!value) return CommandResult::invalid_tokens;
        values.push_back(*value);
    }
    const TweenHelper::DurationResult parsed =
        TweenHelper::ParseDuration(view, last + 1 + static_cast<std::int32_t>(types.size()));
    // The easing is looked for in the last token, wherever the line ends, so it needs no position
    // of its own when the duration is left out.
    const auto method = static_cast<TweenMethod>(TweenHelper::ParseEasingMethod(view[view.count - 1]).value);
    // The command name decides between absolute values and offsets, so one handler serves both
    // move and move2.
    const bool relative = NHelper::EndsWithDigitTwo(info.tokens[0]);

    // By now the whole line has been read, so a bad number is refused before any target has
    // received a tween.
    for (const std::shared_ptr<NObj>& obj : targets.objects) {
        NState_Abstract* state = TransformState(*obj);
        if (!state) continue;
        std::vector<std::vector<float>> starts, dests;
        double squared = 0;
        for (std::size_t i = 0; i < types.size(); ++i) {
            starts.push_back(getInitVals(*obj, types[i]));
            dests.push_back(setTweenDestVals(starts.back(), {values[i]}, relative));
            // An axis counts towards the distance when it has exactly one start and one
            // destination value, because the difference is taken from element 0.
            if (starts.back().size() == 1 && dests.back().size() == 1) {
                const double delta = static_cast<double>(dests.back()[0]) - static_cast<double>(starts.back()[0]);
                squared += delta * delta;
            }
        }
        // The duration is built anew for each target: a speed turns into a different time for each
        // distance. Going from (0, 0) to (300, 400) at 100 units per second covers 500 units, so
        // both axes get 5000 ms and arrive together.
        TweenInfo::Duration duration = DurationOf(parsed);
        if (duration.type == TweenInfo::DurationType::unit_per_sec) {
            // One straight line over all the axes: every tween of the target shares its time.
            double ms = std::sqrt(squared) / duration.time * 1000.0;
            // The negated test also catches NaN, which a plain "ms < 0" would let through. A
            // target already at its destination with a speed of 0 gives 0 / 0 and ends up with 0
            // ms.
            if (!(ms >= 0)) ms = 0;
            duration.type = TweenInfo::DurationType::total_time_ms;
            duration.time = ms;
        }
        // This needs a loop of its own, because the shared time is known once the distance over
        // all the axes has been summed.
        for (std::size_t i = 0; i < types.size(); ++i) {
            TweenInfo tween(obj.get(), types[i], method, duration, starts[i], dests[i], false);
            Start(*state, tween, skip);
        }
    }
    return CommandResult::success;
}

// The value is an amount along the object's own axis, so the tween runs from 0 to it and the
// current position is not read. The "2" ending of a command name is not looked at here.
CommandResult HandleLocalMove(const ParseInfo& info, TweenType type) {
    NHelper::TokenView view = cmd_common::View(info.tokens);
    const std::int32_t skip = TweenHelper::ParseSkipCondition(view);
    const TweenHelper::TargetResult targets = TweenHelper::ResolveTargets(view, false);
    const std::int32_t last = targets.count;
    // The token is read directly below and not through NumberAt, so its index has to be checked
    // here.
    if (last + 1 >= view.count) return CommandResult::invalid_tokens;
    std::wstring text = view[last + 1];
    // The suffix turns a distance into a speed: "50" moves by 50 within the duration, while
    // "50ups" is cut to "50" and makes the tween endless.
    const std::size_t ups = text.find(L"ups");
    const bool endless = ups != std::wstring::npos;
    if (endless) text = text.substr(0, ups);
    if (!NHelper::IsNumberString(text)) return CommandResult::invalid_tokens;
    const std::optional<float> value = ToFloat(text);
    if (!value) return CommandResult::invalid_tokens;
    // The duration is parsed even for an endless move. Its type and time are then overwritten, but
    // the one-frame flag from the line is kept.
    TweenInfo::Duration duration = DurationOf(TweenHelper::ParseDuration(view, last + 2));
    if (endless) {
        // A speed: the object keeps going along its own axis until the tween is ended.
        duration.type = TweenInfo::DurationType::endless;
        duration.time = 0;
    }
    const auto method = static_cast<TweenMethod>(TweenHelper::ParseEasingMethod(view[view.count - 1]).value);

    for (const std::shared_ptr<NObj>& obj : targets.objects) {
        NState_Abstract* state = TransformState(*obj);
        if (!state) continue;
        TweenInfo tween(obj.get(), type, method, duration, {0.0f}, {*value}, false);
        Start(*state, tween, skip);
    }
    return CommandResult::success;
}

namespace {

// rotate and the zoom axes: one value at T+1, the duration after it.
CommandResult HandleSingleValue(const ParseInfo& info, TweenType type, bool percent) {
    // Works like HandleMove with one property, except that a duration given as a speed is passed
    // on as parsed and not turned into milliseconds here.
    NHelper::TokenView view = cmd_common::View(info.tokens);
    const std::int32_t skip = TweenHelper::ParseSkipCondition(view);
    const TweenHelper::TargetResult targets = TweenHelper::ResolveTargets(view, false);
    const std::int32_t last = targets.count;
    const auto method = static_cast<TweenMethod>(TweenHelper::ParseEasingMethod(view[view.count - 1]).value);
    const std::optional<float> value = percent ? PercentAt(view, last + 1) : NumberAt(view, last + 1);
    if (!value) return CommandResult::invalid_tokens;
    const TweenInfo::Duration duration = DurationOf(TweenHelper::ParseDuration(view, last + 2));
    const bool relative = NHelper::EndsWithDigitTwo(info.tokens[0]);

    for (const std::shared_ptr<NObj>& obj : targets.objects) {
        NState_Abstract* state = TransformState(*obj);
        if (!state) continue;
        // The start is read per target, so with the offset form several targets each turn or scale
        // from their own current value.
        const std::vector<float> start = getInitVals(*obj, type);
        TweenInfo tween(obj.get(), type, method, duration, start, setTweenDestVals(start, {*value}, relative), false);
        Start(*state, tween, skip);
    }
    return CommandResult::success;
}

// speed and acceleration: values from 0 to the given one, no "skipNone" handling.
CommandResult HandleMotion(const ParseInfo& info, TweenType type, bool acceleration) {
    // The flags are optional and follow the duration and the easing, which may be missing too.
    // Both parse results are therefore kept, to work out where the flags begin.
    NHelper::TokenView view = cmd_common::View(info.tokens);
    const TweenHelper::TargetResult targets = TweenHelper::ResolveTargets(view, false);
    const std::int32_t last = targets.count;
    const std::optional<float> value = NumberAt(view, last + 1);
    if (!value) return CommandResult::invalid_tokens;
    const TweenHelper::DurationResult parsed = TweenHelper::ParseDuration(view, last + 2);
    TweenInfo::Duration duration = DurationOf(parsed);
    // A time in milliseconds (or none) is the easing length; the motion itself goes on.
    if (duration.type == TweenInfo::DurationType::total_time_ms) {
        duration.type = TweenInfo::DurationType::total_time_ms_endless;
    }
    const TweenHelper::EasingResult easing = TweenHelper::ParseEasingMethodAt(view, last + 3);
    // Each missing optional token moves the start of the flags back by one. With one target token,
    // the flags start at 5 when duration and easing are both present, and at 3, right after the
    // value, when neither is.
    const std::int32_t from = last + 4 - (parsed.ok ? 0 : 1) - (easing.ok ? 0 : 1);
    // The mask travels in a vector of floats. It is at most 63, so the conversion loses nothing.
    const auto mask = static_cast<float>(ParseStopOnCollisionFlags(view, from).mask);

    for (const std::shared_ptr<NObj>& obj : targets.objects) {
        NState_Abstract* state = TransformState(*obj);
        if (!state) continue;
        TweenInfo tween(obj.get(), type, static_cast<TweenMethod>(easing.value), duration, {0.0f}, {*value}, false);
        // The place of the mask depends on the tween type: index 0 for a speed, index 1 of three
        // for an acceleration. Code that reads extra_data has to use the matching layout.
        tween.extra_data = acceleration ? std::vector<float>{0.0f, mask, 0.0f} : std::vector<float>{mask};
        // The skip condition is fixed here, as it is for jumpy, and not parsed from the line.
        Start(*state, tween, 2);
    }
    return CommandResult::success;
}

} // namespace

// These four wrappers choose the variant of the shared handlers: the flag selects plain numbers or
// percents for the first two, and the layout of extra_data for the last two.
CommandResult HandleRotate(const ParseInfo& info, TweenType type) { return HandleSingleValue(info, type, false); }
CommandResult HandleZoomAxis(const ParseInfo& info, TweenType type) { return HandleSingleValue(info, type, true); }
CommandResult HandleSpeed(const ParseInfo& info, TweenType type) { return HandleMotion(info, type, false); }
CommandResult HandleAcceleration(const ParseInfo& info, TweenType type) { return HandleMotion(info, type, true); }

// The variable arguments become the list of types for HandleMove, so a new move command needs just
// its name and its properties in the order of its values.
#define KMR_MOVE_COMMAND(id, ...) \
    CommandResult Execute_##id(const ParseInfo& info) { return HandleMove(info, {__VA_ARGS__}); }
// The order of the types is the order of the values on the line: movexyr takes its layer third,
// where movexyz takes z. The mover and layer commands do the same thing.
KMR_MOVE_COMMAND(move, TweenType::MoveX, TweenType::MoveY)
KMR_MOVE_COMMAND(movexyz, TweenType::MoveX, TweenType::MoveY, TweenType::MoveZ)
KMR_MOVE_COMMAND(movexyr, TweenType::MoveX, TweenType::MoveY, TweenType::MoveLayer)
KMR_MOVE_COMMAND(movex, TweenType::MoveX)
KMR_MOVE_COMMAND(movey, TweenType::MoveY)
KMR_MOVE_COMMAND(movez, TweenType::MoveZ)
KMR_MOVE_COMMAND(mover, TweenType::MoveLayer)
KMR_MOVE_COMMAND(layer, TweenType::MoveLayer)
#undef KMR_MOVE_COMMAND

CommandResult Execute_localmovex(const ParseInfo& info) { return HandleLocalMove(info, TweenType::LocalMoveX); }
CommandResult Execute_localmovey(const ParseInfo& info) { return HandleLocalMove(info, TweenType::LocalMoveY); }
CommandResult Execute_localmovez(const ParseInfo& info) { return HandleLocalMove(info, TweenType::LocalMoveZ); }
// A plain rotate turns around Z, exactly as rotatez does.
CommandResult Execute_rotate(const ParseInfo& info) { return HandleRotate(info, TweenType::RotateZ); }
CommandResult Execute_rotatex(const ParseInfo& info) { return HandleRotate(info, TweenType::RotateX); }
CommandResult Execute_rotatey(const ParseInfo& info) { return HandleRotate(info, TweenType::RotateY); }
CommandResult Execute_rotatez(const ParseInfo& info) { return HandleRotate(info, TweenType::RotateZ); }
CommandResult Execute_zoomx(const ParseInfo& info) { return HandleZoomAxis(info, TweenType::ZoomX); }
CommandResult Execute_zoomy(const ParseInfo& info) { return HandleZoomAxis(info, TweenType::ZoomY); }
CommandResult Execute_zoomz(const ParseInfo& info) { return HandleZoomAxis(info, TweenType::ZoomZ); }
CommandResult Execute_speedx(const ParseInfo& info) { return HandleSpeed(info, TweenType::SpeedX); }
CommandResult Execute_speedy(const ParseInfo& info) { return HandleSpeed(info, TweenType::SpeedY); }
CommandResult Execute_speedz(const ParseInfo& info) { return HandleSpeed(info, TweenType::SpeedZ); }
CommandResult Execute_accelerationx(const ParseInfo& info) {
    return HandleAcceleration(info, TweenType::AccelerationX);
}
CommandResult Execute_accelerationy(const ParseInfo& info) {
    return HandleAcceleration(info, TweenType::AccelerationY);
}
CommandResult Execute_accelerationz(const ParseInfo& info) {
    return HandleAcceleration(info, TweenType::AccelerationZ);
}

// zoom: one percent for every axis, or x and y (z left alone), or x, y and z.
CommandResult Execute_zoom(const ParseInfo& info) {
    // The form of the line is recognised by counting percent tokens after the targets, and the
    // duration is the token after the last of them. The handler does its own parsing because
    // HandleSingleValue reads one value for one axis.
    NHelper::TokenView view = cmd_common::View(info.tokens);
    const std::int32_t skip = TweenHelper::ParseSkipCondition(view);
    const TweenHelper::TargetResult targets = TweenHelper::ResolveTargets(view, false);
    const std::int32_t last = targets.count;
    const auto method = static_cast<TweenMethod>(TweenHelper::ParseEasingMethod(view[view.count - 1]).value);
    const std::optional<float> first = PercentAt(view, last + 1);
    if (!first) return CommandResult::invalid_tokens;
    ZoomValues zoom;
    // For "zoom box 150% 80% 300", x is 150 and y is 80. Token 4 is no percent, so z keeps the
    // marker and 300 is read as the duration. A third percent would move the duration to token 5.
    if (const std::optional<float> second = PercentAt(view, last + 2)) {
        zoom.x = *first;
        zoom.y = *second;
        if (const std::optional<float> third = PercentAt(view, last + 3)) {
            zoom.z = *third;
            zoom.durationIndex = last + 4;
        } else {
            zoom.durationIndex = last + 3;
        }
    } else {
        // A single percent scales z as well, unlike the form with two values, which leaves z
        // alone.
        zoom.x = zoom.y = zoom.z = *first;
        zoom.durationIndex = last + 2;
    }
    const TweenInfo::Duration duration = DurationOf(TweenHelper::ParseDuration(view, zoom.durationIndex));
    const bool relative = NHelper::EndsWithDigitTwo(info.tokens[0]);

    for (const std::shared_ptr<NObj>& obj : targets.objects) {
        NState_Abstract* state = TransformState(*obj);
        if (!state) continue;
        // Three tweens are pushed whichever form was used. A z that was not given is still passed
        // on, with the keep marker as its value.
        const std::pair<TweenType, float> axes[] = {
            {TweenType::ZoomX, zoom.x}, {TweenType::ZoomY, zoom.y}, {TweenType::ZoomZ, zoom.z}};
        for (const auto& [type, value] : axes) {
            const std::vector<float> start = getInitVals(*obj, type);
            TweenInfo tween(obj.get(), type, method, duration, start, setTweenDestVals(start, {value}, relative),
                            false);
            Start(*state, tween, skip);
        }
    }
    return CommandResult::success;
}

// jumpy target velocity gravity [first sign] [second sign]: an open-ended jump under gravity.
CommandResult Execute_jumpy(const ParseInfo& info) {
    // A jump takes neither a duration nor an easing from the line, so the tokens after gravity are
    // read as signs.
    NHelper::TokenView view = cmd_common::View(info.tokens);
    const TweenHelper::TargetResult targets = TweenHelper::ResolveTargets(view, false);
    const std::int32_t last = targets.count;
    const std::optional<float> velocity = NumberAt(view, last + 1);
    const std::optional<float> gravity = NumberAt(view, last + 2);
    if (!velocity || !gravity) return CommandResult::invalid_tokens;
    // Missing signs become 0, so "jumpy box 300 900 +" gives 1 for the first sign and 0 for the
    // second.
    const float first = ParseJumpSignToken(view, last + 3);
    const float second = ParseJumpSignToken(view, last + 4);
    // The type is set by hand, and the time keeps its default because no length is given for the
    // jump.
    TweenInfo::Duration duration;
    duration.type = TweenInfo::DurationType::endless;

    for (const std::shared_ptr<NObj>& obj : targets.objects) {
        NState_Abstract* state = TransformState(*obj);
        if (!state) continue;
        // The start values hold the velocity and the gravity, not a position, so getInitVals is
        // not called, and the destination is a pair of zeros to match them in size.
        TweenInfo tween(obj.get(), TweenType::Jump, TweenMethod::Linear, duration, {*velocity, *gravity},
                        {0.0f, 0.0f}, false);
        // The velocity is stored a second time at index 0, followed by the two signs. This layout
        // differs from the ones speed and acceleration use.
        tween.extra_data = {*velocity, first, second};
        Start(*state, tween, 2);
    }
    return CommandResult::success;
}

} // namespace kmr::NCommands
