// SSE versions of the busiest roles. The mix roles do exactly the reference's
// single-precision products and double additions, four frames per step with aligned
// accesses, so they agree bit for bit. The read-outs compute four lanes at a time
// from p + k*step, loading each frame's four taps at once and transposing them; the
// cubic forms c2 as (y-1 - y0) + (c1 - c3), its int16 form scales by exactly 1/32768
// (s*65536 as float, times 2^-31). The linear ones work in single precision. The
// pair forms read two planes from one set of positions.
#include "MixKernels.h"

#include <emmintrin.h>

#include <cstdint>
#include <type_traits>

namespace tessiv::Vexa::sse {

void mixAddStereo(const float* srcL, const float* srcR, double* accL, double* accR, int count, float gain)
{
    const __m128 g = _mm_set1_ps(gain);
    const int n = count > 0 ? count & ~3 : 0;
    for (int i = 0; i < n; i += 4) {
        const __m128 l = _mm_mul_ps(_mm_load_ps(srcL + i), g);
        const __m128 r = _mm_mul_ps(_mm_load_ps(srcR + i), g);
        _mm_store_pd(accL + i, _mm_add_pd(_mm_load_pd(accL + i), _mm_cvtps_pd(l)));
        _mm_store_pd(accL + i + 2, _mm_add_pd(_mm_load_pd(accL + i + 2), _mm_cvtps_pd(_mm_movehl_ps(l, l))));
        _mm_store_pd(accR + i, _mm_add_pd(_mm_load_pd(accR + i), _mm_cvtps_pd(r)));
        _mm_store_pd(accR + i + 2, _mm_add_pd(_mm_load_pd(accR + i + 2), _mm_cvtps_pd(_mm_movehl_ps(r, r))));
    }
}

void mixAddStereoRamp(const float* srcL, const float* srcR, double* accL, double* accR, int count, const float* ramp,
                      float gain)
{
    const __m128 gain4 = _mm_set1_ps(gain);
    const int n = count > 0 ? count & ~3 : 0;
    for (int i = 0; i < n; i += 4) {
        const __m128 g = _mm_mul_ps(_mm_loadu_ps(ramp + i), gain4);
        const __m128 l = _mm_mul_ps(_mm_load_ps(srcL + i), g);
        const __m128 r = _mm_mul_ps(_mm_load_ps(srcR + i), g);
        _mm_store_pd(accL + i, _mm_add_pd(_mm_load_pd(accL + i), _mm_cvtps_pd(l)));
        _mm_store_pd(accL + i + 2, _mm_add_pd(_mm_load_pd(accL + i + 2), _mm_cvtps_pd(_mm_movehl_ps(l, l))));
        _mm_store_pd(accR + i, _mm_add_pd(_mm_load_pd(accR + i), _mm_cvtps_pd(r)));
        _mm_store_pd(accR + i + 2, _mm_add_pd(_mm_load_pd(accR + i + 2), _mm_cvtps_pd(_mm_movehl_ps(r, r))));
    }
}

namespace {
// Four frames' positions p + k x step: their whole parts and, in single precision,
// their fractions, as the scalar (int64) truncation gives them. Callers keep the
// positions below 2^31, where the int32 truncation is the same.
struct Positions {
    alignas(16) int32_t index[4];
    __m128 t;
};

inline Positions positions(double p, __m128d offsets01, __m128d offsets23)
{
    Positions out;
    const __m128d base = _mm_set1_pd(p);
    const __m128d q01 = _mm_add_pd(base, offsets01);
    const __m128d q23 = _mm_add_pd(base, offsets23);
    const __m128i i01 = _mm_cvttpd_epi32(q01);
    const __m128i i23 = _mm_cvttpd_epi32(q23);
    const __m128 t01 = _mm_cvtpd_ps(_mm_sub_pd(q01, _mm_cvtepi32_pd(i01)));
    const __m128 t23 = _mm_cvtpd_ps(_mm_sub_pd(q23, _mm_cvtepi32_pd(i23)));
    _mm_store_si128(reinterpret_cast<__m128i*>(out.index), _mm_unpacklo_epi64(i01, i23));
    out.t = _mm_movelh_ps(t01, t23);
    return out;
}

// The four taps s[i-1] .. s[i+2] of four frames, one column per tap. The int16 taps
// come as s x 65536, exact in single precision.
struct Taps {
    __m128 ym1, y0, y1, y2;
};

inline Taps taps(const int16_t* s, const int32_t* index)
{
    const auto row = [s](int32_t i) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + i - 1)); };
    const __m128i a = _mm_unpacklo_epi16(row(index[0]), row(index[1]));
    const __m128i b = _mm_unpacklo_epi16(row(index[2]), row(index[3]));
    const __m128i lo = _mm_unpacklo_epi32(a, b); // ym1 of frames 0-3, then y0
    const __m128i hi = _mm_unpackhi_epi32(a, b); // y1, then y2
    const __m128i zero = _mm_setzero_si128();
    return {_mm_cvtepi32_ps(_mm_unpacklo_epi16(zero, lo)), _mm_cvtepi32_ps(_mm_unpackhi_epi16(zero, lo)),
            _mm_cvtepi32_ps(_mm_unpacklo_epi16(zero, hi)), _mm_cvtepi32_ps(_mm_unpackhi_epi16(zero, hi))};
}

