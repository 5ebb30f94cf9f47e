// First-order filters the plug-in runs over its float blocks, one object per output
// channel and stage: a low-pass after the chips' integer-to-float conversion, a
// high-pass (DC and rumble removal) on the final output, and the exact inverse of
// the low-pass.
//
// All three share the one-pole low-pass y[n] = (1 - k) x[n] + k y[n-1] with
// k = exp(-2 pi cutoff / rate). The coefficients are rounded to single precision so
// that a filter and its inverse built from the same cutoff cancel exactly; the state
// stays in double. The owner calls update() after changing cutoff or rate and
// before the first process(); update keeps the state, so the output does not jump.
//
// process() allocates nothing and reads the coefficients once per call.
#pragma once

#include <cmath>
#include <cstdint>

class Filter {
public:
    virtual ~Filter() = default;
    // Filters count samples in place; count <= 0 changes nothing.
    virtual void process(float* samples, int32_t count) = 0;
    virtual void update() = 0;
};

class LPFilter : public Filter {
public:
    void process(float* samples, int32_t count) override;
    void update() override;
    // The same for a buffer that holds 32-bit integers on entry: each becomes
    // float(integer) * gain before filtering. One pass, so the conversion runs in the
    // shadow of the filter's dependency chain.
    void processIntegers(float* samples, int32_t count, float gain);
    // processIntegers for two channels at once, one per SIMD lane: each lane does the
    // same operations in the same order, so each channel gets the bits it would get
    // alone, and the two dependency chains run side by side.
    static void processIntegersPair(LPFilter& first, float* firstSamples, float firstGain, LPFilter& second,
                                    float* secondSamples, float secondGain, int32_t count);

    void setCutoff(double hz) { m_cutoff = hz; }
    void setSampleRate(double hz) { m_sampleRate = hz; }
    double cutoff() const { return m_cutoff; }
    double sampleRate() const { return m_sampleRate; }
    // a = 1 - k and b = -k, each a single-precision value held in a double.
    double a() const { return m_a; }
    double b() const { return m_b; }
    double state() const { return m_state; }
    // State +0.0: silence in gives exactly silence out and leaves the state as it is,
    // so a silent block may be left unfiltered.
    bool atRest() const { return m_state == 0.0 && !std::signbit(m_state); }
    // Forgets the signal: the state of a new filter.
    void clearState() { m_state = 0.0; }

protected:
    double m_a = 0.0;
    double m_b = 0.0;
    double m_state = 0.0;
    double m_cutoff = 100.0;
    double m_sampleRate = 44100.0;
};

// Input minus the low-pass of the same cutoff.
class HPFilter : public LPFilter {
public:
    void process(float* samples, int32_t count) override;
};

// Undoes LPFilter of the same cutoff and rate: x[n] = (y[n] - k y[n-1]) / (1 - k).
// Needs a cutoff above 0; at 0 the low-pass holds and there is nothing to undo, so
// the samples pass unchanged.
class LPFilterInverse : public LPFilter {
public:
    void process(float* samples, int32_t count) override;
};
