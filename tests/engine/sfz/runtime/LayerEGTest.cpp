/*
 * Checks the layer envelope, built either from attack, hold, decay, sustain and release times or
 * from a list of points. A build takes its segments from a pool, render walks through them block
 * by block, and setState starts the release or the fast cut. The expected levels are straight
 * lines over 64 samples per stage. The fixture shares one manager, pool and envelope, and notes
 * when states change.
 */
#include "ProbeManager.h"
#include "SFZLayerEG.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tessiv::Vexa;

namespace {

using TestPool = SegmentVectorPool;

// 6400 Hz, so 0.01 s is 64 samples; straight segments keep the expected values simple.
struct EGFixture : ::testing::Test {
    EGFixture() { manager.renderAudio.sampleRate = 6400.0; }

    SFZEGDef straight()
    {
        SFZEGDef d;
        d.attack = d.hold = d.decay = d.release = 0.01f;
        d.attackCurve = d.decayCurve = d.releaseCurve = kCurveLinear;
        d.decayZero = 0;
        d.sustain = 0.5f;
        return d;
    }
    // ASSERT_TRUE needs a void function and leaves only this helper when it fails, not the test
    // that called it.
    void build(const SFZEGDef& d, bool points = false)
    {
        eg.setContext(&manager);
        eg.setDefinition(&d);
        ASSERT_TRUE(points ? eg.buildPoints(off, pool) : eg.buildADSR(off, pool));
    }
    // Renders n samples in blocks of 16, recording the sample each state began at.
    std::vector<float> run(int n)
    {
        // No envelope reaches -9, so a sample that render skipped fails the comparison. n has to
        // be a multiple of 16, since each pass writes a whole block.
        std::vector<float> out(size_t(n), -9.0f);
        for (int at = 0; at < n; at += 16) {
            eg.render(out.data() + at, 16);
            if (eg.state != lastState)
                stateAt[eg.state] = at, lastState = eg.state;
        }
        return out;
    }

    ProbeManager manager;
    TestPool pool{16};
    // The cut lasts 0.005 s, which is 32 samples at 6400 Hz.
    SFZEGOff off{0.005, 0.0f, kCurveLinear};
    SFZLayerEG eg;
    int lastState = 0;
    int stateAt[5] = {-1, -1, -1, -1, -1};
};

} // namespace

TEST_F(EGFixture, AttackHoldDecaySustainRelease)
{
    SFZEGDef d = straight();
    build(d);
    std::vector<float> a = run(256);
    for (int k = 0; k < 64; ++k)
        ASSERT_NEAR(a[k], k / 64.0, 1e-6) << k;
    for (int k = 64; k < 128; ++k)
        ASSERT_NEAR(a[k], 1.0, 1e-6) << k;
    for (int k = 128; k < 192; ++k)
        ASSERT_NEAR(a[k], 1.0 - 0.5 * (k - 128) / 64.0, 1e-6) << k;
    for (int k = 192; k < 256; ++k)
        ASSERT_NEAR(a[k], 0.5, 1e-6) << k;
    EXPECT_EQ(stateAt[1], 192); // the decay ends with the block before
    eg.setState(SFZLayerEG::Releasing);
    // The release takes 64 of the 96 samples. The rest must be silent, with the envelope finished.
    std::vector<float> r = run(96);
    for (int k = 0; k < 64; ++k)
        ASSERT_NEAR(r[k], 0.5 - 0.5 * k / 64.0, 1e-6) << k;
    EXPECT_EQ(eg.state, SFZLayerEG::Finished);
    EXPECT_EQ(r[80], 0.0f);
}

TEST_F(EGFixture, ZeroSustainEndsWithDecayAndReleaseZeroScalesTime)
{
    SFZEGDef d = straight();
    d.sustain = 0.0f;
    build(d);
    run(256);
    // With nothing to sustain, the envelope goes straight from decay to state 4 and does not wait
    // for a release.
    EXPECT_EQ(stateAt[4], 192);

    // Release for a full-scale change from 0.5 lasts half its time.
    SFZEGDef z = straight();
    z.releaseZero = 1;
    SFZLayerEG second;
    eg.reset();
    TestPool more(16);
    second.setContext(&manager);
    second.setDefinition(&z);
    ASSERT_TRUE(second.buildADSR(off, more));
    std::vector<float> buf(256);
    second.render(buf.data(), 256);
    second.setState(SFZLayerEG::Releasing);
    // A full-scale release would take 64 samples; from the sustain level of 0.5 it takes 0.5 * 64
    // = 32.
    EXPECT_EQ(second.segments[second.current]->remaining, 32u);
}

TEST_F(EGFixture, CutDuringReleaseStartsOffSegmentAndIgnoresLaterRelease)
{
    SFZEGDef d = straight();
    build(d);
    run(256);
    eg.setState(SFZLayerEG::Releasing);
    run(32); // halfway: 0.25
    ASSERT_NEAR(eg.level, 0.25, 1e-9);
    // The cut falls from the level reached, 0.25, and not from the sustain, so there is no jump.
    // The release asked for right after it must not replace the shorter cut.
    eg.setState(SFZLayerEG::FastRelease);
    eg.setState(SFZLayerEG::Releasing);
    EXPECT_EQ(eg.state, SFZLayerEG::FastRelease);
    std::vector<float> c = run(48);
    for (int k = 0; k < 32; ++k)
        ASSERT_NEAR(c[k], 0.25 - 0.25 * k / 32.0, 1e-6) << k;
    EXPECT_EQ(eg.state, SFZLayerEG::Finished);
}

