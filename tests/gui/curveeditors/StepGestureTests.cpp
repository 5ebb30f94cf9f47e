// The step view's gestures and keys: the loop by Shift-drag and Alt-click with what the
// loop-point controls send, the handles, step modes, bit rows, the wheel, the cursor
// keys and the keyboard copy and paste.
#include "StepEditorFixture.h"

#include "CBitmap.h"

#include <TestEnv.h>

#include <cairo.h>

#include <limits>

using steptest::StepEditorTest;

namespace {

using StepGestures = StepEditorTest;

// The editor hears each loop-point control once per push: start, then end.
std::vector<std::pair<CControl*, float>> loopChanges(const steptest::Recorder& r, const CControl* a, const CControl* b)
{
    // Order and repeats are kept, so a caller can compare the whole list or look only at its last
    // two entries.
    std::vector<std::pair<CControl*, float>> out;
    for (const auto& change : r.changes)
        if (change.first == a || change.first == b)
            out.push_back(change);
    return out;
}

// The drag runs backwards, from step 5 over 3 to 2, so the loop has to come out sorted as 2..5.
TEST_F(StepGestures, ShiftDragSelectsTheLoopAndAltClickClearsIt)
{
    build();
    down(stepMiddle(5), above(50), kLButton | kShift);
    move(stepMiddle(3), above(50), kLButton | kShift);
    EXPECT_EQ(up(stepMiddle(2), above(50), kLButton | kShift), kMouseEventHandled);
    EXPECT_EQ(steps()->getLoopStart(), 2u);
    EXPECT_EQ(steps()->getLoopEnd(), 5u);
    auto sent = loopChanges(recorder, loopStart, loopEnd);
    // The moves may push pairs of their own, so only the last pair is compared. The ASSERT guards
    // the index size() - 2 below: with fewer than two entries the unsigned subtraction would wrap.
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[sent.size() - 2], std::make_pair(static_cast<CControl*>(loopStart), 2.0f));
    EXPECT_EQ(sent.back(), std::make_pair(static_cast<CControl*>(loopEnd), 5.0f));
    EXPECT_EQ(block.step(5), 0) << "a Shift-drag paints nothing";

