#pragma once
// Complex transforms on split arrays (N real parts, N imaginary parts, 16-byte aligned).
//   forward: X[k] = sum_n x[n] e^(-2 pi i k n / N), unscaled
//   inverse: x[n] = sum_k X[k] e^(+2 pi i k n / N), unscaled
//   normalize: both arrays times float(1.0 / N)
// With natural false an implementation may keep spectra in an internal order or with a
// per-bin factor, as long as forward/inverse round trips and filter products still work.

#include <cstdint>
#include <stdexcept>

namespace kestrovan::fourier {

class Fft_unrecoverable_error : public std::runtime_error {
public:
    Fft_unrecoverable_error() : std::runtime_error("Fft_unrecoverable_error") {}
};

class Fft_out_of_range_error : public std::runtime_error {
public:
    Fft_out_of_range_error() : std::runtime_error("Fft_out_of_range_error") {}
};

class FourierTransformComplex {
public:
    virtual ~FourierTransformComplex() = default;
    virtual void normalize(float* re, float* im, bool natural) = 0;
    virtual void forward(float* outRe, float* outIm, const float* inRe, const float* inIm,
                         bool natural) = 0;
    virtual void inverse(float* outRe, float* outIm, const float* inRe, const float* inIm,
                         bool natural) = 0;
};

// Power-of-two sizes (1 included) get the radix-2/4 transform, every other size the chirp
// transform over it. Size 0 throws Fft_unrecoverable_error. Thread-safe: nothing is shared
// between the objects it builds. The caller owns the result.
FourierTransformComplex* newFourierTransform(std::uint64_t size, std::uint64_t alignment);

// The smallest count' >= count whose byte size is a multiple of alignBytes (for element
// sizes that divide alignBytes).
std::uint64_t alignedCount(std::uint64_t count, std::uint64_t alignBytes, std::uint64_t elementBytes);

// Scales both arrays by float(1.0 / n), 4-wide when the arrays allow it.
void normalizeSplit(float* re, float* im, std::uint64_t n);

// Status binding: 0 ok, 1 std::bad_alloc, 4 Fft_out_of_range_error, 5 Fft_unrecoverable_error.
enum FourierStatus : int {
    kFourierOk = 0,
    kFourierOutOfMemory = 1,
    kFourierOutOfRange = 4,
    kFourierUnrecoverable = 5,
};

template <typename Make>
int fourierStatusOf(Make&& make)
{
    try {
        make();
        return kFourierOk;
    } catch (const std::bad_alloc&) {
        return kFourierOutOfMemory;
    } catch (const Fft_out_of_range_error&) {
        return kFourierOutOfRange;
    } catch (const Fft_unrecoverable_error&) {
        return kFourierUnrecoverable;
    }
}

int fourierCreate(FourierTransformComplex** out, std::uint64_t size, std::uint64_t alignment);
void fourierDestroy(FourierTransformComplex* transform);
void fourierNormalize(FourierTransformComplex* transform, float* re, float* im, bool natural);
void fourierForward(FourierTransformComplex* transform, float* outRe, float* outIm,
                    const float* inRe, const float* inIm, bool natural);
void fourierInverse(FourierTransformComplex* transform, float* outRe, float* outIm,
                    const float* inRe, const float* inIm, bool natural);
std::uint64_t fourierAlignedCount(std::uint64_t count, std::uint64_t alignBytes,
                                  std::uint64_t elementBytes);

} // namespace kestrovan::fourier
