#include "KestrovanTestSupport.h"

#include "convolution/Aligned.h"
#include "convolution/ConvolverMaster.h"
#include "convolution/Filter23Processor.h"
#include "convolution/GenericConvolver.h"
#include "convolution/Karatsuba16Way.h"
#include "convolution/Kernels.h"
#include "convolution/TwiddleTables.h"
#include "convolution/VardecayMaster.h"
#include "fourier/RealOdd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

using namespace kestrovan;
using namespace kestrovan::convolution;
using kestrovan::test::AlignedFloats;

namespace {

// A decaying random response of unit energy, so that 1e-6 is a meaningful bound.
std::vector<float> decaying(std::size_t taps, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> n;
    std::vector<double> h(taps);
    double energy = 0.0;
    for (std::size_t k = 0; k < taps; ++k) {
        h[k] = n(rng) * std::exp(-static_cast<double>(k) / 3000.0);
        energy += h[k] * h[k];
    }
    std::vector<float> out(taps);
    for (std::size_t k = 0; k < taps; ++k)
        out[k] = static_cast<float>(h[k] / std::sqrt(energy));
    return out;
}

// Every new aligned block starts as NaN for the test's lifetime: reading memory that was
// neither written nor zeroed shows up as a non-finite output.
struct NaNBlocks {
    NaNBlocks() { testhooks::fillNewBlocksWithNaN(true); }
    ~NaNBlocks() { testhooks::clearAllocationHooks(); }
};

// Makes every allocation of a build fail in turn until the build succeeds: each failure must
// answer code 2 with a null handle (and, under the leak checker, leave nothing behind).
// build() returns the code and whether the handle is null, and releases what it built.
template <class Build>
void failEachAllocationInTurn(Build&& build)
{
    for (long n = 1; n < 2000; ++n) {
        testhooks::failNthAllocation(n);
        const auto [code, nullHandle] = build();
        testhooks::clearAllocationHooks();
        if (code == kConvolverOk) {
            EXPECT_GT(n, 1); // at least one build failed
            return;
        }
        ASSERT_EQ(code, kConvolverOutOfMemory) << "allocation " << n;
        ASSERT_TRUE(nullHandle) << "allocation " << n;
    }
    ADD_FAILURE() << "the build never succeeded";
}

// ---- twist tables ----

TEST(OddTwistTables, ValuesAndSlicesInAnyOrder)
{
    const OddTwistTables t(2048, 8, 64);
    const float* w0 = t.w0();
    EXPECT_EQ(w0[0], 1.0f);
    EXPECT_EQ(w0[1024], 0.0f);
    EXPECT_EQ(t.w1()[0], 1.0f);
    EXPECT_EQ(t.w2()[0], 1.0f);
    EXPECT_NEAR(w0[512], std::cos(std::numbers::pi / 4), 1e-7);
    EXPECT_NEAR(w0[1024 + 512], -std::sin(std::numbers::pi / 4), 1e-7);

    std::mt19937 rng(5);
    AlignedFloats in(1024), im(1024);
    in.fillRandom(rng);
    im.fillRandom(rng);
    for (bool conjugate : {false, true}) {
        AlignedFloats oneRe(1024), oneIm(1024), anyRe(1024), anyIm(1024);
        std::vector<std::size_t> order{0, 1, 2, 3, 4, 5, 6, 7};
        for (std::size_t s : order)
            conjugate ? t.forwardPassConjugate(oneRe.data(), oneIm.data(), in.data(), im.data(), s)
                      : t.forwardPassReal(oneRe.data(), oneIm.data(), in.data(), s);
        std::shuffle(order.begin(), order.end(), rng);
        for (std::size_t s : order)
            conjugate ? t.forwardPassConjugate(anyRe.data(), anyIm.data(), in.data(), im.data(), s)
                      : t.forwardPassReal(anyRe.data(), anyIm.data(), in.data(), s);
        EXPECT_TRUE(std::equal(oneRe.data(), oneRe.data() + 1024, anyRe.data()));
        EXPECT_TRUE(std::equal(oneIm.data(), oneIm.data() + 1024, anyIm.data()));
        // The pass is the first radix-4 stage of the twisted input's 1024-point transform:
        // quarter 0 holds the sums over the four quarters.
        const std::size_t i = 77;
        std::complex<double> sum;
        for (std::size_t q = 0; q < 4; ++q) {
            const std::size_t n = i + 256 * q;
            const std::complex<double> x(in[n], conjugate ? -im[n] : 0.0);
            sum += x * std::polar(1.0, -std::numbers::pi * static_cast<double>(n) / 2048.0);
        }
        EXPECT_NEAR(oneRe[i], sum.real(), 1e-5);
        EXPECT_NEAR(oneIm[i], sum.imag(), 1e-5);
        // Slices of two indices take the one-by-one path: the same values to the bit.
        const OddTwistTables narrow(2048, 128, 64);
        AlignedFloats byOneRe(1024), byOneIm(1024), back(1024), backByOne(1024);
        for (std::size_t s = 0; s < 128; ++s)
            conjugate ? narrow.forwardPassConjugate(byOneRe.data(), byOneIm.data(), in.data(), im.data(), s)
                      : narrow.forwardPassReal(byOneRe.data(), byOneIm.data(), in.data(), s);
        EXPECT_TRUE(std::equal(oneRe.data(), oneRe.data() + 1024, byOneRe.data()));
        EXPECT_TRUE(std::equal(oneIm.data(), oneIm.data() + 1024, byOneIm.data()));
        for (std::size_t s = 0; s < 8; ++s)
            t.inversePassReal(back.data(), oneRe.data(), oneIm.data(), s);
        for (std::size_t s = 0; s < 128; ++s)
            narrow.inversePassReal(backByOne.data(), oneRe.data(), oneIm.data(), s);
        EXPECT_TRUE(std::equal(back.data(), back.data() + 1024, backByOne.data()));
    }
}

// ---- head processor ----

// The accumulator, seen through pullBlock, against a direct double sum over the blocks the
// head covers after step c': d = 0..c' in the first half-cycle and for c' >= 16, else
// d = 0..c'+32 (distance 0 = newest block).
TEST(Filter23Processor, AccumulatorCoversTheStatedDistancesAtEveryStep)
{
    NaNBlocks nan;
    const std::vector<float> h = decaying(1600, 7);
    const fourier::RealOdd32 transform;
    for (int phase : {0, 1}) {
        Filter23Processor head(h.data(), h.size(), transform, phase);
        std::mt19937 rng(11 + phase);
        std::uniform_real_distribution<float> u(-0.5f, 0.5f);
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<std::vector<float>> blocks; // since reset, newest last
            AlignedFloats block(32), out(32);
            for (std::size_t b = 0; b < 3 * 64 + 5; ++b) {
                const std::size_t c = head.counter() % 32;
                const bool firstHalf = b < (phase == 0 ? 32u : 16u);
                for (std::size_t k = 0; k < 32; ++k)
                    block[k] = u(rng);
                blocks.emplace_back(block.data(), block.data() + 32);
                head.pushBlock(block.data());
                head.pullBlock(out.data());
                ASSERT_TRUE(std::all_of(out.data(), out.data() + 32, [](float v) { return std::isfinite(v); }));
                const std::size_t cover = firstHalf || c >= 16 ? c : c + 32;
                double worst = 0.0;
                for (std::size_t n = 0; n < 32; ++n) {
                    double ref = 0.0;
                    for (std::size_t d = 0; d <= cover && d < blocks.size(); ++d) {
                        const std::vector<float>& x = blocks[blocks.size() - 1 - d];
                        for (std::size_t k = 0; k < 32; ++k)
                            ref += static_cast<double>(x[k]) * h[32 * d + n + 32 - k];
                    }
                    worst = std::max(worst, std::abs(out[n] - ref));
                }
                ASSERT_LE(worst, 1e-6) << "phase " << phase << " pass " << pass << " block " << b
                                       << " c' " << c;
            }
            head.reset();
        }
    }
}

