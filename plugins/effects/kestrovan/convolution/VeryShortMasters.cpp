/*
 * Convolves stereo input with a short stereo response, working on blocks of P samples. Each call
 * is cut into pieces of at most m_maxBlock frames; a piece first enters the history as block
 * spectra, then each output block it touches sums the products of the latest m_partitions history
 * blocks with the response spectra. The sample position m_position links these steps: it selects
 * the block, the offset inside it and the moment the history moves back. Outputs leave in the same
 * call, because samples still missing from an open block cannot affect earlier outputs.
 */
#include "convolution/VeryShortMasters.h"

#include "convolution/Kernels.h"
#include "convolution/MasterCommon.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace kestrovan::convolution {

namespace {
std::size_t roundUp(std::size_t n, std::size_t multiple) { return (n + multiple - 1) / multiple * multiple; }
} // namespace

// With P = 4, 10 taps and a maximum block of 16, m_b is 12, m_partitions 4, m_span 20 and
// m_historyLength 52.
template <std::size_t P, class Transform>
VeryShortMaster<P, Transform>::VeryShortMaster(const float* left, const float* right,
                                               std::size_t length, std::size_t maxBlock)
    : m_transform(std::make_unique<Transform>()), m_b(roundUp(length, P)),
      m_partitions(m_b / P + 1), m_span(roundUp(std::max(length, maxBlock), P) + P),
      m_historyLength(m_b + 2 * m_span), m_maxBlock(maxBlock)
{
    constexpr std::size_t slot = 4 * P; // floats of one block, both channels
    // Buffer sizes grow with the maximum block; one whose sizes cannot be represented
    // cannot be allocated either.
    if (maxBlock > std::numeric_limits<std::size_t>::max() / 64 || length > std::numeric_limits<std::size_t>::max() / 64)
        throw std::bad_alloc();
    m_responseSpectra = makeAlignedFloats(m_partitions * slot, 64);
    {
        // Frame f is taps fP-P .. fP+P-1: the response behind P zeros, at least P after it.
        const std::size_t padded = m_b + 2 * P;
        AlignedFloatsPtr buffers[2] = {makeAlignedFloats(padded, 64), makeAlignedFloats(padded, 64)};
        const float* responses[2] = {left, right};
        for (int c = 0; c < 2; ++c) {
            std::memset(buffers[c].get(), 0, padded * sizeof(float));
            // An empty response is not read; its single frame stays zero and the output is silent.
            if (length)
                std::memcpy(buffers[c].get() + P, responses[c], length * sizeof(float));
        }
        for (std::size_t f = 0; f < m_partitions; ++f) {
            // Frames are stored last first, so history blocks in rising order meet their partners
            // in rising memory order: the newest block meets frame 0.
            float* spectrum = m_responseSpectra.get() + (m_partitions - 1 - f) * slot;
            m_transform->forwardFull(spectrum, buffers[0].get() + f * P);
            m_transform->forwardFull(spectrum + 2 * P, buffers[1].get() + f * P);
        }
    }
    m_staging = makeAlignedFloats(2 * P, 64);
    m_accumulator = makeAlignedFloats(slot, 64);
    m_history = makeAlignedFloats(4 * m_historyLength, 64);
    m_output = makeAlignedFloats(2 * m_span, 64);
    std::memset(m_output.get(), 0, 2 * m_span * sizeof(float));
    reset();
}

template <std::size_t P, class Transform>
void VeryShortMaster<P, Transform>::reset()
{
    // Starting at m_b leaves m_partitions - 1 zeroed blocks in front, so the first sum does not
    // reach before the array.
    m_position = m_b;
    std::memset(m_staging.get(), 0, 2 * P * sizeof(float));
    std::memset(m_history.get(), 0, 4 * m_historyLength * sizeof(float));
}

template <std::size_t P, class Transform>
void VeryShortMaster<P, Transform>::transformBlock(std::size_t m, const float* left, const float* right)
{
    float* block = historyBlock(m);
    m_transform->forwardHalf(block, left);
    m_transform->forwardHalf(block + 2 * P, right);
}

template <std::size_t P, class Transform>
void VeryShortMaster<P, Transform>::process(float* outLeft, float* outRight, const float* inLeft,
                                            const float* inRight, std::size_t frames)
{
    inPieces(m_maxBlock, outLeft, outRight, inLeft, inRight, frames,
             [this](float* oL, float* oR, const float* iL, const float* iR, std::size_t n) {
                 processPiece(oL, oR, iL, iR, n);
             });
}

template <std::size_t P, class Transform>
void VeryShortMaster<P, Transform>::processPiece(float* outLeft, float* outRight, const float* inLeft,
                                                 const float* inRight, std::size_t n)
{
    const std::size_t start = m_position;
    const std::size_t r = start % P;
    float* stagingL = m_staging.get();
    float* stagingR = m_staging.get() + P;
    std::size_t i = 0;
    // Open blocks go through the staging block with their missing samples as zeros and are
    // transformed again, complete, when their later frames arrive.
    auto stage = [&](std::size_t at, std::size_t count) {
        // Samples before at are still in the staging block from earlier calls.
        std::memcpy(stagingL + at, inLeft + i, count * sizeof(float));
        std::memcpy(stagingR + at, inRight + i, count * sizeof(float));
        std::fill(stagingL + at + count, stagingL + P, 0.0f);
        std::fill(stagingR + at + count, stagingR + P, 0.0f);
        transformBlock(m_position / P, stagingL, stagingR);
        m_position += count;
        i += count;
    };
    // With P = 4, r = 3 and n = 6, one sample completes the open block, four are transformed
    // straight from the input and the last opens a new block.
    if (r)
        stage(r, std::min(n, P - r));
    for (; n - i >= P; i += P, m_position += P)
        transformBlock(m_position / P, inLeft + i, inRight + i);
    if (i < n)
        stage(0, n - i);

    constexpr std::size_t slot = 4 * P;
    const std::size_t first = start / P;
    const std::size_t last = (start + n - 1) / P;
    float* acc = m_accumulator.get();
    for (std::size_t m = first; m <= last; ++m) {
        std::memset(acc, 0, slot * sizeof(float));
        complexMultiplyAccumulate(acc, m_responseSpectra.get(), historyBlock(m + 1 - m_partitions), slot,
                                  m_partitions);
        float* out = m_output.get() + (m - first) * P;
        m_transform->inverseHalf(out, acc);
        m_transform->inverseHalf(out + m_span, acc + 2 * P);
    }
    // The first r outputs went out earlier. The piece's input has been fully read by now, so it
    // may be processed in place.
    std::memcpy(outLeft, m_output.get() + r, n * sizeof(float));
    std::memcpy(outRight, m_output.get() + m_span + r, n * sizeof(float));

    // Moving by m_span, a multiple of P, keeps the offset in the block. In the example above, two
    // calls of 16 take the position from 12 to 44, past 32: blocks 7 to 10 move to 2 to 5 and the
    // position becomes 24.
    if (m_position > m_b + m_span) {
        const std::size_t oldest = (m_position - 1) / P + 1 - m_partitions;
        std::memmove(historyBlock(oldest - m_span / P), historyBlock(oldest), m_partitions * slot * sizeof(float));
        m_position -= m_span;
    }
}

template class VeryShortMaster<4, fourier::RealOdd4>;
template class VeryShortMaster<8, fourier::RealOdd8>;

} // namespace kestrovan::convolution
