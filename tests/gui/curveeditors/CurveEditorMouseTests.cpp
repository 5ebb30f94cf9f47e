// Editing a curve with the mouse on an off-screen frame: inserting and deleting by
// double-click, dragging breakpoints, curvatures and loop indicators, the readout,
// typed values, the wheel; and lists or loop points the block and the engine make
// larger than the view's tables.
#include "CurveTestSupport.h"

#include "CNumEdit.h"
#include "CTextLabel.h"
#include "DummyCControl.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace curvetest;

namespace {

// Geometry of the fixture view: 0.01 s per pixel, time 0 at x 6 (+0.1 px for the
// start's minimal time), level v at y 4 + 184 (1 - v).
double xOf(double seconds) { return 6.1 + seconds * 100.0; }
// Inverse of the view's level mapping with the 4 px handle inset: level 0.6 lies at y 77.6. Used
// to aim at handles.
double yOf(double level) { return 4 + 184 * (1 - level); }

class CurveMouse : public ::testing::Test {
public:
    void SetUp() override
    {
        fillDefault(block);
        f.deliver(block);
        f.paint();
    }
    // Sums the block's current float times, so the result can differ from a round number in the
    // last digits; compare it with a tolerance.
    double total()
    {
        double t = 0;
        for (uint32_t i = 0; i < block.count(); ++i)
            t += block.at(i).time;
        return t;
    }

