// A voice LFO: up to eight sub-oscillators reading 1024-point wave tables, summed
// once per block, with delay and fade-in. Its frequency and depth are themselves
// targets of other modulators.
#pragma once

#include "SFZModulation.h"

#include <array>
#include <cstdint>

namespace tessiv::Vexa {

// A modulator whose own parameters can be modulated.
class SFZIntModulated {
public:
    virtual ~SFZIntModulated() = default;
    virtual void addModulation(int32_t target, const SFZModRoute& route, SFZIntMod* source) = 0;
};

inline constexpr int32_t kLFOWaveCount = 13;
inline constexpr int32_t kLFOTableSize = 1024;

// Output of wave w at table index i (0-1023) plus fraction f; waves 8 to 11 read the
// context's user tables. Exposed for the tests and the tools.
float lfoWaveValue(int32_t wave, uint32_t i, double f, const SFZMIDIManager* ctx);

class SFZLayerLFO : public SFZIntMod, public SFZIntModulated {
public:
    SFZLayerLFO();

    void start() override;
    void initPhases() override;
    void reset() override;
    const SFZModRoutes* targets() const override { return def ? &def->targets : nullptr; }
    float process(int32_t count) override;
    // Targets: 0 frequency, 1 depth, 2 added depth; others are ignored.
    void addModulation(int32_t target, const SFZModRoute& route, SFZIntMod* source) override;

    void setContext(SFZMIDIManager* context);
    void setDefinition(const SFZLFODef* definition);

    std::array<float, 8> phases{};
    SFZDynamic freqDyn, depthDyn, depthAddDyn;
    SFZMIDIManager* ctx = nullptr;
    const SFZLFODef* def = nullptr;
    int32_t wave0 = 1;
    uint32_t delayCounter = 0;
    float fadeGain = 1.0f;
    float fadeStep = 0.0f;

private:
    double controlled(float base, const SFZCCModMap& map) const;
    int32_t waveOf(int32_t k) const;
};

} // namespace tessiv::Vexa
