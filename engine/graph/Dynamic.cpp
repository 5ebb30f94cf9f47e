/*
 * Shapes a control value by a curve and a scale, then moves it to its target in a linear ramp.
 * init sets the state without a ramp, setTarget aims at a new value, and update advances the ramp
 * by a block and combines it with base.
 */
#include "Dynamic.h"

#include <cmath>

namespace tessiv::Vexa {

namespace {
constexpr std::array<double, 128> makeSquareLaw()
{
    std::array<double, 128> t{};
    for (int k = 0; k < 128; ++k)
        t[k] = (k / 127.0) * (k / 127.0);
    return t;
}
} // namespace

const std::array<double, 128> squareLawGainTable = makeSquareLaw();

float SlotDynamic::applyCurve(float v) const
{
    switch (curve) {
    case SquareLaw: {
        // Rounds to the nearest of 128 steps: v = 0.5 gives entry 64, about 0.254.
        const float r = std::floor(127.0f * v + 0.5f);
        // Values far outside [0, 1] (or NaN) have no whole number to mask: entry 0.
        const auto k = std::fabs(r) < 1e15f ? static_cast<int64_t>(r) & 0x7F : 0;
        return static_cast<float>(squareLawGainTable[static_cast<size_t>(k)]);
    }
    case Bipolar:
        return 2.0f * v - 1.0f;
    default:
        return v;
    }
}

void SlotDynamic::init(int32_t kind, float v, float newScale)
{
    if (kind == Identity || kind == SquareLaw || kind == Bipolar)
        curve = kind;
    scale = newScale;
    const float t = applyCurve(v) * scale;
    target = t;
    applied[0] = t;
    value = previous = rampValue = t;
    rampRemaining = 0;
}

void SlotDynamic::setTarget(float v, float seconds, double sampleRate)
{
    const float t = applyCurve(v) * scale;
    target = t;
    if (seconds == 0.0f) {
        rampValue = t;
        rampRemaining = 0;
        return;
    }
    rampRemaining = rampLength(seconds, sampleRate);
    // The ramp starts from the current rampValue, so retargeting midway causes no jump.
    rampStep = (t - rampValue) / rampRemaining;
}

void SlotDynamic::update(int32_t samples)
{
    // Saved first, so previous and value hold the two ends of this block.
    previous = value;
    if (rampRemaining > 0 && samples > 0) {
        if (rampRemaining > samples) {
            rampRemaining -= samples;
            rampValue += samples * rampStep;
        } else {
            // Land on the target itself, not on a sum of rounded steps.
            rampRemaining = 0;
            rampValue = target;
        }
    }
    // Runs even without an active ramp, so a changed base still takes effect.
    value = mode == 0 ? base + rampValue : base * rampValue;
}

} // namespace tessiv::Vexa
