/*
 * Computes the easing curves as stateless functions of x, with EaseByMethod choosing one by tween
 * method. The in-out curves fit one curve into each half of the run, and the halves meet at 0.5.
 * Back and elastic curves leave the range 0 to 1 on their way, so a caller with a bounded value
 * has to clamp the result. The circle curves need x from 0 to 1: past an end, a square root can go
 * negative and give NaN.
 */
#include "tween/Easing.h"

#include <cmath>

#include "scene/TweenInfo.h"

namespace kmr {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kBack = 1.70158;
constexpr double kBackInOut = kBack * 1.525;
// One more than kBack, so that EaseBackIn ends on kBack3 - kBack = 1.
constexpr double kBack3 = kBack + 1.0;
constexpr double kBounceGain = 7.5625;
constexpr double kBounceStep = 2.75;

// Taken at run time so the values match the curves' reference figures to the last bit.
double Period3() { return 2.0 * kPi / 3.0; }
double Period45() { return 2.0 * kPi / 4.5; }
double Pow2(double y) { return std::pow(2.0, y); }
double Square(double v) { return std::pow(v, 2.0); }

} // namespace

double EaseLinear(double x) { return x < 1.0 ? x : 1.0; }

double EaseQuadIn(double x) { return x * x; }

double EaseQuadOut(double x) { return 1.0 - Square(1.0 - x); }

double EaseQuadInOut(double x) { return x < 0.5 ? x * (x + x) : 1.0 - Square(2.0 - 2.0 * x) / 2.0; }

// The formula alone would start at 2^-10, about 0.001, and make the value jump; at x = 1 it gives
// exactly 2^0 = 1.
double EaseExpoIn(double x) { return x == 0.0 ? 0.0 : Pow2(10.0 * x - 10.0); }

double EaseExpoOut(double x) { return x == 1.0 ? 1.0 : 1.0 - Pow2(-10.0 * x); }

double EaseExpoInOut(double x) {
    if (x == 0.0) return 0.0;
    if (x == 1.0) return 1.0;
    if (x < 0.5) return Pow2(20.0 * x - 10.0) / 2.0;
    return (2.0 - Pow2(10.0 - 20.0 * x)) / 2.0;
}

double EaseCircIn(double x) { return 1.0 - std::sqrt(1.0 - Square(x)); }

double EaseCircOut(double x) { return std::sqrt(1.0 - Square(x - 1.0)); }

double EaseCircInOut(double x) {
    if (x < 0.5) return (1.0 - std::sqrt(1.0 - Square(2.0 * x))) / 2.0;
    return (std::sqrt(1.0 - Square(2.0 - 2.0 * x)) + 1.0) / 2.0;
}

// Dips to about -0.1 near x = 0.42 before it climbs to 1.
double EaseBackIn(double x) { return x * kBack3 * x * x - x * kBack * x; }

double EaseBackOut(double x) { return 1.0 + kBack3 * std::pow(x - 1.0, 3.0) + kBack * Square(x - 1.0); }

double EaseBackInOut(double x) {
    if (x < 0.5) return Square(2.0 * x) * ((kBackInOut + 1.0) * 2.0 * x - kBackInOut) / 2.0;
    const double y = 2.0 * x - 2.0;
    return (Square(y) * ((kBackInOut + 1.0) * y + kBackInOut) + 2.0) / 2.0;
}

double EaseElasticIn(double x) {
    if (x == 0.0) return 0.0;
    if (x == 1.0) return 1.0;
    // The 10.75 sets the phase: as x nears 1 the sine nears sin(-pi/2) = -1, so the curve runs
    // into 1.
    return -Pow2(10.0 * x - 10.0) * std::sin((10.0 * x - 10.75) * Period3());
}

double EaseElasticOut(double x) {
    if (x == 0.0) return 0.0;
    if (x == 1.0) return 1.0;
    return Pow2(-10.0 * x) * std::sin((10.0 * x - 0.75) * Period3()) + 1.0;
}

double EaseElasticInOut(double x) {
    if (x == 0.0) return 0.0;
    if (x == 1.0) return 1.0;
    // Both halves share this sine; at x = 0.5 it is sin(-pi/2) = -1, which brings each of them to
    // 0.5.
    const double s = std::sin((20.0 * x - 11.125) * Period45());
    if (x < 0.5) return -(Pow2(20.0 * x - 10.0) * s) / 2.0;
    return (Pow2(10.0 - 20.0 * x) * s) / 2.0 + 1.0;
}

double EaseBounceOut(double x) {
    // Four parabolas that touch 1 where they join. As kBounceGain is kBounceStep squared, the
    // first reaches 1 at x = 1 / 2.75; the second sinks to 0.75 and is back at 0.25 + 0.75 = 1 at
    // x = 2 / 2.75.
    if (x < 1.0 / kBounceStep) return kBounceGain * x * x;
    if (x < 2.0 / kBounceStep) return kBounceGain * Square(x - 1.5 / kBounceStep) + 0.75;
    if (x < 2.5 / kBounceStep) return kBounceGain * Square(x - 2.25 / kBounceStep) + 0.9375;
    return kBounceGain * Square(x - 2.625 / kBounceStep) + 0.984375;
}

double EaseBounceIn(double x) { return 1.0 - EaseBounceOut(1.0 - x); }

double EaseBounceInOut(double x) {
    // The first half plays the bounce backwards, from x = 1 down to 0, and the second plays it
    // forwards.
    if (x < 0.5) return (1.0 - EaseBounceOut(1.0 - 2.0 * x)) / 2.0;
    return (1.0 + EaseBounceOut(2.0 * x - 1.0)) / 2.0;
}

double EaseByMethod(TweenMethod method, double x) {
    switch (method) {
    case TweenMethod::QuadIn: return EaseQuadIn(x);
    case TweenMethod::QuadOut: return EaseQuadOut(x);
    case TweenMethod::QuadInOut: return EaseQuadInOut(x);
    case TweenMethod::ExpoIn: return EaseExpoIn(x);
    case TweenMethod::ExpoOut: return EaseExpoOut(x);
    case TweenMethod::ExpoInOut: return EaseExpoInOut(x);
    case TweenMethod::CircIn: return EaseCircIn(x);
    case TweenMethod::CircOut: return EaseCircOut(x);
    case TweenMethod::CircInOut: return EaseCircInOut(x);
    case TweenMethod::BackIn: return EaseBackIn(x);
    case TweenMethod::BackOut: return EaseBackOut(x);
    case TweenMethod::BackInOut: return EaseBackInOut(x);
    case TweenMethod::ElasticIn: return EaseElasticIn(x);
    case TweenMethod::ElasticOut: return EaseElasticOut(x);
    case TweenMethod::ElasticInOut: return EaseElasticInOut(x);
    case TweenMethod::BounceIn: return EaseBounceIn(x);
    case TweenMethod::BounceOut: return EaseBounceOut(x);
    case TweenMethod::BounceInOut: return EaseBounceInOut(x);
    default: return EaseLinear(x);
    }
}

} // namespace kmr
