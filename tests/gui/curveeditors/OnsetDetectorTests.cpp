// The onset detector against trains of square bursts made by sox, with aubio's own onset
// tool as the independent reference, and the real FFT it stands on.
#include "OnsetDetector.h"
#include "RealFFT.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// One parameterised test has sox write a burst train, reads the file back, runs the detector on
// its samples and aubioonset on the file, and checks the strong onsets against both the known
// burst times and aubio's. The other tests build their signals in memory and need no outside tool.
// The helpers report failure through their result (false, an empty path, an empty list), and the
// train test asserts on each result before it uses the data.
std::string shellQuote(const std::string& s) { return "'" + s + "'"; }

// Mono 16-bit PCM frames of a WAV (the chunks walked, not a fixed header assumed).
bool readWav16(const std::string& path, std::vector<int16_t>& frames, int& rate)
{
    const std::string bytes = tessiv::test::readWholeFile(path);
    // The length test has to come first: comparing at offset 8 of a shorter string would throw
    // instead of returning false.
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return false;
    // Copies the bytes because a chunk may start at an offset that is not aligned for a uint32_t.
    auto u32 = [&](std::size_t at) {
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    std::size_t at = 12;
    rate = 0;
    while (at + 8 <= bytes.size()) {
        const uint32_t size = u32(at + 4);
        // The rate lies 12 bytes from the chunk's start: 8 of id and size, 2 of format tag, 2 of
        // channel count.
        if (bytes.compare(at, 4, "fmt ") == 0)
            rate = int(u32(at + 12));
        if (bytes.compare(at, 4, "data") == 0) {
            // The declared size is capped by the bytes really present, then halved for 16-bit
            // samples. A chunk that claims 4000 bytes with 1000 left gives 500 frames.
            const std::size_t n = std::min<std::size_t>(size, bytes.size() - at - 8) / 2;
            frames.resize(n);
            std::memcpy(frames.data(), bytes.data() + at + 8, n * 2);
            // Data that comes before any fmt chunk leaves the rate at 0 and counts as a failure.
            return rate > 0;
        }
        // RIFF chunks are padded to an even length, so a size of 5 advances 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    return false;
}

// A square burst train: 0.1 s bursts at 0.25 + 0.5k s, k = 0 ... 7.
std::string makeTrain(int rate)
{
    // The rate is part of the name, so each parameter gets its own file.
    const std::string path = tessiv::test::testDir() + "/train" + std::to_string(rate) + ".wav";
    // One period is 0.25 s of silence, the 0.1 s burst and 0.15 s of silence, 0.5 s in all; seven
    // repeats make eight bursts in 4 s. The fade-in is 0 to keep the attack abrupt, while the 0.09
    // s fade-out leaves no hard edge at the burst's end.
    const std::string cmd = "sox -n -r " + std::to_string(rate) + " -b 16 -c 1 " + shellQuote(path) +
                            " synth 0.1 square 220 fade 0 0.1 0.09 pad 0.25 0.15 repeat 7";
    return std::system(cmd.c_str()) == 0 ? path : std::string();
}

// Parses the times, in seconds, that the tool prints, stopping at the first thing that is not a
// number. A failed start and a run without onsets both give an empty list.
std::vector<double> aubioOnsets(const std::string& path)
{
    std::vector<double> times;
    FILE* p = popen(("aubioonset -i " + shellQuote(path) + " 2>/dev/null").c_str(), "r");
    if (!p)
        return times;
    double t;
    while (std::fscanf(p, "%lf", &t) == 1)
        times.push_back(t);
    pclose(p);
    return times;
}

// The name goes into the shell command unquoted, so pass plain literals, as the caller here does.
bool haveTool(const char* name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Keeps the order of the input. Weaker onsets are allowed between the bursts, so the counts below
// are taken on this subset only.
std::vector<OnsetPoint> strong(const std::vector<OnsetPoint>& all)
{
    std::vector<OnsetPoint> s;
    for (const OnsetPoint& o : all)
        if (o.strength >= 0.5f)
            s.push_back(o);
    return s;
}

} // namespace

class OnsetTrain : public ::testing::TestWithParam<int> {};

TEST_P(OnsetTrain, FindsEveryBurstWhereAubioDoes)
{
    // Missing tools fail the test rather than skip it.
    ASSERT_TRUE(haveTool("sox") && haveTool("aubioonset")) << "sox and aubio-tools are test dependencies";
    const int rate = GetParam();
    const std::string path = makeTrain(rate);
    ASSERT_FALSE(path.empty());
    std::vector<int16_t> frames;
    int fileRate = 0;
    ASSERT_TRUE(readWav16(path, frames, fileRate));
    ASSERT_EQ(fileRate, rate);
    const std::vector<double> reference = aubioOnsets(path);
    ASSERT_FALSE(reference.empty());

    std::vector<OnsetPoint> out{{123, 0.7f}}; // cleared by the call
    detectOnsetsInt16(frames.data(), frames.size(), out, float(rate));
    const std::vector<OnsetPoint> bursts = strong(out);
    ASSERT_EQ(bursts.size(), 8u) << "of " << out.size() << " onsets";
    for (std::size_t k = 0; k < bursts.size(); ++k) {
        const double t = double(bursts[k].position) / rate;
        // 3 ms is about 132 frames at 44100 Hz. The match with aubio below is looser, 12 ms, since
        // it compares two different detectors.
        EXPECT_NEAR(t, 0.25 + 0.5 * double(k), 0.003) << "burst " << k;
        double nearest = 1e9;
        for (double r : reference)
            nearest = std::min(nearest, std::fabs(r - t));
        EXPECT_LE(nearest, 0.012) << "burst " << k << " at " << t << " s";
    }
    // These rules hold for weak onsets too: strength in (0, 1], positions inside the signal and
    // strictly rising, so no duplicates.
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_GT(out[i].strength, 0.0f);
        EXPECT_LE(out[i].strength, 1.0f);
        EXPECT_GE(out[i].position, 0);
        EXPECT_LT(out[i].position, int64_t(frames.size()));
        if (i > 0) {
            EXPECT_GT(out[i].position, out[i - 1].position);
        }
    }

    // The float entry sees the same train.
    std::vector<float> f(frames.size());
    for (std::size_t i = 0; i < f.size(); ++i)
        f[i] = frames[i] / 32768.0f;
    std::vector<OnsetPoint> fromFloat;
    detectOnsetsFloat(f.data(), f.size(), fromFloat, float(rate));
    const std::vector<OnsetPoint> floatBursts = strong(fromFloat);
    ASSERT_EQ(floatBursts.size(), 8u);
    for (std::size_t k = 0; k < 8; ++k)
        EXPECT_NEAR(double(floatBursts[k].position), double(bursts[k].position), 2.0) << k;
}

INSTANTIATE_TEST_SUITE_P(Rates, OnsetTrain, ::testing::Values(44100, 48000, 22050));

TEST(OnsetDetector, NothingToFindGivesNoOnsets)
{
    const std::vector<int16_t> silence(44100, 0);
    struct Case {
        const char* what;
        const int16_t* frames;
        uint64_t count;
        float rate;
    };
    for (const Case& c : {Case{"silence", silence.data(), silence.size(), 44100.0f},
                          Case{"empty", silence.data(), 0, 44100.0f},
                          Case{"rate too high for one frame", silence.data(), 1, 1e9f},
                          Case{"rate zero", silence.data(), silence.size(), 0.0f},
                          Case{"rate not a number", silence.data(), silence.size(), std::nanf("")}}) {
        // Starts with a stale onset, so an empty result also proves that the early exits clear the
        // list.
        std::vector<OnsetPoint> out{{5, 1.0f}};
        detectOnsetsInt16(c.frames, c.count, out, c.rate);
        EXPECT_TRUE(out.empty()) << c.what;
    }
    std::vector<OnsetPoint> out;
    const std::vector<float> quiet(30000, 0.0f);
    detectOnsets(quiet.data(), quiet.size(), out);
    EXPECT_TRUE(out.empty());
}

// An attack near the end cannot be graded above (frames left) / 4000.
TEST(OnsetDetector, AttacksNearTheEndAreGradedLower)
{
    const int n = 44100;
    // The first start leaves 24100 frames, more than 4000, so full strength is possible; the
    // second leaves 2000, which caps the grade at 2000 / 4000 = 0.5.
    for (int start : {20000, n - 2000}) {
        std::vector<float> x(n, 0.0f);
        for (int i = start; i < n; ++i)
            x[i] = ((i / 100) % 2 ? 0.5f : -0.5f);
        std::vector<OnsetPoint> out;
        detectOnsets(x.data(), x.size(), out);
        ASSERT_FALSE(out.empty()) << start;
        // The same limit rearranged: strength < (n - position) / 4000, checked without a division.
        for (const OnsetPoint& o : out)
            EXPECT_LT(double(o.position) + 4000.0 * o.strength, double(n)) << start;
        if (start == 20000) {
            const auto best = std::max_element(out.begin(), out.end(), [](const OnsetPoint& a, const OnsetPoint& b) {
                return a.strength < b.strength;
            });
            EXPECT_NEAR(double(best->position), double(start), 132.0);
            EXPECT_EQ(best->strength, 1.0f);
        }
    }
}

// A full-scale square resampled from 48 kHz (the cubic overshoots 16 bits at its edges)
// still shows one strong attack, at its start.
TEST(OnsetDetector, FullScaleBurstHasOneStrongAttack)
{
    const int rate = 48000;
    std::vector<int16_t> x(rate * 2, 0);
    // A half period of 109 frames gives about 220 Hz. The burst fills the middle second and stops
    // dead at 1.5 s; that release must not show up as a second strong onset.
    for (int i = rate / 2; i < rate * 3 / 2; ++i)
        x[i] = ((i / 109) % 2) ? 32767 : -32768;
    std::vector<OnsetPoint> out;
    detectOnsetsInt16(x.data(), x.size(), out, float(rate));
    const std::vector<OnsetPoint> s = strong(out);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_NEAR(double(s[0].position), rate / 2.0, 0.003 * rate);
}

TEST(RealFFT, MatchesTheDftInThePackedLayout)
{
    // The fixed seed makes every run use the same signals.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    for (std::size_t n : {2u, 4u, 16u, 1024u}) {
        std::vector<float> x(n), spec(n), back(n);
        for (float& v : x)
            v = d(rng);
        RealFFT fft(n);
        ASSERT_EQ(fft.length(), n);
        fft.forward(x.data(), spec.data());
        double worst = 0.0;
        for (std::size_t k = 0; k <= n / 2; ++k) {
            // A direct DFT in double precision serves as the reference. Taking j * k modulo n
            // keeps the angle within one turn, so large products cost no accuracy.
            std::complex<double> want = 0.0;
            for (std::size_t j = 0; j < n; ++j)
                want += double(x[j]) * std::polar(1.0, -2.0 * M_PI * double(j * k % n) / double(n));
            // Real parts fill slots 0 to n/2, and the imaginary part of bin k follows at n/2 + k:
            // for n = 16, bin 3 has its own in slot 11. Bins 0 and n/2 have none for a real
            // signal, and slot n would be past the end.
            const double im = (k == 0 || k == n / 2) ? 0.0 : spec[n / 2 + k];
            worst = std::max(worst, std::abs(want - std::complex<double>(spec[k], im)));
        }
        EXPECT_LT(worst, 1e-4 * double(n)) << n;

        // Unscaled inverse: n times the signal, in place as well.
        fft.inverse(spec.data(), back.data());
        // Must come after the call into back, because it overwrites the spectrum that both calls
        // start from.
        fft.inverse(spec.data(), spec.data());
        for (std::size_t j = 0; j < n; ++j) {
            EXPECT_NEAR(back[j], double(n) * x[j], 1e-4 * double(n)) << n << " " << j;
            EXPECT_EQ(spec[j], back[j]);
        }
    }
}
