/*
 * Checks how a SlotDynamic turns an input value into a target and then glides there. init() maps
 * the input and sets the target; setTarget() arms a ramp without moving the value. update() then
 * advances by a block of samples and keeps the value from before in previous.
 */
#include "Dynamic.h"

#include <gtest/gtest.h>

using tessiv::Vexa::SlotDynamic;

TEST(SlotDynamic, InitMapsThroughTheCurveAndScale)
{
    SlotDynamic bipolar;
    bipolar.init(2, 0.5f, 100.0f);
    EXPECT_EQ(bipolar.target, 0.0f);
    EXPECT_EQ(bipolar.value, 0.0);

    SlotDynamic square;
    square.init(1, 0.5f, 1.0f); // k = floor(63.5 + 0.5) = 64
    // The input is rounded to 127 steps first, so 0.5 gives about 0.254 and not 0.25.
    EXPECT_EQ(square.target, static_cast<float>((64.0 / 127.0) * (64.0 / 127.0)));
    EXPECT_EQ(square.applied[0], square.target);
    square.init(7, 1.0f, 2.0f); // unknown kind keeps the square law
    EXPECT_EQ(square.target, 2.0f);
    square.init(7, 0.0f, 1.0f);
    EXPECT_EQ(square.target, 0.0f);
}

TEST(SlotDynamic, RampLastsTheGivenTimeAndEndsOnTarget)
{
    SlotDynamic d;
    d.mode = 1;
    d.base = 1.0;
    d.init(0, 1.0f, 1.0f);
    // 0.05 s at 44100 Hz is 2205 samples.
    d.setTarget(0.3f, 0.05f, 44100.0);
    EXPECT_EQ(d.rampRemaining, 2205);
    const double step = d.rampStep;
    d.update(256);
    EXPECT_EQ(d.rampRemaining, 1949);
    EXPECT_DOUBLE_EQ(d.rampValue, 1.0 + 256 * step);
    EXPECT_EQ(d.previous, 1.0);
    int left = 1949;
    // Seven passes take left from 1949 to 157, so the final block has less than 256 samples of
    // ramp to go.
    while (left > 256) {
        d.update(256);
        left -= 256;
        EXPECT_LT(d.value, d.previous);
    }
    d.update(256); // partial: only `left` samples remained
    EXPECT_EQ(d.rampRemaining, 0);
    EXPECT_EQ(d.value, static_cast<double>(0.3f));
    d.update(256);
    EXPECT_EQ(d.value, d.previous);
}

TEST(SlotDynamic, ZeroTimeMovesAtTheNextUpdate)
{
    SlotDynamic d; // additive, base 0
    d.init(0, 0.25f, 1.0f);
    d.update(64);
    d.setTarget(0.75f, 0.0f, 48000.0);
    EXPECT_EQ(d.value, 0.25);
    d.update(64);
    EXPECT_EQ(d.value, 0.75);
    EXPECT_EQ(d.previous, 0.25);
}
