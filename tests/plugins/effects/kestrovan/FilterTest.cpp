/*
 * Checks the filters that sum ring blocks times coefficient blocks, the aligned allocator and the
 * spectrum kernels. The three-way filters run next to the direct filter on the same arrays, and
 * the vector kernels next to their scalar references. The filter comparison imitates real use: one
 * new block per step, slots in rising order, over several laps of the ring. Allocation hooks and
 * the vector path limit remain in force until changed, so the tests put them back when they are
 * done.
 */
#include "KestrovanTestSupport.h"

#include "convolution/Aligned.h"
#include "convolution/GenericFilter.h"
#include "convolution/Kernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

using namespace kestrovan;
using namespace kestrovan::convolution;
using kestrovan::test::AlignedFloats;

namespace {

constexpr std::size_t kW = 16; // floats per block: 8 bins

struct FilterDeleter {
    void operator()(GenericFilter* f) const { delete f; }
};
using FilterPtr = std::unique_ptr<GenericFilter, FilterDeleter>;

// Widens the float reference to double, the type errorOverPeak takes for it.
double worstOverPeak(const float* got, const float* ref, std::size_t n)
{
    std::vector<double> r(ref, ref + n);
    return test::errorOverPeak(got, r.data(), n);
}

// Feeds one new random block per call into ring slot k, lap after lap, and compares every
// sum with the direct filter's on the same arrays.
void compareOverLaps(std::vector<std::uint64_t> plan, std::size_t P, bool vardecay)
{
    const std::size_t T = P * kW;
    // The plan lists one code per level, outermost first, and ends with the direct code.
    FilterPtr filter(makeGenericFilter(T, kW, plan.data(), 64));
    // An assertion in this helper returns from the helper only, so the calling test goes on with
    // its next plan.
    ASSERT_NE(filter, nullptr);
    FilterDirect direct(T, kW);
    // The seed depends on P and the plan's length alone: 9 blocks with two codes give 11 for both
    // variants, which therefore see the same data.
    std::mt19937 rng(static_cast<unsigned>(P + plan.size()));
    AlignedFloats ring(T), coeffs(T), got(kW), want(kW), block(kW);
    coeffs.fillRandom(rng);
    // Points at the last of the P coefficient blocks. Nothing lies after it, so the filters have
    // to step backwards from Y to reach the others.
    const float* Y = coeffs.data() + (P - 1) * kW;
    double worst = 0.0;
    // Three laps, because the first uses current-lap sums alone and a three-way filter takes
    // differences over from the lap before. The third lap checks what was carried out of a
    // complete second one. For the same reason the slots must be visited in order.
    for (int lap = 0; lap < 3; ++lap)
        for (std::size_t k = 0; k < P; ++k) {
            block.fillRandom(rng);
            std::copy(block.data(), block.data() + kW, ring.data() + k * kW);
            // In the vardecay case the two parts of the sum are asked for separately on every lap,
            // current first. Otherwise later laps take the full sum in one call.
            if (lap == 0 || vardecay) {
                filter->currentLapSum(got.data(), ring.data(), Y, k);
                direct.currentLapSum(want.data(), ring.data(), Y, k);
                worst = std::max(worst, worstOverPeak(got.data(), want.data(), kW));
                // During lap 0 the slots after k hold no block yet, so there is no previous lap to
                // sum.
                if (lap > 0) {
                    filter->previousLapSum(got.data(), ring.data(), Y, k);
                    direct.previousLapSum(want.data(), ring.data(), Y, k);
                    // At the last index the previous lap has no slots left. The error over the
                    // peak would have a zero peak, so exact zeros are checked instead.
                    if (k + 1 < P)
                        worst = std::max(worst, worstOverPeak(got.data(), want.data(), kW));
                    else
                        for (std::size_t i = 0; i < kW; ++i)
                            ASSERT_EQ(got[i], 0.0f);
                }
            } else {
                // The ring and the coefficients are passed twice, once for each lap's part of the
                // sum. Here both parts use the same arrays.
                filter->fullSum(got.data(), ring.data(), Y, ring.data(), Y, k);
                direct.fullSum(want.data(), ring.data(), Y, ring.data(), Y, k);
                worst = std::max(worst, worstOverPeak(got.data(), want.data(), kW));
            }
        }
    EXPECT_LT(worst, 1e-6);
}

} // namespace

