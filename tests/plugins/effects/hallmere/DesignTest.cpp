// Filter designs, the planner's layouts, the tank's ring and the output stage.
#include "FilterDesign.h"
#include "Network.h"
#include "OutputStage.h"
#include "Planner.h"

#include <SdkAlloc.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

using namespace hallmere;

namespace {

constexpr double kPi = 3.141592653589793;

// |H| of a first-order section at normalised frequency f.
double gainAt(const FirstOrderSection& s, double f)
{
    // This is z⁻¹ on the unit circle. Frequencies are in cycles per sample, so f = 0 gives zi = 1
    // and f = 0.5, Nyquist, gives zi = −1.
    const std::complex<double> zi = std::polar(1.0, -2.0 * kPi * f);
    // The feedback coefficient y is stored with the sign it has in the recursion, hence the minus
    // in the denominator. A section with z = −y has equal numerator and denominator and keeps only
    // the gain x.
    return std::abs(double(s.x) * (1.0 + double(s.z) * zi) / (1.0 - double(s.y) * zi));
}

double gainAt(const SecondOrderSection& s, double f)
{
    const std::complex<double> zi = std::polar(1.0, -2.0 * kPi * f);
    // v[0] scales the whole numerator, whose leading term is 1. The feedback pair v[3], v[4] below
    // is subtracted, the same sign convention as y in the first-order section.
    const auto num = double(s.v[0]) * (1.0 + double(s.v[1]) * zi + double(s.v[2]) * zi * zi);
    const auto den = 1.0 - double(s.v[3]) * zi - double(s.v[4]) * zi * zi;
    return std::abs(num / den);
}

// The check inside is an EXPECT because gtest allows fatal assertions only in functions that
// return void. A failed build is reported, but the test still goes on with the returned config.
ReverbConfig config(double rate)
{
    ReverbConfig c;
    EXPECT_TRUE(c.build(rate));
    return c;
}

// Counts layouts and keeps the last ring length.
struct LayoutCounter : Worker {
    int layouts = 0;
    int32_t lastL = 0;
    // Keeps none of the pointers, so a test can check how often a planner publishes a layout, and
    // for which length, without a tank behind it.
    void setLayout(int32_t, int32_t L, const int32_t*, const float*, const float*) override
    {
        ++layouts;
        lastL = L;
    }
};

} // namespace

TEST(HallmereFilters, ShelfHitsItsGainsAtDcAndNyquist)
{
    // The corner runs from close to DC to close to Nyquist. At the corner itself the expected gain
    // is √2, the geometric mean of the two end gains 2 and 1.
    for (double f : {0.001, 0.05, 0.2, 0.45}) {
        const FirstOrderSection s = designShelf(2.0, f, std::sqrt(2.0), 1.0);
        EXPECT_NEAR(gainAt(s, 0.0), 2.0, 1e-5) << f;
        EXPECT_NEAR(gainAt(s, 0.5), 1.0, 1e-5) << f;
        EXPECT_NEAR(gainAt(s, f), std::sqrt(2.0), 1e-3) << f;
    }
    // Decay exponents of 0 give a flat section of gain 1.
    const FirstOrderSection flat = designShelfDecay(0, 0.1, 0, 0, 1000);
    // Gain 1 needs x = 1 and a zero that cancels the pole. The value of y itself is left open, so
    // only z = −y is compared.
    EXPECT_FLOAT_EQ(flat.x, 1.0f);
    EXPECT_FLOAT_EQ(flat.z, -flat.y);
}

TEST(HallmereFilters, UnityShelvesPassThroughAndHighFrequenciesClamp)
{
    // A shelf gain of exactly 1 has to give exact coefficients, not just close ones: with y = z =
    // 0 and x = 1 the section returns its input bit for bit.
    const FirstOrderSection low = designLowShelf(0.01f, 1.0f);
    EXPECT_EQ(low.x, 1.0f);
    EXPECT_EQ(low.y, 0.0f);
    EXPECT_EQ(low.z, 0.0f);
    const FirstOrderSection high = designHighShelf(0.3f, 1.0f);
    EXPECT_EQ(high.x, 1.0f);

    // 0.7 lies beyond Nyquist. Equal coefficients for 0.49 and 0.7 show that both requests end at
    // one limit, which is therefore no higher than 0.49.
    const FirstOrderSection a = designLowShelf(0.49f, 2.0f), b = designLowShelf(0.7f, 2.0f);
    EXPECT_FLOAT_EQ(a.x, b.x);
    EXPECT_FLOAT_EQ(a.y, b.y);
    EXPECT_FLOAT_EQ(a.z, b.z);
    // The second-order designs have to hold their frequency in the same way for each of the type
    // numbers 0 to 5.
    for (int type = 0; type <= 5; ++type) {
        const SecondOrderSection c = designSecondOrder(type, 0.49f, 0.7f), d = designSecondOrder(type, 0.6f, 0.7f);
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(c.v[i], d.v[i], 1e-5) << type << " " << i;
    }
}

