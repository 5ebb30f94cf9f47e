// The wave editing view's drawing: centre line, the waveform (from the overview when a
// column holds one block or more, from the frames when zoomed in further), then by
// mode the inactive parts, the loop section with its crossfade ramps and loop lines,
// or the onsets with their handles, and in every mode the sample start and end
// indicators. Drawing records where lines, loop box, indicators and onsets landed:
// the mouse hit-tests against those positions.
//
// Frame positions that a block carries past its (bounded) frame count are drawn at the
// last frame, so a crafted or stale block never puts a marker where no frame is.
#include "KV01WaveEditor.h"

#include "CDrawContext.h"
#include "WaveformPeaks.h"

#include <algorithm>
#include <cmath>

using Editor = KV01WaveEditor::KV01WaveEditorEditor;

namespace {

void line(CDrawContext* context, double x0, double y0, double x1, double y1)
{
    const CPoint points[2] = {{x0, y0}, {x1, y1}};
    context->drawLines(points, 1);
}

void fillPolygon(CDrawContext* context, const std::vector<CPoint>& points, const CColor& colour)
{
    // Fewer than three points enclose no area, so nothing is drawn and the fill colour stays as it
    // was.
    if (points.size() < 3)
        return;
    context->setFillColor(colour);
    context->drawPolygonPoints(points.data(), int32_t(points.size()), 1, true);
}

double clampUnit(double v) { return v < -1 ? -1 : (v > 1 ? 1 : v); }

// A coordinate or count from doubles that crafted geometry may make huge or NaN.
int64_t whole(double v)
{
    // NaN needs its own test because a clamp lets it through, and converting it to an integer is
    // undefined.
    if (std::isnan(v))
        return 0;
    // The bound stays below 2^53, where a double still holds whole numbers exactly, and leaves
    // room to add two results without overflowing int64_t. 12.9 becomes 12 and -12.9 becomes -12.
    return int64_t(std::clamp(std::trunc(v), -9.0e15, 9.0e15));
}

CColor withAlpha(CColor c, double factor)
{
    // An alpha of 200 with a factor of 0.5 gives 100. The clamp keeps a factor above 1 or below 0
    // from wrapping in the 8-bit alpha, and a NaN factor gives a fully transparent colour.
    const double a = std::isnan(factor) ? 0.0 : std::clamp(std::trunc(double(c.alpha) * factor), 0.0, 255.0);
    c.alpha = uint8_t(a);
    return c;
}

// A marker as drawn: -1 stays unset, anything past the frames sits on the last one.
int64_t shownMarker(int64_t v, int64_t frames)
{
    if (v < 0)
        return v;
    // With 1000 frames a marker at 1500 is shown at 999. The minimum matters because frameToX
    // answers 0 for a frame at or past the end, which would put the marker at the left.
    return frames > 0 ? std::min(v, frames - 1) : 0;
}

// The crossfade shapes of a loop (fadesType 1101): ramps v = (le - ls) x amount frames
// long, at most the room before the loop start. x maps a frame to a view x; a shape cut
// by the visible edges F or E gets a vertical edge there at the ramp's height. With the
// loop shown the fade-out shortens R, the plain loop fill, to where it begins.
struct Fades {
    // View y of the top and bottom of the band that the ramps span.
    double T, B;
    // First visible frame and the frame at the right edge.
    int64_t F, E;
    // The sample start, held at 0 or more, limits how far the fade-in may reach back; the loop
    // points may still be -1.
    int64_t start, ls, le;
    double amount;
    CColor colour;
    double alpha;
};

template <typename X> void drawCrossfade(CDrawContext* context, const X& x, const Fades& d, CRect& R, bool loopShown)
{
    const double T = d.T, B = d.B;
    const int64_t F = d.F, E = d.E, ls = d.ls, le = d.le;
    // A loop from 1000 to 5000 with an amount of 0.5 asks for 2000 frames. With the sample
    // starting at 0 the next line cuts that to the 1000 frames before the loop.
    int64_t v = whole(double(le - ls) * d.amount);
    v = std::min(v, ls - d.start);
    const CColor faded = withAlpha(d.colour, d.alpha);
    // An unset loop start makes the room before it negative, and a loop end before the start makes
    // the length negative, so both cases draw no ramp.
    if (v > 0) {
        const int64_t f0 = ls - v;
        // Rises from B at f0 to T at the loop start: halfway through the ramp it is halfway up.
        auto rise = [&](int64_t f) { return B - double(f - f0) / double(v) * (B - T); };
        std::vector<CPoint> shape;
        // A ramp that began left of the view starts with a vertical edge at the height it has
        // reached there, so scrolling does not change its slope.
        if (f0 < F) {
            shape.emplace_back(x(F), B);
            shape.emplace_back(x(F), rise(F));
        } else {
            shape.emplace_back(x(f0), B);
        }
        // x(E) is used only when a marker lies beyond E. Shown markers stay below the frame count,
        // so E then does too and x maps it normally.
        if (ls > E) {
            shape.emplace_back(x(E), rise(E));
            shape.emplace_back(x(E), B);
        } else {
            const double right = loopShown ? R.left : x(ls);
            shape.emplace_back(right, T);
            shape.emplace_back(right, B);
        }
        fillPolygon(context, shape, faded);
    }
    const int64_t g = le - v;
    // A fade-out that begins at or beyond the right edge has nothing to show, and R then keeps its
    // full width.
    if (v > 0 && g < std::min(E, le)) {
        // The plain fill and both fade-out shapes share this whole-pixel edge, so they meet
        // without a gap or an overlap.
        const double xg = std::trunc(x(g));
        if (loopShown)
            R.right = xg;
        // Falls from T at g to B at the loop end, the mirror of the fade-in over the same v
        // frames.
        auto fall = [&](int64_t f) { return T + double(f - g) / double(v) * (B - T); };
        // Two shapes split the fade-out along its slope: the part under it takes the full loop
        // colour, the part above it the faded one.
        std::vector<CPoint> under{{xg, T}}, above{{xg, T}};
        if (le > E) {
            under.emplace_back(x(E), fall(E));
            under.emplace_back(x(E), B);
            above.emplace_back(x(E), T);
            above.emplace_back(x(E), fall(E));
        } else {
            under.emplace_back(x(le), B);
            above.emplace_back(x(le), T);
            above.emplace_back(x(le), B);
        }
        under.emplace_back(xg, B);
        fillPolygon(context, under, d.colour);
        fillPolygon(context, above, faded);
    }
}

} // namespace

