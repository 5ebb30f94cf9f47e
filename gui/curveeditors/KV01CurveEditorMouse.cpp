// Editing a curve with the mouse: breakpoints added and deleted by double-click,
// dragged in time and level, typed into a small number field; segment curvatures
// dragged; the loop indicators dragged from breakpoint to breakpoint; the wheel
// zooms. Every edit of the block is announced with notifyChanged; loop changes go
// to the engine through the container's loop-point controls.
#include "KV01CurveEditorEditor.h"

#include "CFontDesc.h"
#include "CFrame.h"
#include "CNumEdit.h"
#include "CTextEdit.h"
#include "CurveSegmentList.h"
#include "DummyCControl.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

using Editor = KV01CurveEditor::KV01CurveEditorEditor;
using tessiv::Vexa::CurveSegmentDef;

namespace {

// A stored time that is NaN or infinite counts as 0, so one bad record cannot spoil the running
// sums built from the list.
double timeOf(const CurveSegmentDef* d) { return std::isfinite(d->time) ? double(d->time) : 0.0; }

// Converting a double beyond float's range is undefined behaviour, so the value is first held to
// the largest finite float of its sign.
float stored(double v) { return float(std::clamp(v, -double(FLT_MAX), double(FLT_MAX))); }

// Four -1 values mark a breakpoint that has no handle to hit; hitHandle has to skip it, or the
// margin would catch clicks near the origin.
bool undrawn(const CRect& r) { return r.left == -1 && r.top == -1 && r.right == -1 && r.bottom == -1; }

// The display range the numbers are shown in: one of zero width shows the values as
// they are stored (it has nothing to map onto).
void displayRange(double dmin, double dmax, double vmin, double vmax, double& lo, double& hi)
{
    if (dmin == dmax || !std::isfinite(dmin) || !std::isfinite(dmax)) {
        lo = vmin;
        hi = vmax;
    } else {
        lo = dmin;
        hi = dmax;
    }
}

} // namespace

// Answers the index of the handle under the point, or -1. The loop runs on after a hit, so where
// handles overlap the highest index wins. Passing 1 as from leaves breakpoint 0 out, which
// deletion relies on.
int32_t Editor::hitHandle(double x, double y, uint32_t from) const
{
    const double m = settings.handleHitMargin;
    int32_t hit = -1;
    const uint32_t n = pointCount();
    for (uint32_t i = from; i < n; ++i) {
        const CRect& r = handleRects[i];
        if (undrawn(r))
            continue;
        if (x >= r.left - m && x <= r.right + m && y >= r.top - m && y <= r.bottom + m)
            hit = int32_t(i);
    }
    return hit;
}

void Editor::resetCursor()
{
    if (!cursorShown)
        return;
    if (CFrame* frame = getFrame())
        frame->setCursor(0);
    cursorShown = 0;
}

// The start indicator stands on the left edge of its segment, pointX[i], and the end indicator on
// the right edge, pointX[i + 1], so pointX needs one entry more than there are breakpoints. An
// index outside the list gives NAN; a distance test against it is false, so such an indicator does
// not react to the mouse.
double Editor::indicatorX(int32_t which) const
{
    if (which == 0)
        return inList(loopStartIndex) ? pointX[size_t(loopStartIndex)] : NAN;
    return inList(loopEndIndex) ? pointX[size_t(loopEndIndex) + 1] : NAN;
}