TEST_F(EGFixture, PointEnvelopeSustainsOnItsPoint)
{
    SFZEGDef d;
    // Each point gives the time to reach it and its level. The first takes no time, so its 0.2 is
    // the starting level; the others take 64 samples each.
    d.points = {{0.0, 0.2, 0, kCurveLinear, {}, {}},
                {0.01, 1.0, 0, kCurveLinear, {}, {}},
                {0.01, 0.6, 0, kCurveLinear, {}, {}},
                {0.01, 0.0, 0, kCurveLinear, {}, {}}};
    // Points count from 0, so this is the third one, at 0.6. The last point is reached only after
    // the release.
    d.sustainPoint = 2;
    build(d, true);
    EXPECT_NEAR(eg.level, 0.2, 1e-7);
    std::vector<float> a = run(192);
    for (int k = 0; k < 64; ++k)
        ASSERT_NEAR(a[k], 0.2 + 0.8 * k / 64.0, 1e-6) << k;
    for (int k = 64; k < 128; ++k)
        ASSERT_NEAR(a[k], 1.0 - 0.4 * (k - 64) / 64.0, 1e-6) << k;
    EXPECT_NEAR(a[150], 0.6, 1e-6);
    EXPECT_EQ(eg.state, SFZLayerEG::Sustaining);
    eg.setState(SFZLayerEG::Releasing);
    std::vector<float> r = run(80);
    EXPECT_NEAR(r[32], 0.3, 1e-6);
    EXPECT_EQ(eg.state, SFZLayerEG::Finished);

    // A sustain point past the last point leaves the envelope unstarted.
    SFZEGDef late = d;
    late.sustainPoint = 9;
    SFZLayerEG idle;
    TestPool more(16);
    idle.setContext(&manager);
    idle.setDefinition(&late);
    // The build still reports success; the result is an envelope that renders silence and is
    // already finished.
    EXPECT_TRUE(idle.buildPoints(off, more));
    float buf[16];
    idle.render(buf, 16);
    EXPECT_EQ(buf[0], 0.0f);
    EXPECT_EQ(idle.state, SFZLayerEG::Finished);
}

TEST_F(EGFixture, ShortPoolTakesNothing)
{
    SFZEGDef d = straight();
    d.delay = 0.01f; // seven segments wanted
    TestPool small(6);
    eg.setContext(&manager);
    eg.setDefinition(&d);
    EXPECT_FALSE(eg.buildADSR(off, small));
    // A build that cannot have all its segments leaves the pool as it was and the envelope
    // finished.
    EXPECT_EQ(small.available(), 6u);
    EXPECT_EQ(eg.state, SFZLayerEG::Finished);

    SFZEGDef p;
    p.points.resize(3);
    SFZLayerEG pts;
    TestPool four(4);
    pts.setContext(&manager);
    pts.setDefinition(&p);
    EXPECT_FALSE(pts.buildPoints(off, four));
    EXPECT_EQ(four.available(), 4u);
}

TEST_F(EGFixture, DelayRampsToStartAndExtremeAttackStaysFinite)
{
    SFZEGDef d = straight();
    d.delay = 0.01f;
    d.start = 0.5f;
    // The attack time is far beyond any sample count and is held to kCurveMaxSamples. After 192
    // samples of it the level has hardly left 0.5.
    d.attack = 1e12f;
    d.attackShape = 1000.0f;
    d.attackCurve = kCurveExp0;
    build(d);
    std::vector<float> a = run(256);
    for (int k = 0; k < 64; ++k)
        ASSERT_NEAR(a[k], 0.5 * k / 64.0, 1e-6) << k;
    for (int k = 64; k < 256; ++k)
        ASSERT_TRUE(std::isfinite(a[k]) && std::fabs(a[k] - 0.5f) < 1e-6f) << k;
    // Segment 0 is the delay, so the attack is segment 1. It has run for 256 - 64 = 192 samples.
    EXPECT_EQ(eg.segments[1]->remaining, kCurveMaxSamples - 192);
}

TEST_F(EGFixture, DynamicDecayFollowsItsController)
{
    // decay_oncc1 moved halfway through the decay: the rest stretches to the new
    // time's share, and the ramp still lands on the sustain.
    SFZEGDef d = straight();
    d.dynamic = 1;
    d.decayCC[1] = SFZCCMod{0.01f, 0.0f, 0.0f, 0};
    manager.setController(1, 0.0f);
    build(d);
    // 160 samples are attack, hold and the first 32 of the decay's 64, which leaves the level at
    // 0.75.
    std::vector<float> a = run(160);
    ASSERT_NEAR(a[159], 1.0 - 0.5 * 31 / 64.0, 1e-6);
    manager.setController(1, 1.0f);
    manager.dispatchController(1);
    std::vector<float> b = run(96);
    // The decay time doubles to 128 samples. Half of it was still to come, so 64 samples now lead
    // from 0.75 to 0.5.
    for (int k = 0; k < 64; ++k)
        ASSERT_NEAR(b[k], 0.75 - 0.5 * k / 128.0, 1e-6) << k;
    EXPECT_NEAR(b[80], 0.5, 1e-6);
    EXPECT_EQ(eg.state, SFZLayerEG::Sustaining);
}
