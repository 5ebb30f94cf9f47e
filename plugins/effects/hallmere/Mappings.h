// Normalised parameter values (0..1) to physical ones and back. Small literal
// types, so nothing is constructed when the library loads.
#pragma once

#include <cstdint>

namespace hallmere {

struct FFXMappingLinear {
    float lo, hi;
    float map(float v) const { return (1.0f - v) * lo + v * hi; }
    float unmap(float x) const { return (x - lo) / (hi - lo); }
};

struct FFXMappingExpon {
    float lo, hi;
    float map(float v) const;
    float unmap(float x) const;
};

// ((1 − v)·lo' + v·hi')^e with lo' = lo^(1/e), hi' = hi^(1/e).
struct FFXMappingPower {
    float lo, hi, e;
    float map(float v) const;
    float unmap(float x) const;
};

enum Param : int32_t {
    kDecay = 0,
    kLowCrossover,
    kLowMultiplier,
    kHighCrossover,
    kHighMultiplier,
    kSize,
    kWidth,
    kPreDelay,
    kLowShelfFreq,
    kLowShelfGain,
    kHighShelfFreq,
    kHighShelfGain,
    kSeed,
    kFreeze,
    kGateAmount,
    kGateAttack,
    kGateRelease,
    kDispersion,
    kBypass,
    kDry,
    kWet,
    kPairs,
    kParamCount
};

constexpr int32_t kPresetParams = 18;

// The physical value of parameter `index` at v (width, freeze and bypass: v itself;
// pairs: the truncated count).
float mapParameter(int32_t index, float v);
// The normalised value giving x; 0 for an index without a mapping.
float unmapParameter(int32_t index, float x);

} // namespace hallmere
