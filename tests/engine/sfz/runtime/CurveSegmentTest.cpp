#include "CurveSegment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace tessiv::Vexa;

namespace {

// Closed form of a bent segment from s to t over n samples, sample k.
double bentValue(double s, double t, double c, double n, double k)
{
    return s + (t - s) * (std::exp(c * k / n) - 1.0) / (std::exp(c) - 1.0);
}

CurveSegment made(uint8_t type, float time, float level, float curve = 0.0f)
{
    CurveSegment seg;
    seg.init(CurveSegmentDef{time, level, curve, type});
    return seg;
}

} // namespace

TEST(CurveSegment, StartPicksLengthAndType)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        uint8_t type;
        float time, level, curve;
        double from, rate;
        bool four;
        uint32_t samples;
        uint8_t typeAfter;
        const char* what;
    } cases[] = {
        {kCurveLinear, 1.0f / 48000, 1.0f, 0, 0.0, 48000, false, 1, kCurveLinear, "one sample"},
        {kCurveLinear, 2.0f / 48000, 1.0f, 0, 0.0, 48000, true, 4, kCurveLinear, "2 rounds up to 4"},
        {kCurveLinear, 5.0f / 48000, 1.0f, 0, 0.0, 48000, true, 4, kCurveLinear, "5 rounds to 4"},
        {kCurveLinear, 6.0f / 48000, 1.0f, 0, 0.0, 48000, true, 8, kCurveLinear, "6 rounds up to 8"},
        {kCurveLinear, 0.01f, 0.5f, 0, 0.4995, 44100, false, 441, kCurveHold, "flat ramp holds"},
        {kCurveExp0, 0.01f, 0.5f, 3, 0.4995, 44100, false, 441, kCurveHold, "flat bend holds"},
        {kCurveExp1, 0.01f, 1.0f, 5e-5f, 0.0, 44100, false, 441, kCurveLinear, "tiny bend is straight"},
        {kCurveExp10, 0.01f, 1.0f, 2, 0.0, 44100, false, 441, kCurveExp10, "bend kept"},
        {kCurveStepped, 0.05f, 1.0f, 0, 0.0, 44100, false, 2205, kCurveLinear, "short steps are a ramp"},
        {kCurveStepped, 0.2f, 1.0f, 0, 0.0, 44100, false, 8820, kCurveStepped, "long steps kept"},
        {kCurveLinear, 1e12f, 1.0f, 0, 0.0, 96000, true, kCurveMaxSamples, kCurveLinear, "huge time saturates"},
        {kCurveLinear, float(inf), 1.0f, 0, 0.0, 96000, false, kCurveMaxSamples, kCurveLinear, "infinite time"},
        {kCurveLinear, std::nanf(""), 1.0f, 0, 0.0, 96000, false, 0, kCurveLinear, "NaN time is none"},
        {kCurveLinear, -1.0f, 1.0f, 0, 0.0, 96000, false, 0, kCurveLinear, "negative time is none"},
    };
    for (const Case& c : cases) {
        CurveSegment seg = made(c.type, c.time, c.level, c.curve);
        double out = -7.0;
        const bool done = seg.start(out, c.four, c.from, c.rate);
        EXPECT_EQ(seg.remaining, c.samples) << c.what;
        EXPECT_EQ(done, c.samples == 0) << c.what;
        if (c.samples) {
            EXPECT_EQ(seg.type, c.typeAfter) << c.what;
        }
        EXPECT_EQ(out, c.samples ? c.from : double(c.level)) << c.what;
    }
}

TEST(CurveSegment, FullScaleTimeFollowsDistanceAndTargetIsClamped)
{
    // A release for a change of 1.0 from 0.5 lasts half its time; rising gets none.
    CurveSegment fall = made(kCurveLinear, 1.0f, 0.0f);
    fall.fullScaleTime = 1;
    double out = 0;
    EXPECT_FALSE(fall.start(out, true, 0.5, 48000));
    EXPECT_EQ(fall.remaining, 24000u);
    CurveSegment rise = made(kCurveLinear, 1.0f, 1.0f);
    rise.fullScaleTime = 1;
    EXPECT_TRUE(rise.start(out, true, 0.5, 48000));
    EXPECT_EQ(out, 1.0);

    CurveSegment over = made(kCurveLinear, 0.0f, 3.0f);
    EXPECT_TRUE(over.start(out, false, 0.0, 48000));
    EXPECT_EQ(out, 1.0);
}

