/*
 * Converts between colour channels of 0 to 255 and hue, saturation and lightness. FromColour works
 * in fractions of 1 and scales them up for the constructor, which brings them into range. ToColour
 * scales them down again and asks HueToRgb for each channel, a third of the circle apart.
 */
#include "tween/ColourHSL.h"

#include <algorithm>
#include <cmath>

namespace kmr {

namespace {

// -30 is 330 on the colour circle; folding it to 30 would turn an ease through red into a jump.
double WrapHue(double hue) {
    if (hue >= 0.0 && hue <= 360.0) return hue;
    double wrapped = std::fmod(hue, 360.0);
    if (wrapped < 0.0) wrapped += 360.0;
    return wrapped + 0.0;  // no negative zero
}

double ClampPercent(double value) { return std::clamp(value, 0.0, 100.0); }

} // namespace

ColourHSL::ColourHSL(float h_, float s_, float l_)
    : h(WrapHue(h_)), s(ClampPercent(s_)), l(ClampPercent(l_)) {}

ColourHSL ColourHSL::FromColour(const CoreMath::Colour& colour) {
    const double r = colour.r / 255.0;
    const double g = colour.g / 255.0;
    const double b = colour.b / 255.0;
    const double mx = std::max({r, g, b});
    const double mn = std::min({r, g, b});
    const double l = (mx + mn) / 2.0;
    const double delta = mx - mn;
    double h = 0.0;
    double s = 0.0;
    // Greys keep hue and saturation 0; the test also keeps the divisors off zero, as mx + mn is 0
    // for black and 2 - mx - mn is 0 for white.
    if (delta != 0.0) {
        s = l < 0.5 ? delta / (mx + mn) : delta / (2.0 - mx - mn);
        const double dr = ((mx - r) / 6.0 + delta / 2.0) / delta;
        const double dg = ((mx - g) / 6.0 + delta / 2.0) / delta;
        const double db = ((mx - b) / 6.0 + delta / 2.0) / delta;
        if (r == mx) {
            h = db - dg;
        } else if (g == mx) {
            h = 1.0 / 3.0 + dr - db;
        } else {
            h = 2.0 / 3.0 + dg - dr;
        }
        // Magenta (255, 0, 255) takes the red branch: 1/2 - 2/3 = -1/6, which becomes 5/6, hue
        // 300.
        if (h < 0.0) h += 1.0;
        if (h > 1.0) h -= 1.0;
    }
    return ColourHSL(static_cast<float>(h * 360.0), static_cast<float>(s * 100.0), static_cast<float>(l * 100.0));
}

CoreMath::Colour ColourHSL::ToColour() const {
    const double H = h / 360.0;
    const double S = s / 100.0;
    const double L = l / 100.0;
    if (S <= 1e-14) {
        const auto grey = static_cast<float>(L * 255.0);
        return {grey, grey, grey, 255.0f};
    }
    const double q = static_cast<float>(L < 0.5 ? L * (1.0 + S) : (L + S) - L * S);
    const double p = static_cast<float>(2.0 * L - q);
    return {static_cast<float>(HueToRgb(p, q, H + 1.0 / 3.0) * 255.0), static_cast<float>(HueToRgb(p, q, H) * 255.0),
            static_cast<float>(HueToRgb(p, q, H - 1.0 / 3.0) * 255.0), 255.0f};
}

// Wraps t by one turn at most, enough for the -1/3 to 4/3 that ToColour passes. At hue 330 red has
// t = 1.25, wrapped to 0.25, and takes q.
double HueToRgb(double p, double q, double t) {
    if (t < 0.0) t += 1.0;
    if (t > 1.0) t -= 1.0;
    if (6.0 * t < 1.0) return p + (q - p) * 6.0 * t;
    if (2.0 * t < 1.0) return q;
    if (3.0 * t < 2.0) return p + (q - p) * (2.0 / 3.0 - t) * 6.0;
    return p;
}

} // namespace kmr