inline Taps taps(const float* s, const int32_t* index)
{
    __m128 r0 = _mm_loadu_ps(s + index[0] - 1), r1 = _mm_loadu_ps(s + index[1] - 1);
    __m128 r2 = _mm_loadu_ps(s + index[2] - 1), r3 = _mm_loadu_ps(s + index[3] - 1);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    return {r0, r1, r2, r3};
}

inline __m128 cubic(const Taps& v, __m128 t)
{
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 c1 = _mm_mul_ps(half, _mm_sub_ps(v.y1, v.ym1));
    const __m128 c3 = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(1.5f), _mm_sub_ps(v.y0, v.y1)),
                                 _mm_mul_ps(half, _mm_sub_ps(v.y2, v.ym1)));
    const __m128 c2 = _mm_add_ps(_mm_sub_ps(v.ym1, v.y0), _mm_sub_ps(c1, c3));
    __m128 out = _mm_add_ps(_mm_mul_ps(c3, t), c2);
    out = _mm_add_ps(_mm_mul_ps(out, t), c1);
    return _mm_add_ps(_mm_mul_ps(out, t), v.y0);
}

inline __m128 linear(const Taps& v, __m128 t) { return _mm_add_ps(v.y0, _mm_mul_ps(_mm_sub_ps(v.y1, v.y0), t)); }

// Int16 taps back to full scale: the cubic by exactly 2^-31, the linear by the
// copiers' 3.05176e-5 (the extra 2^-16 is exact).
template <typename Sample, bool Cubic>
inline __m128 scale()
{
    if constexpr (!std::is_same_v<Sample, int16_t>)
        return _mm_set1_ps(1.0f);
    else if constexpr (Cubic)
        return _mm_set1_ps(1.0f / 2147483648.0f);
    else
        return _mm_set1_ps(kInt16Scale / 65536.0f);
}

template <typename Sample, bool Cubic>
inline __m128 frame4(const Sample* s, const Positions& at)
{
    const Taps v = taps(s, at.index);
    const __m128 x = Cubic ? cubic(v, at.t) : linear(v, at.t);
    if constexpr (std::is_same_v<Sample, int16_t>)
        return _mm_mul_ps(x, scale<Sample, Cubic>());
    else
        return x;
}

// Positions past the int32 range fall back to the scalar reference.
inline bool inRange(int count, double position, float step)
{
    const double last = position + double(count + 4) * double(step);
    return position > -1.0e9 && last < 2.0e9;
}

template <typename Sample, bool Cubic>
void readOne(const void* src, void* dst, int count, double position, float step)
{
    const auto* s = static_cast<const Sample*>(src);
    auto* d = static_cast<float*>(dst);
    const double step1 = step;
    const __m128d o01 = _mm_setr_pd(0.0, step1), o23 = _mm_setr_pd(2.0 * step1, 3.0 * step1);
    double p = position;
    for (int n = 0; n + 4 <= count; n += 4) {
        _mm_storeu_ps(d + n, frame4<Sample, Cubic>(s, positions(p, o01, o23)));
        p += 4.0 * step1;
    }
}

