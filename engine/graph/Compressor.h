// Built-in dynamics units: "*com.Tessiv.Compressor" and "*com.Tessiv.Gate".
//
// Both work in place on two float channels and take their parameters as controller
// events numbered from their parameter offset. All per-frame work is scalar single
// precision without calls; the exponentials run when a parameter or the sample rate
// changes (compressor) or once per block (gate).
#pragma once

#include "Processor.h"

#include <cstdint>

namespace tessiv::Vexa {

// A stereo four-band compressor (crossovers at 400 Hz, 1 kHz and 5 kHz) followed by
// a broadband stage. Parameters, all stored clamped to 0..1:
//   0 threshold (96 p - 96 dB)   1 slope (dB of reduction per dB over)   2 output gain
//   3 attack (200 p ms)          4 release (1600 p^2 ms)                 5 detector time
//   6 dry share                  7 split of the slope bands/broadband   8 band threshold tilt
class Compressor : public Processor {
public:
    static constexpr int kParameterCount = 9;

    Compressor();

    void getParameterEvents(EngineEventList& out) override;
    int initEx(int mode) override;
    bool setIOChannels(const IOConfig* config) override;
    bool getIOChannels(IOConfig* config) override;
    uint32_t process(const EngineEventList& in, EngineEventList& out, float** audio, int frames,
                     const HostTimeInfo* transport) override;
    void setSettings(const EngineSettings* settings) override;
    void resume() override {}
    void suspend() override;

    // Clamps to 0..1 and recomputes the derived values; false for an index out of range.
    bool setParameter(int index, float value);
    float parameter(int index) const { return m_p[index]; }
    float sampleRate() const { return m_sampleRate; }

    // One detector and gain computer (bands 0-3, then the broadband stage 4).
    struct Stage {
        float sampleRate = 44100.0f;
        int32_t index = 0;
        float s1 = 0.0f, s2 = 0.0f; // detector states (power)
        float reduction = 0.0f;     // dB
        float threshold = 0.0f;     // dB
        float slope = 0.0f;
        float attack = 0.0f, release = 0.0f, detectorTime = 0.0f; // raw parameters
        float coefficient = 0.0f, coefficient2 = 0.0f;
        float attackStep = 0.0f, releaseStep = 0.0f; // dB per sample
    };

    // Four one-pole low-passes of a crossover split, with their previous inputs.
    struct SplitFilter {
        float y[4] = {};
        float previous[4] = {};
    };

private:
    void recompute();
    float dynamicStep(Stage& stage, float d) const;
    void split(SplitFilter& filter, float c, float x, float& low, float& high) const;

    float m_p[kParameterCount];
    float m_sampleRate = 44100.0f;
    float m_c400 = 0.0f, m_c1000 = 0.0f, m_c5000 = 0.0f;
    float m_makeup = 1.0f, m_outGain = 1.0f;
    Stage m_stages[5];
    // 400 Hz left and right, 1000 Hz left and right, 5000 Hz left and right.
    SplitFilter m_filters[6];
    EngineEventList m_defaults;
};

// A stereo noise gate. Parameter 0 sets the threshold (96 p - 96 dB), parameter 1 the
// steepness; both are taken as received. With steepness 0 the gate stays open.
class Gate : public Processor {
public:
    void getParameterEvents(EngineEventList& out) override;
    int initEx(int mode) override;
    bool setIOChannels(const IOConfig* config) override;
    bool getIOChannels(IOConfig* config) override;
    uint32_t process(const EngineEventList& in, EngineEventList& out, float** audio, int frames,
                     const HostTimeInfo* transport) override;
    void setSettings(const EngineSettings* settings) override;
    void resume() override {}
    void suspend() override;

    float threshold() const { return m_p0; }
    float steepness() const { return m_p1; }
    float gain() const { return m_gs; }

private:
    float m_p0 = 0.71875f;
    float m_p1 = 0.0f;
    float m_samplePeriod = 1.0f / 44100.0f;
    float m_lp = 0.0f, m_env = 0.0f;
    float m_gs = 0.0f; // starts closed: a new gate fades in
    EngineEventList m_defaults;
};

} // namespace tessiv::Vexa
