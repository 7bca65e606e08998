#pragma once
// What the tween commands share when they turn a line into tweens: the readers of the trailing
// keywords, the duration and the easing token, and the loop settings that every tween command
// but varChange gives its tweens. The readers take the line's tokens as a view (token 0 is the
// command name as written); those that consume a trailing keyword shorten the view from its
// end and leave the tokens alone. Engine thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/Helper.h"
#include "scene/TweenInfo.h"

namespace kmr {

class NObj;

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

// Which screen spaces targets may lie in: the current one, the same depth, or any.
enum ScreenSpaceMode : std::int32_t { kCurrentScreenSpace = 0, kSameLevelScreenSpaces = 1, kAllScreenSpaces = 2 };

struct TargetResult {
    std::int32_t count = 0;  // target tokens read from token 1 on
    std::vector<std::shared_ptr<NObj>> objects;
};

// The objects a tween line names. A last token "allScreenSpaces" or "sameLevelScreenSpaces"
// (which the view then loses) widens the screen spaces the targets may lie in; then the target
// tokens from token 1 on are read (CollectTargets) and filtered (TargetFilter). Terminated and
// dying objects count only with includeTerminated.
TargetResult ResolveTargets(NHelper::TokenView& tokens, bool includeTerminated);
// Reads target tokens from token 1: a token ending in "," or "、" is followed by another. Each
// token, expanded, is an object type name (every object of the type), "!on_camera" (every
// object not fixed to the screen), the exact name of an object, or else a regular expression
// over whole names. Each object once, in the order found; counter: the tokens read.
std::vector<std::shared_ptr<NObj>> CollectTargets(const NHelper::TokenView& tokens, std::int32_t& counter,
                                                  std::int32_t screenSpaceMode, bool includeTerminated);
// True when the object is to be left out: null; terminated or dying (unless
// includeTerminated); without tween controller or location; outside the screen spaces of the
// mode (screenSpaceCount: entries of the current screen-space list).
bool TargetFilter(std::int32_t screenSpaceMode, bool includeTerminated, std::size_t screenSpaceCount,
                  const std::shared_ptr<NObj>& obj);
// ResolveTargets without terminated objects and without objects that cannot be destroyed.
TargetResult ResolveDestroyableTargets(NHelper::TokenView& tokens);

// The play type (TweenPlayType) and the repetition count (negative: endless) that the next
// tweens take. Without a tween manager nothing is kept.
void SetLoopSettings(std::int32_t playType, std::int32_t repetitions);
// Gives a new tween the current loop settings and the command line being executed, whose first
// token later tells a relative run (name ending in "2") from an absolute one.
void ApplyLoopSettings(TweenInfo& tween);
// Whether the line being parsed is a "." line whose wait nothing has taken yet. Effects that can
// hold the parser ask it for each target, so only the first of them takes the wait.
bool ParserWaitsForCommand();

} // namespace TweenHelper

// The object's current value(s) of what the tween kind drives: colour channels, hue, saturation
// and lightness (then the current-value marker), x, y, stored z, script z, rotation in degrees,
// scale in percent or volume. Any other kind is a failed check and gives nothing.
std::vector<float> getInitVals(NObj& obj, TweenType kind);
// A copy of the given values, each plus its start value when relative. Unequal lengths are a
// failed check and give the start values (the tween then does not move).
std::vector<float> setTweenDestVals(const std::vector<float>& initVals, const std::vector<float>& destvals_origin,
                                    bool relative);
// The colour commands' form: current-value markers in start and destination become the current
// values; when relative, destinations given as plain values get the start added. Unequal lengths
// are a failed check and change nothing.
void setTweenInitDestVals(std::vector<float>& initVals, std::vector<float>& destVals, bool relative,
                          const std::vector<float>& curvals);

} // namespace kmr