TEST(CurveSegment, RenderMatchesClosedForms)
{
    // Linear, 8 samples 0 -> 1: k / 8, and the level ends exactly on the target.
    CurveSegment lin = made(kCurveLinear, 8.0f / 48000, 1.0f);
    double level = 0;
    lin.start(level, true, 0.0, 48000);
    ASSERT_EQ(lin.remaining, 8u);
    float buf[8];
    EXPECT_FALSE(lin.render(buf, 8, level));
    for (int k = 0; k < 8; ++k)
        EXPECT_FLOAT_EQ(buf[k], k / 8.0f);
    EXPECT_EQ(level, 1.0);

    // Bent, the same length: the eighth value is the target, and the level ends on it.
    for (float c : {-3.0f, 3.0f}) {
        for (uint8_t type : {kCurveExp0, kCurveExp10}) {
            CurveSegment exp = made(type, 8.0f / 48000, 1.0f, c);
            level = 0.0;
            exp.start(level, true, 0.0, 48000);
            float e[8];
            exp.render(e, 8, level);
            for (int k = 0; k < 8; ++k)
                EXPECT_NEAR(e[k], bentValue(0, 1, c, 8, k), 1e-6) << c << " " << k;
            EXPECT_EQ(level, double(e[7]));
            // Blocks continue where the last stopped: term is the next sample's.
            exp.render(e, 4, level);
            EXPECT_NEAR(e[0], bentValue(0, 1, c, 8, 8), 1e-6);
        }
    }

    // Stepped: the ramp is written in 1/15 steps, the level stays unquantised.
    CurveSegment st = made(kCurveStepped, 0.2f, 1.0f);
    level = 0.0;
    st.start(level, false, 0.0, 1000);
    ASSERT_EQ(st.type, kCurveStepped);
    std::vector<float> steps(200);
    st.render(steps.data(), 200, level);
    for (int k = 0; k < 200; ++k)
        ASSERT_FLOAT_EQ(steps[k], float(std::floor(15.0 * k / 200 + 0.5) / 15.0)) << k;
    EXPECT_NEAR(level, 1.0, 1e-12);

    // Whole groups only: 1 to 3 samples write nothing and keep the state.
    CurveSegment part = made(kCurveExp0, 0.01f, 1.0f, 2.0f);
    level = 0.0;
    part.start(level, true, 0.0, 48000);
    const double termBefore = part.term;
    float canary[4] = {9, 9, 9, 9};
    part.render(canary, 3, level);
    EXPECT_EQ(canary[0], 9.0f);
    EXPECT_EQ(part.term, termBefore);
    EXPECT_EQ(level, 0.0);
}

TEST(CurveSegment, ExtremeBendsAndTimesStayFinite)
{
    // A bend of 1000 is limited; the output is a finite near-step that ends on the target.
    CurveSegment steep = made(kCurveExp0, 64.0f / 48000, 1.0f, 1000.0f);
    double level = 0.0;
    steep.start(level, true, 0.0, 48000);
    float buf[64];
    steep.render(buf, 64, level);
    for (float v : buf)
        ASSERT_TRUE(std::isfinite(v));
    EXPECT_NEAR(buf[63], bentValue(0, 1, kCurveMaxBend, 64, 63), 1e-6);
    EXPECT_LT(buf[32], 1e-6f);

    // An attack of 1e12 s: saturated length, an (almost) flat first block.
    CurveSegment slow = made(kCurveExp0, 1e12f, 1.0f, 3.0f);
    level = 0.0;
    slow.start(level, true, 0.0, 96000);
    EXPECT_EQ(slow.remaining, kCurveMaxSamples);
    slow.render(buf, 64, level);
    for (float v : buf)
        ASSERT_TRUE(std::isfinite(v) && v >= 0.0f && v < 1e-6f);
}

