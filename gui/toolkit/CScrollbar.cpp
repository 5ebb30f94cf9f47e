/*
 * Turns presses, drags, wheel steps and timer ticks into a value and draws the scroller that shows
 * it. calculateScrollerLength derives the scroller's length from the bar and content sizes, and
 * getScrollerRect places it for both drawing and hit testing. A press stores startPoint and
 * scrollerRect, which later moves and timer ticks read, so onMouseDown must come first. Drags and
 * page steps end in storeValue, while the wheel changes the value itself.
 */
#include "CScrollbar.h"

#include "AEffGUIEditor.h"
#include "CDrawContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// A negative n grows the rectangle; the hit tests use this to take in the margin around the
// scroller.
CRect inset(const CRect& r, CCoord n) { return CRect(r.left + n, r.top + n, r.right - n, r.bottom - n); }
bool inside(const CRect& r, const CPoint& p) { return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom; }
} // namespace

CScrollbar::CScrollbar(const CRect& size, CControlListener* l, std::int64_t t, std::int32_t dir, const CRect& scroll,
                       const CColor& scroller, const std::int32_t& scrollerInsetPixels)
    : CControl(size, l, t, nullptr), direction(dir), scrollSize(scroll), scrollerColor(scroller),
      scrollerInset(scrollerInsetPixels)
{
    step = static_cast<double>(0.1f);
    wheelInc = static_cast<double>(0.05f);
    scrollerArea = inset(size, scrollerInset);
    calculateScrollerLength();
}

// A running timer reports to this bar through notify, so it must stop before the bar goes.
CScrollbar::~CScrollbar() { deleteTimer(); }

bool CScrollbar::isTypeOf(const char* className) const
{
    return std::strcmp(className, "CScrollbar") == 0 || CControl::isTypeOf(className);
}

void CScrollbar::deleteTimer()
{
    if (timer) {
        timer->stop();
        timer->dropReference();
        timer = nullptr;
    }
}

void CScrollbar::setViewSize(const CRect& rect, bool invalidate)
{
    // The base call comes first because calculateScrollerLength reads the new m_size.
    CView::setViewSize(rect, invalidate);
    scrollerArea = inset(rect, scrollerInset);
    calculateScrollerLength();
}

void CScrollbar::setScrollSize(const CRect& size)
{
    scrollSize = size;
    calculateScrollerLength();
    setDirty(true);
}

// A bar 200 high over content 800 high shows a fraction of 0.25, so the scroller is 50 long.
// Content that fits gives length 0, which hides the scroller and makes onMouseDown ignore presses.
// A tiny fraction still gets a length of 1.
void CScrollbar::calculateScrollerLength()
{
    const float own = static_cast<float>(vertical() ? m_size.getHeight() : m_size.getWidth());
    const float content = static_cast<float>(vertical() ? scrollSize.getHeight() : scrollSize.getWidth());
    const float f = own / content;
    CCoord length = 0;
    // A NaN fraction (no content, no bar) shows no scroller either.
    if (f < 1.0f) {
        length = own * f;
        if (f != 0.0f && length < 1.0)
            length = 1.0;
    }
    if (length != scrollerLength) {
        scrollerLength = length;
        setDirty(true);
    }
}

// A scroller that fills its area (or an area inverted by a large inset) has no
// travel: it stays at the start.
CRect CScrollbar::getScrollerRect() const
{
    // With an area of 200, a scroller of 50 and value 0.5, travel is 150 and the offset 75.
    const CCoord travel = areaLength() - scrollerLength;
    const float v = std::clamp(value, 0.0f, 1.0f);
    const CCoord offset = travel > 0 ? static_cast<CCoord>(static_cast<float>(travel) * v) : 0.0;
    if (vertical())
        return CRect(scrollerArea.left, scrollerArea.top + offset, scrollerArea.right, scrollerArea.top + offset + scrollerLength);
    return CRect(scrollerArea.left + offset, scrollerArea.top, scrollerArea.left + offset + scrollerLength, scrollerArea.bottom);
}

void CScrollbar::drawBackground(CDrawContext* context)
{
    context->setLineWidth(1);
    context->setFillColor(backgroundColor);
    context->setFrameColor(frameColor);
    context->drawRect(m_size, 2);
}

void CScrollbar::drawScroller(CDrawContext* context)
{
    if (scrollerLength <= 0)
        return;
    context->setLineWidth(1);
    context->setFillColor(scrollerColor);
    context->setFrameColor(frameColor);
    context->drawRect(getScrollerRect(), 2);
}

