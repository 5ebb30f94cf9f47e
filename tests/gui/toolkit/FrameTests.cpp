// Invalidation into the frame's dirty list, coordinates and lookups through a tree.
#include "GuiTestSupport.h"

#include "CFrame.h"
#include "CDrawContext.h"
#include "CFontDesc.h"
#include "CParamDisplay.h"
#include "CTextLabel.h"
#include "OffscreenPlatformFrame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

namespace {

// Checks how views report changes to their frame, and how lookups, focus, drags and paints pass
// through nested containers. The fixture nests frame, outer, inner and leaf in that order and
// starts with an empty dirty list; its cases mostly act deep in the tree and read the result at
// the frame. The text, paint and caption cases make a frame of their own on an off-screen platform
// and drop it at their end. Adding a view hands its creator's reference to the container, so a
// view taken out again without forget must be dropped by the case.
class Tree : public ::testing::Test {
protected:
    void SetUp() override
    {
        guitest::pinFonts();
        frame = new CFrame(CRect(0, 0, 200, 200));
        // Rectangles are in the parent's coordinates, so the origins add up: outer starts at 20 in
        // the frame, inner at 20 + 10 = 30 and leaf at 30 + 5 = 35. The cases below rely on these
        // sums.
        outer = new CViewContainer(CRect(20, 20, 120, 120));
        inner = new CViewContainer(CRect(10, 10, 60, 60));
        leaf = new CView(CRect(5, 5, 15, 15));
        frame->addView(outer);
        outer->addView(inner);
        inner->addView(leaf);
        // The casts give the braced list one element type, which the loop needs since the pointers
        // differ in type. A mark left on a container would later list its whole rectangle and
        // swallow the small ones the cases expect.
        for (CView* v : {static_cast<CView*>(frame), static_cast<CView*>(outer), static_cast<CView*>(inner)})
            v->setDirty(false); // as after the first paint
        frame->clearDirtyRects();
    }
    void TearDown() override
    {
        // The containers hold their children's creator references too.
        frame->dropReference();
    }
    CFrame* frame = nullptr;
    CViewContainer* outer = nullptr;
    CViewContainer* inner = nullptr;
    CView* leaf = nullptr;
};

TEST_F(Tree, InvalidRectangleReachesTheFrameInItsCoordinates)
{
    EXPECT_EQ(leaf->getFrame(), frame);
    leaf->invalid();
    ASSERT_EQ(frame->getDirtyRects().size(), 1u);
    EXPECT_EQ(frame->getDirtyRects()[0], CRect(35, 35, 45, 45));

    frame->clearDirtyRects();
    outer->invalidRect(CRect(200, 200, 300, 300)); // outside the container
    EXPECT_TRUE(frame->getDirtyRects().empty());
}

TEST_F(Tree, DirtyFlagsBecomeRectanglesThatMerge)
{
    leaf->setDirty(true);
    // The mark sits on leaf, two levels down, yet outer reports it: a container counts as dirty
    // when something below it is.
    EXPECT_TRUE(outer->isDirty());
    frame->invalidateDirtyViews();
    ASSERT_EQ(frame->getDirtyRects().size(), 1u);
    EXPECT_EQ(frame->getDirtyRects()[0], CRect(35, 35, 45, 45));
    EXPECT_FALSE(leaf->isDirty());

    frame->invalidRect(CRect(36, 36, 40, 40)); // inside: nothing added
    frame->invalidRect(CRect(40, 35, 50, 45)); // fills its union well enough: merged
    frame->invalidRect(CRect(150, 150, 160, 160));
    // The first two rectangles span 15 x 10 = 150 and cover 100 + 100 - 50 = 150 of it, so one
    // entry serves for both. The far one would need a union of 125 x 125 for 250 of content and
    // stays apart, after the older entry.
    EXPECT_EQ(frame->getDirtyRects(), (std::vector<CRect>{CRect(35, 35, 50, 45), CRect(150, 150, 160, 160)}));

    // A dirty container lists its whole rectangle.
    frame->clearDirtyRects();
    inner->setDirty(true);
    frame->invalidateDirtyViews();
    EXPECT_EQ(frame->getDirtyRects(), (std::vector<CRect>{CRect(30, 30, 80, 80)}));
}

TEST_F(Tree, HidingAndShowingInvalidateWhileVisible)
{
    leaf->setVisible(false);
    EXPECT_EQ(frame->getDirtyRects().size(), 1u);
    frame->clearDirtyRects();
    leaf->setVisible(false); // no change
    EXPECT_TRUE(frame->getDirtyRects().empty());
    leaf->setVisible(true);
    EXPECT_EQ(frame->getDirtyRects().size(), 1u);
}

// Readers of the views' state (the editor's tree file) skip their work while the
// count stands still, so every change must move it and nothing else may.
TEST_F(Tree, ChangeCountMovesWithEveryReportedChangeOnly)
{
    auto* display = new CParamDisplay(CRect(20, 20, 30, 30));
    inner->addView(display);
    auto* spare = new CView(CRect(0, 0, 5, 5));
    // The steps run in order on shared objects: the one that removes spare depends on the one that
    // added it just before.
    const struct {
        const char* what;
        std::function<void()> act;
        bool moves;
    } steps[] = {
        {"the same value again", [&] { display->setValue(display->getValue()); }, false},
        {"reading the tree", [&] { (void)frame->isDirty(), (void)leaf->getViewSize(), (void)display->getValue(); }, false},
        {"clearing a dirty mark", [&] { leaf->setDirty(false); }, false},
        {"a new value", [&] { display->setValue(0.5f); }, true},
        {"a dirty mark", [&] { leaf->setDirty(true); }, true},
        {"an invalidation", [&] { leaf->invalid(); }, true},
        {"a child added", [&] { outer->addView(spare); }, true},
        {"a child removed", [&] { outer->removeView(spare, false); }, true},
    };
    for (const auto& step : steps) {
        const std::uint64_t before = CView::changeCount();
        step.act();
        EXPECT_EQ(CView::changeCount() != before, step.moves) << step.what;
    }
    spare->dropReference();
}

TEST_F(Tree, CoordinatesAndVisibleSizeGoThroughEveryContainer)
{
    CPoint p(40, 50);
    inner->frameToLocal(p);
    EXPECT_EQ(p, CPoint(10, 20));
    inner->localToFrame(p);
    EXPECT_EQ(p, CPoint(40, 50));

    CView* sticking = new CView(CRect(40, 40, 200, 200));
    inner->addView(sticking);
    // Clipped to inner's 50 x 50 and given in inner's own coordinates; outer ends 90 from inner's
    // origin and so cuts nothing more.
    EXPECT_EQ(sticking->getVisibleSize(), CRect(40, 40, 50, 50));
}

TEST_F(Tree, ControlsByTagAreFoundFromTheLastChildDeepFirstAndVisibleOnly)
{
    auto display = [](std::int64_t tag) {
        auto* d = new CParamDisplay(CRect(0, 0, 5, 5));
        d->setTag(tag);
        return d;
    };
    CParamDisplay* a = display(7);
    CParamDisplay* b = display(7);
    CParamDisplay* hidden = display(7);
    CParamDisplay* other = display(8);
    outer->addView(a, inner); // in front of inner: searched after it
    inner->addView(b);
    frame->addView(hidden);
    frame->addView(other);
    hidden->setVisible(false);

    EXPECT_EQ(frame->getControlByTag(7), nullptr) << "not deep: only direct children, the invisible one skipped";
    EXPECT_EQ(frame->getControlByTag(8), other);
    // From the last child: other has the wrong tag, hidden is skipped, then outer is entered,
    // where inner comes after a in the child order and so yields b first.
    EXPECT_EQ(frame->getControlByTag(7, true), b) << "a child container is searched before the controls after it";
    std::vector<CControl*> all;
    frame->getControlsByTag(7, all, true);
    EXPECT_EQ(all, (std::vector<CControl*>{b, a}));
    all.clear();
    outer->setVisible(false);
    frame->getControlsByTag(7, all, true);
    EXPECT_TRUE(all.empty());
    outer->setVisible(true);

    CViewContainer loose(CRect(0, 0, 10, 10));
    CParamDisplay* unframed = display(7);
    loose.addView(unframed);
    EXPECT_EQ(loose.getControlByTag(7), nullptr) << "nothing is found without a frame";
}

TEST(ViewOwnership, AChildThatLostItsCreatorsReferenceFailsTheProcess)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The statement runs in a child process, which is the one that has to die. addView hands v's
    // one reference to c; the extra drop uses it up, and taking the view out with forget must then
    // end the process rather than carry on.
    EXPECT_DEATH(
        {
            CViewContainer c(CRect(0, 0, 10, 10));
            auto* v = new CView(CRect(0, 0, 5, 5));
            c.addView(v);
            v->dropReference(); // the creator kept nothing to hand over
            c.removeView(v, true);
        },
        "");
}

