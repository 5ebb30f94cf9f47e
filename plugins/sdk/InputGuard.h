// The one guard every effect puts in front of its processing: a broken host or a
// runaway plug-in before it must not drive a reverb or an echo into infinities.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tessiv::Vexa {

// Largest input level an effect takes (about +36 dBFS); beyond it a sample is broken input.
inline constexpr float kInputLimit = 64.0f;

// False for infinities and NaNs (exponent field all ones); cheap enough for every sample.
inline bool finiteSample(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return (bits & 0x7F800000u) != 0x7F800000u;
}

inline bool usableInput(float x, float limit = kInputLimit)
{
    return finiteSample(x) && x * x <= limit * limit;
}

// Non-finite becomes 0; everything else is held to ±limit.
inline float clampInput(float x, float limit = kInputLimit)
{
    return finiteSample(x) ? std::clamp(x, -limit, limit) : 0.0f;
}

} // namespace tessiv::Vexa
