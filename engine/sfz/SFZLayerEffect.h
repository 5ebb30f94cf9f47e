// Per-voice effects of a sample layer. Each class has one stateless instance for
// the whole engine: what varies per voice lives in the voice's modulation target,
// passed with every call. Buffers are processed in place.
#pragma once

#include "SFZModulation.h"

#include <cstdint>

namespace tessiv::Vexa {

struct SFZRegion;

class SFZLayerEffect {
public:
    virtual void setup(const SFZRegion& region, int32_t note, SFZDynamic* target) = 0;
    virtual void processMono(float* buffer, int32_t count, SFZDynamic* target) = 0;
    virtual void processStereo(float* left, float* right, int32_t count, SFZDynamic* target) = 0;
    virtual void processPairs(float** channels, int32_t pairs, int32_t count, SFZDynamic* target) = 0;
    virtual ~SFZLayerEffect() = default;
};

// Stereo width on the voice's width target: 1 unchanged, 0 mono, -1 swapped.
class SFZLayerWidth : public SFZLayerEffect {
public:
    void setup(const SFZRegion& region, int32_t note, SFZDynamic* target) override;
    void processMono(float*, int32_t, SFZDynamic*) override {}
    void processStereo(float* left, float* right, int32_t count, SFZDynamic* target) override;
    void processPairs(float** channels, int32_t pairs, int32_t count, SFZDynamic* target) override;
};

// Sample-rate (decim) and bit (bitred) reduction. target is the decim target and
// target + 1 the bitred target; the hold state sits in the decim target's spare
// fields: applied[0] hold length, [1] hold count, [2] and [3] the held samples.
class SFZLayerBRD : public SFZLayerEffect {
public:
    void setup(const SFZRegion& region, int32_t note, SFZDynamic* target) override;
    void processMono(float* buffer, int32_t count, SFZDynamic* target) override;
    void processStereo(float* left, float* right, int32_t count, SFZDynamic* target) override;
    void processPairs(float**, int32_t, int32_t, SFZDynamic*) override {}
};

// Note-on set-up of an effect parameter: combine mode and base, its controllers
// attached when it has any, then updated by 0 samples.
void setupEffectTarget(SFZDynamic& target, int32_t mode, double base, const SFZCCModMap& controllers);

// q(x): x at 16 bits with the lowest `shift` bits cleared; out-of-range samples
// saturate and NaN becomes 0.
float bitReduce(float x, int32_t shift);

extern SFZLayerWidth sfzLayerWidth;
extern SFZLayerBRD sfzLayerBRD;

} // namespace tessiv::Vexa
