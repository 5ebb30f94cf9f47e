// The curve view's data and settings: zoom and the time width's bounds, the clipboard
// texts, default segments from custom properties, clearing, the loop and sustain
// indices, the value scale and the chip-envelope models' parameters.
#include "CurveTestSupport.h"

#include "DummyCControl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace curvetest;

namespace {

// Operation 0 multiplies or divides the time width by the factor, operation 1 adds or subtracts
// it. Note the direction: zoom(true) makes the width longer and so shows more time.
TEST(CurveEditorView, ZoomStepsAndTheTimeWidthsBounds)
{
    // The upper bound is tested before the step, so 16 may still become 32 with a maximum of 20
    // and then stays. The lower bound limits the result itself: 4 - 3 = 1 becomes 1.5.
    const struct {
        int32_t operation;
        double factor, start, maxTime, minTime;
        bool in;
        std::vector<double> widths;
    } cases[] = {
        {0, 2, 16, 20, 0.01, true, {32, 32}},        // one step may pass the bound, then nothing
        {0, 2, 4, 20, 0.01, false, {2, 1, 0.5}},
        {0, 2, 0.015, 20, 0.01, false, {0.01, 0.01}}, // never below zoomMinTime
        {1, 3, 4, 20, 0.01, true, {7, 10, 13}},
        {1, 3, 4, 20, 1.5, false, {1.5, 1.5}},
        {0, 0, 4, 20, 0.01, true, {0.01}},            // a factor of 0 would divide by zero
        {7, 2, 4, 20, 0.01, true, {4}},               // other operations change nothing
    };
    for (const auto& c : cases) {
        KV01CurveEditorSettings s = fixtureSettings();
        s.zoomOperation = c.operation;
        s.zoomFactor = c.factor;
        s.timeWidthDefault = c.start;
        s.zoomMaxTime = c.maxTime;
        s.zoomMinTime = c.minTime;
        OnFrame f(s);
        // All steps are taken first and compared afterwards, so a failure names the step where the
        // width left the expected series.
        std::vector<double> got;
        for (size_t i = 0; i < c.widths.size(); ++i) {
            f.view->zoom(c.in);
            got.push_back(f.view->getTimeWidth());
        }
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.widths[i], 1e-12) << "operation " << c.operation << " step " << i;
    }
}

TEST(CurveEditorView, TimeWidthDefaultsThatWouldDivideByZeroStartAtZoomMinTime)
{
    // NaN is here because it fails every comparison; a plain test for width <= 0 would let it
    // through.
    for (double width : {0.0, -3.0, std::nan("")}) {
        KV01CurveEditorSettings s = fixtureSettings();
        s.timeWidthDefault = width;
        OnFrame f(s);
        EXPECT_EQ(f.view->getTimeWidth(), 0.01) << width;
        // The curve is drawn as well, since the time width is a divisor when times are turned into
        // pixels.
        Block block;
        fillDefault(block);
        f.deliver(block);
        f.paint();
    }
}

TEST(CurveEditorView, ZoomingInPastTheCurveWidensTheScrollArea)
{
    OnFrame f;
    Block block;
    fillDefault(block);
    f.deliver(block);
    f.view->zoom(false); // 2 s across 400 px; the curve and 0.15 s make 2.15 s
    // The scroll area is the curve's length plus 0.15 s. It is summed from the stored floats
    // because 0.3 and 0.4 lie slightly above their decimal values, which lifts the width past 430
    // and lets ceil round up to 431.
    double total = 0.15;
    for (uint32_t i = 0; i < 5; ++i)
        total += block.at(i).time;
    EXPECT_EQ(f.view->getContainerSize(), CRect(0, 0, std::ceil(total / 2 * 400), 200));
    EXPECT_GE(f.view->getContainerSize().right, 430);
}

