// AVX2 forms of the plane and pair read-outs, eight frames per step. Each half of
// a step takes its positions exactly as the SSE forms take theirs (p + k x step
// from a base advanced by 4 x step), and the taps and arithmetic are the SSE ones
// lane for lane, without fused multiply-adds: the two agree bit for bit. A last
// group of four, and positions past the int32 range, go to the SSE forms.
//
// This file alone is built for AVX2 and holds no inline code shared with others,
// so nothing of it runs on a processor without AVX2 unless initMixKernels found it.
#include "MixKernels.h"

#include <immintrin.h>

#include <cstdint>

namespace tessiv::Vexa::avx2 {

namespace {

// Lane k of both fields belongs to output frame k. The set depends on the positions alone and not
// on the samples, so readPair computes it once and reads both planes with it.
struct Positions {
    alignas(32) int32_t index[8];
    __m256 t;
};

// The whole part is subtracted in double and only the remainder narrowed. At 10000000.25 a float
// has no room for the .25, while the difference keeps it exactly.
inline __m128 fractions(__m256d q, __m128i whole) { return _mm256_cvtpd_ps(_mm256_sub_pd(q, _mm256_cvtepi32_pd(whole))); }

inline Positions positions(double p, double step4, __m256d offsets)
{
    Positions out;
    const __m256d q0 = _mm256_add_pd(_mm256_set1_pd(p), offsets);
    // Adding step4 before the offsets keeps the rounding order of the SSE loop, which advances its
    // base first; offsets of 4 to 7 x step could round differently.
    const __m256d q1 = _mm256_add_pd(_mm256_set1_pd(p + step4), offsets);
    // Truncation is toward zero: 7.75 gives index 7 and fraction 0.75, but -0.25 gives index 0 and
    // fraction -0.25. The result must fit int32, which inRange checks beforehand.
    const __m128i i0 = _mm256_cvttpd_epi32(q0);
    const __m128i i1 = _mm256_cvttpd_epi32(q1);
    _mm256_store_si256(reinterpret_cast<__m256i*>(out.index), _mm256_setr_m128i(i0, i1));
    out.t = _mm256_setr_m128(fractions(q0, i0), fractions(q1, i1));
    return out;
}

struct Taps {
    __m256 ym1, y0, y1, y2;
};

// Frames 0-3 in the low half, 4-7 in the high half; int16 taps as s x 65536.
inline Taps taps(const int16_t* s, const int32_t* index)
{
    // Each load spans s[i-1] to s[i+2], so the source needs one readable sample before the lowest
    // index and two after the highest. The double load only moves 64 bits; no arithmetic touches
    // them.
    const auto row = [s, index](int k) {
        const __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + index[k] - 1));
        const __m128d both = _mm_loadh_pd(_mm_castsi128_pd(lo), reinterpret_cast<const double*>(s + index[k + 4] - 1));
        return _mm_castpd_si128(both); // frame k's taps, then frame k + 4's
    };
    const __m128i r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
    const __m128i a = _mm_unpacklo_epi16(r0, r1), a4 = _mm_unpackhi_epi16(r0, r1);
    const __m128i b = _mm_unpacklo_epi16(r2, r3), b4 = _mm_unpackhi_epi16(r2, r3);
    // Per half: ym1 of four frames, then y0; y1, then y2.
    const __m256i lo = _mm256_setr_m128i(_mm_unpacklo_epi32(a, b), _mm_unpacklo_epi32(a4, b4));
    const __m256i hi = _mm256_setr_m128i(_mm_unpackhi_epi32(a, b), _mm_unpackhi_epi32(a4, b4));
    const __m256i zero = _mm256_setzero_si256();
    // Zeros go in the low 16 bits and the sample in the high 16, so its sign bit lands on the
    // int32 sign and no extension is needed: -2 becomes 0xFFFE0000, which is -131072.
    return {_mm256_cvtepi32_ps(_mm256_unpacklo_epi16(zero, lo)), _mm256_cvtepi32_ps(_mm256_unpackhi_epi16(zero, lo)),
            _mm256_cvtepi32_ps(_mm256_unpacklo_epi16(zero, hi)), _mm256_cvtepi32_ps(_mm256_unpackhi_epi16(zero, hi))};
}

