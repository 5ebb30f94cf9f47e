// Conversions shared by the controls: float-to-integer casts of values that may be
// NaN or out of range are undefined, so every one is clamped first.
#pragma once

#include "CBitmap.h"
#include "CDrawContext.h"
#include "CFrame.h"

#include <cmath>
#include <cstdint>

namespace controls {

// NaN counts as lo.
inline std::int64_t clampToInt(double v, std::int64_t lo, std::int64_t hi)
{
    if (!(v >= static_cast<double>(lo)))
        return lo;
    if (v >= static_cast<double>(hi))
        return hi;
    return static_cast<std::int64_t>(v);
}

// Pixels up plus pixels right since the press: either direction counts the same.
inline double dragDistance(const CPoint& first, const CPoint& where) { return (first.y - where.y) + (where.x - first.x); }

// A modifier changed mid-drag: the new pixel coefficient, with the entry value moved
// so that the value does not jump.
inline void rebaseDrag(double& entryValue, double& coef, double newCoef, double distance)
{
    entryValue += (coef - newCoef) * distance;
    coef = newCoef;
}

// One image of a film strip: drawn at its own size from the source offset. A
// stretched PNG would squeeze the rest of the strip below the offset into the view.
inline void drawStripImage(CBitmap* bitmap, CDrawContext* context, const CRect& dest, const CPoint& offset)
{
    if (!bitmap || !context)
        return;
    const double z = context->getFrame() ? context->getFrame()->getScaleFactor() : 1.0;
    _cairo_surface* surface = bitmap->getSurface();
    if (z != 1.0)
        if (_cairo_surface* variant = bitmap->getScaledVariant(z))
            surface = variant;
    context->drawBitmap(dest, offset, surface, false, 0.0);
}

} // namespace controls
