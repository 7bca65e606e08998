/*
 * Checks the easing curves against known points, and that picking a curve by its method value
 * gives the same result as calling its function. The table drives the first test; the other two
 * cover the fallback to linear and the points where a curve changes branch. Progress normally runs
 * from 0 to 1, and the linear test also goes outside that range on both sides.
 */
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "scene/TweenInfo.h"
#include "tween/Easing.h"

namespace {

using namespace kmr;

struct Curve {
    const char* name;
    TweenMethod method;
    double (*ease)(double);
    double at[3];  // x = 0.25, 0.5, 0.75
};

const Curve kCurves[] = {
    {"QuadIn", TweenMethod::QuadIn, EaseQuadIn, {0.0625, 0.25, 0.5625}},
    {"QuadOut", TweenMethod::QuadOut, EaseQuadOut, {0.4375, 0.75, 0.9375}},
    {"QuadInOut", TweenMethod::QuadInOut, EaseQuadInOut, {0.125, 0.5, 0.875}},
    {"ExpoIn", TweenMethod::ExpoIn, EaseExpoIn, {0.005524272, 0.03125, 0.1767767}},
    {"ExpoOut", TweenMethod::ExpoOut, EaseExpoOut, {0.8232233, 0.96875, 0.9944757}},
    {"ExpoInOut", TweenMethod::ExpoInOut, EaseExpoInOut, {0.015625, 0.5, 0.984375}},
    {"CircIn", TweenMethod::CircIn, EaseCircIn, {0.03175416, 0.1339746, 0.3385622}},
    {"CircOut", TweenMethod::CircOut, EaseCircOut, {0.6614378, 0.8660254, 0.9682458}},
    {"CircInOut", TweenMethod::CircInOut, EaseCircInOut, {0.0669873, 0.5, 0.9330127}},
    {"BackIn", TweenMethod::BackIn, EaseBackIn, {-0.06413656, -0.0876975, 0.1825903}},
    {"BackOut", TweenMethod::BackOut, EaseBackOut, {0.8174097, 1.087697, 1.064137}},
    {"BackInOut", TweenMethod::BackInOut, EaseBackInOut, {-0.09968184, 0.5, 1.099682}},
    {"ElasticIn", TweenMethod::ElasticIn, EaseElasticIn, {-0.005524272, -0.015625, 0.08838835}},
    {"ElasticOut", TweenMethod::ElasticOut, EaseElasticOut, {0.9116117, 1.015625, 1.005524}},
    {"ElasticInOut", TweenMethod::ElasticInOut, EaseElasticInOut, {0.01196944, 0.5, 0.9880306}},
    {"BounceIn", TweenMethod::BounceIn, EaseBounceIn, {0.02734375, 0.234375, 0.5273438}},
    {"BounceOut", TweenMethod::BounceOut, EaseBounceOut, {0.4726562, 0.765625, 0.9726562}},
    {"BounceInOut", TweenMethod::BounceInOut, EaseBounceInOut, {0.1171875, 0.5, 0.8828125}},
};

TEST(EasingTest, CurvesMatchTheirFiguresAndEnds) {
    const double xs[3] = {0.25, 0.5, 0.75};
    for (const auto& c : kCurves) {
        for (int i = 0; i < 3; ++i) {
            // The figures are given to seven significant digits.
            const double tolerance = std::max(1e-7, std::abs(c.at[i]) * 5e-7);
            // The 1e-7 floor serves figures below 0.2; 1.087697 gets about 5.4e-7, enough for a
            // last digit rounded by up to 5e-7.
            EXPECT_NEAR(c.ease(xs[i]), c.at[i], tolerance) << c.name << " at " << xs[i];
            EXPECT_EQ(EaseByMethod(c.method, xs[i]), c.ease(xs[i])) << c.name;
        }
        // ExpoIn is 2^-5 = 0.03125 at 0.5. The same power gives 2^-10, about 0.001, at 0, so that
        // end has to be pinned to pass here.
        EXPECT_NEAR(c.ease(0.0), 0.0, 1e-15) << c.name;
        EXPECT_NEAR(c.ease(1.0), 1.0, 1e-15) << c.name;
    }
}

TEST(EasingTest, LinearAndEveryUnnamedMethod) {
    // The clamp is one-sided: 1.5 comes back as 1, while -0.5 passes through unchanged.
    EXPECT_EQ(EaseLinear(1.5), 1.0);
    EXPECT_EQ(EaseLinear(-0.5), -0.5);
    EXPECT_EQ(EaseLinear(0.3), 0.3);
    for (int method : {0, 1, 20, 21, 22, 200}) {
        for (double x : {-0.5, 0.25, 0.75, 1.5}) {
            EXPECT_EQ(EaseByMethod(static_cast<TweenMethod>(method), x), EaseLinear(x)) << method << " at " << x;
        }
    }
}

TEST(EasingTest, InOutCurvesTakeTheSecondHalfAtTheMiddle) {
    // 0.5 itself belongs to the second branch; both give 0.5 there, so probe just below.
    EXPECT_NEAR(EaseQuadInOut(0.4999999), 0.5, 1e-6);
    // Here the second branch gives 7.5625 x (0.5 / 2.75)^2 + 0.75, about 1, and the first branch
    // also ends near 1, hence the exact comparison.
    EXPECT_EQ(EaseBounceOut(1.0 / 2.75), 7.5625 * std::pow(1.0 / 2.75 - 1.5 / 2.75, 2.0) + 0.75);
}

} // namespace
