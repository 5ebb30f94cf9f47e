#pragma once
// Masters for 81 to 4736 taps. A 32-sample block level runs a sawtooth direct part for the
// current block's own samples and frequency-domain partitions for earlier blocks; whole
// blocks bypass the sawtooth and take their own block's product in the spectrum instead.
// The short master uses one level of 32-sample partitions over the whole response; the
// mid-short master keeps 32-sample partitions inside a 128-sample period and hands earlier
// periods to 128-sample partitions, whose work is split between the call completing a block
// and the call starting the next, the right channel 64 frames after the left.

#include "convolution/Aligned.h"
#include "convolution/ConvolverMaster.h"
#include "convolution/GenericFilter.h"
#include "convolution/KaratsubaConvolver.h"
#include "convolution/SawtoothDirectConvolver.h"
#include "fourier/RealOdd.h"
#include "fourier/RealOddGeneric.h"

#include <cstddef>
#include <memory>

namespace kestrovan::convolution {

// Stream handling of one 32-sample level, both channels (fill count shared). Blocks tells
// where a finished block's spectrum goes (slot(c)), its own-block frame spectrum (own(c)),
// and updates the accumulators for the next block (accumulate()).
class Level32 {
public:
    static constexpr std::size_t kBlock = 32;
    static constexpr std::size_t kSpectrum = 64; // floats of one channel's spectrum

    Level32(const float* left, const float* right, std::size_t length);
    void reset();
    template <class Blocks>
    void run(Blocks& blocks, float* outLeft, float* outRight, const float* inLeft,
             const float* inRight, std::size_t frames);

    const fourier::RealOdd32& transform() const { return *m_transform; }
    float* accumulator(int c) { return m_accumulators.get() + c * kSpectrum; }
    std::size_t fill() const { return m_fill; }

private:
    std::unique_ptr<SawtoothDirectConvolver> m_sawtooth[2];
    std::unique_ptr<fourier::RealOdd32> m_transform;
    AlignedFloatsPtr m_accumulators; // left, then right
    AlignedFloatsPtr m_staging[2];
    AlignedFloatsPtr m_tail[2];
    std::size_t m_fill = 0;
};

class ConvolverMasterShort final : public ConvolverMaster {
public:
    ConvolverMasterShort(const float* left, const float* right, std::size_t length, std::size_t maxBlock);
    void reset() override;
    void process(float* outLeft, float* outRight, const float* inLeft, const float* inRight,
                 std::size_t frames) override;

private:
    // The block hooks of the level.
    friend class Level32;
    float* slot(int c) { return m_ring[c] + m_counter * m_stride; }
    const float* own(int c) const { return m_own.get() + c * Level32::kSpectrum; }
    void accumulate();

    Level32 m_level;
    std::unique_ptr<KaratsubaConvolver> m_container;
    AlignedFloatsPtr m_own; // own-block frame spectra, left then right
    std::size_t m_counter = 0;
    bool m_firstLap = true;
    std::size_t m_partitions;
    std::size_t m_stride;
    float* m_ring[2];
    std::size_t m_maxBlock;
};

// The 32-sample level of the mid-short master: taps 0..127, inside a 128-sample period.
class ConvolverMidShort01 {
public:
    ConvolverMidShort01(const float* left, const float* right, std::size_t length);
    void reset();
    // Writes the outputs.
    void process(float* outLeft, float* outRight, const float* inLeft, const float* inRight,
                 std::size_t frames);

    std::size_t periodCounter(int c) const { return m_counter[c]; }

private:
    friend class Level32;
    float* slot(int c) { return m_history[c].get() + m_counter[c] * Level32::kSpectrum; }
    const float* own(int c) const { return m_frames[c] + 3 * Level32::kSpectrum; }
    void accumulate();

    Level32 m_level;
    AlignedFloatsPtr m_spectra;  // per channel frames 2, 1, 0 and the own-block frame
    const float* m_frames[2];
    AlignedFloatsPtr m_history[2]; // one slot per 32-sample block of the period
    std::size_t m_counter[2];
};

// Uniform 128-sample partitions over a 256-point odd transform; the spectral sums are done
// in halves, the lower one when a block is pushed and the upper one when the next output
// block is pulled.
class Convolver4Way {
public:
    static constexpr std::size_t kBlock = 128;

    Convolver4Way(const float* response, std::size_t length, fourier::RealOddGeneric& transform);
    void reset();
    void push(const float* input);
    void pull(float* output);
    std::size_t partitions() const { return m_partitions; }

private:
    float* lower(float* base) const { return base; }
    float* upper(float* base) const { return base + m_partitions * kBlock; }
    std::size_t m_partitions;
    std::unique_ptr<GenericFilter> m_lowerFilter;
    std::unique_ptr<GenericFilter> m_upperFilter;
    AlignedFloatsPtr m_history;  // M lower halves, then M upper halves
    AlignedFloatsPtr m_response; // the same, partition i in slot M-1-i
    AlignedFloatsPtr m_scratch;
    fourier::RealOddGeneric& m_transform;
    std::size_t m_counter = 0;
    bool m_firstLap = true;
};

// The 128-sample level of one channel; adds into the output. The right channel (phase 1)
// starts 64 frames into its first block.
class ConvolverMidShort2 {
public:
    ConvolverMidShort2(const float* response, std::size_t length, fourier::RealOddGeneric& transform,
                       int phase);
    void reset();
    void process(float* output, const float* input, std::size_t frames);
    std::size_t fill() const { return m_fill; }

private:
    Convolver4Way m_convolver;
    AlignedFloatsPtr m_staging;
    AlignedFloatsPtr m_output;
    int m_phase;
    std::size_t m_fill = 0;
};

class ConvolverMasterMidShort final : public ConvolverMaster {
public:
    ConvolverMasterMidShort(const float* left, const float* right, std::size_t length, std::size_t maxBlock);
    void reset() override;
    void process(float* outLeft, float* outRight, const float* inLeft, const float* inRight,
                 std::size_t frames) override;

    const ConvolverMidShort01& head() const { return *m_head; }
    const ConvolverMidShort2& level128(int c) const { return *m_level128[c]; }

private:
    std::unique_ptr<fourier::RealOddGeneric> m_transform;
    std::unique_ptr<ConvolverMidShort01> m_head;
    std::unique_ptr<ConvolverMidShort2> m_level128[2];
    std::size_t m_maxBlock;
};

} // namespace kestrovan::convolution