// A press decides what the following moves do: dragging with pointGrabbed moves a breakpoint,
// dragging alone bends the selected segment, and draggedIndicator 0 or 1 moves the loop's start or
// end. onMouseMoved reads these fields.
CMouseResult Editor::onMouseDown(CPoint& where, const CMouseButtons& buttons)
{
    const CMouseResult base = CScrollView::onMouseDown(where, buttons);
    if (base == kMouseEventHandled || base == kMouseDownEventHandledButDontNeedMovedOrUpEvents)
        return base;
    if (!isActive() || !segmentList)
        return kMouseEventNotHandled;
    const double x = where.x - getViewSize().left, y = where.y - getViewSize().top;
    draggedIndicator = -1;
    selectedIndex = -1;
    if (y < area.top || y > area.bottom - scrollbarH) {
        pointGrabbed = dragging = false;
        return kMouseEventHandled;
    }
    const uint32_t n = pointCount();
    if ((buttons & kDoubleClick) && settings.pointsAddingEnabled) {
        dragging = false;
        if (buttons & kControl) {
            // Breakpoint 0 is the start: it stays.
            if (n > 1)
                if (const int32_t hit = hitHandle(x, y, 1); hit >= 1)
                    deletePoint(uint32_t(hit));
        } else if (n <= kMaxPoints - 1 && x >= leftMargin) {
            if (const int32_t hit = hitHandle(x, y, 0); hit >= 0) {
                selectedIndex = lastHitIndex = hit;
                pointGrabbed = true;
                if (settings.pointsMovingEnabled)
                    openValueEdit();
            } else {
                // The test above leaves n at kMaxPoints - 1 or less, so there is room for one more
                // record; insertPoint does not check this itself.
                insertPoint(x, y);
            }
        }
        return kMouseEventHandled;
    }
    pointGrabbed = dragging = false;
    if (!settings.pointsMovingEnabled)
        return kMouseEventHandled;
    if (const int32_t hit = hitHandle(x, y, 0); hit >= 0) {
        selectedIndex = lastHitIndex = hit;
        pointGrabbed = true;
        dragging = true;
        // Running the move at once puts the breakpoint under the pointer on the press itself, so
        // even a click without motion edits it.
        onMouseMoved(where, buttons);
        return kMouseEventHandled;
    }
    for (uint32_t i = 0; i < n; ++i) {
        const double start = pointX[i], end = pointX[i + 1];
        bool grabbed = false;
        if (loopIndicatorsShown) {
            // A loop of one segment: the start is tested first, then the end.
            if (int32_t(i) == loopStartIndex && std::fabs(x - start) <= 5) {
                draggedIndicator = 0;
                grabbed = true;
            }
            // In a narrow one-segment loop both tests can pass, and the end then wins: with lines
            // at 100 and 108, a press at 104 is within 5 of each and leaves draggedIndicator at 1.
            if (int32_t(i) == loopEndIndex && std::fabs(x - end) <= 5) {
                draggedIndicator = 1;
                grabbed = true;
            }
        }
        // The inset of 6 keeps a segment's zone clear of the zones of 5 around the indicators at
        // its own two edges, so a press near an edge does not also select the segment for bending.
        if (!grabbed && i <= kMaxPoints - 2 && start + 6 < x && x < end - 6)
            selectedIndex = int32_t(i);
    }
    if (selectedIndex >= 0)
        dragging = true;
    // dragging is still false here, so this call goes on to dragIndicator.
    if (draggedIndicator >= 0)
        return onMouseMoved(where, buttons);
    return kMouseEventHandled;
}

// A time is stored as the distance from the breakpoint before, so the new record takes its time
// out of the following one and the later breakpoints stay in place. With times 0, 0.5, 0.5 and a
// click at 0.7, w is 2, the new time is 0.2 and the next one shrinks to 0.3.
void Editor::insertPoint(double x, double y)
{
    const uint32_t n = pointCount();
    const double level = levelFromY(y);
    const double width = getViewSize().getWidth();
    const double u = width > 0 ? (x - scrollX()) / width * timeWidth : 0.0;
    const double at = std::min(u, settings.timeMax);
    uint32_t w = 0;
    double total = 0.0;
    if (n > 0) {
        double running = 0.0;
        w = n;
        // The first breakpoint at or after the click gives the slot, so a click exactly on a
        // breakpoint's time inserts before it. If there is none, w stays n and the record is
        // appended.
        for (uint32_t i = 0; i < n; ++i) {
            running += timeOf(curveblock::point(segmentList, i));
            if (running >= u) {
                w = i;
                break;
            }
        }
        for (uint32_t i = 0; i < w; ++i)
            total += timeOf(curveblock::point(segmentList, i));
    }
    // A point past a list that already runs beyond timeMax starts where the list ends.
    const double time = std::max(0.0, at - total);
    uint8_t* points = curveblock::bytes(segmentList) + curveblock::kPointsOffset;
    // Source and target overlap, hence memmove. The shift has to come before writePoint, which
    // overwrites record w.
    std::memmove(points + curveblock::kPointBytes * (w + 1), points + curveblock::kPointBytes * w,
                 curveblock::kPointBytes * (n - w));
    curveblock::writePoint(segmentList, w, stored(time), stored(level), 0.0f, tessiv::Vexa::kCurveLinear);
    if (w < n) {
        CurveSegmentDef* next = curveblock::point(segmentList, w + 1);
        next->time = stored(timeOf(next) - time);
    }
    lastHitIndex = int32_t(w);
    curveblock::setCount(segmentList, n + 1);
    announce();

    const int32_t oldStart = loopStartIndex, oldEnd = loopEndIndex;
    // Record w is now split in two. A loop ending on it or later moves its end up, while a loop
    // starting on it keeps its start so that both halves stay inside: 2 to 3 becomes 2 to 4 for w
    // = 2, and 3 to 4 for w = 1. The test against kNone - 1 keeps an index from growing into the
    // unset value.
    if (loopEndIndex != kNone && loopEndIndex >= int32_t(w) && loopEndIndex < kNone - 1)
        ++loopEndIndex;
    if (loopStartIndex != kNone && loopStartIndex > int32_t(w) && loopStartIndex < kNone - 1)
        ++loopStartIndex;
    writeLoopControls(oldStart, oldEnd);
    updateScrollSize();
    invalid();
}

