/*
 * Computes complex transforms on separate real and imaginary arrays. SplitFftPlan splits a
 * power-of-two length into radix-4 stages, plus a final radix-2 stage when a factor of two
 * remains, and passes the data through them between the output and a scratch area. runStage picks
 * AVX, SSE or scalar code from the stride and the remaining length. The any-size adapter expresses
 * its transform as a convolution and runs that on a longer power-of-two plan. A plan writes only
 * to buffers its caller supplies, while both adapters own their scratch, so an adapter object
 * handles one call at a time.
 */
#include "fourier/SplitFft.h"

#include "convolution/Aligned.h"
#include "convolution/Kernels.h"

#include <cmath>
#include <cstring>
#include <new>
#include <immintrin.h>

namespace kestrovan::fourier {

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

// Tests the half-open ranges of n floats, so arrays that merely touch, such as a real half
// followed directly by its imaginary half, do not count as overlapping.
bool overlaps(const float* a, const float* b, std::size_t n)
{
    return a < b + n && b < a + n;
}

// One radix-4 butterfly, forward sign, on 4 lanes.
struct Quad {
    __m128 r0, i0, r1, i1, r2, i2, r3, i3;
};

// Four-point transform of a, b, c, d. Outputs 0 and 2 are (a + c) plus or minus (b + d); outputs 1
// and 3 are (a - c) minus or plus i(b - d). Since -i(x + iy) = y - ix, multiplying by i needs only
// a swap of parts and a sign, no multiplication.
inline Quad butterfly4(__m128 ar, __m128 ai, __m128 br, __m128 bi, __m128 cr, __m128 ci,
                       __m128 dr, __m128 di)
{
    const __m128 apcR = _mm_add_ps(ar, cr), apcI = _mm_add_ps(ai, ci);
    const __m128 amcR = _mm_sub_ps(ar, cr), amcI = _mm_sub_ps(ai, ci);
    const __m128 bpdR = _mm_add_ps(br, dr), bpdI = _mm_add_ps(bi, di);
    const __m128 bmdR = _mm_sub_ps(br, dr), bmdI = _mm_sub_ps(bi, di);
    return Quad{_mm_add_ps(apcR, bpdR), _mm_add_ps(apcI, bpdI),
                _mm_add_ps(amcR, bmdI), _mm_sub_ps(amcI, bmdR),
                _mm_sub_ps(apcR, bpdR), _mm_sub_ps(apcI, bpdI),
                _mm_sub_ps(amcR, bmdI), _mm_add_ps(amcI, bmdR)};
}

inline void twiddle(__m128& re, __m128& im, __m128 wr, __m128 wi)
{
    // The new real part waits in r because the imaginary part still needs the old re.
    const __m128 r = _mm_sub_ps(_mm_mul_ps(re, wr), _mm_mul_ps(im, wi));
    im = _mm_add_ps(_mm_mul_ps(re, wi), _mm_mul_ps(im, wr));
    re = r;
}

// The strided stages 8 lanes at a time: lane by lane the operations of the 4-lane code in its
// order (nothing fused), so both give the same bits.
#define KESTROVAN_AVX_INLINE __attribute__((target("avx"), always_inline)) inline

struct Quad8 {
    __m256 r0, i0, r1, i1, r2, i2, r3, i3;
};

KESTROVAN_AVX_INLINE Quad8 butterfly4(__m256 ar, __m256 ai, __m256 br, __m256 bi, __m256 cr, __m256 ci,
                                      __m256 dr, __m256 di)
{
    const __m256 apcR = _mm256_add_ps(ar, cr), apcI = _mm256_add_ps(ai, ci);
    const __m256 amcR = _mm256_sub_ps(ar, cr), amcI = _mm256_sub_ps(ai, ci);
    const __m256 bpdR = _mm256_add_ps(br, dr), bpdI = _mm256_add_ps(bi, di);
    const __m256 bmdR = _mm256_sub_ps(br, dr), bmdI = _mm256_sub_ps(bi, di);
    return Quad8{_mm256_add_ps(apcR, bpdR), _mm256_add_ps(apcI, bpdI),
                 _mm256_add_ps(amcR, bmdI), _mm256_sub_ps(amcI, bmdR),
                 _mm256_sub_ps(apcR, bpdR), _mm256_sub_ps(apcI, bpdI),
                 _mm256_sub_ps(amcR, bmdI), _mm256_add_ps(amcI, bmdR)};
}

KESTROVAN_AVX_INLINE void twiddle(__m256& re, __m256& im, __m256 wr, __m256 wi)
{
    const __m256 r = _mm256_sub_ps(_mm256_mul_ps(re, wr), _mm256_mul_ps(im, wi));
    im = _mm256_add_ps(_mm256_mul_ps(re, wi), _mm256_mul_ps(im, wr));
    re = r;
}

// Radix-4 stage with stride s, a multiple of 8.
__attribute__((target("avx"))) void radix4StridedAvx(std::size_t s, std::size_t m, const float* w, float* yRe,
                                                     float* yIm, const float* xRe, const float* xIm)
{
    // Group p reads four runs of s floats that lie s * m apart and writes them next to each other
    // from 4 * s * p. This reordering in every stage is what yields natural order without a
    // bit-reversal pass, and also why input and output must be different buffers.
    for (std::size_t p = 0; p < m; ++p) {
        const __m256 w1r = _mm256_set1_ps(w[p]), w1i = _mm256_set1_ps(w[m + p]);
        const __m256 w2r = _mm256_set1_ps(w[2 * m + p]), w2i = _mm256_set1_ps(w[3 * m + p]);
        const __m256 w3r = _mm256_set1_ps(w[4 * m + p]), w3i = _mm256_set1_ps(w[5 * m + p]);
        const std::size_t i0 = s * p, i1 = s * (p + m), i2 = s * (p + 2 * m), i3 = s * (p + 3 * m);
        const std::size_t o = s * 4 * p;
        for (std::size_t q = 0; q < s; q += 8) {
            // Unaligned loads, because callers promise 16-byte alignment only and these vectors
            // are 32 bytes wide.
            Quad8 b = butterfly4(_mm256_loadu_ps(xRe + i0 + q), _mm256_loadu_ps(xIm + i0 + q),
                                 _mm256_loadu_ps(xRe + i1 + q), _mm256_loadu_ps(xIm + i1 + q),
                                 _mm256_loadu_ps(xRe + i2 + q), _mm256_loadu_ps(xIm + i2 + q),
                                 _mm256_loadu_ps(xRe + i3 + q), _mm256_loadu_ps(xIm + i3 + q));
            // Multiplying by 1 + 0i is not an exact no-op in floating point: it can change the
            // sign of a zero and turns an infinity into NaN. Skipping it keeps the bits equal to
            // the 4-lane path.
            if (p != 0) {
                twiddle(b.r1, b.i1, w1r, w1i);
                twiddle(b.r2, b.i2, w2r, w2i);
                twiddle(b.r3, b.i3, w3r, w3i);
            }
            _mm256_storeu_ps(yRe + o + q, b.r0);
            _mm256_storeu_ps(yIm + o + q, b.i0);
            _mm256_storeu_ps(yRe + o + s + q, b.r1);
            _mm256_storeu_ps(yIm + o + s + q, b.i1);
            _mm256_storeu_ps(yRe + o + 2 * s + q, b.r2);
            _mm256_storeu_ps(yIm + o + 2 * s + q, b.i2);
            _mm256_storeu_ps(yRe + o + 3 * s + q, b.r3);
            _mm256_storeu_ps(yIm + o + 3 * s + q, b.i3);
        }
    }
}

KESTROVAN_AVX_INLINE void storeHalves(float* lower, float* upper, __m256 v)
{
    _mm_storeu_ps(lower, _mm256_castps256_ps128(v));
    _mm_storeu_ps(upper, _mm256_extractf128_ps(v, 1));
}

// Gives the low four lanes the twiddle of group p and the high four that of group p + 1.
KESTROVAN_AVX_INLINE __m256 pair(float lower, float upper)
{
    return _mm256_set_m128(_mm_set1_ps(upper), _mm_set1_ps(lower));
}

// Radix-4 stage with stride 4 and m even: two butterfly groups p, p + 1 side by side.
__attribute__((target("avx"))) void radix4Stride4Avx(std::size_t m, const float* w, float* yRe, float* yIm,
                                                     const float* xRe, const float* xIm)
{
    // With stride 4 a group fills only half a vector, so one load takes groups p and p + 1
    // together. The step of 2 is why m must be even.
    for (std::size_t p = 0; p < m; p += 2) {
        const std::size_t i0 = 4 * p, i1 = 4 * (p + m), i2 = 4 * (p + 2 * m), i3 = 4 * (p + 3 * m);
        Quad8 b = butterfly4(_mm256_loadu_ps(xRe + i0), _mm256_loadu_ps(xIm + i0), _mm256_loadu_ps(xRe + i1),
                             _mm256_loadu_ps(xIm + i1), _mm256_loadu_ps(xRe + i2), _mm256_loadu_ps(xIm + i2),
                             _mm256_loadu_ps(xRe + i3), _mm256_loadu_ps(xIm + i3));
        Quad8 t = b;
        twiddle(t.r1, t.i1, pair(w[p], w[p + 1]), pair(w[m + p], w[m + p + 1]));
        twiddle(t.r2, t.i2, pair(w[2 * m + p], w[2 * m + p + 1]), pair(w[3 * m + p], w[3 * m + p + 1]));
        twiddle(t.r3, t.i3, pair(w[4 * m + p], w[4 * m + p + 1]), pair(w[5 * m + p], w[5 * m + p + 1]));
        if (p == 0) { // group 0 keeps its values untouched, as the 4-lane code does
            // Mask 0x0F takes the low four lanes, which are group 0, from the untwiddled b and
            // leaves group 1 in the high lanes twiddled.
            t.r1 = _mm256_blend_ps(t.r1, b.r1, 0x0F);
            t.i1 = _mm256_blend_ps(t.i1, b.i1, 0x0F);
            t.r2 = _mm256_blend_ps(t.r2, b.r2, 0x0F);
            t.i2 = _mm256_blend_ps(t.i2, b.i2, 0x0F);
            t.r3 = _mm256_blend_ps(t.r3, b.r3, 0x0F);
            t.i3 = _mm256_blend_ps(t.i3, b.i3, 0x0F);
        }
        // A group writes 4 * 4 = 16 floats, so group p starts at 16p and group p + 1 sixteen
        // floats later. Output r sits 4r floats into its group, hence pairs such as 4 and 20.
        float* oRe = yRe + 16 * p;
        float* oIm = yIm + 16 * p;
        storeHalves(oRe, oRe + 16, t.r0);
        storeHalves(oIm, oIm + 16, t.i0);
        storeHalves(oRe + 4, oRe + 20, t.r1);
        storeHalves(oIm + 4, oIm + 20, t.i1);
        storeHalves(oRe + 8, oRe + 24, t.r2);
        storeHalves(oIm + 8, oIm + 24, t.i2);
        storeHalves(oRe + 12, oRe + 28, t.r3);
        storeHalves(oIm + 12, oIm + 28, t.i3);
    }
}

__attribute__((target("avx"))) void radix2LastAvx(std::size_t s, float* yRe, float* yIm, const float* xRe,
                                                  const float* xIm)
{
    // The remaining length is 2, so the output is the sum and difference of the two halves of the
    // data, each s long. s must be a multiple of 8.
    for (std::size_t q = 0; q < s; q += 8) {
        const __m256 ar = _mm256_loadu_ps(xRe + q), ai = _mm256_loadu_ps(xIm + q);
        const __m256 br = _mm256_loadu_ps(xRe + q + s), bi = _mm256_loadu_ps(xIm + q + s);
        _mm256_storeu_ps(yRe + q, _mm256_add_ps(ar, br));
        _mm256_storeu_ps(yIm + q, _mm256_add_ps(ai, bi));
        _mm256_storeu_ps(yRe + q + s, _mm256_sub_ps(ar, br));
        _mm256_storeu_ps(yIm + q + s, _mm256_sub_ps(ai, bi));
    }
}

// The kernels' path: the tests' narrowing of it covers these stages too.
bool wideStages() { return convolution::vectorPath() != convolution::VectorPath::sse; }

} // namespace