TEST(HallmereFilters, SecondOrderTypesHaveTheirShapes)
{
    const float f = 0.05f;
    // The null sits at f while both ends of the spectrum stay at unity, so the section removes
    // nothing but the band around f.
    const SecondOrderSection notch = designSecondOrder(Notch, f, 0.7f);
    EXPECT_NEAR(gainAt(notch, f), 0.0, 1e-4);
    EXPECT_NEAR(gainAt(notch, 0.0), 1.0, 1e-5);
    EXPECT_NEAR(gainAt(notch, 0.5), 1.0, 1e-5);
    // 0.4 is 8 times the corner. A plain two-pole slope would leave about 1/64 = 0.016 there, so
    // the limit of 0.01 also needs the steeper fall of a digital lowpass towards Nyquist.
    const SecondOrderSection low = designSecondOrder(Lowpass, f, 0.7071f);
    EXPECT_NEAR(gainAt(low, 0.0), 1.0, 1e-4);
    EXPECT_LT(gainAt(low, 0.4), 0.01);
    const SecondOrderSection band = designSecondOrder(Bandpass, f, 2.0f);
    EXPECT_NEAR(gainAt(band, f), 1.0, 1e-4);
    for (double x : {0.01, 0.1, 0.3})
        EXPECT_NEAR(gainAt(designSecondOrder(Allpass, f, 0.7f), x), 1.0, 1e-4) << x;
    // A slope-1 low shelf of A = 2 gives A² at DC and 1 at Nyquist.
    const SecondOrderSection shelf = designSecondOrderShelf(0.02f, 2.0f, 1);
    EXPECT_NEAR(gainAt(shelf, 0.0), 4.0, 1e-3);
    EXPECT_NEAR(gainAt(shelf, 0.5), 1.0, 1e-3);
    // Type 9 is outside the range used above and still gets a name, so the lookup has to bound its
    // index.
    EXPECT_STREQ(filterTypeName(3), "Notch");
    EXPECT_STREQ(filterTypeName(9), "Allpass");
    // A type must survive the trip to a parameter value and back. The top value 1 lands on type 3,
    // which is the notch by the name check above.
    EXPECT_EQ(filterTypeFromValue(filterTypeValue(2)), 2);
    EXPECT_EQ(filterTypeFromValue(1.0f), 3);
}

TEST(HallmerePlanner, RingLengthIsTheNextPrimeAtOrAboveTheSize)
{
    struct Case {
        float size;
        int32_t pairs;
        int32_t L;
    };
    // The size is the time per tap in milliseconds and a pair is two taps. 12 ms at 44100 Hz is
    // 529.2 frames, times 2 taps 1058.4, and the next prime is 1061. 31.5 ms is 1389.15 frames,
    // times 66 taps 91683.9, which gives 91691.
    for (const Case& c : {Case{31.5f, 33, 91691}, Case{12.0f, 1, 1061}}) {
        LayoutCounter worker;
        Planner planner(config(44100), &worker);
        planner.setPairs(c.pairs);
        planner.setSize(c.size);
        EXPECT_EQ(planner.ringLength(), c.L) << c.size;
        // The worker must have been handed the same length that the planner reports. Its counter
        // keeps the latest layout only, so one made between the two setters does not matter here.
        EXPECT_EQ(worker.lastL, c.L);
    }
}

TEST(HallmerePlanner, SeedDecidesTheLayout)
{
    // Three planners share one config and get the same calls in the same order, which leaves the
    // seed as the only difference between them.
    const ReverbConfig c = config(48000);
    LayoutCounter w1, w2, w3;
    Planner a(c, &w1), b(c, &w2), other(c, &w3);
    for (Planner* p : {&a, &b, &other}) {
        p->setSize(40.0f);
        p->setPairs(16);
    }
    other.setSeed(12345);
    bool differs = false;
    for (int32_t k = 0; k < a.taps(); ++k) {
        // Equality is exact, weights included: a layout has to be a pure function of the settings
        // and the seed, or renders could not be repeated.
        EXPECT_EQ(a.position(k), b.position(k));
        EXPECT_EQ(a.next(k), b.next(k));
        EXPECT_EQ(a.weightLeft(k), b.weightLeft(k));
        EXPECT_EQ(a.weightRight(k), b.weightRight(k));
        // Single taps may coincide under two seeds, so one differing position anywhere is enough.
        differs |= a.position(k) != other.position(k);
    }
    EXPECT_TRUE(differs);
}

