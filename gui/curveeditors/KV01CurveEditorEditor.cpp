// The editing view's data, settings and scales: the breakpoint list, zoom and scroll
// size, loop and sustain indices, clipboard texts, custom properties, clearing and
// the chip-envelope models' parameters.
#include "KV01CurveEditorEditor.h"

#include "CBitmap.h"
#include "CFrame.h"
#include "CNumEdit.h"
#include "CurveSegmentList.h"
#include "DummyCControl.h"

#include <TVK/Strings.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using tessiv::Vexa::CustomData;

namespace {

// The widest render buffer: 4 samples per pixel of a curve area this wide.
constexpr double kMaxAreaWidth = 65536.0;
// The scroll container never grows past this many pixels, whatever the times say.
constexpr double kMaxScrollWidth = 1 << 22;

// Converting a double beyond float's range is undefined behaviour, so it is clamped first: 1e300
// and infinity both become FLT_MAX. NaN is passed on as NaN.
float toStoredFloat(double v)
{
    if (std::isnan(v))
        return float(v);
    return float(std::clamp(v, -double(FLT_MAX), double(FLT_MAX)));
}

// A breakpoint time as the sums take it: NaN as 0, at most kMaxTimeWidth.
double usableTime(float t)
{
    // The negated test also takes NaN, which a t <= 0 check would miss.
    if (!(t > 0.0f))
        return 0.0;
    return std::min(double(t), KV01CurveEditor::KV01CurveEditorEditor::kMaxTimeWidth);
}

// Groups of four fields: time, level, curve, type; false unless a positive multiple of 4.
bool readPoints(const std::string& text, const char* separator, std::vector<tessiv::Vexa::CurveSegmentDef>& out)
{
    std::vector<std::string> fields;
    splitString(text, separator, fields);
    // Nothing is appended to out unless the field count fits, so a caller that gets false has no
    // half-read list.
    if (fields.empty() || fields.size() % 4 != 0)
        return false;
    for (size_t i = 0; i + 3 < fields.size(); i += 4) {
        // Starting from 0 means a number that stringToDouble leaves unset is stored as 0.
        double time = 0, level = 0, curve = 0;
        stringToDouble(fields[i].c_str(), &time);
        stringToDouble(fields[i + 1].c_str(), &level);
        stringToDouble(fields[i + 2].c_str(), &curve);
        tessiv::Vexa::CurveSegmentDef d;
        d.time = toStoredFloat(time);
        d.level = toStoredFloat(level);
        d.curve = toStoredFloat(curve);
        // Text without digits yields 0, and only the low byte is kept: 258 becomes 2.
        d.type = uint8_t(std::strtoul(fields[i + 3].c_str(), nullptr, 10) & 0xFF);
        out.push_back(d);
    }
    return true;
}

// Writes the points first and the count last, and drops points beyond kMaxPoints. It tells nobody,
// so callers follow it with announce and invalid.
void storePoints(CustomData* block, const std::vector<tessiv::Vexa::CurveSegmentDef>& points)
{
    const uint32_t n = uint32_t(std::min<size_t>(points.size(), curveblock::kMaxPoints));
    for (uint32_t i = 0; i < n; ++i)
        curveblock::writePoint(block, i, points[i].time, points[i].level, points[i].curve, points[i].type);
    curveblock::setCount(block, n);
}

// Size in view pixels: the bitmap's own scale is divided out before the view's factor is applied.
// A bitmap 40 wide with scale 2 at factor 1.5 becomes 30. Without a bitmap the size is zero, so
// its indicator rect is empty as well.
CPoint bitmapSize(CBitmap* bitmap, double factor)
{
    if (!bitmap)
        return {};
    const double scale = bitmap->getScale() > 0 ? bitmap->getScale() : 1.0;
    return {bitmap->getWidth() / scale * factor, bitmap->getHeight() / scale * factor};
}

bool holds(const std::vector<int32_t>& list, int32_t v) { return std::find(list.begin(), list.end(), v) != list.end(); }

} // namespace

