// The half-band pre-decimation before the resampler: each stage against a float64
// reference, the chain's pass band and stop band on sines, and through the rate
// provider: the pass band and stop band of the plain resampler kept, frames
// accounted for exactly whatever the call sizes, reset and restart, rate changes
// without allocation, and note onsets where they were.
#include "PreDecimator.h"
#include "RateProvider.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr uint32_t kChipRate = 894886;

std::vector<float> sine(double f, double rate, size_t frames, double amplitude = 0.5)
{
    std::vector<float> x(frames);
    for (size_t i = 0; i < frames; ++i)
        x[i] = static_cast<float>(amplitude * std::sin(2.0 * kPi * f * double(i) / rate));
    return x;
}

// Level in dB (re full scale) of a sine at f in x, from a Hann-windowed DFT.
double levelDb(const std::vector<float>& x, size_t from, size_t frames, double f, double rate)
{
    double re = 0.0, im = 0.0, sum = 0.0;
    for (size_t i = 0; i < frames; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * double(i) / double(frames));
        const double phase = 2.0 * kPi * f * double(i) / rate;
        re += w * x[from + i] * std::cos(phase);
        im -= w * x[from + i] * std::sin(phase);
        sum += w;
    }
    return 20.0 * std::log10(2.0 * std::hypot(re, im) / sum + 1e-30);
}

// Where a frequency lands after sampling at rate.
double folded(double f, double rate)
{
    const double r = std::fmod(f, rate);
    return r > rate / 2.0 ? rate - r : r;
}

// The chain over a whole signal in runs of the given sizes (cycled).
std::vector<float> decimate(PreDecimator& d, const std::vector<float>& x, const std::vector<uint64_t>& runs)
{
    std::vector<float> y;
    std::vector<float> out(PreDecimator::kChunk);
    size_t at = 0;
    for (size_t r = 0; at < x.size(); ++r) {
        const uint64_t n = std::min<uint64_t>(runs[r % runs.size()], x.size() - at);
        const uint64_t k = d.outputsFor(n);
        d.run(0, x.data() + at, n, out.data());
        d.commit(n);
        y.insert(y.end(), out.begin(), out.begin() + long(k));
        at += n;
    }
    return y;
}

// Converts x in one call; the output is what was made.
std::vector<float> convertAll(SpeexProvider& p, const std::vector<float>& x, size_t outFrames)
{
    std::vector<float> y(outFrames);
    const float* in[1] = {x.data()};
    float* out[1] = {y.data()};
    uint64_t inCount = x.size(), outCount = y.size();
    p.process(in, out, inCount, outCount);
    y.resize(outCount);
    return y;
}

TEST(PreDecimator, StagesFollowTheRatioAndKeepTheResamplerAWideTransition)
{
    struct Case {
        double in, out;
        int stages;
    };
    for (const Case& c : {Case{894886, 48000, 3}, Case{894886, 44100, 3}, Case{894886, 32000, 3},
                          Case{894886, 96000, 0}, Case{894886, 192000, 0}, Case{894886, 22050, 4},
                          Case{49716, 48000, 0}, Case{96000, 48000, 0}, Case{3579545, 8000, PreDecimator::kMaxStages}}) {
        EXPECT_EQ(PreDecimator::stagesFor(c.in, c.out), c.stages) << c.in << " -> " << c.out;
        const double left = c.in / double(uint64_t(1) << c.stages);
        if (c.stages > 0) {
            EXPECT_GE(left, PreDecimator::kLeftRatio * c.out);
        }
    }
}

// Odd and tiny runs, with and without the skip: every stage's output is the float64
// reference's within float rounding, output for output.
TEST(PreDecimator, MatchesTheFloat64ReferenceWhateverTheRuns)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> x(60000);
    for (float& v : x)
        v = noise(rng);
    for (bool skip : {true, false}) {
        for (const std::vector<uint64_t>& runs :
             {std::vector<uint64_t>{4773}, std::vector<uint64_t>{1, 3, 2, 7, 8192, 5, 999}, std::vector<uint64_t>{2}}) {
            PreDecimator d;
            ASSERT_TRUE(d.allocate(1));
            d.design(kChipRate, 48000, 3, skip);
            d.clear(skip);
            const std::vector<float> y = decimate(d, x, runs);

            std::vector<double> stage(x.begin(), x.end()), next(x.size());
            uint64_t made = stage.size();
            for (int s = 0; s < d.stages(); ++s) {
                PreDecimator::referenceStage(d.taps(s), d.pairs(s), stage.data(), made, skip, next.data(), made);
                stage.assign(next.begin(), next.begin() + long(made));
            }
            ASSERT_EQ(y.size(), made) << "skip " << skip << ", runs from " << runs[0];
            double worst = 0.0;
            for (size_t i = 0; i < y.size(); ++i)
                worst = std::max(worst, std::fabs(double(y[i]) - stage[i]));
            EXPECT_LT(worst, 2e-6) << "skip " << skip << ", runs from " << runs[0];
        }
    }
}