TEST_F(Tree, LookupsFindTheDeepestViewAndTheNextFocus)
{
    // (40, 40) lies in leaf, which covers 35 to 45. The deep search ends there, the shallow one at
    // the frame's direct child, and the container search at inner, as leaf holds no children.
    EXPECT_EQ(frame->getViewAt(CPoint(40, 40), true), leaf);
    EXPECT_EQ(frame->getViewAt(CPoint(40, 40), false), outer);
    EXPECT_EQ(frame->getViewAt(CPoint(190, 190), false, true), frame);
    EXPECT_EQ(frame->getContainerAt(CPoint(40, 40), true), inner);

    leaf->setWantsFocus(true);
    EXPECT_TRUE(frame->advanceNextFocusView(nullptr));
    EXPECT_EQ(frame->getFocusView(), leaf);
    EXPECT_FALSE(inner->advanceNextFocusView(leaf));
    EXPECT_TRUE(inner->removeView(leaf, false));
    EXPECT_EQ(frame->getFocusView(), nullptr);
    EXPECT_FALSE(leaf->isAttached());
    leaf->dropReference(); // removed without forget: the creator's reference is ours again
}

// Writes each drag call into a log shared by the probes, as name, kind and x, so that one string
// shows the order across views: "ae5" is an enter on a at x 5.
struct DragProbe : CView {
    DragProbe(const CRect& r, std::string& log, char name) : CView(r), log(log), name(name) {}
    void onDragEnter(CDragContainer*, const CPoint& p) override { note('e', p); }
    void onDragLeave(CDragContainer*, const CPoint& p) override { note('l', p); }
    void onDragMove(CDragContainer*, const CPoint& p) override { note('m', p); }
    std::int32_t onDrop(CDragContainer*, const CPoint& p) override
    {
        note('d', p);
        return 7;
    }
    void note(char what, const CPoint& p)
    {
        log += name;
        log += what;
        log += std::to_string(int(p.x)) + " ";
    }
    std::string& log;
    char name;
};