TEST(HallmerePlanner, TwoTapsFeedEachOther)
{
    LayoutCounter worker;
    Planner planner(config(44100), &worker);
    planner.setSize(20.0f);
    // No pair count is set, so this also fixes the default at one pair. The check is fatal because
    // the lines below index taps 0 and 1.
    ASSERT_EQ(planner.taps(), 2);
    EXPECT_EQ(planner.next(0), 1);
    EXPECT_EQ(planner.next(1), 0);
    const int32_t L = planner.ringLength();
    // The remainder keeps the sign of the dividend in C++, so L is added before the second one.
    // With L = 11, going from 9 to 2 gives −7, then 4.
    const auto forward = [L](int32_t from, int32_t to) { return ((to - from) % L + L) % L; };
    // The way from tap 0 to tap 1 and back goes round the ring exactly once. Two taps on the same
    // position would give 0 + 0 instead of L.
    EXPECT_EQ(forward(planner.position(0), planner.position(1)) + forward(planner.position(1), planner.position(0)),
              L);
}

TEST(HallmerePlanner, SizeChangesWithinTheFadeGiveOneLaterRebuild)
{
    LayoutCounter worker;
    ClickFreePlanner planner(config(48000), &worker);
    // Construction alone already publishes a layout, so the counts below start from 1.
    ASSERT_EQ(worker.layouts, 1);
    planner.setSize(30.0f);
    planner.tick(480); // 10 ms
    // The second change restarts the wait. By the end of the next tick 1439 frames have passed
    // since the first change, more than 20 ms, and still no rebuild may have happened.
    planner.setSize(50.0f);
    planner.tick(959); // 19.98 ms after the second change
    EXPECT_EQ(worker.layouts, 1);
    // Frame 960 after the last change completes 20 ms at 48 kHz. Both changes end in one rebuild,
    // made with the later size.
    planner.tick(1);
    EXPECT_EQ(worker.layouts, 2);
    EXPECT_EQ(planner.getSize(), 50.0f);
    EXPECT_GE(worker.lastL, 2400);
    // A further 20 ms without a change must not rebuild again.
    planner.tick(960);
    EXPECT_EQ(worker.layouts, 2);

    // Frozen, the layout waits for release.
    planner.setFreeze(true);
    planner.setSize(60.0f);
    // 100 ms is five times the usual wait, so it is the freeze alone that holds the layout back.
    planner.tick(4800);
    EXPECT_TRUE(planner.pending());
    EXPECT_EQ(worker.layouts, 2);
    planner.setFreeze(false);
    // Once released, the waiting layout can be applied at once, with no ticks in between.
    planner.finishPending();
    EXPECT_EQ(worker.layouts, 3);
}

TEST(HallmereNetwork, TapsWrapAndAClearedTankIsSilent)
{
    ReverbConfig c = config(8000);
    WorkerFpu net(c, &sdkCalloc);
    ASSERT_TRUE(net.ok());
    // Tap 2 starts at 9 on a ring of 11, so it reaches the last index after one frame and wraps on
    // the second.
    const int32_t positions[4] = {5, 0, 9, 2};
    const float weights[4] = {1, 1, 1, 1};
    net.setLayout(4, 11, positions, weights, weights);
    std::vector<float> in(12, 0.0f), outL(12), outR(12);
    net.process(1, in.data(), in.data(), outL.data(), outR.data());
    EXPECT_EQ(net.tapPosition(0), 6);
    EXPECT_EQ(net.tapPosition(2), 10);
    net.process(1, in.data(), in.data(), outL.data(), outR.data());
    EXPECT_EQ(net.tapPosition(2), 0); // from L − 1 to 0
    EXPECT_EQ(net.tapPosition(1), 2);
    // 12 frames exceed the ring length, so each tap wraps inside a single call. Over the three
    // calls they move 1 + 1 + 12 = 14 frames: tap 2 goes from 9 to 23 % 11 = 1.
    net.process(12, in.data(), in.data(), outL.data(), outR.data());
    for (int32_t k = 0; k < 4; ++k)
        EXPECT_EQ(net.tapPosition(k), (positions[k] + 14) % 11) << k;

    const float g[4] = {0.7f, 0.7f, 0.7f, 0.7f}, zero[4] = {};
    net.setDamping(g, zero, zero, g, zero, zero, 0);
    net.setGains(0, 1.0f, 1.0f);
    in[0] = 1.0f;
    net.process(12, in.data(), in.data(), outL.data(), outR.data());
    // The impulse is in the tank by now. With silent input from here on, a nonzero sample could
    // only come from state that outlived the clear, and 12 frames carry each tap past all 11 ring
    // positions.
    net.clear();
    in[0] = 0.0f;
    net.process(12, in.data(), in.data(), outL.data(), outR.data());
    for (int i = 0; i < 12; ++i)
        ASSERT_EQ(outL[i], 0.0f) << i;
}