// The 8-wide kernels (where the processor has AVX) give the 4-wide and scalar
// kernels' bits, whatever the run lengths leave to each.
TEST(PreDecimator, WideAndNarrowKernelsGiveTheSameBits)
{
    std::mt19937 rng(41);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> x(30011);
    for (float& v : x)
        v = noise(rng);
    for (uint32_t out : {48000u, 22050u, 8000u}) {
        SCOPED_TRACE(out);
        const int stages = PreDecimator::stagesFor(kChipRate, out);
        PreDecimator wide, narrow;
        ASSERT_TRUE(wide.allocate(1));
        daskell_testhooks::narrowHalfBands(true);
        ASSERT_TRUE(narrow.allocate(1));
        daskell_testhooks::narrowHalfBands(false);
        wide.design(kChipRate, out, stages, true);
        narrow.design(kChipRate, out, stages, true);
        const std::vector<uint64_t> runs{1, 37, 64, 5, 4096, 29, 8192, 3};
        const std::vector<float> a = decimate(wide, x, runs), b = decimate(narrow, x, {8192});
        ASSERT_EQ(a.size(), b.size());
        EXPECT_EQ(0, std::memcmp(a.data(), b.data(), sizeof(float) * a.size()));
    }
}

// Sines through the chain alone: flat to half the final rate, and what would fold
// onto that band after the last halving is down by the design's stop band.
TEST(PreDecimator, PassBandIsFlatAndFoldingBandsAreStopped)
{
    PreDecimator d;
    ASSERT_TRUE(d.allocate(1));
    d.design(kChipRate, 48000, 3, true);
    ASSERT_EQ(d.stages(), 3);
    const double rate = kChipRate / 8.0;
    const size_t frames = 1 << 17;
    for (double f : {100.0, 1000.0, 7000.0, 15000.0, 20000.0, 23900.0}) {
        const std::vector<float> y = decimate(d, sine(f, kChipRate, frames), {4096});
        EXPECT_NEAR(levelDb(y, 1000, 8192, f, rate), 20.0 * std::log10(0.5), 0.001) << f << " Hz";
        d.clear(true);
    }
    for (double f : {rate - 23900.0, rate - 10000.0, rate + 5000.0, 2 * rate - 20000.0, 3 * rate + 1000.0,
                     kChipRate / 2.0 - 3000.0}) {
        const std::vector<float> y = decimate(d, sine(f, kChipRate, frames), {4096});
        EXPECT_LT(levelDb(y, 1000, 8192, folded(f, rate), rate), 20.0 * std::log10(0.5) - PreDecimator::kStopBandDb + 1.0)
            << f << " Hz";
        d.clear(true);
    }
    // The design itself, on a fine grid.
    for (int s = 0; s < d.stages(); ++s)
        for (int i = 0; i <= 1000; ++i) {
            const double f = (24000.0 / (kChipRate / double(1 << s))) * i / 1000.0;
            EXPECT_NEAR(d.response(s, f), 1.0, 3.2e-5) << "stage " << s;
            EXPECT_NEAR(d.response(s, 0.5 - f), 0.0, 3.2e-5) << "stage " << s;
        }
}

// The chip rate to 48 kHz at quality 0, decimated first, against the resampler
// alone at that quality (quality 1 with the pre-decimation turned off gives the
// old path's alignment): the pass band is kept and the stop band is at least as
// deep as the resampler's own.
TEST(PreDecimatedProvider, KeepsTheResamplersPassBandAndStopBand)
{
    SpeexProvider probe;
    ASSERT_TRUE(probe.configure(1, kChipRate, 48000, 0, true));
    EXPECT_EQ(probe.preDecimationStages(), 3);

    const size_t frames = kChipRate / 2;
    auto levels = [&](double f) {
        SpeexProvider p;
        EXPECT_TRUE(p.configure(1, kChipRate, 48000, 0, true));
        const std::vector<float> y = convertAll(p, sine(f, kChipRate, frames), 30000);
        return levelDb(y, 2000, 16384, folded(f, 48000), 48000) - 20.0 * std::log10(0.5);
    };
    // Quality 0's own response, measured on the plain resampler once: flat to about
    // 8 kHz, -2.8 dB at 17 kHz, -20 dB at 25.6 kHz; its stop band from 31.5 kHz is
    // below -64 dB.
    struct Pass {
        double f, atLeast, atMost;
    };
    for (const Pass& p : {Pass{1000, -0.01, 0.01}, Pass{5000, -0.02, 0.01}, Pass{11391, -0.25, 0.01},
                          Pass{17086, -2.8, -1.0}}) {
        const double db = levels(p.f);
        EXPECT_GE(db, p.atLeast) << p.f << " Hz";
        EXPECT_LE(db, p.atMost) << p.f << " Hz";
    }
    for (double f : {31530.0, 34000.0, 36197.0, 40137.0, 44507.0, 48093.0, 60681.0, 84000.0, 100000.0, 111800.0,
                     130000.0, 223700.0, 300000.0, 447000.0}) {
        EXPECT_LT(levels(f), -64.0) << f << " Hz";
    }
}

