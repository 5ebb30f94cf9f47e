/*
 * Checks the convolution code at three depths: the direct convolver that works in periods of 32
 * samples, the container that holds partition spectra and a ring of block spectra, and the
 * complete stereo masters behind create, process, reset and destroy. Expected values come mostly
 * from slow sums taken in double, or from the taps themselves where the input is an impulse.
 * Responses and inputs are random but seeded, so a failure repeats. The broad master tests loop
 * over one response length per class, which sends the same checks through each implementation.
 * Allocation hooks stay set after the call they are meant for, so a test that sets one clears it
 * before going on.
 */
#include "KestrovanTestSupport.h"

#include "convolution/Aligned.h"
#include "convolution/ConvolverMaster.h"
#include "convolution/KaratsubaConvolver.h"
#include "convolution/Kernels.h"
#include "convolution/SawtoothDirectConvolver.h"
#include "convolution/ShortMasters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <tuple>
#include <vector>

using namespace kestrovan;
using namespace kestrovan::convolution;
using kestrovan::test::AlignedFloats;

namespace {

// A stereo pair of random responses; rng is left where the pair leaves it.
struct RandomStereo {
    // The left side is filled completely before the right one, so both depend on the generator's
    // state on entry. Swapping the two calls, or drawing from rng earlier in a test, changes the
    // data of everything built after it.
    RandomStereo(std::size_t taps, std::mt19937& rng) : left(taps), right(taps)
    {
        left.fillRandom(rng);
        right.fillRandom(rng);
    }
    AlignedFloats left, right;
};

// ---- sawtooth direct convolver ----

class Sawtooth : public ::testing::Test {
protected:
    // Scales the 32 random taps by the root of their energy before the convolver is built from
    // them. The tolerances in these tests are absolute, so they presume outputs of about this
    // size.
    Sawtooth() : taps(32)
    {
        // Unit energy, as the responses the masters get.
        std::mt19937 rng(31);
        taps.fillRandom(rng);
        double energy = 0.0;
        for (std::size_t i = 0; i < 32; ++i)
            energy += static_cast<double>(taps[i]) * taps[i];
        for (std::size_t i = 0; i < 32; ++i)
            taps[i] = static_cast<float>(taps[i] / std::sqrt(energy));
        saw = std::make_unique<SawtoothDirectConvolver>(32, taps.data());
    }
    // Feeds one period in calls of the given sizes, cycling.
    std::vector<float> period(const float* x, std::vector<std::size_t> sizes)
    {
        // The buffer starts at -1, so a position that process() leaves unwritten shows up as a
        // wrong value instead of passing as silence.
        std::vector<float> y(32, -1.0f);
        for (std::size_t pos = 0, i = 0; pos < 32; ++i) {
            // The last call is cut to what is left of the period, so the sizes need not add up to
            // 32. {3, 5, 7, 17} fits exactly in one round, while {1} is reused 32 times. A size of
            // 0 in every entry would loop forever.
            const std::size_t n = std::min(sizes[i % sizes.size()], 32 - pos);
            saw->process(y.data() + pos, x + pos, n);
            pos += n;
        }
        return y;
    }
    AlignedFloats taps;
    // Declared after taps, so it is destroyed first and the taps outlive the convolver.
    std::unique_ptr<SawtoothDirectConvolver> saw;
};

// An impulse at position 0 must give the taps themselves, and one at position 31 has room for
// taps[0] only. In both cases nothing may run over into the following period, because the part of
// the response past the period's end is not this convolver's to produce.
TEST_F(Sawtooth, ImpulsesGiveTheTriangleOfTheirPeriodOnly)
{
    float x[32] = {};
    x[0] = 1.0f;
    std::vector<float> y = period(x, {32});
    for (std::size_t n = 0; n < 32; ++n)
        EXPECT_NEAR(y[n], taps[n], 1e-6) << n;
    // This period follows the impulse directly, without a reset. Exact zeros are asked for, so
    // even a rounding residue kept from the period before would fail.
    const float silence[32] = {};
    for (float v : period(silence, {32}))
        EXPECT_EQ(v, 0.0f);

    float late[32] = {};
    late[31] = 1.0f;
    y = period(late, {32});
    // Positions 28..30 share the impulse's group: spectral rounding only.
    for (std::size_t n = 0; n < 31; ++n)
        EXPECT_NEAR(y[n], 0.0f, 1e-7) << n;
    EXPECT_NEAR(y[31], taps[0], 1e-6);
}

TEST_F(Sawtooth, AnyCutGivesTheSameOutputs)
{
    std::mt19937 rng(32);
    AlignedFloats x(32);
    x.fillRandom(rng);
    for (std::size_t i = 0; i < 32; ++i)
        x[i] *= 0.5f;
    // The uncut period serves twice: as the reference for the other cuts, and then as the thing
    // checked against the double sum below. A fault common to all cuts is therefore caught as
    // well.
    const std::vector<float> whole = period(x.data(), {32});
    for (const std::vector<std::size_t>& cut : {std::vector<std::size_t>{1}, {3, 5, 7, 17}}) {
        // Puts the position and the held samples back to a period's start, so the cut runs do not
        // lean on the state the previous run ended in.
        saw->reset();
        const std::vector<float> y = period(x.data(), cut);
        for (std::size_t n = 0; n < 32; ++n)
            EXPECT_NEAR(y[n], whole[n], 1e-7) << n;
    }
    // The sawtooth itself: the sum over this period's samples up to each position.
    for (std::size_t t = 0; t < 32; ++t) {
        double want = 0.0;
        // Samples of earlier periods are left out on purpose. At t = 2 the sum is x[0]*taps[2] +
        // x[1]*taps[1] + x[2]*taps[0] and nothing more.
        for (std::size_t s = 0; s <= t; ++s)
            want += static_cast<double>(x[s]) * taps[t - s];
        EXPECT_NEAR(whole[t], want, 1e-6) << t;
    }
}

// Stops five samples into a period, resets, and then sends an impulse. Had the position or the
// samples survived, the next output would be the one for position 5 and would still carry terms
// such as -0.4*taps[1] from the last noise sample.
TEST_F(Sawtooth, ResetMidPeriodStartsANewPeriod)
{
    float noise[5] = {0.3f, -0.2f, 0.5f, 0.1f, -0.4f};
    float y[5];
    saw->process(y, noise, 5);
    saw->reset();
    EXPECT_EQ(saw->position(), 0u);
    float one = 1.0f, out = 0.0f;
    saw->process(&out, &one, 1);
    EXPECT_NEAR(out, taps[0], 1e-6);
    // A second single-sample call shows that the impulse sent after the reset is remembered
    // between calls, since taps[1] can come only from it.
    float zero = 0.0f;
    saw->process(&out, &zero, 1);
    EXPECT_NEAR(out, taps[1], 1e-6);
}

// ---- partition container ----

struct ContainerDeleter {
    void operator()(KaratsubaConvolver* k) const { delete k; }
};
using ContainerPtr = std::unique_ptr<KaratsubaConvolver, ContainerDeleter>;

// Pins the memory layout that callers index by hand. 2112 taps in blocks of 32 need 66 partitions,
// and a spectrum takes 64 floats per channel. A stereo stride of 128 therefore holds left and
// right side by side, with the right ring 64 floats after the left one.
TEST(KaratsubaContainer, LayoutAndAlignment)
{
    std::mt19937 rng(40);
    RandomStereo h(2112, rng);
    const AlignedFloats& left = h.left;
    const AlignedFloats& right = h.right;
    ContainerPtr stereo(newKaratsubaConvolver(left.data(), right.data(), 2112, 32, false, true));
    // A lower bound and not an equality: the container may hold more partitions than the 66 the
    // taps fill.
    EXPECT_GE(stereo->partitionCount(), 66u);
    EXPECT_EQ(stereo->alignment(), 64u);
    EXPECT_EQ(stereo->width(), 64u);
    EXPECT_EQ(stereo->stride(), 128u);
    EXPECT_EQ(stereo->rightRingBase(), stereo->ringBase() + 64);
    // A null right response selects the mono layout, in which a stride is one spectrum wide.
    ContainerPtr mono(newKaratsubaConvolver(left.data(), nullptr, 2112, 32, false, true));
    EXPECT_EQ(mono->stride(), mono->width());
    // Mono partitions are the stereo left halves.
    for (std::size_t d : {std::size_t{0}, std::size_t{33}, std::size_t{65}})
        for (std::size_t i = 0; i < 64; ++i)
            ASSERT_EQ(mono->partition(d)[i], stereo->partition(d)[i]) << d << " " << i;

    // The table of the alignment rule, by spectrum size in units of the preferred 64 bytes.
    EXPECT_EQ(chooseSpectrumAlignment(64, 32, 64), 64u);  // m = 4
    // 36 floats are 144 bytes, and 144 / 64 = 2.25. Such a size gets half the preferred alignment,
    // while 1.75 two rows down gets the whole of it, so the result does not simply grow with the
    // size.
    EXPECT_EQ(chooseSpectrumAlignment(36, 32, 64), 32u);  // m = 2.25: g/2
    EXPECT_EQ(chooseSpectrumAlignment(28, 32, 64), 64u);  // m = 1.75
    EXPECT_EQ(chooseSpectrumAlignment(20, 32, 64), 32u);  // m = 1.25
    EXPECT_EQ(chooseSpectrumAlignment(16, 32, 64), 64u);  // m = 1
    EXPECT_EQ(chooseSpectrumAlignment(4, 32, 64), 32u);   // m = 1/4
    EXPECT_EQ(chooseSpectrumAlignment(72, 32, 128), 64u); // m = 2.25 with g = 128: g/2
    EXPECT_EQ(chooseSpectrumAlignment(12, 32, 128), 64u); // m = 0.375: g/2
}

TEST(KaratsubaContainer, TapsPastTheEndContributeNothing)
{
    // 100 taps read from arrays whose floats past 100 differ: the last window is padded.
    std::mt19937 rng(41);
    // 100 taps need four windows of 32, the last covering 96..127. The arrays run on to 160, so
    // reading a full last window would stay inside them and show up only through the differing
    // values.
    AlignedFloats a(160), b(160);
    a.fillRandom(rng);
    std::copy(a.data(), a.data() + 160, b.data());
    for (std::size_t i = 100; i < 160; ++i)
        b[i] = 1000.0f;
    ContainerPtr ka(newKaratsubaConvolver(a.data(), a.data(), 100, 32, false, true));
    ContainerPtr kb(newKaratsubaConvolver(b.data(), b.data(), 100, 32, false, true));
    // Asserted before the loop, because the loop reads partitions 0..3.
    ASSERT_EQ(ka->partitionCount(), 4u);
    for (std::size_t d = 0; d < 4; ++d)
        for (std::size_t i = 0; i < ka->stride(); ++i)
            ASSERT_EQ(ka->partition(d)[i], kb->partition(d)[i]) << d << " " << i;
    // The last partition holds taps 96..99 only: its spectrum is that of those 4 taps.
    AlignedFloats window(64);
    // The remaining 60 floats have to be zero for this to equal the padded partition: 28 pad the
    // window to 32 taps and the other 32 are the transform's zero half.
    std::copy(a.data() + 96, a.data() + 100, window.data());
    AlignedFloats want(64);
    fourier::RealOdd32().forwardFull(want.data(), window.data());
    for (std::size_t i = 0; i < 64; ++i)
        EXPECT_EQ(ka->partition(3)[i], want[i]) << i;
}

// The master's pattern: each step writes the newest block into slot k, then sums at k; the
// first lap with current-lap sums, later laps with full sums.
TEST(KaratsubaContainer, SumsEqualDirectSumsOfSlotsAndPartitions)
{
    std::mt19937 rng(42);
    RandomStereo h(2112, rng);
    const AlignedFloats& left = h.left;
    const AlignedFloats& right = h.right;
    ContainerPtr k(newKaratsubaConvolver(left.data(), right.data(), 2112, 32, false, true));
    const std::size_t P = k->partitionCount(), S = k->stride();
    AlignedFloats got(S), block(S);
    // Kept in double so that the reference's own rounding over all the slots stays far below the
    // 1e-6 limit.
    std::vector<double> want(S);
    // Adds up slot times partition for the chosen laps. Slots up to index belong to the current
    // lap and later ones still hold blocks from the lap before. The stride covers both channels,
    // so one product per slot serves left and right together.
    auto direct = [&](std::size_t index, bool current, bool previous) {
        std::fill(want.begin(), want.end(), 0.0);
        AlignedFloats product(S);
        for (std::size_t j = 0; j < P; ++j) {
            if ((j <= index && !current) || (j > index && !previous))
                continue;
            // The partition is the block's age in steps. With P = 66 and index = 2, slot 2 pairs
            // with partition 0 and slot 65, written three steps earlier, with (2 + 66 - 65) % 66 =
            // 3. Adding P first keeps the unsigned difference from wrapping.
            const std::size_t d = (index + P - j) % P;
            reference::complexMultiply(product.data(), k->ringBase() + j * S, k->partition(d), S);
            for (std::size_t i = 0; i < S; ++i)
                want[i] += product[i];
        }
    };
    double worst = 0.0;
    for (int lap = 0; lap < 2; ++lap)
        for (std::size_t index = 0; index < P; ++index) {
            block.fillRandom(rng);
            // The block has to be in its slot before the sum is taken, since the sum at index
            // includes that slot with partition 0.
            std::copy(block.data(), block.data() + S, k->ringBase() + index * S);
            // In the first lap the slots past index have not been written yet, so only the
            // current-lap sum has a meaning there.
            if (lap == 0)
                k->currentLapSum(got.data(), index);
            else
                k->fullSum(got.data(), index);
            direct(index, true, lap > 0);
            worst = std::max(worst, test::errorOverPeak(got.data(), want.data(), S));
        }
    // A lap of previous-lap sums over the ring as the full-sum laps left it (the three-way
    // filter takes the differences of the earlier blocks from the lap before).
    for (std::size_t index = 0; index < P; ++index) {
        k->previousLapSum(got.data(), index);
        direct(index, false, true);
        // At the last index no slot is left from the lap before, so the reference is all zero and
        // has no peak to measure an error against.
        if (index + 1 < P)
            worst = std::max(worst, test::errorOverPeak(got.data(), want.data(), S));
    }
    EXPECT_LT(worst, 1e-6);
}

// ---- masters ----

struct MasterDeleter {
    // Handles from createConvolver go back through destroyConvolver and not through a plain
    // delete.
    void operator()(ConvolverMaster* m) const { destroyConvolver(m); }
};
using MasterPtr = std::unique_ptr<ConvolverMaster, MasterDeleter>;

// Causal convolution that takes everything before x[0] as silence. Because of that, passing a
// pointer into the middle of an input gives the output expected after a reset at that point. The
// cost is frames times taps.
std::vector<double> convolveDirect(const float* x, std::size_t frames, const float* h, std::size_t taps)
{
    std::vector<double> y(frames, 0.0);
    for (std::size_t n = 0; n < frames; ++n)
        for (std::size_t k = 0; k < taps && k <= n; ++k)
            y[n] += static_cast<double>(h[k]) * x[n - k];
    return y;
}

// One entry per class.
const std::size_t kClassLengths[] = {12, 80, 2112, 4736};

TEST(Masters, FailedAllocationsAnswerOutOfMemoryWithoutLeaks)
{
    std::mt19937 rng(50);
    RandomStereo h(4736, rng);
    const AlignedFloats& left = h.left;
    const AlignedFloats& right = h.right;
    for (std::size_t length : kClassLengths) {
        // Fail each allocation in turn until the build needs fewer than k of them.
        long k = 1;
        for (;; ++k) {
            testhooks::failNthAllocation(k);
            // Starts as a non-null address, so the null check after a failed build proves that
            // createConvolver itself cleared the handle.
            ConvolverMaster* master = reinterpret_cast<ConvolverMaster*>(&rng);
            const int code = createConvolver(left.data(), right.data(), length, 256, &master);
            // Cleared right after the call: when the build needs fewer than k allocations the
            // failure is still pending and would hit a later one.
            testhooks::clearAllocationHooks();
            if (code == kConvolverOk) {
                destroyConvolver(master);
                break;
            }
            ASSERT_EQ(code, kConvolverOutOfMemory) << length << " taps, allocation " << k;
            ASSERT_EQ(master, nullptr);
        }
        // The loop ends at the first build that succeeds, so k > 5 says that at least five
        // separate failures were met and answered. It guards against a hook that never fires.
        EXPECT_GT(k, 5) << length << " taps";
    }
}

// A null response is refused when there are taps to read from it, on either side, and so is a
// maximum block of 0. With zero taps null responses are accepted and give a real handle, which
// must be destroyed like the others.
TEST(Masters, BadArgumentsAndNullHandles)
{
    AlignedFloats taps(100);
    taps[0] = 1.0f;
    ConvolverMaster* master = nullptr;
    EXPECT_EQ(createConvolver(nullptr, taps.data(), 100, 64, &master), kConvolverFftOutOfRange);
    EXPECT_EQ(master, nullptr);
    EXPECT_EQ(createConvolver(taps.data(), nullptr, 100, 64, &master), kConvolverFftOutOfRange);
    EXPECT_EQ(createConvolver(taps.data(), taps.data(), 100, 0, &master), kConvolverFftOutOfRange);
    EXPECT_EQ(master, nullptr);
    // Buffers sized from an absurd maximum block cannot be had.
    EXPECT_EQ(createConvolver(taps.data(), taps.data(), 12, std::numeric_limits<std::size_t>::max() / 2, &master),
              kConvolverOutOfMemory);
    EXPECT_EQ(master, nullptr);
    EXPECT_EQ(createConvolver(nullptr, nullptr, 0, 64, &master), kConvolverOk);
    destroyConvolver(master);

    AlignedFloats in(50), outL(50), outR(50);
    std::mt19937 rng(1);
    // Both outputs are filled with noise first, so the zeros found afterwards must have been
    // written by the call with the null handle.
    outL.fillRandom(rng);
    outR.fillRandom(rng);
    processConvolver(outL.data(), outR.data(), in.data(), in.data(), 50, nullptr);
    for (std::size_t i = 0; i < 50; ++i)
        ASSERT_TRUE(outL[i] == 0.0f && outR[i] == 0.0f) << i;
    resetConvolver(nullptr);
    destroyConvolver(nullptr);
}

// Calls longer than the maximum block are taken in pieces: same result, no write past.
TEST(Masters, CallsAboveTheMaximumBlockMatchTheOracle)
{
    std::mt19937 rng(51);
    constexpr std::size_t kFrames = 15000;
    RandomStereo h(4736, rng), x(kFrames, rng);
    AlignedFloats &left = h.left, &right = h.right, &inL = x.left, &inR = x.right;
    for (std::size_t length : kClassLengths) {
        ConvolverMaster* raw = nullptr;
        ASSERT_EQ(createConvolver(left.data(), right.data(), length, 64, &raw), kConvolverOk);
        MasterPtr master(raw);
        AlignedFloats outL(kFrames), outR(kFrames);
        // The guard value lies past the end of the array, so a piece that runs over the last frame
        // would overwrite it.
        outL.setGuard(7.0f);
        outR.setGuard(7.0f);
        // With a maximum block of 64, a call of 5000 frames is 78 full pieces and one of 8. Three
        // calls in a row also check that state carries over from one to the next.
        for (std::size_t pos = 0; pos < kFrames; pos += 5000)
            processConvolver(outL.data() + pos, outR.data() + pos, inL.data() + pos, inR.data() + pos,
                             5000, master.get());
        EXPECT_TRUE(outL.guardIntact(7.0f) && outR.guardIntact(7.0f)) << length;
        const std::vector<double> wantL = convolveDirect(inL.data(), kFrames, left.data(), length);
        const std::vector<double> wantR = convolveDirect(inR.data(), kFrames, right.data(), length);
        EXPECT_LT(test::errorOverPeak(outL.data(), wantL.data(), kFrames), 1e-6) << length;
        EXPECT_LT(test::errorOverPeak(outR.data(), wantR.data(), kFrames), 1e-6) << length;
    }
}

// Every new block starts as NaN: a master reading memory it never wrote shows it in its
// output, before and after a reset that falls inside a block.
TEST(Masters, NeverReadWhatTheyDidNotWrite)
{
    std::mt19937 rng(53);
    constexpr std::size_t kFrames = 6000, kReset = 2900;
    RandomStereo h(4736, rng), x(kFrames, rng);
    AlignedFloats &left = h.left, &right = h.right, &inL = x.left, &inR = x.right;
    for (std::size_t length : kClassLengths) {
        // The hook is on while the master is built and off before the test's own arrays are made.
        // A NaN spreads through products and sums, even when multiplied by zero, so one unwritten
        // float that is read reaches the output.
        testhooks::fillNewBlocksWithNaN(true);
        ConvolverMaster* raw = nullptr;
        const int code = createConvolver(left.data(), right.data(), length, 512, &raw);
        testhooks::clearAllocationHooks();
        ASSERT_EQ(code, kConvolverOk);
        MasterPtr master(raw);
        AlignedFloats outL(kFrames), outR(kFrames);
        std::uniform_int_distribution<std::size_t> pick(1, 512);
        for (std::size_t pos = 0; pos < kFrames;) {
            std::size_t n = std::min(pick(rng), kFrames - pos);
            // Shortens the call that would step over the reset point, so pos lands on 2900
            // exactly. From pos = 2700 a pick of 400 becomes 200, and the next pass resets before
            // it processes anything. Without the cut the equality test below could be missed.
            if (pos < kReset && pos + n > kReset)
                n = kReset - pos;
            if (pos == kReset)
                resetConvolver(master.get());
            processConvolver(outL.data() + pos, outR.data() + pos, inL.data() + pos, inR.data() + pos, n,
                             master.get());
            pos += n;
        }
        for (auto [out, in, h] : {std::tuple{&outL, &inL, &left}, std::tuple{&outR, &inR, &right}}) {
            // The two stretches are compared as separate signals, each starting from silence.
            // Input from before the reset that still rings on after it would count as an error in
            // the second one.
            const std::vector<double> before = convolveDirect(in->data(), kReset, h->data(), length);
            const std::vector<double> after = convolveDirect(in->data() + kReset, kFrames - kReset, h->data(), length);
            EXPECT_LT(test::errorOverPeak(out->data(), before.data(), kReset), 1e-6) << length;
            EXPECT_LT(test::errorOverPeak(out->data() + kReset, after.data(), kFrames - kReset), 1e-6) << length;
        }
    }
}

// The channels are kept half a period apart: the right one starts with 64 samples counted in its
// 128 level and the left one with 0. The first round sees what the constructor set, the second
// what reset() restores.
TEST(Masters, MidShortRightChannelRunsHalfAPeriodLateAfterReset)
{
    std::mt19937 rng(52);
    RandomStereo h(3400, rng);
    AlignedFloats in(1000), out(1000);
    in.fillRandom(rng);
    ConvolverMasterMidShort master(h.left.data(), h.right.data(), 3400, 1000);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(master.head().periodCounter(0), 0u);
        EXPECT_EQ(master.head().periodCounter(1), 2u);
        EXPECT_EQ(master.level128(0).fill(), 0u);
        EXPECT_EQ(master.level128(1).fill(), 64u);
        // 299 is 2 * 128 + 43, so the reset falls inside a period and has counters to put back.
        // The halves of one 1000-float buffer serve as the two channels.
        master.process(out.data(), out.data() + 500, in.data(), in.data() + 500, 299);
        master.reset();
    }
}

} // namespace
