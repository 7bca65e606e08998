#pragma once
// ColourHSL: the hue / saturation / lightness model of the hsl tween (hue 0 to 360, saturation
// and lightness 0 to 100). Values out of range are brought back on construction: the hue turns
// round the circle, saturation and lightness stop at their ends.

#include "foundation/Colour.h"

namespace kmr {

class ColourHSL {
public:
    ColourHSL(float h, float s, float l);

    // Alpha is ignored.
    static ColourHSL FromColour(const CoreMath::Colour& colour);
    // Opaque (alpha 255).
    CoreMath::Colour ToColour() const;

    double h = 0;
    double s = 0;
    double l = 0;
};

double HueToRgb(double p, double q, double t);

} // namespace kmr
