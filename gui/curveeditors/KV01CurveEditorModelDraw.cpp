// Drawing a chip-envelope model: the time axis is fitted to the envelope on every
// pass (1.1 × its length), each entry is drawn with its chip shape (CurveModelShapes.h)
// at 4 samples per pixel, and handles that lie on top of each other show as rings.
#include "KV01CurveEditorEditor.h"

#include "CDrawContext.h"
#include "CTextLabel.h"
#include "CurveDrawMath.h"
#include "CurveModelShapes.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

using Editor = KV01CurveEditor::KV01CurveEditorEditor;
using namespace curvedraw;
using namespace curvemodels;

namespace {

// Maps NaN, infinite, zero and negative times to 0, so a bad model value gives an entry of no
// length instead of spoiling the total that the time axis is fitted to.
double usable(double seconds) { return std::isfinite(seconds) && seconds > 0.0 ? seconds : 0.0; }

// One entry of whichever model is drawn, in seconds and normalised levels.
struct Entry {
    // start and target feed the shape between the points, while level places the entry's end point
    // and handle. target is held within -1 to 1 for MD and EGS entries and level is not, so the
    // two can differ.
    double duration = 0, start = 0, target = 0, level = 0, curve = 0, knee = 0;
    uint8_t type = 0;
    bool marked = false; // an MD entry that never ends: second colours
};

} // namespace