struct DropRecorder : CDropListener {
    std::int32_t acceptsText() override { return 1; }
    void onTextDropped(const std::string& text, std::int32_t, std::int32_t, std::int32_t) override { dropped = text; }
    std::string dropped;
};

TEST_F(Tree, DragsFollowTheChildUnderThePointer)
{
    std::string log;
    auto* a = new DragProbe(CRect(0, 70, 10, 80), log, 'a');
    auto* b = new DragProbe(CRect(20, 70, 30, 80), log, 'b');
    outer->addView(a);
    outer->addView(b);
    outer->onDragEnter(nullptr, CPoint(25, 95));  // over a, local x 5
    outer->onDragMove(nullptr, CPoint(26, 95));   // still a
    // outer takes points in the frame's coordinates and hands them on in its own: 45 - 20 = 25. b
    // itself starts at 20, yet it hears 25, not 5. Changing child sends a leave to a and an enter
    // to b, with no move.
    outer->onDragMove(nullptr, CPoint(45, 95));   // over b
    EXPECT_EQ(outer->onDrop(nullptr, CPoint(46, 95)), 7);
    outer->onDragEnter(nullptr, CPoint(100, 30)); // over nothing
    EXPECT_EQ(outer->onDrop(nullptr, CPoint(100, 30)), 0);
    EXPECT_EQ(log, "ae5 am6 al25 be25 bd26 bl26 ");

    DropRecorder listener;
    EXPECT_EQ(outer->acceptsText(), 0);
    outer->setDropListener(&listener);
    EXPECT_EQ(outer->acceptsText(), 1);
    outer->onTextDropped("hello", 1, 2, 0);
    EXPECT_EQ(listener.dropped, "hello");
}

