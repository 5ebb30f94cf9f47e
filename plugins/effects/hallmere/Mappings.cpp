/*
 * Converts parameters between the 0..1 range of the events and physical units. Both directions go
 * through one table of mappings, so a range changed there stays consistent both ways. Only the
 * forward direction rounds, for the seed and the pair count, which the caller turns into integers.
 */
#include "Mappings.h"

#include <cmath>

namespace hallmere {

float FFXMappingExpon::map(float v) const
{
    // Equal steps in v multiply the result by equal factors: decay at v = 0.5 gives √(100 · 20000)
    // ≈ 1414. Both ends must be positive.
    return lo * std::pow(hi / lo, v);
}

float FFXMappingExpon::unmap(float x) const
{
    return std::log(x / lo) / std::log(hi / lo);
}

float FFXMappingPower::map(float v) const
{
    // Unlike the exponential map this one can start at 0. Pre-delay at v = 0.5 gives (0.5 · √500)²
    // = 125.
    const float a = std::pow(lo, 1.0f / e), b = std::pow(hi, 1.0f / e);
    return std::pow((1.0f - v) * a + v * b, e);
}

float FFXMappingPower::unmap(float x) const
{
    const float a = std::pow(lo, 1.0f / e), b = std::pow(hi, 1.0f / e);
    return (std::pow(x, 1.0f / e) - a) / (b - a);
}

namespace {

constexpr FFXMappingExpon kDecayMap{100.0f, 20000.0f};
constexpr FFXMappingExpon kLowCrossoverMap{25.0f, 1000.0f};
constexpr FFXMappingExpon kMultiplierMap{0.1f, 4.0f};
constexpr FFXMappingExpon kHighCrossoverMap{500.0f, 22000.0f};
// ReverbConfig::build sizes the buffers for a size of 192 and a pre-delay of 500; raising either
// upper end here means raising it there.
constexpr FFXMappingExpon kSizeMap{12.0f, 192.0f};
constexpr FFXMappingPower kPreDelayMap{0.0f, 500.0f, 2.0f};
constexpr FFXMappingExpon kLowShelfMap{25.0f, 6000.0f};
constexpr FFXMappingLinear kShelfGainMap{-18.0f, 6.0f};
constexpr FFXMappingExpon kHighShelfMap{250.0f, 22000.0f};
constexpr FFXMappingLinear kSeedMap{3966889.0f, 8334647.0f};
constexpr FFXMappingPower kGateAmountMap{0.0f, 1.0f, 2.0f};
constexpr FFXMappingLinear kGateTimeMap{10.0f, 1500.0f};
constexpr FFXMappingExpon kDispersionMap{10.0f, 20000.0f};
constexpr FFXMappingPower kLevelMap{0.0f, 2.0f, 2.5f};
constexpr FFXMappingLinear kPairsMap{1.0f, 64.0f};

template <typename F>
float withMapping(int32_t index, float v, F&& apply)
{
    switch (index) {
    case kDecay: return apply(kDecayMap, v);
    case kLowCrossover: return apply(kLowCrossoverMap, v);
    case kLowMultiplier:
    case kHighMultiplier: return apply(kMultiplierMap, v);
    case kHighCrossover: return apply(kHighCrossoverMap, v);
    case kSize: return apply(kSizeMap, v);
    case kPreDelay: return apply(kPreDelayMap, v);
    case kLowShelfFreq: return apply(kLowShelfMap, v);
    case kLowShelfGain:
    case kHighShelfGain: return apply(kShelfGainMap, v);
    case kHighShelfFreq: return apply(kHighShelfMap, v);
    case kSeed: return apply(kSeedMap, v);
    case kGateAmount: return apply(kGateAmountMap, v);
    case kGateAttack:
    case kGateRelease: return apply(kGateTimeMap, v);
    case kDispersion: return apply(kDispersionMap, v);
    case kDry:
    case kWet: return apply(kLevelMap, v);
    case kPairs: return apply(kPairsMap, v);
    default: return v;
    }
}

} // namespace

float mapParameter(int32_t index, float v)
{
    const float x = withMapping(index, v, [](const auto& m, float value) { return m.map(value); });
    if (index == kSeed)
        return std::trunc(x);
    // Rounds to the nearest count: v = 0.5 maps to 32.5 and gives 33 pairs.
    if (index == kPairs)
        return std::trunc(x + 0.5f);
    return x;
}

float unmapParameter(int32_t index, float x)
{
    if (index == kWidth || index == kFreeze || index == kBypass)
        return x;
    // Without this check an unknown index would fall to the default of withMapping and return x
    // itself.
    if (index < 0 || index >= kParamCount)
        return 0.0f;
    return withMapping(index, x, [](const auto& m, float value) { return m.unmap(value); });
}

} // namespace hallmere
