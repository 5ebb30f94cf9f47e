// The step editing view's drawing: background, zero line, grids, the steps as value
// bars, step-mode boxes or bit rows, the bit-row names and the loop indicators.
#include "KV01StepEditor.h"

#include "CBitmap.h"
#include "CDrawContext.h"

#include <algorithm>
#include <cmath>

namespace {

// A colour equal to kUnsetColor means "do not draw this": the background, zero line, both grids
// and the filled value bars are skipped when their colour is unset.
bool isSet(const CColor& c) { return !(c == kUnsetColor); }

// Draws one segment with whatever frame colour, line width and line style the context holds, so
// callers set those first. The count passed on is of lines, not points: two points make 1.
void line(CDrawContext* context, CCoord x0, CCoord y0, CCoord x1, CCoord y1)
{
    const CPoint points[2] = {{x0, y0}, {x1, y1}};
    context->drawLines(points, 1);
}

} // namespace

// Left edge of step i, one pixel inside the area. With left 10 and stepWidth 20, step 0 starts at
// 11 and step 3 at 71. Passing last + 1 gives the edge where step last ends, which the loop lines
// rely on.
double KV01StepEditor::KV01StepEditorEditor::stepX(double i) const { return stepsArea.left + 1 + i * stepWidth; }

double KV01StepEditor::KV01StepEditorEditor::rowTop(int32_t row) const
{
    // Rows after the first start one pixel higher, so neighbouring cells share or overlap an edge.
    // With bitBandTop 100, row height 10 and scale 1 the tops are 100, 109 and 119.
    return row == 0 ? bitBandTop : bitBandTop + row * getScaleFactor() * bitModeRowHeight - 1;
}

bool KV01StepEditor::KV01StepEditorEditor::hintStep(uint64_t i) const
{
    // A count of 0 divides nothing: it marks no step.
    const uint32_t every = uint32_t(s.stepDivisionHintCount);
    // Counting starts at step 0, which is therefore marked for any non-zero count: a count of 4
    // marks 0, 4, 8 and so on.
    return every != 0 && i % every == 0;
}

bool KV01StepEditor::KV01StepEditorEditor::inLoop(uint64_t i) const
{
    // Start and end are chosen separately: while a Mod value is flagged as shown it replaces the
    // plain one, for that end alone. Both ends belong to the loop, so 4 and 7 cover four steps.
    const uint64_t first = loopStartModShown ? loopStartMod : loopStart;
    const uint64_t last = loopEndModShown ? loopEndMod : loopEnd;
    return loopIndicatorsShown && first <= i && i <= last;
}

