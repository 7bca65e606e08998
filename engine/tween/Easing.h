#pragma once
// The easing curves: each maps the progress x of a tween (0 at the start, 1 at the end) to the
// fraction of the way from the start value to the destination. Double precision throughout;
// the branch tests are strict, so x = 0.5 takes the second half of an in-out curve.

#include <cstdint>

namespace kmr {

enum class TweenMethod : std::uint8_t;

// Methods 2 to 19 pick their curve; every other number eases linearly.
double EaseByMethod(TweenMethod method, double x);

// x below 1, else 1; no lower bound, so a caller may extrapolate backwards.
double EaseLinear(double x);
double EaseQuadIn(double x);
double EaseQuadOut(double x);
double EaseQuadInOut(double x);
double EaseExpoIn(double x);
double EaseExpoOut(double x);
double EaseExpoInOut(double x);
double EaseCircIn(double x);
double EaseCircOut(double x);
double EaseCircInOut(double x);
double EaseBackIn(double x);
double EaseBackOut(double x);
double EaseBackInOut(double x);
double EaseElasticIn(double x);
double EaseElasticOut(double x);
double EaseElasticInOut(double x);
double EaseBounceIn(double x);
double EaseBounceOut(double x);
double EaseBounceInOut(double x);

} // namespace kmr
