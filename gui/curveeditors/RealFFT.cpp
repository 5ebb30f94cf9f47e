#include "RealFFT.h"

#include "fourier/FourierTransform.h"

#include <cmath>
#include <cstdlib>
#include <new>

// A length-n real transform is one complex transform of n/2 points over the even frames (real
// parts) and the odd frames (imaginary parts), untangled with the twiddles e^(-2 pi i k / n).

void RealFFT::FreeDeleter::operator()(float* p) const { std::free(p); }

RealFFT::RealFFT(std::size_t n)
    : m_n(n), m_half(n / 2), m_fft(kestrovan::fourier::newFourierTransform(n / 2, 64))
{
    const std::size_t bytes = (4 * m_half * sizeof(float) + 63) / 64 * 64;
    m_buf.reset(static_cast<float*>(std::aligned_alloc(64, bytes)));
    if (!m_buf)
        throw std::bad_alloc();
    float* twCos = m_buf.get() + 2 * m_half;
    float* twSin = twCos + m_half;
    for (std::size_t k = 0; k < m_half; ++k) {
        const double a = -2.0 * M_PI * double(k) / double(n);
        twCos[k] = static_cast<float>(std::cos(a));
        twSin[k] = static_cast<float>(std::sin(a));
    }
}

RealFFT::~RealFFT() = default;

void RealFFT::forward(const float* signal, float* spectrum)
{
    const std::size_t h = m_half;
    float* re = m_buf.get();
    float* im = re + h;
    const float* twCos = im + h;
    const float* twSin = twCos + h;
    for (std::size_t m = 0; m < h; ++m) {
        re[m] = signal[2 * m];
        im[m] = signal[2 * m + 1];
    }
    m_fft->forward(re, im, re, im, true);

    spectrum[0] = re[0] + im[0];
    spectrum[h] = re[0] - im[0];
    // Bins k and h - k come from the same pair of entries; both are written from locals so
    // that signal and spectrum may share memory (the input was copied above anyway).
    for (std::size_t k = 1; k < h; ++k) {
        const float zr = re[k], zi = im[k];
        const float cr = re[h - k], ci = -im[h - k]; // conj(Z[h - k])
        const float er = 0.5f * (zr + cr), ei = 0.5f * (zi + ci);
        // O = (Z - conj(Z[h - k])) / 2i
        const float dr = 0.5f * (zr - cr), di = 0.5f * (zi - ci);
        const float orr = di, oi = -dr;
        const float wr = twCos[k], wi = twSin[k];
        spectrum[k] = er + (wr * orr - wi * oi);
        spectrum[h + k] = ei + (wr * oi + wi * orr);
    }
}

void RealFFT::inverse(const float* spectrum, float* signal)
{
    const std::size_t h = m_half;
    float* re = m_buf.get();
    float* im = re + h;
    const float* twCos = im + h;
    const float* twSin = twCos + h;
    // Z[k] = (X[k] + conj X[h-k]) + i w^-k (X[k] - conj X[h-k]); bins 0 and h are real.
    for (std::size_t k = 0; k < h; ++k) {
        const float xr = spectrum[k], xi = (k == 0) ? 0.0f : spectrum[h + k];
        const float yr = spectrum[h - k], yi = (k == 0) ? 0.0f : -spectrum[2 * h - k]; // conj X[h-k]
        const float sr = xr + yr, si = xi + yi;
        const float dr = xr - yr, di = xi - yi;
        const float wr = twCos[k], wi = -twSin[k]; // w^-k
        const float pr = wr * dr - wi * di, pi = wr * di + wi * dr;
        re[k] = sr - pi;
        im[k] = si + pr;
    }
    m_fft->inverse(re, im, re, im, true);
    for (std::size_t m = 0; m < h; ++m) {
        signal[2 * m] = re[m];
        signal[2 * m + 1] = im[m];
    }
}