// Lists the stages first to learn the total twiddle size, then allocates once and fills the
// tables. The stage pointers refer into m_twiddles, which must live as long as m_stages.
SplitFftPlan::SplitFftPlan(std::size_t n) : m_n(n)
{
    std::size_t floats = 0;
    // len shrinks as s grows, and len * s stays n. For n = 32 the stages are (32, stride 1, radix
    // 4), (8, 4, 4) and (2, 16, 2); n = 1 gives no stage at all.
    for (std::size_t len = n, s = 1; len > 1;) {
        const std::size_t radix = len >= 4 ? 4 : 2;
        m_stages.push_back(Stage{len, s, radix, nullptr});
        // Six blocks of len / 4 floats, rounded up to a multiple of four: a quarter length of 1
        // needs 6 floats and takes 8. The fill loop below must advance t by the same amount, or
        // tables would overlap or run past the allocation.
        if (radix == 4)
            floats += (6 * (len / 4) + 3) / 4 * 4;
        len /= radix;
        s *= radix;
    }
    // Sizes 1 and 2 have no radix-4 stage, so a minimum of four floats is requested instead of
    // zero.
    m_twiddles = convolution::makeAlignedFloats(floats ? floats : 4, 64);
    float* t = m_twiddles.get();
    for (Stage& st : m_stages) {
        if (st.radix != 4)
            continue;
        const std::size_t m = st.n / 4;
        st.twiddles = t;
        for (std::size_t r = 1; r <= 3; ++r)
            for (std::size_t p = 0; p < m; ++p) {
                // Entry p of power r is e^(-2 pi i r p / st.n), cosines in block 2(r - 1) and
                // sines in the block after it. For st.n = 8, r = 1, p = 1 the angle is -pi/4, so
                // t[1] = 0.7071 and t[3] = -0.7071.
                const double angle = -kTwoPi * static_cast<double>((r * p) % st.n) / static_cast<double>(st.n);
                t[(2 * (r - 1)) * m + p] = static_cast<float>(std::cos(angle));
                t[(2 * (r - 1) + 1) * m + p] = static_cast<float>(std::sin(angle));
            }
        t += (6 * m + 3) / 4 * 4;
    }
}

