// A voice filter: one-pole or up to three cascaded biquad sections whose three
// parameters (cutoff, resonance, gain) follow modulators. A moved parameter gives a
// new design; the sections glide to it over about 15 ms by stepping the float bit
// patterns of their coefficient words as integers, four frames at a time.
#pragma once

#include "SFZLayerEffect.h"
#include "SFZLayerLFO.h"

#include <array>
#include <cstdint>

namespace tessiv::Vexa {

struct SFZFilterDef;

// -a2/a0, -a1/a0, b0/a0, b2/b0, b1/b0 of one designed section.
struct BiquadDesign {
    float v[5] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
};

enum class BiquadType : int32_t { LowPass, HighPass, BandPassSkirt, BandPassPeak, Notch, AllPass, Peaking, LowShelf, HighShelf };
enum class BiquadWidth : int32_t { Bandwidth, Slope };

// Cookbook section design at normalised frequency f (cycles per sample).
BiquadDesign designBiquad(BiquadType type, BiquadWidth kind, float f, float gainDb, float width);

// The words a section runs on, each held as its float's bit pattern.
struct FilterSection {
    int32_t ramp = 0; // groups of four frames still gliding
    std::array<int32_t, 5> words{};
    std::array<int32_t, 5> increments{};
};

class SFZLayerFilter : public SFZLayerEffect, public SFZIntModulated {
public:
    static constexpr float kWordBias = 1.0000020265579224f;

    SFZLayerFilter();

    void setup(const SFZRegion& region, int32_t note, SFZDynamic* target) override;
    void processMono(float* buffer, int32_t count, SFZDynamic* target) override;
    void processStereo(float* left, float* right, int32_t count, SFZDynamic* target) override;
    // Only follows the parameters: sources of more than two channels pass unfiltered.
    void processPairs(float** channels, int32_t pairs, int32_t count, SFZDynamic* target) override;
    // 0 cutoff, 1 resonance, 2 gain.
    void addModulation(int32_t target, const SFZModRoute& route, SFZIntMod* source) override;

    void bindContext(SFZMIDIManager* context);
    void setParams(const SFZFilterDef* filter) { params = filter; }
    void release();
    void updateCoefficients(bool immediate);

    float onePole = 0.0f;
    float onePoleState[2] = {0.0f, 0.0f};
    BiquadDesign design;
    double memory[4][2][2] = {}; // section, channel, w1/w2
    std::array<FilterSection, 4> sections{};
    SFZMIDIManager* ctx = nullptr;
    const SFZFilterDef* params = nullptr;
    int64_t sectionCount = 0;
    SFZDynamic cutoff, resonance, gain;
    float velocity = 0.0f; // the voice's note velocity (0 to 1), set before setup

private:
    bool advance(int32_t count);
    void filter(float* left, float* right, int32_t count);
    bool m_warned = false;
    bool m_bypass = false; // no finite design yet: the sound passes unfiltered
    bool m_designLogged = false; // without an instrument to remember it
};

} // namespace tessiv::Vexa
