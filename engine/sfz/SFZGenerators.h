// The built-in generator sources: "*sine", "*noise", "*silence" and the wavetable
// oscillator ("*square", "*saw", "*triangle", "*tri", "*oscillator|file"). All are
// mono; phases live in the voice's source state, so one generator serves every
// voice. The oscillator plays a ladder of band-limited 4096-sample tables, table k
// holding harmonics 1 to k + 1, chosen and crossfaded by how many harmonics fit
// below half the sample rate at the voice's pitch; every table is built at open.
#pragma once

#include "SFZSource.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tessiv::Vexa {

inline constexpr int64_t kWavetableLength = 4096;

struct WavetableSet {
    int64_t count = 0;
    int64_t length = kWavetableLength;
    int64_t total = 0; // count x length
    std::unique_ptr<float[]> samples; // table after table
    const float* table(int64_t k) const { return samples.get() + k * length; }
};

// Harmonics 1 to N: amplitudes and phases (in cycles).
struct HarmonicSpectrum {
    std::vector<double> amplitude;
    std::vector<double> phase;
    size_t size() const { return amplitude.size(); }
};

// A built-in shape: amplitude of harmonic j = (a0 + a1 j + a2 j^2 + a3 j^3) /
// (b0 + b1 j + b2 j^2 + b3 j^3) on every step-th harmonic from 1; phase of harmonic
// i + 1 = frac(phase0 + i x phaseStep).
struct SpectrumDescriptor {
    const char* name;
    int harmonics;
    int step;
    double phase0, phaseStep;
    double a[4], b[4];
};

enum BuiltinShape { ShapeSquare = 0, ShapeSawtooth = 1, ShapeTriangle = 2 };
extern const SpectrumDescriptor kBuiltinSpectra[3];

HarmonicSpectrum buildSpectrum(const SpectrumDescriptor& descriptor);
// count tables from a spectrum; harmonics past its end add nothing.
std::unique_ptr<WavetableSet> buildTables(const HarmonicSpectrum& spectrum, int64_t count = 200);
// 400 tables of a built-in shape.
std::unique_ptr<WavetableSet> buildBuiltinTables(int shape);
// Line n of a harmonic file (empty lines and lines starting "/" skipped) gives
// harmonic n the amplitude after its last ":". Null when the path is no readable
// regular file. At most 1024 lines or 64 KiB are read.
std::unique_ptr<WavetableSet> loadHarmonicFile(const std::string& path);
// Tables that reproduce one cycle of 4096 samples, band-limited.
std::unique_ptr<WavetableSet> tablesFromWave(const float* cycle);

// What every mono generator shares: always ready, nothing to check per region.
class SFZMonoGenerator : public SFZSource {
public:
    using SFZSource::SFZSource;
    int open(const SourceOpenParams&, int) override { return 1; }
    uint8_t channelCount() override { return 1; }
    void checkRegion(SFZRegion*, std::string&) override {}
};

class SFZSineSource : public SFZMonoGenerator {
public:
    using SFZMonoGenerator::SFZMonoGenerator;
    void startVoice(SFZSourceState& state, const SFZRegion* region, const EngineSettings* engine,
                    float* const* inputs = nullptr) override;
    bool render(SFZSourceState& state, int frames) override;
};

// "*noise" and "*silence" share the voice start.
class SFZFlatSource : public SFZMonoGenerator {
public:
    using SFZMonoGenerator::SFZMonoGenerator;
    void startVoice(SFZSourceState& state, const SFZRegion* region, const EngineSettings* engine,
                    float* const* inputs = nullptr) override;
};

class SFZNoiseSource : public SFZFlatSource {
public:
    using SFZFlatSource::SFZFlatSource;
    bool render(SFZSourceState& state, int frames) override;
};

class SFZSilenceSource : public SFZFlatSource {
public:
    using SFZFlatSource::SFZFlatSource;
    bool render(SFZSourceState& state, int frames) override;
};

class SFZAsOSCSource : public SFZMonoGenerator {
public:
    using SFZMonoGenerator::SFZMonoGenerator;
    // 1 ready; 3 an unknown shape, a missing table file or an unreadable wave;
    // 6 a wave that is not mono.
    int open(const SourceOpenParams& params, int flags) override;
    void startVoice(SFZSourceState& state, const SFZRegion* region, const EngineSettings* engine,
                    float* const* inputs = nullptr) override;
    // False (and silence) once the fundamental lies above half the sample rate.
    bool render(SFZSourceState& state, int frames) override;

    const WavetableSet* tables() const { return m_tables.get(); }
    double gain() const { return m_gain; }
    double startPhase() const { return m_startPhase; }

private:
    std::unique_ptr<WavetableSet> m_tables;
    double m_gain = 0.0;
    double m_startPhase = 0.0;
};

} // namespace tessiv::Vexa
