/*
 * Checks two layer effects, stereo width and bit or rate reduction, on short buffers that are
 * processed in place. setup reads the region and prepares the SFZDynamic targets, and the process
 * calls then work from these targets. The targets need their manager as context before setup.
 */
#include "ProbeManager.h"
#include "SFZLayerEffect.h"
#include "SFZRegion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace tessiv::Vexa;

TEST(LayerWidth, MixesThePair)
{
    ProbeManager m;
    // Width 1 keeps the pair, 0 puts the mean in both channels, -1 swaps them, and 0.5 mixes 0.75
    // of a channel with 0.25 of the other.
    for (float w : {1.0f, 0.0f, -1.0f, 0.5f}) {
        SFZRegion region;
        region.width = w;
        SFZDynamic target;
        target.setModContext(&m);
        sfzLayerWidth.setup(region, 60, &target);
        float l[4] = {1.0f, 0.5f, -0.25f, 0.0f}, r[4] = {0.0f, 0.25f, 0.75f, -1.0f};
        float l0[4], r0[4];
        std::copy(l, l + 4, l0);
        std::copy(r, r + 4, r0);
        sfzLayerWidth.processStereo(l, r, 4, &target);
        const double a = 0.5 + 0.5 * w, b = 0.5 * (1 - w);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(l[i], a * l0[i] + b * r0[i], 1e-7) << w;
            EXPECT_NEAR(r[i], a * r0[i] + b * l0[i], 1e-7) << w;
        }
    }
}

TEST(LayerBitReduction, QuantisesAndHolds)
{
    // bitred 1: a shift of 15, every sample a multiple of 32768 / 32767.
    EXPECT_FLOAT_EQ(bitReduce(0.9f, 15), 0.0f);
    // The shift rounds toward minus infinity: -0.5 becomes -16383, which falls to -32768, while
    // 0.9 falls to 0.
    EXPECT_FLOAT_EQ(bitReduce(-0.5f, 15), -32768.0f / 32767.0f);
    EXPECT_FLOAT_EQ(bitReduce(0.5f, 0), float(16383 / 32767.0));
    // Saturated, not undefined, for samples a ringing filter can produce.
    EXPECT_TRUE(std::isfinite(bitReduce(1e9f, 0)));
    EXPECT_FLOAT_EQ(bitReduce(1e9f, 0), float(2147483647.0 * 3.0518509e-05));
    EXPECT_EQ(bitReduce(std::numeric_limits<float>::quiet_NaN(), 3), 0.0f);
    EXPECT_LT(bitReduce(-std::numeric_limits<float>::infinity(), 0), 0.0f);

    // decim 0.5 at 48000 Hz: 101-sample steps, carried across blocks; the count
    // starts at 0, so the first 100 samples repeat the (silent) held value.
    ProbeManager m;
    m.renderAudio.sampleRate = 48000.0;
    SFZRegion region;
    region.decim = 0.5f;
    SFZDynamic targets[2];
    targets[0].setModContext(&m);
    targets[1].setModContext(&m);
    sfzLayerBRD.setup(region, 60, targets);
    EXPECT_FLOAT_EQ(targets[0].applied[0], 100.0f);
    std::vector<float> x(256);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = float(i) / 256.0f;
    std::vector<float> y = x;
    // The split at 64 falls inside the first hold, so the count must survive from one call to the
    // next.
    sfzLayerBRD.processMono(y.data(), 64, targets);
    sfzLayerBRD.processMono(y.data() + 64, 192, targets);
    // Samples 100 to 200 repeat x[100] and 201 to 255 repeat x[201]. For i = 250, 150 / 101 is 1,
    // which gives 100 + 101 = 201.
    for (size_t i = 0; i < y.size(); ++i)
        ASSERT_EQ(y[i], i < 100 ? 0.0f : bitReduce(x[100 + (i - 100) / 101 * 101], 0)) << i;

    // Stereo keeps both channels in step; decim 0 quantises every sample.
    SFZRegion plain;
    plain.bitred = 1.0f;
    SFZDynamic t2[2];
    t2[0].setModContext(&m);
    t2[1].setModContext(&m);
    sfzLayerBRD.setup(plain, 60, t2);
    float l[4] = {0.1f, -0.6f, 0.99f, -1.0f}, r[4] = {-0.1f, 0.6f, -0.99f, 1.0f};
    sfzLayerBRD.processStereo(l, r, 4, t2);
    for (int i = 0; i < 4; ++i) {
        // Scaled back by 32767, each output must be a whole multiple of 32768, here 0 or -32768.
        EXPECT_EQ(std::fmod(std::fabs(l[i] * 32767.0f), 32768.0f), 0.0f) << i;
        EXPECT_EQ(std::fmod(std::fabs(r[i] * 32767.0f), 32768.0f), 0.0f) << i;
    }
}
