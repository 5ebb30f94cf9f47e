/*
 * Runs one block at a time through a frequency-domain delay line: each input spectrum enters a
 * ring of P slots, a generic filter sums the ring against the partition spectra, and the inverse
 * transform is overlap-added to the output. Both public process calls end in block(), which also
 * moves the ring counter. processDecaying first prepares the per-frame factors and, at the start
 * of a lap, restarts the gains and swaps the two filters. The filters carry cached products from
 * step to step, so no ring position may be skipped or repeated.
 */
#include "convolution/GenericConvolver.h"

#include "convolution/DecaySegments.h"
#include "convolution/Kernels.h"
#include "convolution/MasterCommon.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace kestrovan::convolution {

namespace {
constexpr double kLowGain = 0x1p-50;
constexpr double kHighGain = 0x1p50;

void zero(float* p, std::size_t n) { std::memset(p, 0, n * sizeof(float)); }
} // namespace

Convolver::Convolver(const float* left, const float* right, std::size_t length, std::size_t block,
                     bool directOnly, bool chooseAlignment)
    : m_block(block), m_size((2 * block + 7) / 8 * 8), m_channels(right ? 2 : 1)
{
    // Beyond this the transform size would not be representable.
    if (block == 0 || block > (std::size_t(1) << 40))
        throw fourier::Fft_out_of_range_error();
    std::uint64_t alignment = static_cast<std::uint64_t>(vectorRegisterBytes());
    if (chooseAlignment)
        getTransformPreferences(&alignment, nullptr, nullptr);
    // Both channels lie side by side in one block of m_width floats, so a single filter pass sums
    // mono or stereo alike.
    m_stride = static_cast<std::size_t>(fourier::alignedCount(m_size, alignment, sizeof(float)));
    m_width = m_stride * static_cast<std::size_t>(m_channels);
    std::vector<std::uint64_t> plan;
    planPartitions(&m_partitions, &plan, length ? length : 1, block, directOnly, false, false);
    const std::size_t total = m_partitions * m_width;
    // Two filters of the same plan are needed because the decaying path takes current-lap and
    // previous-lap sums in the same step, and each filter's cached products belong to one lap.
    for (auto& f : m_filters) {
        f.reset(makeGenericFilter(total, m_width, plan.data(), alignment));
        if (!f)
            throw std::bad_alloc();
    }
    m_transform = std::make_unique<fourier::RealOddGeneric>(m_size, alignment);
    m_coefficients = makeAlignedFloats(total, alignment);
    m_ring = makeAlignedFloats(total, alignment);
    m_sum = makeAlignedFloats(m_width, alignment);
    m_older = makeAlignedFloats(m_width, alignment);
    m_work = makeAlignedFloats(m_size, alignment);
    m_scaled = makeAlignedFloats(m_block, alignment);
    m_overlap = makeAlignedFloats(m_block * static_cast<std::size_t>(m_channels), alignment);
    m_factors.reset(new double[m_block]);
    // Spectrum padding beyond the transform's floats stays zero in every product.
    zero(m_coefficients.get(), total);
    zero(m_ring.get(), total);
    const float* responses[2] = {left, right};
    for (std::size_t p = 0; p < m_partitions; ++p) {
        float* slot = m_coefficients.get() + (m_partitions - 1 - p) * m_width;
        const std::size_t first = p * m_block;
        // The planner may round the partition count up, so late partitions can be short or empty.
        // For 10 taps and a block of 4 the counts are 4, 4 and 2; an empty partition passes the
        // unshifted pointer, which may be null when length is 0.
        const std::size_t count = first < length ? std::min(m_block, length - first) : 0;
        for (int c = 0; c < m_channels; ++c) {
            m_transform->forward(spectrum(slot, c), responses[c] + (count ? first : 0), count);
            m_transform->normalize(spectrum(slot, c));
        }
    }
    reset();
}

// The ring and the filter caches need no clearing, since the first lap reads only slots and
// products written since the reset. The overlap does, because the next block adds it straight
// away.
void Convolver::reset()
{
    m_counter = 0;
    m_firstLap = true;
    m_current = 0;
    m_inGain = kLowGain;
    m_outGain = kHighGain;
    m_carry = 1.0;
    m_inForce = 1.0;
    zero(m_overlap.get(), m_block * static_cast<std::size_t>(m_channels));
}

// With every factor at this floor, the P * block frames of a lap multiply the gain by 2^-100. The
// output gain then runs from 2^50 down to 2^-50 and the input gain the opposite way, which keeps
// both well inside float range.
double Convolver::minDecayFactor() const
{
    return std::exp2(-100.0 / static_cast<double>(m_partitions * m_block));
}

