// Conversions both curve drawings use: coordinates may come out NaN or beyond int range
// from crafted blocks or extreme zooms, and a float-to-integer cast of those is undefined.
#pragma once

#include "CGeometry.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace curvedraw {

inline bool isSet(const CColor& c) { return !(c == kUnsetColor); }

// A coordinate in whole pixels, within int32; NaN gives 0.
inline int32_t toPixel(double x)
{
    if (std::isnan(x))
        return 0;
    return int32_t(std::clamp(x, double(INT_MIN), double(INT_MAX)));
}

// Whole pixels of a length, never more than limit.
inline uint64_t wholePixels(double px, uint64_t limit)
{
    if (!(px > 0.0))
        return 0;
    return px >= double(limit) ? limit : uint64_t(px);
}

} // namespace curvedraw
