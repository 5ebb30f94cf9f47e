/*
 * Checks the Fourier layer: padding arithmetic, how bad sizes and failed allocations are reported,
 * the choice of padded lengths, and the transforms themselves. The same refusals appear in two
 * forms, as exceptions from the constructors and as status codes from the create functions.
 * Spectra are compared with a plain DFT in double or with a second call of the same transform. The
 * last test runs many transforms in parallel to show that they do not disturb one another.
 */
#include "KestrovanTestSupport.h"

#include "fourier/FourierTransform.h"
#include "fourier/MixedRadix.h"
#include "fourier/RealOddGeneric.h"

#include <gtest/gtest.h>

#include <complex>
#include <memory>
#include <thread>

using namespace kestrovan;
using kestrovan::test::AlignedFloats;

namespace {

// Forward DFT of a split vector in double.
std::vector<std::complex<double>> dft(const float* re, const float* im, std::size_t n)
{
    // The exponent is reduced modulo n before it becomes an angle, which keeps the angle below one
    // turn and its rounding small. For n = 300 and j = k = 299 the product 89401 becomes 1.
    std::vector<std::complex<double>> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        std::complex<double> acc;
        for (std::size_t j = 0; j < n; ++j)
            acc += std::complex<double>(re[j], im[j]) *
                   std::polar(1.0, -2.0 * M_PI * static_cast<double>((j * k) % n) / static_cast<double>(n));
        out[k] = acc;
    }
    return out;
}

double relError(const float* re, const float* im, const std::vector<std::complex<double>>& ref)
{
    // Root of the error energy over the reference energy, so one figure covers the whole spectrum.
    // The reference must not be all zero.
    double num = 0.0, den = 0.0;
    for (std::size_t k = 0; k < ref.size(); ++k) {
        num += std::norm(std::complex<double>(re[k], im[k]) - ref[k]);
        den += std::norm(ref[k]);
    }
    return std::sqrt(num / den);
}

} // namespace

TEST(FourierLayer, AlignedCountPadsToWholeAlignmentBlocks)
{
    struct Case {
        std::uint64_t count, align, element, want;
    };
    // Counts are rounded up so that their bytes fill whole alignment blocks. 601 floats are 2404
    // bytes, which become 2416 and so 604 floats; 17 elements of 8 bytes are 136, which become 192
    // and so 24. Zero stays zero.
    for (const Case& c : {Case{600, 16, 4, 600}, Case{601, 16, 4, 604}, Case{5, 64, 4, 16},
                          Case{0, 64, 4, 0}, Case{17, 64, 8, 24}}) {
        EXPECT_EQ(fourier::alignedCount(c.count, c.align, c.element), c.want) << c.count;
        EXPECT_EQ(fourier::fourierAlignedCount(c.count, c.align, c.element), c.want);
    }
}

TEST(FourierLayer, CreatorsAnswerStatusCodes)
{
    // Starts as a non-null value, so the null found after the refusal must have been written by
    // fourierCreate.
    fourier::FourierTransformComplex* t = reinterpret_cast<fourier::FourierTransformComplex*>(1);
    EXPECT_EQ(fourier::fourierCreate(&t, 0, 64), fourier::kFourierUnrecoverable);
    EXPECT_EQ(t, nullptr);
    ASSERT_EQ(fourier::fourierCreate(&t, 48, 64), fourier::kFourierOk);
    fourier::fourierDestroy(t);
    fourier::fourierDestroy(nullptr);

    fourier::RealOddGeneric* r = nullptr;
    EXPECT_EQ(fourier::realOddCreate(&r, 12, 64), fourier::kFourierOutOfRange);
    EXPECT_EQ(r, nullptr);
    ASSERT_EQ(fourier::realOddCreate(&r, 16, 64), fourier::kFourierOk);
    fourier::realOddDestroy(r);
    fourier::realOddDestroy(nullptr);

    fourier::RealFourierGeneric* s = nullptr;
    EXPECT_EQ(fourier::realFourierCreate(&s, 6, 64), fourier::kFourierOutOfRange);
    ASSERT_EQ(fourier::realFourierCreate(&s, 8, 64), fourier::kFourierOk);
    fourier::realFourierDestroy(s);

    // The very first allocation fails, which must come back as a status code and not as an
    // exception.
    convolution::testhooks::failNthAllocation(1);
    EXPECT_EQ(fourier::fourierCreate(&t, 300, 64), fourier::kFourierOutOfMemory);
    convolution::testhooks::clearAllocationHooks();
}

