// The curve view's drawing off screen: the picture against the engine's own segment
// samples, cut segments, the time label, whole lists; the chip-envelope shapes and
// handles; and models and lists that would divide by zero or read past their tables.
#include "CurveTestSupport.h"

#include "CTextLabel.h"
#include "CurveModelShapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace curvetest;
using tessiv::Vexa::CurveSegment;

namespace {

// A band of values instead of an exact match, so that pixels the drawing blended with the
// background at the curve's edge can still count. Only the green, red and blue parts are looked
// at, not alpha.
bool curveColoured(const CColor& c) { return c.green > 120 && c.red < 140 && c.blue < 140; }

// Per column of the view, the y the engine's samples give: the mean of the 4 samples
// CurveSegment renders for that pixel, mapped as the view maps levels (handle inset 4).
std::vector<double> expectedColumns(Block& block, double timeWidth, double scrollX, int width,
                                    std::vector<double>& breakpoints)
{
    // NAN marks a column no sample falls on; strayColumns skips those, so gaps before, after and
    // between segments are not judged.
    std::vector<double> y(size_t(width), NAN);
    // The view is taken as 400 px wide. With a width of 4 s one pixel is 0.01 s and the rate 400
    // samples per second, which makes exactly 4 samples per pixel whatever the zoom.
    const double spp = timeWidth / 400.0, rate = 1600.0 / timeWidth;
    // Time 0 sits 6 px into the view. The scroll offset is negative once the view is scrolled to
    // the right, so an offset of -100 starts the curve at x -94.
    double x = scrollX + 6;
    std::vector<float> samples;
    for (uint32_t i = 0; i < block.count(); ++i) {
        const auto& d = block.at(i);
        // A breakpoint without time still takes 1 ms, which at 4 s across the view is the 0.1 px
        // that shifts everything after the start.
        const double adjusted = std::max(double(d.time), 0.001);
        const double px = adjusted / spp;
        CurveSegment segment;
        segment.init(float(adjusted), d.level, d.curve, d.type);
        double current = 0;
        // The first segment departs from 0 and each later one from the previous breakpoint's
        // level. When start reports the target as already reached nothing is rendered, and the
        // segment's columns stay NAN.
        const bool reached = segment.start(current, true, i == 0 ? 0.0 : block.at(i - 1).level, rate);
        // Only whole pixels are sampled: a segment of 30.7 px gives 120 samples. The fraction is
        // not lost for the position, since x later advances by the full px.
        const uint32_t n = uint32_t(px) * 4;
        // The four spare zeros keep the buffer non-empty for n = 0; the averaging below stops at n
        // and never reads them.
        samples.assign(n + 4, 0.0f);
        if (!reached && n)
            segment.render(samples.data(), n, current);
        for (uint32_t j = 0; !reached && 4 * j < n; ++j) {
            const double mean = (samples[4 * j] + samples[4 * j + 1] + samples[4 * j + 2] + samples[4 * j + 3]) / 4.0;
            const long column = std::lround(x + j);
            // Columns outside the window are dropped only here, after rendering, so a segment that
            // begins left of the window still has its visible part computed from its true start.
            if (column >= 0 && column < width)
                y[size_t(column)] = 4 + 184 * (1 - mean);
        }
        // x is now the end of segment i, so breakpoints[i] is where the centre of handle i
        // belongs.
        x += px;
        breakpoints.push_back(x);
    }
    return y;
}

// Columns whose curve-coloured pixels do not come within 1 px of the expected y;
// columns near a breakpoint (its handle), without an expectation, or at the window's
// right edge (where a cut segment's last whole pixel ends) are left out.
std::vector<int> strayColumns(OnFrame& f, const std::vector<double>& expected, const std::vector<double>& points,
                              int& checked)
{
    std::vector<int> stray;
    // Reset on each call, so a caller can reuse one counter and read the last call's count.
    checked = 0;
    for (int c = 0; c + 2 < int(expected.size()); ++c) {
        if (std::isnan(expected[size_t(c)]))
            continue;
        bool nearPoint = false;
        for (double p : points)
            nearPoint = nearPoint || std::fabs(p - c) < 7;
        if (nearPoint)
            continue;
        // These start values survive when no pixel matches: bottom stays -1, which marks the
        // column as stray below.
        int top = 1000, bottom = -1;
        for (int y = 0; y < 192; ++y)
            if (curveColoured(f.pixel(c, y))) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        // Counted so that callers can demand a minimum; without it a test whose columns were all
        // skipped would pass with an empty stray list.
        ++checked;
        const double e = expected[size_t(c)];
        // Row y covers y to y + 1, hence the unequal margins: with curve pixels in rows 50 to 52
        // an expected y from 49 to 54 is accepted, 1 px beyond either edge of the stroke.
        if (bottom < 0 || e < top - 1 || e > bottom + 2)
            stray.push_back(c);
    }
    return stray;
}

// Compares the painted pixels with an independent calculation of the same curve, then checks that
// handles and point positions agree with it.
TEST(CurveDrawing, EachColumnFollowsTheEnginesSamples)
{
    OnFrame f;
    Block block;
    fillDefault(block);
    f.deliver(block);
    f.paint();
    std::vector<double> points;
    const auto expected = expectedColumns(block, 4.0, 0.0, 400, points);
    int checked = 0;
    const auto stray = strayColumns(f, expected, points, checked);
    // The 2 s curve covers 200 columns. Leaving out those within 7 px of the five points keeps 144
    // at most, so 120 shows that the comparison really covered the curve.
    EXPECT_GT(checked, 120);
    // The streamed message is evaluated only when the expectation fails, and then stray has at
    // least one element, so front() is never called on an empty vector.
    EXPECT_TRUE(stray.empty()) << stray.size() << " columns off the samples, the first at x " << stray.front();
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_NEAR(f.view->getHandleRect(i).left + 4, points[i], 1e-9) << "handle " << i << " on its end point";
    // Point indices run one past the last breakpoint: getPointX(5) is the end of the fifth
    // segment, cut to a whole pixel, here 206 from 206.1.
    EXPECT_EQ(f.view->getPointX(5), int(points[4])) << "where the last segment ends";
}

// Two frames show the same curve, one of them scrolled by 100 px; both are held against the
// samples, so the scrolled picture must not restart a segment at the window's edge.
TEST(CurveDrawing, ASegmentCutByTheLeftEdgeShowsTheSameCurve)
{
    KV01CurveEditorSettings s = fixtureSettings();
    // At 1 s across 400 px the breakpoints lie at 6.4, 166.4, 286.4, 406.4 and 806.4. Scrolled by
    // 100 the first falls at -93.6 and the second at 66.4, so segment 1 crosses the left edge.
    s.timeWidthDefault = 1;
    s.useScrollbar = true;
    s.zoomOperation = 2; // a zoom that only sizes the scroll area from the curve
    OnFrame whole(s), cut(s);
    Block a, b;
    for (Block* block : {&a, &b}) {
        fillDefault(*block);
        block->at(4).curve = 4; // a rising bend: the hidden head matters
    }
    whole.deliver(a);
    cut.deliver(b);
    // The zoom has to come before the scrolling: it sizes the scroll area from the curve, and that
    // area must be wider than the window for makeRectVisible to move anything.
    whole.view->zoom(false);
    cut.view->zoom(false);
    cut.view->makeRectVisible(CRect(100, 0, 500, 10));
    // An ASSERT, because every expected column of the cut view below is shifted by this offset and
    // would mean nothing if the view had not scrolled.
    ASSERT_NEAR(cut.view->getScrollOffset().x, -100, 1e-3);
    whole.paint();
    cut.paint();
    // Read back from the view instead of assuming the setting, so the expectation uses the width
    // actually drawn.
    const double w = whole.view->getTimeWidth();
    std::vector<double> wholePoints, cutPoints;
    const auto wholeY = expectedColumns(a, w, 0, 400, wholePoints);
    const auto cutY = expectedColumns(b, w, cut.view->getScrollOffset().x, 400, cutPoints);
    int checked = 0;
    // The unscrolled view is the control: if it strays as well, the cause is not the cut at the
    // edge.
    EXPECT_TRUE(strayColumns(whole, wholeY, wholePoints, checked).empty());
    const auto stray = strayColumns(cut, cutY, cutPoints, checked);
    EXPECT_GT(checked, 150);
    EXPECT_TRUE(stray.empty()) << stray.size() << " columns off, the first at " << stray.front();
    // A left of -1 is the mark for a handle that is not shown, not a real position.
    EXPECT_EQ(cut.view->getHandleRect(0).left, -1) << "a breakpoint left of the window has no handle";
    EXPECT_DOUBLE_EQ(cut.view->getHandleRect(1).left + 4, cutPoints[1]);
}

// Covers the label's two formats, seconds and musical time, and that an empty list leaves the axis
// as the only thing drawn.
TEST(CurveDrawing, TheTimeLabelAndAnEmptyList)
{
    KV01CurveEditorSettings s = fixtureSettings();
    s.xAxisColor = {200, 0, 200, 255};
    s.useMusicalTimeValues = {1};
    OnFrame f(s);
    // The container takes over the label's reference, as VSTGUI containers do, so nothing here
    // deletes it; the pointer stays usable while the frame lives.
    auto* label = new CTextLabel(CRect(0, 210, 100, 230));
    f.container->addView(label);
    f.container->bindRoleControl("curveTimeDisplay", label);
    Block block;
    block.set({});
    f.deliver(block);
    f.paint();
    EXPECT_STREQ(label->getText(), "0.000 s");
    EXPECT_EQ(label->getFontColor(), s.curveColor);
    // Every seventh column from 10 to 395 is looked at, 56 in all, so more than 50 hits need a
    // line across nearly the whole width.
    int zeroLine = 0, other = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 10; x < 400; x += 7) {
            const CColor c = f.pixel(x, y);
            // Accepts magenta well below the axis colour's 200, so that a line blended with the
            // background is still recognised.
            if (c.green < 50 && c.red > 60 && c.blue > 60)
                ++zeroLine;
            else if (!(c == s.backgroundColor))
                ++other;
        }
    EXPECT_GT(zeroLine, 50) << "the zero line";
    EXPECT_EQ(other, 0) << "and nothing else";

