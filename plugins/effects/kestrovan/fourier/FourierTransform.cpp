/*
 * Chooses a complex transform for a given size and wraps its use in free functions. Creation turns
 * the listed exceptions into status codes, while the other calls pass straight to the object,
 * which must exist. The scaling and count helpers stand alone.
 */
#include "fourier/FourierTransform.h"

#include "fourier/FftwTransform.h"
#include "fourier/SplitFft.h"

#include <cstdint>
#include <xmmintrin.h>

namespace kestrovan::fourier {

FourierTransformComplex* newFourierTransform(std::uint64_t size, std::uint64_t alignment)
{
    (void)alignment; // every adapter aligns its own memory to 64 bytes
    // p becomes the first power of two not below size: 12 gives 16, so it takes the any-size
    // class. Size 0 leaves p at 1 and goes there too.
    std::uint64_t p = 1;
    while (p < size)
        p *= 2;
#ifdef KESTROVAN_FFTW
    if (p == size)
        return new FourierTransformComplexFftwPow2(size);
    return new FourierTransformComplexFftwAnySize(size);
#else
    if (p == size)
        return new FourierTransformComplexPow2(size);
    return new FourierTransformComplexAnySize(size);
#endif
}

std::uint64_t alignedCount(std::uint64_t count, std::uint64_t alignBytes, std::uint64_t elementBytes)
{
    // Five floats at 16 bytes leave 20 % 16 = 4, so 12 / 4 = 3 are added and the result is 8.
    const std::uint64_t r = (count * elementBytes) % alignBytes;
    if (r == 0)
        return count;
    return count + (alignBytes - r) / elementBytes;
}

void normalizeSplit(float* re, float* im, std::uint64_t n)
{
    const float s = static_cast<float>(1.0 / static_cast<double>(n));
    const auto a = reinterpret_cast<std::uintptr_t>(re);
    const auto b = reinterpret_cast<std::uintptr_t>(im);
    const bool apart = (a > b ? a - b : b - a) >= 16;
    std::uint64_t i = 0;
    // Aligned loads fault on other addresses. The scalar loop takes such arrays and the last n % 4
    // elements.
    if (apart && n >= 4 && a % 16 == 0 && b % 16 == 0) {
        const __m128 v = _mm_set1_ps(s);
        for (; i + 4 <= n; i += 4) {
            _mm_store_ps(re + i, _mm_mul_ps(_mm_load_ps(re + i), v));
            _mm_store_ps(im + i, _mm_mul_ps(_mm_load_ps(im + i), v));
        }
    }
    for (; i < n; ++i) {
        re[i] *= s;
        im[i] *= s;
    }
}

int fourierCreate(FourierTransformComplex** out, std::uint64_t size, std::uint64_t alignment)
{
    *out = nullptr;
    // On failure *out stays null.
    return fourierStatusOf([&] { *out = newFourierTransform(size, alignment); });
}

void fourierDestroy(FourierTransformComplex* transform) { delete transform; }

void fourierNormalize(FourierTransformComplex* transform, float* re, float* im, bool natural)
{
    transform->normalize(re, im, natural);
}

void fourierForward(FourierTransformComplex* transform, float* outRe, float* outIm,
                    const float* inRe, const float* inIm, bool natural)
{
    transform->forward(outRe, outIm, inRe, inIm, natural);
}

void fourierInverse(FourierTransformComplex* transform, float* outRe, float* outIm,
                    const float* inRe, const float* inIm, bool natural)
{
    transform->inverse(outRe, outIm, inRe, inIm, natural);
}

std::uint64_t fourierAlignedCount(std::uint64_t count, std::uint64_t alignBytes,
                                  std::uint64_t elementBytes)
{
    return alignedCount(count, alignBytes, elementBytes);
}

} // namespace kestrovan::fourier
