#include "convolution/TailStage.h"

#include "convolution/Kernels.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace kestrovan::convolution {

namespace {
constexpr std::size_t kAlign = 64;
// Larger partitions cost more in their transforms than they save in products (and one
// transform of theirs would take much of a small block's budget).
constexpr std::size_t kLargestBlock = 8192;

AlignedFloatsPtr zeroedFloats(std::size_t count)
{
    AlignedFloatsPtr p = makeAlignedFloats(count, kAlign);
    std::memset(p.get(), 0, count * sizeof(float));
    return p;
}
} // namespace

TailStage::TailStage(const float* response, std::size_t first, std::size_t end, std::size_t B,
                     std::size_t phase, fourier::RealOddGeneric& transform)
    : m_transform(transform), m_block(B), m_phase(phase)
{
    if (B < 256 || (B & (B - 1)) != 0 || transform.size() != 2 * B || first < 2 * B || end <= first ||
        phase % kStep != 0 || phase >= B)
        throw std::invalid_argument("tail stage layout");
    const std::size_t N = 2 * B;
    // Window i holds the taps at distances iB .. iB + 2B - 1; window 0 would need its
    // block's product at once, so the stage starts at 2B or later.
    m_firstWindow = first / B - 1;
    m_windows = (end - 2) / B + 1;
    const std::size_t used = m_windows - m_firstWindow;
    const std::size_t ringSlots = m_windows - 1;
    const std::size_t chunks = N / kChunk;

    // Chunk-major: chunk c of every window side by side, oldest input's window first, so that
    // one kernel call sums a chunk over a run of windows with the sums in registers.
    m_spectra = makeAlignedFloats(used * N, kAlign);
    AlignedFloatsPtr window = makeAlignedFloats(N, kAlign);
    AlignedFloatsPtr spectrum = makeAlignedFloats(N, kAlign);
    for (std::size_t i = m_firstWindow; i < m_windows; ++i) {
        for (std::size_t t = 0; t < N; ++t) {
            const std::size_t lag = i * B + t;
            window[t] = lag >= first && lag < end ? response[lag] : 0.0f;
        }
        m_transform.forward(spectrum.get(), window.get(), N);
        m_transform.normalize(spectrum.get());
        const std::size_t k = m_windows - 1 - i;
        for (std::size_t c = 0; c < chunks; ++c)
            std::memcpy(m_spectra.get() + (c * used + k) * kChunk, spectrum.get() + c * kChunk,
                        kChunk * sizeof(float));
    }
    m_ring = zeroedFloats(ringSlots * N);
    m_sum = zeroedFloats(N);
    m_input = zeroedFloats(B);
    m_output[0] = zeroedFloats(B);
    m_output[1] = zeroedFloats(B);
    m_fill = m_phase;
}

void TailStage::reset()
{
    const std::size_t N = 2 * m_block;
    std::memset(m_ring.get(), 0, (m_windows - 1) * N * sizeof(float));
    std::memset(m_sum.get(), 0, N * sizeof(float));
    std::memset(m_input.get(), 0, m_block * sizeof(float));
    std::memset(m_output[0].get(), 0, m_block * sizeof(float));
    std::memset(m_output[1].get(), 0, m_block * sizeof(float));
    m_reading = 0;
    m_period = 0;
    m_fill = m_phase;
}

// Period p: steps 0 .. S-3 sum the products for output block p + 1 (input blocks p - i
// times window i), step S-2 transforms that sum back, step S-1 takes block p's spectrum.
void TailStage::step(std::size_t index)
{
    const std::size_t N = 2 * m_block;
    const std::size_t steps = m_block / kStep;
    const std::size_t slots = m_windows - 1;
    const std::size_t used = m_windows - m_firstWindow;
    const std::size_t chunks = N / kChunk;
    if (index + 2 < steps) {
        // The oldest input needed is block p - slots, in the slot block p will take: a run
        // up to the ring's end, then one from its start.
        const std::size_t first = m_period;
        const std::size_t run = std::min(used, slots - first);
        for (std::size_t c = index * chunks / (steps - 2); c < (index + 1) * chunks / (steps - 2); ++c) {
            float* sum = m_sum.get() + c * kChunk;
            const float* x = m_ring.get() + c * slots * kChunk;
            const float* h = m_spectra.get() + c * used * kChunk;
            complexMultiplySum(sum, x + first * kChunk, h, kChunk, run);
            if (run < used)
                complexMultiplyAccumulate(sum, x, h + run * kChunk, kChunk, used - run);
        }
    } else if (index + 2 == steps) {
        m_transform.inverseUpperHalf(m_output[m_reading ^ 1].get(), m_sum.get(), m_block);
    } else {
        // The sum is spent: it holds the new spectrum until it is spread over the chunks.
        m_transform.forward(m_sum.get(), m_input.get(), m_block);
        for (std::size_t c = 0; c < chunks; ++c)
            std::memcpy(m_ring.get() + (c * slots + m_period) * kChunk, m_sum.get() + c * kChunk,
                        kChunk * sizeof(float));
        m_period = (m_period + 1) % slots;
        m_reading ^= 1;
    }
}

void TailStage::process(float* out, const float* in, std::size_t frames)
{
    while (frames) {
        const std::size_t n = std::min(frames, kStep - m_fill % kStep);
        std::memcpy(m_input.get() + m_fill, in, n * sizeof(float));
        const float* y = m_output[m_reading].get() + m_fill;
        for (std::size_t i = 0; i < n; ++i)
            out[i] += y[i];
        m_fill += n;
        if (m_fill % kStep == 0) {
            step(m_fill / kStep - 1);
            if (m_fill == m_block)
                m_fill = 0;
        }
        out += n;
        in += n;
        frames -= n;
    }
}

std::vector<TailStageSpan> planTailStages(std::size_t headEnd, std::size_t length)
{
    std::vector<TailStageSpan> spans;
    std::size_t B = headEnd / 2;
    for (std::size_t first = headEnd; first < length; B *= 4) {
        const std::size_t end = B >= kLargestBlock ? length : std::min(length, 8 * B);
        spans.push_back({B, first, end});
        first = end;
    }
    return spans;
}

} // namespace kestrovan::convolution
