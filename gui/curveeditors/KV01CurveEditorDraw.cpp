// Drawing a breakpoint list: each segment is rendered by the engine's own
// CurveSegment at 4 samples per pixel into one reused buffer and reduced to one
// point per pixel, so the picture follows the sound. Only the visible part of a
// segment becomes points; the hidden head of a segment that starts left of the
// window is stepped through in buffer-sized chunks. The pass leaves the handle
// rects and the segments' start x behind for the mouse.
#include "KV01CurveEditorEditor.h"

#include "CBitmap.h"
#include "CDrawContext.h"
#include "CTextLabel.h"
#include "CurveDrawMath.h"
#include "CurveSegmentList.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

using Editor = KV01CurveEditor::KV01CurveEditorEditor;
using namespace curvedraw;
using tessiv::Vexa::CurveSegment;
using tessiv::Vexa::CurveSegmentDef;

namespace {

// Times as the drawing takes them: NaN and negative as 0, absurd ones bounded.
double drawnTime(float t)
{
    // Written as a negated comparison because every comparison with NaN is false: NaN, zero and
    // negatives all leave here, where a plain t <= 0 test would let NaN into the running sums.
    if (!(t > 0.0f))
        return 0.0;
    // An infinite time ends up at the bound too, so the totals built from it stay finite.
    return std::min(double(t), Editor::kMaxTimeWidth);
}

// Coordinates stay within what the platform's fixed-point paths hold.
double boundedY(double y)
{
    // NaN has to be caught first, since std::clamp compares and would hand it straight back.
    if (std::isnan(y))
        return 0.0;
    return std::clamp(y, -1e5, 1e5);
}

// Draws with whatever width, style and colour the context holds at the moment, so callers set
// those three first.
void strokeLine(CDrawContext* context, const CPoint& a, const CPoint& b)
{
    context->moveTo(a);
    context->lineTo(b);
}

} // namespace

// Paints from back to front: the scroll view's own drawing, the zero axis, then the curve with its
// handles and indicators. The context state is saved before the first change and restored at the
// end; the line style is read and put back separately.
void Editor::drawRect(CDrawContext* context, const CRect& updateRect)
{
    CScrollView::drawRect(context, updateRect);
    CDrawContextState saved;
    modifyDrawContext(saved, context);
    const int32_t lineStyle = context->getLineStyle();
    // The scroll offset goes negative as the view scrolls right, so x0 is where time 0 lies in
    // view coordinates and may be left of the window.
    const double x0 = scrollX() + leftMargin;
    // A zeroY of -1 is the mark computeValueScale leaves when it finds no finite position for
    // zero.
    if (isSet(settings.xAxisColor) && zeroY != -1) {
        context->setLineWidth(1);
        context->setLineStyle(settings.xAxisLineStyle);
        context->setFrameColor(settings.xAxisColor);
        strokeLine(context, CPoint(x0, zeroY), CPoint(area.getWidth(), zeroY));
    }
    if (segmentList)
        drawSegments(context);
    else
        drawModel(context);
    context->setLineStyle(lineStyle);
    restoreDrawContext(context, saved);
}

void Editor::setTimeLabel(const CColor& colour, const char* text)
{
    if (!timeDisplay)
        return;
    timeDisplay->setFontColor(colour);
    timeDisplay->setText(text);
}

