// Host values become integer fields only through here: NaN gives the default and
// anything else is clamped into the field's range before it is truncated.
#pragma once

#include <cmath>
#include <cstdint>

namespace QSB {

inline int64_t toField(float value, int64_t lo, int64_t hi, int64_t def)
{
    if (std::isnan(value))
        return def;
    const double v = value;
    if (v < static_cast<double>(lo))
        return lo;
    if (v > static_cast<double>(hi))
        return hi;
    return static_cast<int64_t>(v);
}

} // namespace QSB