    // The list is replaced without another deliver; the next paint has to pick up the new contents
    // from the block itself.
    block.set({def(0, 0, 0, 254), def(0.5f, 1)});
    // 1 is listed in useMusicalTimeValues, so the label changes format. The 0.5 s are shown
    // multiplied by 16, which gives 8.000.
    f.view->setMusicalTimeValue(1);
    f.paint();
    EXPECT_STREQ(label->getText(), "8.000/32");
}

// 256 breakpoints are the most a block's table holds, so this runs the drawing up to its last
// entry.
TEST(CurveDrawing, AWholeListOf256IsDrawn)
{
    OnFrame f;
    Block block;
    // Steps of 0.01 s are 1 px each, which puts the last breakpoint near x 261; all handles are
    // inside the 400 px window and must have a width.
    std::vector<tessiv::Vexa::CurveSegmentDef> full(256, def(0.01f, 0.5f, 2, 255));
    full[0] = def(0, 0, 0, 254);
    block.set(full);
    f.deliver(block);
    f.paint();
    for (uint32_t i = 0; i < 256; ++i)
        ASSERT_GT(f.view->getHandleRect(i).getWidth(), 0) << i;
    // The types were entered as 255 and read back as 10 from the block, so the conversion is
    // stored in the shared list and not just used for drawing.
    EXPECT_EQ(block.at(255).type, 10) << "every breakpoint but the start is drawn, and played, as curved";
    EXPECT_EQ(block.at(0).type, 254);
}