void Editor::drawRect(CDrawContext* context, const CRect& updateRect)
{
    CScrollView::drawRect(context, updateRect);
    // The state is saved after the base class has drawn and restored at the end; the line style is
    // kept separately in savedStyle.
    CDrawContextState saved;
    modifyDrawContext(saved, context);
    const int32_t savedStyle = context->getLineStyle();
    // The scroll offset is 0 or negative once scrolled right; adding it turns a position in the
    // scrolled content into a view x.
    const double L = scrollLeft();

    if (!(s.xAxisColor == kUnsetColor) && centreY != -1) {
        context->setLineWidth(1);
        context->setFrameColor(s.xAxisColor);
        context->setLineStyle(s.xAxisLineStyle);
        line(context, L + leftMargin, centreY, waveArea.right - waveArea.left, centreY);
    }
    if (overview && overview->sampleCount() > 0) {
        drawWaveform(context, L);
        // Reset before drawing, so that an indicator outside the view leaves -1 instead of the
        // position it had in an earlier drawing.
        startIndicatorX = endIndicatorX = -1;
        // Mode -1 matches neither branch and shows the wave with its start and end indicators
        // alone.
        if (editorMode == 0)
            drawLoopMarkers(context, L);
        else if (editorMode == 1)
            drawOnsets(context, L);
        // Drawn last, so the indicators lie over the inactive parts, the loop fill and the onset
        // lines.
        drawIndicators(context, L);
    }
    context->setLineStyle(savedStyle);
    restoreDrawContext(context, saved);
    setDirty(false);
}