// ---- tail processor ----

struct TailShared {
    RadixFourTwiddles twiddles{256, 64};
    OddTwistTables twist{2048, 8, 64};
    std::unique_ptr<fourier::FourierTransformComplex> dft64{fourier::newFourierTransform(64, 64)};
};

// Drives a processor block by block as the tail parser does; returns the output read with
// each block and the u of each output sample.
std::vector<float> runTail(Kar16Processor& p, const std::vector<float>& x, std::vector<std::size_t>* u = nullptr)
{
    std::vector<float> y(x.size());
    float* out = nullptr;
    float* in = nullptr;
    p.currentBlocks(&out, &in);
    for (std::size_t b = 0; b + 32 <= x.size(); b += 32) {
        if (u)
            for (std::size_t s = 0; s < 32; ++s)
                u->push_back(32 * ((p.phase() + 15) % 32) + s);
        std::copy(x.begin() + static_cast<std::ptrdiff_t>(b), x.begin() + static_cast<std::ptrdiff_t>(b + 32), in);
        std::copy(out, out + 32, y.begin() + static_cast<std::ptrdiff_t>(b));
        p.processBlock(&out, &in);
    }
    return y;
}

// An impulse at t0 gives exactly 0 before t0 + 545, then h[L] at t0 + L when L >= 545 + u
// and nothing otherwise, whatever the impulse's place in the cycle; the staggered processor
// reads u 512 later; buffered and plain agree; after a reset all of it holds again.
TEST(Kar16Processor, ImpulseGivesExactlyTheTapsFromTheCycleSeamOn)
{
    NaNBlocks nan;
    TailShared shared;
    const std::size_t L = 544 + 9 * 1024 + 300; // buffered: 4 head and more tail partitions
    const std::vector<float> h = decaying(L, 3);
    for (bool staggered : {false, true}) {
        Kar16Processor plain(h.data(), L, staggered, &shared.twiddles, &shared.twist, shared.dft64.get(),
                             false, false);
        Kar16Processor buffered(h.data(), L, staggered, &shared.twiddles, &shared.twist, shared.dft64.get(),
                                false, true);
        EXPECT_EQ(plain.capacity() % 1024, 0u);
        EXPECT_GE(plain.capacity(), L - 544);
        EXPECT_GE(buffered.capacity(), L - 544);
        for (std::size_t t0 : {5u, 1000u, 2047u}) {
            std::vector<float> x(t0 + L + 2048 + 2 * 1024, 0.0f);
            x[t0] = 1.0f;
            std::vector<std::size_t> u;
            const std::vector<float> y = runTail(plain, x, &u);
            const std::vector<float> yb = runTail(buffered, x);
            double worst = 0.0, worstBuffered = 0.0;
            for (std::size_t t = 0; t < x.size(); ++t) {
                if (t < t0 + 545) {
                    ASSERT_EQ(y[t], 0.0f) << "t " << t;
                    ASSERT_EQ(yb[t], 0.0f) << "t " << t;
                    continue;
                }
                ASSERT_TRUE(std::isfinite(y[t]) && std::isfinite(yb[t])) << "t " << t;
                const std::size_t lag = t - t0;
                const double want = lag < L && lag >= 545 + u[t] ? h[lag] : 0.0;
                worst = std::max(worst, std::abs(y[t] - want));
                worstBuffered = std::max(worstBuffered, std::abs(yb[t] - static_cast<double>(y[t])));
            }
            EXPECT_LE(worst, 1e-6) << "staggered " << staggered << " t0 " << t0;
            EXPECT_LE(worstBuffered, 1e-6) << "staggered " << staggered << " t0 " << t0;
            // The staggered processor's seam is half a cycle away from the plain one's.
            EXPECT_EQ(u[0], staggered ? 992u : 480u);
            plain.reset();
            buffered.reset();
        }
    }
}

