#include "OutputFilters.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void LPFilter::update()
{
    const double k = std::exp(-6.283185307179586 * m_cutoff / m_sampleRate);
    m_b = static_cast<float>(-k);
    m_a = static_cast<float>(1.0 - k);
}

void LPFilter::process(float* samples, int32_t count)
{
    if (!samples || count <= 0)
        return;
    const double a = m_a;
    const double b = m_b;
    double y = m_state;
    for (int32_t i = 0; i < count; ++i) {
        y = a * samples[i] - b * y;
        samples[i] = static_cast<float>(y);
    }
    m_state = y;
}

void LPFilter::processIntegers(float* samples, int32_t count, float gain)
{
    if (!samples || count <= 0)
        return;
    const double a = m_a;
    const double b = m_b;
    // The state is y = +-z (negative when neg): b * y is then sb * z with sb = +-b,
    // so the sign never costs a step on the dependency chain.
    double z = m_state;
    bool neg = false;
    double sb = b;
    // A zero input gives y = 0 - b y = -(b y): one multiply on the dependency chain
    // instead of a multiply and a subtraction. Across a run of zeros the sign flips
    // each sample, so the run multiplies z and the signs are put back on output.
    // Only where nothing can turn infinite or NaN (a NaN's sign would differ): no
    // integer times the gain overflows, and |b| < 1 keeps the state bounded. Never for
    // a product of 0 (0 - 0 is +0, not -0).
    const bool quick = std::fabs(gain) < 1e20f && std::isfinite(a) && std::fabs(b) < 1.0 && std::isfinite(z);
    int32_t i = 0;
    while (i < count) {
        int32_t raw;
        std::memcpy(&raw, samples + i, sizeof raw);
        if (raw == 0 && quick) {
            uint32_t flip = neg ? 0x80000000u : 0;
            int32_t j = i;
            for (;;) {
                const double t = b * z;
                if (t == 0.0)
                    break;
                z = t;
                flip ^= 0x80000000u;
                const float f = static_cast<float>(z);
                uint32_t bits;
                std::memcpy(&bits, &f, sizeof bits);
                bits ^= flip;
                std::memcpy(samples + j, &bits, sizeof bits);
                if (++j == count)
                    break;
                std::memcpy(&raw, samples + j, sizeof raw);
                if (raw != 0)
                    break;
            }
            neg = flip != 0;
            sb = neg ? -b : b;
            if (j > i) {
                i = j;
                continue;
            }
        }
        const float x = static_cast<float>(raw) * gain;
        z = a * x - sb * z;
        neg = false;
        sb = b;
        samples[i] = static_cast<float>(z);
        ++i;
    }
    m_state = neg ? -z : z;
}

void LPFilter::processIntegersPair(LPFilter& first, float* firstSamples, float firstGain, LPFilter& second,
                                   float* secondSamples, float secondGain, int32_t count)
{
    if (!firstSamples || !secondSamples || count <= 0)
        return;
#if defined(__SSE2__)
    const __m128d a = _mm_set_pd(second.m_a, first.m_a);
    const __m128d b = _mm_set_pd(second.m_b, first.m_b);
    const __m128 gain = _mm_set_ps(0.0f, 0.0f, secondGain, firstGain);
    __m128d y = _mm_set_pd(second.m_state, first.m_state);
    for (int32_t i = 0; i < count; ++i) {
        int32_t r0, r1;
        std::memcpy(&r0, firstSamples + i, sizeof r0);
        std::memcpy(&r1, secondSamples + i, sizeof r1);
        const __m128i raw = _mm_unpacklo_epi32(_mm_cvtsi32_si128(r0), _mm_cvtsi32_si128(r1));
        const __m128 x = _mm_mul_ps(_mm_cvtepi32_ps(raw), gain);
        y = _mm_sub_pd(_mm_mul_pd(a, _mm_cvtps_pd(x)), _mm_mul_pd(b, y));
        const __m128 out = _mm_cvtpd_ps(y);
        _mm_store_ss(firstSamples + i, out);
        _mm_store_ss(secondSamples + i, _mm_shuffle_ps(out, out, 1));
    }
    first.m_state = _mm_cvtsd_f64(y);
    second.m_state = _mm_cvtsd_f64(_mm_unpackhi_pd(y, y));
#else
    first.processIntegers(firstSamples, count, firstGain);
    second.processIntegers(secondSamples, count, secondGain);
#endif
}

void HPFilter::process(float* samples, int32_t count)
{
    if (!samples || count <= 0)
        return;
    const double a = m_a;
    const double b = m_b;
    double low = m_state;
    for (int32_t i = 0; i < count; ++i) {
        const double x = samples[i];
        low = a * x - b * low;
        samples[i] = static_cast<float>(x - low);
    }
    m_state = low;
}

void LPFilterInverse::process(float* samples, int32_t count)
{
    if (!samples || count <= 0)
        return;
    const double a = m_a;
    if (a == 0.0)
        return;
    const double b = m_b;
    double previous = m_state;
    for (int32_t i = 0; i < count; ++i) {
        const double d = samples[i] / a;
        samples[i] = static_cast<float>(d + b * previous);
        previous = d;
    }
    m_state = previous;
}
