// A number that a session, preset or state chunk gives: hand-edited or written by
// another version, it may hold anything, NaN, an infinity or 1e308 included. Before it
// reaches a setting it is held to the range of what it sets and made finite, with one
// line naming the value, so it can neither drive the output nor be saved back as nan
// or inf.
#pragma once

#include <TVK/Log.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

namespace tessiv::Vexa {

struct SessionRange {
    double lo;
    double hi;
    double fallback; // what a NaN gives
};

// A range for values that have none of their own: any finite float.
constexpr SessionRange kAnyFiniteFloat{-double(FLT_MAX), double(FLT_MAX), 0.0};

// The value held to range, with no line.
inline double heldToRange(double value, const SessionRange& range)
{
    return std::isnan(value) ? range.fallback : std::clamp(value, range.lo, range.hi);
}

// The value held to range; a value that had to be held is named in one line (the
// document being read counts them).
inline double heldSessionValue(const std::string& name, double value, const SessionRange& range)
{
    const double held = heldToRange(value, range);
    if (held != value || std::isnan(value))
        logWarning("Session value ", name, " ", value, " held to ", held, " (its range: ", range.lo, " to ", range.hi,
                   ")");
    return held;
}

} // namespace tessiv::Vexa
