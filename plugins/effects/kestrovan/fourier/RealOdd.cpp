#include "fourier/RealOdd.h"

#include "convolution/Aligned.h"

#include <cmath>
#include <xmmintrin.h>

namespace kestrovan::fourier {

const int kRealOdd32Order[32] = {31, 15, 7,  23, 3,  19, 11, 27, 1, 17, 9,  25, 5,  21, 13, 29,
                                 0,  16, 8,  24, 4,  20, 12, 28, 2, 18, 10, 26, 6,  22, 14, 30};

namespace {

constexpr double kPi = 3.14159265358979323846264338327950288;

// e^(-i pi k / N) for k < 2N, stored as doubles behind the float part of a table.
double* fillExactAngles(float* at, std::size_t N)
{
    auto* d = reinterpret_cast<double*>(at);
    for (std::size_t k = 0; k < 2 * N; ++k) {
        d[k] = std::cos(kPi * static_cast<double>(k) / static_cast<double>(N));
        d[2 * N + k] = -std::sin(kPi * static_cast<double>(k) / static_cast<double>(N));
    }
    return d;
}

// Bin m of the odd spectrum of N samples, summed in double over exact angles.
void oddBinDouble(const float* x, std::size_t N, const double* angles, std::size_t m, double& re,
                  double& im)
{
    const std::size_t f = 4 * m + 1;
    re = 0.0;
    im = 0.0;
    for (std::size_t n = 0; n < N; ++n) {
        const std::size_t k = (n * f) % (2 * N);
        re += static_cast<double>(x[n]) * angles[k];
        im += static_cast<double>(x[n]) * angles[2 * N + k];
    }
}

inline std::size_t blockPos(std::size_t b) { return (b >> 2) * 8 + (b & 3); }

} // namespace

// ---- RealOdd4 ----
// Table: [0,8) pre-twiddle cos(pi k/8), -sin(pi k/8); [8,40) inverse rows per bin m:
// -sin(pi n f/8) and -cos(pi n f/8) over n; then the exact angles as doubles.

RealOdd4::RealOdd4() : m_table(convolution::makeAlignedFloats(8 + 32 + 64, 64))
{
    for (int k = 0; k < 4; ++k) {
        m_table[k] = static_cast<float>(std::cos(kPi * k / 8.0));
        m_table[4 + k] = static_cast<float>(-std::sin(kPi * k / 8.0));
    }
    for (int m = 0; m < 4; ++m)
        for (int n = 0; n < 4; ++n) {
            const double angle = kPi * n * (4 * m + 1) / 8.0;
            m_table[8 + 8 * m + n] = static_cast<float>(-std::sin(angle));
            m_table[8 + 8 * m + 4 + n] = static_cast<float>(-std::cos(angle));
        }
    fillExactAngles(m_table.get() + 40, 8);
}

void RealOdd4::forwardFull(float* out, const float* in) const
{
    const auto* angles = reinterpret_cast<const double*>(m_table.get() + 40);
    for (std::size_t m = 0; m < 4; ++m) {
        double re, im;
        oddBinDouble(in, 8, angles, m, re, im);
        out[m] = static_cast<float>(re * 0.25);
        out[4 + m] = static_cast<float>(im * 0.25);
    }
}

void RealOdd4::forwardHalf(float* out, const float* in) const
{
    const __m128 x = _mm_loadu_ps(in);
    const __m128 zr = _mm_mul_ps(x, _mm_load_ps(m_table.get()));
    const __m128 zi = _mm_mul_ps(x, _mm_load_ps(m_table.get() + 4));
    // 4-point DFT across the lanes: a = z0+z2, c = z1+z3, b = z0-z2, d = z1-z3.
    const __m128 pm = _mm_setr_ps(1.0f, 1.0f, -1.0f, -1.0f);
    const __m128 sr = _mm_add_ps(_mm_shuffle_ps(zr, zr, _MM_SHUFFLE(1, 0, 1, 0)),
                                 _mm_mul_ps(pm, _mm_shuffle_ps(zr, zr, _MM_SHUFFLE(3, 2, 3, 2))));
    const __m128 si = _mm_add_ps(_mm_shuffle_ps(zi, zi, _MM_SHUFFLE(1, 0, 1, 0)),
                                 _mm_mul_ps(pm, _mm_shuffle_ps(zi, zi, _MM_SHUFFLE(3, 2, 3, 2))));
    // X0 = a+c, X1 = b-id, X2 = a-c, X3 = b+id.
    const __m128 tr = _mm_shuffle_ps(sr, si, _MM_SHUFFLE(3, 3, 1, 1)); // cr cr di di
    const __m128 ti = _mm_shuffle_ps(si, sr, _MM_SHUFFLE(3, 3, 1, 1)); // ci ci dr dr
    const __m128 re = _mm_add_ps(_mm_shuffle_ps(sr, sr, _MM_SHUFFLE(2, 0, 2, 0)),
                                 _mm_mul_ps(pm, _mm_shuffle_ps(tr, tr, _MM_SHUFFLE(2, 0, 2, 0))));
    const __m128 im = _mm_add_ps(_mm_shuffle_ps(si, si, _MM_SHUFFLE(2, 0, 2, 0)),
                                 _mm_mul_ps(_mm_setr_ps(1.0f, -1.0f, -1.0f, 1.0f),
                                            _mm_shuffle_ps(ti, ti, _MM_SHUFFLE(2, 0, 2, 0))));
    _mm_store_ps(out, re);
    _mm_store_ps(out + 4, im);
}

void RealOdd4::forwardHalfBlocks(float* out, const float* in, std::size_t count) const
{
    for (std::size_t i = 0; i < count; ++i)
        forwardHalf(out + 8 * i, in + 4 * i);
}

void RealOdd4::inverseHalf(float* out, const float* in) const
{
    __m128 acc = _mm_setzero_ps();
    for (int m = 0; m < 4; ++m) {
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(in[m]), _mm_load_ps(m_table.get() + 8 + 8 * m)));
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(in[4 + m]), _mm_load_ps(m_table.get() + 12 + 8 * m)));
    }
    _mm_store_ps(out, acc);
}