// Walks the list once, carrying three things from segment to segment: the elapsed time in running,
// the pixel position in x and the last drawn point in last. Handles and indicators come after the
// loop because they read the rects it fills in.
void Editor::drawSegments(CDrawContext* context)
{
    const uint32_t n = pointCount();
    const double width = area.getWidth();
    // Seconds per pixel, with rate as its counterpart in samples per second. With 2 s across 400
    // pixels, spp is 0.005 and rate is 800, which makes 4 samples per pixel.
    const double spp = width > 0 ? timeWidth / width : 0.0;
    const double rate = width > 0 ? width * 4.0 / timeWidth : 0.0;
    const double x0 = scrollX() + leftMargin;
    // Time at the window's left edge. A scroll offset of -100 with no margin and 0.005 s per pixel
    // gives 0.5 s; while the margin is still in view the result would be negative and is held at
    // 0.
    const double tStart = std::max(0.0, spp * (-scrollX() - leftMargin));
    const double tEnd = tStart + timeWidth;
    const double h = curveHeight();
    const double vmin = settings.vmin, vmax = settings.vmax;
    auto yOf = [&](double v) {
        if (!std::isfinite(v))
            v = 0.0;
        // Equal bounds would divide by zero, so every value is then drawn as the minimum.
        const double norm = vmax == vmin ? 0.0 : (v - vmin) / (vmax - vmin);
        // Half a handle is kept free at both ends so that a handle centred on an extreme value
        // still fits. With h 100 and handleH 10, vmax lies 5 below area.top and vmin 95 below it.
        return boundedY(area.top + handleH / 2.0 + (h - handleH) * (1.0 - norm));
    };
    const uint64_t bufferPixels = renderBuffer.size() / 4;
    float* buffer = renderBuffer.data();

    // The drawing shows every segment but the start as curved, and the engine plays
    // the block as drawn.
    for (uint32_t i = 1; i < n; ++i)
        curveblock::point(segmentList, i)->type = tessiv::Vexa::kCurveExp10;
    // Cleared for the whole array because finish sets an entry only for a segment whose end point
    // is drawn.
    inLoop.fill(false);
    // The indices can lie outside the current list, so they are checked before any time or rect is
    // looked up through them.
    const bool startListed = inList(loopStartIndex), endListed = inList(loopEndIndex);
    double total = 0.0, loopStartTime = -1.0, loopEndTime = -1.0;
    for (uint32_t i = 0; i < n; ++i) {
        // The start time is taken before this segment's time is added and the end time after it,
        // so the loop covers both segments entirely. With times 0, 0.1, 0.2, 0.3, start 1 and end
        // 2, it runs from 0 to 0.3.
        if (startListed && int32_t(i) == loopStartIndex)
            loopStartTime = total;
        total += drawnTime(curveblock::point(segmentList, i)->time);
        if (endListed && int32_t(i) == loopEndIndex)
            loopEndTime = total;
    }
    const bool loopListed = startListed && endListed;

    CPoint last = n > 0 ? CPoint(x0, yOf(curveblock::point(segmentList, 0)->level)) : CPoint(x0, zeroY);
    double running = 0.0, x = x0;
    const double vlineTop = settings.frameWidth * getScaleFactor();
    // A width of zero leaves spp at 0, and the loop divides by spp, so nothing is drawn then.
    for (uint32_t i = 0; i < n && width > 0; ++i) {
        const CurveSegmentDef* d = curveblock::point(segmentList, i);
        const double raw = drawnTime(d->time);
        // Gives every segment some length in pixels. The time sums use raw while x moves on by
        // adjusted: a zero-time segment leaves running alone but advances x by 0.2 pixel at 0.005
        // s per pixel.
        const double adjusted = std::max(raw, 0.001);
        const double segStart = running, segEnd = running + raw;
        const double px = adjusted / spp;
        // The first segment has no predecessor and starts from level 0; the others start from the
        // level where the one before them ends.
        const double startLevel = i == 0 ? 0.0 : double(curveblock::point(segmentList, i - 1)->level);
        // Marks the end point as not drawn. Only finish replaces it, so drawHandles passes over
        // segments that end outside the window.
        handleRects[i] = CRect(-1, -1, -1, -1);
        pointX[i] = toPixel(x);
        // One vector serves all segments. Starting it with the previous end point joins the pieces
        // and also guarantees that back() below has something to return.
        polyline.clear();
        polyline.push_back(last);

        // Loop colouring needs the whole segment inside the loop, and applies only in sustain mode
        // 0. The curve and the vertical line also require the indicators to be shown, while the
        // handle colour goes by loopColours alone.
        const bool loopColours = sustainMode == 0 && loopListed && segStart >= loopStartTime && segEnd <= loopEndTime;
        const bool looping = loopColours && loopIndicatorsShown;
        // A polyline holding only its starting point is no line, so it is not drawn.
        auto stroke = [&] {
            const CColor& c = looping ? settings.loopingCurveColor : settings.curveColor;
            if (isSet(c) && polyline.size() > 1) {
                context->setLineWidth(curveWidth);
                context->setLineStyle(settings.curveLineStyle);
                context->setFrameColor(c);
                context->drawPolygon(polyline);
            }
        };
        // Closes a segment whose end lies in the window: adds the exact end level, centres the
        // handle on it, strokes the curve and draws the vertical line. The handle rect at index i
        // therefore belongs to the end of segment i, not to its start.
        auto finish = [&](double endX) {
            const CPoint end(endX, yOf(d->level));
            polyline.push_back(end);
            const double left = end.x - handleW / 2.0, top = end.y - handleH / 2.0;
            handleRects[i] = CRect(left, top, left + handleW, top + handleH);
            inLoop[i] = loopColours;
            stroke();
            const CColor& c = looping ? settings.loopingVerticalLineColor : settings.verticalLineColor;
            if (isSet(c)) {
                context->setLineWidth(verticalLineWidth);
                context->setLineStyle(settings.verticalLineStyle);
                context->setFrameColor(c);
                strokeLine(context, CPoint(end.x, vlineTop), CPoint(end.x, h));
            }
        };
        // Averages each group of four samples into one point per pixel, starting at fromX. Sample
        // counts are multiples of 4, so s[3] stays within what was rendered. A single pixel's
        // worth adds nothing; the segment's end points are enough for it.
        auto addPixels = [&](double fromX, uint64_t samples) {
            if (samples <= 4)
                return;
            for (uint64_t j = 0; 4 * j < samples; ++j) {
                const float* s = buffer + 4 * j;
                polyline.emplace_back(fromX + double(j), yOf((double(s[0]) + s[1] + s[2] + s[3]) / 4.0));
            }
        };

        // Segments right of the window skip the drawing but still advance running and x, so pointX
        // and the final position cover the whole list.
        if (segStart < tEnd) {
            CurveSegment segment;
            segment.init(float(adjusted), d->level, d->curve, d->type);
            double current = 0.0;
            // From here on current carries the level the segment has got to, and render moves it
            // along. When start reports the target as reached, no samples are requested.
            const bool reached = segment.start(current, true, startLevel, rate);
            // Straight shapes need only their two ends, so no points per pixel are added for them.
            const bool straight = segment.type == tessiv::Vexa::kCurveHold ||
                                  segment.type == tessiv::Vexa::kCurveLinear ||
                                  (segment.type == tessiv::Vexa::kCurveExp10 && d->curve == 0.0f);
            // Wholly visible: the sample count is capped at the buffer, and finish supplies the
            // end at the unrounded x + px.
            if (segStart >= tStart && segEnd <= tEnd) {
                const uint64_t samples = reached ? 0 : wholePixels(px, bufferPixels) * 4;
                if (samples)
                    segment.render(buffer, uint32_t(samples), current);
                if (!straight)
                    addPixels(x, samples);
                finish(x + px);
            } else if (segStart <= tStart) {
                // The hidden head, only as far as the segment reaches.
                const uint64_t hidden = wholePixels((std::min(tStart, segEnd) - segStart) / spp, 1ull << 32);
                // The pixel where the visible part begins. Samples rendered for the hidden part
                // are overwritten; they serve to bring current to the right level.
                double spanX = x + double(hidden);
                if (!reached) {
                    uint64_t left = hidden * 4;
                    const uint64_t chunk = bufferPixels * 4;
                    // The test on chunk prevents an endless loop: with an empty buffer take would
                    // be 0 and left would not shrink. For 1000 hidden pixels and a 400-pixel
                    // buffer, left starts at 4000 and the renders take 1600, 1600 and 800 samples.
                    while (left >= 4 && chunk >= 4) {
                        const uint64_t take = std::min(left, chunk);
                        segment.render(buffer, uint32_t(take), current);
                        left -= take;
                    }
                }
                // Counted from the segment's start, like hidden, so both are rounded from the same
                // origin and their difference is the visible part: 350 less 100 hidden gives 250
                // pixels.
                const uint64_t upTo = wholePixels((std::min(segEnd, tEnd) - segStart) / spp, 1ull << 32);
                // The comparison comes before the subtraction because unsigned values would wrap
                // around.
                const uint64_t visible = upTo > hidden ? std::min(upTo - hidden, bufferPixels) : 0;
                const uint64_t samples = reached ? 0 : visible * 4;
                if (samples >= 4)
                    segment.render(buffer, uint32_t(samples), current);
                const bool endsInside = segEnd >= tStart && segEnd <= tEnd;
                if (straight)
                    polyline.emplace_back(spanX + double(visible), endsInside ? yOf(d->level) : yOf(current));
                else
                    addPixels(spanX, samples);
                // A curved segment wholly left of the window still hands its end on.
                if (polyline.size() == 1 && !endsInside)
                    polyline.emplace_back(spanX + double(visible), yOf(current));
                // Without an end in the window there is no handle and no vertical line, only the
                // stroke.
                if (endsInside)
                    finish(x + px);
                else
                    stroke();
            } else {
                // Starts in the window and ends beyond it: rendering stops at the right edge, and
                // a straight segment is drawn to the level current has reached there.
                const double visiblePx = (tEnd - segStart) / spp;
                const uint64_t samples = reached ? 0 : wholePixels(visiblePx, bufferPixels) * 4;
                if (samples)
                    segment.render(buffer, uint32_t(samples), current);
                if (straight)
                    polyline.emplace_back(x + visiblePx, yOf(current));
                else
                    addPixels(x, samples);
                stroke();
            }
        }
        last = polyline.back();
        running = segEnd;
        x += px;
    }
    // One entry more than there are points: the end of the last segment.
    pointX[n] = toPixel(x);
    // Drawn after all the curves, so no later segment crosses over a handle.
    drawHandles(context, n);

    if (!settings.useLoopIndicators || sustainMode != 0) {
        if (sustainMode == 1)
            drawSustainIndicator(context, loopEndTime, tStart, tEnd);
    } else if (loopIndicatorsShown) {
        // A time of -1 tells drawLoopIndicators that the loop is not fully in the list; it then
        // clears its rects and draws nothing.
        drawLoopIndicators(context, loopListed ? loopStartTime : -1.0, loopListed ? loopEndTime : -1.0, tStart, tEnd,
                           x0);
    }

    if (timeDisplay) {
        char text[32];
        // In musical time the total is shown in 32nds: 2.0 appears as 32.000/32. snprintf cuts the
        // text to the buffer if it gets longer.
        if (musicalTime)
            std::snprintf(text, sizeof text, "%3.3f/32", total * 16.0);
        else
            std::snprintf(text, sizeof text, "%3.3f s", total);
        setTimeLabel(settings.curveColor, text);
    }
}

