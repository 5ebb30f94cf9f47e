/*
 * Checks the gains that controllers 7 and 10 produce and how they move when a controller changes.
 * A modulator takes its context and its value cells in setup, starts with the gains settled, and
 * after a dispatched change ramps them through successive update calls. Only then does apply
 * multiply audio by them, so update has to run before apply for a block.
 */
#include "ProbeManager.h"
#include "SFZCurves.h"
#include "SharedTables.h"
#include "VolModulator.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tessiv::Vexa;

namespace {
struct VolFixture : ::testing::Test {
    VolFixture()
    {
        // Both tables are filled before a modulator is set up, and the sample rate sets how many
        // frames the smoothing lasts.
        initSharedTables();
        initSFZCurveTables();
        manager.renderAudio.sampleRate = 44100.0;
    }
    // Runs blocks of 256 until the gains settle; returns how many blocks moved.
    int settle(VolModulator& v)
    {
        int moved = 0;
        // update returns whether the gains moved in that block; the limit of 20 blocks ends the
        // loop even if they never settle.
        for (int b = 0; b < 20; ++b)
            moved += v.update(256);
        return moved;
    }
    ProbeManager manager;
    float live7 = 0, default7 = 0, live10 = 0, default10 = 0;
};
} // namespace

TEST_F(VolFixture, VolumeStartsAtHundredAndRampsChanges)
{
    VolModulator v;
    v.setModContext(&manager);
    manager.setController(7, 100.0f / 127.0f);
    v.setup(&live7, &default7, 1.0);
    EXPECT_EQ(live7, float(100.0 / 127.0));
    // The gain is the square of the controller value: (100 / 127)² is about 0.62.
    EXPECT_NEAR(v.volume.applied[0], (100.0 / 127) * (100.0 / 127), 1e-6);
    EXPECT_FALSE(v.update(256));

    manager.setController(7, 1.0f);
    manager.dispatchController(7);
    // 2205 frames are 50 ms at 44100 Hz, and 2205 / 256 = 8.6, so the ninth block finishes the
    // ramp.
    EXPECT_EQ(settle(v), 9); // 2205 frames of smoothing in 256-frame blocks
    EXPECT_NEAR(v.volume.applied[0], 1.0, 1e-6);

    // A ramped block runs from the previous gain to the new one.
    manager.setController(7, 0.0f);
    manager.dispatchController(7);
    ASSERT_TRUE(v.update(256));
    // In a moving block applied[2] is the gain at its start and applied[0] the gain at its end, so
    // frame 128 of 256 lies halfway.
    const float from = v.volume.applied[2], to = v.volume.applied[0];
    std::vector<float> in(256, 1.0f), l(256), r(256);
    float* ins[1] = {in.data()};
    float* outs[2] = {l.data(), r.data()};
    v.apply(outs, ins, 256, 1, true);
    EXPECT_FLOAT_EQ(l[0], from);
    EXPECT_NEAR(l[128], from + (to - from) * 0.5f, 1e-5);
    EXPECT_EQ(l[200], r[200]);
    v.release();
}

TEST_F(VolFixture, PanLawAndVolumeBoost)
{
    VolPanModulator v;
    v.setModContext(&manager);
    manager.setController(7, 100.0f / 127.0f);
    manager.setController(10, 64.0f / 127.0f);
    v.setup(&live7, &default7, &live10, &default10);
    EXPECT_NEAR(v.volume.applied[0], VolPanModulator::kBaseGain * (100.0 / 127) * (100.0 / 127), 1e-6);
    // Controller value 64 is the centre: both sides get the square root of one half, so their
    // powers add up to 1.
    EXPECT_EQ(v.pan.applied[0], 0.70710677f);
    EXPECT_EQ(v.pan.applied[1], 0.70710677f);

    struct Case { float cc; float left, right; } cases[] = {{0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 1.0f}};
    for (const Case& c : cases) {
        manager.setController(10, c.cc);
        manager.dispatchController(10);
        EXPECT_GT(settle(v), 0);
        EXPECT_NEAR(v.pan.applied[0], c.left, 1e-6) << c.cc;
        EXPECT_NEAR(v.pan.applied[1], c.right, 1e-6) << c.cc;
    }
    // Settled: constant gains, stereo in to stereo out.
    EXPECT_FALSE(v.update(64));
    std::vector<float> a(64, 0.5f), b(64, 0.25f), l(64), r(64);
    float* ins[2] = {a.data(), b.data()};
    float* outs[2] = {l.data(), r.data()};
    v.apply(outs, ins, 64, 2, false);
    // The last case left the pan hard right, so the right input passes at the volume gain and the
    // left output is silent.
    EXPECT_NEAR(r[10], 0.25f * v.volume.applied[0], 1e-6);
    EXPECT_NEAR(l[10], 0.0f, 1e-6);
    v.release();
}
