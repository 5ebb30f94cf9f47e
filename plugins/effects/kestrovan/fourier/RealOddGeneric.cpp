/*
 * Turns N real samples into M = N/2 complex bins, and back, with one complex transform of half the
 * length. The two sample halves are folded into a complex sequence, turned by a twiddle and given
 * to m_sub, which works on split real and imaginary arrays; unpack and repack convert between that
 * form and the blocks callers see. The member buffers are overwritten by the transforms, so one
 * object serves one call at a time. The realOdd functions are a handle-based front to the same
 * methods.
 */
#include "fourier/RealOddGeneric.h"

#include "convolution/Aligned.h"

#include <cmath>
#include <cstring>
#include <xmmintrin.h>

namespace kestrovan::fourier {

RealOddGeneric::RealOddGeneric(std::size_t N, std::size_t alignment) : m_n(N)
{
    // Smaller or uneven sizes would leave tails of the 4-bin blocks untouched.
    if (N == 0 || N % 8 != 0)
        throw Fft_out_of_range_error();
    const std::size_t M = N / 2;
    if (alignment < 16)
        alignment = 16; // the kernels use aligned 4-wide loads
    // N being a multiple of 8 makes M a multiple of 4, so the second half of every buffer, at
    // offset M, stays 16-byte aligned.
    m_sub.reset(newFourierTransform(M, alignment));
    m_work = convolution::makeAlignedFloats(N, alignment);
    m_second = convolution::makeAlignedFloats(N, alignment);
    m_twiddle = convolution::makeAlignedFloats(N, alignment);
    const double step = -6.283185307179586476925286766559 / static_cast<double>(2 * N);
    for (std::size_t i = 0; i < M; ++i) {
        const double angle = step * static_cast<double>(i);
        m_twiddle[i] = static_cast<float>(std::cos(angle));
        m_twiddle[M + i] = static_cast<float>(std::sin(angle));
    }
}

RealOddGeneric::~RealOddGeneric() = default;

// Spectrum blocks hold four real parts, then four imaginary parts. With N = 16, floats 0-3 and
// 8-11 go to m_work[0..7], floats 4-7 and 12-15 to m_work[8..15].
void RealOddGeneric::unpack(const float* spectrum)
{
    const std::size_t M = m_n / 2;
    for (std::size_t b = 0; b < m_n / 8; ++b) {
        _mm_store_ps(m_work.get() + 4 * b, _mm_load_ps(spectrum + 8 * b));
        _mm_store_ps(m_work.get() + M + 4 * b, _mm_load_ps(spectrum + 8 * b + 4));
    }
}

void RealOddGeneric::repack(float* spectrum) const
{
    const std::size_t M = m_n / 2;
    for (std::size_t b = 0; b < m_n / 8; ++b) {
        _mm_store_ps(spectrum + 8 * b, _mm_load_ps(m_work.get() + 4 * b));
        _mm_store_ps(spectrum + 8 * b + 4, _mm_load_ps(m_work.get() + M + 4 * b));
    }
}

// count must not exceed N, because count - M indexes twiddles that have M entries.
void RealOddGeneric::forward(float* spectrum, const float* samples, std::size_t count)
{
    const std::size_t M = m_n / 2;
    float* re = spectrum;
    float* im = spectrum + M;
    const float* c = m_twiddle.get();
    const float* s = m_twiddle.get() + M;
    // z[n] = (a[n] - i b[n]) w_n with a the lower half and b the upper half of the samples.
    const std::size_t both = count > M ? count - M : 0;
    const std::size_t lower = count < M ? count : M;
    std::size_t n = 0;
    for (; n < both; ++n) {
        const float a = samples[n], b = samples[M + n];
        re[n] = a * c[n] + b * s[n];
        im[n] = a * s[n] - b * c[n];
    }
    // Samples past count are zero, so the b terms drop out here.
    for (; n < lower; ++n) {
        const float a = samples[n];
        re[n] = a * c[n];
        im[n] = a * s[n];
    }
    for (; n < M; ++n)
        re[n] = im[n] = 0.0f;
    // The folded input sits in spectrum itself, so the result goes to m_work and is then
    // interleaved back over it.
    m_sub->forward(m_work.get(), m_work.get() + M, re, im, false);
    repack(spectrum);
}

void RealOddGeneric::normalize(float* spectrum)
{
    const std::size_t M = m_n / 2;
    unpack(spectrum);
    m_sub->normalize(m_work.get(), m_work.get() + M, false);
    repack(spectrum);
}

void RealOddGeneric::inverse(float* out, const float* spectrum)
{
    const std::size_t M = m_n / 2;
    unpack(spectrum);
    m_sub->inverse(out, out + M, m_work.get(), m_work.get() + M, false);
    const float* c = m_twiddle.get();
    const float* s = m_twiddle.get() + M;
    // Multiplies p + iq by the conjugate twiddle. The real part is the lower half; the negated
    // imaginary part is the upper half, mirroring a - ib in forward. out needs 16-byte alignment.
    for (std::size_t n = 0; n < M; n += 4) {
        const __m128 p = _mm_load_ps(out + n), q = _mm_load_ps(out + M + n);
        const __m128 cv = _mm_load_ps(c + n), sv = _mm_load_ps(s + n);
        _mm_store_ps(out + n, _mm_add_ps(_mm_mul_ps(cv, p), _mm_mul_ps(sv, q)));
        _mm_store_ps(out + M + n, _mm_sub_ps(_mm_mul_ps(p, sv), _mm_mul_ps(cv, q)));
    }
}

void RealOddGeneric::inverseUpperHalf(float* out, const float* spectrum, std::size_t count)
{
    const std::size_t M = m_n / 2;
    unpack(spectrum);
    m_sub->inverse(m_second.get(), m_second.get() + M, m_work.get(), m_work.get() + M, false);
    const float* c = m_twiddle.get();
    const float* s = m_twiddle.get() + M;
    std::size_t n = 0;
    // Works from m_second, so out needs room for count floats only and the lower half is never
    // computed.
    for (; n + 4 <= count; n += 4) {
        const __m128 p = _mm_load_ps(m_second.get() + n), q = _mm_load_ps(m_second.get() + M + n);
        _mm_storeu_ps(out + n, _mm_sub_ps(_mm_mul_ps(p, _mm_load_ps(s + n)),
                                          _mm_mul_ps(q, _mm_load_ps(c + n))));
    }
    for (; n < count; ++n)
        out[n] = m_second[n] * s[n] - m_second[M + n] * c[n];
}

int realOddCreate(RealOddGeneric** out, std::uint64_t size, std::uint64_t alignment)
{
    *out = nullptr;
    // The handle is stored only once construction succeeds; a throwing constructor leaves it null.
    return fourierStatusOf([&] { *out = new RealOddGeneric(size, alignment); });
}

void realOddDestroy(RealOddGeneric* handle) { delete handle; }
void realOddNormalize(RealOddGeneric* handle, float* spectrum) { handle->normalize(spectrum); }
void realOddInverse(RealOddGeneric* handle, float* out, const float* spectrum)
{
    handle->inverse(out, spectrum);
}
void realOddForward(RealOddGeneric* handle, float* spectrum, const float* samples, std::size_t count)
{
    handle->forward(spectrum, samples, count);
}

} // namespace kestrovan::fourier
