#pragma once
// What the tween commands share when they turn a line into tweens: the readers of the trailing
// keywords, the duration and the easing token, and the loop settings that every tween command
// but varChange gives its tweens. The readers take the line's tokens as a view (token 0 is the
// command name as written); those that consume a trailing keyword shorten the view from its
// end and leave the tokens alone. Engine thread only.

#include <cstdint>

#include "foundation/Helper.h"
#include "tween/TweenInfo.h"

namespace kmr {

namespace TweenHelper {

struct DurationResult {
    bool ok = false;
    TweenInfo::DurationType type = TweenInfo::DurationType::total_time_ms;
    double value = 0;  // milliseconds, or units per second
    bool one_frame_only = false;
};

struct EasingResult {
    bool ok = false;
    std::uint8_t value = 1;  // TweenMethod::Linear when not ok
};

// 2 when the last token is "skipNone" (which the view then loses): the tween never jumps to its
// end while the reader skips text. Otherwise 0.
std::int32_t ParseSkipCondition(NHelper::TokenView& tokens);
// The token at the index: a number is whole milliseconds (a fraction is cut off), a number
// followed by "ups" units per second. A negative value is logged and taken as 0. A last token
// "oneFrameOnly" asks for a tween of one step, whatever the duration says.
DurationResult ParseDuration(const NHelper::TokenView& tokens, std::int32_t index);
// "a" followed by a number names the easing curve (a5: curve 5; only the low byte is kept).
EasingResult ParseEasingMethod(const std::wstring& token);
EasingResult ParseEasingMethodAt(const NHelper::TokenView& tokens, std::int32_t index);

// The play type (TweenPlayType) and the repetition count (negative: endless) that the next
// tweens take. Without a tween manager nothing is kept.
void SetLoopSettings(std::int32_t playType, std::int32_t repetitions);
// Gives a new tween the current loop settings and the command line being executed, whose first
// token later tells a relative run (name ending in "2") from an absolute one.
void ApplyLoopSettings(TweenInfo& tween);

} // namespace TweenHelper

} // namespace kmr