// Starts with a container the size of the view, so there is nothing to scroll until
// updateScrollSize widens it. The model, if one is used, is chosen once here.
KV01CurveEditor::KV01CurveEditorEditor::KV01CurveEditorEditor(CFrame* frame, const KV01CurveEditorSettings& s,
                                                              KV01CurveEditor* owner)
    : CScrollView(s.viewRect, CRect(0, 0, s.viewRect.getWidth(), s.viewRect.getHeight()), frame,
                  s.useScrollbar ? kHorizontalScrollbar | kDontDrawFrame : kDontDrawFrame, nullptr, s.scrollbarHeight),
      settings(s), owner(owner)
{
    // Holds a reference on each of the three bitmaps for as long as the view lives; the destructor
    // drops the same three, so the two lists must stay alike.
    for (CBitmap* b : {settings.loopIndicatorHandleLeft, settings.loopIndicatorHandleRight,
                       settings.sustainPointIndicatorHandle})
        if (b)
            b->addReference();
    setBackgroundColor(settings.backgroundColor);
    setFrameColor(settings.frameColor);
    setFrameWidth(settings.frameWidth);
    setContainerSize(CRect(0, 0, s.viewRect.getWidth(), s.viewRect.getHeight()));
    setScrollbarColor(settings.scrollbarColor);
    setScrollbarBackgroundColor(settings.scrollbarBackgroundColor);
    setScrollbarFrameColor(settings.scrollbarFrameColor);
    setContainerTransparency(true);
    setMouseEnabled(settings.mouseEnabled);
    displayMin = settings.vminDisplay;
    displayMax = settings.vmaxDisplay;
    // No end point has been drawn yet, which is what -1 in all four sides stands for in
    // drawHandles.
    handleRects.fill(CRect(-1, -1, -1, -1));
    setTimeWidth(settings.timeWidthDefault);
    // Derives all the scaled sizes and the render buffer from the settings at the current factor.
    // Until this has run, the area and handle sizes are not set up for drawing.
    setScaleFactor(getScaleFactor());
    // At most one model is created. With any other curveType there is none, and the view draws the
    // block given to setSegmentList.
    if (settings.curveType == "MDCurve")
        mdModel = std::make_unique<curvemodels::MDCurveModel>();
    else if (settings.curveType == "EGSCurve")
        egsModel = std::make_unique<curvemodels::EGSCurveModel>();
    else if (settings.curveType == "EGSPitchCurve")
        egsPitchModel = std::make_unique<curvemodels::EGSPitchCurveModel>();
}

KV01CurveEditor::KV01CurveEditorEditor::~KV01CurveEditorEditor()
{
    // An open value edit leaves while the view is whole: its focus loss commits and
    // tells the views above it.
    if (CNumEdit* edit = valueEdit) {
        // The member is cleared before focus is taken away, so code that runs during the focus
        // loss finds no open edit. The local pointer keeps the edit reachable for the steps that
        // follow.
        valueEdit = nullptr;
        edit->setEditListener(nullptr);
        if (CFrame* frame = getFrame(); frame && frame->getFocusView() == edit)
            frame->setFocusView(nullptr);
        removeView(edit, true, true);
        // Dropped last, because the edit is still needed for the focus change and the removal
        // above.
        edit->dropReference();
    }
    for (CBitmap* b : {settings.loopIndicatorHandleLeft, settings.loopIndicatorHandleRight,
                       settings.sustainPointIndicatorHandle})
        if (b)
            b->dropReference();
}

bool KV01CurveEditor::KV01CurveEditorEditor::isTypeOf(const char* className) const
{
    return std::strcmp(className, "KV01CurveEditorEditor") == 0 || CScrollView::isTypeOf(className);
}

// Returns 0 when there is no block, so loops over the points simply do not run.
uint32_t KV01CurveEditor::KV01CurveEditorEditor::pointCount() const
{
    return segmentList ? curveblock::count(segmentList) : 0;
}

// Children come first. The base is called with false so that it does not answer with this view
// itself; that choice is made below. With a block set the view claims every point no child takes,
// even if selfWhenNone is false, whereas a model view does so only on request.
CView* KV01CurveEditor::KV01CurveEditorEditor::getViewAt(const CPoint& where, bool deep, bool selfWhenNone) const
{
    if (!getFrame() || !isVisible())
        return nullptr;
    if (CView* v = CScrollView::getViewAt(where, deep, false))
        return v;
    if (segmentList)
        return const_cast<KV01CurveEditorEditor*>(this);
    return selfWhenNone ? const_cast<KV01CurveEditorEditor*>(this) : nullptr;
}

