/*
 * Checks the real odd transforms by computing a convolution twice, once through spectra and once
 * as a direct double sum, and comparing the two relative to the reference's peak. An input block
 * of B samples and a response window of 2B samples are transformed, their spectra multiplied, and
 * the inverse yields the B samples to keep. The fixed sizes run through one shared table and sum
 * several products before a single inverse, while the generic transform is scaled explicitly. The
 * last test uses guard floats to catch writes beyond the requested count.
 */
#include "KestrovanTestSupport.h"

#include "convolution/Kernels.h"
#include "fourier/RealOdd.h"
#include "fourier/RealOddGeneric.h"

#include <gtest/gtest.h>

using namespace kestrovan;
using kestrovan::test::AlignedFloats;

namespace {

// sum_{k<B} x[k] h[n+B-k] for n < B: the part of the linear convolution a convolver keeps.
std::vector<double> keptConvolution(const float* x, const float* h, std::size_t B)
{
    // The index into h runs from 1 (n = 0, k = B-1) to 2B-1 (n = B-1, k = 0), so h must hold 2B
    // values and h[0] never contributes.
    std::vector<double> y(B, 0.0);
    for (std::size_t n = 0; n < B; ++n)
        for (std::size_t k = 0; k < B; ++k)
            y[n] += static_cast<double>(x[k]) * h[n + B - k];
    return y;
}

// Lets one loop drive three separate transform classes. Each function takes output first, then
// input: full reads 2B samples and half reads B, both writing 2B floats, and inverse turns 2B
// floats into B samples.
struct FixedClass {
    const char* name;
    std::size_t B;
    std::function<void(float*, const float*)> full, half, inverse;
};

} // namespace

// inverseHalf(forwardHalf(x) (.) forwardFull(h)) is the wrap-free convolution, summed over
// several partitions before one inverse as the convolvers do.
TEST(RealOddTransforms, ProductRuleGivesTheKeptConvolution)
{
    // The lambdas below capture these by reference, so they must outlive the table.
    const fourier::RealOdd4 t4;
    const fourier::RealOdd8 t8;
    const fourier::RealOdd32 t32;
    const FixedClass classes[] = {
        {"RealOdd4", 4, [&](float* o, const float* i) { t4.forwardFull(o, i); },
         [&](float* o, const float* i) { t4.forwardHalf(o, i); }, [&](float* o, const float* i) { t4.inverseHalf(o, i); }},
        {"RealOdd8", 8, [&](float* o, const float* i) { t8.forwardFull(o, i); },
         [&](float* o, const float* i) { t8.forwardHalf(o, i); }, [&](float* o, const float* i) { t8.inverseHalf(o, i); }},
        {"RealOdd32", 32, [&](float* o, const float* i) { t32.forwardFull(o, i); },
         [&](float* o, const float* i) { t32.forwardHalf(o, i); }, [&](float* o, const float* i) { t32.inverseHalf(o, i); }},
    };
    std::mt19937 rng(3);
    for (const FixedClass& c : classes) {
        const std::size_t B = c.B;
        constexpr std::size_t kParts = 3;
        // Each partition has its own window of 2B response values, so h needs 3 * 2B floats. sum
        // relies on AlignedFloats starting at zero, since products are added to it.
        AlignedFloats x(kParts * B), h(kParts * 2 * B), X(2 * B), H(2 * B), sum(2 * B), y(B);
        x.fillRandom(rng);
        h.fillRandom(rng);
        std::vector<double> ref(B, 0.0);
        for (std::size_t p = 0; p < kParts; ++p) {
            c.half(X.data(), x.data() + p * B);
            c.full(H.data(), h.data() + p * 2 * B);
            convolution::complexMultiplyAccumulate(sum.data(), X.data(), H.data(), 2 * B, 1);
            const auto part = keptConvolution(x.data() + p * B, h.data() + p * 2 * B, B);
            for (std::size_t n = 0; n < B; ++n)
                ref[n] += part[n];
        }
        c.inverse(y.data(), sum.data());
        EXPECT_LT(test::errorOverPeak(y.data(), ref.data(), B), 1e-6) << c.name;
    }
}

TEST(RealOddTransforms, GenericUpperHalfGivesTheKeptConvolution)
{
    constexpr std::size_t N = 256, M = 128;
    fourier::RealOddGeneric t(N, 64);
    std::mt19937 rng(5);
    AlignedFloats x(M), h(N), X(N), H(N), P(N), y(M);
    x.fillRandom(rng);
    h.fillRandom(rng);
    // Only 128 samples go in for a transform of 256; the reference treats the other half as zeros,
    // which leaves the upper output half free of wrap-around.
    t.forward(X.data(), x.data(), M);
    t.forward(H.data(), h.data(), N);
    // Scaling one factor is enough, because the product is linear in H. Without it the result
    // would be 128 times too large.
    t.normalize(H.data());
    convolution::complexMultiply(P.data(), X.data(), H.data(), N);
    t.inverseUpperHalf(y.data(), P.data(), M);
    const auto ref = keptConvolution(x.data(), h.data(), M);
    EXPECT_LT(test::errorOverPeak(y.data(), ref.data(), M), 2e-6);

    // The full inverse divided by M returns both halves of the samples.
    AlignedFloats back(N);
    // X is reused here and H is left alone, as H was already normalized and would hide the factor
    // of M.
    t.forward(X.data(), h.data(), N);
    t.inverse(back.data(), X.data());
    std::vector<double> want(h.data(), h.data() + N);
    for (double& v : want)
        v *= M;
    EXPECT_LT(test::errorOverPeak(back.data(), want.data(), N), 1e-6);
}

// Callers hand buffers sized for exactly what they asked for.
TEST(RealOddTransforms, BatchAndPartialCallsWriteOnlyWhatTheyAsk)
{
    constexpr float kGuard = 777.0f;
    std::mt19937 rng(9);

    fourier::RealOddGeneric t(64, 64);
    AlignedFloats spectrum(64), upper(3);
    spectrum.fillRandom(rng);
    upper.setGuard(kGuard);
    // Asks for 3 of the 32 upper samples, so the guard begins right at upper[3]. They must match
    // samples 32 to 34 of the full inverse.
    t.inverseUpperHalf(upper.data(), spectrum.data(), 3);
    EXPECT_TRUE(upper.guardIntact(kGuard));
    AlignedFloats all(64);
    t.inverse(all.data(), spectrum.data());
    for (std::size_t n = 0; n < 3; ++n)
        EXPECT_NEAR(upper[n], all[32 + n], 1e-5);

    const fourier::RealOdd4 t4;
    AlignedFloats in(12), blocks(24), one(8), samples(12);
    in.fillRandom(rng);
    blocks.setGuard(kGuard);
    // Three blocks of 4 samples become three spectra of 8 floats packed back to back, filling all
    // 24. Each must equal the single-block result exactly, not just closely.
    t4.forwardHalfBlocks(blocks.data(), in.data(), 3);
    EXPECT_TRUE(blocks.guardIntact(kGuard));
    for (std::size_t b = 0; b < 3; ++b) {
        t4.forwardHalf(one.data(), in.data() + 4 * b);
        for (std::size_t i = 0; i < 8; ++i)
            EXPECT_EQ(blocks[8 * b + i], one[i]);
    }
    samples.setGuard(kGuard);
    t4.inverseHalfBlocks(samples.data(), blocks.data(), 3);
    EXPECT_TRUE(samples.guardIntact(kGuard));
}