// The removed time is handed to the following breakpoint so that the later ones keep their place:
// times 0, 0.2, 0.3 without breakpoint 1 become 0, 0.5. Deleting the last breakpoint shortens the
// curve instead.
void Editor::deletePoint(uint32_t index)
{
    const uint32_t n = pointCount();
    if (index == 0 || index >= n)
        return;
    const double removed = timeOf(curveblock::point(segmentList, index));
    uint8_t* points = curveblock::bytes(segmentList) + curveblock::kPointsOffset;
    std::memmove(points + curveblock::kPointBytes * index, points + curveblock::kPointBytes * (index + 1),
                 curveblock::kPointBytes * (n - index - 1));
    std::memset(points + curveblock::kPointBytes * (n - 1), 0, curveblock::kPointBytes);
    if (index < n - 1) {
        CurveSegmentDef* next = curveblock::point(segmentList, index);
        next->time = stored(timeOf(next) + removed);
    }
    curveblock::setCount(segmentList, n - 1);
    announce();
    invalid();
}

// Breakpoint 0 changes its level alone. A later one also takes the time left after the sum of
// those before it, with 0.001 as the lower limit, so it cannot be dragged back past its neighbour.
void Editor::movePoint(double x, double y)
{
    const uint32_t n = pointCount();
    if (selectedIndex < 0 || uint32_t(selectedIndex) >= n)
        return;
    const uint32_t s = uint32_t(selectedIndex);
    CurveSegmentDef* d = curveblock::point(segmentList, s);
    const double level = levelFromY(y);
    d->level = stored(level);
    if (s > 0) {
        double before = 0.0;
        for (uint32_t i = 0; i < s; ++i)
            before += timeOf(curveblock::point(segmentList, i));
        const double t = std::min(settings.timeMax, std::max(0.001, timeAtX(x) - before));
        d->time = stored(t);
        // The whole curve stays within timeMax: the breakpoint that reaches it ends
        // there, the ones after it get no time.
        double running = 0.0;
        bool reached = false;
        // With timeMax 1 and times 0, 0.6, 0.6, 0.2, the third becomes 0.4 and the last 0. The cut
        // is written into the block, so dragging back again does not restore the lost times.
        for (uint32_t i = 0; i < n; ++i) {
            CurveSegmentDef* p = curveblock::point(segmentList, i);
            if (reached) {
                p->time = 0.0f;
                continue;
            }
            const double ti = timeOf(p);
            if (running + ti >= settings.timeMax) {
                p->time = stored(std::max(0.0, settings.timeMax - running));
                reached = true;
            }
            running += ti;
        }
        announce();
        updateScrollSize();
    }
    if (readout) {
        double onAxis = 0.0;
        // Summed afresh, because the pass above may have shortened the times.
        for (uint32_t i = 0; i <= s; ++i)
            onAxis += timeOf(curveblock::point(segmentList, i));
        if (musicalTime)
            onAxis *= 16.0;
        double shown = d->level;
        double lo, hi;
        displayRange(displayMin, displayMax, settings.vmin, settings.vmax, lo, hi);
        // A separate display range treats the level as a fraction of it: 0.75 on -12 to 12 shows
        // as 0.75 * 24 - 12 = 6.
        if (lo != settings.vmin || hi != settings.vmax)
            shown = shown * (hi - lo) + lo;
        char text[32];
        std::snprintf(text, sizeof text, "x %.2f y %.2f", onAxis, shown);
        readout->setText(text);
    }
}