// The block counts match the plans: 9 = 3 * 3 takes one three-way code before the direct one, and
// 27 = 3 * 3 * 3 takes two.
TEST(GenericFilters, ThreeWayFiltersMatchTheDirectFilter)
{
    compareOverLaps({kPlanThree, kPlanDirect}, 9, false);
    compareOverLaps({kPlanThree, kPlanThree, kPlanDirect}, 27, false);
    compareOverLaps({kPlanThreeVardecay, kPlanDirect}, 9, true);
    compareOverLaps({kPlanThreeVardecay, kPlanThreeVardecay, kPlanDirect}, 27, true);
}

// At index P - 1 every slot belongs to the current lap, so the sum is empty. The output starts as
// noise, which shows that the filter writes the zeros and does not just return early.
TEST(GenericFilters, DirectPreviousLapSumIsZeroAtTheLastIndex)
{
    constexpr std::size_t P = 5;
    FilterDirect direct(P * kW, kW);
    std::mt19937 rng(1);
    AlignedFloats ring(P * kW), coeffs(P * kW), out(kW);
    ring.fillRandom(rng);
    coeffs.fillRandom(rng);
    out.fillRandom(rng);
    direct.previousLapSum(out.data(), ring.data(), coeffs.data() + (P - 1) * kW, P - 1);
    for (std::size_t i = 0; i < kW; ++i)
        EXPECT_EQ(out[i], 0.0f);
}

TEST(GenericFilters, UnknownPlanCodeAndFailedAllocations)
{
    // An unknown code is answered with a null pointer, unlike a failed allocation, which comes out
    // as std::bad_alloc below.
    const std::uint64_t unknown[] = {7, 1};
    EXPECT_EQ(makeGenericFilter(9 * kW, kW, unknown, 64), nullptr);
    const std::uint64_t plan[] = {kPlanThree, kPlanThree, kPlanDirect};
    // Every allocation of the two-level build fails in turn; nothing may leak (ASan).
    for (long n = 1; n <= 8; ++n) {
        testhooks::failNthAllocation(n);
        try {
            // When the build throws, the delete is not reached and the half-built filter must free
            // its own parts. When it succeeds, the delete frees the whole, so both outcomes are
            // fine here and only a leak or another exception fails.
            delete makeGenericFilter(27 * kW, kW, plan, 64);
        } catch (const std::bad_alloc&) {
        }
    }
    testhooks::clearAllocationHooks();
}

// The third argument shifts the address: the result lies 16 bytes past a multiple of 64. An
// alignment of 0 still gives at least 16.
TEST(AlignedMemory, AlignmentOffsetAndOverflow)
{
    void* p = alignedAlloc(100, 64, 16);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 16u);
    alignedFree(p);
    void* q = alignedAlloc(10, 0, 0);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(q) % 16, 0u);
    alignedFree(q);
    // Adding 64 bytes of padding to this size would wrap round to 55, and a tiny block would be
    // handed out for a huge request. The answer has to be null.
    EXPECT_EQ(alignedAlloc(std::numeric_limits<std::size_t>::max() - 8, 64, 0), nullptr);
    alignedFree(nullptr);

    testhooks::fillNewBlocksWithNaN(true);
    auto* f = static_cast<float*>(alignedAlloc(64, 64, 0));
    testhooks::clearAllocationHooks();
    ASSERT_NE(f, nullptr);
    // 64 bytes are 16 floats, so these are the first and the last of the block.
    EXPECT_TRUE(std::isnan(f[0]) && std::isnan(f[15]));
    alignedFree(f);
}