// Sizes that break a class's precondition are refused instead of building objects that
// would leave tails untouched or index past their arrays.
TEST(FourierLayer, ConstructorsRefuseSizesOutsideTheirPreconditions)
{
    EXPECT_THROW(fourier::RealOddGeneric(12, 64), fourier::Fft_out_of_range_error);
    EXPECT_THROW(fourier::RealOddGeneric(0, 64), fourier::Fft_out_of_range_error);
    EXPECT_THROW(fourier::FourierTransformComplexChirpz(10, 64), fourier::Fft_out_of_range_error);
    EXPECT_THROW(fourier::FourierTransformComplexRad3(14, 64), fourier::Fft_out_of_range_error);
    EXPECT_THROW(fourier::FourierTransformComplexRad5(12, 64), fourier::Fft_out_of_range_error);
    // Zero is divisible by 7, so a divisibility check alone would let it through; it needs its own
    // refusal. 14 and 12 in the lines before fail on divisibility by 3 and 5.
    EXPECT_THROW(fourier::FourierTransformComplexRad7(0, 64), fourier::Fft_out_of_range_error);
    EXPECT_THROW(fourier::RealFourierGeneric(10, 64), fourier::Fft_out_of_range_error);
    // The delete is there for the case that nothing is thrown, so a failing test does not leak as
    // well.
    EXPECT_THROW(delete fourier::newFourierTransform(0, 64), fourier::Fft_unrecoverable_error);
    EXPECT_NO_THROW(fourier::FourierTransformComplexRad7(21, 64));
}

TEST(FourierLayer, ChooseFftSizeIsTheSmallestPaddedLength)
{
    // These are the smallest multiples of 4 that hold 2n - 1 points: n = 5 needs 9 and gets 12, n
    // = 6 needs 11 and also gets 12.
    const std::size_t want[] = {4, 4, 4, 8, 8, 12, 12, 16, 16, 20, 20, 24};
    for (std::size_t n = 0; n < 12; ++n)
        EXPECT_EQ(fourier::chooseFftSize(n), want[n]) << n;
    // Not every multiple of 4 will do. n = 44 needs 87 points, but 88 has the factor 11 and 92 the
    // factor 23, so the answer is 96. Likewise n = 22 passes over 44 and gets 48.
    EXPECT_EQ(fourier::chooseFftSize(44), 96u);
    EXPECT_EQ(fourier::chooseFftSize(22), 48u);
}

// The library transforms in place as well as out of place; both give the same spectrum.
TEST(FourierLayer, InPlaceCallsMatchOutOfPlaceCalls)
{
    std::mt19937 rng(7);
    // The list mixes powers of two with sizes that have other factors, 48 = 16 * 3 and 300 = 4 * 3
    // * 25.
    for (std::size_t n : {1, 2, 4, 8, 32, 64, 128, 256, 48, 300}) {
        std::unique_ptr<fourier::FourierTransformComplex> t(fourier::newFourierTransform(n, 64));
        AlignedFloats re(n), im(n), outRe(n), outIm(n);
        re.fillRandom(rng);
        im.fillRandom(rng);
        // The out-of-place call has to come first, because the in-place one overwrites the input
        // both of them need.
        t->forward(outRe.data(), outIm.data(), re.data(), im.data(), true);
        t->forward(re.data(), im.data(), re.data(), im.data(), true);
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_EQ(re[i], outRe[i]) << n << " " << i;
            EXPECT_EQ(im[i], outIm[i]) << n << " " << i;
        }
    }
}

// Builders on the Room worker and the set-up thread run at once: nothing may be shared.
TEST(FourierLayer, ThreadsBuildRunAndDestroyTransformsAtOnce)
{
    const std::size_t sizes[] = {48, 64, 128, 300};
    std::vector<std::vector<std::complex<double>>> refs;
    std::vector<std::unique_ptr<AlignedFloats>> inputs;
    std::mt19937 rng(11);
    for (std::size_t n : sizes) {
        // One array holds both parts, the real one in the first n floats and the imaginary one in
        // the next n.
        inputs.push_back(std::make_unique<AlignedFloats>(2 * n));
        inputs.back()->fillRandom(rng);
        refs.push_back(dft(inputs.back()->data(), inputs.back()->data() + n, n));
    }
    // Each thread writes its own element and the vector is not resized while they run, so no lock
    // is needed. Inputs and references are only read.
    std::vector<double> worst(8, 0.0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round)
                for (std::size_t s = 0; s < 4; ++s) {
                    // Threads start at different sizes: thread 1 begins with 64 while thread 0
                    // builds 48, and threads t and t + 4 work on the same size together. This puts
                    // both equal and unequal builds side by side.
                    const std::size_t n = sizes[(s + t) % 4];
                    const std::size_t i = (s + t) % 4;
                    std::unique_ptr<fourier::FourierTransformComplex> f(fourier::newFourierTransform(n, 64));
                    AlignedFloats re(n), im(n);
                    f->forward(re.data(), im.data(), inputs[i]->data(), inputs[i]->data() + n, true);
                    worst[t] = std::max(worst[t], relError(re.data(), im.data(), refs[i]));
                }
        });
    // The joins must come before worst is read, since they make the threads' writes visible here.
    for (auto& th : threads)
        th.join();
    for (double w : worst)
        EXPECT_LT(w, 1e-6);
}
