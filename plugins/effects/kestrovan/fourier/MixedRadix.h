#pragma once
// Complex transforms for sizes that are not powers of two, each over a smaller transform from
// newFourierTransform: radix 3, 5 and 7 (N = R*M) and the chirp-z transform (N a multiple
// of 4, padded to chooseFftSize(N)); and the standard real transform of N samples over a
// complex one of N/2. With natural false the radix classes keep spectra in block order (entry
// k of block r holds X[R k + r] for r <= (R-1)/2, X[R k + r - R] mod N above) and the chirp
// class keeps X[k] conj(c[k]). None of them is chosen by the factory.

#include "convolution/Aligned.h"
#include "fourier/FourierTransform.h"

#include <cstddef>
#include <memory>

namespace kestrovan::fourier {

class FourierTransformComplexRadix : public FourierTransformComplex {
public:
    void normalize(float* re, float* im, bool natural) override;
    void forward(float* outRe, float* outIm, const float* inRe, const float* inIm, bool natural) override;
    void inverse(float* outRe, float* outIm, const float* inRe, const float* inIm, bool natural) override;

protected:
    // Throws Fft_out_of_range_error unless N is a positive multiple of R.
    FourierTransformComplexRadix(std::size_t R, std::size_t N, std::size_t alignment);

private:
    std::size_t naturalIndex(std::size_t r, std::size_t k) const;

    std::size_t m_R;
    std::size_t m_M;
    std::unique_ptr<FourierTransformComplex> m_sub;
    convolution::AlignedFloatsPtr m_twiddle; // cos and -sin of 2 pi r i / N for r = 1..h, i < M
    convolution::AlignedFloatsPtr m_scratch; // N real parts, N imaginary parts
    float m_cos[7];
    float m_sin[7]; // -sin(2 pi r / R)
};

class FourierTransformComplexRad3 final : public FourierTransformComplexRadix {
public:
    FourierTransformComplexRad3(std::size_t N, std::size_t alignment) : FourierTransformComplexRadix(3, N, alignment) {}
};
class FourierTransformComplexRad5 final : public FourierTransformComplexRadix {
public:
    FourierTransformComplexRad5(std::size_t N, std::size_t alignment) : FourierTransformComplexRadix(5, N, alignment) {}
};
class FourierTransformComplexRad7 final : public FourierTransformComplexRadix {
public:
    FourierTransformComplexRad7(std::size_t N, std::size_t alignment) : FourierTransformComplexRadix(7, N, alignment) {}
};

class FourierTransformComplexChirpz final : public FourierTransformComplex {
public:
    // Throws Fft_out_of_range_error unless N is a positive multiple of 4.
    FourierTransformComplexChirpz(std::size_t N, std::size_t alignment);
    void normalize(float* re, float* im, bool natural) override;
    void forward(float* outRe, float* outIm, const float* inRe, const float* inIm, bool natural) override;
    void inverse(float* outRe, float* outIm, const float* inRe, const float* inIm, bool natural) override;

private:
    void convolve(float* outRe, float* outIm, const float* filter);

    std::size_t m_n;
    std::size_t m_l;
    std::unique_ptr<FourierTransformComplex> m_sub;
    convolution::AlignedFloatsPtr m_chirp;         // cos(pi n^2/N), -sin(pi n^2/N)
    convolution::AlignedFloatsPtr m_forwardFilter; // 2L
    convolution::AlignedFloatsPtr m_inverseFilter; // 2L
    convolution::AlignedFloatsPtr m_work;          // 4L: two split arrays
};

// Smallest b 2^e >= 2n with b in {1, 3, 5, 7, 9} and e >= 2.
std::size_t chooseFftSize(std::size_t n);

// Standard real transform: re[0] = X[0], im[0] = X[N/2], re[k], im[k] = X[k] for 0 < k < N/2.
// inverse(forward(x)) = (N/2) x.
class RealFourierGeneric {
public:
    // Throws Fft_out_of_range_error unless N is a positive multiple of 4.
    RealFourierGeneric(std::size_t N, std::size_t alignment);
    ~RealFourierGeneric();
    RealFourierGeneric(const RealFourierGeneric&) = delete;
    RealFourierGeneric& operator=(const RealFourierGeneric&) = delete;

    void forward(float* re, float* im, const float* samples);
    void inverse(float* out, const float* re, const float* im);

private:
    std::size_t m_n;
    std::unique_ptr<FourierTransformComplex> m_sub;
    convolution::AlignedFloatsPtr m_work;    // N: split z
    convolution::AlignedFloatsPtr m_twiddle; // N: cos and -sin of 2 pi k / N for k < N/2
};

// Split-array kernels over whole groups of 4 elements (a remainder is left untouched).
void splitComplexMultiply(float* outRe, float* outIm, const float* aRe, const float* aIm,
                          const float* bRe, const float* bIm, std::size_t count);
void splitComplexMultiplyInPlace(float* re, float* im, const float* wRe, const float* wIm,
                                 std::size_t count);
// (re, im) = (c re + s im, re s - c im) with w = c + i s.
void conjugateMultiplyInPlace(float* re, float* im, const float* wRe, const float* wIm,
                              std::size_t count);

int realFourierCreate(RealFourierGeneric** out, std::uint64_t size, std::uint64_t alignment);
void realFourierDestroy(RealFourierGeneric* handle);
void realFourierInverse(RealFourierGeneric* handle, float* out, const float* re, const float* im);
void realFourierForward(RealFourierGeneric* handle, float* re, float* im, const float* samples);

} // namespace kestrovan::fourier