// Paints back to front: background, zero line, grids, steps, then loop indicators, so later parts
// cover earlier ones. The helpers return here even when they have nothing to draw, so the line
// style is restored in every case; line width and colours are left as last set.
void KV01StepEditor::KV01StepEditorEditor::draw(CDrawContext* context)
{
    const int32_t savedStyle = context->getLineStyle();
    const double scale = getScaleFactor();
    const CRect& a = stepsArea;
    if (isSet(backgroundColor)) {
        context->setFillColor(backgroundColor);
        context->drawRect(a, 1);
    }
    if (isSet(s.xAxisColor) && hasZeroLine) {
        context->setLineWidth(scale);
        context->setLineStyle(s.xAxisLineType);
        context->setFrameColor(s.xAxisColor);
        line(context, a.left, zeroY, a.right, zeroY);
    }
    if (s.valueLines && vmin <= vmax && isSet(s.valueLinesColor)) {
        context->setLineWidth(scale);
        context->setLineStyle(s.valueLinesType);
        context->setFrameColor(s.valueLinesColor);
        // Up to 64 values each get a line; a wider range gets lines only at multiples of
        // valueLinesMod. A range of 0 to 63 draws all 64, while 0 to 127 with a modulus of 12
        // draws 0, 12, 24 up to 120.
        const bool every = int32_t(vmax) - int32_t(vmin) + 1 <= 64;
        for (int32_t u = vmin; u <= vmax; ++u) {
            // A modulus of 0 marks no value: over 64 values then no line is drawn.
            if (!every && (valueLinesMod == 0 || u % valueLinesMod != 0))
                continue;
            // vmin lies on the bottom edge and values grow upwards. With bottom 200, vmin -10 and
            // valueUnit 2, value -10 is at 200 and value 0 at 180.
            const double y = a.bottom - (u - vmin) * valueUnit;
            line(context, a.left, y, a.right, y);
        }
    }
    if (s.stepLines && numSteps >= 1 && numSteps <= 32 && isSet(s.stepLinesColor)) {
        context->setLineWidth(scale);
        context->setLineStyle(s.stepLinesType);
        context->setFrameColor(s.stepLinesColor);
        for (uint64_t i = 0; i < numSteps; ++i)
            line(context, stepX(double(i)), a.bottom, stepX(double(i)), a.top);
    }
    // Width and style are set again here because the grids may have left their own in the context,
    // and the step outlines would take them over.
    context->setLineWidth(numSteps == 128 ? scale / 2 : scale);
    context->setLineStyle(0);
    // Bit mode wins over the step-mode view when both are on. Names follow the rows so that the
    // cells do not paint over the text.
    if (bitMode) {
        drawBitRows(context);
        drawRowNames(context);
    } else if (stepModesView) {
        drawStepModes(context);
    } else {
        drawValueBars(context);
    }
    if (s.useLoopIndicators && loopIndicatorsShown)
        drawLoopIndicators(context);
    context->setLineStyle(savedStyle);
    setDirty(false);
}

// Draws each step as a filled bar, or without drawRects as a line along the bar's value edge. When
// a step is one unit wide after scaling, the edge points are also collected and joined into
// polygons after the loop.
void KV01StepEditor::KV01StepEditorEditor::drawValueBars(CDrawContext* context)
{
    // One value wide: nothing to scale a bar by.
    if (vmax == vmin)
        return;
    const CRect& a = stepsArea;
    const double scale = getScaleFactor();
    // True only when zero lies strictly inside the range; a range that starts or ends at zero
    // takes one of the one-sided branches below.
    const bool bipolar = vmin < 0 && vmax > 0;
    const double width = stepWidth > 1 ? stepWidth / scale : stepWidth;
    const bool onePixel = !s.drawRects && width == 1.0;
    // The outline is a member and keeps the points of the previous draw until it is cleared.
    outline.clear();
    if (onePixel)
        outline.reserve(numSteps);
    CColor colour = s.fillColor;
    for (uint64_t i = 0; i < numSteps; ++i) {
        const int32_t v = shownValue(i);
        const bool hint = hintStep(i);
        // The cursor colour takes precedence over the loop colour, and both over the plain fill;
        // each has its own variant for hinted steps.
        if (int64_t(i) == int64_t(cursorStep))
            colour = hint ? hints.activeHint : s.activeFillColor;
        else if (inLoop(i))
            colour = hint ? hints.loopHint : s.loopingSectionFillColor;
        else
            colour = hint ? hints.fillHint : s.fillColor;
        const double left = stepX(double(i));
        // A filled bar stops one pixel short, leaving a gap before the next. A line runs the full
        // width, ending exactly where the next step's line begins.
        const double right = s.drawRects ? left + stepWidth - 1 : left + stepWidth;
        double top, bottom;
        if (bipolar) {
            // Bars grow away from the zero line. With zeroY 100 and valueUnit 2, value 10 spans 80
            // to 100 and value -10 spans 100 to 120.
            top = v >= 0 ? zeroY - v * valueUnit : zeroY;
            bottom = v >= 0 ? zeroY : zeroY + double(-v) * valueUnit;
        } else if (vmin < 0 && vmax == 0) {
            top = a.top;
            // With zero as the maximum, bars hang from the top edge and lengthen as the value
            // falls; vmin reaches the bottom edge.
            bottom = a.bottom - (v - vmin) * valueUnit;
        } else {
            top = a.bottom - (v - vmin) * valueUnit;
            bottom = a.bottom;
        }
        // For a negative value in a two-sided range the value edge is the bottom of the bar, since
        // its top lies on the zero line.
        const bool hangs = bipolar && v < 0;
        if (s.drawRects) {
            // The plain fill colour decides for all bars: if it is unset, cursor and loop bars are
            // left out too.
            if (isSet(s.fillColor)) {
                context->setFillColor(colour);
                context->drawRect(CRect(left, top, right, bottom), 1);
            }
            continue;
        }
        context->setFrameColor(colour);
        if (stepWidth != 1.0)
            line(context, left, hangs ? bottom : top, right, hangs ? bottom : top);
        if (onePixel)
            outline.push_back(CPoint(left, hangs ? bottom : top));
    }
    if (!onePixel || outline.empty())
        return;
    if (!loopIndicatorsShown || !s.useLoopIndicators) {
        context->drawPolygon(outline);
        return;
    }
    const int64_t count = int64_t(outline.size());
    // -1 stays -1; anything past the frame is as good as far past it.
    auto index = [](uint64_t v) { return int64_t(v) == -1 ? int64_t(-1) : int64_t(std::min<uint64_t>(v, 1ull << 40)); };
    const int64_t first = index(loopStartModShown ? loopStartMod : loopStart);
    const int64_t last = index(loopEndModShown ? loopEndMod : loopEnd);
    // Points from..to inclusive, cut to the points there are.
    auto run = [&](int64_t from, int64_t to, const CColor& c) {
        // Clamping lets the callers below pass indices outside the outline. With first at 1, first
        // - 2 is -1, so from exceeds to and nothing is drawn.
        from = std::max<int64_t>(from, 0);
        to = std::min(to, count - 1);
        if (from > to)
            return;
        context->setFrameColor(c);
        // The end iterator is exclusive, hence the + 1 to include point to.
        context->drawPolygon(std::vector<CPoint>(outline.begin() + from, outline.begin() + to + 1));
    };
    if (first > 0)
        run(0, first - 2, s.fillColor);
    run(first, last - 1, s.loopingSectionFillColor);
    if (last >= 0 && uint64_t(last) < numSteps)
        run(last + 1, count - 1, s.fillColor);
}

