/*
 * Applies stereo width and sample-rate and bit reduction to a voice's buffers in place. The two
 * global objects hold no state, so one of each serves all voices: setup loads the voice's
 * modulation targets from the region and must come before processing, which updates those targets
 * by the block's length and reads the result.
 */
#include "SFZLayerEffect.h"

#include "SFZRegion.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tessiv::Vexa {

SFZLayerWidth sfzLayerWidth;
SFZLayerBRD sfzLayerBRD;

namespace {

// a + b is 1 and a - b is w, so the channels' sum is kept and their difference scaled by w. With w
// 0.5, L 1 and R 0 become 0.75 and 0.25.
void widen(float* l, float* r, int32_t count, float w)
{
    const float a = 0.5f + 0.5f * w;
    const float b = 0.5f * (1.0f - w);
    for (int32_t i = 0; i < count; ++i) {
        const float L = l[i], R = r[i];
        l[i] = a * L + b * R;
        r[i] = a * R + b * L;
    }
}

float holdLengthFor(const SFZDynamic& decim) { return float(decim.value * decim.sampleRate() / 240.0); }

// Bitred target update, giving the shift 0 to 15.
int32_t shiftFrom(SFZDynamic& bitred, int32_t count)
{
    bitred.update(count);
    // 0.5 gives trunc(7.5) = 7; a NaN fails the test below and gives 0.
    const double s = std::trunc(15.0 * bitred.value);
    return s > 0.0 ? int32_t(std::min(s, 15.0)) : 0;
}

} // namespace

// Releases nothing attached earlier, so modulators routed before this call stay in effect.
void setupEffectTarget(SFZDynamic& d, int32_t mode, double base, const SFZCCModMap& map)
{
    d.mode = mode;
    d.base = base;
    if (!map.empty())
        d.addExtMods(map);
    else
        d.value = base;
    d.update(0);
}

float bitReduce(float x, int32_t shift)
{
    // The limits below are those of int32_t, beyond which the cast is undefined, not those of 16
    // bits: a sample of 2.0 passes as 65534.
    const double v = std::trunc(double(x) * 32767.0);
    int32_t q = 0;
    if (v >= double(std::numeric_limits<int32_t>::max()))
        q = std::numeric_limits<int32_t>::max();
    else if (v <= double(std::numeric_limits<int32_t>::min()))
        q = std::numeric_limits<int32_t>::min();
    else if (v == v)
        q = int32_t(v);
    // The right shift rounds down, for negatives too: with shift 4, 16383 becomes 16368 and -16383
    // becomes -16384.
    return float((q >> shift) << shift) * 3.0518509e-05f;
}

void SFZLayerWidth::setup(const SFZRegion& region, int32_t, SFZDynamic* target)
{
    setupEffectTarget(*target, region.widthMod, region.width, region.widthCC);
    // The start value is not yet held to the bounds that every update applies.
    if (!(target->value >= target->minimum))
        target->value = target->minimum;
    else if (target->value > target->maximum)
        target->value = target->maximum;
}

void SFZLayerWidth::processStereo(float* left, float* right, int32_t count, SFZDynamic* target)
{
    target->update(count);
    widen(left, right, count, float(target->value));
}

void SFZLayerWidth::processPairs(float** channels, int32_t pairs, int32_t count, SFZDynamic* target)
{
    // One update serves all pairs; updating per pair would advance the modulation by count each
    // time.
    target->update(count);
    for (int32_t p = 0; p < pairs; ++p)
        widen(channels[2 * p], channels[2 * p + 1], count, float(target->value));
}

void SFZLayerBRD::setup(const SFZRegion& region, int32_t, SFZDynamic* target)
{
    setupEffectTarget(target[0], region.decimMod, region.decim, region.decimCC);
    target[0].applied[0] = holdLengthFor(target[0]);
    target[0].applied[1] = 0.0f;
    setupEffectTarget(target[1], region.bitredMod, region.bitred, region.bitredCC);
}

void SFZLayerBRD::processMono(float* buffer, int32_t count, SFZDynamic* target)
{
    processStereo(buffer, nullptr, count, target);
}

// right may be null (mono); both channels share one hold counter.
void SFZLayerBRD::processStereo(float* left, float* right, int32_t count, SFZDynamic* target)
{
    SFZDynamic& decim = target[0];
    decim.update(count);
    float& holdLength = decim.applied[0];
    float& holdCount = decim.applied[1];
    if (decim.value != decim.previous) {
        holdLength = holdLengthFor(decim);
        holdCount = 0.0f;
    }
    const int32_t shift = shiftFrom(target[1], count);
    const float limit = std::trunc(holdLength);
    for (int32_t i = 0; i < count; ++i) {
        // A captured sample is repeated limit times before the next capture: limit 2 refreshes
        // every third sample, limit 0 each one.
        if (limit > holdCount) {
            holdCount += 1.0f;
        } else {
            holdCount = 0.0f;
            decim.applied[2] = bitReduce(left[i], shift);
            if (right)
                decim.applied[3] = bitReduce(right[i], shift);
        }
        left[i] = decim.applied[2];
        if (right)
            right[i] = decim.applied[3];
    }
}

} // namespace tessiv::Vexa