void Editor::drawWaveform(CDrawContext* context, double L)
{
    const WaveformPeaks& o = *overview;
    const double H = (waveArea.bottom - waveArea.top) * 0.5 - scrollbarHeight;
    const int64_t n = std::max<int64_t>(0, whole(waveArea.right - waveArea.left));
    const double x0 = std::trunc(leftMargin);
    const double gain = displayGain;
    const int64_t blocks = int64_t(o.blockCount());
    const int64_t frames = int64_t(o.sampleCount());
    const double block = double(o.blockSize());
    const int8_t* peaks = o.peaks();
    // Columns scrolled past on the left; the scroll bar's float position leaves L a
    // hair off whole pixels, which must not cost a block.
    const int64_t shift = whole(std::round(-L));
    pointBuffer.clear();
    // A column adds two points, and the whole buffer is drawn as one connected line. Values are
    // centred on centreY, and a positive one goes up.
    auto column = [&](int64_t i, double a1, double a2) {
        pointBuffer.emplace_back(double(i) + x0, centreY - a1 * H);
        pointBuffer.emplace_back(double(i) + x0, centreY - a2 * H);
    };
    if (zoom == block && peaks) {
        // One column per block here. Scrolled past the last block, k is 0 or less and the loop
        // adds nothing.
        const int64_t k = std::min(n, blocks - shift);
        for (int64_t i = 0; i < k; ++i) {
            const int64_t b = i + shift;
            column(i, peaks[2 * b] / 127.0 * gain, peaks[2 * b + 1] / 127.0 * gain);
        }
    } else if (zoom > block && peaks) {
        const double r = zoom / block;
        // A zoom of 80 with blocks of 32 gives r = 2.5 and c = 3. Unscrolled, column 1 starts at
        // floor(2.5 + 0.5) = 3 and covers blocks 3 to 5; neighbouring columns may share a block,
        // but none is skipped.
        const int64_t c = std::max<int64_t>(1, int64_t(std::ceil(r)));
        for (int64_t i = 0; i < n; ++i) {
            const double bd = std::floor(double(i + shift) * r + 0.5);
            // Written as a negated comparison so that a NaN position ends the loop as well.
            if (!(bd + r < double(blocks)))
                break;
            const int64_t b = int64_t(bd);
            int32_t lo = 127, hi = -128;
            for (int64_t j = b; j < b + c && j < blocks; ++j) {
                for (int64_t e = 2 * j; e < 2 * j + 2; ++e) {
                    lo = std::min<int32_t>(lo, peaks[e]);
                    hi = std::max<int32_t>(hi, peaks[e]);
                }
            }
            const float unit = 1.0f / 127.0f;
            // A peak of -128 would give about -1.008; the clamp holds it at -1 before the gain is
            // applied.
            column(i, clampUnit(float(lo) * unit) * gain, clampUnit(float(hi) * unit) * gain);
        }
    } else if (zoom < block) {
        // A zoom of 2.5 reads 2 frames per column: unscrolled, column 3 starts at trunc(7.5) = 7
        // and reads frames 7 and 8.
        const int64_t perColumn = whole(zoom);
        const int16_t* data = shownFrames();
        for (int64_t i = 0; i < n; ++i) {
            const int64_t first = whole(double(i + shift) * zoom);
            // Requires the column's whole span of frames, and at least one frame when perColumn is
            // 0, so the reads below stay inside the data.
            if (first < 0 || first + std::max<int64_t>(perColumn, 1) > frames)
                break;
            // Without frame data the wave is drawn as a flat line on the centre.
            if (!data) {
                column(i, 0, 0);
                continue;
            }
            if (perColumn == 0) {
                column(i, -65535.0 / 65536.0 * gain, 32766.0 * 2 / 65535.0 * gain);
                continue;
            }
            int32_t maxV = -32767, minV = 32766;
            int64_t maxAt = first, minAt = first;
            for (int64_t f = first; f < first + perColumn; ++f) {
                if (data[f] > maxV) {
                    maxV = data[f];
                    maxAt = f;
                }
                if (data[f] < minV) {
                    minV = data[f];
                    minAt = f;
                }
            }
            // Maps 16-bit values to about -1 to 1: 16384 gives 0.5, and -32768 lands just below -1
            // and is clamped.
            const double pMax = clampUnit(maxV / 65535.0 * 2) * gain, pMin = clampUnit(minV / 65535.0 * 2) * gain;
            // The extreme that comes first in time is added first, so the connected line follows
            // the direction of the signal.
            if (minAt < maxAt)
                column(i, pMin, pMax);
            else
                column(i, pMax, pMin);
        }
    }
    if (pointBuffer.empty())
        return;
    context->setLineStyle(s.curveLineStyle);
    context->setFrameColor(s.curveColor);
    context->drawPolygon(pointBuffer);
}