// Applies one stage from x to y; the two must not overlap. The 4-lane branches use aligned access,
// so there the arrays must be 16-byte aligned.
void SplitFftPlan::runStage(const Stage& st, float* yRe, float* yIm, const float* xRe,
                            const float* xIm) const
{
    const std::size_t s = st.stride;
    // Radix-4 stages before this one make the stride a power of 4, so this holds from stride 16
    // up. Stride 4 has its own AVX routine, and stride 1 uses SSE or scalar code.
    const bool wide = s % 8 == 0 && wideStages();
    if (st.radix == 2) {
        // Last stage: n = 2, twiddle 1.
        if (wide) {
            radix2LastAvx(s, yRe, yIm, xRe, xIm);
        } else if (s >= 4) {
            for (std::size_t q = 0; q < s; q += 4) {
                const __m128 ar = _mm_load_ps(xRe + q), ai = _mm_load_ps(xIm + q);
                const __m128 br = _mm_load_ps(xRe + q + s), bi = _mm_load_ps(xIm + q + s);
                _mm_store_ps(yRe + q, _mm_add_ps(ar, br));
                _mm_store_ps(yIm + q, _mm_add_ps(ai, bi));
                _mm_store_ps(yRe + q + s, _mm_sub_ps(ar, br));
                _mm_store_ps(yIm + q + s, _mm_sub_ps(ai, bi));
            }
        } else {
            // A stride below 4 at radix 2 means stride 1, which is the whole transform of size 2.
            for (std::size_t q = 0; q < s; ++q) {
                const float ar = xRe[q], ai = xIm[q], br = xRe[q + s], bi = xIm[q + s];
                yRe[q] = ar + br;
                yIm[q] = ai + bi;
                yRe[q + s] = ar - br;
                yIm[q + s] = ai - bi;
            }
        }
        return;
    }
    const std::size_t m = st.n / 4;
    const float* w = st.twiddles;
    if (wide) {
        radix4StridedAvx(s, m, w, yRe, yIm, xRe, xIm);
    } else if (s == 4 && m % 2 == 0 && wideStages()) {
        // An odd m here can only be 1, at transform size 16, and falls through to the 4-lane loop.
        radix4Stride4Avx(m, w, yRe, yIm, xRe, xIm);
    } else if (s >= 4) {
        for (std::size_t p = 0; p < m; ++p) {
            const __m128 w1r = _mm_set1_ps(w[p]), w1i = _mm_set1_ps(w[m + p]);
            const __m128 w2r = _mm_set1_ps(w[2 * m + p]), w2i = _mm_set1_ps(w[3 * m + p]);
            const __m128 w3r = _mm_set1_ps(w[4 * m + p]), w3i = _mm_set1_ps(w[5 * m + p]);
            const std::size_t i0 = s * p, i1 = s * (p + m), i2 = s * (p + 2 * m), i3 = s * (p + 3 * m);
            const std::size_t o = s * 4 * p;
            for (std::size_t q = 0; q < s; q += 4) {
                Quad b = butterfly4(_mm_load_ps(xRe + i0 + q), _mm_load_ps(xIm + i0 + q),
                                    _mm_load_ps(xRe + i1 + q), _mm_load_ps(xIm + i1 + q),
                                    _mm_load_ps(xRe + i2 + q), _mm_load_ps(xIm + i2 + q),
                                    _mm_load_ps(xRe + i3 + q), _mm_load_ps(xIm + i3 + q));
                if (p != 0) { // twiddles of p = 0 are 1
                    twiddle(b.r1, b.i1, w1r, w1i);
                    twiddle(b.r2, b.i2, w2r, w2i);
                    twiddle(b.r3, b.i3, w3r, w3i);
                }
                _mm_store_ps(yRe + o + q, b.r0);
                _mm_store_ps(yIm + o + q, b.i0);
                _mm_store_ps(yRe + o + s + q, b.r1);
                _mm_store_ps(yIm + o + s + q, b.i1);
                _mm_store_ps(yRe + o + 2 * s + q, b.r2);
                _mm_store_ps(yIm + o + 2 * s + q, b.i2);
                _mm_store_ps(yRe + o + 3 * s + q, b.r3);
                _mm_store_ps(yIm + o + 3 * s + q, b.i3);
            }
        }
    } else if (m >= 4) {
        // First stage (s = 1): lanes run over p; a 4x4 transpose puts y[4p + r] in place.
        for (std::size_t p = 0; p < m; p += 4) {
            // m is a power of two and at least 4, so four consecutive p fill a vector exactly and
            // the twiddle blocks can be loaded aligned.
            Quad b = butterfly4(_mm_load_ps(xRe + p), _mm_load_ps(xIm + p),
                                _mm_load_ps(xRe + p + m), _mm_load_ps(xIm + p + m),
                                _mm_load_ps(xRe + p + 2 * m), _mm_load_ps(xIm + p + 2 * m),
                                _mm_load_ps(xRe + p + 3 * m), _mm_load_ps(xIm + p + 3 * m));
            twiddle(b.r1, b.i1, _mm_load_ps(w + p), _mm_load_ps(w + m + p));
            twiddle(b.r2, b.i2, _mm_load_ps(w + 2 * m + p), _mm_load_ps(w + 3 * m + p));
            twiddle(b.r3, b.i3, _mm_load_ps(w + 4 * m + p), _mm_load_ps(w + 5 * m + p));
            // Before the transpose, vector r holds output r for p to p + 3; afterwards vector j
            // holds outputs 0 to 3 of group p + j, which is the order the four stores need.
            _MM_TRANSPOSE4_PS(b.r0, b.r1, b.r2, b.r3);
            _MM_TRANSPOSE4_PS(b.i0, b.i1, b.i2, b.i3);
            float* oRe = yRe + 4 * p;
            float* oIm = yIm + 4 * p;
            _mm_store_ps(oRe, b.r0);
            _mm_store_ps(oRe + 4, b.r1);
            _mm_store_ps(oRe + 8, b.r2);
            _mm_store_ps(oRe + 12, b.r3);
            _mm_store_ps(oIm, b.i0);
            _mm_store_ps(oIm + 4, b.i1);
            _mm_store_ps(oIm + 8, b.i2);
            _mm_store_ps(oIm + 12, b.i3);
        }
    } else {
        // Only transform sizes 4 and 8 get here, with stride 1 and m of 1 or 2, too few groups to
        // fill a vector.
        for (std::size_t p = 0; p < m; ++p) {
            const float wr[4] = {1.0f, w[p], w[2 * m + p], w[4 * m + p]};
            const float wi[4] = {0.0f, w[m + p], w[3 * m + p], w[5 * m + p]};
            for (std::size_t q = 0; q < s; ++q) {
                float ar = xRe[q + s * p], ai = xIm[q + s * p];
                float br = xRe[q + s * (p + m)], bi = xIm[q + s * (p + m)];
                float cr = xRe[q + s * (p + 2 * m)], ci = xIm[q + s * (p + 2 * m)];
                float dr = xRe[q + s * (p + 3 * m)], di = xIm[q + s * (p + 3 * m)];
                const float apcR = ar + cr, apcI = ai + ci, amcR = ar - cr, amcI = ai - ci;
                const float bpdR = br + dr, bpdI = bi + di, bmdR = br - dr, bmdI = bi - di;
                const float vr[4] = {apcR + bpdR, amcR + bmdI, apcR - bpdR, amcR - bmdI};
                const float vi[4] = {apcI + bpdI, amcI - bmdR, apcI - bpdI, amcI + bmdR};
                for (std::size_t r = 0; r < 4; ++r) {
                    yRe[q + s * (4 * p + r)] = vr[r] * wr[r] - vi[r] * wi[r];
                    yIm[q + s * (4 * p + r)] = vr[r] * wi[r] + vi[r] * wr[r];
                }
            }
        }
    }
}