// Works in four steps that depend on each other: collect the entries, fit timeWidth to their
// total, draw each entry from left to right, then draw the handles from the rects the entries
// left. It also refills pointX, handleRects, secondColour and modelHandleShapes.
void Editor::drawModel(CDrawContext* context)
{
    // Cleared ahead of the early returns, so a pass that draws no model leaves no shapes of an
    // earlier one behind.
    modelHandleShapes.clear();
    if (mdModel && !mdDisplayEnabled)
        return;
    if (!hasModel())
        return;
    const bool md = mdModel != nullptr, pitch = egsPitchModel != nullptr;

    Entry entries[kMaxPoints];
    uint32_t count = 0;
    bool anyInfinite = false;
    // A lambda because it can run twice in one pass: an empty EGS or pitch model is read again
    // after the container has refreshed its parameters. It refills entries and count from the
    // model and returns the total length in seconds.
    auto collect = [&] {
        anyInfinite = false;
        if (md) {
            count = std::min<uint32_t>(mdModel->count, kMaxPoints);
            double sum = 0;
            uint32_t counted = 0;
            for (uint32_t i = 0; i < count; ++i) {
                const MDCurveEntry& e = mdModel->entries[i];
                // First pass: the average over entries that have a length of their own. An endless
                // entry takes part only if it carries a displayTime.
                if (e.time < kMDInfinite) {
                    sum += usable(e.time);
                    ++counted;
                } else if (e.displayTime != 0.0f) {
                    sum += usable(e.displayTime);
                    ++counted;
                }
            }
            const double average = counted ? sum / counted : 0.0;
            for (uint32_t i = 0; i < count; ++i) {
                const MDCurveEntry& e = mdModel->entries[i];
                Entry& en = entries[i];
                en.marked = e.time >= kMDInfinite;
                anyInfinite = anyInfinite || en.marked;
                // An endless entry without a displayTime is drawn at the average length. With
                // entries of 0.2 s, 0.4 s and one such endless entry, the average is 0.3 s and the
                // total comes to 0.9 s.
                en.duration = en.marked ? (e.displayTime != 0.0f ? usable(e.displayTime) : average) : usable(e.time);
                // Entries form a chain: each starts at the level where the previous one ended, and
                // the first starts at 0.
                en.start = i == 0 ? 0.0 : double(mdModel->entries[i - 1].level);
                en.level = e.level;
                en.target = std::clamp(double(e.level), -1.0, 1.0);
                en.curve = e.curve;
                en.type = e.type;
            }
        } else if (egsModel) {
            count = std::min<uint32_t>(egsModel->count, 5);
            for (uint32_t i = 0; i < count; ++i) {
                const EGSCurveEntry& e = egsModel->entries[i];
                Entry& en = entries[i];
                // Resets what an earlier run of collect may have left in this slot.
                en = Entry{};
                en.duration = usable(e.time);
                en.start = i == 0 ? 0.0 : double(egsModel->entries[i - 1].level);
                en.level = e.level;
                en.target = std::clamp(double(e.level), -1.0, 1.0);
                en.curve = e.curve;
                en.knee = usable(e.kneeTime);
                en.type = e.type;
            }
        } else {
            count = std::min<uint32_t>(egsPitchModel->count, 5);
            for (uint32_t i = 0; i < count; ++i) {
                const EGSPitchCurveEntry& e = egsPitchModel->entries[i];
                Entry& en = entries[i];
                en = Entry{};
                en.duration = usable(e.time / 372.5);
                // Pitch entries carry their own start level, so they are not chained through the
                // previous entry. A stored level of 16384 becomes 0.5.
                en.start = e.startLevel / 32768.0;
                en.target = en.level = e.targetLevel / 32768.0;
            }
        }
        double total = 0;
        for (uint32_t i = 0; i < count; ++i)
            total += entries[i].duration;
        return total;
    };

    double total = collect();
    char text[32];
    if (md) {
        // An endless entry replaces the length in the label, though the axis below is still fitted
        // to the lengths used for display.
        if (anyInfinite)
            setTimeLabel(settings.curveColor1, "inf.");
        if (total != 0.0 && total != timeWidth) {
            // A total of 2.0 s gives an axis of 2.2 s, which leaves room to the right of the last
            // handle. The label shows the total, not the axis width. A total of 0 keeps the
            // previous width.
            setTimeWidth(1.1 * total);
            if (!anyInfinite) {
                std::snprintf(text, sizeof text, "%3.3f s", total);
                setTimeLabel(settings.curveColor, text);
            }
        }
    } else {
        if (count == 0 || total == 0.0) {
            // An empty model asks the container for the parameter values it lacks.
            auto* container = dynamic_cast<KV01CurveEditor*>(getParentView());
            if (!container)
                return;
            container->refreshModelParameters();
            total = collect();
        }
        if (total != 0.0 && total != timeWidth) {
            setTimeWidth(1.1 * total);
            std::snprintf(text, sizeof text, "%3.3f s", total);
            setTimeLabel(settings.curveColor, text);
        }
    }

    const double width = area.getWidth();
    // Written as a negated comparison so that NaN returns too; the width is a divisor just below.
    if (!(width > 0.0))
        return;
    // Must follow the fitting above, which changes timeWidth. With 2.2 s across 500 pixels, spp is
    // 0.0044 seconds per pixel and rate about 909 samples per second.
    const double spp = timeWidth / width;
    const double rate = width * 4.0 / timeWidth;
    const double x0 = scrollX() + leftMargin;
    // First visible time, never below 0. Scrolled by -100 with a margin of 10 and 0.0044 s per
    // pixel, it is 90 × 0.0044 = 0.396 s.
    const double tStart = std::max(0.0, spp * (-scrollX() - leftMargin));
    const double tEnd = tStart + timeWidth;
    const double h = curveHeight();
    const double vmin = settings.vmin, vmax = settings.vmax;
    // Level to y, with vmax at the top. For a height of 200 and a range of -1 to 1, level 0.5
    // gives 50 and level 0 gives 100. An empty range puts everything at the bottom, and the clamp
    // keeps extreme levels within finite coordinates.
    auto yOf = [&](double v) {
        if (!std::isfinite(v))
            v = 0.0;
        const double norm = vmax == vmin ? 0.0 : (v - vmin) / (vmax - vmin);
        const double y = h * (1.0 - norm);
        return std::isfinite(y) ? std::clamp(y, -1e5, 1e5) : 0.0;
    };
    const double vlineTop = settings.frameWidth * getScaleFactor();
    // Most pixels of one entry to add as points: the buffer's size counts samples, four to a
    // pixel, and at least one pixel is allowed.
    const uint64_t limit = std::max<uint64_t>(renderBuffer.size() / 4, 1);

    CPoint last(x0, count == 0 ? zeroY : yOf(pitch ? entries[0].start : entries[0].level));
    // running (seconds) and x (pixels) advance together for every entry, drawn or not, so later
    // entries keep their place.
    double running = 0, x = x0;
    ModelShape shape;
    for (uint32_t i = 0; i < count; ++i) {
        const Entry& e = entries[i];
        const double segStart = running, segEnd = running + e.duration;
        const double px = e.duration / spp;
        pointX[i] = toPixel(x);
        // A rect of zero size marks an entry whose end is not in view; the handle pass skips it.
        handleRects[i] = CRect(-1, -1, -1, -1);
        secondColour[i] = e.marked;
        polyline.clear();
        // Starting from the previous entry's last point joins the segments without a gap.
        polyline.push_back(last);

        const uint32_t length = tessiv::Vexa::curveSegmentRound(rate * e.duration, true);
        double step = 0;
        if (pitch) {
            const uint32_t l = tessiv::Vexa::curveSegmentRound(px, true);
            // A ramp from 0 to 0.5 over 100 pixels steps by 0.005 per pixel. A length of 0 gets
            // step 0 instead of a division by zero. Both values are also written back to the
            // model.
            step = l ? (e.target - e.start) / double(l) : 0.0;
            egsPitchModel->entries[i].lengthPx = l;
            egsPitchModel->entries[i].stepPerPx = step;
        } else {
            const uint32_t knee = tessiv::Vexa::curveSegmentRound(rate * e.knee, false);
            shape.start(md ? ModelShape::kMD : ModelShape::kEGS, e.type, e.start, e.target, e.curve, length, knee);
        }
        const bool straight = !pitch && shape.straight();
        const bool sampled = !pitch && !straight && length > 0;

        // Pixels first to last - 1 of the entry as points (the mean of 4 samples, or
        // the pitch ramp's value); samples before `first` are stepped through.
        auto addPixels = [&](uint64_t first, uint64_t last) {
            if (pitch) {
                if (wholePixels(px, UINT64_MAX) < 2)
                    return;
                for (uint64_t j = first; j < last; ++j)
                    polyline.emplace_back(x + double(j), yOf(e.start + double(j) * step));
                return;
            }
            if (!sampled)
                return;
            // The shape advances with each call, so the hidden samples must be consumed to reach
            // the right state: 10 hidden pixels cost 40 calls.
            for (uint64_t k = 0; k < first * 4; ++k)
                shape.next();
            // A single pixel adds no point; the line then runs directly to the entry's end.
            if ((last - first) * 4 <= 4)
                return;
            for (uint64_t j = first; j < last; ++j) {
                double sum = 0;
                for (int k = 0; k < 4; ++k)
                    sum += shape.next();
                polyline.emplace_back(x + double(j), yOf(sum / 4.0));
            }
        };
        const CColor& colour = e.marked ? settings.curveColor1 : settings.curveColor;
        auto stroke = [&] {
            if (isSet(colour) && polyline.size() > 1) {
                context->setLineWidth(curveWidth);
                context->setLineStyle(settings.curveLineStyle);
                context->setFrameColor(colour);
                context->drawPolygon(polyline);
            }
        };
        // Closes an entry whose end is in view: adds the end point, centres the handle rect on it,
        // then strokes the curve before its vertical line.
        auto finish = [&] {
            const CPoint end(x + px, yOf(e.level));
            polyline.push_back(end);
            const double left = end.x - handleW / 2.0, top = end.y - handleH / 2.0;
            handleRects[i] = CRect(left, top, left + handleW, top + handleH);
            stroke();
            if (isSet(settings.verticalLineColor)) {
                context->setLineWidth(verticalLineWidth);
                context->setLineStyle(settings.verticalLineStyle);
                context->setFrameColor(settings.verticalLineColor);
                context->moveTo(CPoint(end.x, vlineTop));
                context->lineTo(CPoint(end.x, h));
            }
        };

        // An entry starting beyond the right edge is not drawn, but still gets its pointX and
        // moves the running position on.
        if (segStart < tEnd) {
            if (segStart >= tStart && segEnd <= tEnd) {
                addPixels(0, wholePixels(px, limit));
                finish();
            } else {
                // Pixels of this entry left of the view. One that began 0.44 s before tStart at
                // 0.0044 s per pixel has 100 of them.
                const uint64_t hidden =
                    segStart <= tStart ? wholePixels((std::min(tStart, segEnd) - segStart) / spp, 1ull << 32) : 0;
                const uint64_t upTo = wholePixels((std::min(segEnd, tEnd) - segStart) / spp, 1ull << 32);
                // The limit counts from the first visible pixel, so a long hidden part does not
                // use it up. The outer max keeps the range from running backwards.
                addPixels(hidden, std::max(hidden, std::min(upTo, hidden + limit)));
                if (segEnd >= tStart && segEnd <= tEnd) {
                    finish();
                } else {
                    // A straight jump cut by the right edge ends there at its start level.
                    if (e.type == kModelStraight && segEnd > tEnd)
                        polyline.emplace_back(x + (tEnd - segStart) / spp, yOf(e.start));
                    else if (polyline.size() == 1)
                        polyline.emplace_back(x + px, yOf(e.level));
                    stroke();
                }
            }
        }
        last = polyline.back();
        running = segEnd;
        x += px;
    }
    // One position more than there are entries, the end of the last one; pointX has a spare slot
    // for a full model.
    if (md)
        pointX[count] = toPixel(x);

    // Handles: coinciding ones (or ones on the level-0 line within 2 pixels) become
    // rings, one step wider and fainter per later handle on the same spot.
    const double zeroBottom = yOf(0.0) + handleH / 2.0;
    for (uint32_t i = 0; i < count; ++i) {
        const CRect& r = handleRects[i];
        if (r.getWidth() == 0 || r.getHeight() == 0)
            continue;
        int k = 0;
        // Only later handles count, so three on one spot get k = 2, 1 and 0: the widest ring is
        // drawn first and the last handle stays filled.
        for (uint32_t j = i + 1; j < count; ++j) {
            const CRect& o = handleRects[j];
            const bool same = o.left == r.left && o.top == r.top && o.right == r.right && o.bottom == r.bottom;
            const bool onZero = std::fabs(o.left - r.left) <= 2 && std::fabs(o.right - r.right) <= 2 &&
                                std::fabs(o.bottom - zeroBottom) <= 0.5;
            if (same || onZero)
                ++k;
        }
        HandleShape shapeOut;
        shapeOut.colour = secondColour[i] ? settings.handleColor1 : settings.handleColor;
        shapeOut.rect = r;
        shapeOut.lineWidth = verticalLineWidth;
        if (k > 0) {
            // For k = 2 and a handle 8 wide, the ring grows by 2 on each side, its line is 2 wide
            // and its alpha falls to 60 %. From k = 5 on the alpha is 0, and the max stops a
            // negative value from reaching the cast.
            const double dx = 0.125 * k * r.getWidth(), dy = 0.125 * k * r.getHeight();
            shapeOut.rect = CRect(r.left - dx, r.top - dy, r.right + dx, r.bottom + dy);
            shapeOut.colour.alpha = uint8_t(std::max(0.0, shapeOut.colour.alpha * (1.0 - 0.2 * k)));
            shapeOut.lineWidth = 0.125 * k * r.getWidth();
            shapeOut.filled = false;
        }
        // Stored before the colour test, so handles without a colour are listed too. Entries
        // without a handle are not, so an index here need not match the entry's index.
        modelHandleShapes.push_back(shapeOut);
        if (!isSet(shapeOut.colour))
            continue;
        context->setFrameColor(shapeOut.colour);
        context->setFillColor(shapeOut.colour);
        context->setLineWidth(shapeOut.lineWidth);
        context->setLineStyle(0);
        const int32_t style = shapeOut.filled ? 1 : 0;
        if (settings.handleType == 1)
            context->drawRect(shapeOut.rect, style);
        else
            context->drawEllipse(shapeOut.rect, style);
    }
}