    // Dropping what the drag sent lets the whole list be compared after the Alt-click: one pair,
    // with -1 as the pushed form of an unset point.
    recorder.changes.clear();
    // The result tells the framework that no move or release is wanted for this press, so no up()
    // follows. Step 9 lies outside the loop 2..5: the click need not hit the loop to clear it.
    EXPECT_EQ(down(stepMiddle(9), above(50), kLButton | kAlt), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_EQ(steps()->getLoopStart(), KV01StepEditor::kUnsetLoop);
    EXPECT_EQ(steps()->getLoopEnd(), KV01StepEditor::kUnsetLoop);
    sent = loopChanges(recorder, loopStart, loopEnd);
    EXPECT_EQ(sent, (std::vector<std::pair<CControl*, float>>{{loopStart, -1.0f}, {loopEnd, -1.0f}}));
}

TEST_F(StepGestures, WithoutLoopPointControlsNothingIsPushed)
{
    // Set before build(), which makes the panel from the fixture's settings.
    withLoopControls = false;
    build();
    down(stepMiddle(4), above(50), kLButton | kShift);
    up(stepMiddle(6), above(50), kLButton | kShift);
    EXPECT_EQ(steps()->getLoopEnd(), 6u);
    EXPECT_TRUE(recorder.changes.empty());
}

TEST_F(StepGestures, EngineValuesOfTheLoopPointControlsMoveTheLoop)
{
    build();
    // The end goes first, so the start of 4 already lies below it and neither value adjusts the
    // other.
    loopEnd->setValue(9);
    loopStart->setValue(4);
    EXPECT_EQ(steps()->getLoopStart(), 4u);
    EXPECT_EQ(steps()->getLoopEnd(), 9u);
    loopStart->setValue(12);
    EXPECT_EQ(steps()->getLoopEnd(), 12u) << "a start past the end raises the end";
    loopEnd->setValue(-1);
    EXPECT_EQ(steps()->getLoopEnd(), KV01StepEditor::kUnsetLoop);
    // Neither 1e30 nor NaN fits an integer step, and no position is expected for them. They only
    // have to pass the conversion; the check after them covers all the setValue() calls of this
    // test.
    loopStart->setValue(1e30f);
    loopStart->setValue(std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(recorder.changes.empty()) << "values from the engine are not sent back";
}

// Adds a real handle bitmap and a strip of 20 px below the steps area, y 190 to 210. The bitmap is
// 8 px high, so a press at y 194 meets a handle and one at 200 passes below the handles and takes
// the strip between them.
class StepHandles : public StepEditorTest {
public:
    void SetUp() override
    {
        StepEditorTest::SetUp();
        const std::string path = tessiv::test::testDir() + "/handle.png";
        // The 10 px width matters to the tests: half of it is the 5 in the expected handle
        // position. The image goes through a file because the bitmap is made from a path.
        cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 8);
        cairo_surface_write_to_png(image, path.c_str());
        cairo_surface_destroy(image);
        handle = new CBitmap(path);
        view.useLoopIndicators = true;
        view.loopingEnabled = true;
        view.loopIndicatorHandleLeft = handle;
        // Handles in the strip below the steps area, centred on their lines.
        view.size = CRect(10, 40, 350, 210);
    }
    void TearDown() override
    {
        // The base class tears down first, so the views that use the bitmap go before the test
        // gives up its own reference from new.
        StepEditorTest::TearDown();
        handle->dropReference();
    }
    // The tests draw before they ask for a handle's rect or press in the strip, and again once the
    // loop has moved, so that the handles match the current loop. No pixels are checked.
    void paint()
    {
        guitest::Canvas canvas(500, 400);
        steps()->draw(&canvas.context());
    }
    CBitmap* handle = nullptr;
};

TEST_F(StepHandles, HandlesDragTheLoopEndsAndTheWholeLoop)
{
    build();
    steps()->takeLoopStart(3);
    steps()->takeLoopEnd(6);
    paint();
    const CRect startHandle = steps()->getLoopStartHandleRect();
    // Step 3 begins at 20 + 3 * 20 = 80, its line sits one pixel further at 81, and half the
    // bitmap's width comes off: 76.
    EXPECT_DOUBLE_EQ(startHandle.left, 20 + 1 + 3 * 20 - 5) << "centred on the start line";
    EXPECT_DOUBLE_EQ(startHandle.top, 190);
    // The start handle dragged past the end does not move.
    down(startHandle.left + 5, 194);
    // Step 8 is past the loop end 6. The move is refused, not clamped to 6, and the drag stays
    // alive, so the next move to step 1 is still taken.
    move(stepMiddle(8), 194);
    EXPECT_EQ(steps()->getLoopStart(), 3u);
    move(stepMiddle(1), 194);
    up(stepMiddle(1), 194);
    EXPECT_EQ(steps()->getLoopStart(), 1u);
    paint();
    // The whole loop 1..6 by the strip between the handles, a step at a time to the left.
    down(stepMiddle(3), 200);
    // Mode 2 moves the whole loop; the end handle gives 1 in the next test, and -1 means that no
    // drag is running.
    EXPECT_EQ(steps()->getDragMode(), 2);
    move(stepMiddle(2), 200);
    EXPECT_EQ(steps()->getLoopStart(), 0u);
    EXPECT_EQ(steps()->getLoopEnd(), 5u);
    // Another step to the left would be -1..4. The whole move is refused, because holding only the
    // start at 0 would shorten the loop to 0..4.
    move(stepMiddle(1), 200);
    EXPECT_EQ(steps()->getLoopStart(), 0u) << "the loop stops at the frame's start";
    EXPECT_EQ(steps()->getLoopEnd(), 5u);
    up(stepMiddle(1), 200);
    EXPECT_EQ(steps()->getDragMode(), -1);
    EXPECT_EQ(loopStart->getValue(), 0);
    EXPECT_EQ(loopEnd->getValue(), 5);
}

TEST_F(StepHandles, ARightClickOnAHandleOpensItsMenuOnRelease)
{
    build();
    paint();
    // SetUp() gives only the left bitmap, yet the end handle has a rect that can be hit.
    const CRect end = steps()->getLoopEndHandleRect();
    EXPECT_EQ(down(end.left + 2, end.top + 2, kRButton), kMouseEventHandled);
    EXPECT_EQ(steps()->getDragMode(), 1);
    EXPECT_EQ(up(end.left + 2, end.top + 2, kRButton), kMouseEventHandled);
    EXPECT_EQ(steps()->getDragMode(), -1);
    EXPECT_EQ(down(stepMiddle(8), 100, kRButton), kMouseEventNotHandled) << "off the handles";
}

TEST_F(StepGestures, StepModesToggleOncePerDrag)
{
    build();
    // In this mode a click does not write the value under the pointer: it switches the step
    // between the top of the range, 15, and the bottom, 0.
    steps()->applyProperties({{"STEPMODES", "1"}});
    const double band = 115; // the middle of the steps area
    down(stepMiddle(2), band);
    EXPECT_EQ(block.step(2), 15);
    // Three pixels from the middle is still step 2. Without a memory of the steps already toggled,
    // each small move would flip the value back.
    move(stepMiddle(2) + 3, band);
    EXPECT_EQ(block.step(2), 15) << "one toggle per step and drag";
    up(stepMiddle(2), band);
    // A new press starts with a clean memory, so the same step toggles again.
    down(stepMiddle(2), band);
    EXPECT_EQ(block.step(2), 0);
    down(stepMiddle(3), 50);
    EXPECT_EQ(block.step(3), 0) << "outside the band nothing";
}

// Bit values 1, 2, 4 with row 2 exclusive, rows 10 px from the middle of the area.
TEST_F(StepGestures, BitRowsToggleBitsAndExclusiveRowsReplaceThem)
{
    view.bitMode = true;
    view.bitModeNumRows = 3;
    view.bitModeRowHeight = 10;
    view.bitModeBitValuePerRow = {1, 2, 4};
    view.bitModeExclusiveRows = {2};
    build();
    // Three rows of 10 px centred on 115 begin at 100, so row(2), the middle of the last row, is
    // 125.
    auto row = [](int r) { return 100.0 + 10 * r + 5; };
    // 3 holds the bits 1 and 2. The exclusive row replaces both with its 4, then the ordinary row
    // 0 adds its 1, which makes 5.
    setFrame({3});
    down(stepMiddle(0), row(2));
    up(stepMiddle(0), row(2));
    EXPECT_EQ(block.step(0), 4);
    down(stepMiddle(0), row(0));
    EXPECT_EQ(block.step(0), 5);
    // A hundred rows over three bit values: rows past the list neither draw nor edit.
    steps()->applyProperties({{"BITMODENUMROWS", "100"}});
    // A hundred rows take 1000 px, so they begin at -385. The middle of row 50 is at 120, inside
    // the area but without a bit value; row 0 is at -380, far above the area, and still edits.
    const double top = 115 - 500;
    down(stepMiddle(1), top + 10 * 50 + 5);
    EXPECT_EQ(block.step(1), 0);
    down(stepMiddle(1), top + 5);
    EXPECT_EQ(block.step(1), 1);
    // Drawing must stop at the three bit values too; taking a value for each of the hundred rows
    // would read past the list.
    guitest::Canvas canvas(500, 400);
    steps()->draw(&canvas.context());
}

TEST_F(StepGestures, TheWheelStepsAValueAndNeverClaimsTheEvent)
{
    build();
    setFrame({14, 0});
    // The second argument is the axis, 1 for vertical and 0 for horizontal. The result is 0
    // although the value changes from 14 to 15.
    EXPECT_EQ(steps()->onWheel(CPoint(stepMiddle(0), 100), 1, 1.0f, 0), 0);
    EXPECT_EQ(block.step(0), 15);
    steps()->onWheel(CPoint(stepMiddle(0), 100), 1, 1.0f, 0);
    EXPECT_EQ(block.step(0), 15) << "at the top nothing";
    steps()->onWheel(CPoint(stepMiddle(1), 100), 1, -1.0f, 0);
    EXPECT_EQ(block.step(1), 0) << "at the bottom nothing";
    steps()->onWheel(CPoint(stepMiddle(0), 100), 0, -1.0f, 0);
    EXPECT_EQ(block.step(0), 15) << "the horizontal wheel does not edit";
}

TEST_F(StepGestures, HoveringShowsTheValueAndLeavingClearsIt)
{
    build();
    setFrame({0, 0, 9});
    // No button is held, so this is hovering: the display is updated but the event is left to
    // others.
    EXPECT_EQ(move(stepMiddle(2), 100, 0), kMouseEventNotHandled);
    EXPECT_EQ(display->getText(), std::string("9"));
    CPoint p(0, 0);
    steps()->onMouseExited(p, 0);
    EXPECT_EQ(display->getText(), std::string(""));
}

TEST_F(StepGestures, AnInactiveViewOrOneWithoutABlockTakesNoEvents)
{
    // The first press meets a view without a block. arrive() then delivers one, so the second
    // refusal comes from setActive(false) alone.
    build(false);
    EXPECT_EQ(down(stepMiddle(1), 100), kMouseEventNotHandled);
    arrive();
    steps()->setActive(false);
    EXPECT_EQ(down(stepMiddle(1), 100), kMouseEventNotHandled);
    EXPECT_EQ(block.step(1), 0);
}

// ---- keys ---------------------------------------------------------------------------------

TEST_F(StepGestures, CursorKeysMoveWrapAndEdit)
{
    view.useKeys = true;
    build();
    setFrame({15, 3});
    // Key codes 11, 12, 13 and 14 are left, up, right and down. A result of 1 means handled, -1
    // not handled.
    EXPECT_EQ(key(12), -1) << "no cursor: up is not handled";
    EXPECT_EQ(key(11), 1);
    EXPECT_EQ(steps()->getCursorStep(), 15) << "left from no cursor goes to the last step";
    EXPECT_EQ(key(13), 1);
    EXPECT_EQ(steps()->getCursorStep(), 0) << "right on the last step wraps to 0";
    EXPECT_EQ(key(12), 1);
    EXPECT_EQ(block.step(0), 15) << "up at the top is handled and changes nothing";
    key(13);
    EXPECT_EQ(display->getText(), std::string("3"));
    key(14);
    EXPECT_EQ(block.step(1), 2);
    // From step 1 the first press reaches step 0 and the second wraps to 15.
    key(11);
    key(11);
    EXPECT_EQ(steps()->getCursorStep(), 15);
    // The frame holds 15, 2 and then zeros. Rotating brings the 0 of step 15 round to the front,
    // so no value is lost and Shift+Left can restore the frame.
    key(13, 0, 1);
    EXPECT_EQ(frameValues(3), (std::vector<int>{0, 15, 2})) << "Shift+Right rotates the frame right";
    key(11, 0, 1);
    EXPECT_EQ(frameValues(2), (std::vector<int>{15, 2})) << "Shift+Left rotates it back";
}

TEST_F(StepGestures, ControlOrCommandCAndVCopyAndPaste)
{
    view.useKeys = true;
    build();
    setFrame({1, 2, 3});
    // The arguments are key code, character and modifiers. Here the character is the control code
    // 3, not the letter, and both forms have to work.
    EXPECT_EQ(key(0, 3, 8), 1) << "Control+C as X11 gives it";
    // rfind() from position 0 can match only at the start, so this checks a prefix; the zeros of
    // the remaining steps follow it.
    EXPECT_EQ(clipboard().rfind("KV01StepEditor;1;2;3;", 0), 0u);
    // The paste goes into the frame on show, so the values land at ring index 16 and not at 0,
    // where they were copied.
    steps()->setFrameOffset(16);
    EXPECT_EQ(key(0, 'v', 4), 1) << "the command modifier";
    EXPECT_EQ(frameValues(3, 16), (std::vector<int>{1, 2, 3}));
    // 9 is Control's 8 with Shift's 1. The modifiers are compared as a whole, so an extra one
    // makes it another key.
    EXPECT_EQ(key(0, 'c', 9), -1) << "Shift+Control is another modifier";
    EXPECT_EQ(key(0, 'x', 8), -1);
}

TEST_F(StepGestures, KeysNeedUseKeys)
{
    build();
    EXPECT_EQ(key(13), -1);
    EXPECT_EQ(key(0, 'c', 8), -1);
}

} // namespace