// A step after silence lands where the resampler alone puts it (within a frame),
// and the latencies are given at the chip rate with the decimator's delay in them.
TEST(PreDecimatedProvider, OnsetsStayWhereThePlainResamplerPutsThem)
{
    std::vector<float> x(kChipRate / 4, 0.0f);
    const size_t onset = 100003;
    for (size_t i = onset; i < x.size(); ++i)
        x[i] = 0.5f;
    SpeexProvider decimated, plain;
    ASSERT_TRUE(decimated.configure(1, kChipRate, 48000, 0, true));
    ASSERT_TRUE(plain.configure(1, kChipRate, 48000, 1, true));
    ASSERT_GT(decimated.preDecimationStages(), 0);
    ASSERT_EQ(plain.preDecimationStages(), 0);
    auto crossing = [&](SpeexProvider& p) {
        const std::vector<float> y = convertAll(p, x, 20000);
        for (size_t i = 0; i < y.size(); ++i)
            if (y[i] >= 0.25f)
                return double(i);
        return -1.0;
    };
    const double expected = double(onset) * 48000.0 / kChipRate;
    EXPECT_NEAR(crossing(decimated), expected, 1.0);
    EXPECT_NEAR(crossing(plain), expected, 1.0);
    // 65 chip frames of decimation delay, plus the resampler's half filter at an
    // eighth of the chip rate.
    EXPECT_GT(decimated.inputLatency(), 65);
    EXPECT_NEAR(double(decimated.outputLatency()), double(decimated.inputLatency()) / decimated.ratio(), 2.0);
}

// Calls of every size, as a caller with a carry makes them: the output is the one
// long call's, bit for bit, and every chip frame is taken once.
TEST(PreDecimatedProvider, AccountsForEveryFrameWhateverTheCallSizes)
{
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> x(kChipRate / 2);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (i / 20000) % 3 == 1 ? 0.0f : noise(rng);  // with silences, so parking takes part
    SpeexProvider whole;
    ASSERT_TRUE(whole.configure(1, kChipRate, 48000, 0, true));
    const std::vector<float> reference = convertAll(whole, x, 30000);

    for (int pattern = 0; pattern < 3; ++pattern) {
        SCOPED_TRACE(testing::Message() << "pattern " << pattern);
        SpeexProvider p;
        ASSERT_TRUE(p.configure(1, kChipRate, 48000, 0, true));
        std::vector<float> y;
        std::vector<float> out(2048);
        size_t at = 0;
        while (at < x.size()) {
            uint64_t want = 0;
            uint64_t give = 0;
            if (pattern == 0) {  // the plug-in's way: what inputFramesFor asks, plus the carry
                want = 1 + rng() % 300;
                give = p.inputFramesFor(want);
            } else if (pattern == 1) {  // odd and tiny calls
                want = 1 + rng() % 5;
                give = 1 + rng() % 61;
            } else {  // more input than the output has room for
                want = 1 + rng() % 700;
                give = 3 * p.inputFramesFor(want) + 17;
            }
            give = std::min<uint64_t>(give, x.size() - at);
            const float* in[1] = {x.data() + at};
            float* o[1] = {out.data()};
            uint64_t taken = give, made = want;
            p.process(in, o, taken, made);
            ASSERT_LE(taken, give);
            ASSERT_LE(made, want);
            at += taken;
            y.insert(y.end(), out.begin(), out.begin() + long(made));
            if (taken == 0 && made == 0) {
                ASSERT_NE(give, x.size() - at) << "no progress with input to spare";
            }
        }
        // What is left waiting comes out with no more input.
        for (;;) {
            const float* in[1] = {x.data() + x.size()};
            float* o[1] = {out.data()};
            uint64_t taken = 0, made = 1 + rng() % 300;
            p.process(in, o, taken, made);
            if (made == 0)
                break;
            y.insert(y.end(), out.begin(), out.begin() + long(made));
        }
        ASSERT_LE(y.size(), reference.size());
        ASSERT_GT(y.size(), reference.size() - 2);
        EXPECT_EQ(0, std::memcmp(y.data(), reference.data(), sizeof(float) * y.size()));
    }
}

