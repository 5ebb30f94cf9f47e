#include "KestrovanTestSupport.h"

#include "convolution/ConvolverMaster.h"
#include "convolution/TailStage.h"
#include "fourier/RealOddGeneric.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

using namespace kestrovan;
using namespace kestrovan::convolution;

namespace {

std::vector<float> unitEnergyNoise(std::size_t taps, unsigned seed, double decay)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> n;
    std::vector<double> h(taps);
    double energy = 0.0;
    for (std::size_t k = 0; k < taps; ++k) {
        h[k] = n(rng) * std::exp(-static_cast<double>(k) / decay);
        energy += h[k] * h[k];
    }
    std::vector<float> out(taps);
    for (std::size_t k = 0; k < taps; ++k)
        out[k] = static_cast<float>(h[k] / std::sqrt(energy));
    return out;
}

// sum over taps [first, end) of h[k] x[n - k], in double.
std::vector<double> directPart(const std::vector<float>& h, std::size_t first, std::size_t end,
                               const std::vector<float>& x)
{
    std::vector<double> y(x.size(), 0.0);
    for (std::size_t m = 0; m < x.size(); ++m) {
        if (x[m] == 0.0f)
            continue;
        for (std::size_t k = first; k < end && m + k < x.size(); ++k)
            y[m + k] += static_cast<double>(h[k]) * x[m];
    }
    return y;
}

// Call sizes of the cases: a fixed size, or a seeded mix of 1, 37, 64, 256 and 1024.
std::vector<std::size_t> cutsOf(std::size_t fixed, std::size_t total, unsigned seed)
{
    static const std::size_t kMix[] = {1, 37, 64, 256, 1024};
    std::mt19937 rng(seed);
    std::vector<std::size_t> cuts;
    for (std::size_t pos = 0; pos < total;) {
        const std::size_t n = std::min(fixed ? fixed : kMix[rng() % 5], total - pos);
        cuts.push_back(n);
        pos += n;
    }
    return cuts;
}

double maxError(const std::vector<float>& got, const std::vector<double>& ref, std::size_t from = 0)
{
    double err = 0.0;
    for (std::size_t i = from; i < ref.size(); ++i)
        err = std::max(err, std::abs(static_cast<double>(got[i]) - ref[i]));
    return err;
}

// A stage adds exactly its own taps, with no latency, however the stream is cut and
// wherever its period seams lie; a reset forgets the past.
TEST(TailStage, AddsExactlyItsTapsForAnyCutsAndPhase)
{
    constexpr std::size_t B = 256, kFrames = 7000;
    fourier::RealOddGeneric transform(2 * B, 64);
    const std::vector<float> h = unitEnergyNoise(3300, 5, 1500.0);
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    std::vector<float> x(kFrames);
    for (float& v : x)
        v = u(rng);
    struct Span {
        std::size_t first, end;
    };
    // On the partition grid, off it, and one partition past the first window.
    for (const Span s : {Span{512, 3300}, Span{700, 2999}, Span{1024, 1300}}) {
        const std::vector<double> ref = directPart(h, s.first, s.end, x);
        for (std::size_t phase : {0u, 96u, 224u}) {
            TailStage stage(h.data(), s.first, s.end, B, phase, transform);
            for (std::size_t fixed : {0u, 1u, 37u, 64u, 256u, 1024u}) {
                std::vector<float> y(kFrames, 0.0f);
                std::size_t pos = 0;
                for (std::size_t n : cutsOf(fixed, kFrames, 3 + static_cast<unsigned>(phase))) {
                    stage.process(y.data() + pos, x.data() + pos, n);
                    pos += n;
                }
                EXPECT_LE(maxError(y, ref), 1e-6)
                    << "taps " << s.first << ".." << s.end << " phase " << phase << " calls " << fixed;
                stage.reset();
            }
            // A reset mid-stream: what follows equals a fresh stage's output.
            std::vector<float> y(kFrames, 0.0f);
            stage.process(y.data(), x.data(), 3001);
            stage.reset();
            std::fill(y.begin(), y.end(), 0.0f);
            std::vector<float> tail(x.begin() + 3001, x.end());
            stage.process(y.data(), tail.data(), tail.size());
            const std::vector<double> fresh = directPart(h, s.first, s.end, tail);
            y.resize(tail.size());
            EXPECT_LE(maxError(y, fresh), 1e-6) << "after reset, phase " << phase;
        }
    }
}

TEST(TailStage, RefusesLayoutsWithoutABlockOfLag)
{
    fourier::RealOddGeneric transform(512, 64);
    const std::vector<float> h(4000, 0.1f);
    EXPECT_THROW(TailStage(h.data(), 511, 4000, 256, 0, transform), std::invalid_argument);
    EXPECT_THROW(TailStage(h.data(), 512, 4000, 256, 100, transform), std::invalid_argument);
    EXPECT_THROW(TailStage(h.data(), 1024, 4000, 128, 0, transform), std::invalid_argument);
    EXPECT_NO_THROW(TailStage(h.data(), 512, 4000, 256, 224, transform));
}

// The long master with far taps in the growing partitions, against a double-precision sum,
// for each call size and a mix of them; sparse input keeps the reference cheap.
TEST(ConvolverMasterLong, FarTapsMatchADirectSumForAnyCuts)
{
    constexpr std::size_t kTaps = 16384 + 2 * 8192 + 1000, kFrames = kTaps + 12000;
    const std::vector<float> left = unitEnergyNoise(kTaps, 21, 12000.0);
    const std::vector<float> right = unitEnergyNoise(kTaps, 22, 12000.0);
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    std::vector<float> x[2] = {std::vector<float>(kFrames, 0.0f), std::vector<float>(kFrames, 0.0f)};
    for (auto& c : x) {
        for (std::size_t i = 0; i < 200; ++i)
            c[i] = u(rng); // a burst, then impulses scattered across the period seams
        for (int k = 0; k < 40; ++k)
            c[rng() % kFrames] = u(rng);
    }
    const std::vector<double> ref[2] = {directPart(left, 0, kTaps, x[0]), directPart(right, 0, kTaps, x[1])};
    ConvolverMaster* master = nullptr;
    ASSERT_EQ(createConvolver(left.data(), right.data(), kTaps, 1024, &master), kConvolverOk);
    for (std::size_t fixed : {0u, 1u, 37u, 64u, 256u, 1024u}) {
        resetConvolver(master);
        std::vector<float> y[2] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
        std::size_t pos = 0;
        for (std::size_t n : cutsOf(fixed, kFrames, 31)) {
            processConvolver(y[0].data() + pos, y[1].data() + pos, x[0].data() + pos, x[1].data() + pos, n, master);
            pos += n;
        }
        for (int c = 0; c < 2; ++c)
            EXPECT_LE(maxError(y[c], ref[c]), 1e-6) << "channel " << c << " calls " << fixed;
    }
    destroyConvolver(master);
}

} // namespace