void KV01CurveEditor::KV01CurveEditorEditor::setDropListener(CDropListener* listener)
{
    CViewContainer::setDropListener(listener);
    CScrollView::setDropListener(listener);
}

// ---- scales ------------------------------------------------------------------------

void KV01CurveEditor::KV01CurveEditorEditor::setScaleFactor(double factor)
{
    // Every size is computed from the unscaled settings, not from its previous value, so going
    // from 1 to 2 and back to 1 gives the first sizes again.
    CScrollView::setScaleFactor(factor);
    const CRect& v = settings.viewRect;
    const CRect& a = settings.curveArea;
    // The curve area is made relative to the view's corner before scaling: a curve left of 30 in a
    // view starting at 10 becomes 40 at factor 2.
    area = CRect(a.left - v.left, a.top - v.top, a.right - v.left, a.bottom - v.top).scaled(factor);
    handleW = settings.handle.getWidth() * factor;
    handleH = settings.handle.getHeight() * factor;
    leftMargin = settings.leftMargin * factor;
    scrollbarH = settings.scrollbarHeight * factor;
    curveWidth = settings.curveWidth * factor;
    verticalLineWidth = settings.verticalLineWidth * factor;
    loopLineWidth = settings.loopIndicatorLineWidth * factor;
    sustainLineWidth = settings.sustainPointIndicatorLineWidth * factor;
    textEditRect = settings.textEditRect.scaled(factor);
    loopLeftSize = bitmapSize(settings.loopIndicatorHandleLeft, factor);
    loopRightSize = bitmapSize(settings.loopIndicatorHandleRight, factor);
    sustainSize = bitmapSize(settings.sustainPointIndicatorHandle, factor);
    // These two come last because they read area and scrollbarH as just set.
    computeValueScale();
    computeIndicatorStrip();
}

// Sets the pixels per value, the zero line and the render buffer. It has to run again whenever the
// area, the display range or the presence of a block changes.
void KV01CurveEditor::KV01CurveEditorEditor::computeValueScale()
{
    const double h = curveHeight();
    const double vmin = settings.vmin, vmax = settings.vmax;
    // The added 1.0 keeps the divisor from being zero when the bounds are equal. For a range of 0
    // to 127 and a height of 256, one value takes 2 pixels.
    pixelsPerValue = h / (vmax - vmin + 1.0);
    double zero;
    if (vmin == 0.0)
        zero = h;
    else if (vmax == 0.0)
        zero = 0.0;
    else
        zero = std::trunc((0.0 - vmin) * pixelsPerValue + (area.top - scrollbarH));
    // A display range of zero width has no zero to show.
    if (segmentList && displayMin < 0.0 && displayMin != vmin && displayMax != displayMin)
        zero = h * ((0.0 - displayMin) / (displayMax - displayMin)) + area.top;
    // Drawing recognises -1 as no axis, so an infinite or NaN result does not reach the drawing
    // calls.
    zeroY = std::isfinite(zero) ? zero : -1.0;
    const double width = std::clamp(area.getWidth(), 0.0, kMaxAreaWidth);
    // Four floats per pixel: an area 300 wide gets 1200. The storage can move here, so a pointer
    // into the buffer must not be kept across this call; drawSegments fetches it anew on each
    // pass.
    renderBuffer.assign(size_t(width) * 4, 0.0f);
}

// The indicators go above the curve if there is room there; otherwise the strip lies at the
// bottom, with its lower edge just above the scrollbar.
void KV01CurveEditor::KV01CurveEditorEditor::computeIndicatorStrip()
{
    if (area.top > 0) {
        indicatorStripTop = 0;
        indicatorStripBottom = area.top;
    } else {
        indicatorStripTop = area.getHeight() - scrollbarH;
        indicatorStripBottom = getViewSize().getHeight() - scrollbarH;
    }
}