// Apart from surviving there is nothing to expect: the test passes when each paint, zoom and
// scroll returns with bad numbers in the list, the value range and the time width.
TEST(CurveDrawing, BrokenBlocksAndRangesDrawWithoutATrap)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // In order: a normal range, one without extent, a time width of 0, and bounds that fit a
    // double but overflow a float.
    const struct {
        double vmin, vmax, width;
    } ranges[] = {{0, 1, 4}, {1, 1, 4}, {0, 1, 0}, {-1e300, 1e300, 1e300}};
    for (const auto& r : ranges) {
        KV01CurveEditorSettings s = fixtureSettings();
        s.vmin = r.vmin;
        s.vmax = r.vmax;
        s.timeWidthDefault = r.width;
        s.useLoopIndicators = true;
        s.loopIndicatorsInvisibleLoopModeValues = {0};
        s.loopingSectionColor = {255, 0, 0, 60};
        s.loopIndicatorLineColor = {255, 255, 0, 255};
        OnFrame f(s);
        Block block;
        // Five breakpoints are supplied but the block claims 400, more than its table of 256.
        // Their fields mix NaN, infinities, negative times and values too large for pixel
        // coordinates.
        block.set({def(nan, inf, nan, 11), def(-1, -inf, 1e30f, 0), def(inf, 1e30f, -1e30f, 2), def(1e30f, nan, 40, 10),
                   def(0.5f, 0.5f, 1, 255)},
                  400);
        f.deliver(block);
        f.view->setLoopModeValue(1);
        // An ordinary loop, one whose end lies past the table, and one with a negative start. The
        // zoom inside the loop adds up over the three passes.
        for (auto [start, end] : {std::pair{0, 4}, std::pair{3, 300}, std::pair{-2, 1}}) {
            f.view->setLoopStart(start);
            f.view->setLoopEnd(end);
            f.paint();
            f.view->zoom(true);
            // Asks for an area a million pixels to the right, so the second paint runs with the
            // scroll position pushed as far as the view permits.
            f.view->makeRectVisible(CRect(1e6, 0, 1e6 + 400, 10));
            f.paint();
        }
        f.view->setSustainMode(1);
        f.paint();
    }
}