void KV01StepEditor::KV01StepEditorEditor::drawStepModes(CDrawContext* context)
{
    // The boxes are centred vertically and equally tall for every value: a middle of 100 gives 92
    // to 108. Only the colour tells the modes apart, and any non-zero value counts as mode 1.
    const double middle = (stepsArea.top + stepsArea.bottom) / 2;
    for (uint64_t i = 0; i < numSteps; ++i) {
        const int32_t v = shownValue(i);
        const bool mode1 = v != 0, hint = hintStep(i);
        CColor colour;
        if (int64_t(i) == int64_t(cursorStep))
            colour = hint ? hints.activeHint : s.activeFillColor;
        else if (inLoop(i))
            colour = hint ? (mode1 ? hints.stepMode1LoopHint : hints.stepMode0LoopHint)
                          : (mode1 ? s.stepMode1LoopingSectionFillColor : s.stepMode0LoopingSectionFillColor);
        else
            colour = hint ? (mode1 ? hints.stepMode1Hint : hints.stepMode0Hint)
                          : (mode1 ? s.stepMode1FillColor : s.stepMode0FillColor);
        const double left = stepX(double(i));
        const CRect box(left, middle - 8, left + stepWidth - 1, middle + 8);
        if (s.drawRects) {
            context->setFillColor(colour);
            context->drawRect(box, 1);
        } else {
            // Without filled boxes only the top edge of each box, in its own colour.
            context->setFrameColor(colour);
            line(context, box.left, box.top, box.right, box.top);
        }
    }
}