// A drag's caption is drawn beside the pointer in its colour, follows the pointer
// (both places repainted) and goes with the mouse-up that ends the drag.
// The frame keeps the texts its paints drew, each with its box and its glyphs (the tails
// of the g below the baseline, which sits lower in a higher box); what a paint covers is
// drawn again, so a label hidden since is gone after the next paint there.
TEST(DrawnTexts, FollowThePaintsWithTheirBoxesAndGlyphs)
{
    guitest::pinFonts();
    auto* frame = new CFrame(CRect(0, 0, 200, 100), std::make_unique<OffscreenPlatformFrame>(200, 100));
    auto* low = new CTextLabel(CRect(10, 10, 150, 24), "ring going");
    auto* high = new CTextLabel(CRect(10, 40, 150, 56), "ring going");
    for (CTextLabel* label : {low, high}) {
        label->setFont(kFont11);
        frame->addView(label);
    }
    {
        // The block ends the context, which was made with the frame, before the frame's reference
        // is dropped.
        guitest::Canvas canvas(200, 100);
        CDrawContext context(frame, nullptr, nullptr, &canvas.platform());
        frame->drawRect(&context, CRect(0, 0, 200, 100));
        const auto& texts = frame->getDrawnTexts();
        ASSERT_EQ(texts.size(), 2u);
        for (const CFrame::DrawnText& t : texts) {
            EXPECT_EQ(t.text, "ring going");
            EXPECT_GT(t.ink.getWidth(), 40);
            EXPECT_GE(t.ink.left, t.box.left);
            EXPECT_LE(t.ink.right, t.box.right);
        }
        EXPECT_EQ(texts[0].box, CRect(10, 10, 150, 24));
        // The boxes' middles are 17 and 48, so centred text moves by 31: 30 from the tops and 1
        // from half the extra height.
        EXPECT_NEAR(texts[1].ink.bottom - texts[0].ink.bottom, 31, 0.01);
        EXPECT_GT(texts[1].ink.bottom, texts[1].box.bottom - 6);
        EXPECT_LE(texts[1].ink.bottom, texts[1].box.bottom);
        EXPECT_GE(texts[1].ink.top, texts[1].box.top);

        const auto generation = frame->getDrawnTextsGeneration();
        low->setVisible(false);
        // Reaches low's box, 10 to 24, but not high's, which starts at 40: the text of low goes
        // and that of high is kept without being drawn again.
        frame->drawRect(&context, CRect(0, 0, 200, 30));
        ASSERT_EQ(frame->getDrawnTexts().size(), 1u);
        EXPECT_EQ(frame->getDrawnTexts()[0].box, CRect(10, 40, 150, 56));
        EXPECT_GT(frame->getDrawnTextsGeneration(), generation);
    }
    frame->dropReference();
}