// reset() starts every channel afresh without the skip, restart() as a new set-up:
// both give what a new provider gives, bit for bit.
TEST(PreDecimatedProvider, ResetAndRestartLeaveNoHistory)
{
    const std::vector<float> noise = [] {
        std::mt19937 rng(29);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        std::vector<float> v(40000);
        for (float& s : v)
            s = u(rng);
        return v;
    }();
    const std::vector<float> tone = sine(440.0, kChipRate, 60000);

    auto run2 = [](SpeexProvider& p, const std::vector<float>& a, const std::vector<float>& b, uint64_t outFrames) {
        std::vector<float> oa(outFrames), ob(outFrames);
        const float* in[2] = {a.data(), b.data()};
        float* out[2] = {oa.data(), ob.data()};
        uint64_t taken = a.size(), made = outFrames;
        p.process(in, out, taken, made);
        oa.resize(made);
        oa.insert(oa.end(), ob.begin(), ob.begin() + long(made));
        return oa;
    };
    for (int quality : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "quality " << quality);
        SpeexProvider fresh;
        ASSERT_TRUE(fresh.configure(2, kChipRate, 48000, quality, true));
        SpeexProvider freshReset;
        ASSERT_TRUE(freshReset.configure(2, kChipRate, 48000, quality, true));
        freshReset.reset();

        SpeexProvider used;
        ASSERT_TRUE(used.configure(2, kChipRate, 48000, quality, true));
        // Leaves history in the decimator and the waiting buffer (the output fills first).
        run2(used, noise, noise, 1000);
        used.restart();
        const std::vector<float> a = run2(used, tone, tone, 4000), b = run2(fresh, tone, tone, 4000);
        ASSERT_EQ(a.size(), b.size());
        EXPECT_EQ(std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin(), long(a.size()));
        run2(used, noise, noise, 1000);
        used.reset();
        const std::vector<float> c = run2(used, tone, tone, 4000), d = run2(freshReset, tone, tone, 4000);
        ASSERT_EQ(c.size(), d.size());
        EXPECT_EQ(std::mismatch(c.begin(), c.end(), d.begin()).first - c.begin(), long(c.size()));
    }
}

// Rate changes at quality 0 reuse the memory, change the number of halvings, and
// keep the pitch.
TEST(PreDecimatedProvider, RateChangesKeepThePitchAndDoNotAllocate)
{
    SpeexProvider p;
    ASSERT_TRUE(p.configure(1, kChipRate, 48000, 0, true));
    const std::vector<float> tone = sine(1000.0, kChipRate, kChipRate / 4);
    struct Case {
        uint32_t out;
        int stages;
    };
    std::vector<float> y(192000);
    for (const Case& c : {Case{44100, 3}, Case{96000, 0}, Case{32000, 3}, Case{192000, 0}, Case{22050, 4},
                          Case{48000, 3}}) {
        SCOPED_TRACE(c.out);
        uint64_t taken = tone.size(), made = y.size();
        {
            tessiv::test::AllocationCounter news;
            ASSERT_TRUE(p.configure(1, kChipRate, c.out, 0, true));
            const float* in[1] = {tone.data()};
            float* out[1] = {y.data()};
            p.process(in, out, taken, made);
            EXPECT_EQ(news.count(), 0u);
        }
        EXPECT_EQ(p.preDecimationStages(), c.stages);
        ASSERT_GT(made, size_t(c.out / 5));
        // Past the change, the tone is there at its level and pitch.
        const std::vector<float> tail(y.begin() + long(made / 2), y.begin() + long(made));
        EXPECT_NEAR(levelDb(tail, 0, tail.size(), 1000.0, c.out), 20.0 * std::log10(0.5), 0.05);
        EXPECT_LT(levelDb(tail, 0, tail.size(), 1100.0, c.out), -60.0);
    }
    // Quality 1 converts without the pre-decimation.
    ASSERT_TRUE(p.configure(1, kChipRate, 48000, 1, true));
    EXPECT_EQ(p.preDecimationStages(), 0);
}

} // namespace