double KV01CurveEditor::KV01CurveEditorEditor::scrollX() const { return getScrollOffset().x; }

// Turns a height in the view into a level: area.top gives vmax and h below it gives vmin. For a
// range of 0 to 1 and a height of 200, a y 50 below the top gives 0.75.
double KV01CurveEditor::KV01CurveEditorEditor::levelFromY(double y) const
{
    const double h = curveHeight();
    const double vmin = settings.vmin, vmax = settings.vmax;
    // Equal bounds (or no height) put every point at the minimum.
    if (!(h > 0.0) || vmin == vmax)
        return vmin;
    const double l = (1.0 - (y - area.top) / h) * (vmax - vmin) + vmin;
    // Positions outside the area stop at the nearest bound. The bounds are sorted because
    // std::clamp requires low before high, and vmin may be the larger one.
    return std::clamp(l, std::min(vmin, vmax), std::max(vmin, vmax));
}

// Undoes the scroll and the margin before scaling. With 2 s across 400 pixels, scrolled by -100
// and no margins, x 100 is 200 pixels into the curve, or 1 s. Left of the curve's start the result
// is negative, and it is returned that way.
double KV01CurveEditor::KV01CurveEditorEditor::timeAtX(double x) const
{
    const double w = area.getWidth();
    if (!(w > 0.0))
        return 0.0;
    return (x - scrollX() - leftMargin - area.left) / w * timeWidth;
}

// Gives -10 at the top of the area, 0 at half height and 10 at the bottom. The result is not
// clamped, so positions outside the area go beyond these values.
double KV01CurveEditor::KV01CurveEditorEditor::curveFromY(double y) const
{
    const double half = curveHeight() / 2.0;
    if (!(half > 0.0))
        return 0.0;
    return -10.0 * (1.0 - (y - area.top) / half);
}

// The one place here that writes timeWidth, which other code divides by, so the limits are
// enforced at this point.
void KV01CurveEditor::KV01CurveEditorEditor::setTimeWidth(double width)
{
    const double lowest = std::max(settings.zoomMinTime, kMinTimeWidth);
    // Also true for a NaN width, which therefore becomes the lowest width instead of being stored.
    if (!(width >= lowest))
        width = std::min(lowest, kMaxTimeWidth);
    timeWidth = std::min(width, kMaxTimeWidth);
}

// Passing true moves timeWidth towards zoomMaxTime, so with a factor above 1 more time fits across
// the view; false goes towards zoomMinTime. Operation 0 multiplies or divides, 1 adds or
// subtracts, and other values leave the width alone but still refresh.
void KV01CurveEditor::KV01CurveEditorEditor::zoom(bool in)
{
    const double f = settings.zoomFactor;
    if (settings.zoomOperation == 0 || settings.zoomOperation == 1) {
        const bool multiply = settings.zoomOperation == 0;
        if (in) {
            // The limit is tested before the step, so a single step may pass it: from 8 with
            // factor 2 and a limit of 10 the width becomes 16, if kMaxTimeWidth allows, and the
            // next call returns here. Returning also skips the refresh, as nothing has changed.
            if (!(timeWidth < settings.zoomMaxTime))
                return;
            setTimeWidth(multiply ? timeWidth * f : timeWidth + f);
        } else {
            if (!(timeWidth > settings.zoomMinTime))
                return;
            setTimeWidth(multiply ? timeWidth / f : timeWidth - f);
        }
    }
    updateScrollSize();
    invalid();
}

// Adds up the times of whichever source the view has and widens the container in proportion, so
// that one window width still spans timeWidth.
void KV01CurveEditor::KV01CurveEditorEditor::updateScrollSize()
{
    double total = 0.0;
    if (segmentList) {
        const uint32_t n = pointCount();
        for (uint32_t i = 0; i < n; ++i)
            total += usableTime(curveblock::point(segmentList, i)->time);
    } else if (mdModel) {
        for (uint32_t i = 0; i < std::min<uint32_t>(mdModel->count, 256); ++i)
            total += mdModel->entries[i].time;
    } else if (egsModel) {
        for (const auto& e : egsModel->entries)
            total += e.time;
    } else if (egsPitchModel) {
        for (const auto& e : egsPitchModel->entries)
            total += e.time / 372.5;
    }
    // A little room after the last point, so the end of the curve does not sit right on the
    // container's edge.
    total += 0.15;
    if (timeWidth < total) {
        // If the total including that room is 4 s, with 2 s across 400 pixels, the container
        // becomes 800 wide.
        const double width = std::min(std::ceil(total / timeWidth * area.getWidth()), kMaxScrollWidth);
        if (std::isfinite(width) && width > 0)
            setContainerSize(CRect(0, 0, width, getViewSize().getHeight()));
    }
}