inline Taps taps(const float* s, const int32_t* index)
{
    const auto row = [s, index](int k) {
        return _mm256_setr_m128(_mm_loadu_ps(s + index[k] - 1), _mm_loadu_ps(s + index[k + 4] - 1));
    };
    const __m256 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
    // These unpacks and shuffles work within each 128-bit half, so frames 0-3 and 4-7 are
    // transposed side by side without crossing. 0x44 joins the low pairs of its two inputs, 0xEE
    // the high pairs.
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpacklo_ps(r2, r3);
    const __m256 t2 = _mm256_unpackhi_ps(r0, r1), t3 = _mm256_unpackhi_ps(r2, r3);
    return {_mm256_shuffle_ps(t0, t1, 0x44), _mm256_shuffle_ps(t0, t1, 0xEE), _mm256_shuffle_ps(t2, t3, 0x44),
            _mm256_shuffle_ps(t2, t3, 0xEE)};
}

// A Catmull-Rom curve in Horner form, passing through y0 at t = 0 and y1 at t = 1. Taps 0, 0, 1, 1
// give c1 = 0.5, c3 = -1, c2 = 1.5, and at t = 0.5 the result is 0.5.
inline __m256 cubic(const Taps& v, __m256 t)
{
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 c1 = _mm256_mul_ps(half, _mm256_sub_ps(v.y1, v.ym1));
    const __m256 c3 = _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(1.5f), _mm256_sub_ps(v.y0, v.y1)),
                                    _mm256_mul_ps(half, _mm256_sub_ps(v.y2, v.ym1)));
    // The grouping matters: float addition is not associative, and another order could change the
    // last bits against the SSE form.
    const __m256 c2 = _mm256_add_ps(_mm256_sub_ps(v.ym1, v.y0), _mm256_sub_ps(c1, c3));
    __m256 out = _mm256_add_ps(_mm256_mul_ps(c3, t), c2);
    out = _mm256_add_ps(_mm256_mul_ps(out, t), c1);
    return _mm256_add_ps(_mm256_mul_ps(out, t), v.y0);
}

inline __m256 linear(const Taps& v, __m256 t)
{
    return _mm256_add_ps(v.y0, _mm256_mul_ps(_mm256_sub_ps(v.y1, v.y0), t));
}

template <typename Sample, bool Cubic>
inline __m256 frame8(const Sample* s, const Positions& at)
{
    // The linear form uses just y0 and y1, yet all four taps are loaded, so its source needs the
    // same margins as the cubic.
    const Taps v = taps(s, at.index);
    const __m256 x = Cubic ? cubic(v, at.t) : linear(v, at.t);
    // Undoes the 65536 factor and brings int16 to unit range in one product. A sample of 16384
    // comes out as exactly 0.5 from the cubic and about 0.5000004 from the linear.
    if constexpr (sizeof(Sample) == 2)
        return _mm256_mul_ps(x, _mm256_set1_ps(Cubic ? 1.0f / 2147483648.0f : kInt16Scale / 65536.0f));
    else
        return x;
}

// The upper test looks four frames past the block, so it can refuse a block whose indices would
// still fit: position 1999999000, count 256 and step 4 give 2000000040 and return false.
inline bool inRange(int count, double position, float step)
{
    const double last = position + double(count + 4) * double(step);
    return position > -1.0e9 && last < 2.0e9;
}

using Plane = void (*)(const void*, void*, int, double, float);
using Pair = void (*)(const void*, const void*, float*, float*, int, double, float);