// Relies on handleRects and inLoop as the segment loop has just left them. Rects of -1 and handles
// of zero size are skipped.
void Editor::drawHandles(CDrawContext* context, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        const CRect& r = handleRects[i];
        if (r.getWidth() == 0 || r.getHeight() == 0 || (r.left == -1 && r.right == -1))
            continue;
        const CColor& c = inLoop[i] ? settings.loopingHandleColor : settings.handleColor;
        if (!isSet(c))
            continue;
        context->setFrameColor(c);
        context->setFillColor(c);
        if (settings.handleType == 1)
            context->drawRect(r, 1);
        else
            context->drawEllipse(r, 1);
    }
}

// Alignment 0 puts the left edge at x, 2 the right edge, and other values centre it: for w 10 and
// x 100 the left edge is 100, 90 or 95.
void Editor::placeIndicator(CRect& rect, double w, double h, int32_t alignment, double x)
{
    const double left = alignment == 0 ? x : alignment == 2 ? x - w : x - w / 2.0;
    rect = CRect(left, indicatorStripTop, left + w, indicatorStripTop + h);
}

void Editor::drawSustainIndicator(CDrawContext* context, double loopEndTime, double tStart, double tEnd)
{
    // Cleared before the early return, so a sustain point outside the window leaves no rect behind
    // for the mouse.
    loopStartHandleRect = loopEndHandleRect = loopBarRect = CRect();
    // The index is checked before it is used to reach into handleRects below. In this mode
    // loopEndIndex is the sustain point.
    if (!inList(loopEndIndex) || loopEndTime < tStart || loopEndTime > tEnd)
        return;
    const CRect& handle = handleRects[size_t(loopEndIndex)];
    // The handle is centred on the segment's end, so adding half its width gives that x back.
    const double x = handle.left + handleW / 2.0;
    if (isSet(settings.sustainPointIndicatorLineColor)) {
        context->setLineWidth(sustainLineWidth);
        context->setLineStyle(settings.sustainPointIndicatorLineType);
        context->setFrameColor(settings.sustainPointIndicatorLineColor);
        strokeLine(context, CPoint(x, 0), CPoint(x, curveHeight()));
    }
    CBitmap* bitmap = settings.sustainPointIndicatorHandle;
    placeIndicator(loopEndHandleRect, sustainSize.x, sustainSize.y,
                   settings.sustainPointIndicatorHandleAlignment, x);
    if (bitmap)
        bitmap->draw(context, loopEndHandleRect, CPoint(0, 0));
}