TEST(CurveSegment, AdvanceAndSilence)
{
    // advanceBounded asked for more than is left takes what is left.
    CurveSegment lin = made(kCurveLinear, 10.0f / 1000, 1.0f);
    double level = 0.0;
    lin.start(level, false, 0.0, 1000);
    ASSERT_EQ(lin.remaining, 10u);
    uint32_t count = 4;
    EXPECT_TRUE(lin.advanceBounded(count, level));
    EXPECT_NEAR(level, 0.4, 1e-12);
    count = 16;
    EXPECT_FALSE(lin.advanceBounded(count, level));
    EXPECT_EQ(count, 6u);
    EXPECT_EQ(lin.remaining, 0u);
    EXPECT_NEAR(level, 1.0, 1e-12);
    count = 5;
    EXPECT_FALSE(lin.advanceBounded(count, level));
    EXPECT_EQ(count, 0u);

    // Type 10 advances its term like rendering does; the other bends stay put.
    CurveSegment exp = made(kCurveExp10, 1000.0f / 1000, 0.0f, -4.0f);
    level = 1.0;
    exp.start(level, false, 1.0, 1000);
    exp.advance(300, level);
    EXPECT_NEAR(level, bentValue(1, 0, -4, 1000, 300), 1e-9);
    CurveSegment exp0 = made(kCurveExp0, 1.0f, 0.0f, -4.0f);
    level = 1.0;
    exp0.start(level, false, 1.0, 1000);
    exp0.advance(300, level);
    EXPECT_EQ(level, 1.0);

    // A falling ramp below the clamp floor comes back to 0.
    CurveSegment down = made(kCurveLinear, 0.004f, -1.0f);
    level = 0.0;
    down.start(level, false, 0.0, 1000);
    count = 4;
    down.advanceBounded(count, level);
    EXPECT_EQ(level, 0.0);

    // Ending when silent: a hold at 0 reports finished, at 0.5 it does not.
    CurveSegment hold = made(kCurveHold, 0.0f, 0.0f);
    hold.endsWhenSilent = 1;
    float buf[4];
    level = 0.0;
    EXPECT_TRUE(hold.render(buf, 4, level));
    level = 0.5;
    EXPECT_FALSE(hold.render(buf, 4, level));
    EXPECT_EQ(buf[3], 0.5f);
}

// A release rendered in one call or cut into pieces of any number of groups of four
// gives the same bytes, also where it falls silent inside a piece.
TEST(CurveSegment, CutRendersMatchTheWholeRender)
{
    const struct {
        uint8_t type;
        float curve;
        const char* what;
    } cases[] = {{kCurveExp10, -6.0f, "bent"}, {kCurveLinear, 0.0f, "straight"}};
    constexpr uint32_t kSamples = 4096;
    for (const auto& c : cases) {
        auto render = [&](bool whole, uint32_t seed) {
            CurveSegment seg = made(c.type, 4000.0f / 48000, 0.0f, c.curve);
            seg.endsWhenSilent = 1;
            double level = 0.0;
            seg.start(level, true, 0.8, 48000);
            // Zeros after the end, as an envelope writes once its segment reports silence.
            std::vector<float> out(kSamples, 0.0f);
            uint32_t at = 0;
            while (at < kSamples) {
                seed = seed * 1103515245u + 12345u;
                const uint32_t piece = whole ? kSamples : std::min(kSamples - at, 4u * (1 + (seed >> 16) % 37));
                if (seg.render(out.data() + at, piece, level))
                    break;
                at += piece;
            }
            return out;
        };
        const std::vector<float> whole = render(true, 0);
        EXPECT_EQ(whole.back(), 0.0f) << c.what << ": silent at the end";
        for (uint32_t seed : {1u, 7u, 99u})
            EXPECT_EQ(render(false, seed), whole) << c.what << ", cuts from seed " << seed;
    }
}