// Runs the stages in order, alternating the destination so that the last one lands in the output
// arrays.
void SplitFftPlan::forward(float* outRe, float* outIm, const float* inRe, const float* inIm,
                           float* scratch) const
{
    const std::size_t n = m_n;
    // Size 1: the transform is the identity and scratch is not touched.
    if (m_stages.empty()) {
        outRe[0] = inRe[0];
        outIm[0] = inIm[0];
        return;
    }
    const std::size_t S = m_stages.size();
    // Floats 0 to 2n - 1 of scratch are the alternate stage buffer; 2n to 4n - 1 are kept for a
    // copy of the input.
    float* bufRe[2] = {outRe, scratch};
    float* bufIm[2] = {outIm, scratch + n};
    const float* srcRe = inRe;
    const float* srcIm = inIm;
    // A stage cannot run in place: when the first one would write over its own input, the
    // input moves to the spare half of the scratch first.
    if ((S - 1) % 2 == 0 &&
        (overlaps(inRe, outRe, n) || overlaps(inRe, outIm, n) || overlaps(inIm, outRe, n) ||
         overlaps(inIm, outIm, n))) {
        // An odd stage count makes the first stage write to the output. With an even count it
        // writes to scratch, and the input has been fully read before the output is touched, so no
        // copy is needed. The cross checks of real against imaginary cover in-place calls with
        // exchanged pointers.
        std::memcpy(scratch + 2 * n, inRe, n * sizeof(float));
        std::memcpy(scratch + 3 * n, inIm, n * sizeof(float));
        srcRe = scratch + 2 * n;
        srcIm = scratch + 3 * n;
    }
    for (std::size_t i = 0; i < S; ++i) {
        // Counts back from the end: with three stages d is 0, 1, 0, with two it is 1, 0.
        // Successive stages therefore never share a buffer, and the last d is 0, the output.
        const std::size_t d = (S - 1 - i) % 2;
        runStage(m_stages[i], bufRe[d], bufIm[d], srcRe, srcIm);
        srcRe = bufRe[d];
        srcIm = bufIm[d];
    }
}