void RealOdd4::inverseHalfBlocks(float* out, const float* in, std::size_t count) const
{
    for (std::size_t i = 0; i < count; ++i)
        inverseHalf(out + 4 * i, in + 8 * i);
}

// ---- RealOdd8 ----
// Table: [0,128) forward rows per sample n: cos and -sin of pi n f(m)/16 for m = 0..3, 4..7;
// [128,256) inverse rows per bin m: cos and -sin of pi n f(m)/16 for n = 0..3, 4..7;
// then the exact angles as doubles.

RealOdd8::RealOdd8() : m_table(convolution::makeAlignedFloats(256 + 128, 64))
{
    for (int a = 0; a < 8; ++a)
        for (int b = 0; b < 8; ++b) {
            // forward: row a = sample, lane b = bin; inverse: row a = bin, lane b = sample
            const double fwd = kPi * a * (4 * b + 1) / 16.0;
            const double inv = kPi * b * (4 * a + 1) / 16.0;
            float* f = m_table.get() + 16 * a + (b >> 2) * 4 + (b & 3);
            f[0] = static_cast<float>(std::cos(fwd));
            f[8] = static_cast<float>(-std::sin(fwd));
            float* i = m_table.get() + 128 + 16 * a + (b >> 2) * 4 + (b & 3);
            i[0] = static_cast<float>(std::cos(inv));
            i[8] = static_cast<float>(-std::sin(inv));
        }
    fillExactAngles(m_table.get() + 256, 16);
}

void RealOdd8::forwardFull(float* out, const float* in) const
{
    const auto* angles = reinterpret_cast<const double*>(m_table.get() + 256);
    for (std::size_t m = 0; m < 8; ++m) {
        double re, im;
        oddBinDouble(in, 16, angles, m, re, im);
        // times i/8
        out[blockPos(m)] = static_cast<float>(-im) * 0.125f;
        out[blockPos(m) + 4] = static_cast<float>(re) * 0.125f;
    }
}

void RealOdd8::forwardHalf(float* out, const float* in) const
{
    __m128 r0 = _mm_setzero_ps(), r1 = r0, i0 = r0, i1 = r0;
    for (int n = 0; n < 8; ++n) {
        const __m128 x = _mm_set1_ps(in[n]);
        const float* row = m_table.get() + 16 * n;
        r0 = _mm_add_ps(r0, _mm_mul_ps(x, _mm_load_ps(row)));
        r1 = _mm_add_ps(r1, _mm_mul_ps(x, _mm_load_ps(row + 4)));
        i0 = _mm_add_ps(i0, _mm_mul_ps(x, _mm_load_ps(row + 8)));
        i1 = _mm_add_ps(i1, _mm_mul_ps(x, _mm_load_ps(row + 12)));
    }
    _mm_store_ps(out, r0);
    _mm_store_ps(out + 4, i0);
    _mm_store_ps(out + 8, r1);
    _mm_store_ps(out + 12, i1);
}