// Blocks read before the first inverse stage after a reset are zeros even when the
// processor ran on loud input just before.
TEST(Kar16Processor, BlocksBeforeTheFirstInverseStageAreZeroAfterReset)
{
    NaNBlocks nan;
    TailShared shared;
    const std::size_t L = 544 + 20000;
    const std::vector<float> h = decaying(L, 9);
    std::vector<float> loud(5 * 1024 + 96, 0.9f);
    for (bool buffered : {false, true})
        for (bool staggered : {false, true}) {
            Kar16Processor p(h.data(), L, staggered, &shared.twiddles, &shared.twist, shared.dft64.get(), false,
                             buffered);
            runTail(p, loud);
            p.reset();
            // 545 samples of silence follow a reset whatever comes in.
            const std::vector<float> y = runTail(p, std::vector<float>(544 + 32, 0.5f));
            for (std::size_t t = 0; t < 544; ++t)
                ASSERT_EQ(y[t], 0.0f) << "buffered " << buffered << " staggered " << staggered << " t " << t;
        }
}

} // namespace

namespace {

// Every allocation of a long master's build failing in turn gives code 2, a null master and,
// under the leak checker, nothing left behind. The buffered build makes every allocation the
// plain one makes, and more.
// The long masters (plain, buffered and variable-decay) give the same output to the bit on
// every vector path the processor has, through whole and cut blocks and past the tail's
// first lap.
TEST(ConvolverMasterLong, EveryVectorPathGivesTheSameBits)
{
    constexpr std::size_t kFrames = 48000;
    std::mt19937 rng(61);
    AlignedFloats inL(kFrames), inR(kFrames);
    inL.fillRandom(rng);
    inR.fillRandom(rng);
    const std::size_t cuts[] = {1024, 37, 256, 1, 700, 1024, 64};
    auto run = [&](std::size_t length, bool vardecay) {
        const std::vector<float> left = decaying(length, 3), right = decaying(length, 4);
        std::vector<float> out(2 * kFrames);
        ConvolverMaster* master = nullptr;
        ConvolverMasterVardecay* withDecay = nullptr;
        if (vardecay)
            EXPECT_EQ(createConvolverVardecay(left.data(), right.data(), length, 1024, &withDecay), kConvolverOk);
        else
            EXPECT_EQ(createConvolver(left.data(), right.data(), length, 1024, &master), kConvolverOk);
        for (std::size_t pos = 0, c = 0; pos < kFrames; ++c) {
            const std::size_t n = std::min(cuts[c % std::size(cuts)], kFrames - pos);
            if (vardecay) {
                const DecaySegment part{0.99999, n};
                processConvolverVardecay(&out[pos], &out[kFrames + pos], inL.data() + pos, inR.data() + pos, n,
                                         &part, 1, withDecay);
            } else {
                processConvolver(&out[pos], &out[kFrames + pos], inL.data() + pos, inR.data() + pos, n, master);
            }
            pos += n;
        }
        destroyConvolver(master);
        destroyConvolverVardecay(withDecay);
        return out;
    };
    for (std::size_t length : {9000, 30000})
        for (bool vardecay : {false, true}) {
            testhooks::limitVectorPath(VectorPath::sse);
            const std::vector<float> narrow = run(length, vardecay);
            for (VectorPath path : {VectorPath::avx, VectorPath::avx512}) {
                testhooks::limitVectorPath(path);
                const std::vector<float> wide = run(length, vardecay);
                EXPECT_EQ(std::memcmp(wide.data(), narrow.data(), narrow.size() * sizeof(float)), 0)
                    << "length " << length << " vardecay " << vardecay << " path " << static_cast<int>(path);
            }
        }
    testhooks::limitVectorPath(VectorPath::avx512);
}

TEST(ConvolverMasterLong, FailedAllocationsReportOutOfMemory)
{
    for (std::size_t length : {16001, 20000}) { // without and with far partitions
        const std::vector<float> h = decaying(length, 4);
        failEachAllocationInTurn([&] {
            int stale = 0; // the creator must overwrite what the handle held
            ConvolverMaster* master = reinterpret_cast<ConvolverMaster*>(&stale);
            const int code = createConvolver(h.data(), h.data(), h.size(), 256, &master);
            const bool null = master == nullptr;
            destroyConvolver(master);
            return std::pair(code, null);
        });
    }
}

} // namespace