// Draws one cell per row for every step. Fill depends on whether the row is on, exclusive, hinted
// and inside the loop; the cursor step gets no colour of its own here.
void KV01StepEditor::KV01StepEditorEditor::drawBitRows(CDrawContext* context)
{
    const double scale = getScaleFactor();
    // Rows past the bit-value list have no bits to show.
    const int32_t rows = int32_t(std::min<int64_t>(bitModeNumRows, int64_t(bitValues.size())));
    for (uint64_t i = 0; i < numSteps; ++i) {
        const int32_t v = shownValue(i);
        const bool hint = hintStep(i), looped = inLoop(i);
        const double left = stepX(double(i));
        for (int32_t r = 0; r < rows; ++r) {
            const int32_t bits = bitValues[size_t(r)];
            // All bits of the row's mask must be set, not just one. For a mask of 6, value 2
            // leaves the row off and value 7 turns it on.
            const bool on = (v & bits) == bits, exclusive = rowExclusive(r);
            const CRect cell(left, rowTop(r), left + stepWidth - 1, rowTop(r) + bitModeRowHeight * scale);
            bool border;
            CColor borderColour, fill;
            if (exclusive) {
                border = on ? s.bitModeExclusiveOnBorder : s.bitModeExclusiveOffBorder;
                borderColour = on ? s.bitModeExclusiveOnBorderColor : s.bitModeExclusiveOffBorderColor;
                if (looped)
                    fill = on ? (hint ? hints.bitExclusiveOnLoopHint : s.bitModeExclusiveOnLoopingSectionFillColor)
                              : (hint ? hints.bitExclusiveOffLoopHint : s.bitModeExclusiveOffLoopingSectionFillColor);
                else
                    fill = on ? (hint ? hints.bitExclusiveOnHint : s.bitModeExclusiveOnFillColor)
                              : (hint ? hints.bitExclusiveOffHint : s.bitModeExclusiveOffFillColor);
            } else {
                border = on ? s.bitModeOnBorder : s.bitModeOffBorder;
                borderColour = on ? s.bitModeOnBorderColor : s.bitModeOffBorderColor;
                if (looped)
                    fill = on ? (hint ? hints.bitOnLoopHint : s.bitModeOnLoopingSectionFillColor)
                              : (hint ? hints.bitOffLoopHint : s.bitModeOffLoopingSectionFillColor);
                else
                    fill = on ? (hint ? hints.bitOnHint : s.bitModeOnFillColor)
                              : (hint ? hints.bitOffHint : s.bitModeOffFillColor);
            }
            context->setFillColor(fill);
            if (border)
                context->setFrameColor(borderColour);
            // Bordered cells use style 2, which needs the frame colour set just above; the others
            // use the same style 1 as the value bars.
            context->drawRect(cell, border ? 2 : 1);
        }
    }
}

void KV01StepEditor::KV01StepEditorEditor::drawRowNames(CDrawContext* context)
{
    if (!s.bitModeFont || bitModeNumRows <= 0)
        return;
    const double scale = getScaleFactor();
    const int32_t rows = int32_t(std::min<int64_t>(bitModeNumRows, int64_t(bitValues.size())));
    // Also bounded by the name list, so rows beyond its end stay unnamed.
    for (int32_t r = 0; r < rows && size_t(r) < rowNames.size(); ++r) {
        context->setFontColor(s.bitModeFontColor);
        context->setFont(s.bitModeFont, 0);
        const double top = rowTop(r);
        context->drawString(rowNames[size_t(r)].c_str(),
                            CRect(stepsArea.left, top, stepsArea.right, top + bitModeRowHeight * scale), 1);
    }
}