// Finds the visible section of the loop first, then fills it and draws a line and handle for each
// end that gets one. The line positions come from handleRects, so the segment loop has to run
// before this.
void Editor::drawLoopIndicators(CDrawContext* context, double loopStartTime, double loopEndTime, double tStart,
                                double tEnd, double x0)
{
    if (loopStartTime < 0 || loopEndTime < 0 || loopStartTime >= tEnd) {
        loopStartHandleRect = loopEndHandleRect = loopBarRect = CRect();
        return;
    }
    const double width = area.getWidth();
    const double h = curveHeight();
    const double spp = width > 0 ? timeWidth / width : 0.0;
    auto lineAt = [&](int32_t index) { return handleRects[size_t(index)].left + handleW / 2.0; };
    double sectionLeft, sectionRight, startX = 0, endX = 0;
    bool startLine = false, endLine = false;
    if (loopStartTime <= tStart) {
        if (loopEndTime < tEnd) {
            sectionLeft = x0;
            endX = sectionRight = lineAt(loopEndIndex);
            endLine = true;
        } else {
            // The window's left edge: with scroll -100 and no margin, x0 is -100 and tStart / spp
            // is 100, giving 0.
            sectionLeft = x0 + (spp > 0 ? tStart / spp : 0.0);
            sectionRight = sectionLeft + width;
        }
        // A loop beginning exactly at the left edge still gets its start line, as with a loop from
        // time 0 in an unscrolled view.
        if (loopStartTime == tStart) {
            startLine = true;
            startX = sectionLeft;
        }
    } else {
        // A segment starts where its predecessor ends, so the line goes through the handle before
        // loopStartIndex. The fallback to 0 keeps the index in range.
        startX = sectionLeft = lineAt(loopStartIndex > 0 ? loopStartIndex - 1 : 0);
        startLine = true;
        if (loopEndTime < tEnd) {
            endX = sectionRight = lineAt(loopEndIndex);
            endLine = true;
        } else {
            sectionRight = sectionLeft + width;
        }
    }
    if (isSet(settings.loopingSectionColor)) {
        context->setFillColor(settings.loopingSectionColor);
        context->drawRect(CRect(sectionLeft, 0, sectionRight, h), 1);
    }
    const bool lines = isSet(settings.loopIndicatorLineColor);
    if (lines) {
        context->setLineWidth(loopLineWidth);
        context->setLineStyle(settings.loopIndicatorLineType);
        context->setFrameColor(settings.loopIndicatorLineColor);
    }
    // An end without a line keeps an empty rect, so it offers the mouse nothing to grab.
    loopStartHandleRect = CRect();
    if (startLine) {
        if (lines)
            strokeLine(context, CPoint(startX, 0), CPoint(startX, h));
        placeIndicator(loopStartHandleRect, loopLeftSize.x, loopLeftSize.y,
                       settings.loopIndicatorHandleLeftAlignment, startX);
        if (settings.loopIndicatorHandleLeft)
            settings.loopIndicatorHandleLeft->draw(context, loopStartHandleRect, CPoint(0, 0));
    }
    loopEndHandleRect = CRect();
    if (endLine) {
        if (lines) {
            // Set again so the end line does not depend on what drawing the left bitmap does to
            // the context.
            context->setLineWidth(loopLineWidth);
            context->setLineStyle(settings.loopIndicatorLineType);
            context->setFrameColor(settings.loopIndicatorLineColor);
            strokeLine(context, CPoint(endX, 0), CPoint(endX, h));
        }
        placeIndicator(loopEndHandleRect, loopRightSize.x, loopRightSize.y,
                       settings.loopIndicatorHandleRightAlignment, endX);
        if (settings.loopIndicatorHandleRight)
            settings.loopIndicatorHandleRight->draw(context, loopEndHandleRect, CPoint(0, 0));
    }
    // The bar fills the strip between the two handles with a gap of one pixel at each; on a side
    // without a handle it runs to 0 or to the area's width.
    loopBarRect = CRect(startLine ? loopStartHandleRect.right + 1 : 0, indicatorStripTop,
                        endLine ? loopEndHandleRect.left - 1 : width, indicatorStripBottom);
}
