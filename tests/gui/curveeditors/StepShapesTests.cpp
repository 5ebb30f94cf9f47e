// The shapes of the shape panel: the exact values each writes, the amplitude, what
// reaches the panel from the panel's role controls, and where nothing is written.
#include "StepEditorFixture.h"

#include "KV01ViewContainer1.h"

#include <TVK/TimeUtil.h>

using steptest::StepEditorTest;

namespace {

using StepShapes = StepEditorTest;

TEST_F(StepShapes, EachShapeWritesItsValues)
{
    struct Case {
        StepShape shape;
        int16_t lo, hi;
        std::vector<int> want;
    };
    // Both ends of a run are written: Triangle climbs from 0 to 63 in three gaps of 21, falls to
    // -64 over the next eight steps and returns to 0 over the last four, so 63 and -64 each stand
    // twice. SwitchUp holds the low bound for steps 0 to 7 and the high bound for 8 to 15.
    const std::vector<Case> cases = {
        {StepShape::RampUp, 0, 15, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {StepShape::RampDown, 0, 15, {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
        {StepShape::ConcaveUp, 0, 15, {1, 1, 1, 1, 2, 2, 2, 3, 4, 5, 6, 7, 8, 10, 12, 15}},
        {StepShape::ConvexUp, 0, 15, {0, 9, 10, 11, 12, 12, 13, 13, 13, 13, 14, 14, 14, 14, 14, 15}},
        {StepShape::Sine, 0, 15, {7, 10, 13, 14, 14, 13, 11, 9, 5, 3, 1, 0, 0, 1, 4, 7}},
        {StepShape::SwitchUp, -64, 63, {-64, -64, -64, -64, -64, -64, -64, -64, 63, 63, 63, 63, 63, 63, 63, 63}},
        {StepShape::Triangle, -64, 63, {0, 21, 42, 63, 63, 45, 27, 9, -9, -27, -45, -64, -64, -43, -22, 0}},
    };
    build();
    for (const Case& c : cases) {
        steps()->setValueRange(c.lo, c.hi, false);
        // 99 lies outside both ranges, so a step the shape left out would still show it and fail
        // the comparison.
        setFrame(std::vector<int>(16, 99));
        steps()->applyShape(int32_t(c.shape), 1.0);
        EXPECT_EQ(frameValues(16), c.want) << "shape " << int(c.shape) << " over " << c.lo << ".." << c.hi;
    }
}

TEST_F(StepShapes, AmplitudeScalesTowardZeroAndRandWithoutRandomnessIsTheMiddle)
{
    build();
    // Scaled values are cut, not rounded: step 15 comes to 15 * 0.5 = 7.5 and is stored as 7, step
    // 1 comes to 0.5 and is stored as 0.
    steps()->applyShape(int32_t(StepShape::RampUp), 0.5);
    EXPECT_EQ(frameValues(16), (std::vector<int>{0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7}));
    disableRandomness();
    // The middle of 0..15 is 7.5, cut to 7 in the same way.
    steps()->applyShape(int32_t(StepShape::Rand), 1.0);
    EXPECT_EQ(frameValues(16), std::vector<int>(16, 7));
}

// Frames too short for their runs: every divisor of a one-step run counts as 0, and
// inverted ranges or wild amplitudes only wrap the stored byte.
TEST_F(StepShapes, ShortFramesAndOddRangesNeverFail)
{
    build();
    for (uint16_t n : {1, 2, 3, 5}) {
        block.put<uint16_t>(36, n);
        // No values are compared in these loops: 4 lengths, 11 codes, 3 amplitudes and 4 ranges
        // make 528 calls that only have to return.
        for (int32_t code = 0; code <= 10; ++code)
            for (double amplitude : {1.0, 1e12, -3.0})
                for (auto [lo, hi] : {std::pair<int16_t, int16_t>{0, 15}, {20, -5}, {-128, 127}, {5, 5}}) {
                    steps()->setValueRange(lo, hi, false);
                    steps()->applyShape(code, amplitude);
                }
    }
    block.put<uint16_t>(36, 1);
    steps()->setValueRange(0, 15, false);
    steps()->applyShape(int32_t(StepShape::ConcaveUp), 1.0);
    EXPECT_EQ(block.step(0), 1) << "a one-step run takes its formula at the run's start";
}

TEST_F(StepShapes, NothingIsWrittenInBitModeWithoutABlockOrForAnUnknownCode)
{
    build();
    // RampUp would turn the nines into 0 to 15, so a write by one of the calls below would show.
    setFrame(std::vector<int>(16, 9));
    steps()->applyShape(11, 1.0);
    steps()->applyShape(-1, 1.0);
    steps()->applyProperties({{"BITMODE", "1"}});
    steps()->applyShape(int32_t(StepShape::RampUp), 1.0);
    EXPECT_EQ(frameValues(16), std::vector<int>(16, 9));
    steps()->attachSequence(nullptr);
    steps()->applyShape(int32_t(StepShape::RampUp), 1.0);
    EXPECT_EQ(frameValues(16), std::vector<int>(16, 9));
}

// The shape panel reports its role controls: a shape acts on the change to exactly 1,
// "amplitude" is remembered for the shapes after it.
TEST_F(StepShapes, RoleControlsOfTheShapePanelApplyShapes)
{
    build();
    KV01ViewContainer1Settings s;
    s.frame = frame;
    s.size = CRect(0, 250, 200, 300);
    auto* shapes = new KV01ViewContainer1(s, &recorder);
    panel->addView(shapes);
    shapes->setRoleControlListener(panel);
    auto* ramp = new steptest::Knob;
    auto* amplitude = new steptest::Knob;
    shapes->addView(ramp);
    shapes->addView(amplitude);
    shapes->bindRoleControl("rampDown", ramp);
    shapes->bindRoleControl("amplitude", amplitude);
    ramp->setValue(0.5f);
    EXPECT_EQ(block.step(0), 0) << "only exactly 1 applies the shape";
    // The amplitude has to be set before the button reaches 1, because the shape takes the value
    // remembered at that moment. RampDown starts at the top of the range, so step 0 gets 15 * 0.5
    // = 7.5, cut to 7; RampUp would leave 0 there at any amplitude.
    amplitude->setValue(0.5f);
    ramp->setValue(1.0f);
    EXPECT_EQ(block.step(0), 7);
    ramp->setValue(0.0f);
    EXPECT_EQ(block.step(0), 7) << "releasing the button does nothing";
    EXPECT_DOUBLE_EQ(panel->getAmplitude(), 0.5);
}

} // namespace
