/*
 * Computes, for each sample of a 32-sample period, the sum over that period's samples so far, by
 * overlap-save on groups of four. process() first stores the spectra of the groups it touches in
 * m_history, then sums and inverts the output groups for the same span. m_position carries the
 * place in the period from call to call.
 */
#include "convolution/SawtoothDirectConvolver.h"

#include "convolution/Kernels.h"

#include <algorithm>
#include <cstring>

using kestrovan::convolution::makeAlignedFloats;

SawtoothDirectConvolver::SawtoothDirectConvolver(std::size_t taps, const float* response)
    : m_transform(std::make_unique<kestrovan::fourier::RealOdd4>())
{
    // Window j is h[4j-4 .. 4j+3], negative taps zero: the response behind 4 zeros.
    auto padded = makeAlignedFloats(64, 64);
    std::memset(padded.get(), 0, 64 * sizeof(float));
    std::memcpy(padded.get() + 4, response, std::min<std::size_t>(taps, kPeriod) * sizeof(float));
    m_windows = makeAlignedFloats(64, 64);
    for (std::size_t j = 0; j < 8; ++j)
        m_transform->forwardFull(m_windows.get() + 8 * (7 - j), padded.get() + 4 * j);
    padded.reset();
    m_partial = makeAlignedFloats(4, 64);
    m_scratch = makeAlignedFloats(64, 64);
    m_history = makeAlignedFloats(64, 64);
    m_output = makeAlignedFloats(32, 64);
    reset();
}

void SawtoothDirectConvolver::reset()
{
    m_position = 0;
    std::memset(m_partial.get(), 0, 4 * sizeof(float));
    std::memset(m_history.get(), 0, 64 * sizeof(float));
    std::memset(m_output.get(), 0, 32 * sizeof(float));
    std::memset(m_scratch.get(), 0, 64 * sizeof(float));
}

void SawtoothDirectConvolver::process(float* destination, const float* source, std::size_t count)
{
    if (count == 0)
        return;
    const std::size_t p0 = m_position;
    float* partial = m_partial.get();
    float* history = m_history.get();
    std::size_t p = p0;
    std::size_t taken = 0;
    while (taken < count) {
        const std::size_t group = p / 4;
        const std::size_t offset = p % 4;
        // At position 6 with 5 samples, the loop adds two to the open group 1, then starts group 2
        // with three. Group 1 is transformed again as a whole, so partial must keep its first two
        // samples between calls.
        const std::size_t n = std::min(4 - offset, count - taken);
        if (offset == 0 && n == 4) {
            m_transform->forwardHalf(history + 8 * group, source + taken);
        } else {
            // An open group: its missing samples count as zero until they arrive.
            std::memcpy(partial + offset, source + taken, n * sizeof(float));
            std::fill(partial + offset + n, partial + 4, 0.0f);
            m_transform->forwardHalf(history + 8 * group, partial);
        }
        p += n;
        taken += n;
    }
    m_position = p == m_period ? 0 : p;

    const std::size_t last = (p0 + count - 1) / 4;
    float* acc = m_scratch.get();
    for (std::size_t g = p0 / 4; g <= last; ++g) {
        // Output group g pairs history slots 0..g with windows g..0; as the windows are stored
        // backwards, both can be walked upwards. Slots 0..g were written in this period, so
        // spectra left from the last one are not read.
        std::memset(acc, 0, 8 * sizeof(float));
        kestrovan::convolution::complexMultiplyAccumulate(acc, history, m_windows.get() + 8 * (7 - g), 8, g + 1);
        m_transform->inverseHalf(m_output.get() + 4 * g, acc);
    }
    std::memcpy(destination, m_output.get() + p0, count * sizeof(float));
}