TEST(HallmereOutputStage, PreDelayMovesWithAnEqualPowerCrossfade)
{
    const ReverbConfig c = config(48000);
    PreDelay delay(c, &sdkCalloc);
    ASSERT_TRUE(delay.ok());
    delay.reset();
    float l, r;
    delay.run(0.5f, -0.5f, l, r); // 0 ms: the pair just written comes back
    EXPECT_EQ(l, 0.5f);
    EXPECT_EQ(r, -0.5f);

    delay.setDelay(100.0f);
    // 25 ms at 48 kHz is 1200 frames, and the countdown starts one above that.
    EXPECT_EQ(delay.crossfadeCountdown(), 1201);
    // Left and right lie next to each other, so indices count floats and advance by 2. For a
    // power-of-two length this mask wraps a difference to the buffer and clears its lowest bit.
    const int32_t mask = 2 * c.preDelayLength - 2;
    // 100 ms is 4800 frames, or 9600 floats. The read index is at the new delay as soon as the
    // crossfade starts.
    EXPECT_EQ((delay.writeIndex() - delay.readIndex()) & mask, 9600);
    delay.setDelay(50.0f); // waits for the running crossfade
    // These 1201 frames use up the first crossfade. The waiting 50 ms then starts its own, so the
    // countdown is full again and the distance is 2400 frames, or 4800 floats.
    for (int i = 0; i < 1201; ++i)
        delay.run(0.0f, 0.0f, l, r);
    EXPECT_EQ(delay.crossfadeCountdown(), 1201);
    EXPECT_EQ((delay.writeIndex() - delay.readIndex()) & mask, 4800);
}

TEST(HallmereOutputStage, GateFollowsPowerAndRampsReachTheirTriple)
{
    GateFollower gate;
    gate.setSampleRate(48000.0f);
    EXPECT_EQ(gate.gain(0.3f), 1.0f); // exponent 0
    gate.setExponent(1.0f);
    // One second at full level lets the follower settle at 1. With an exponent of 1 the gain then
    // settles at 1 as well.
    for (int i = 0; i < 48000; ++i)
        gate.gain(1.0f);
    EXPECT_NEAR(gate.state(), 1.0f, 1e-4);
    EXPECT_NEAR(gate.gain(1.0f), 1.0f, 1e-4);
    // The state has to be read before the silent frame: with zero input a single release step
    // multiplies it by 1 − releaseCoefficient().
    const float before = gate.state();
    gate.gain(0.0f);
    EXPECT_NEAR(gate.state(), before * (1.0f - gate.releaseCoefficient()), 1e-6);

    CoefficientRamp ramp;
    FirstOrderSection live = designLowShelf(0.01f, 2.0f);
    ramp.setTarget(live, 1);
    // A ramp of one frame must land on its section exactly, so the comparison is with a fresh
    // design from the same arguments and has no tolerance.
    ramp.step(live);
    const FirstOrderSection target = designLowShelf(0.01f, 2.0f);
    EXPECT_EQ(live.x, target.x);
    EXPECT_EQ(live.y, target.y);
    EXPECT_EQ(live.z, target.z);
    live = FirstOrderSection{};
    // Neighbouring floats just above 1 are about 1.2e-7 apart, so one lost step in each of 1104
    // frames adds up to about 1.3e-4. The tolerance of 2e-4 below leaves room for that.
    ramp.setTarget(live, 1104);
    for (int i = 0; i < 1104; ++i)
        ramp.step(live);
    EXPECT_EQ(ramp.countdown(), 0);
    // Whole-number steps leave at most one step per frame short of the pattern.
    EXPECT_NEAR(live.x, 1.0f, 2e-4);
    EXPECT_NEAR(live.y, 0.0f, 2e-4);
    EXPECT_NEAR(live.z, 0.0f, 2e-4);
}
