/*
 * Cuts a mono or stereo response into 64-sample windows taken every 32 samples, stores their
 * spectra in reverse order beside a ring of input spectra, and hands both to a generic filter that
 * forms the sums over partitions. The factory settles alignment, slot size and partition count
 * first, then builds the object and loads the response into it. The ring starts as silence and is
 * exposed for writing through ringBase(); the sum methods read it at the index the caller passes.
 */
#include "convolution/KaratsubaConvolver.h"

#include "fourier/FourierTransform.h"
#include "fourier/RealOdd.h"

#include <cstring>
#include <new>
#include <vector>

namespace kestrovan::convolution {

// m is the spectrum's size in units of the preferred alignment, and its band decides between the
// whole preferred value, half of it and the default. For c = 64 floats (256 bytes) and a default
// of 32, a preference of 64 gives m = 4 and returns 64, 512 gives m = 0.5 and returns 256, and
// 1024 gives m = 0.25 and returns 32.
std::size_t chooseSpectrumAlignment(std::size_t c, std::size_t byDefault, std::size_t preferred)
{
    const std::size_t g = preferred;
    if (byDefault >= g)
        return byDefault;
    const double m = 4.0 * static_cast<double>(c) / static_cast<double>(g);
    // Half is offered only when it is a multiple of 32 bytes; otherwise the default stands in for
    // it.
    const bool halfUsable = g % 2 == 0 && (g / 2) % 32 == 0;
    const std::size_t half = halfUsable ? g / 2 : byDefault;
    if (m > 2.5)
        return g;
    if (m > 2.0)
        return half;
    if (m > 1.5)
        return g;
    if (m > 1.0)
        return half;
    if (m > 2.0 / 3.0)
        return g;
    if (m <= 1.0 / 3.0)
        return byDefault;
    if (m > 0.5)
        return byDefault;
    return half;
}

KaratsubaConvolver::KaratsubaConvolver(std::size_t stride, std::size_t width, std::size_t partitions,
                                       std::size_t block, const std::uint64_t* plan,
                                       std::size_t alignment)
    : m_block(block), m_stride(stride), m_width(width), m_partitions(partitions),
      m_alignment(alignment)
{
    const std::size_t total = partitions * stride;
    m_filter.reset(makeGenericFilter(total, stride, plan, alignment));
    if (!m_filter)
        throw std::bad_alloc();
    m_coefficientArray = makeAlignedFloats(total, alignment);
    // Partition d sits d strides below this pointer, so coefficients run backwards while the ring
    // runs forwards. With 5 partitions, partition 0 is slot 4 and partition 4 is slot 0.
    m_coefficients = m_coefficientArray.get() + (partitions - 1) * stride;
    m_ring = makeAlignedFloats(total, alignment);
    // Ring slots that have not received a block yet must add nothing to a sum.
    std::memset(m_ring.get(), 0, total * sizeof(float));
}

void KaratsubaConvolver::load(const float* left, const float* right, std::size_t length)
{
    std::memset(m_coefficientArray.get(), 0, m_partitions * m_stride * sizeof(float));
    const fourier::RealOdd32 transform;
    AlignedFloatsPtr scratch;
    const std::size_t B = m_block;
    // Slots the loop does not reach keep the zeros set above. With B = 32 and length 70, window 0
    // is read in place, window 1 is padded from 38 samples and window 2 from 6; d = 3 would start
    // at 96, past the end.
    for (std::size_t d = 0; d < m_partitions && B * d < length; ++d) {
        float* slot = m_coefficients - d * m_stride;
        const float* windows[2] = {left + B * d, right ? right + B * d : nullptr};
        const int channels = right ? 2 : 1;
        for (int c = 0; c < channels; ++c) {
            const float* window = windows[c];
            // The last windows run past the response: zero-pad them.
            if (length < B * (d + 2)) {
                if (!scratch)
                    scratch = makeAlignedFloats(m_stride, 32);
                std::memset(scratch.get(), 0, m_stride * sizeof(float));
                std::memcpy(scratch.get(), window, (length - B * d) * sizeof(float));
                window = scratch.get();
            }
            transform.forwardFull(slot + c * m_width, window);
        }
    }
}

void KaratsubaConvolver::currentLapSum(float* out, std::size_t index)
{
    m_filter->currentLapSum(out, m_ring.get(), m_coefficients, index);
}

void KaratsubaConvolver::previousLapSum(float* out, std::size_t index)
{
    m_filter->previousLapSum(out, m_ring.get(), m_coefficients, index);
}

void KaratsubaConvolver::fullSum(float* out, std::size_t index)
{
    m_filter->fullSum(out, m_ring.get(), m_coefficients, m_ring.get(), m_coefficients, index);
}

KaratsubaConvolver* newKaratsubaConvolver(const float* left, const float* right, std::size_t length,
                                          std::size_t block, bool directOnly, bool chooseAlignment)
{
    // Only the 64-sample window transform exists for the partitions.
    if (block != 32)
        throw fourier::Fft_out_of_range_error();
    std::size_t c = 2 * block;
    std::size_t A = static_cast<std::size_t>(vectorRegisterBytes());
    auto raiseTo = [](std::size_t n, std::size_t multiple) { return (n + multiple - 1) / multiple * multiple; };
    c = raiseTo(c, A / 4);
    std::uint64_t preferred = 64;
    getTransformPreferences(&preferred, nullptr, nullptr);
    if (chooseAlignment && A < preferred) {
        A = chooseSpectrumAlignment(c, A, static_cast<std::size_t>(preferred));
        // A larger alignment can need a longer spectrum, so c is rounded again; A counts bytes and
        // A / 4 floats.
        c = raiseTo(c, A / 4);
    }
    const std::size_t w = static_cast<std::size_t>(fourier::alignedCount(c, A, sizeof(float)));
    const std::size_t stride = right ? 2 * w : w;
    std::size_t P = 0;
    std::vector<std::uint64_t> plan;
    planPartitions(&P, &plan, length, block, directOnly, true, false);
    if (P == 0)
        P = 1; // an empty response still gets one (silent) partition
    // The unique_ptr frees the object if load throws; after release() the caller owns it.
    std::unique_ptr<KaratsubaConvolver> container(new KaratsubaConvolver(stride, w, P, block, plan.data(), A));
    container->load(left, right, length);
    return container.release();
}

} // namespace kestrovan::convolution