void RealOdd8::inverseHalf(float* out, const float* in) const
{
    __m128 y0 = _mm_setzero_ps(), y1 = y0;
    for (int m = 0; m < 8; ++m) {
        const __m128 yr = _mm_set1_ps(in[blockPos(m)]);
        const __m128 yi = _mm_set1_ps(in[blockPos(m) + 4]);
        const float* row = m_table.get() + 128 + 16 * m;
        y0 = _mm_add_ps(y0, _mm_add_ps(_mm_mul_ps(yr, _mm_load_ps(row)), _mm_mul_ps(yi, _mm_load_ps(row + 8))));
        y1 = _mm_add_ps(y1, _mm_add_ps(_mm_mul_ps(yr, _mm_load_ps(row + 4)), _mm_mul_ps(yi, _mm_load_ps(row + 12))));
    }
    _mm_store_ps(out, y0);
    _mm_store_ps(out + 4, y1);
}

// ---- RealOdd32 ----
// The half transforms work on z[j] = x[(j+4) mod 32] e^(-i pi (j' - 4)/64) (sample 4 as
// origin), a 32-point DFT split into even bins E (positions 16..31) and odd bins O; the
// odd half is shifted one bin, O'[k] = O[k-1], folded into its twiddle. Each 16-point DFT is
// two vertical radix-4 passes around a transpose and writes its bins straight in bit-reversed
// order, which is the class's bin order, so no reordering pass follows.
// Table: [0,64) pre-twiddle per rotated index; [64,128) cos and sin of pi (n+28)/64;
// [128,160) e^(+2 pi i n/32) for n < 16; [160,184) W16^(b c) for c = 1..3 over lanes b;
// then the exact angles as doubles from float 192.

namespace {

struct Vec {
    __m128 r, i;
};

inline Vec operator+(Vec a, Vec b) { return {_mm_add_ps(a.r, b.r), _mm_add_ps(a.i, b.i)}; }
inline Vec operator-(Vec a, Vec b) { return {_mm_sub_ps(a.r, b.r), _mm_sub_ps(a.i, b.i)}; }
inline Vec times(Vec a, __m128 wr, __m128 wi)
{
    return {_mm_sub_ps(_mm_mul_ps(a.r, wr), _mm_mul_ps(a.i, wi)),
            _mm_add_ps(_mm_mul_ps(a.r, wi), _mm_mul_ps(a.i, wr))};
}
inline Vec timesConj(Vec a, __m128 wr, __m128 wi)
{
    return {_mm_add_ps(_mm_mul_ps(a.r, wr), _mm_mul_ps(a.i, wi)),
            _mm_sub_ps(_mm_mul_ps(a.i, wr), _mm_mul_ps(a.r, wi))};
}

// v[c] = sum_a v[a] W4^(+-a c), in place; sign -1 forward, +1 inverse.
template <int Sign>
inline void radix4(Vec v[4])
{
    const Vec apc = v[0] + v[2], amc = v[0] - v[2], bpd = v[1] + v[3], bmd = v[1] - v[3];
    // -i (b - d) forward, +i (b - d) inverse
    const Vec rot = Sign < 0 ? Vec{bmd.i, _mm_sub_ps(_mm_setzero_ps(), bmd.r)}
                             : Vec{_mm_sub_ps(_mm_setzero_ps(), bmd.i), bmd.r};
    v[0] = apc + bpd;
    v[1] = amc + rot;
    v[2] = apc - bpd;
    v[3] = amc - rot;
}

inline void transpose(Vec v[4])
{
    _MM_TRANSPOSE4_PS(v[0].r, v[1].r, v[2].r, v[3].r);
    _MM_TRANSPOSE4_PS(v[0].i, v[1].i, v[2].i, v[3].i);
}

inline __m128 swapMiddleLanes(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 1, 2, 0)); }

// Vector q of the bit-reversed output comes from column br(q) of the transposed result.
constexpr int kBitReverse2[4] = {0, 2, 1, 3};

// 16-point DFT of x[4a + b] (vector a, lane b) into 4-bin blocks at out, bin order
// bit-reversed: block q lane l holds Y[br(q) + 4 br(l)].
inline void dft16ToBlocks(float* out, Vec v[4], const float* tw)
{
    radix4<-1>(v);
    for (int c = 1; c < 4; ++c)
        v[c] = times(v[c], _mm_load_ps(tw + 8 * (c - 1)), _mm_load_ps(tw + 8 * (c - 1) + 4));
    transpose(v);
    radix4<-1>(v);
    transpose(v);
    for (int q = 0; q < 4; ++q) {
        const Vec& w = v[kBitReverse2[q]];
        _mm_store_ps(out + 8 * q, swapMiddleLanes(w.r));
        _mm_store_ps(out + 8 * q + 4, swapMiddleLanes(w.i));
    }
}