    OnFrame f;
    Block block;
};

TEST_F(CurveMouse, DoubleClickInsertsABreakpointWhereTheTimeFalls)
{
    // An insertion reads x directly as time: 150 px x 0.01 = 1.5 s, between the breakpoints at 1.0
    // and 2.0 s. The level is 1 - 96 / 192 = 0.5.
    f.doubleClick(150, 96);
    ASSERT_EQ(block.count(), 6u);
    // A block is 36 bytes plus 16 per breakpoint: 36 + 6 x 16 = 132. The size has to follow every
    // change of the count.
    EXPECT_EQ(block.get()->size, 132);
    EXPECT_NEAR(block.at(4).time, 0.5, 0.01);
    EXPECT_NEAR(block.at(4).level, 0.5, 0.01);
    EXPECT_EQ(block.at(4).type, 255);
    EXPECT_NEAR(block.at(5).time, 0.5, 0.01) << "the next breakpoint keeps its place on the axis";
    EXPECT_EQ(f.view->getLastHitIndex(), 4);
    // The only announcement since the set-up, so one insertion is one message, and delivering and
    // painting sent none.
    ASSERT_EQ(block.server.calls.size(), 1u);
    EXPECT_EQ(block.server.calls[0].kind, 2u);

    // 3.5 s is past the end at 2.0 s, so the breakpoint is appended with the remaining 1.5 s as
    // its time.
    f.doubleClick(350, 100);
    EXPECT_EQ(block.count(), 7u);
    EXPECT_NEAR(block.at(6).time, 1.5, 0.01) << "past the last breakpoint";
}

TEST_F(CurveMouse, InsertingShiftsTheLoopIndicesBehindIt)
{
    // The two ends follow different rules. The end moves when it is at or behind the new index,
    // the start only when it is behind it: inserting at 4 turns 4..4 into 4..5, so the new segment
    // falls inside the loop.
    const struct {
        int32_t start, end;
        double x; // inserts at index 4 (1.5 s) or 2 (0.5 s)
        int32_t newStart, newEnd;
    } cases[] = {{3, 4, 150, 3, 5}, {4, 4, 150, 4, 5}, {2, 3, 50, 2, 4}, {3, 4, 50, 4, 5}};
    DummyCControl* start = f.container->setModulationDummy(1, false);
    DummyCControl* end = f.container->setModulationDummy(2, true);
    for (const auto& c : cases) {
        // Every case needs the original five breakpoints again, since the previous one inserted a
        // sixth.
        fillDefault(block);
        f.deliver(block);
        f.paint();
        // The dummies begin with the case's own indices, so an index that does not shift still
        // compares equal when the view sends nothing for it.
        start->setValue(float(c.start));
        end->setValue(float(c.end));
        f.view->setLoopStart(c.start);
        f.view->setLoopEnd(c.end);
        // At y 150 the click is clear of the handles; breakpoint 1 is close in x to 50 but sits at
        // the top of the view.
        f.doubleClick(c.x, 150);
        EXPECT_EQ(f.view->getLoopStartIndex(), c.newStart) << c.start << ".." << c.end << " at " << c.x;
        EXPECT_EQ(f.view->getLoopEndIndex(), c.newEnd) << c.start << ".." << c.end << " at " << c.x;
        EXPECT_EQ(start->getValue(), float(c.newStart)) << "the engine hears the new start";
        EXPECT_EQ(end->getValue(), float(c.newEnd));
    }
}

TEST_F(CurveMouse, ControlDoubleClickDeletesAnythingButTheStart)
{
    // Aims at breakpoint 2. Its 0.3 s are added to the 0.3 s of its successor, which therefore
    // stays at 1.0 s on the axis.
    f.doubleClick(xOf(0.7), yOf(0.6), kControl);
    ASSERT_EQ(block.count(), 4u);
    EXPECT_EQ(block.get()->size, 100);
    EXPECT_NEAR(block.at(2).time, 0.6, 1e-6) << "breakpoint 3 moves in with both times";
    EXPECT_NEAR(total(), 2.0, 1e-6);
    // The handles have to be laid out for the shortened list before the next click aims at one.
    f.paint();
    f.doubleClick(xOf(0), yOf(0), kControl);
    EXPECT_EQ(block.count(), 4u);
}

// An insertion past 256 would write beyond the block's table, so the double-click must leave the
// count alone.
TEST_F(CurveMouse, AFullListTakesNoMoreBreakpoints)
{
    std::vector<tessiv::Vexa::CurveSegmentDef> full(256, def(0.01f, 0.5f));
    block.set(full);
    f.deliver(block);
    f.paint();
    // The 256 steps of 1 px end near x 262, so this click is in the empty area behind the curve,
    // where an insertion would append.
    f.doubleClick(300, 60);
    EXPECT_EQ(block.count(), 256u);
}

TEST_F(CurveMouse, DraggingKeepsTheCurveWithinTimeMax)
{
    // Breakpoint 3 is pulled far beyond the window. The curve may last 10 s in all and 0.7 s lie
    // before it, so it ends up with about 9.3 s.
    f.down(xOf(1.0), yOf(0.6), kLButton);
    f.move(5000, yOf(0.6));
    f.up(5000, yOf(0.6));
    EXPECT_NEAR(total(), 10.0, 1e-5);
    EXPECT_EQ(block.at(4).time, 0.0f) << "the breakpoints after the one that reaches timeMax get no time";

    // The same block is refilled in place; the view already holds it, so a paint is enough and no
    // new deliver is needed.
    fillDefault(block);
    f.paint();
    f.down(xOf(1.0), yOf(0.6), kLButton);
    // Breakpoint 2 is at 0.7 s, so 0.2 s would need a negative time. The value is checked before
    // the button is released, as the limit applies during the drag.
    f.move(xOf(0.2), yOf(0.6));
    EXPECT_NEAR(block.at(3).time, 0.001, 1e-7) << "left of its predecessor it keeps 1 ms";
    f.up(xOf(0.2), yOf(0.6));

    fillDefault(block);
    f.paint();
    f.down(xOf(0), yOf(0), kLButton);
    // Emptied after the press, so that the check below counts only what the movement itself
    // announces.
    block.server.calls.clear();
    f.move(300, 144); // 3/4 of the 192-pixel curve height
    EXPECT_NEAR(block.at(0).level, 0.25, 1e-6);
    EXPECT_EQ(block.at(0).time, 0.0f) << "the start only changes its level";
    EXPECT_TRUE(block.server.calls.empty()) << "and does so unannounced";
    f.up(300, 144);
}

TEST_F(CurveMouse, TheReadoutShowsTimeAndLevel)
{
    auto* readout = new CTextLabel(CRect(0, 220, 100, 240));
    f.container->addView(readout);
    f.container->bindRoleControl("displayUser", readout);
    // The end point at 1.2 s and level 0.5 lies at y 96, right under the press below; the readout
    // appears on the press, without any movement.
    block.set({def(0, 0, 0, 254), def(1.2f, 0.5f)});
    f.paint();
    // At x 126 the pointer's time is 1.2 s exactly (the handle sits 0.1 px further).
    f.down(126, 96, kLButton);
    EXPECT_STREQ(readout->getText(), "x 1.20 y 0.50");
    f.up(126, 96);

    // Settings are handed over when the frame is built, so the musical case needs a second frame
    // with its own block and label.
    KV01CurveEditorSettings musical = fixtureSettings();
    musical.useMusicalTimeValues = {1};
    OnFrame g(musical);
    Block other;
    other.set({def(0, 0, 0, 254), def(1.2f, 0.5f)});
    g.deliver(other);
    auto* label = new CTextLabel(CRect(0, 220, 100, 240));
    g.container->addView(label);
    g.container->bindRoleControl("displayUser", label);
    g.view->setMusicalTimeValue(1);
    g.paint();
    g.down(126, 96, kLButton);
    // The same press now shows 1.2 x 16 = 19.20, the factor the time label uses too; the level is
    // unaffected.
    EXPECT_STREQ(label->getText(), "x 19.20 y 0.50");
    g.up(126, 96);
}

// Curvature dragging and loop indicators both react to presses away from the handles, so this
// checks which one gets the press.
TEST_F(CurveMouse, CurvatureDragAndTheGapBesideIndicators)
{
    KV01CurveEditorSettings s = fixtureSettings();
    s.lineShapeChangeEnabled = true;
    s.loopingEnabled = true;
    s.loopIndicatorsInvisibleLoopModeValues = {0};
    OnFrame g(s);
    Block b;
    fillDefault(b);
    g.deliver(b);
    g.paint();
    // Segment 4 runs from 1.0 s to 2.0 s: a press in its middle drags its bend.
    g.down(xOf(1.5), 100, kLButton);
    g.move(xOf(1.5), 4);
    // The bend depends on the pointer's height, not on the distance dragged: 0 at the middle, y
    // 96, and growing to 10 at the edge. At y 4 it is -10 x 92 / 96, about -9.58.
    EXPECT_NEAR(b.at(4).curve, -10 * (1 - 4.0 / 96), 1e-4);
    g.move(xOf(1.5), 96);
    EXPECT_EQ(b.at(4).curve, 0.0f) << "the middle height is straight";
    g.up(xOf(1.5), 96);

    g.view->setLoopStart(3);
    g.view->setLoopEnd(4);
    // 1 is not among the loop modes that hide the indicators, so they are shown from here on and
    // painted before the presses.
    g.view->setLoopModeValue(1);
    g.paint();
    const double startX = g.view->getPointX(3);
    // At y 100 the press is below the handle at level 0.6, so only the indicator or the segment
    // can take it.
    g.down(startX + 5, 100, kLButton);
    EXPECT_EQ(g.view->getDraggedIndicator(), 0) << "5 px beside the loop-start indicator grabs it";
    g.up(startX + 5, 100);
    // One pixel further neither reacts: a strip beside the indicator keeps a narrowly missed grab
    // from bending the curve. -1 means none for both getters.
    g.down(startX + 6, 100, kLButton);
    EXPECT_EQ(g.view->getDraggedIndicator(), -1);
    EXPECT_EQ(g.view->getSelectedIndex(), -1) << "6 px beside it selects no segment either";
    g.up(startX + 6, 100);

    // Dragged across breakpoints the indicator moves to the nearer one.
    g.down(startX, 100, kLButton);
    g.move(g.view->getPointX(1) + 1, 100);
    EXPECT_EQ(g.view->getLoopStartIndex(), 2);
    g.up(g.view->getPointX(1) + 1, 100);
}

TEST_F(CurveMouse, ATypedValueBecomesTheLevel)
{
    // The same gesture inserts a breakpoint elsewhere; on a handle it edits that handle's level.
    f.doubleClick(xOf(0.7), yOf(0.6));
    CNumEdit* edit = f.view->getValueEdit();
    ASSERT_NE(edit, nullptr) << "a double-click on a handle opens the value edit";
    EXPECT_NEAR(edit->getDoubleValue(), 0.6, 1e-6);
    EXPECT_EQ(block.count(), 5u) << "and inserts nothing";
    // The field opens on "0.600" with the caret in front: five deletes, then the number.
    for (int i = 0; i < 5; ++i) {
        CKeyCode erase{0, 22, 0};
        f.frame->onKeyDown(erase);
    }
    // The keys go through the frame, which passes them to the focused field, so this also depends
    // on the edit having taken the focus when it opened.
    for (char c : std::string("0.25")) {
        CKeyCode key{c, 0, 0};
        f.frame->onKeyDown(key);
    }
    // Losing the focus commits the text and ends the edit. The view's pointer is null afterwards,
    // so edit must not be used below this line.
    edit->looseFocus();
    EXPECT_EQ(f.view->getValueEdit(), nullptr);
    EXPECT_NEAR(block.at(2).level, 0.25, 1e-6);
}

TEST_F(CurveMouse, TheVerticalWheelZooms)
{
    CPoint at(200, 100);
    // Axis 1 is the vertical wheel, and a return of 1 means handled. One notch down doubles the
    // width from 4 to 8 s, one notch up halves it again.
    EXPECT_EQ(f.frame->onWheel(at, 1, -1.0f, 0), 1);
    EXPECT_EQ(f.view->getTimeWidth(), 8.0) << "turning down shows more time";
    f.frame->onWheel(at, 1, 1.0f, 0);
    EXPECT_EQ(f.view->getTimeWidth(), 4.0);
    EXPECT_EQ(f.frame->onWheel(at, 0, 1.0f, 0), 0) << "without a bar the horizontal wheel is not handled";
}

// Runs painting, hovering and dragging with counts and loop indices outside the 256-entry tables.
// Frame and block are kept throughout, so state left over from one combination goes into the next.
TEST_F(CurveMouse, CountsAndLoopIndicesBeyondTheTablesCountAsNone)
{
    KV01CurveEditorSettings s = fixtureSettings();
    s.loopingEnabled = s.lineShapeChangeEnabled = true;
    s.useLoopIndicators = true;
    s.loopIndicatorsInvisibleLoopModeValues = {0};
    s.loopingSectionColor = {255, 0, 0, 80};
    OnFrame g(s);
    Block b;
    std::vector<tessiv::Vexa::CurveSegmentDef> full(256, def(0.01f, 0.5f, 3));
    // Kept as 64-bit values so that 0xFFFFFFFF arrives as a large count and not as -1. The list
    // itself always has 256 breakpoints.
    for (int64_t count : {int64_t(256), int64_t(300), int64_t(0x7FFFFFFF), int64_t(0xFFFFFFFF)}) {
        b.set(full, count);
        g.deliver(b);
        g.view->setLoopModeValue(1);
        // Pairs at the table's end, one past it, far beyond it, below 0 and in reversed order, and
        // last a loop over the whole list.
        for (const auto& [start, end] : std::vector<std::pair<int32_t, int32_t>>{
                 {255, 256}, {256, 256}, {1000, 1000}, {-5, 1000}, {-5, -7}, {0, 255}}) {
            g.view->setLoopStart(start);
            g.view->setLoopEnd(end);
            g.paint();
            EXPECT_EQ(g.view->pointCount(), 256u) << count;
            // Left of the first breakpoint, twice on the curve, and at the window's right edge,
            // where the curve has long ended. Each press is dragged out past the left edge,
            // followed by a move without buttons.
            for (double x : {2.0, 30.0, 60.0, 399.0}) {
                g.down(x, 100, kLButton);
                g.move(x + 40, 60);
                g.move(-30, 60);
                g.up(x, 60);
                g.move(x, 100, 0);
            }
        }
        g.view->setLoopModeValue(0);
        // The mode set above hides the indicators, so none of them can take this click away from
        // the insertion.
        g.doubleClick(200, 100);
        EXPECT_EQ(b.count(), uint32_t(count)) << "a count past 256 inserts nothing either";
    }
}

} // namespace
