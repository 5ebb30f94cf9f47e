#pragma once
// Head of the long masters: 48 frames of 32 taps (taps 0..1567) over 32-sample blocks. The
// accumulator holds, for the next output block, the contribution of earlier blocks; a
// two-way Karatsuba split over groups of 16 partitions keeps every block at 32 spectrum
// products at most. Coverage after step c' of the 32-block half-cycle (distance 0 = newest
// block): d = 0..c' in the first half-cycle and for c' >= 16, else d = 0..c'+32. The tail
// covers the rest; the right channel (phase 1) starts 16 blocks into its cycle.

#include "convolution/Aligned.h"
#include "convolution/GenericFilter.h"
#include "fourier/RealOdd.h"

#include <cstddef>
#include <memory>

namespace kestrovan::convolution {

class BlockProcessor {
public:
    virtual ~BlockProcessor() = default;
    virtual void reset() = 0;
    // Takes a completed staged block and prepares the accumulator for the next one.
    virtual void pushBlock(const float* staged) = 0;
    // Takes a whole input block (16-byte aligned) and writes its 32 complete output samples.
    virtual void processBlock(float* out, const float* in) = 0;
    // Writes what earlier blocks contribute to the block now starting.
    virtual void pullBlock(float* out) = 0;
    virtual std::size_t samplesPerHalfCycle() const = 0;
    virtual void setDecayGain(float) {}
};

// Karatsuba scratch and step arithmetic: kernels A and B (direct, 16 spectra each), frame
// differences D(m) = F(m) - F(m+16) in R1 slots 31..16, input differences E(a) in R1 slots
// 0..15, and partial products P0, P1, P2 of step j in R2 slots 3j..3j+2.
class Filter2_3 {
public:
    static constexpr std::size_t kGroup = 16;
    static constexpr std::size_t kSpectrum = 64;
    Filter2_3();
    GenericFilter& a() { return *m_a; }
    GenericFilter& b() { return *m_b; }
    float* e(std::size_t a) { return m_scratch.get() + a * kSpectrum; }
    float* dLast() { return m_scratch.get() + 31 * kSpectrum; } // D(0)
    float* partial(std::size_t j, std::size_t s) { return m_scratch.get() + (32 + 3 * j + s) * kSpectrum; }
    void zeroPartials();

private:
    std::unique_ptr<GenericFilter> m_a;
    std::unique_ptr<GenericFilter> m_b;
    AlignedFloatsPtr m_scratch; // R1 (32 slots), then R2 (48 slots)
};

class Filter23Processor : public BlockProcessor {
public:
    static constexpr std::size_t kBlock = 32;
    static constexpr std::size_t kSpectrum = 64;
    static constexpr std::size_t kFrames = 48;
    static constexpr std::size_t kHalf = 32;

    // response has at least 1600 taps; phase 0 left, 1 right. Throws std::bad_alloc.
    Filter23Processor(const float* response, std::size_t length, const fourier::RealOdd32& transform,
                      int phase);
    void reset() override;
    void pushBlock(const float* staged) override;
    void processBlock(float* out, const float* in) override;
    void pullBlock(float* out) override;
    std::size_t samplesPerHalfCycle() const override { return kHalf * kBlock; }

    std::size_t counter() const { return m_c; }
    const float* accumulator() const { return m_accumulator.get(); }

protected:
    // Before the output of block c' (the block now starting) is formed from the accumulator.
    virtual void beforeOutput(std::size_t) {}
    std::size_t cPrime() const { return m_c % kHalf; }
    bool firstLap() const { return m_firstLap; }
    float* accumulatorData() { return m_accumulator.get(); }
    float* frame(std::size_t i) { return m_frame0 - i * kSpectrum; }
    float* current() { return m_history.get() + (m_c < kHalf ? 0 : kHalf) * kSpectrum; }
    float* other() { return m_history.get() + (m_c < kHalf ? kHalf : 0) * kSpectrum; }
    Filter2_3& engine() { return m_engine; }
    void store(const float* block);
    // The step for block c'; prior receives the terms of the previous half-cycle when given
    // (steady state, c' < 16), else they go into the accumulator.
    void step(float* prior = nullptr);
    virtual void runStep() { step(); }

private:
    void advance();

    Filter2_3 m_engine;
    const fourier::RealOdd32& m_transform;
    AlignedFloatsPtr m_accumulator;
    AlignedFloatsPtr m_own;
    AlignedFloatsPtr m_frames; // F47 first, F0 last
    float* m_frame0 = nullptr;
    AlignedFloatsPtr m_history; // two halves of 32 slots
    std::size_t m_c = 0;
    bool m_firstLap = true;
    int m_phase;
};

// The head of the variable-decay master: contributions of the previous half-cycle are kept
// apart so that they can be converted to the gains of the new period when they are used.
class Filter23ProcessorVardecay final : public Filter23Processor {
public:
    Filter23ProcessorVardecay(const float* response, std::size_t length, const fourier::RealOdd32& transform,
                              int phase);
    void reset() override;
    void setDecayGain(float gain) override { m_nextGain = gain; }

private:
    void runStep() override;
    void beforeOutput(std::size_t c) override;
    AlignedFloatsPtr m_previousHalf;
    float m_nextGain = 0.0f;
    float m_gainInForce = 0.0f;
};

} // namespace kestrovan::convolution
