#pragma once
// Far part of a long response in large uniform partitions, for one channel. The stage
// covers the taps from `first` to `end` with partitions of B samples in odd spectra of 2B
// samples. Its output lags its input by at least B samples, so the work of one period (one
// forward transform, the products, one inverse) can be spread over that period's 32-sample
// steps with zero latency: products in the early steps, the inverse one step before the
// period ends, the forward transform of the block just completed at its end.

#include "convolution/Aligned.h"
#include "fourier/RealOddGeneric.h"

#include <cstddef>
#include <vector>

namespace kestrovan::convolution {

class TailStage {
public:
    static constexpr std::size_t kStep = 32;
    static constexpr std::size_t kChunk = 64; // floats of one bin range in the products

    // B: a power of two from 256 on; first >= B; phase (a multiple of 32 below B) moves this
    // stage's period seams so that the costly steps of several stages fall apart. transform
    // is of size 2B and may be shared by stages of the same size. Throws std::bad_alloc, and
    // std::invalid_argument for a layout outside these bounds.
    TailStage(const float* response, std::size_t first, std::size_t end, std::size_t B, std::size_t phase,
              fourier::RealOddGeneric& transform);
    TailStage(const TailStage&) = delete;
    TailStage& operator=(const TailStage&) = delete;

    void reset();
    // Adds this stage's part of the output for frames input samples.
    void process(float* out, const float* in, std::size_t frames);

    std::size_t blockSize() const { return m_block; }

private:
    void step(std::size_t index);

    fourier::RealOddGeneric& m_transform;
    std::size_t m_block;
    std::size_t m_phase;
    std::size_t m_firstWindow = 0; // windows below it are all zero
    std::size_t m_windows = 0;     // highest window index + 1
    AlignedFloatsPtr m_spectra;    // per chunk: the windows from the highest down
    AlignedFloatsPtr m_ring;       // per chunk: input block j in slot j mod (m_windows - 1)
    AlignedFloatsPtr m_sum;
    AlignedFloatsPtr m_input;
    AlignedFloatsPtr m_output[2];
    std::size_t m_reading = 0; // output buffer of this period
    std::size_t m_fill = 0;
    std::size_t m_period = 0;  // blocks completed, for the ring
};

// One stage's extent in a long master.
struct TailStageSpan {
    std::size_t block;
    std::size_t first;
    std::size_t end;
};

// The stages for a response of length taps whose taps from headEnd on are left to them:
// partitions of headEnd / 2 first, four times larger each further stage (up to a bound),
// each stage starting two of its partitions into the response.
std::vector<TailStageSpan> planTailStages(std::size_t headEnd, std::size_t length);

} // namespace kestrovan::convolution
