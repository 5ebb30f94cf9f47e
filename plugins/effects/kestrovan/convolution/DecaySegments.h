#pragma once
// Reading the decay segments of one call: they apply in order from the call's first frame,
// the last one extends to the call's end, and a call without segments (or with a null list)
// keeps the factor in force. Factors outside [lo, 1] are clamped and a NaN keeps the factor
// before it: anything else would drive the running gains to infinity or NaN for good.

#include "convolution/ConvolverMaster.h"

#include <cstddef>

namespace kestrovan::convolution {

// The factor of every frame in [from, from + n) of a call that started with inForce.
void segmentFactors(const DecaySegment* segments, std::size_t count, double inForce, double lo,
                    std::size_t from, std::size_t n, double* factors);
// The factor in force after a call of the given frames; a segment ending exactly at the end
// of the call is followed by the zero-count segments after it.
double factorAfterCall(const DecaySegment* segments, std::size_t count, double inForce, double lo,
                       std::size_t frames);

} // namespace kestrovan::convolution
