/*
 * Prints diagnostics for a real transform of 8 samples; the checks return nothing, so the result
 * is read from standard output. One compares the forward transform with a directly summed one, the
 * other goes forward and back. Both end in listMatches, which pairs each position with every
 * other, so a wrong order shows as matches where the two indices differ. If scratch memory cannot
 * be had, a check prints nothing.
 */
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
            // Such a value is listed against every j, so each one adds count skips.
            const bool nearZero = fast[i] > -1e-8f && fast[i] < 1e-8f;
            // A zero slow value gives ratio 0, outside the window, instead of a division by zero.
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

// The two 64-byte aligned scratch blocks of a check, freed on return.
struct ScratchPair {
    ScratchPair()
        : a(static_cast<float*>(kestrovan::convolution::alignedAlloc(64, 64, 0))),
          b(static_cast<float*>(kestrovan::convolution::alignedAlloc(64, 64, 0)))
    {
    }
    ~ScratchPair()
    {
        kestrovan::convolution::alignedFree(a);
        kestrovan::convolution::alignedFree(b);
    }
    bool ok() const { return a && b; }
    float* a;
    float* b;
};

} // namespace

void selfCheckOrder(const kestrovan::fourier::RealOdd8& transform, const float* samples)
{
    ScratchPair scratch;
    if (!scratch.ok())
        return;
    float* fast = scratch.a;
    float* slow = scratch.b;
    transform.forwardHalf(fast, samples);
    for (long i = 0; i < 16; ++i)
        std::printf("%ld    %f\n", i, fast[i]);
    for (long b = 0; b < 8; ++b) {
        double re = 0.0, im = 0.0;
        for (long n = 0; n < 8; ++n) {
            // These are the even bins k = 2b of a 16-point transform with angles -pi n (2k + 1) /
            // 16 and zeros after the 8 samples; for real input the odd bins are their conjugates.
            const double angle = -M_PI * static_cast<double>(n * (4 * b + 1)) / 16.0;
            re += samples[n] * std::cos(angle);
            im += samples[n] * std::sin(angle);
        }
        // Four real parts, then their four imaginary parts, twice over: b = 5 goes to slots 9 and
        // 13.
        slow[(b >> 2) * 8 + (b & 3)] = static_cast<float>(re);
        slow[(b >> 2) * 8 + 4 + (b & 3)] = static_cast<float>(im);
    }
    for (long i = 0; i < 16; ++i)
        std::printf("%ld   %f\n", i, slow[i]);
    listMatches(fast, slow, 16);
}

void selfCheckRoundTrip(const kestrovan::fourier::RealOdd8& transform, const float* samples)
{
    ScratchPair scratch;
    if (!scratch.ok())
        return;
    float* spectrum = scratch.a;
    float* back = scratch.b;
    transform.forwardHalf(spectrum, samples);
    transform.inverseHalf(back, spectrum);
    for (long i = 0; i < 8; ++i)
        std::printf("%ld    %f\n", i, samples[i]);
    for (long i = 0; i < 8; ++i) {
        // The check expects an unscaled inverse: a sample of 0.5 has to arrive here as 4.0.
        back[i] *= 0.125f;
        std::printf("%ld    %f\n", i, back[i]);
    }
    listMatches(back, samples, 8);
}

} // namespace convrender
