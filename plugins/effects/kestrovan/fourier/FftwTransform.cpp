#ifdef KESTROVAN_FFTW

#include "fourier/FftwTransform.h"

#include "convolution/Aligned.h"
#include "fourier/FourierTransform.h"

#include <cstring>
#include <fftw3.h>
#include <mutex>
#include <new>

namespace kestrovan::fourier {

namespace {
// FFTW's planner and plan destruction are not thread-safe; execution is.
std::mutex& plannerMutex()
{
    static std::mutex m;
    return m;
}

fftwf_plan planOf(void* p) { return static_cast<fftwf_plan>(p); }
} // namespace

FftwAdapter::FftwAdapter(std::size_t n) : m_n(n)
{
    if (n == 0)
        throw Fft_unrecoverable_error();
    m_buffer = convolution::makeAlignedFloats(4 * n, 64);
    fftwf_iodim dim{static_cast<int>(n), 1, 1};
    {
        std::lock_guard<std::mutex> lock(plannerMutex());
        float* b = m_buffer.get();
        m_outOfPlace = fftwf_plan_guru_split_dft(1, &dim, 0, nullptr, b, b + n, b + 2 * n, b + 3 * n,
                                                 FFTW_ESTIMATE);
        m_inPlace = fftwf_plan_guru_split_dft(1, &dim, 0, nullptr, b, b + n, b, b + n, FFTW_ESTIMATE);
    }
    if (!m_outOfPlace || !m_inPlace) {
        release();
        throw Fft_unrecoverable_error();
    }
}

FftwAdapter::~FftwAdapter() { release(); }

void FftwAdapter::release()
{
    {
        std::lock_guard<std::mutex> lock(plannerMutex());
        if (m_outOfPlace)
            fftwf_destroy_plan(planOf(m_outOfPlace));
        if (m_inPlace)
            fftwf_destroy_plan(planOf(m_inPlace));
    }
    m_outOfPlace = m_inPlace = nullptr;
}

void FftwAdapter::run(float* outRe, float* outIm, const float* inRe, const float* inIm)
{
    const std::size_t n = m_n;
    float* b = m_buffer.get();
    auto* ir = const_cast<float*>(inRe);
    auto* ii = const_cast<float*>(inIm);
    auto apart = [n](const float* x, const float* y) { return x + n <= y || y + n <= x; };
    auto same = [](const float* x, const float* y) { return fftwf_alignment_of(const_cast<float*>(x)) == fftwf_alignment_of(const_cast<float*>(y)); };
    // A plan runs on new arrays only with the alignment, in-place-ness and real-to-imaginary
    // distance it was made for.
    const bool contiguous = ii == ir + n && outIm == outRe + n;
    const bool inPlace = ir == outRe && ii == outIm;
    if (contiguous && inPlace && same(ir, b)) {
        fftwf_execute_split_dft(planOf(m_inPlace), ir, ii, outRe, outIm);
        return;
    }
    const bool separate = apart(ir, outRe) && apart(ir, outIm) && apart(ii, outRe) && apart(ii, outIm);
    if (contiguous && separate && same(ir, b) && same(outRe, b + 2 * n)) {
        fftwf_execute_split_dft(planOf(m_outOfPlace), ir, ii, outRe, outIm);
        return;
    }
    // The plans were made for the buffer's alignment and layout; other arrays go through a copy.
    std::memcpy(b, inRe, n * sizeof(float));
    std::memcpy(b + n, inIm, n * sizeof(float));
    fftwf_execute_split_dft(planOf(m_outOfPlace), b, b + n, b + 2 * n, b + 3 * n);
    std::memcpy(outRe, b + 2 * n, n * sizeof(float));
    std::memcpy(outIm, b + 3 * n, n * sizeof(float));
}

void FftwAdapter::normalize(float* re, float* im, bool) { normalizeSplit(re, im, m_n); }

void FftwAdapter::forward(float* outRe, float* outIm, const float* inRe, const float* inIm, bool)
{
    run(outRe, outIm, inRe, inIm);
}

// FFTW's split transform has the forward sign only; exchanging real and imaginary parts
// on both sides gives the unscaled inverse.
void FftwAdapter::inverse(float* outRe, float* outIm, const float* inRe, const float* inIm, bool)
{
    run(outIm, outRe, inIm, inRe);
}

} // namespace kestrovan::fourier

#endif