// The clipboard holds four fields per breakpoint, time, level, curve and type, joined by
// semicolons without one at the end.
TEST(CurveEditorView, CopyAndPasteTheClipboardText)
{
    OnFrame f;
    Block block;
    fillDefault(block);
    f.deliver(block);
    f.paint();
    f.view->copyToClipboard();
    auto* platform = dynamic_cast<OffscreenPlatformFrame*>(f.frame->getPlatformFrame());
    EXPECT_EQ(platform->clipboard, "0.0;0.0;0.0;254;0.400000;1.0;0.0;10;0.300000;0.600000;-10.361600;10;"
                                   "0.300000;0.600000;0.0;10;1.0;0.0;-10.361600;10");

    // The cases build on each other: a refused paste must leave the list as the case before left
    // it, so the second and third expect the first one's 2 breakpoints and 68 bytes (36 + 2 x 16).
    // A text is taken only if its fields come in complete groups of four.
    const struct {
        const char* text;
        bool pasted;
        uint32_t count;
        int32_t size;
    } cases[] = {
        {"0;0;0;255;0.5;1;0;255", true, 2, 68},
        {"1;1;0;255;1;1", false, 2, 68},
        {"", false, 2, 68},
        {"0.25;0.5;3;300", true, 1, 52}, // the type's low 8 bits
        {"0,5;x;1e39;7;", false, 1, 52}, // 5 fields with the empty last one
    };
    for (const auto& c : cases) {
        platform->clipboard = c.text;
        // Emptied per case, so the count below is that of one paste: one message when it is taken,
        // none when refused.
        block.server.calls.clear();
        EXPECT_EQ(f.view->pasteFromClipboard(), c.pasted) << c.text;
        EXPECT_EQ(block.count(), c.count) << c.text;
        EXPECT_EQ(block.get()->size, c.size) << c.text;
        EXPECT_EQ(block.server.calls.size(), c.pasted ? 1u : 0u) << c.text;
    }
    // 300 & 0xFF is 44, left by the fourth case; the refused fifth did not touch it.
    EXPECT_EQ(block.at(0).type, 300 & 0xFF);
    EXPECT_EQ(block.server.calls.size(), 0u);

    // Unreadable numbers and ones past the float range are stored without a trap.
    platform->clipboard = "0,5;x;1e39;7";
    // The same text as the last case without the final semicolon, which makes it exactly four
    // fields and therefore acceptable.
    EXPECT_TRUE(f.view->pasteFromClipboard());
    EXPECT_EQ(block.at(0).time, 0.5f) << "a comma decimal separator reads";
    // 1e39 is beyond the float range of about 3.4e38 and is limited to the largest float instead
    // of becoming infinite.
    EXPECT_EQ(block.at(0).curve, std::numeric_limits<float>::max());

    // 300 breakpoints, more than the table holds. The separator goes in front of all but the
    // first, since one at the end would add an empty field and have the text refused.
    std::string many;
    for (int i = 0; i < 300; ++i)
        many += std::string(i ? ";" : "") + "0.01;0.5;0;255";
    platform->clipboard = many;
    EXPECT_TRUE(f.view->pasteFromClipboard());
    EXPECT_EQ(block.count(), 256u) << "a paste never passes 256 breakpoints";
    EXPECT_EQ(block.get()->size, 36 + 16 * 256);

    platform->clipboard = "0;0;0;254;0.4;1;0;10;0.3;0.6;-10.3616;10;0.3;0.6;0;10;1;0;-10.3616;10";
    EXPECT_TRUE(f.view->pasteFromClipboard());
    EXPECT_EQ(block.count(), 5u);
    // An exact comparison: the decimal text must lead back to the very same float.
    EXPECT_EQ(block.at(4).curve, -10.3616f) << "pasting the copied curve gives it back";
}

TEST(CurveEditorView, DefaultSegmentsFillOnlyABlockNotYetFilled)
{
    // Defaults are applied when bit 0x01 is set and bit 0x02 is not; 0x10 makes no difference.
    const struct {
        uint32_t flags;
        bool applied;
    } cases[] = {{0x01, true}, {0x03, false}, {0x00, false}, {0x11, true}};
    for (const auto& c : cases) {
        OnFrame f;
        Block block;
        block.get()->flags = c.flags;
        // Straight to the view: the container would fill a new block itself.
        f.view->setSegmentList(block.get());
        // Two breakpoints of four fields each, separated by bars here and not by semicolons as on
        // the clipboard.
        f.view->applyProperties({{"DEFAULTSEGMENTS", "0|0|0|254|0.5|1|0|10"}});
        EXPECT_EQ(block.count(), c.applied ? 2u : 0u) << c.flags;
        if (c.applied) {
            EXPECT_EQ(block.get()->size, 68);
            // Clearing the bit is what keeps a later applyProperties from overwriting the list
            // again.
            EXPECT_EQ(block.get()->flags & 0x01u, 0u);
            EXPECT_EQ(block.server.calls.size(), 1u);
        }
    }
}