// A view that invalidates while it draws (a list laid out at its first draw, dropping a
// scroll bar it had) leaves that rectangle for the next paint: the pass takes the list
// before it draws.
TEST(PaintPass, WhatADrawInvalidatesIsPaintedNext)
{
    // Counts its draws and, in the first one, invalidates a strip. Doing so on later draws would
    // put a new entry in the list at each paint, and the list could not run empty.
    class Invalidating : public CView {
    public:
        using CView::CView;
        void draw(CDrawContext* context) override
        {
            CView::draw(context);
            ++draws;
            // The strip crosses the view, which covers 10 to 50, so the next pass has to draw it a
            // second time.
            if (draws == 1)
                invalidRect(CRect(0, 30, 40, 34)); // in the parent's coordinates
        }
        int draws = 0;
    };
    guitest::pinFonts();
    auto* frame = new CFrame(CRect(0, 0, 200, 100), std::make_unique<OffscreenPlatformFrame>(200, 100));
    auto* view = new Invalidating(CRect(10, 10, 50, 50));
    frame->addView(view);
    frame->clearDirtyRects();
    frame->invalidRect(CRect(10, 10, 50, 50));
    frame->paintDirtyRects();
    EXPECT_EQ(view->draws, 1);
    EXPECT_EQ(frame->getDirtyRects(), (std::vector<CRect>{CRect(0, 30, 40, 34)}));
    frame->paintDirtyRects();
    EXPECT_EQ(view->draws, 2);
    EXPECT_TRUE(frame->getDirtyRects().empty());
    frame->dropReference();
}

TEST(DragCaption, FollowsThePointerUntilTheMouseUp)
{
    guitest::pinFonts();
    auto* frame = new CFrame(CRect(0, 0, 300, 200), std::make_unique<OffscreenPlatformFrame>(300, 200));
    const CColor red{255, 0, 0, 255};
    // Draws the whole frame on a fresh canvas and counts strong red inside and outside a
    // rectangle. The thresholds leave out pale pixels at glyph edges, so the counts are lower
    // bounds of what the caption touched.
    auto redPixels = [&](const CRect& inside) {
        guitest::Canvas canvas(300, 200);
        frame->draw(&canvas.context());
        int in = 0, out = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x) {
                const CColor c = canvas.pixel(x, y);
                if (c.red > 150 && c.green < 100 && c.blue < 100)
                    (inside.pointInside(CPoint(x, y)) ? in : out)++;
            }
        return std::make_pair(in, out);
    };
    EXPECT_EQ(redPixels(CRect()).second, 0);

    frame->startDragString(CPoint(40, 30), "T;1", true, false, {"Kick\nSnare", nullptr, red});
    ASSERT_NE(frame->getDragCaption(), nullptr);
    EXPECT_EQ(frame->getDragCaption()->text, "Kick\nSnare");
    const CRect first = frame->getDragCaptionRect();
    EXPECT_GT(first.left, 40);
    EXPECT_GT(first.top, 30);
    EXPECT_GT(first.getHeight(), 2 * 11.0) << "two lines";
    const auto [in, out] = redPixels(first);
    EXPECT_GT(in, 20);
    EXPECT_EQ(out, 0);

    frame->clearDirtyRects();
    CPoint to(140, 120);
    // The pointer goes from (40, 30) to (140, 120), so the caption must shift by exactly 100 and
    // 90 and keep its offset.
    frame->onMouseMoved(to, kLButton);
    const CRect second = frame->getDragCaptionRect();
    EXPECT_EQ(second.left - first.left, 100);
    EXPECT_EQ(second.top - first.top, 90);
    // Asks for one entry that holds the whole rectangle; two entries that cover it between them
    // would not count.
    auto covered = [&](const CRect& r) {
        for (const CRect& d : frame->getDirtyRects())
            if (d.left <= r.left && d.top <= r.top && d.right >= r.right && d.bottom >= r.bottom)
                return true;
        return false;
    };
    EXPECT_TRUE(covered(first) && covered(second)) << "the old and the new place are repainted";
    EXPECT_GT(redPixels(second).first, 20);
    EXPECT_EQ(redPixels(second).second, 0);

    frame->onMouseUp(to, kLButton);
    EXPECT_EQ(frame->getDragCaption(), nullptr);
    EXPECT_EQ(redPixels(CRect()).second, 0);

    frame->startDragStrings(CPoint(10, 10), {"/a.wav"}, 1, {});
    EXPECT_EQ(frame->getDragCaption(), nullptr) << "no text, no caption";
    frame->dropReference();
}

} // namespace