// ---- power-of-two adapter ----

FourierTransformComplexPow2::FourierTransformComplexPow2(std::size_t n)
    : m_plan(n), m_scratch(convolution::makeAlignedFloats(m_plan.scratchFloats(), 64))
{
}

// The unnamed flag is ignored in this class because the plan's bins are in natural order either
// way.
void FourierTransformComplexPow2::normalize(float* re, float* im, bool)
{
    normalizeSplit(re, im, m_plan.size());
}

void FourierTransformComplexPow2::forward(float* outRe, float* outIm, const float* inRe,
                                          const float* inIm, bool)
{
    m_plan.forward(outRe, outIm, inRe, inIm, m_scratch.get());
}

void FourierTransformComplexPow2::inverse(float* outRe, float* outIm, const float* inRe,
                                          const float* inIm, bool)
{
    // Exchanging real and imaginary parts on the way in and out turns the forward sign into the
    // inverse sign. The result is unscaled.
    m_plan.forward(outIm, outRe, inIm, inRe, m_scratch.get());
}

// ---- any-size adapter ----

FourierTransformComplexAnySize::FourierTransformComplexAnySize(std::size_t n) : m_n(n)
{
    if (n == 0)
        throw Fft_unrecoverable_error();
    if (n > (std::size_t{1} << 40))
        throw std::bad_alloc(); // the padded length would not fit
    m_l = 4; // the filter product runs 4-wide
    // The convolution spans lags -(n - 1) to n - 1, which is 2n - 1 slots; a shorter length would
    // wrap lags onto each other. For n = 3 that is 5, so m_l becomes 8.
    while (m_l < 2 * n - 1)
        m_l *= 2;
    const std::size_t L = m_l;
    m_plan = std::make_unique<SplitFftPlan>(L);
    m_chirp = convolution::makeAlignedFloats(2 * n, 64);
    m_filter = convolution::makeAlignedFloats(2 * L, 64);
    m_work = convolution::makeAlignedFloats(2 * L, 64);
    m_scratch = convolution::makeAlignedFloats(m_plan->scratchFloats(), 64);
    // n^2 is reduced modulo 2N in integers so that the angle stays exact for large sizes.
    const double pi = kTwoPi / 2.0;
    for (std::size_t i = 0; i < n; ++i) {
        // The chirp repeats when its integer square grows by 2n, since that adds a full turn. For
        // n = 5, i = 4: 16 mod 10 = 6, giving the angle -6 pi / 5. The 128-bit product keeps i * i
        // from overflowing.
        const std::size_t k = static_cast<std::size_t>((static_cast<unsigned __int128>(i) * i) % (2 * n));
        const double angle = -pi * static_cast<double>(k) / static_cast<double>(n);
        m_chirp[i] = static_cast<float>(std::cos(angle));
        m_chirp[n + i] = static_cast<float>(std::sin(angle));
    }
    // Filter b[j] = conj(c[j]) at lags 0..N-1 and at the negative lags -1..-(N-1).
    float* bRe = m_work.get();
    // m_work is only borrowed here; forward rewrites it on each call.
    float* bIm = m_work.get() + L;
    std::memset(m_work.get(), 0, 2 * L * sizeof(float));
    for (std::size_t j = 0; j < n; ++j) {
        bRe[j] = m_chirp[j];
        bIm[j] = -m_chirp[n + j];
        if (j) {
            // Negative lag -j wraps to slot L - j. With n = 3 and L = 8, lags 0 to 2 use slots 0
            // to 2, lags -1 and -2 use slots 7 and 6, and slots 3 to 5 stay zero.
            bRe[L - j] = m_chirp[j];
            bIm[L - j] = -m_chirp[n + j];
        }
    }
    m_plan->forward(m_filter.get(), m_filter.get() + L, bRe, bIm, m_scratch.get());
    // Scaling the filter once by the padded length spares forward from scaling its unscaled
    // inverse on every call.
    normalizeSplit(m_filter.get(), m_filter.get() + L, L);
}