// Besides drawing the lines and handles, this stores the handle and strip rectangles in members,
// so they describe the loop as it was last drawn.
void KV01StepEditor::KV01StepEditorEditor::drawLoopIndicators(CDrawContext* context)
{
    const CRect& a = stepsArea;
    const double scale = getScaleFactor();
    context->setLineWidth(s.loopIndicatorLineWidth * scale);
    context->setLineStyle(s.loopIndicatorLineType);
    uint64_t first = loopStartModShown ? loopStartMod : loopStart;
    uint64_t last = loopEndModShown ? loopEndMod : loopEnd;
    // A start of -1 is drawn at step 0. It must be replaced before stepX, which would otherwise
    // get a huge unsigned number.
    if (int64_t(first) == -1)
        first = 0;
    const double xs = stepX(double(first));
    double xe;
    if (int64_t(last) == -1) {
        // An end of -1 is drawn at the right edge of step 0; last becomes 0 as well because it
        // later serves as a step index for shownValue.
        last = 0;
        xe = stepX(1) - 1;
    } else {
        // The last pixel of the end step, matching a filled bar's right edge. With area left 10,
        // stepWidth 20 and last 3 this is 90.
        xe = stepX(double(last) + 1) - 1;
    }
    const CColor& in = s.loopIndicatorLineColor;
    const CColor& out = s.loopIndicatorLineColorOut;
    if (!block || !s.drawRects) {
        context->setFrameColor(in);
        line(context, xs, a.top, xs, a.bottom);
        context->setFrameColor(out);
        line(context, xe, a.top, xe, a.bottom);
    } else if (bitMode) {
        // In bit mode the lines are drawn only above and below the band, leaving the cells
        // uncovered.
        const double xe2 = stepX(double(last) + 1);
        context->setFrameColor(in);
        line(context, xs, a.top, xs, bitBandTop);
        line(context, xs, bitBandBottom, xs, a.bottom);
        context->setFrameColor(out);
        line(context, xe2, a.top, xe2, bitBandTop);
        line(context, xe2, bitBandBottom, xe2, a.bottom);
    } else {
        // Each line leaves out the bar of its own step.
        const bool unipolar = vmin >= 0 || vmax < 1;
        auto avoiding = [&](double x, int32_t v, const CColor& c) {
            context->setFrameColor(c);
            if (unipolar) {
                line(context, x, a.top, x, a.bottom - v * valueUnit);
            } else if (v > 0) {
                // Two pieces, above the bar and below the zero line. For a negative value the
                // roles swap: with zeroY 100, valueUnit 2 and value -10, the upper piece ends at
                // 99 and the lower starts at 121.
                line(context, x, zeroY - v * valueUnit, x, a.top);
                line(context, x, zeroY + 1, x, a.bottom);
            } else if (v < 0) {
                line(context, x, zeroY - 1, x, a.top);
                line(context, x, zeroY - v * valueUnit + 1, x, a.bottom);
            } else {
                line(context, x, a.top, x, a.bottom);
            }
        };
        avoiding(xs, shownValue(first), in);
        avoiding(xe, shownValue(last), out);
    }
    auto place = [&](double x, int32_t alignment) {
        // Alignment 0 puts the handle's left edge on the line, 2 its right edge, and anything else
        // centres it. For x 50 and handleW 10 the left edge is 50, 40 or 45.
        const double left = alignment == 0 ? x : alignment == 2 ? x - handleW : x - handleW / 2;
        return CRect(left, handleArea.top, left + handleW, handleArea.top + handleH);
    };
    loopStartHandleRect = place(xs, s.loopIndicatorHandleLeftAlignment);
    loopEndHandleRect = place(xe, s.loopIndicatorHandleRightAlignment);
    // The strip fills the space between the handles, one pixel clear of each. When the handles
    // touch or overlap, its left lies beyond its right.
    loopStripRect = CRect(loopStartHandleRect.right + 1, handleArea.top, loopEndHandleRect.left - 1, handleArea.bottom);
    if (CBitmap* left = s.loopIndicatorHandleLeft)
        left->draw(context, loopStartHandleRect, CPoint(0, 0));
    // Without a bitmap of its own the end handle reuses the start handle's; with neither set, the
    // rectangles are still updated.
    if (CBitmap* right = s.loopIndicatorHandleRight ? s.loopIndicatorHandleRight : s.loopIndicatorHandleLeft)
        right->draw(context, loopEndHandleRect, CPoint(0, 0));
}
