/*
 * Clips and joins rectangles in place and shifts a colour's lightness through HSL. The colour path
 * turns bytes into hue, saturation and lightness, moves only the lightness, then rebuilds each
 * channel with the two helpers.
 */
#include "CGeometry.h"

#include <algorithm>
#include <cmath>

CRect& CRect::clipTo(const CRect& r)
{
    left = std::max(left, r.left);
    top = std::max(top, r.top);
    right = std::min(right, r.right);
    bottom = std::min(bottom, r.bottom);
    // Disjoint inputs cross over here: 0..10 clipped to 20..30 gives left 20, right 10, so right
    // becomes 20.
    if (top > bottom)
        bottom = top;
    if (left > right)
        right = left;
    return *this;
}

CRect& CRect::unionWith(const CRect& r)
{
    // Empty rectangles count too: joining a default one stretches the result to the origin.
    left = std::min(left, r.left);
    top = std::min(top, r.top);
    right = std::max(right, r.right);
    bottom = std::max(bottom, r.bottom);
    return *this;
}

namespace {

// Bytes are truncated; anything outside 0..255 would wrap (or overflow int), so it saturates.
std::uint8_t channelByte(double v)
{
    v = v * 255.0;
    // The negated test also catches NaN, whose cast to an integer would be undefined.
    if (!(v > 0.0))
        return 0;
    if (v >= 255.0)
        return 255;
    return static_cast<std::uint8_t>(v);
}

double hueToChannel(double p, double q, double t)
{
    // t is in turns; callers pass -1/2 to 7/6, so one wrap is enough.
    if (t < 0.0)
        t += 1.0;
    if (t > 1.0)
        t -= 1.0;
    if (t < 1.0 / 6.0)
        return p + (q - p) * 6.0 * t;
    if (t < 0.5)
        return q;
    if (t < 2.0 / 3.0)
        return p + (q - p) * (2.0 / 3.0 - t) * 6.0;
    return p;
}

} // namespace

void adjustColorLightness(CColor& color, CCoord delta)
{
    if (color == kUnsetColor || std::isnan(delta))
        return;
    const double r = color.red / 255.0, g = color.green / 255.0, b = color.blue / 255.0;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    double l = (mx + mn) / 2.0;
    const double d = mx - mn;

    double s;
    // Black and white are split off because their divisors would be zero.
    if (l == 0.0)
        s = 0.0;
    else if (l <= 0.5)
        s = d / (2.0 * l);
    else if (l == 1.0)
        s = 0.0;
    else
        s = d / (2.0 - 2.0 * l);

    double h = 0.0;
    if (d != 0.0) {
        if (mx == r)
            h = (g - b) / d * 60.0;
        else if (mx == g)
            h = ((b - r) / d + 2.0) * 60.0;
        else
            h = ((r - g) / d + 4.0) * 60.0;
    }

    // Beyond 0..1 every channel ends at black or white: say so, rather than let
    // rounding or infinities into the arithmetic below.
    l += delta;
    if (l >= 1.0 || l <= 0.0) {
        color.red = color.green = color.blue = l >= 1.0 ? 255 : 0;
        return;
    }

    if (s == 0.0) {
        const std::uint8_t v = channelByte(l);
        color.red = color.green = color.blue = v;
        return;
    }
    // Pure red with delta 0.25: l 0.75, s 1, so q is 1 and p 0.5, giving 255, 127, 127.
    const double q = l < 0.5 ? l * (1.0 + s) : l + s - l * s;
    const double p = 2.0 * l - q;
    h /= 360.0;
    color.red = channelByte(hueToChannel(p, q, h + 1.0 / 3.0));
    color.green = channelByte(hueToChannel(p, q, h));
    color.blue = channelByte(hueToChannel(p, q, h - 1.0 / 3.0));
}