TEST(CurveEditorView, DisplayRangeFromPropertiesAndASettingThatIsMissing)
{
    // The display range is separate from vmin and vmax, which stay as the fixture sets them.
    KV01CurveEditorSettings s = fixtureSettings();
    s.vminDisplay = -1;
    s.vmaxDisplay = 1;
    OnFrame f(s);
    Block block;
    fillDefault(block);
    f.deliver(block);
    EXPECT_EQ(f.view->getZeroY(), 192 * 0.5) << "the zero of a display range -1..1 lies half-way";
    f.view->applyProperties({{"VMINDISPLAY", "-3"}, {"VMAXDISPLAY", "1"}});
    EXPECT_EQ(f.view->getDisplayMin(), -3);
    EXPECT_EQ(f.view->getZeroY(), 192 * 0.75);
    // Each call hands over the complete set of properties, so an empty one also withdraws the two
    // keys given before.
    f.view->applyProperties({});
    EXPECT_EQ(f.view->getDisplayMin(), -1) << "an absent key goes back to the element's value";
    // With both ends at -2 the range is 0 and a quotient by it would be infinite or NaN, which the
    // paint below would then turn into pixel positions.
    f.view->applyProperties({{"VMINDISPLAY", "-2"}, {"VMAXDISPLAY", "-2"}});
    EXPECT_TRUE(std::isfinite(f.view->getZeroY())) << "a display range of zero width divides nothing";
    f.paint();
}

TEST(CurveEditorView, ClearLeavesFourZeroBreakpoints)
{
    OnFrame f;
    Block block;
    fillDefault(block);
    // With both bits set the block counts as filled, so the breakpoints removed below are the
    // default curve's.
    block.get()->flags = 0x03;
    f.deliver(block);
    f.view->clearCurve();
    EXPECT_EQ(block.count(), 4u);
    EXPECT_EQ(block.get()->size, 100);
    // Clearing drops 0x01 and sets 0x10; the mask leaves 0x02 out of the check.
    EXPECT_EQ(block.get()->flags & 0x11u, 0x10u);
    // Runs over the whole table, not just the four breakpoints in use, so no old level can
    // reappear when the count grows again.
    for (uint32_t i = 0; i < 256; ++i)
        ASSERT_EQ(block.at(i).level, 0.0f) << i;
    ASSERT_EQ(block.server.calls.size(), 1u);
    EXPECT_EQ(block.server.calls[0].sender, f.container) << "announced with the container as sender";
    EXPECT_EQ(block.server.calls[0].kind, 2u);
}

// Checks how the two setters affect each other; the order of the calls matters, since each one
// compares with the index already stored.
TEST(CurveEditorView, LoopAndSustainIndices)
{
    OnFrame f;
    Editor* v = f.view;
    v->setLoopStart(3);
    v->setLoopEnd(1);
    EXPECT_EQ(v->getLoopStartIndex(), 0) << "an end below the start sets the start to 0, not to 1";
    EXPECT_EQ(v->getLoopEndIndex(), 1);
    v->setLoopEnd(-1);
    EXPECT_EQ(v->getLoopEndIndex(), Editor::kNone);
    // An absent end must not be taken as smaller than the start, or setting any start would reset
    // the loop.
    v->setLoopStart(2);
    EXPECT_EQ(v->getLoopEndIndex(), Editor::kNone) << "none counts as the largest index";

    // Only -1 stands for none. -5 is an ordinary number below the start of 2 and sends the start
    // to 0.
    v->setLoopEnd(-5);
    EXPECT_EQ(v->getLoopStartIndex(), 0) << "any end below the start";
    v->setLoopStart(-1);
    v->setLoopEnd(-1);
    v->setSustainMode(0);
    EXPECT_EQ(v->getLoopStartIndex(), Editor::kNone) << "no loop stays no loop";
    v->setSustainMode(1);
    EXPECT_EQ(v->getSustainMode(), 1);
}

