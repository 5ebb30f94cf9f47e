/*
 * Checks how the resampler picks its plan from the host rate, how its construction fails and how
 * reset restores its starting state, then checks the convolver master it relies on. The resampler
 * decimates host-rate frames and interpolates back, with filter history and phase carried between
 * calls. The convolver is compared with a direct FIR sum while the stream is cut into uneven
 * pieces. Allocation hooks outlive the call they are meant for, so the tests that set them also
 * clear them.
 */
#include "KestrovanTestSupport.h"

#include "convolution/ConvolverMaster.h"
#include "resample/FIRResampler20khz.h"

#include <gtest/gtest.h>

using namespace kestrovan;
using kestrovan::exceptions::FIRResampler20khz_init_error;
using kestrovan::test::AlignedFloats;

TEST(Resampler, PlanByHostRate)
{
    struct Case {
        std::uint64_t rate;
        bool longTables;
        std::uint64_t factor, taps;
    };
    // A factor of 1 means no resampling and no taps. Long tables change the filter at 192000 (223
    // taps instead of 191) but not at 96000.
    for (const Case& c : {Case{44100, false, 1, 0}, Case{48000, false, 1, 0}, Case{88200, false, 2, 95},
                          Case{96000, false, 2, 95}, Case{96000, true, 2, 95}, Case{176400, false, 4, 191},
                          Case{192000, false, 4, 191}, Case{192000, true, 4, 223}}) {
        const auto withDecimation = resample::planResampling(c.rate, c.longTables, true);
        const auto without = resample::planResampling(c.rate, c.longTables, false);
        EXPECT_EQ(withDecimation.factor, c.factor) << c.rate;
        EXPECT_EQ(withDecimation.applies, c.factor > 1) << c.rate;
        EXPECT_EQ(withDecimation.interpolationTaps, c.taps) << c.rate;
        EXPECT_EQ(withDecimation.decimationTaps, c.taps) << c.rate;
        EXPECT_EQ(without.decimationTaps, 0u) << c.rate;
    }
}

TEST(Resampler, ConstructionFailures)
{
    // 44100 plans a factor of 1, so there is nothing to resample and construction is refused.
    EXPECT_THROW(resample::FIRResampler20khz(44100, 256, false, true), FIRResampler20khz_init_error);
    EXPECT_THROW(resample::FIRResampler20khz(96000, 0, false, true), FIRResampler20khz_init_error);
    // Each pass lets n-1 allocations succeed first, so the constructor must make at least six for
    // every pass to throw.
    for (long n = 1; n <= 6; ++n) {
        convolution::testhooks::failNthAllocation(n);
        EXPECT_THROW(resample::FIRResampler20khz(192000, 256, false, true), std::bad_alloc) << n;
    }
    convolution::testhooks::clearAllocationHooks();
}

// After reset the resampler behaves as new, phases included, even mid-phase.
TEST(Resampler, ResetRestartsFiltersAndPhases)
{
    std::mt19937 rng(4);
    AlignedFloats in(300), dec(300), out1(300), out2(300);
    in.fillRandom(rng);
    resample::FIRResampler20khz fresh(192000, 300, false, true);
    resample::FIRResampler20khz used(192000, 300, false, true);
    std::size_t m = 0, n = 0;
    // With a factor of 4, 7 frames are one whole group plus 3, which leaves the phase in mid-group
    // for reset to undo.
    used.decimate(dec.data(), dec.data(), &m, in.data(), in.data(), 7);
    used.interpolate(out1.data(), out1.data(), &n, dec.data(), dec.data(), 7);
    used.reset();
    for (auto* r : {&fresh, &used}) {
        AlignedFloats left(80), right(80), outRight(300);
        r->decimate(left.data(), right.data(), &m, in.data(), in.data(), 300);
        EXPECT_EQ(m, 75u);
        // The count is in host-rate frames to produce, not input samples: 300 asked for here
        // consume the 75 decimated ones.
        r->interpolate(r == &fresh ? out1.data() : out2.data(), outRight.data(), &n, left.data(), right.data(), 300);
        EXPECT_EQ(n, 300u);
    }
    for (std::size_t i = 0; i < 300; ++i)
        ASSERT_EQ(out1[i], out2[i]) << i;
}

// The master convolver contract as the resampler relies on it: exact FIR, zero latency,
// independent of how the stream is cut, outputs overwritten.
TEST(ConvolverStandIn, KeepsTheMasterContract)
{
    std::mt19937 rng(8);
    AlignedFloats taps(37), left(500), right(500);
    taps.fillRandom(rng);
    left.fillRandom(rng);
    right.fillRandom(rng);
    std::vector<double> want(500, 0.0);
    // The bound k <= n treats everything before the stream as silence, so want[0] is just taps[0]
    // * left[0].
    for (std::size_t n = 0; n < 500; ++n)
        for (std::size_t k = 0; k <= n && k < 37; ++k)
            want[n] += static_cast<double>(taps[k]) * left[n - k];
    convolution::ConvolverMaster* master = nullptr;
    ASSERT_EQ(convolution::createConvolver(taps.data(), taps.data(), 37, 64, &master), 0);
    AlignedFloats outL(500), outR(500);
    // Old contents make the check fail if the convolver adds to its output instead of overwriting
    // it.
    outL.fillRandom(rng);
    // Includes an empty call, sizes on either side of 32, and 100, which exceeds the 64 given at
    // creation.
    const std::size_t cuts[] = {1, 7, 0, 32, 33, 64, 100};
    std::size_t pos = 0;
    // i advances even when a cut is 0, so the empty call cannot stall the loop.
    for (std::size_t i = 0; pos < 500; ++i) {
        const std::size_t n = std::min(cuts[i % 7], std::size_t{500} - pos);
        convolution::processConvolver(outL.data() + pos, outR.data() + pos, left.data() + pos, right.data() + pos, n, master);
        pos += n;
    }
    EXPECT_LT(test::errorOverPeak(outL.data(), want.data(), 500), 1e-6);
    // With 37 taps, leftover history would disturb the first 36 outputs, so matching the start of
    // want again shows it is gone.
    convolution::resetConvolver(master);
    AlignedFloats again(64), dummy(64);
    convolution::processConvolver(again.data(), dummy.data(), left.data(), right.data(), 64, master);
    EXPECT_LT(test::errorOverPeak(again.data(), want.data(), 64), 1e-6);
    convolution::destroyConvolver(master);
    convolution::destroyConvolver(nullptr);

    convolution::testhooks::failNthAllocation(1);
    // master still holds the destroyed handle here, so the null check proves that the failed call
    // overwrote it.
    EXPECT_EQ(convolution::createConvolver(taps.data(), taps.data(), 37, 64, &master), convolution::kConvolverOutOfMemory);
    EXPECT_EQ(master, nullptr);
    convolution::testhooks::clearAllocationHooks();
}
