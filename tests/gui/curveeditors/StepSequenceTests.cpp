// The step block as the editor keeps it: a fresh block's header, the store rule of
// painted steps, the ring, what a bad block is repaired to, value ranges, loops and the
// clipboard texts.
#include "StepEditorFixture.h"

#include <climits>
#include <limits>

using steptest::StepEditorTest;

namespace {

using StepBlock = StepEditorTest;

// The values put in beforehand tell apart what the editor resets from what it leaves. The range
// lies at offsets 32 and 34, and the steps begin after a header of 64 bytes, so an empty block has
// size 64.
TEST_F(StepBlock, AFreshBlockGetsTheViewsRangeAndCountAndLosesItsNewFlag)
{
    block.header()->flags = stepblock::kFlagNew | 0x40;
    block.put<int32_t>(8, 7);
    block.setStep(100, 9);
    build();
    EXPECT_EQ(block.size(), 64);
    EXPECT_EQ(block.highest(), 0);
    EXPECT_EQ(block.at<int16_t>(32), 0);
    EXPECT_EQ(block.at<int16_t>(34), 15);
    EXPECT_EQ(block.count(), 16);
    // The new flag has gone and 0x10 is set, while 0x40, which the editor has no part in,
    // survives.
    EXPECT_EQ(block.flags(), 0x10u | 0x40u);
    EXPECT_EQ(block.step(100), 0);
    EXPECT_EQ(block.at<int32_t>(8), 7) << "the other header fields stay";
}

TEST_F(StepBlock, ALoadedBlockIsTakenAsItIs)
{
    // Both flags are set, and loaded wins: otherwise the block would be reset and step 3 cleared
    // as in the test above.
    block.header()->flags = stepblock::kFlagNew | stepblock::kFlagLoaded;
    block.put<uint16_t>(36, 32);
    block.setStep(3, 7);
    build();
    EXPECT_EQ(block.step(3), 7);
    EXPECT_EQ(steps()->getNumSteps(), 32u) << "the frame follows the block's count";
}

// A click 44 px above the bottom of step 5 rounds 4.4 + 0.5 down to 4; 45 px gives 5;
// below the area the lowest value, above it the highest.
TEST_F(StepBlock, PaintingWritesTheValueUnderThePointerWithTheStoreRule)
{
    build();
    struct Case {
        double y;
        int value;
    };
    // The last two heights lie outside the area, which runs from y 40 to 190. The last case also
    // leaves 15 in step 5, and the check of the raw byte below relies on that.
    for (const Case& c : {Case{above(44), 4}, Case{above(45), 5}, Case{250, 0}, Case{35, 15}}) {
        down(stepMiddle(5), c.y);
        up(stepMiddle(5), c.y);
        EXPECT_EQ(block.step(5), c.value) << "y " << c.y;
    }
    // Steps are single bytes after the 64-byte header, so step 5 is byte 69 and the used size is
    // 64 + 5 + 1 = 70.
    EXPECT_EQ(block.bytes[69], 15);
    EXPECT_EQ(block.highest(), 5);
    EXPECT_EQ(block.size(), 70);
    EXPECT_TRUE(block.flags() & stepblock::kFlagChanged);
    down(stepMiddle(2), above(30));
    EXPECT_EQ(block.step(2), 3);
    EXPECT_EQ(block.highest(), 5) << "a lower index leaves the highest index";
    EXPECT_EQ(block.size(), 70);
    EXPECT_EQ(display->getText(), std::string("3")) << "the value display shows the painted value";
}

TEST_F(StepBlock, ControlClickWritesTheDefaultWithinTheRange)
{
    // The default lies below the range, so the click has to write the nearest allowed value, 2.
    // The pointer's height, which would give another value, plays no part.
    view.vdefault = -4;
    view.vmin = 2;
    build();
    down(stepMiddle(1), above(100), kLButton | kControl);
    EXPECT_EQ(block.step(1), 2);
}

TEST_F(StepBlock, AFastDragFillsTheStepsItSkipped)
{
    build();
    down(stepMiddle(2), above(70));
    // One move jumps from step 2 to step 6, as a quick hand does; steps 3 to 5 receive no event of
    // their own and still have to be written.
    move(stepMiddle(6), above(70));
    EXPECT_EQ(frameValues(8), (std::vector<int>{0, 0, 7, 7, 7, 7, 7, 0}));
    // Step 20 lies beyond the sixteen steps. The right edge ignores the pointer while the left
    // edge, tested next, holds it to step 0.
    move(stepMiddle(20), above(20));
    EXPECT_EQ(block.step(6), 7) << "right of the last step nothing changes";
    move(5, above(20));
    EXPECT_EQ(block.step(0), 2) << "left of the area paints step 0";
}

// A frame of 8 steps at 16380 wraps: steps 4..7 are ring indices 0..3.
TEST_F(StepBlock, AFrameNearTheEndOfTheRingWraps)
{
    view.numSteps = 8;
    // Narrowed to 160 px so that eight steps keep the width of 20 px that the clicks below count
    // on.
    view.stepsArea = CRect(20, 40, 180, 190);
    build();
    block.put<uint16_t>(36, 8);
    steps()->setFrameOffset(16380);
    for (int i = 0; i < 8; ++i) {
        // Step i is painted with the value i + 1, so each value tells which step it came from.
        // Ring index 16380 + 4 is 16384, which wraps to 0, and 5 has to appear there.
        down(20 + 20 * i + 10, above(10 * (i + 1)));
        up(20 + 20 * i + 10, above(10 * (i + 1)));
    }
    EXPECT_EQ(frameValues(4, 16380), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(frameValues(4, 0), (std::vector<int>{5, 6, 7, 8}));
    EXPECT_EQ(block.highest(), 16383);
    // The largest possible size: 64 bytes of header and all 16384 steps.
    EXPECT_EQ(block.size(), 16448);
    // The ramp rises from 0 to 15 over seven intervals and is cut down to whole numbers: step 4 is
    // 4 * 15 / 7 = 8.57, so 8, and step 7 reaches 15.
    steps()->applyShape(int32_t(StepShape::RampUp), 1.0);
    EXPECT_EQ(frameValues(4, 0), (std::vector<int>{8, 10, 12, 15})) << "shapes wrap the same way";
}

// Counts and indices from a saved state, the engine or a paste are held to the ring.
TEST_F(StepBlock, ABadCountOrHighestIndexIsRepairedOnArrival)
{
    struct Case {
        uint16_t count, highest;
        uint16_t wantCount, wantHighest;
        int32_t wantSize;
    };
    // The count is held to 1..16384 and the highest index to 16383. In the second case the index 3
    // is already valid, so the size of 64 is left alone; in the third the index is repaired and
    // the size follows it to 64 + 16384.
    for (const Case& c : {Case{0, 0, 1, 0, 64}, Case{65535, 3, 16384, 3, 64}, Case{16, 40000, 16, 16383, 16448}}) {
        SCOPED_TRACE(c.count);
        block.header()->flags = stepblock::kFlagLoaded;
        block.header()->size = 64;
        block.put<uint16_t>(36, c.count);
        block.put<uint16_t>(38, c.highest);
        // The first case builds the panel, and the later ones send the same block again, so repair
        // is tested both on a first and on a repeated arrival.
        if (!panel)
            build();
        else
            arrive();
        EXPECT_EQ(block.count(), c.wantCount);
        EXPECT_EQ(block.highest(), c.wantHighest);
        EXPECT_EQ(block.size(), c.wantSize);
        EXPECT_EQ(steps()->getNumSteps(), c.wantCount) << "the frame follows the repaired count";
        down(stepMiddle(0), above(50));
        move(stepMiddle(3), above(50));
        up(stepMiddle(3), above(50));
        EXPECT_LE(block.size(), 16448);
        // These calls have no expected values. They send each kind of access across the repaired
        // block, where a count or index left unrepaired would reach past the ring.
        steps()->clearSteps();
        steps()->rotateSteps(1);
        steps()->applyShape(int32_t(StepShape::Sine), 1.0);
        steps()->copyToClipboard(0);
    }
}

TEST_F(StepBlock, ValueRangeClampsTheFrameAndMayStoreTheRange)
{
    build();
    block.put<uint16_t>(36, 4);
    // The raw values go in without a check, so -3 and 20 lie outside the range and show the
    // clamping.
    setFrame({-3, 7, 20, 15});
    steps()->setValueRange(0, 15, true);
    EXPECT_EQ(frameValues(4), (std::vector<int>{0, 7, 15, 15}));
    EXPECT_EQ(block.at<int16_t>(34), 15);
    setFrame({-3, 7, 20, 15});
    // The lower bound is applied first and the upper one last: -3 becomes 10 and then 5. All four
    // values end at 5, whatever they were.
    steps()->setValueRange(10, 5, false);
    EXPECT_EQ(frameValues(4), (std::vector<int>{5, 5, 5, 5})) << "an inverted range writes its top";
}

TEST_F(StepBlock, ClearingWritesTheDefaultOverTheFrameOnly)
{
    view.vdefault = 3;
    build();
    // Twenty values are written for a frame of sixteen, so index 16 shows whether clearing runs
    // past the frame.
    setFrame(std::vector<int>(20, 9));
    steps()->clearSteps();
    EXPECT_EQ(frameValues(17), (std::vector<int>{3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 9}));
}

// Loop changes of the frame size: growing from 16 to 32, shrinking from 32 to 16.
TEST_F(StepBlock, TheLoopIsFittedToANewStepCount)
{
    build();
    struct Case {
        uint32_t from, to;
        uint64_t start, end;
        uint64_t wantStart, wantEnd;
    };
    const uint64_t unset = KV01StepEditor::kUnsetLoop;
    // Growing gives the whole new frame whatever the loop was, even 2..5 or unset. Shrinking keeps
    // a loop that fits, pulls in an end that alone lies outside, so 2..20 becomes 2..15, and
    // resets to the whole frame when the start is outside too.
    for (const Case& c : {Case{16, 32, 0, 15, 0, 31}, Case{16, 32, 2, 5, 0, 31}, Case{16, 32, unset, unset, 0, 31},
                          Case{32, 16, 20, 30, 0, 15}, Case{32, 16, 2, 20, 2, 15}, Case{32, 16, 3, 7, 3, 7}}) {
        // The false flag changes the count without fitting the loop, so that the case's own loop
        // can be set before the change under test.
        steps()->setNumSteps(c.from, false);
        steps()->takeLoopStart(c.start);
        steps()->takeLoopEnd(c.end);
        steps()->setNumSteps(c.to, true);
        EXPECT_EQ(steps()->getLoopStart(), c.wantStart) << c.from << "->" << c.to << " " << c.start << ".." << c.end;
        EXPECT_EQ(steps()->getLoopEnd(), c.wantEnd) << c.from << "->" << c.to << " " << c.start << ".." << c.end;
    }
    EXPECT_EQ(block.count(), 16) << "the block's count follows";
    // The last case fits already and leaves 3..7 in the view without pushing it, so the controls
    // still show 0 and 15 from earlier cases.
    EXPECT_EQ(loopStart->getValue(), 0) << "fitted loop points reach the loop-point controls";
    EXPECT_EQ(loopEnd->getValue(), 15);
}

TEST_F(StepBlock, LoopPointsUnsetAndLimitTheirModulatedPositions)
{
    build();
    // The order of calls matters in this test: an end can stand unset beside a start, but
    // unsetting the start takes the end with it, so both are set again before the modulated
    // positions are tried.
    steps()->setLoopStart(2);
    steps()->setLoopEnd(6);
    steps()->setLoopEnd(-1);
    EXPECT_EQ(steps()->getLoopStart(), 2u);
    EXPECT_EQ(steps()->getLoopEnd(), KV01StepEditor::kUnsetLoop) << "unsetting the end leaves the start";
    steps()->setLoopEnd(6);
    steps()->setLoopStart(-1);
    EXPECT_EQ(steps()->getLoopEnd(), KV01StepEditor::kUnsetLoop) << "unsetting the start unsets the end";
    steps()->setLoopStart(2);
    steps()->setLoopEnd(6);
    // Modulated positions are held within the loop 2..6, and the loop itself does not move. 9.5 is
    // shown at 6, and the huge negative end below at 2.
    steps()->setLoopStartModValue(9.5f);
    EXPECT_EQ(steps()->getLoopStartMod(), 6u) << "a modulated start above the end shows at the end";
    steps()->setLoopEndModValue(-1e30f);
    EXPECT_EQ(steps()->getLoopEndMod(), 2u) << "a modulated end below the start shows at the start";
    // NaN has no place in the loop and no position is expected for it; the start that follows must
    // still be limited to 6.
    steps()->setLoopEndModValue(std::numeric_limits<float>::quiet_NaN());
    steps()->setLoopStartModValue(1e30f);
    EXPECT_EQ(steps()->getLoopStartMod(), 6u);
}

TEST_F(StepBlock, LoopModesHideTheIndicatorsOnlyWithAList)
{
    build();
    // The state is remembered and not assumed, because the point is only that mode 3 does not
    // change it.
    const bool before = steps()->getLoopIndicatorsShown();
    steps()->setLoopMode(3);
    EXPECT_EQ(steps()->getLoopIndicatorsShown(), before) << "an empty list changes nothing";
    view.useLoopIndicators = true;
    view.loopIndicatorsInvisibleLoopModeValues = {0, 2};
    // The list is a view setting, so the old panel is removed and a new one built with it.
    frame->removeView(panel);
    build();
    // takeLoopStart() accepts 40 in a frame of 16 steps as it is. The point is brought back to 0
    // by the time the indicators are shown.
    steps()->takeLoopStart(40);
    steps()->setLoopMode(2);
    EXPECT_FALSE(steps()->getLoopIndicatorsShown());
    steps()->setLoopMode(1);
    EXPECT_TRUE(steps()->getLoopIndicatorsShown());
    EXPECT_EQ(steps()->getLoopStart(), 0u) << "a start past the frame comes back into it";
}

// ---- clipboard texts ---------------------------------------------------------------------

TEST_F(StepBlock, TheShortAndExtendedTextsCarryTheFrame)
{
    build();
    block.put<uint16_t>(36, 4);
    steps()->setNumSteps(4, false);
    setFrame({0, 5, -3, 12});
    // A loop mode of -1 asks for the short text, which holds only the steps. The -3 is outside the
    // range 0..15 and is copied as stored.
    steps()->copyToClipboard(-1);
    EXPECT_EQ(clipboard(), "KV01StepEditor;0;5;-3;12;");
    setFrame({0, 5, 3, 12});
    steps()->takeLoopStart(0);
    steps()->takeLoopEnd(3);
    // The mode 2 becomes the fifth field, after range 0;15 and count 4. Then come the loop 0;3 and
    // the four values.
    steps()->copyToClipboard(2);
    EXPECT_EQ(clipboard(), "KV01StepEditorEx;0;15;0;4;2;0;3;0;5;3;12;");
    // Unsetting the start unsets the end as well, so both loop fields below carry the number that
    // stands for an unset point.
    steps()->setLoopStart(-1);
    steps()->copyToClipboard(0);
    EXPECT_EQ(clipboard(), "KV01StepEditorEx;0;15;0;4;0;2147483647;2147483647;0;5;3;12;");
}

TEST_F(StepBlock, CopyToCBExWithoutALoopModeControlGivesTheShortText)
{
    // No control has the loop mode role, so the extended text would have no mode to carry and the
    // copy falls back to the short one.
    build();
    auto* button = new steptest::Knob;
    panel->addView(button);
    panel->setRoleControl("copyToCBEx", button);
    setFrame({1, 2});
    button->setValue(1);
    panel->valueChanged(button);
    EXPECT_EQ(clipboard().rfind("KV01StepEditor;1;2;", 0), 0u) << clipboard();
    EXPECT_EQ(recorder.changes.back().first, button) << "the button is passed on";
}

TEST_F(StepBlock, PastingReadsBothTexts)
{
    build();
    // The cases build on each other: the third leaves a frame of one step, and the two refused
    // texts after it have to keep that count. In the second case 64 becomes 64 * 15 / 127 = 7.56,
    // rounded to 8; in the first, 99 and -99 are clamped to 15 and 0.
    struct Case {
        const char* text;
        std::vector<int> want;
        uint64_t wantSteps;
    };
    for (const Case& c : {
             Case{"KV01StepEditor;5;99;-99;", {5, 15, 0}, 16},
             // Rescaled from 0..127 into 0..15.
             Case{"KV01StepEditorEx;0;127;0;16;-1;0;0;127;64;0;", {15, 8, 0}, 16},
             // One value wide and no steps: the values come as they are, the frame holds one step.
             Case{"KV01StepEditorEx;5;5;0;0;-1;0;0;7;-2;", {7, -2}, 1},
             Case{"KV01StepEditorEx;0;15;0;4;", {7, -2}, 1},
             Case{"something;1;2;", {7, -2}, 1},
         }) {
        setFrame({0, 0, 0});
        // Known values for the extended and unknown texts: a text that is refused must leave 7 and
        // -2 standing.
        setFrame({7, -2});
        if (std::string(c.text).rfind("KV01StepEditor;", 0) == 0)
            setFrame({0, 0, 0});
        clipboard() = c.text;
        steps()->pasteFromClipboard();
        EXPECT_EQ(frameValues(int(c.want.size())), c.want) << c.text;
        EXPECT_EQ(steps()->getNumSteps(), c.wantSteps) << c.text;
        EXPECT_EQ(block.count(), c.wantSteps) << c.text;
    }
}

// The pasted count of 8 has to be in force before the loop 1..4 is judged against the frame. Mode
// 2 is not in the list of modes that hide the indicators, so the loop stays on show.
TEST_F(StepBlock, AnExtendedPasteSetsTheLoopAndItsControls)
{
    view.loopIndicatorsInvisibleLoopModeValues = {1};
    build();
    clipboard() = "KV01StepEditorEx;0;15;0;8;2;1;4;1;2;3;4;5;6;7;8;";
    steps()->pasteFromClipboard();
    EXPECT_EQ(steps()->getNumSteps(), 8u);
    EXPECT_EQ(steps()->getLoopStart(), 1u);
    EXPECT_EQ(steps()->getLoopEnd(), 4u);
    // The controls have to follow the paste, or they would keep showing the loop from before it.
    EXPECT_EQ(loopStart->getValue(), 1);
    EXPECT_EQ(loopEnd->getValue(), 4);
    EXPECT_EQ(frameValues(8), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
}

} // namespace