namespace {

TEST(ConvolverMasterLongVardecay, DecayRangeFromTheTailPeriodAndArgumentErrors)
{
    const std::vector<float> h = decaying(48000, 6);
    ConvolverMasterVardecay* master = nullptr;
    ASSERT_EQ(createConvolverVardecay(h.data(), h.data(), h.size(), 512, &master), kConvolverOk);
    const auto* vd = dynamic_cast<ConvolverMasterLongVardecay*>(master);
    ASSERT_NE(vd, nullptr);
    EXPECT_EQ(vd->tailPeriod() % 1024, 0u);
    EXPECT_GE(vd->tailPeriod(), h.size() - 544);
    EXPECT_DOUBLE_EQ(convolverMinDecayFactor(master), std::exp2(-100.0 / static_cast<double>(vd->tailPeriod())));
    destroyConvolverVardecay(master);

    master = reinterpret_cast<ConvolverMasterVardecay*>(&master);
    EXPECT_EQ(createConvolverVardecay(nullptr, h.data(), 100, 512, &master), kConvolverFftOutOfRange);
    EXPECT_EQ(master, nullptr);
    EXPECT_EQ(createConvolverVardecay(h.data(), h.data(), 100, 0, &master), kConvolverFftOutOfRange);
    EXPECT_EQ(convolverMinDecayFactor(nullptr), 0.0);
    float out[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    processConvolverVardecay(out, out + 4, out, out + 4, 4, nullptr, 3, nullptr);
    EXPECT_TRUE(std::all_of(out, out + 8, [](float v) { return v == 0.0f; }));
}

// Built on NaN-filled blocks, fed loud input with every kind of bad factor across reset:
// nothing unwritten is read and the gains never leave the float range.
TEST(ConvolverMasterLongVardecay, FiniteWithUnwrittenBlocksAndBadFactors)
{
    NaNBlocks nan;
    const std::vector<float> h = decaying(3000, 8);
    ConvolverMasterVardecay* master = nullptr;
    ASSERT_EQ(createConvolverVardecay(h.data(), h.data(), h.size(), 300, &master), kConvolverOk);
    std::vector<float> x(300, 0.5f), l(300), r(300);
    const DecaySegment bad[] = {{1.5, 50}, {0.0, 50}, {-1.0, 50}, {std::nan(""), 50}, {1e300, 0}, {-1e-300, 7}};
    for (int i = 0; i < 200; ++i) {
        if (i == 120)
            resetConvolverVardecay(master);
        processConvolverVardecay(l.data(), r.data(), x.data(), x.data(), 1 + (i * 37) % 300, i % 3 ? bad : nullptr,
                                 i % 3 ? 6 : 2, master);
        ASSERT_TRUE(std::all_of(l.begin(), l.end(), [](float v) { return std::isfinite(v); })) << i;
        ASSERT_TRUE(std::all_of(r.begin(), r.end(), [](float v) { return std::isfinite(v); })) << i;
    }
    destroyConvolverVardecay(master);
}

TEST(ConvolverMasterLongVardecay, FailedAllocationsReportOutOfMemory)
{
    const std::vector<float> h = decaying(100, 4);
    failEachAllocationInTurn([&] {
        ConvolverMasterVardecay* master = nullptr;
        const int code = createConvolverVardecay(h.data(), h.data(), h.size(), 256, &master);
        const bool null = master == nullptr;
        destroyConvolverVardecay(master);
        return std::pair(code, null);
    });
}

} // namespace

namespace {

TEST(GenericConvolver, ArgumentErrorsFailedBuildsAndWrongFrameCounts)
{
    const std::vector<float> h = decaying(1000, 2);
    Convolver* g = reinterpret_cast<Convolver*>(&g);
    EXPECT_EQ(createGenericConvolver(h.data(), h.size(), 0, &g), kConvolverFftOutOfRange);
    EXPECT_EQ(g, nullptr);
    EXPECT_EQ(createGenericConvolver(nullptr, 10, 64, &g), kConvolverFftOutOfRange);
    EXPECT_EQ(createGenericConvolverStereo(h.data(), nullptr, h.size(), 64, &g), kConvolverOk);
    EXPECT_FALSE(g->stereo());
    destroyGenericConvolver(g);

    failEachAllocationInTurn([&] {
        g = nullptr;
        const int code = createGenericConvolverStereo(h.data(), h.data(), h.size(), 100, &g);
        const bool null = g == nullptr;
        destroyGenericConvolver(g);
        return std::pair(code, null);
    });
    ASSERT_EQ(createGenericConvolverStereo(h.data(), h.data(), h.size(), 100, &g), kConvolverOk);
    // A call that is not one block takes nothing and writes zeros within its frames.
    AlignedFloats in(100), left(100), right(100);
    std::fill(in.data(), in.data() + 100, 0.5f);
    std::fill(left.data(), left.data() + 100, 1.0f);
    left.setGuard(7.0f);
    g->process(left.data(), right.data(), in.data(), in.data(), 99);
    EXPECT_TRUE(std::all_of(left.data(), left.data() + 99, [](float v) { return v == 0.0f; }));
    EXPECT_EQ(left[99], 1.0f);
    EXPECT_TRUE(left.guardIntact(7.0f));
    destroyGenericConvolver(g);
}

} // namespace
