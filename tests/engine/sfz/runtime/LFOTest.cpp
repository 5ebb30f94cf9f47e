/*
 * Checks the waveforms, phase, fade and delay of the layer LFO, and the way a layer variable
 * combines its controllers. An LFO or variable gets its context and definition first and is then
 * started, which sets its first value; process advances it by a number of frames and returns the
 * new value. Sample rate and controllers live in the manager they share.
 */
#include "ProbeManager.h"
#include "SFZLayerVAR.h"
#include "SharedTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tessiv::Vexa;

namespace {

struct LFOFixture : ::testing::Test {
    LFOFixture() { initSharedTables(); }

    // The two fields must agree: blockScale turns hertz times frames into steps of a 1024-step
    // cycle. At 48000 Hz, 480 frames of 1 Hz advance the phase by 10.24.
    void setRate(double rate)
    {
        manager.renderAudio.sampleRate = rate;
        manager.renderAudio.blockScale = 1024.0 / rate;
    }
    SFZLFODef wave(int32_t w, float freq)
    {
        SFZLFODef d;
        d.freq = freq;
        d.subs[0].wave = w;
        return d;
    }
    // The definition goes in by address, so callers keep it in a local for as long as the LFO
    // runs.
    void begin(const SFZLFODef& d)
    {
        lfo.setContext(&manager);
        lfo.setDefinition(&d);
        lfo.start();
    }

    ProbeManager manager;
    SFZLayerLFO lfo;
};

} // namespace

TEST(LFOWaves, TableValues)
{
    initSharedTables();
    // Each row gives a wave, a whole phase step, the fraction past it and the expected level. For
    // the triangle, step 10 plus 0.24 is 10.24 / 256 = 0.04. The pulse waves are probed at the
    // last high step and after it, as with 511 and 512 for wave 3.
    struct Row {
        int32_t wave;
        uint32_t i;
        double f;
        float want;
    } rows[] = {
        {0, 0, 0.0, 0.0f},        {0, 256, 0.0, 1.0f},   {0, 768, 0.0, -1.0f},    {0, 10, 0.24, 0.04f},
        {1, 256, 0.0, 1.0f},      {2, 767, 0.0, 1.0f},   {2, 768, 0.9, 0.0f},     {3, 511, 0.5, 1.0f},
        {3, 512, 0.0, 0.0f},      {4, 255, 0.0, 1.0f},   {5, 128, 0.0, 0.0f},     {6, 0, 0.0, -1.0f},
        {6, 1023, 0.0, 1.0f - 1.0f / 512}, {7, 0, 0.0, 1.0f}, {7, 512, 0.5, -1.0f / 1024},
    };
    for (const Row& r : rows)
        EXPECT_NEAR(lfoWaveValue(r.wave, r.i, r.f, nullptr), r.want, 1e-6) << r.wave << " " << r.i;
    EXPECT_EQ(lfoWaveValue(12, 5, 0.7, nullptr), randomTable[5]);
}

TEST_F(LFOFixture, TriangleAdvancesByFrequency)
{
    setRate(48000);
    SFZLFODef d = wave(0, 1.0f);
    begin(d);
    EXPECT_EQ(lfo.value, 0.0f);
    EXPECT_NEAR(lfo.process(480), 0.04f, 1e-6);
    EXPECT_NEAR(lfo.phases[0], 10.24f, 1e-4);

    // Sub-oscillators add up, each with its ratio, scale and offset.
    SFZLFODef two = wave(0, 1.0f);
    two.subCount = 2;
    // Wave 3 at twice the rate, scaled by 0.5 and shifted by 0.25. Its phase of 20.48 is still in
    // the high half, so it adds 0.75.
    two.subs[1] = SFZLFOSub{3, 2.0f, 0.5f, 0.25f};
    SFZLayerLFO both;
    both.setContext(&manager);
    both.setDefinition(&two);
    both.start();
    EXPECT_NEAR(both.process(480), 0.04f + 0.5f + 0.25f, 1e-6);
}

TEST_F(LFOFixture, FadeAndDelay)
{
    setRate(48000);
    SFZLFODef d = wave(3, 0.0f); // square at phase 0: a constant 1
    // One block of 480 frames is 0.01 of the one-second fade. The 121 blocks run well past its
    // end, where the gain must stop at exactly 1.
    d.fade = 1.0f;
    begin(d);
    EXPECT_EQ(lfo.value, 0.0f);
    EXPECT_NEAR(lfo.process(480), 0.01f, 1e-6);
    for (int b = 0; b < 120; ++b)
        lfo.process(480);
    EXPECT_EQ(lfo.fadeGain, 1.0f);
    EXPECT_EQ(lfo.process(480), 1.0f);

    setRate(44100);
    SFZLFODef late = wave(3, 0.0f);
    late.delay = 0.1f;
    SFZLayerLFO delayed;
    delayed.setContext(&manager);
    delayed.setDefinition(&late);
    delayed.start();
    // 0.1 s is 4410 frames, but the counter holds 4408. The block that uses up the last 8 still
    // returns 0, and the wave starts with the next one.
    EXPECT_EQ(delayed.delayCounter, 4408u);
    EXPECT_EQ(delayed.process(4400), 0.0f);
    EXPECT_EQ(delayed.process(8), 0.0f);
    EXPECT_EQ(delayed.process(8), 1.0f);
}

TEST_F(LFOFixture, HostileFrequenciesAndWavesStayDefined)
{
    setRate(48000);
    for (float f : {1e30f, std::numeric_limits<float>::infinity(), std::nanf("")}) {
        SFZLFODef d = wave(1, f);
        SFZLayerLFO l;
        l.setContext(&manager);
        l.setDefinition(&d);
        l.start();
        const float v = l.process(256);
        EXPECT_TRUE(std::isfinite(v)) << f;
        // The phase has to stay inside the 1024 steps of the cycle even when the frequency is
        // infinite or NaN.
        EXPECT_TRUE(l.phases[0] >= 0.0f && l.phases[0] < 1024.0f) << f;
    }

    // A wave controller pushing past the last wave lands on it.
    SFZLFODef d = wave(1, 0.0f);
    d.waveCC[1] = SFZCCMod{20.0f, 0.0f, 0.0f, 0};
    manager.setController(1, 1.0f);
    begin(d);
    EXPECT_EQ(lfo.wave0, 12);
}

TEST_F(LFOFixture, VariableCombinesControllers)
{
    SFZVARDef add, mult;
    mult.combine = VEXA_COMBINE_MULT;
    for (const SFZVARDef* d : {&add, &mult}) {
        SFZLayerVAR v;
        v.setContext(&manager);
        v.setDefinition(d);
        v.start();
        // Without controllers the value is the neutral element of the combination: 0 for a sum, 1
        // for a product.
        EXPECT_EQ(v.value, d == &add ? 0.0f : 1.0f);
    }
    SFZVARDef cc;
    cc.cc[1] = SFZCCMod{2.0f, 0.0f, 0.0f, 0};
    manager.setController(1, 0.25f);
    SFZLayerVAR v;
    v.setContext(&manager);
    v.setDefinition(&cc);
    v.start();
    EXPECT_NEAR(v.value, 0.5f, 1e-6);
    manager.setController(1, 0.5f);
    manager.dispatchController(1);
    EXPECT_NEAR(v.process(16), 1.0f, 1e-6);
    v.reset();
}