void Editor::openValueEdit()
{
    CFrame* frame = getFrame();
    const uint32_t n = pointCount();
    if (!frame || selectedIndex < 0 || uint32_t(selectedIndex) >= n)
        return;
    if (valueEdit) {
        // The listener goes first, so that a focus loss during the removal does not come back
        // through notify and store the old field's value.
        valueEdit->setEditListener(nullptr);
        removeView(valueEdit, true, true);
        valueEdit->dropReference();
        valueEdit = nullptr;
    }
    const CRect& handle = handleRects[size_t(selectedIndex)];
    CRect r = textEditRect;
    r.offset(handle.left - scrollX(), handle.top);
    double lo, hi;
    displayRange(displayMin, displayMax, settings.vmin, settings.vmax, lo, hi);
    double value = curveblock::point(segmentList, uint32_t(selectedIndex))->level;
    if (!(lo == 0.0 && hi == 1.0))
        value = value * (hi - lo) + lo;
    auto* edit = new CNumEdit(r, nullptr, 0, "%.3f", nullptr, 1.0, 0.0);
    // The display range may run downwards, so the bounds are sorted for the field.
    edit->setMin(std::min(lo, hi));
    edit->setMax(std::max(lo, hi));
    edit->setValue(float(value));
    edit->setDoubleValue(value);
    edit->setDefaultValue(float(value));
    edit->setFont(settings.textEditFont ? settings.textEditFont : kFont12);
    edit->setFontColor(settings.textEditFontColor);
    edit->setBackColor(settings.textEditBackColor);
    addView(edit);
    // This extra reference keeps valueEdit usable after removeView; it is given back above when a
    // new field replaces this one, or in closeValueEdit.
    edit->addReference();
    valueEdit = edit;
    // Listening starts once valueEdit is set, because notify compares the sender with it.
    edit->setEditListener(this);
    edit->takeFocus();
    frame->setFocusView(edit);
}

// Undoes the mapping of openValueEdit: 6 on a range of -12 to 12 gives (6 + 12) / 24 = 0.75. A
// range of zero width divides by zero, and the finite test below then keeps the result out of the
// block.
void Editor::closeValueEdit(CNumEdit* edit)
{
    double v = edit->getDoubleValue();
    double lo, hi;
    displayRange(displayMin, displayMax, settings.vmin, settings.vmax, lo, hi);
    if (!(lo == 0.0 && hi == 1.0))
        v = (v - lo) / (hi - lo);
    if (segmentList && selectedIndex >= 0 && uint32_t(selectedIndex) < pointCount() && std::isfinite(v))
        curveblock::point(segmentList, uint32_t(selectedIndex))->level = stored(v);
    // valueEdit is cleared before the focus moves and the field is removed, so that a focus
    // message sent meanwhile fails the test in notify and cannot close the field twice. The extra
    // reference is dropped after the last use of edit.
    const bool held = valueEdit == edit;
    if (held)
        valueEdit = nullptr;
    edit->setEditListener(nullptr);
    if (CFrame* frame = getFrame())
        frame->setFocusView(nullptr);
    removeView(edit, true, true);
    if (held)
        edit->dropReference();
    announce();
    invalid();
}

std::int32_t Editor::notify(CBaseObject* sender, CMessage message)
{
    if (message == kMsgLooseFocus && sender && valueEdit && sender == static_cast<CBaseObject*>(valueEdit)) {
        closeValueEdit(valueEdit);
        return 1;
    }
    return CScrollView::notify(sender, message);
}

// An indicator jumps between segments rather than following the pointer. The start moves once the
// pointer is at least halfway to its neighbour: with lines at 100 and 200 it goes right from 150
// on.
CMouseResult Editor::dragIndicator(double w)
{
    const uint32_t n = pointCount();
    const int32_t g = draggedIndicator == 0 ? loopStartIndex : loopEndIndex;
    if (CFrame* frame = getFrame())
        frame->setCursor(2);
    cursorShown = 2;
    // An index outside the list (a parameter value of any size) has no indicator to drag.
    if (!inList(g))
        return kMouseEventHandled;
    const double o = indicatorX(draggedIndicator);
    const int32_t at = pointX[size_t(g)];
    int32_t next = -1;
    // Segments of zero width share one position, so the search passes over them to the first entry
    // that stands elsewhere.
    for (uint32_t j = uint32_t(g) + 1; j <= n; ++j)
        if (pointX[j] != at) {
            if (pointX[j] != 0)
                next = int32_t(j);
            break;
        }
    int32_t previous = 0;
    for (int32_t j = g - 1; j >= 0; --j)
        if (pointX[size_t(j)] != at) {
            previous = j;
            break;
        }
    // In a loop of one segment the end has nowhere to go on the left, since it would pass the
    // start.
    const bool hasPrevious = !(draggedIndicator == 1 && loopEndIndex == loopStartIndex);
    int32_t moved = -1;
    if (w >= o || !hasPrevious) {
        if (w > o && next >= 0 && uint32_t(next) < n && pointX[size_t(next)] - w <= w - o)
            moved = next;
    } else if (w - pointX[size_t(previous)] <= o - w) {
        moved = previous;
    }
    // No jump is due, but a pointer beyond the left or right edge of the view scrolls the curve,
    // so that segments out of sight can be reached in the same drag.
    if (moved < 0) {
        const double viewW = getViewSize().getWidth();
        const CRect container = getContainerSize();
        const double s = scrollX();
        if (w > viewW) {
            double left = (w - viewW) - s + area.getWidth();
            // Keeps the rectangle one view wide and inside the container when the scroll reaches
            // the right end.
            if (left + viewW > container.right)
                left = container.right - viewW;
            makeRectVisible(CRect(left, container.top, left + viewW, container.bottom));
            invalid();
        } else if (w < 0) {
            const double left = std::max(0.0, -s - (0.0 - w) - loopBarRect.getWidth());
            makeRectVisible(CRect(left, container.top, left + viewW, 0));
            invalid();
        }
        return kMouseEventHandled;
    }
    const int32_t oldStart = loopStartIndex, oldEnd = loopEndIndex;
    if (draggedIndicator == 0)
        loopStartIndex = moved;
    else
        loopEndIndex = moved;
    writeLoopControls(oldStart, oldEnd);
    invalid();
    return kMouseEventHandled;
}