// ---- block -------------------------------------------------------------------------

void KV01CurveEditor::KV01CurveEditorEditor::setSegmentList(CustomData* block)
{
    // A view with a model takes no block, and a null block leaves the present one in place. The
    // view keeps only the pointer; its destructor does not release the block.
    if (hasModel() || !block)
        return;
    // Every delivery redraws: a block changed in place by the engine or another view
    // arrives again under the same address.
    segmentList = block;
    // The zero line takes the display range into account only when a block is present, so it may
    // move with the first delivery.
    computeValueScale();
    invalid();
}

// Called after each edit made to the block in place. dataClient goes along as the party making the
// change.
void KV01CurveEditor::KV01CurveEditorEditor::announce()
{
    if (segmentList)
        tessiv::Vexa::notifyChanged(segmentList, dataClient, 2, 0);
}

// Resets the block in place to four cleared points and rewrites its type and version, so it is a
// valid list whatever it held before.
void KV01CurveEditor::KV01CurveEditorEditor::clearCurve()
{
    if (!segmentList)
        return;
    segmentList->type = curveblock::kType;
    segmentList->version = 1;
    curveblock::clearPoints(segmentList);
    curveblock::setCount(segmentList, 4);
    // With CDClaimed gone, applyProperties will not put the default segments over the cleared
    // curve later; CDToBeSaved marks the cleared state as worth saving.
    segmentList->flags = (segmentList->flags & ~uint32_t(tessiv::Vexa::CDClaimed)) | tessiv::Vexa::CDToBeSaved;
    announce();
    invalid();
}

// Writes time, level, curve and type of each point, separated by semicolons with none at the end.
// Two points give 8 fields, a multiple of 4 as readPoints demands, so the text can be pasted back.
void KV01CurveEditor::KV01CurveEditorEditor::copyToClipboard()
{
    CFrame* frame = getFrame();
    if (!segmentList || !frame)
        return;
    std::string text, number;
    const uint32_t n = pointCount();
    for (uint32_t i = 0; i < n; ++i) {
        const tessiv::Vexa::CurveSegmentDef* d = curveblock::point(segmentList, i);
        if (i > 0)
            text += ";";
        for (float v : {d->time, d->level, d->curve}) {
            formatDouble(number, false, double(v));
            text += number;
            text += ";";
        }
        text += std::to_string(int(d->type));
    }
    frame->setClipboardText(text.c_str());
}

// Reads the whole text into a separate list before touching the block. No frame, no text, a wrong
// number of fields or no block returns false and leaves the curve as it was.
bool KV01CurveEditor::KV01CurveEditorEditor::pasteFromClipboard()
{
    CFrame* frame = getFrame();
    std::string text;
    if (!frame || !frame->getClipboardText(text))
        return false;
    std::vector<tessiv::Vexa::CurveSegmentDef> points;
    if (!readPoints(text, ";", points) || !segmentList)
        return false;
    storePoints(segmentList, points);
    announce();
    invalid();
    return true;
}

