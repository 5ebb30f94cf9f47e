#pragma once
// Odd spectrum of N real samples (N a multiple of 8, M = N/2 bins in natural order, 4-bin
// blocks): Z[m] = sum_n x[n] e^(-i pi n (4m+1) / N), through one complex transform of M.
// Bin products are negacyclic convolutions; see inverseUpperHalf for the wrap-free part.

#include "convolution/Aligned.h"
#include "fourier/FourierTransform.h"

#include <cstddef>
#include <memory>

namespace kestrovan::fourier {

class RealOddGeneric {
public:
    // Throws Fft_out_of_range_error unless N is a positive multiple of 8.
    RealOddGeneric(std::size_t N, std::size_t alignment);
    ~RealOddGeneric();
    RealOddGeneric(const RealOddGeneric&) = delete;
    RealOddGeneric& operator=(const RealOddGeneric&) = delete;

    // Spectrum of samples[0..count-1], later samples zero; spectrum must not alias samples.
    void forward(float* spectrum, const float* samples, std::size_t count);
    // Every bin times 1/M.
    void normalize(float* spectrum);
    // All N samples of the unscaled inverse y[n] = Re(sum_m Y[m] e^(+i pi n (4m+1) / N)).
    void inverse(float* out, const float* spectrum);
    // y[M + n] for n < count (count <= M); out may be unaligned.
    void inverseUpperHalf(float* out, const float* spectrum, std::size_t count);

    std::size_t size() const { return m_n; }

private:
    void unpack(const float* spectrum);
    void repack(float* spectrum) const;

    std::size_t m_n;
    std::unique_ptr<FourierTransformComplex> m_sub;
    convolution::AlignedFloatsPtr m_work;
    convolution::AlignedFloatsPtr m_second;
    convolution::AlignedFloatsPtr m_twiddle; // cos(pi i / N) for i < M, then -sin(pi i / N)
};

int realOddCreate(RealOddGeneric** out, std::uint64_t size, std::uint64_t alignment);
void realOddDestroy(RealOddGeneric* handle);
void realOddNormalize(RealOddGeneric* handle, float* spectrum);
void realOddInverse(RealOddGeneric* handle, float* out, const float* spectrum);
void realOddForward(RealOddGeneric* handle, float* spectrum, const float* samples, std::size_t count);

} // namespace kestrovan::fourier