void CScrollbar::draw(CDrawContext* context)
{
    drawBackground(context);
    drawScroller(context);
    setDirty(false);
}

// An unchanged value returns early, so repeats at either end do not call the listener again.
void CScrollbar::storeValue(float v)
{
    if (v == value)
        return;
    value = v;
    tellListener();
    invalid();
}

void CScrollbar::doStepping()
{
    const CCoord length = areaLength();
    if (!(length > 0))
        return;
    // A scroller of 50 in an area of 200 pages by 0.25, so 0.5 becomes 0.25 or 0.75.
    const float page = static_cast<float>(scrollerLength / length);
    // While a timer exists, a step is skipped if the pointer is off the bar or on the grown
    // scroller. The first step of a press has no timer yet and skips this test.
    if (timer && (!inside(m_size, startPoint) || inside(inset(scrollerRect, -scrollerInset), startPoint)))
        return;
    const bool decrease = vertical() ? startPoint.y < scrollerRect.top : startPoint.x < scrollerRect.left;
    storeValue(std::clamp(decrease ? value - page : value + page, 0.0f, 1.0f));
}

CMouseResult CScrollbar::onMouseDown(CPoint& where, const CMouseButtons& buttons)
{
    if (!(buttons & kLButton) || scrollerLength == 0)
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    startPoint = where;
    scrollerRect = getScrollerRect();
    if (inside(scrollerRect, where)) {
        scrolling = true;
        return kMouseEventHandled;
    }
    scrolling = false;
    // In the margin left by the inset, a press drags if it touches the grown scroller and pages
    // otherwise; beyond the margin it is ignored.
    if (!inside(scrollerArea, where)) {
        if (inside(inset(scrollerRect, -scrollerInset), where)) {
            scrolling = true;
            return kMouseEventHandled;
        }
        if (!inside(inset(scrollerArea, -scrollerInset), where))
            return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    deleteTimer();
    doStepping();
    timer = new CVSTGUITimer(this, 250);
    timer->start();
    return kMouseEventHandled;
}

CMouseResult CScrollbar::onMouseMoved(CPoint& where, const CMouseButtons& buttons)
{
    if (!(buttons & kLButton))
        return kMouseEventHandled;
    if (scrolling) {
        const CCoord travel = areaLength() - scrollerLength;
        // Without travel the scroller cannot move.
        if (!(travel > 0))
            return kMouseEventHandled;
        // grab keeps the pressed point of the scroller under the pointer. With grab 10, start 0
        // and travel 150, a pointer at 85 gives 0.5.
        const CCoord grab = vertical() ? startPoint.y - scrollerRect.top : startPoint.x - scrollerRect.left;
        const CCoord start = vertical() ? scrollerArea.top : scrollerArea.left;
        const float v = static_cast<float>(((vertical() ? where.y : where.x) - grab - start) / travel);
        storeValue(std::clamp(v, 0.0f, 1.0f));
        return kMouseEventHandled;
    }
    const CPoint old = startPoint;
    // While paging, startPoint follows the pointer so that timer ticks test its latest place.
    // Leaving the grown scroller steps at once, without waiting for a tick.
    startPoint = where;
    if (inside(m_size, where) && inside(inset(scrollerRect, -scrollerInset), old) && !inside(inset(scrollerRect, -scrollerInset), where))
        doStepping();
    return kMouseEventHandled;
}

CMouseResult CScrollbar::onMouseUp(CPoint&, const CMouseButtons&)
{
    deleteTimer();
    return kMouseEventHandled;
}

std::int32_t CScrollbar::notify(CBaseObject* sender, CMessage message)
{
    if (message != CVSTGUITimer::timerFiredMessage || !timer)
        return 0;
    (void)sender;
    doStepping();
    // doStepping can run listener code, so the timer is tested again before use.
    if (timer)
        timer->setInterval(80);
    return 1;
}

std::int32_t CScrollbar::onWheel(const CPoint&, std::int32_t axis, float distance, const CMouseButtons& buttons)
{
    if (!m_mouseEnabled)
        return 0;
    double d = distance;
    // A positive distance lowers the value, except on a horizontal bar with axis 1, where it
    // raises it.
    if (!vertical() && axis == 1)
        d = -d;
    double change = d * wheelInc;
    if (buttons & kShift)
        change *= fineFactor;
    value = static_cast<float>(value - change);
    bounceValue();
    if (isDirty()) {
        tellListener();
        if (listener)
            invalid();
    }
    return 1;
}