// The products and sums on every vector path the processor has, at the shapes the masters use
// and at odd ones that leave a 4-wide rest: the scalar reference's results to the bit.
TEST(SpectrumKernels, EveryVectorPathGivesTheReferenceSumsExactly)
{
    std::mt19937 rng(23);
    // The arrays are sized for the largest width and count together. The offset sums further down
    // stay inside: 128 + 128 * 16 = 2176 of 2312 floats.
    constexpr std::size_t kMaxW = 136, kMaxCount = 17;
    AlignedFloats X(kMaxW * kMaxCount), Y(kMaxW * kMaxCount), base(kMaxW);
    X.fillRandom(rng);
    Y.fillRandom(rng);
    base.fillRandom(rng);
    for (VectorPath path : {VectorPath::sse, VectorPath::avx, VectorPath::avx512}) {
        // Sets the widest path the kernels may take, for all calls that follow.
        testhooks::limitVectorPath(path);
        // 24 floats are 12 bins and 136 are 68, so steps of 8 bins leave 4 over in both.
        for (std::size_t w : {8, 16, 24, 32, 48, 64, 128, 136})
            for (std::size_t count : {0, 1, 2, 5, 16, 17}) {
                AlignedFloats fast(w), slow(w);
                // Both sides start from the same contents, because an accumulating kernel adds to
                // what is there. This also covers count 0, where there is nothing to add.
                std::copy(base.data(), base.data() + w, fast.data());
                std::copy(base.data(), base.data() + w, slow.data());
                complexMultiplyAccumulate(fast.data(), X.data(), Y.data(), w, count);
                reference::complexMultiplyAccumulate(slow.data(), X.data(), Y.data(), w, count);
                // Compared as bytes, so even the sign of a zero counts. Vector and scalar code
                // must add in the same order and round at the same places; a fused multiply-add on
                // one side alone would change low bits.
                ASSERT_EQ(std::memcmp(fast.data(), slow.data(), w * sizeof(float)), 0)
                    << "path " << static_cast<int>(path) << " w " << w << " count " << count;
            }
        for (std::size_t w : {8, 16, 24, 64, 128}) {
            AlignedFloats fast(w), slow(w);
            complexMultiply(fast.data(), X.data() + w, Y.data(), w);
            reference::complexMultiply(slow.data(), X.data() + w, Y.data(), w);
            ASSERT_EQ(std::memcmp(fast.data(), slow.data(), w * sizeof(float)), 0)
                << "path " << static_cast<int>(path) << " w " << w;
            // fast and slow need no refill here: the comparison above has just shown them to be
            // identical.
            for (std::size_t count : {1, 2, 16}) {
                complexMultiplySum(fast.data(), X.data(), Y.data() + w, w, count);
                reference::complexMultiplySum(slow.data(), X.data(), Y.data() + w, w, count);
                ASSERT_EQ(std::memcmp(fast.data(), slow.data(), w * sizeof(float)), 0)
                    << "sum, path " << static_cast<int>(path) << " w " << w << " count " << count;
            }
        }
    }
    // Lifts the limit again, so tests that run later in the same process get the widest path.
    testhooks::limitVectorPath(VectorPath::avx512);
}