void FourierTransformComplexAnySize::normalize(float* re, float* im, bool)
{
    normalizeSplit(re, im, m_n);
}

// Uses 2jk = j^2 + k^2 - (k - j)^2: multiply the input by the chirp, convolve with the conjugate
// chirp, then multiply by the chirp again. The input is read completely before any output is
// written, so the arrays may overlap.
void FourierTransformComplexAnySize::forward(float* outRe, float* outIm, const float* inRe,
                                             const float* inIm, bool)
{
    const std::size_t n = m_n, L = m_l;
    float* aRe = m_work.get();
    float* aIm = m_work.get() + L;
    const float* cRe = m_chirp.get();
    const float* cIm = m_chirp.get() + n;
    for (std::size_t i = 0; i < n; ++i) {
        const float xr = inRe[i], xi = inIm[i];
        aRe[i] = xr * cRe[i] - xi * cIm[i];
        aIm[i] = xr * cIm[i] + xi * cRe[i];
    }
    // The padding must be cleared each time, because the slots from n up still hold results of the
    // previous convolution.
    std::memset(aRe + n, 0, (L - n) * sizeof(float));
    std::memset(aIm + n, 0, (L - n) * sizeof(float));
    m_plan->forward(aRe, aIm, aRe, aIm, m_scratch.get());
    const float* fRe = m_filter.get();
    const float* fIm = m_filter.get() + L;
    // Pointwise product with the filter spectrum, which is the convolution in the sample domain. L
    // is a power of two of at least 4, so no tail remains.
    for (std::size_t i = 0; i < L; i += 4) {
        const __m128 xr = _mm_load_ps(aRe + i), xi = _mm_load_ps(aIm + i);
        const __m128 yr = _mm_load_ps(fRe + i), yi = _mm_load_ps(fIm + i);
        _mm_store_ps(aRe + i, _mm_sub_ps(_mm_mul_ps(xr, yr), _mm_mul_ps(xi, yi)));
        _mm_store_ps(aIm + i, _mm_add_ps(_mm_mul_ps(xr, yi), _mm_mul_ps(xi, yr)));
    }
    m_plan->forward(aIm, aRe, aIm, aRe, m_scratch.get()); // inverse
    // Only the first n slots carry wanted lags; the rest of the padded result is discarded.
    for (std::size_t k = 0; k < n; ++k) {
        const float yr = aRe[k], yi = aIm[k];
        outRe[k] = yr * cRe[k] - yi * cIm[k];
        outIm[k] = yr * cIm[k] + yi * cRe[k];
    }
}

void FourierTransformComplexAnySize::inverse(float* outRe, float* outIm, const float* inRe,
                                             const float* inIm, bool natural)
{
    // Same exchange of parts as in the power-of-two adapter; it works because forward accepts any
    // size and overlapping arrays.
    forward(outIm, outRe, inIm, inRe, natural);
}

} // namespace kestrovan::fourier