void Editor::drawLoopMarkers(CDrawContext* context, double L)
{
    const int64_t count = int64_t(overview->sampleCount());
    const double T = waveArea.top, B = waveArea.bottom - scrollbarHeight;
    const double width = waveArea.right - waveArea.left;
    // Scrolled by 110 pixels with a margin of 10 and a zoom of 4, the view starts at frame (110 -
    // 10) * 4 = 400; 500 pixels of width put E at 2400.
    const int64_t F0 = whole((-L - leftMargin) * zoom);
    const int64_t F = std::max<int64_t>(0, F0);
    const int64_t E = whole(zoom * width + double(F));
    auto x = [&](int64_t f) { return f >= count ? L : frameToX(f) + L; };
    const int64_t start = shownMarker(sampleStart, count), end = shownMarker(sampleEnd, count);
    const int64_t ls = shownMarker(loopStart, count), le = shownMarker(loopEnd, count);

    // Inactive parts outside the sample start and end.
    std::vector<CRect> inactive;
    // An unset start is -1 and F is at least 0, so no part is added for it.
    if (F < start) {
        const double left = F0 > 0 ? x(F) : leftMargin;
        const double right = start < E ? x(start) : left + width;
        inactive.emplace_back(left, T, right, B);
    }
    const int64_t lastShown = std::min(E, count - 1);
    // The part after the sample end stops at the last real frame, because x() answers L for
    // anything beyond it.
    if (end >= 0 && end <= lastShown)
        inactive.emplace_back(x(end), T, x(lastShown), B);
    if (!inactive.empty()) {
        context->setFillColor(s.inactiveSectionColor);
        for (const CRect& r : inactive)
            context->drawRect(r, 1);
    }

    // Loop section, its crossfade shapes and loop lines.
    loopStartLineX = loopEndLineX = -1;
    const bool fades = s.drawFades && s.fadesType == 1101;
    const Fades fadeData{T, B, F, E, std::max<int64_t>(0, start), ls, le, xfadeAmount, s.loopingSectionColor, s.fadesAlpha};
    // The loop is unset or begins right of the view, but its fade-in may still reach in: with E at
    // 2400, a loop start of 3000 and a ramp of 1000 frames, the ramp begins at 2000.
    if (ls < 0 || ls >= E) {
        loopBoxLeft = loopBoxRight = 0;
        if (fades) {
            CRect none(x(E), T, x(E), B);
            drawCrossfade(context, x, fadeData, none, false);
        }
        return;
    }
    CRect R(0, T, 0, B);
    bool startLine = false, endLine = false;
    // R takes a real marker position for an edge inside the view and runs to or past the view's
    // border for one outside it. The two flags remember which edges are real and so get a line.
    if (F < ls) {
        R.left = x(ls);
        startLine = true;
        if (le < E) {
            R.right = x(le);
            endLine = true;
        } else {
            R.right = R.left + width;
        }
    } else {
        if (le < E) {
            // A loop start exactly at the first visible frame sits at the margin; one scrolled out
            // lets the fill begin at the view's left border.
            R.left = ls == F ? leftMargin : 0;
            R.right = x(le);
            endLine = true;
        } else {
            R.left = x(F);
            R.right = R.left + width;
        }
        startLine = ls == F;
    }
    // Kept before drawCrossfade moves R.right back to the start of the fade-out, so the end line
    // stays at the loop end itself.
    const double startX = R.left, endX = R.right;
    if (startLine)
        loopStartLineX = startX;
    if (endLine)
        loopEndLineX = endX;
    if (fades)
        drawCrossfade(context, x, fadeData, R, true);
    context->setFillColor(s.loopingSectionColor);
    context->drawRect(R, 1);
    if (s.useLoopIndicators) {
        context->setLineWidth(loopIndicatorLineWidth);
        context->setLineStyle(s.loopIndicatorLineType);
        context->setFrameColor(s.loopIndicatorLineColor);
        // An edge without a visible line leaves the loop box reaching to that side of the view; a
        // drawn line narrows the box to it.
        loopBoxLeft = 0;
        if (startLine) {
            line(context, startX, T, startX, B);
            loopBoxLeft = startX;
        }
        loopBoxRight = waveArea.right;
        if (endLine) {
            line(context, endX, T, endX, B);
            loopBoxRight = endX;
        }
    }
}