CMouseResult Editor::onMouseMoved(CPoint& where, const CMouseButtons& buttons)
{
    if (CScrollView::onMouseMoved(where, buttons) == kMouseEventHandled)
        return kMouseEventHandled;
    if (!isActive() || !segmentList)
        return kMouseEventNotHandled;
    const double x = where.x - getViewSize().left, y = where.y - getViewSize().top;
    if (dragging) {
        if (pointGrabbed) {
            movePoint(x, y);
        } else if (settings.lineShapeChangeEnabled && selectedIndex >= 0 &&
                   uint32_t(selectedIndex) < pointCount()) {
            const double c = curveFromY(y);
            curveblock::point(segmentList, uint32_t(selectedIndex))->curve = stored(c);
            announce();
            if (readout) {
                char text[16];
                std::snprintf(text, sizeof text, "Sh: %.2f", c);
                readout->setText(text);
            }
        }
        invalid();
        return kMouseEventHandled;
    }
    if (draggedIndicator == 0 || draggedIndicator == 1) {
        if (!loopIndicatorsShown)
            return kMouseEventNotHandled;
        return dragIndicator(x);
    }
    if (!settings.loopingEnabled || !loopIndicatorsShown)
        return kMouseEventNotHandled;
    // With an unset loop point indicatorX gives NAN and its half of the test is false.
    const bool nearLine = std::fabs(x - indicatorX(0)) <= 4 || std::fabs(x - indicatorX(1)) <= 4;
    if (nearLine && y >= area.top - 4 && y <= area.bottom - scrollbarH + 4) {
        if (CFrame* frame = getFrame())
            frame->setCursor(2);
        cursorShown = 2;
        return kMouseEventHandled;
    }
    // An earlier move changed the cursor. Leaving the line restores it once, and later moves are
    // then reported as not handled.
    if (cursorShown) {
        resetCursor();
        return kMouseEventHandled;
    }
    return kMouseEventNotHandled;
}

CMouseResult Editor::onMouseUp(CPoint& where, const CMouseButtons& buttons)
{
    const CMouseResult base = CScrollView::onMouseUp(where, buttons);
    if (base == kMouseEventHandled)
        return base;
    draggedIndicator = -1;
    resetCursor();
    if (readout)
        readout->setText(nullptr);
    pointGrabbed = dragging = false;
    return kMouseEventNotHandled;
}

// Leaving the view ends an indicator drag, while dragging and pointGrabbed stay as they are until
// onMouseUp, so a breakpoint or curvature drag goes on when the pointer returns.
CMouseResult Editor::onMouseExited(CPoint& where, const CMouseButtons& buttons)
{
    CScrollView::onMouseExited(where, buttons);
    draggedIndicator = -1;
    resetCursor();
    return kMouseEventHandled;
}

std::int32_t Editor::onWheel(const CPoint& where, std::int32_t axis, float distance, const CMouseButtons& buttons)
{
    // An axis with a scrollbar is offered to the scroll view first. What it does not handle falls
    // through to the zoom, which takes axis 1 alone.
    if ((axis == 1 && getVerticalScrollbar()) || (axis == 0 && getHorizontalScrollbar()))
        if (const std::int32_t handled = CScrollView::onWheel(where, axis, distance, buttons))
            return handled;
    if (!isActive() || !segmentList || axis != 1)
        return 0;
    zoom(distance < 0);
    return 1;
}