// The untyped pointers let a mismatched fallback compile, so sse must be the form for the same
// Sample and Cubic. With count 22, sixteen frames are written here, four by sse, and the last two
// stay untouched.
template <typename Sample, bool Cubic>
void readOne(const void* src, void* dst, int count, double position, float step, Plane sse)
{
    if (!inRange(count, position, step)) {
        sse(src, dst, count, position, step);
        return;
    }
    const auto* s = static_cast<const Sample*>(src);
    auto* d = static_cast<float*>(dst);
    const double step1 = step;
    const double step4 = 4.0 * step1;
    const __m256d offsets = _mm256_setr_pd(0.0, step1, 2.0 * step1, 3.0 * step1);
    double p = position;
    int n = 0;
    for (; n + 8 <= count; n += 8) {
        _mm256_storeu_ps(d + n, frame8<Sample, Cubic>(s, positions(p, step4, offsets)));
        // Two additions, as two SSE steps would make; a single 8 x step could round differently.
        p = (p + step4) + step4;
    }
    // Fewer than eight frames remain, so one group is enough. Positions are absolute, so src is
    // passed unshifted while dst moves on by n.
    if (n + 4 <= count)
        sse(src, d + n, 4, p, step);
}

template <typename Sample, bool Cubic>
void readPair(const void* srcL, const void* srcR, float* dstL, float* dstR, int count, double position, float step,
              Pair sse)
{
    if (!inRange(count, position, step)) {
        sse(srcL, srcR, dstL, dstR, count, position, step);
        return;
    }
    const auto* l = static_cast<const Sample*>(srcL);
    const auto* r = static_cast<const Sample*>(srcR);
    const double step1 = step;
    const double step4 = 4.0 * step1;
    const __m256d offsets = _mm256_setr_pd(0.0, step1, 2.0 * step1, 3.0 * step1);
    double p = position;
    int n = 0;
    for (; n + 8 <= count; n += 8) {
        const Positions at = positions(p, step4, offsets);
        _mm256_storeu_ps(dstL + n, frame8<Sample, Cubic>(l, at));
        _mm256_storeu_ps(dstR + n, frame8<Sample, Cubic>(r, at));
        p = (p + step4) + step4;
    }
    // Here p is already the position of frame n, so the group continues where the loop stopped.
    if (n + 4 <= count)
        sse(srcL, srcR, dstL + n, dstR + n, 4, p, step);
}

} // namespace

void interpolateCubicInt16(const void* src, void* dst, int count, double position, float step)
{
    readOne<int16_t, true>(src, dst, count, position, step, sse::interpolateCubicInt16);
}

void interpolateCubicFloat(const void* src, void* dst, int count, double position, float step)
{
    readOne<float, true>(src, dst, count, position, step, sse::interpolateCubicFloat);
}

void interpolateLinearInt16(const void* src, void* dst, int count, double position, float step)
{
    readOne<int16_t, false>(src, dst, count, position, step, sse::interpolateLinearInt16);
}

void interpolateLinearFloat(const void* src, void* dst, int count, double position, float step)
{
    readOne<float, false>(src, dst, count, position, step, sse::interpolateLinearFloat);
}

// Gives the same samples as two plane calls with equal position and step, provided the
// destinations overlap neither source.
void interpolateCubicInt16Pair(const void* srcL, const void* srcR, float* dstL, float* dstR, int count,
                               double position, float step)
{
    readPair<int16_t, true>(srcL, srcR, dstL, dstR, count, position, step, sse::interpolateCubicInt16Pair);
}

void interpolateCubicFloatPair(const void* srcL, const void* srcR, float* dstL, float* dstR, int count,
                               double position, float step)
{
    readPair<float, true>(srcL, srcR, dstL, dstR, count, position, step, sse::interpolateCubicFloatPair);
}

void interpolateLinearInt16Pair(const void* srcL, const void* srcR, float* dstL, float* dstR, int count,
                                double position, float step)
{
    readPair<int16_t, false>(srcL, srcR, dstL, dstR, count, position, step, sse::interpolateLinearInt16Pair);
}

void interpolateLinearFloatPair(const void* srcL, const void* srcR, float* dstL, float* dstR, int count,
                                double position, float step)
{
    readPair<float, false>(srcL, srcR, dstL, dstR, count, position, step, sse::interpolateLinearFloatPair);
}

} // namespace tessiv::Vexa::avx2
