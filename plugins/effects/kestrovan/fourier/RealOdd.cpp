#include "fourier/RealOdd.h"

#include "convolution/Aligned.h"

#include <cmath>
#include <xmmintrin.h>

namespace kestrovan::fourier {

using convolution::alignedFloats;
using convolution::alignedFree;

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

RealOdd4::RealOdd4() : m_table(alignedFloats(8 + 32 + 64, 64))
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
    fillExactAngles(m_table + 40, 8);
}

RealOdd4::~RealOdd4() { alignedFree(m_table); }

void RealOdd4::forwardFull(float* out, const float* in) const
{
    const auto* angles = reinterpret_cast<const double*>(m_table + 40);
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
    const __m128 zr = _mm_mul_ps(x, _mm_load_ps(m_table));
    const __m128 zi = _mm_mul_ps(x, _mm_load_ps(m_table + 4));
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
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(in[m]), _mm_load_ps(m_table + 8 + 8 * m)));
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(in[4 + m]), _mm_load_ps(m_table + 12 + 8 * m)));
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

RealOdd8::RealOdd8() : m_table(alignedFloats(256 + 128, 64))
{
    for (int a = 0; a < 8; ++a)
        for (int b = 0; b < 8; ++b) {
            // forward: row a = sample, lane b = bin; inverse: row a = bin, lane b = sample
            const double fwd = kPi * a * (4 * b + 1) / 16.0;
            const double inv = kPi * b * (4 * a + 1) / 16.0;
            float* f = m_table + 16 * a + (b >> 2) * 4 + (b & 3);
            f[0] = static_cast<float>(std::cos(fwd));
            f[8] = static_cast<float>(-std::sin(fwd));
            float* i = m_table + 128 + 16 * a + (b >> 2) * 4 + (b & 3);
            i[0] = static_cast<float>(std::cos(inv));
            i[8] = static_cast<float>(-std::sin(inv));
        }
    fillExactAngles(m_table + 256, 16);
}

RealOdd8::~RealOdd8() { alignedFree(m_table); }

void RealOdd8::forwardFull(float* out, const float* in) const
{
    const auto* angles = reinterpret_cast<const double*>(m_table + 256);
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
        const float* row = m_table + 16 * n;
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
        const float* row = m_table + 128 + 16 * m;
        y0 = _mm_add_ps(y0, _mm_add_ps(_mm_mul_ps(yr, _mm_load_ps(row)), _mm_mul_ps(yi, _mm_load_ps(row + 8))));
        y1 = _mm_add_ps(y1, _mm_add_ps(_mm_mul_ps(yr, _mm_load_ps(row + 4)), _mm_mul_ps(yi, _mm_load_ps(row + 12))));
    }
    _mm_store_ps(out, y0);
    _mm_store_ps(out + 4, y1);
}

// ---- RealOdd32 ----
// forwardHalf: pre-twiddle the samples rotated to start at sample 4, a 32-point complex
// transform, and a scatter into the bin order. inverseHalf: the mirror image.
// Table: [0,64) pre-twiddle e^(-i pi (n-4)/64) per rotated index; [64,128) post-twiddle
// cos and sin of pi (n+28)/64; then the exact angles as doubles.

RealOdd32::RealOdd32() : m_fft(32), m_table(alignedFloats(128 + 512, 64))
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
    fillExactAngles(m_table + 128, 64);
}

RealOdd32::~RealOdd32() { alignedFree(m_table); }

void RealOdd32::forwardFull(float* out, const float* in) const
{
    const auto* angles = reinterpret_cast<const double*>(m_table + 128);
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
    alignas(16) float z[64];
    alignas(16) float u[64];
    alignas(16) float scratch[128];
    for (int v = 0; v < 8; ++v) {
        const __m128 x = _mm_load_ps(in + 4 * ((v + 1) & 7));
        _mm_store_ps(z + 4 * v, _mm_mul_ps(x, _mm_load_ps(m_table + 4 * v)));
        _mm_store_ps(z + 32 + 4 * v, _mm_mul_ps(x, _mm_load_ps(m_table + 32 + 4 * v)));
    }
    m_fft.forward(u, u + 32, z, z + 32, scratch);
    for (std::size_t b = 0; b < 32; ++b) {
        const int m = kRealOdd32Order[b];
        out[blockPos(b)] = u[m];
        out[blockPos(b) + 4] = u[32 + m];
    }
}

void RealOdd32::inverseHalf(float* out, const float* in) const
{
    alignas(16) float z[64];
    alignas(16) float u[64];
    alignas(16) float scratch[128];
    for (std::size_t b = 0; b < 32; ++b) {
        const int m = kRealOdd32Order[b];
        z[m] = in[blockPos(b)];
        z[32 + m] = in[blockPos(b) + 4];
    }
    m_fft.forward(u + 32, u, z + 32, z, scratch); // unscaled inverse
    for (int v = 0; v < 8; ++v) {
        const int src = 4 * ((v + 7) & 7);
        const __m128 re = _mm_load_ps(u + src), im = _mm_load_ps(u + 32 + src);
        _mm_storeu_ps(out + 4 * v, _mm_sub_ps(_mm_mul_ps(re, _mm_load_ps(m_table + 64 + 4 * v)),
                                              _mm_mul_ps(im, _mm_load_ps(m_table + 96 + 4 * v))));
    }
}

} // namespace kestrovan::fourier