// Takes the default segments and the display range from named properties and redraws once at the
// end if either had an effect.
void KV01CurveEditor::KV01CurveEditorEditor::applyProperties(const std::map<std::string, std::string>& properties)
{
    bool changed = false;
    if (auto it = properties.find("DEFAULTSEGMENTS"); it != properties.end() && segmentList) {
        const uint32_t flags = segmentList->flags;
        std::vector<tessiv::Vexa::CurveSegmentDef> points;
        // Defaults go only into a block that is claimed but not yet filled, so they do not replace
        // existing content. Their fields are separated by a bar, unlike the clipboard's
        // semicolons.
        if ((flags & tessiv::Vexa::CDClaimed) && !(flags & tessiv::Vexa::CDFilled) &&
            readPoints(it->second, "|", points)) {
            storePoints(segmentList, points);
            // Once this flag is cleared, a further call with the same properties no longer passes
            // the test above.
            segmentList->flags &= ~uint32_t(tessiv::Vexa::CDClaimed);
            announce();
            changed = true;
        }
    }
    bool range = false;
    // A missing key returns the bound to its setting. If the key is there but stringToDouble
    // stores nothing, next still holds the present value and nothing changes.
    auto bound = [&](const char* key, double& value, double fallback) {
        double next = value;
        if (auto it = properties.find(key); it != properties.end())
            stringToDouble(it->second.c_str(), &next);
        else
            next = fallback;
        // NaN differs from itself, so without the second test a NaN bound would count as changed
        // on every call.
        if (next != value && !(std::isnan(next) && std::isnan(value))) {
            value = next;
            range = true;
        }
    };
    bound("VMINDISPLAY", displayMin, settings.vminDisplay);
    bound("VMAXDISPLAY", displayMax, settings.vmaxDisplay);
    // Done once, after both bounds are in place, because the zero line depends on the two
    // together.
    if (range)
        computeValueScale();
    if (changed || range)
        invalid();
}

// ---- loop and sustain --------------------------------------------------------------

void KV01CurveEditor::KV01CurveEditorEditor::writeLoopControls(int32_t oldStart, int32_t oldEnd)
{
    // The start control acts as the switch for both: without it the end control is not written
    // either.
    if (!owner || !owner->getLoopStartControl())
        return;
    auto write = [](DummyCControl* control, int32_t index) {
        if (!control)
            return;
        // Controls express no index as -1; setLoopStart and setLoopEnd turn -1 back into kNone.
        control->setValueInt(index == kNone ? -1 : index);
        control->notifyValueChanged();
    };
    // Only an index that differs from before is written, which spares the control's listeners a
    // needless notification.
    if (loopStartIndex != oldStart)
        write(owner->getLoopStartControl(), loopStartIndex);
    if (loopEndIndex != oldEnd)
        write(owner->getLoopEndControl(), loopEndIndex);
}

// Keeps the end from lying before the start by pulling it along: with a loop from 2 to 4, setting
// the start to 5 moves the end to 5. The index is not compared with the point count here; drawing
// checks that through inList.
void KV01CurveEditor::KV01CurveEditorEditor::setLoopStart(int32_t index)
{
    loopStartIndex = index == -1 ? kNone : index;
    if (loopEndIndex < loopStartIndex)
        loopEndIndex = loopStartIndex;
    if (isActive())
        invalid();
}

void KV01CurveEditor::KV01CurveEditorEditor::setLoopEnd(int32_t index)
{
    loopEndIndex = index == -1 ? kNone : index;
    // Here the start falls back to the first point instead of following the end: for a loop from 3
    // to 5, setting the end to 1 gives 0 to 1.
    if (loopEndIndex < loopStartIndex)
        loopStartIndex = 0;
    if (isActive())
        invalid();
}

// Mode 0 draws a loop and needs a usable pair, so a missing start becomes 0 and a start beyond the
// end is moved to the end. Other modes leave the indices as they are.
void KV01CurveEditor::KV01CurveEditorEditor::setSustainMode(int32_t mode)
{
    sustainMode = mode;
    if (mode == 0) {
        if (loopStartIndex == kNone && loopEndIndex != kNone)
            loopStartIndex = 0;
        else if (loopEndIndex < loopStartIndex && loopEndIndex != kNone)
            loopStartIndex = loopEndIndex;
    }
    invalid();
}