// Each 4-wide kernel against its scalar reference on the same inputs.
TEST(SpectrumKernels, VectorKernelsMatchScalarReferences)
{
    // w is the block width and n the length compared, two blocks. X and Y have room for three
    // blocks and n more floats, which covers the offsets used by the cases.
    constexpr std::size_t w = 32, count = 3, n = 64;
    std::mt19937 rng(21);
    AlignedFloats X(w * count + n), Y(w * count + n), base(n + 3 * w);
    X.fillRandom(rng);
    Y.fillRandom(rng);
    base.fillRandom(rng);
    using Kernel = std::function<void(float* out, float* aux)>;
    // One kernel and its scalar twin behind a common signature. Cases that use a single buffer
    // ignore aux, which then stays equal on both sides.
    struct Case {
        const char* name;
        Kernel fast, slow;
    };
    const Case cases[] = {
        {"complexMultiply", [&](float* o, float*) { complexMultiply(o, X.data(), Y.data(), w); },
         [&](float* o, float*) { reference::complexMultiply(o, X.data(), Y.data(), w); }},
        {"complexMultiplyAccumulate", [&](float* o, float*) { complexMultiplyAccumulate(o, X.data(), Y.data(), w, count); },
         [&](float* o, float*) { reference::complexMultiplyAccumulate(o, X.data(), Y.data(), w, count); }},
        {"blockDifferences", [&](float* o, float* a) { blockDifferences(o, X.data(), a, Y.data(), 2 * w, w); },
         [&](float* o, float* a) { reference::blockDifferences(o, X.data(), a, Y.data(), 2 * w, w); }},
        {"blockDifference", [&](float* o, float*) { blockDifference(o, X.data(), X.data(), Y.data(), n); },
         [&](float* o, float*) { reference::blockDifference(o, X.data(), X.data(), Y.data(), n); }},
        {"blockDifferenceAt", [&](float* o, float*) { blockDifferenceAt(o, X.data(), w, n); },
         [&](float* o, float*) { reference::blockDifferenceAt(o, X.data(), w, n); }},
        {"addTwo", [&](float* o, float*) { addTwo(o, X.data(), w); },
         [&](float* o, float*) { reference::addTwo(o, X.data(), w); }},
        {"addFirstAndThird", [&](float* o, float*) { addFirstAndThird(o, X.data(), w); },
         [&](float* o, float*) { reference::addFirstAndThird(o, X.data(), w); }},
        {"addThree", [&](float* o, float*) { addThree(o, X.data(), w); },
         [&](float* o, float*) { reference::addThree(o, X.data(), w); }},
        {"addThreeAndFold", [&](float* o, float* a) { addThreeAndFold(o, a, w); },
         [&](float* o, float* a) { reference::addThreeAndFold(o, a, w); }},
        {"scale", [&](float* o, float* a) { scale(o, a, n, 0.37f); },
         [&](float* o, float* a) { reference::scale(o, a, n, 0.37f); }},
        {"scaledAdd", [&](float* o, float*) { scaledAdd(o, X.data(), n, -1.5f); },
         [&](float* o, float*) { reference::scaledAdd(o, X.data(), n, -1.5f); }},
    };
    for (const Case& c : cases) {
        AlignedFloats outFast(n), outSlow(n), auxFast(n + 3 * w), auxSlow(n + 3 * w);
        // Out and aux start from the same data on both sides, since some kernels read or add to
        // them. Floats a kernel does not touch therefore compare equal, and a product of 32 floats
        // that wrote past its end would show in 32..63.
        std::copy(base.data(), base.data() + n, outFast.data());
        std::copy(base.data(), base.data() + n, outSlow.data());
        std::copy(base.data(), base.data() + n + 3 * w, auxFast.data());
        std::copy(base.data(), base.data() + n + 3 * w, auxSlow.data());
        c.fast(outFast.data(), auxFast.data());
        c.slow(outSlow.data(), auxSlow.data());
        for (std::size_t i = 0; i < n; ++i) {
            // The tolerance is absolute up to 1 and relative above: 1e-6 for a value of 0.5, 4e-6
            // for a value of 4. Unlike the exact test above, small rounding differences pass here.
            ASSERT_NEAR(outFast[i], outSlow[i], 1e-6 * std::max(1.0f, std::abs(outSlow[i]))) << c.name << " " << i;
            ASSERT_NEAR(auxFast[i], auxSlow[i], 1e-6 * std::max(1.0f, std::abs(auxSlow[i]))) << c.name << " aux " << i;
        }
    }
}