TEST(CurveEditorView, ShowingTheIndicatorsFitsTheLoopToTheListAndTellsTheEngine)
{
    KV01CurveEditorSettings s = fixtureSettings();
    s.loopIndicatorsInvisibleLoopModeValues = {0};
    OnFrame f(s);
    Block block;
    fillDefault(block);
    f.deliver(block);
    DummyCControl* start = f.container->setModulationDummy(1, false);
    DummyCControl* end = f.container->setModulationDummy(2, true);
    // Both are unusable for a list of five: 7 is past its end and becomes 0, and the missing end
    // becomes 4, the last index.
    f.view->setLoopStart(7);
    f.view->setLoopEnd(-1);
    // Mode 0 is in the hiding list. Starting hidden makes the next call the change that shows the
    // indicators, which is when the loop is fitted.
    f.view->setLoopModeValue(0);
    EXPECT_FALSE(f.view->getLoopIndicatorsShown());
    f.view->setLoopModeValue(1);
    EXPECT_TRUE(f.view->getLoopIndicatorsShown());
    EXPECT_EQ(f.view->getLoopStartIndex(), 0);
    EXPECT_EQ(f.view->getLoopEndIndex(), 4);
    EXPECT_EQ(start->getValue(), 0.0f);
    EXPECT_EQ(end->getValue(), 4.0f);
    ASSERT_EQ(f.listener.changed.size(), 2u) << "both reach the editor, start first";
    EXPECT_EQ(f.listener.changed[0], start);
    EXPECT_EQ(f.listener.changed[1], end);
    EXPECT_EQ(f.listener.begins.size(), 2u) << "each as one edit";
}

TEST(CurveEditorView, ValueScaleAndLevelsFromEqualBounds)
{
    // The last two rows follow -vmin x 192 / (vmax - vmin + 1) - 8: for -1..1 that is 64 - 8 = 56.
    // Equal bounds make the divisor 1, so 2..2 gives -392. Ranges with 0 at one end give the
    // bottom or the top directly.
    const struct {
        double vmin, vmax, zeroY;
    } cases[] = {{0, 1, 192}, {-1, 0, 0}, {-1, 1, std::trunc(1 * 192.0 / 3 - 8)}, {2, 2, std::trunc(-2 * 192.0 - 8)}};
    for (const auto& c : cases) {
        KV01CurveEditorSettings s = fixtureSettings();
        s.vmin = c.vmin;
        s.vmax = c.vmax;
        OnFrame f(s);
        EXPECT_EQ(f.view->getZeroY(), c.zeroY) << c.vmin << ".." << c.vmax;
        Block block;
        fillDefault(block);
        f.deliver(block);
        f.paint();
        // Inserts at index 4, since 1.5 s lies between the last two breakpoints.
        f.doubleClick(150, 50);
        if (c.vmin == c.vmax) {
            EXPECT_EQ(block.at(4).level, float(c.vmin)) << "equal bounds put every y at vmin";
        }
    }
}

// A model is recalculated only when its parameter set is complete; until then it keeps the entries
// it was built with.
TEST(CurveEditorView, ModelsFollowTheirParametersOnceAllAreKnown)
{
    KV01CurveEditorSettings s = fixtureSettings();
    s.curveType = "MDCurve";
    OnFrame f(s);
    Block block;
    fillDefault(block);
    f.deliver(block);
    EXPECT_EQ(f.view->getSegmentList(), nullptr) << "a model view takes no breakpoint list";
    const curvemodels::MDCurveModel* md = f.view->getMDModel();
    ASSERT_NE(md, nullptr);
    EXPECT_EQ(md->count, 4u);
    // Numbers 0 to 3 of the five that an MD curve needs, so one is still missing.
    for (uint8_t p = 0; p < 4; ++p)
        f.view->setParameter(p, 10);
    f.view->setParameter(5, 3);
    EXPECT_EQ(md->count, 4u) << "four of five parameters and number 5 leave the model as it was";
    f.view->setParameter(4, 7);
    // The pointer was fetched before the parameters arrived and shows the new entries, so the
    // model is updated in place.
    EXPECT_EQ(md->count, 5u);
    EXPECT_EQ(md->entries[1].type, curvemodels::kModelAttack);
    // Still five, so the value given for number 5 was not stored either.
    EXPECT_EQ(f.view->getModelParameters().size(), 5u);

    f.view->setModelParameterMode(1);
    EXPECT_FALSE(f.view->getMDDisplayEnabled());
    // Painted with the display switched off, a path the other MD drawing does not take.
    f.paint();

    KV01CurveEditorSettings egs = fixtureSettings();
    egs.curveType = "EGSCurve";
    OnFrame g(egs);
    // Parameter 7 is the level the envelope starts from, 0, and parameter 4 the first target, 99;
    // this rise is what makes entry 1 a two-stage attack.
    g.view->setParameters({{0, 50}, {1, 50}, {2, 50}, {3, 50}, {4, 99}, {5, 90}, {6, 80}, {7, 0}});
    EXPECT_EQ(g.view->getEGSModel()->entries[1].type, curvemodels::kModelTwoStageAttack);
    g.view->setModelParameterMode(1);
    EXPECT_TRUE(g.view->getMDDisplayEnabled()) << "the display switch belongs to MD curves";
}

} // namespace
