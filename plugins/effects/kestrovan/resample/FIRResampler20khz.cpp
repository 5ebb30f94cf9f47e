/*
 * Converts stereo audio between a high host rate and a rate two or four times lower. A table
 * chosen by host rate gives the filter taps and the factor; decimate filters and then keeps one
 * sample in every factor, while interpolate spreads its input with zeros and filters the result.
 * Both cut their work into blocks of at most m_blockSize and carry a phase from call to call, so a
 * stream may arrive in pieces of any length. They share m_work, so the two must not run at the
 * same time on one object.
 */
#include "resample/FIRResampler20khz.h"

#include "convolution/Aligned.h"
#include "resample/ResamplerTables.h"

#include <cstring>
#include <new>

namespace kestrovan::resample {

using exceptions::FIRResampler20khz_init_error;

namespace {

struct Table {
    const float* taps = nullptr;
    std::size_t length = 0;
    std::uint64_t factor = 1;
};

Table tableFor(std::uint64_t rate, bool longTables)
{
    switch (rate) {
    case 88200:
        return longTables ? Table{kLongTaps88200, 95, 2} : Table{kTaps88200, 95, 2};
    case 96000:
        return longTables ? Table{kLongTaps96000, 95, 2} : Table{kTaps96000, 95, 2};
    case 176400:
        return longTables ? Table{kLongTaps176400, 223, 4} : Table{kTaps176400, 191, 4};
    case 192000:
        return longTables ? Table{kLongTaps192000, 223, 4} : Table{kTaps192000, 191, 4};
    default:
        // Null taps mark a rate without a table; both callers test for that.
        return Table{};
    }
}

convolution::ConvolverMaster* buildFilter(const Table& t, std::size_t block)
{
    convolution::ConvolverMaster* master = nullptr;
    // The same taps serve the left and the right channel.
    const int code = convolution::createConvolver(t.taps, t.taps, t.length, block, &master);
    if (code == convolution::kConvolverOutOfMemory)
        throw std::bad_alloc();
    if (code != convolution::kConvolverOk)
        throw FIRResampler20khz_init_error();
    return master;
}

// First index i >= 0 with (phase + i) a multiple of factor.
std::size_t firstKept(std::uint64_t phase, std::uint64_t factor)
{
    // For phase 3 and factor 4 this gives 1. The outer modulo turns the result for phase 0 from 4
    // into 0.
    return static_cast<std::size_t>((factor - phase % factor) % factor);
}

} // namespace

ResamplingPlan planResampling(std::uint64_t hostRate, bool longTables, bool decimationFilter)
{
    ResamplingPlan plan;
    const Table t = tableFor(hostRate, longTables);
    // An unsupported rate returns the default plan here, whereas the constructor throws for it.
    if (!t.taps)
        return plan;
    plan.factor = t.factor;
    plan.applies = true;
    plan.interpolationTaps = t.length;
    plan.decimationTaps = decimationFilter ? t.length : 0;
    return plan;
}

FIRResampler20khz::FIRResampler20khz(std::uint64_t hostRate, std::uint64_t blockSize,
                                     bool longTables, bool decimationFilter)
{
    const Table t = tableFor(hostRate, longTables);
    if (!t.taps || blockSize == 0)
        throw FIRResampler20khz_init_error();
    // Rounded up to a multiple of 4, so 510 becomes 512. Full blocks then leave the phase
    // unchanged for factors 2 and 4.
    m_blockSize = (blockSize + 3) / 4 * 4;
    m_interpolation.reset(buildFilter(t, m_blockSize));
    if (decimationFilter)
        m_decimation.reset(buildFilter(t, m_blockSize));
    for (auto& w : m_work)
        w = convolution::makeAlignedFloats(m_blockSize, 16);
    m_factor = t.factor;
    m_shift = t.factor == 4 ? 2 : 1;
}

FIRResampler20khz::~FIRResampler20khz() = default;

void FIRResampler20khz::decimate(float* outLeft, float* outRight, std::size_t* outCount,
                                 const float* inLeft, const float* inRight, std::size_t n)
{
    std::size_t kept = 0;
    while (n) {
        // m_work holds m_blockSize floats per channel, which limits the chunk.
        const std::size_t chunk = n < m_blockSize ? n : static_cast<std::size_t>(m_blockSize);
        const float* left = inLeft;
        const float* right = inRight;
        if (m_decimation) {
            convolution::processConvolver(m_work[0].get(), m_work[1].get(), inLeft, inRight, chunk, m_decimation.get());
            left = m_work[0].get();
            right = m_work[1].get();
        }
        for (std::size_t i = firstKept(m_decimatePhase, m_factor); i < chunk; i += m_factor, ++kept) {
            outLeft[kept] = left[i];
            outRight[kept] = right[i];
        }
        // Keeps the sampling grid across calls: with factor 4 and phase 0, six samples keep
        // indices 0 and 4 and leave phase 2, so the next call starts at index 2.
        m_decimatePhase = (m_decimatePhase + chunk) % m_factor;
        inLeft += chunk;
        inRight += chunk;
        n -= chunk;
    }
    *outCount = kept;
}

// n counts output samples. The input consumed depends on the phase: factor 2, phase 1 and n = 5
// read two samples per channel, for slots 1 and 3.
void FIRResampler20khz::interpolate(float* outLeft, float* outRight, std::size_t* outCount,
                                    const float* inLeft, const float* inRight, std::size_t n)
{
    *outCount = n;
    const float gain = static_cast<float>(m_factor); // zero-stuffing keeps unity pass-band gain
    while (n) {
        const std::size_t chunk = n < m_blockSize ? n : static_cast<std::size_t>(m_blockSize);
        // Clears leftovers of earlier blocks, since the loop below writes only every m_factor-th
        // slot.
        std::memset(m_work[0].get(), 0, chunk * sizeof(float));
        std::memset(m_work[1].get(), 0, chunk * sizeof(float));
        for (std::size_t i = firstKept(m_interpolatePhase, m_factor); i < chunk; i += m_factor) {
            m_work[0][i] = gain * *inLeft++;
            m_work[1][i] = gain * *inRight++;
        }
        convolution::processConvolver(outLeft, outRight, m_work[0].get(), m_work[1].get(), chunk, m_interpolation.get());
        m_interpolatePhase = (m_interpolatePhase + chunk) % m_factor;
        outLeft += chunk;
        outRight += chunk;
        n -= chunk;
    }
}

// Drops filter history and both phases together, so the next sample of either direction falls on
// the grid again.
void FIRResampler20khz::reset()
{
    convolution::resetConvolver(m_interpolation.get());
    if (m_decimation)
        convolution::resetConvolver(m_decimation.get());
    m_decimatePhase = 0;
    m_interpolatePhase = 0;
}

} // namespace kestrovan::resample
