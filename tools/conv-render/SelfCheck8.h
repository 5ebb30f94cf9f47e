#pragma once
// Diagnostics of the 8-bin transform, printed to standard output.

#include "fourier/RealOdd.h"

namespace convrender {

void selfCheckOrder(const kestrovan::fourier::RealOdd8& transform, const float* samples);
void selfCheckRoundTrip(const kestrovan::fourier::RealOdd8& transform, const float* samples);

} // namespace convrender