void Editor::drawOnsets(CDrawContext* context, double L)
{
    const int64_t count = int64_t(overview->sampleCount());
    const double T = waveArea.top, B = waveArea.bottom - scrollbarHeight;
    const int64_t F = std::max<int64_t>(0, whole((-L - leftMargin) * zoom));
    const int64_t E = whole(zoom * (waveArea.right - waveArea.left) + double(F));
    const double w = sectionIndicator.getWidth(), h = sectionIndicator.getHeight();
    // Hidden onsets are written too: their -1 values replace positions from an earlier scroll or
    // zoom.
    for (Onset& onset : onsets) {
        const int64_t at = shownMarker(onset.position, count);
        if (!onset.enabled || at < F || at > E) {
            onset.lineX = -1;
            onset.handleRect = CRect(-1, -1, -1, -1);
            continue;
        }
        const double X = frameToX(at) + L;
        context->setLineStyle(s.sectionIndicatorLineStyle);
        context->setFrameColor(s.sectionIndicatorLineColor);
        context->setLineWidth(sectionIndicatorLineWidth);
        line(context, X, T / 2, X, B);
        // The handle is centred at half the height above the wave area. With T = 20, X = 100 and a
        // 10 by 10 indicator it spans 95 to 105 across and 5 to 15 down.
        const CRect handle(X - w / 2, T / 2 - h / 2, X + w / 2, T / 2 + h / 2);
        context->setLineWidth(sectionIndicatorFrameWidth);
        context->setFrameColor(s.sectionIndicatorFrameColor);
        context->setFillColor(s.sectionIndicatorFillColor);
        // Other shape numbers draw no handle, yet handleRect is still recorded below.
        if (s.sectionIndicatorShape == 1) {
            context->setLineStyle(0);
            context->drawEllipse(handle, 2);
        } else if (s.sectionIndicatorShape == 2) {
            context->setLineStyle(0);
            const CPoint points[3] = {{handle.left, handle.top}, {handle.right, handle.top}, {X, handle.bottom}};
            context->drawPolygonPoints(points, 3, 2, true);
        }
        onset.lineX = X;
        onset.handleRect = handle;
    }
}

void Editor::drawIndicators(CDrawContext* context, double L)
{
    const int64_t count = int64_t(overview->sampleCount());
    const double T = waveArea.top, B = waveArea.bottom - scrollbarHeight;
    const int64_t F = std::max<int64_t>(0, whole((-L - leftMargin) * zoom));
    const int64_t E = whole(zoom * (waveArea.right - waveArea.left) + double(F));
    const double w = activeIndicator.getWidth(), t = activeIndicator.top, b = activeIndicator.bottom;
    const int64_t start = shownMarker(sampleStart, count), end = shownMarker(sampleEnd, count);
    // Draws the optional line and then the handle at X. pointsRight turns the triangle of shape 2,
    // so the start handle points into the sample and the end handle points back into it.
    auto indicator = [&](double X, const CRect& r, bool pointsRight) {
        if (activeIndicatorLineWidth > 0) {
            context->setLineStyle(s.activeIndicatorLineStyle);
            context->setFrameColor(s.activeIndicatorLineColor);
            context->setLineWidth(activeIndicatorLineWidth);
            line(context, X, T / 2, X, B);
        }
        context->setFillColor(s.activeIndicatorFillColor);
        context->setFrameColor(s.activeIndicatorFrameColor);
        context->setLineStyle(0);
        const double middle = (r.top + r.bottom) / 2;
        switch (s.activeIndicatorShape) {
        case 1:
            context->drawEllipse(r, 2);
            break;
        case 2: {
            const CPoint right[3] = {{r.left, r.top}, {r.right, middle}, {r.left, r.bottom}};
            const CPoint left[3] = {{r.right, r.top}, {r.left, middle}, {r.right, r.bottom}};
            context->drawPolygonPoints(pointsRight ? right : left, 3, 2, true);
            break;
        }
        case 3:
            context->drawRect(r, 2);
            break;
        default:
            break;
        }
    };
    // F is never negative, so this also leaves out an unset start of -1.
    if (start >= F) {
        const double X = frameToX(start) + L;
        startIndicatorX = X;
        indicator(X, CRect(X, T + t, X + w, T + b), true);
    }
    if (end >= 0 && end <= std::min(E, count - 1)) {
        const double X = frameToX(end) + L;
        // The end handle lies left of its line and the start handle right of its own, so both sit
        // inside the active part.
        endIndicatorX = X;
        indicator(X, CRect(X - w, T + t, X, T + b), false);
    }
}
