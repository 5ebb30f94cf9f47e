// A real FFT with the spectrum packed in one array of n floats: entries 0 ... n/2 are the
// real parts of bins 0 ... n/2, entry n/2 + k the imaginary part of bin k (1 <= k < n/2).
// forward: X[k] = sum x[j] e^(-2 pi i j k / n); inverse: the Hermitian sum back, unscaled
// (the caller divides by n). Built on the effects' complex split-array transform of length
// n/2, so nothing GPL comes into the shipped library.
#pragma once

#include <cstddef>
#include <memory>

namespace kestrovan::fourier {
class FourierTransformComplex;
}

class RealFFT {
public:
    // n: a power of two, at least 2.
    explicit RealFFT(std::size_t n);
    ~RealFFT();
    RealFFT(const RealFFT&) = delete;
    RealFFT& operator=(const RealFFT&) = delete;

    std::size_t length() const { return m_n; }
    // in and out hold n floats each; they may be the same array.
    void forward(const float* signal, float* spectrum);
    void inverse(const float* spectrum, float* signal);

private:
    struct FreeDeleter {
        void operator()(float* p) const;
    };

    std::size_t m_n;
    std::size_t m_half;
    std::unique_ptr<kestrovan::fourier::FourierTransformComplex> m_fft;
    std::unique_ptr<float[], FreeDeleter> m_buf; // re, im and twiddle cos, sin: 4 * n/2
};