void Convolver::block(float* const* out, const float* const* in, bool decaying)
{
    // The slot being overwritten held the block P steps back, which no partition reaches any more.
    float* slot = m_ring.get() + m_counter * m_width;
    for (int c = 0; c < m_channels; ++c) {
        const float* x = in[c];
        if (decaying) {
            float* scaled = m_scaled.get();
            double gain = m_inGain;
            for (std::size_t j = 0; j < m_block; ++j) {
                // The factor is applied before the sample is scaled, here and on output, so a
                // frame's own contribution keeps a net gain of 1. A sample entering at frame i and
                // heard at frame n is scaled by the factors of i+1..n.
                gain /= m_factors[j];
                scaled[j] = static_cast<float>(x[j] * gain);
            }
            x = scaled;
        }
        m_transform->forward(spectrum(slot, c), x, m_block);
    }
    const float* coefficients = m_coefficients.get() + (m_partitions - 1) * m_width;
    GenericFilter& current = *m_filters[m_current];
    float* sum = m_sum.get();
    if (m_firstLap) {
        current.currentLapSum(sum, m_ring.get(), coefficients, m_counter);
    } else if (!decaying) {
        current.fullSum(sum, m_ring.get(), coefficients, m_ring.get(), coefficients, m_counter);
    } else {
        // The previous lap's spectra carry the gains of before the last renormalisation.
        current.currentLapSum(sum, m_ring.get(), coefficients, m_counter);
        m_filters[1 - m_current]->previousLapSum(m_older.get(), m_ring.get(), coefficients, m_counter);
        scaledAdd(sum, m_older.get(), m_width, static_cast<float>(m_carry));
    }
    for (int c = 0; c < m_channels; ++c) {
        float* y = m_work.get();
        float* overlap = m_overlap.get() + static_cast<std::size_t>(c) * m_block;
        m_transform->inverse(y, spectrum(sum, c));
        // A block of n samples and a partition of n taps give 2n-1 samples, which fit the
        // transform without wrapping: the first n complete this output, the rest wait for the
        // next.
        for (std::size_t j = 0; j < m_block; ++j)
            out[c][j] = y[j] + overlap[j];
        std::memcpy(overlap, y + m_block, m_block * sizeof(float));
    }
    if (decaying) {
        double gain = m_outGain;
        for (int c = 0; c < m_channels; ++c) {
            // Each channel restarts from the same gain, and the members change only after the last
            // channel. Deriving m_inGain from the final gain keeps the two reciprocal.
            gain = m_outGain;
            for (std::size_t j = 0; j < m_block; ++j) {
                gain *= m_factors[j];
                out[c][j] = static_cast<float>(out[c][j] * gain);
            }
        }
        m_outGain = gain;
        m_inGain = 1.0 / gain;
    }
    if (++m_counter == m_partitions) {
        m_counter = 0;
        m_firstLap = false;
    }
}

void Convolver::process(float* outLeft, float* outRight, const float* inLeft, const float* inRight,
                        std::size_t frames)
{
    float* out[2] = {outLeft, outRight};
    const float* in[2] = {inLeft, inRight};
    if (frames != m_block) {
        // The counter, ring and overlap stay untouched, so a call of the wrong size leaves the
        // stream where it was.
        for (int c = 0; c < m_channels; ++c)
            if (out[c])
                zero(out[c], frames);
        return;
    }
    block(out, in, false);
}

void Convolver::processDecaying(float* outLeft, float* outRight, const float* inLeft, const float* inRight,
                                std::size_t frames, const DecaySegment* segments, std::size_t count)
{
    if (frames != m_block) {
        process(outLeft, outRight, inLeft, inRight, frames); // writes zeros
        return;
    }
    float* out[2] = {outLeft, outRight};
    const float* in[2] = {inLeft, inRight};
    const double lo = minDecayFactor();
    if (m_counter == 0) {
        // A new lap: the filters change roles and the pending terms move to fresh gains.
        m_carry = kLowGain * m_outGain;
        if (!m_firstLap)
            m_current = 1 - m_current;
        m_inGain = kLowGain;
        m_outGain = kHighGain;
        scale(m_overlap.get(), nullptr, m_block * static_cast<std::size_t>(m_channels), static_cast<float>(m_carry));
    }
    // Both calls must start from the factor in force before this block, so m_inForce is replaced
    // only after the per-frame factors are written.
    segmentFactors(segments, count, m_inForce, lo, 0, m_block, m_factors.get());
    m_inForce = factorAfterCall(segments, count, m_inForce, lo, m_block);
    block(out, in, true);
}

int createGenericConvolver(const float* response, std::size_t length, std::size_t block, Convolver** convolver)
{
    return createGenericConvolverStereo(response, nullptr, length, block, convolver);
}

int createGenericConvolverStereo(const float* left, const float* right, std::size_t length, std::size_t block,
                                 Convolver** convolver)
{
    if (convolver)
        *convolver = nullptr;
    // A null left is allowed only with a length of 0, where no tap is read.
    if (length > 0 && !left)
        return kConvolverFftOutOfRange;
    // buildConvolver checks both responses; a mono build passes its one response twice.
    return buildConvolver(left, right ? right : left, length, block, convolver != nullptr, [&] {
        beforeGenericConvolverBuild();
        *convolver = new Convolver(left, right, length, block, false, true);
        afterGenericConvolverBuild();
    });
}

void destroyGenericConvolver(Convolver* convolver) { delete convolver; }

} // namespace kestrovan::convolution
