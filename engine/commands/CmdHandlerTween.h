#pragma once
// The builders behind the transform tween commands, for the handlers that share them (tile and
// camera movements, loops) and for tests. Each takes the line and the tween kind(s) it drives and
// answers the command's result. Engine thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/Helper.h"
#include "scene/TweenInfo.h"
#include "script/ParseInfo.h"
#include "tween/TweenHelper.h"

namespace kmr {
class NObj;
}

namespace kmr::NCommands {

// The stop-on-collision bits named from the index to the end of the view (other tokens are
// skipped): X+ 1, X- 2, Y+ 4, Y- 8, Z+ 16, Z- 32, and X, Y, Z, All for both directions.
struct StopOptions {
    std::int32_t mask = 0;
    std::int32_t unused = 0;  // always 0; kept for callers reading a pair
};
StopOptions ParseStopOnCollisionFlags(const NHelper::TokenView& tokens, std::int32_t from);

// The tween's duration from what the line gave; nothing readable is 0 ms.
TweenInfo::Duration DurationOf(const TweenHelper::DurationResult& parsed);

// Position tweens: one value per kind after the targets, then the duration; "ups" durations
// become one time per target from the straight-line distance.
CommandResult HandleMove(const ParseInfo& info, const std::vector<TweenType>& types);
// A distance along the object's own axis, or with "ups" a speed that goes on until ended.
CommandResult HandleLocalMove(const ParseInfo& info, TweenType type);
CommandResult HandleRotate(const ParseInfo& info, TweenType type);
// A percent of the natural size ("150%").
CommandResult HandleZoomAxis(const ParseInfo& info, TweenType type);
// Open-ended speed and acceleration, with an optional easing and stop-on-collision options.
CommandResult HandleSpeed(const ParseInfo& info, TweenType type);
CommandResult HandleAcceleration(const ParseInfo& info, TweenType type);

// What HandleColour does besides tweening the colour: a fade also tweens the volume of sound
// objects, and a fade-out destroys its targets at the end (at once those with nothing to fade).
enum class FadeMode : std::int32_t { colour = 0, fade_in = 1, fade_out = 2 };

// One colour tween (type HSL when the command name begins with "hsl") per target with a colour,
// from and to the four given values (markers allowed; relative: destinations are offsets), and
// for fades one volume tween per target with a volume. Values not of four entries are a failed
// check and start nothing.
void HandleColour(FadeMode mode, TweenMethod easing, const ParseInfo& info, bool relative,
                  const std::vector<std::shared_ptr<NObj>>& targets, const std::vector<float>& initVals,
                  const std::vector<float>& destVals, const TweenInfo::Duration& duration, std::int32_t skip);
// screenIn (in) and screenOut: the whole current screen space, optionally through an alpha image.
CommandResult HandleScreenTransition(const ParseInfo& info, bool in);
// Destroys every destroyable object of the line's screen-space scope (a last "allScreenSpaces" or
// "sameLevelScreenSpaces" widens it). 18 while a run destroyed something, so the line runs again;
// then 0, with the per-frame name counters emptied.
CommandResult DestroyAllObjects(const ParseInfo& info);

} // namespace kmr::NCommands