template <typename Sample, bool Cubic>
void readPair(const void* srcL, const void* srcR, float* dstL, float* dstR, int count, double position, float step)
{
    const auto* l = static_cast<const Sample*>(srcL);
    const auto* r = static_cast<const Sample*>(srcR);
    const double step1 = step;
    const __m128d o01 = _mm_setr_pd(0.0, step1), o23 = _mm_setr_pd(2.0 * step1, 3.0 * step1);
    double p = position;
    for (int n = 0; n + 4 <= count; n += 4) {
        const Positions at = positions(p, o01, o23);
        _mm_storeu_ps(dstL + n, frame4<Sample, Cubic>(l, at));
        _mm_storeu_ps(dstR + n, frame4<Sample, Cubic>(r, at));
        p += 4.0 * step1;
    }
}

// The scalar form of one lane of readOne, for positions beyond the int32 range.
template <typename Sample, bool Cubic>
void readOneWide(const void* src, void* dst, int count, double position, float step)
{
    const auto* s = static_cast<const Sample*>(src);
    auto* d = static_cast<float*>(dst);
    constexpr float k = std::is_same_v<Sample, int16_t> ? 65536.0f : 1.0f;
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, scale<Sample, Cubic>());
    const float out = lanes[0];
    const double step1 = step;
    double p = position;
    for (int n = 0; n + 4 <= count; n += 4) {
        for (int j = 0; j < 4; ++j) {
            const double q = p + j * step1;
            const auto i = static_cast<int64_t>(q);
            const auto t = static_cast<float>(q - static_cast<double>(i));
            const float ym1 = float(s[i - 1]) * k, y0 = float(s[i]) * k, y1 = float(s[i + 1]) * k,
                        y2 = float(s[i + 2]) * k;
            float x;
            if (Cubic) {
                const float c1 = 0.5f * (y1 - ym1);
                const float c3 = 1.5f * (y0 - y1) + 0.5f * (y2 - ym1);
                const float c2 = (ym1 - y0) + (c1 - c3);
                x = ((c3 * t + c2) * t + c1) * t + y0;
            } else {
                x = y0 + (y1 - y0) * t;
            }
            d[n + j] = std::is_same_v<Sample, int16_t> ? x * out : x;
        }
        p += 4.0 * step1;
    }
}

template <typename Sample, bool Cubic>
void interpolate(const void* src, void* dst, int count, double position, float step)
{
    if (inRange(count, position, step))
        readOne<Sample, Cubic>(src, dst, count, position, step);
    else
        readOneWide<Sample, Cubic>(src, dst, count, position, step);
}

template <typename Sample, bool Cubic>
void interpolatePair(const void* srcL, const void* srcR, float* dstL, float* dstR, int count, double position,
                     float step)
{
    if (inRange(count, position, step)) {
        readPair<Sample, Cubic>(srcL, srcR, dstL, dstR, count, position, step);
    } else {
        readOneWide<Sample, Cubic>(srcL, dstL, count, position, step);
        readOneWide<Sample, Cubic>(srcR, dstR, count, position, step);
    }
}
} // namespace

void interpolateCubicInt16(const void* src, void* dst, int count, double position, float step)
{
    interpolate<int16_t, true>(src, dst, count, position, step);
}

void interpolateCubicFloat(const void* src, void* dst, int count, double position, float step)
{
    interpolate<float, true>(src, dst, count, position, step);
}

void interpolateLinearInt16(const void* src, void* dst, int count, double position, float step)
{
    interpolate<int16_t, false>(src, dst, count, position, step);
}

void interpolateLinearFloat(const void* src, void* dst, int count, double position, float step)
{
    interpolate<float, false>(src, dst, count, position, step);
}

void interpolateCubicInt16Pair(const void* srcL, const void* srcR, float* dstL, float* dstR, int count,
                               double position, float step)
{
    interpolatePair<int16_t, true>(srcL, srcR, dstL, dstR, count, position, step);
}

void interpolateCubicFloatPair(const void* srcL, const void* srcR, float* dstL, float* dstR, int count,
                               double position, float step)
{
    interpolatePair<float, true>(srcL, srcR, dstL, dstR, count, position, step);
}

void interpolateLinearInt16Pair(const void* srcL, const void* srcR, float* dstL, float* dstR, int count,
                                double position, float step)
{
    interpolatePair<int16_t, false>(srcL, srcR, dstL, dstR, count, position, step);
}

void interpolateLinearFloatPair(const void* srcL, const void* srcR, float* dstL, float* dstR, int count,
                                double position, float step)
{
    interpolatePair<float, false>(srcL, srcR, dstL, dstR, count, position, step);
}

} // namespace tessiv::Vexa::sse
