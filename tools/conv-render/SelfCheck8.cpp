#include "SelfCheck8.h"

#include "convolution/Aligned.h"

#include <cmath>
#include <cstdio>

namespace convrender {

namespace {

// Lists every pair of positions whose values agree within 0.2 % (or whose fast value is
// near zero) and counts them.
void listMatches(const float* fast, const float* slow, long count)
{
    long matches = 0, skips = 0;
    for (long i = 0; i < count; ++i)
        for (long j = 0; j < count; ++j) {
            const bool nearZero = fast[i] > -1e-8f && fast[i] < 1e-8f;
            const double ratio = slow[j] != 0.0f ? static_cast<double>(fast[i]) / slow[j] : 0.0;
            if (nearZero || (ratio >= 0.998 && ratio <= 1.002)) {
                std::printf("%ld %ld   %f %f\n", i, j, fast[i], slow[j]);
                if (nearZero)
                    ++skips;
                else
                    ++matches;
            }
        }
    std::printf("%ld matches\n", matches);
    if (skips)
        std::printf("%ld skips\n", skips);
}

} // namespace

void selfCheckOrder(const kestrovan::fourier::RealOdd8& transform, const float* samples)
{
    using kestrovan::convolution::alignedAlloc;
    using kestrovan::convolution::alignedFree;
    auto* fast = static_cast<float*>(alignedAlloc(64, 64, 0));
    auto* slow = static_cast<float*>(alignedAlloc(64, 64, 0));
    if (!fast || !slow) {
        alignedFree(fast);
        alignedFree(slow);
        return;
    }
    transform.forwardHalf(fast, samples);
    for (long i = 0; i < 16; ++i)
        std::printf("%ld    %f\n", i, fast[i]);
    for (long b = 0; b < 8; ++b) {
        double re = 0.0, im = 0.0;
        for (long n = 0; n < 8; ++n) {
            const double angle = -M_PI * static_cast<double>(n * (4 * b + 1)) / 16.0;
            re += samples[n] * std::cos(angle);
            im += samples[n] * std::sin(angle);
        }
        slow[(b >> 2) * 8 + (b & 3)] = static_cast<float>(re);
        slow[(b >> 2) * 8 + 4 + (b & 3)] = static_cast<float>(im);
    }
    for (long i = 0; i < 16; ++i)
        std::printf("%ld   %f\n", i, slow[i]);
    listMatches(fast, slow, 16);
    alignedFree(fast);
    alignedFree(slow);
}

void selfCheckRoundTrip(const kestrovan::fourier::RealOdd8& transform, const float* samples)
{
    using kestrovan::convolution::alignedAlloc;
    using kestrovan::convolution::alignedFree;
    auto* spectrum = static_cast<float*>(alignedAlloc(64, 64, 0));
    auto* back = static_cast<float*>(alignedAlloc(64, 64, 0));
    if (!spectrum || !back) {
        alignedFree(spectrum);
        alignedFree(back);
        return;
    }
    transform.forwardHalf(spectrum, samples);
    transform.inverseHalf(back, spectrum);
    for (long i = 0; i < 8; ++i)
        std::printf("%ld    %f\n", i, samples[i]);
    for (long i = 0; i < 8; ++i) {
        back[i] *= 0.125f;
        std::printf("%ld    %f\n", i, back[i]);
    }
    listMatches(back, samples, 8);
    alignedFree(spectrum);
    alignedFree(back);
}

} // namespace convrender