// Shows or hides the loop indicators depending on whether the value is in the list of hidden ones.
// With an empty list the setting is not in use and nothing happens.
void KV01CurveEditor::KV01CurveEditorEditor::setLoopModeValue(int32_t value)
{
    const auto& hidden = settings.loopIndicatorsInvisibleLoopModeValues;
    if (hidden.empty())
        return;
    const bool shown = !holds(hidden, value);
    if (shown == loopIndicatorsShown)
        return;
    loopIndicatorsShown = shown;
    if (shown && segmentList) {
        // The indices are remembered before the repair so that writeLoopControls can tell which of
        // them changed.
        const int32_t oldStart = loopStartIndex, oldEnd = loopEndIndex;
        const int32_t n = int32_t(pointCount());
        if (!inList(loopStartIndex))
            loopStartIndex = 0;
        // With 6 points, an end index of 9 becomes 5; an empty list gives 0, not -1.
        if (!inList(loopEndIndex))
            loopEndIndex = n > 0 ? n - 1 : 0;
        writeLoopControls(oldStart, oldEnd);
    }
    // Whether the indicators appear or vanish, a drag in progress refers to the old state and is
    // ended.
    draggedIndicator = -1;
    invalid();
}

// Switches the time label between 32nds and seconds. An empty list leaves the view in its present
// unit.
void KV01CurveEditor::KV01CurveEditorEditor::setMusicalTimeValue(int32_t value)
{
    if (settings.useMusicalTimeValues.empty())
        return;
    const bool musical = holds(settings.useMusicalTimeValues, value);
    if (musical == musicalTime)
        return;
    musicalTime = musical;
    invalid();
}

void KV01CurveEditor::KV01CurveEditorEditor::setTimeSigNumerator(int32_t n)
{
    if (n == timeSigNumerator)
        return;
    timeSigNumerator = n;
    // The value is stored in either case, but a redraw is requested only while musical time is on.
    if (musicalTime)
        invalid();
}

void KV01CurveEditor::KV01CurveEditorEditor::setTimeSigDenominator(int32_t n)
{
    if (n == timeSigDenominator)
        return;
    timeSigDenominator = n;
    if (musicalTime)
        invalid();
}

// ---- chip-envelope models ----------------------------------------------------------

void KV01CurveEditor::KV01CurveEditorEditor::setModelParameterMode(double value)
{
    if (settings.curveType != "MDCurve")
        return;
    // Only a value of exactly 0 turns the display on; the time label is shown and hidden along
    // with it.
    const bool enabled = value == 0.0;
    if (enabled == mdDisplayEnabled)
        return;
    mdDisplayEnabled = enabled;
    if (timeDisplay)
        timeDisplay->setVisible(enabled);
    setDirty(true);
}

void KV01CurveEditor::KV01CurveEditorEditor::setParameter(uint8_t number, double value)
{
    if (!hasModel())
        return;
    // The MD model takes parameters 0 to 4, the other two 0 to 7. Anything higher is dropped,
    // since an extra entry would upset the count recomputeModel relies on.
    if (number > (mdModel ? 4 : 7))
        return;
    modelParameters[number] = value;
    recomputeModel();
}

void KV01CurveEditor::KV01CurveEditorEditor::setParameters(const std::map<uint8_t, double>& values)
{
    if (!hasModel())
        return;
    // Replaces the whole set, so parameters stored earlier but absent from values are gone. If the
    // number of entries is wrong, the model keeps its last result.
    modelParameters = values;
    recomputeModel();
}

// Waits until the set is complete: parameters arriving one at a time through setParameter cause no
// computation before the fifth or eighth is there.
void KV01CurveEditor::KV01CurveEditorEditor::recomputeModel()
{
    const size_t want = mdModel ? 5 : 8;
    // This also protects p, which has room for eight values.
    if (modelParameters.size() != want)
        return;
    int32_t p[8] = {};
    size_t i = 0;
    // The map iterates in order of number, so with numbers 0 upwards and no gaps each value lands
    // at the index equal to its number, whatever order they arrived in.
    for (const auto& [number, value] : modelParameters)
        p[i++] = curvemodels::parameterInteger(value);
    if (mdModel) {
        const int32_t md[5] = {p[0], p[1], p[2], p[3], p[4]};
        curvemodels::computeMDModel(*mdModel, md);
    } else if (egsModel) {
        curvemodels::computeEGSModel(*egsModel, p);
    } else {
        // Reached only with the pitch model present: hasModel was checked by both callers, and the
        // other two models are ruled out above.
        curvemodels::computeEGSPitchModel(*egsPitchModel, p);
    }
    invalid();
}