// The unscaled inverse of dft16ToBlocks: blocks in bit-reversed order to x[4a + b].
inline void blocksToIdft16(Vec v[4], const float* in, const float* tw)
{
    for (int q = 0; q < 4; ++q)
        v[kBitReverse2[q]] = {swapMiddleLanes(_mm_load_ps(in + 8 * q)), swapMiddleLanes(_mm_load_ps(in + 8 * q + 4))};
    transpose(v);
    radix4<+1>(v);
    transpose(v);
    for (int c = 1; c < 4; ++c)
        v[c] = timesConj(v[c], _mm_load_ps(tw + 8 * (c - 1)), _mm_load_ps(tw + 8 * (c - 1) + 4));
    radix4<+1>(v);
}

} // namespace

RealOdd32::RealOdd32() : m_table(convolution::makeAlignedFloats(192 + 512, 64))
{
    for (int j = 0; j < 32; ++j) {
        const int n = (j + 4) % 32;
        const double pre = -kPi * (n - 4) / 64.0;
        m_table[j] = static_cast<float>(std::cos(pre));
        m_table[32 + j] = static_cast<float>(std::sin(pre));
        const double post = kPi * (j + 28) / 64.0;
        m_table[64 + j] = static_cast<float>(std::cos(post));
        m_table[96 + j] = static_cast<float>(std::sin(post));
    }
    for (int n = 0; n < 16; ++n) {
        m_table[128 + (n >> 2) * 8 + (n & 3)] = static_cast<float>(std::cos(2.0 * kPi * n / 32.0));
        m_table[128 + (n >> 2) * 8 + 4 + (n & 3)] = static_cast<float>(std::sin(2.0 * kPi * n / 32.0));
    }
    for (int c = 1; c < 4; ++c)
        for (int b = 0; b < 4; ++b) {
            m_table[160 + 8 * (c - 1) + b] = static_cast<float>(std::cos(-2.0 * kPi * b * c / 16.0));
            m_table[160 + 8 * (c - 1) + 4 + b] = static_cast<float>(std::sin(-2.0 * kPi * b * c / 16.0));
        }
    fillExactAngles(m_table.get() + 192, 64);
}

void RealOdd32::forwardFull(float* out, const float* in) const
{
    const auto* angles = reinterpret_cast<const double*>(m_table.get() + 192);
    const float scale = 1.0f / 32.0f;
    for (std::size_t b = 0; b < 32; ++b) {
        double re, im;
        oddBinDouble(in, 64, angles, static_cast<std::size_t>(kRealOdd32Order[b]), re, im);
        out[blockPos(b)] = static_cast<float>(re) * scale;
        out[blockPos(b) + 4] = static_cast<float>(im) * scale;
    }
}

void RealOdd32::forwardHalf(float* out, const float* in) const
{
    Vec even[4], odd[4];
    for (int v = 0; v < 4; ++v) {
        const __m128 lo = _mm_load_ps(in + 4 * ((v + 1) & 7));
        const __m128 hi = _mm_load_ps(in + 4 * ((v + 5) & 7));
        const Vec a{_mm_mul_ps(lo, _mm_load_ps(m_table.get() + 4 * v)), _mm_mul_ps(lo, _mm_load_ps(m_table.get() + 32 + 4 * v))};
        const Vec b{_mm_mul_ps(hi, _mm_load_ps(m_table.get() + 16 + 4 * v)), _mm_mul_ps(hi, _mm_load_ps(m_table.get() + 48 + 4 * v))};
        even[v] = a + b;
        odd[v] = times(a - b, _mm_load_ps(m_table.get() + 128 + 8 * v), _mm_load_ps(m_table.get() + 132 + 8 * v));
    }
    dft16ToBlocks(out, odd, m_table.get() + 160);
    dft16ToBlocks(out + 32, even, m_table.get() + 160);
}

void RealOdd32::inverseHalf(float* out, const float* in) const
{
    Vec even[4], odd[4];
    blocksToIdft16(odd, in, m_table.get() + 160);
    blocksToIdft16(even, in + 32, m_table.get() + 160);
    Vec u[8];
    for (int v = 0; v < 4; ++v) {
        const Vec t = timesConj(odd[v], _mm_load_ps(m_table.get() + 128 + 8 * v), _mm_load_ps(m_table.get() + 132 + 8 * v));
        u[v] = even[v] + t;
        u[v + 4] = even[v] - t;
    }
    for (int v = 0; v < 8; ++v) {
        const Vec& s = u[(v + 7) & 7];
        _mm_storeu_ps(out + 4 * v, _mm_sub_ps(_mm_mul_ps(s.r, _mm_load_ps(m_table.get() + 64 + 4 * v)),
                                              _mm_mul_ps(s.i, _mm_load_ps(m_table.get() + 96 + 4 * v))));
    }
}

} // namespace kestrovan::fourier