// Steps the shapes without a view. One object is reused, so each start must set up the whole state
// again.
TEST(ChipEnvelopeShapes, TheMDAttackRunsFromTheFloorToFullLevel)
{
    curvemodels::ModelShape shape;
    const uint32_t n = 400;
    shape.start(curvemodels::ModelShape::kMD, curvemodels::kModelAttack, 0.0, 1.0, 9.0, n, 0);
    // Although the start level given is 0, the first value is 2^-16, about 0.000015, the floor the
    // attack begins from.
    EXPECT_NEAR(shape.next(), std::ldexp(1.0, -16), 1e-12) << "it starts at 2^-16";
    double last = 0, previous = 0;
    bool rising = true;
    // The call above took sample 0, so this loop reads samples 1 to n and last ends up as the
    // value at the segment's end. Equal neighbours count as rising.
    for (uint32_t i = 1; i <= n; ++i) {
        last = shape.next();
        rising = rising && last >= previous;
        previous = last;
    }
    EXPECT_TRUE(rising);
    EXPECT_NEAR(last, 1.0, 1e-3) << "and ends at 1";

    shape.start(curvemodels::ModelShape::kEGS, curvemodels::kModelExponential, 1.0, 0.0, -3.0, 100, 0);
    EXPECT_DOUBLE_EQ(shape.next(), 1.0);
    // Skips samples 1 to 99; the next call is sample 100, where the target must be met.
    for (int i = 1; i < 100; ++i)
        shape.next();
    EXPECT_NEAR(shape.next(), 0.0, 1e-9);
    shape.start(curvemodels::ModelShape::kEGS, curvemodels::kModelExponential, 1.0, 0.0, 0.0, 100, 0);
    EXPECT_TRUE(shape.straight()) << "curve 0 is a straight line";
    // Both levels are -1, for which a logarithm would give NaN; every value must still be finite.
    shape.start(curvemodels::ModelShape::kEGS, curvemodels::kModelAttack, -1.0, -1.0, 5, 8, 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(std::isfinite(shape.next())) << "a logarithm of a non-positive level reads 0";
}

// Handles on one spot are told apart by size: earlier ones are drawn as larger, fainter rings
// around the last, filled one.
TEST(ChipEnvelopeDrawing, CoincidingEGSHandlesBecomeRings)
{
    KV01CurveEditorSettings s = fixtureSettings();
    s.curveType = "EGSCurve";
    OnFrame f(s);
    // Levels 0 (attenuation 63) at entries 0-2: three handles on one spot at the start.
    f.view->setParameters({{0, 50}, {1, 50}, {2, 50}, {3, 50}, {4, 0}, {5, 0}, {6, 99}, {7, 0}});
    f.paint();
    const auto& shapes = f.view->getModelHandleShapes();
    // Five shapes: the start and the four stages. An ASSERT, since the indices below would
    // otherwise read past the vector.
    ASSERT_EQ(shapes.size(), 5u);
    EXPECT_FALSE(shapes[0].filled);
    EXPECT_FALSE(shapes[1].filled);
    EXPECT_TRUE(shapes[2].filled) << "the last of the three is filled";
    EXPECT_TRUE(shapes[3].filled && shapes[4].filled);
    // k is the number of later handles on the same spot. A handle is 8 px wide and grows by 1 px
    // per side and step, so k = 2 gives 12 px and k = 1 gives 10.
    EXPECT_NEAR(shapes[0].rect.getWidth(), 8 + 2 * 2, 0.05) << "k = 2: an eighth of the width per step and side";
    EXPECT_NEAR(shapes[1].rect.getWidth(), 8 + 2 * 1, 0.05);
    // Opacity falls by a fifth per step: 255 x 0.6 = 153 for k = 2 and 255 x 0.8 = 204 for k = 1.
    EXPECT_EQ(shapes[0].colour.alpha, 153);
    EXPECT_EQ(shapes[1].colour.alpha, 204);
    EXPECT_EQ(shapes[0].lineWidth, 2.0);
    // The axis is the sum of all entry times plus a tenth, so the envelope's end does not touch
    // the right edge.
    const double total = 1.1 * [&] {
        double t = 0;
        for (const auto& e : f.view->getEGSModel()->entries)
            t += e.time;
        return t;
    }();
    EXPECT_NEAR(f.view->getTimeWidth(), total, 1e-6) << "the time axis is fitted to the envelope";
}

TEST(ChipEnvelopeDrawing, AnEndlessMDSustainLabelsInf)
{
    KV01CurveEditorSettings s = fixtureSettings();
    s.curveType = "MDCurve";
    // The MD curve uses the colours numbered 1; giving them values of their own makes it visible
    // which colour the label and the handle took.
    s.curveColor1 = {255, 80, 80, 255};
    s.handleColor1 = {255, 0, 255, 255};
    OnFrame f(s);
    auto* label = new CTextLabel(CRect(0, 210, 100, 230));
    f.container->addView(label);
    f.container->bindRoleControl("curveTimeDisplay", label);
    // Parameter 3 at 31 makes the second decay's rate code 0: it never ends.
    f.view->setParameters({{0, 12}, {1, 10}, {2, 8}, {3, 31}, {4, 6}});
    const auto* md = f.view->getMDModel();
    // Checked first, because the label text and the handle below are only meaningful if the model
    // really holds the endless entry.
    ASSERT_EQ(md->entries[3].time, curvemodels::kMDInfinite);
    f.paint();
    EXPECT_STREQ(label->getText(), "inf.");
    EXPECT_EQ(label->getFontColor(), s.curveColor1);
    const auto& shapes = f.view->getModelHandleShapes();
    ASSERT_GE(shapes.size(), 4u);
    // The release, 1 px long against the shown sustain, puts a second handle on it.
    const CColor& c = shapes[3].colour;
    // The handle shares its spot with the release's and is therefore drawn with reduced alpha;
    // putting 255 back compares the colour alone.
    EXPECT_EQ((CColor{c.red, c.green, c.blue, 255}), s.handleColor1) << "the endless entry's handle";
}

TEST(ChipEnvelopeDrawing, ParametersFarOutsideTheChipsRangesDrawWithoutATrap)
{
    for (const char* type : {"MDCurve", "EGSCurve", "EGSPitchCurve"}) {
        KV01CurveEditorSettings s = fixtureSettings();
        s.curveType = type;
        OnFrame f(s);
        for (double v : {1e6, -1e6, 1e300, -1e300, double(NAN), 0.0, 99.0}) {
            std::map<uint8_t, double> p;
            // The MD curve has five parameters and the EGS types eight. All must be given, since a
            // model is not recalculated from an incomplete set. Alternating signs put both
            // extremes into every pass.
            for (uint8_t i = 0; i < (std::string(type) == "MDCurve" ? 5 : 8); ++i)
                p[i] = i % 2 ? v : -v;
            f.view->setParameters(p);
            f.paint();
            // The time width is derived from the model's times, so a NaN or infinity in one of
            // them would show here for each of the three types.
            EXPECT_TRUE(std::isfinite(f.view->getTimeWidth())) << type << " " << v;
        }
        // The getters return null for a model the view does not have, so these blocks run only for
        // the matching curve types.
        if (const auto* md = f.view->getMDModel()) {
            for (uint32_t i = 0; i < md->count; ++i)
                EXPECT_TRUE(std::isfinite(md->entries[i].time) && std::isfinite(md->entries[i].level)) << i;
        }
        if (const auto* egs = f.view->getEGSModel()) {
            for (const auto& e : egs->entries)
                EXPECT_TRUE(std::isfinite(e.time) && std::isfinite(e.level) && std::isfinite(e.curve));
        }
    }
}

TEST(ChipEnvelopeDrawing, AnEmptyEGSModelAsksItsContainerForTheParameters)
{
    KV01CurveEditorSettings s = fixtureSettings();
    s.curveType = "EGSPitchCurve";
    OnFrame f(s);
    std::vector<std::unique_ptr<Plain>> controls;
    // 0 to 3 are the rates and 4 to 7 the levels; number 7 is both the last target and the level
    // the envelope starts from.
    const double values[8] = {40, 40, 40, 40, 20, -20, 10, 0};
    for (int i = 0; i < 8; ++i) {
        controls.push_back(std::make_unique<Plain>(CRect(0, 0, 1, 1)));
        // The range has to hold all eight values, from -20 to 40.
        controls.back()->setMin(-100);
        controls.back()->setMax(100);
        controls.back()->setValueDirect(float(values[i]));
        f.container->bindRoleControl("curveParameter_" + std::to_string(i), controls.back().get());
    }
    // Binding the controls alone passes nothing on; the view is still without parameters until it
    // paints.
    EXPECT_TRUE(f.view->getModelParameters().empty());
    f.paint();
    EXPECT_EQ(f.view->getModelParameters().size(), 8u) << "the drawing fetched them";
    const auto* pitch = f.view->getEGSPitchModel();
    // Entry 1 runs from parameter 7, which is 0, to parameter 4, which is 20, so this also shows
    // that each control reached its own number.
    EXPECT_EQ(pitch->entries[1].startLevel, curvemodels::egsPitch(0));
    EXPECT_EQ(pitch->entries[1].targetLevel, curvemodels::egsPitch(20));
    EXPECT_GT(pitch->entries[1].lengthPx, 0u) << "the drawing's scratch fields";
}

} // namespace
