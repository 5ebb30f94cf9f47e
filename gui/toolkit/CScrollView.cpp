/*
 * Shows content larger than its view by moving the content's views inside a clipped container,
 * with scroll bars that appear and vanish as sizes change. CScrollView owns the bars and one
 * CScrollContainer, and forwards the calls that manage child views to that container. A bar
 * reports through valueChanged, which turns its value of 0 to 1 into an offset; setScrollOffset
 * then shifts every child by the difference. Horizontal offsets run negative and vertical ones
 * positive as the content scrolls on. setContainerSize decides which bars exist and must run again
 * after the view is resized.
 */
#include "CScrollView.h"

#include "CDrawContext.h"
#include "CScrollbar.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Moves a view without touching what it will be scaled from later.
void moveKeepingUnscaled(CView* v, CCoord dx, CCoord dy)
{
    // While this flag is set the views treat the new rectangle as layout, not as a new base size
    // for scaling. It has to be cleared again at the end, or later genuine resizes would be taken
    // the same way.
    v->setKeepUnscaledSize(true);
    CRect r = v->getViewSize();
    r.offset(dx, dy);
    v->setViewSize(r, false);
    CRect m = v->getMouseableArea();
    m.offset(dx, dy);
    v->setMouseableArea(m);
    v->setKeepUnscaledSize(false);
}

} // namespace

// Places a view at an absolute rectangle and makes its mouseable area match, again without
// changing the size it is scaled from.
void setLayoutRect(CView* view, const CRect& rect, bool invalidate)
{
    view->setKeepUnscaledSize(true);
    view->setViewSize(rect, invalidate);
    view->setMouseableArea(rect);
    view->setKeepUnscaledSize(false);
}

// --- scroll container -----------------------------------------------------------------

CScrollContainer::CScrollContainer(const CRect& size, const CRect& containerSize, CFrame* frame, CBitmap* background)
    : CViewContainer(size, frame, background), m_unscaledContainerSize(containerSize), m_containerSize(containerSize)
{
}

bool CScrollContainer::isTypeOf(const char* className) const
{
    return std::strcmp(className, "CScrollContainer") == 0 || CViewContainer::isTypeOf(className);
}

// A dirty child scrolled out of sight costs no repaint.
bool CScrollContainer::isDirty() const
{
    if (m_dirty)
        return true;
    const CCoord w = m_size.getWidth(), h = m_size.getHeight();
    for (Node* n = m_first; n; n = n->next) {
        if (!n->view->isDirty())
            continue;
        // Child rectangles are relative to the container, so they are tested against 0 to width
        // and 0 to height. Touching counts: with a width of 100, a child starting at 100 is still
        // reported.
        const CRect r = n->view->getViewSize();
        if (r.left <= w && r.right >= 0 && r.top <= h && r.bottom >= 0)
            return true;
    }
    return false;
}

// Clamps p in place, so the caller sees the offset really used. For a container of (0, 0, 400,
// 300), x is held to -400 to 400 and y to 0 to 300.
void CScrollContainer::setScrollOffset(CPoint& p, bool redraw)
{
    const CRect& cs = m_containerSize;
    if (p.x < cs.left - cs.getWidth())
        p.x = cs.left - cs.getWidth();
    else
        p.x = std::min(p.x, cs.right);
    if (p.y < cs.top)
        p.y = cs.top;
    else
        p.y = std::min(p.y, cs.bottom);
    // The axes have opposite signs: going from (0, 0) to (-30, 50) gives dx = -30 and dy = -50, so
    // the children move left and up.
    const CCoord dx = p.x - m_offset.x;
    const CCoord dy = m_offset.y - p.y;
    if (dx == 0 && dy == 0)
        return;
    forEachChild([&](CView* v) { moveKeepingUnscaled(v, dx, dy); });
    // The children were moved by the difference from the old offset, so the two must change
    // together; storing one without the other would shift later scrolls.
    m_offset = p;
    // Moved children are not dirty themselves; the whole visible area is.
    if (redraw)
        setDirty(true);
}

void CScrollContainer::setContainerSize(const CRect& size)
{
    m_containerSize = size;
    // Setting the present offset again makes it pass the clamp for the new size; children move
    // only if it no longer fits. No repaint is requested here.
    CPoint p = m_offset;
    setScrollOffset(p, false);
}

void CScrollContainer::setScaleFactor(double factor)
{
    // Rescales the offset by the change in factor, so the same part of the content stays in view:
    // from 1 to 2, (-10, 40) becomes (-20, 80). The checks keep a zero factor from causing a
    // division by zero or wiping the offset.
    if (factor > 0 && m_containerScale > 0) {
        const double ratio = factor / m_containerScale;
        m_offset = CPoint(m_offset.x * ratio, m_offset.y * ratio);
    }
    m_containerScale = factor;
    m_containerSize = m_unscaledContainerSize.scaled(factor);
    CViewContainer::setScaleFactor(factor);
}

// --- scroll view ---------------------------------------------------------------------

CScrollView::CScrollView(const CRect& size, const CRect& containerSize, CFrame* frame, std::int32_t style, CBitmap* background,
                         CCoord scrollbarWidth, const std::int32_t& scrollerInset)
    : CViewContainer(size, frame, background), m_containerSize(containerSize), m_style(style),
      m_unscaledScrollbarWidth(scrollbarWidth), m_scrollbarWidth(scrollbarWidth), m_scrollerInset(scrollerInset)
{
    const CCoord w = size.getWidth(), h = size.getHeight(), sbw = scrollbarWidth;
    // Leaves one unit on each side for the frame that drawBackgroundRect paints.
    CRect cr = (style & kDontDrawFrame) ? CRect(0, 0, w, h) : CRect(1, 1, w - 1, h - 1);
    const CColor blue{0, 0, 255, 255};
    if (style & kHorizontalScrollbar) {
        CRect r(0, h - sbw, w, h);
        // Shortens the bar to leave the corner free. With a width of 200, a bar width of 16 and
        // content wider than 216, it ends at 185, one unit past the vertical bar's left edge at
        // 184.
        if (containerSize.getWidth() - sbw > w)
            r.right = w - (sbw - 1);
        m_hsb = makeBar(r, CScrollbar::kHorizontal, blue);
        m_hsb->setAutosizeFlags(13);
        cr.bottom = h - sbw;
    }
    if (style & kVerticalScrollbar) {
        CRect r(w - sbw, 0, w, h);
        if (containerSize.getHeight() - sbw > h)
            r.bottom = h - (sbw - 1);
        m_vsb = makeBar(r, CScrollbar::kVertical, blue);
        m_vsb->setAutosizeFlags(14);
        cr.right = w - sbw;
    }
    m_sc = new CScrollContainer(cr, containerSize, frame);
    m_sc->setAutosizeFlags(15);
    // Goes through addOwnChild because this class's addView puts views into the content container,
    // not into the scroll view itself.
    addOwnChild(m_sc);
}

CScrollbar* CScrollView::makeBar(const CRect& r, std::int32_t direction, const CColor& scroller)
{
    // The tag, 1 for vertical and 0 for horizontal, is how valueChanged later tells the bars
    // apart. The stored colours are applied here so that a bar created again after removal looks
    // like the earlier one.
    auto* bar = new CScrollbar(r, this, direction == CScrollbar::kVertical ? 1 : 0, direction, m_containerSize, scroller,
                               m_scrollerInset);
    bar->setBackgroundColor(m_scrollbarBackgroundColor);
    bar->setFrameColor(m_scrollbarFrameColor);
    addOwnChild(bar);
    return bar;
}

bool CScrollView::isTypeOf(const char* className) const
{
    return std::strcmp(className, "CScrollView") == 0 || CViewContainer::isTypeOf(className);
}

std::int32_t CScrollView::onWheel(const CPoint& where, std::int32_t axis, float distance, const CMouseButtons& buttons)
{
    // The content gets the wheel first; a bar is tried only if nothing handled it. Axis 1 goes to
    // the vertical bar, any other to the horizontal one, and a bar with its mouse disabled ignores
    // the event.
    const std::int32_t handled = CViewContainer::onWheel(where, axis, distance, buttons);
    if (handled || !m_wheelScrolling)
        return handled;
    CScrollbar* bar = axis == 1 ? m_vsb : m_hsb;
    if (!bar)
        return handled;
    return bar->getMouseEnabled() ? bar->onWheel(where, axis, distance, buttons) : 0;
}

void CScrollView::setMouseableArea(const CRect& rect)
{
    CViewContainer::setMouseableArea(rect);
    if (m_sc)
        m_sc->setMouseableArea(rect);
}

void CScrollView::setViewSize(const CRect& rect, bool invalidate)
{
    CViewContainer::setViewSize(rect, invalidate);
    // A new view size can make a bar needed or superfluous, so the layout is worked out again;
    // remaining bars go back to the start.
    setContainerSize(m_containerSize, true, true);
}

void CScrollView::setTransparency(bool transparent)
{
    CViewContainer::setTransparency(transparent);
    if (m_sc)
        m_sc->setTransparency(transparent);
}

void CScrollView::setContainerTransparency(bool transparent)
{
    if (m_sc)
        m_sc->setTransparency(transparent);
}

void CScrollView::setScaleFactor(double factor)
{
    // The bar width and content size are updated before the base call because setViewSize reads
    // both through setContainerSize. The content size is scaled by the ratio of factors: from 1.5
    // to 3, a width of 600 becomes 1200.
    m_scrollbarWidth = m_unscaledScrollbarWidth * factor;
    if (m_viewScale > 0)
        m_containerSize = m_containerSize.scaled(factor / m_viewScale);
    m_viewScale = factor;
    CViewContainer::setScaleFactor(factor);
}

bool CScrollView::addView(CView* view)
{
    if (!m_sc || !view || view->isAttached())
        return false;
    // The caller gives the position for unscrolled content, so the view is shifted by the current
    // offset to line up with its neighbours: at offset (-30, 50), a view at (100, 200) is placed
    // at (70, 150).
    const CPoint& off = m_sc->getScrollOffset();
    moveKeepingUnscaled(view, off.x, -off.y);
    return m_sc->addView(view);
}

bool CScrollView::addView(CView* view, const CRect& mouseableArea, bool mouseEnabled)
{
    return m_sc && m_sc->addView(view, mouseableArea, mouseEnabled);
}

bool CScrollView::removeView(CView* view, bool withForget, bool invalidate)
{
    return m_sc && m_sc->removeView(view, withForget, invalidate);
}

bool CScrollView::removeAll(bool) { return m_sc && m_sc->removeAll(true); }

bool CScrollView::isChild(CView* view) const { return m_sc && m_sc->isChild(view); }

// Counts and indexes cover the content's views only; the bars and the container are left out.
std::int32_t CScrollView::getNbViews() const { return m_sc ? m_sc->getNbViews() : 0; }

CView* CScrollView::getView(std::int32_t index) const { return m_sc ? m_sc->getView(index) : nullptr; }

void CScrollView::setBackgroundColor(const CColor& color)
{
    CViewContainer::setBackgroundColor(color);
    if (m_sc)
        m_sc->setBackgroundColor(color);
}

void CScrollView::setDropListener(CDropListener* listener)
{
    if (m_sc)
        m_sc->setDropListener(listener);
}

void CScrollView::drawBackgroundRect(CDrawContext* context, const CRect& updateRect)
{
    CViewContainer::drawBackgroundRect(context, updateRect);
    if (m_style & kDontDrawFrame)
        return;
    context->setLineStyle(0);
    context->setLineWidth(1);
    context->setFrameColor(CColor{0, 0, 0, 255});
    // Drawn in local coordinates, hence the origin of (0, 0); the constructor keeps the container
    // one unit inside this line.
    context->drawRect(CRect(0, 0, m_size.getWidth(), m_size.getHeight()), 0);
}

CRect CScrollView::getContainerViewSize() const { return m_sc ? m_sc->getViewSize() : CRect(); }

const CPoint& CScrollView::getScrollOffset() const
{
    // The function returns a reference, so the fallback must outlive the call.
    static const CPoint none;
    return m_sc ? m_sc->getScrollOffset() : none;
}

void CScrollView::setScrollbarColor(const CColor& c)
{
    // Remembered as well as applied, because setContainerSize may later create a bar that needs
    // it.
    m_scrollbarColor = c;
    for (CScrollbar* b : {m_vsb, m_hsb})
        if (b)
            b->setScrollerColor(c);
}

void CScrollView::setScrollbarBackgroundColor(const CColor& c)
{
    m_scrollbarBackgroundColor = c;
    for (CScrollbar* b : {m_vsb, m_hsb})
        if (b)
            b->setBackgroundColor(c);
}

void CScrollView::setScrollbarFrameColor(const CColor& c)
{
    m_scrollbarFrameColor = c;
    for (CScrollbar* b : {m_vsb, m_hsb})
        if (b)
            b->setFrameColor(c);
}

// A content that fits leaves nothing to scroll: the length to divide by is not positive
// and no NaN may reach the offset.
void CScrollView::scrollVertically(float v)
{
    if (!m_sc || !std::isfinite(v))
        return;
    const CRect& cs = m_sc->getContainerSize();
    const CCoord visible = m_sc->getViewSize().getHeight();
    CPoint off = m_sc->getScrollOffset();
    // With 1000 units of content and 200 visible, a value of 0.25 gives an offset of 200 and a
    // value of 1 gives 800, where the end of the content meets the bottom edge.
    if (cs.getHeight() > visible)
        off.y = cs.top + (cs.getHeight() - visible) * v;
    else if (off.y > 0)
        off.y = 0;
    else
        return;
    m_sc->setScrollOffset(off, true);
}

void CScrollView::scrollHorizontally(float v)
{
    if (!m_sc || !std::isfinite(v))
        return;
    const CRect& cs = m_sc->getContainerSize();
    const CCoord visible = m_sc->getViewSize().getWidth();
    CPoint off = m_sc->getScrollOffset();
    // Subtracts where the vertical case adds, since content moving left has a negative offset:
    // 1000 wide, 200 visible and a value of 0.25 give -200.
    if (cs.getWidth() > visible)
        off.x = cs.left - (cs.getWidth() - visible) * v;
    else if (off.x > 0)
        off.x = 0;
    else
        return;
    m_sc->setScrollOffset(off, true);
}

void CScrollView::valueChanged(CControl* control)
{
    if (!control)
        return;
    if (control->getTag() == 1)
        scrollVertically(control->getValue());
    else if (control->getTag() == 0)
        scrollHorizontally(control->getValue());
}

void CScrollView::setHorizontalScrollPosition(float position) { scrollHorizontally(position); }

// Adds, removes or updates each bar for the new content size. Vertical is handled first, so the
// horizontal part knows whether the corner is taken. A removal ends the call early, after the
// container has been enlarged and the offset reset.
void CScrollView::setContainerSize(const CRect& cs, bool resetToStart, bool invalidate)
{
    m_containerSize = cs;
    if (!m_sc)
        return;
    m_sc->setContainerSize(cs);
    const CCoord w = m_size.getWidth(), h = m_size.getHeight(), sbw = m_scrollbarWidth;
    auto resetOffset = [&] {
        CPoint zero;
        if (!(m_sc->getScrollOffset() == zero))
            m_sc->setScrollOffset(zero, true);
    };
    // Repaints the area a removed bar has uncovered: just that strip when invalidate is set,
    // otherwise the container as a whole.
    auto markStrip = [&](const CRect& strip) {
        if (invalidate)
            m_sc->invalidRect(strip);
        else
            m_sc->setDirty(true);
    };
    if (m_vsb) {
        const CCoord g = (m_style & kHorizontalScrollbar) && m_hsb ? sbw : 0;
        // With a height of 200, a bar width of 16 and a horizontal bar, the vertical bar goes when
        // the content is under 216 high, and is created below only when it is over 216. At exactly
        // 216 the current state stays.
        if (h > cs.getHeight() - g) {
            // The base version is named explicitly because this class's removeView searches the
            // content container, where the bars are not.
            CViewContainer::removeView(m_vsb, true, invalidate);
            m_vsb = nullptr;
            CRect scr = m_sc->getViewSize();
            if (m_hsb) {
                CRect hr = m_hsb->getViewSize();
                // Extends the horizontal bar into the freed corner unless it already reaches it.
                // With a width of 200 and bars of 16, the container ends at 184, so a bar ending
                // at 185 grows to 200 while one already at 200 is left alone.
                if (hr.right < scr.right + (sbw - 1)) {
                    hr.right += sbw - 1;
                    setLayoutRect(m_hsb, hr, true);
                }
            }
            const CRect strip(scr.right, scr.top, scr.right + (sbw - 1), scr.bottom);
            scr.right += sbw - 1;
            setLayoutRect(m_sc, scr, true);
            markStrip(strip);
            resetOffset();
            return;
        }
        m_vsb->setScrollSize(cs);
        if (resetToStart && cs.getHeight() != 0)
            m_vsb->setValueDirect(0);
        // Called even if the value didn't change, because the same value means another offset for
        // a new length: at 0.5 with 200 visible, growing from 1000 to 1800 moves the offset from
        // 400 to 800.
        valueChanged(m_vsb);
    } else if (m_style & kVerticalScrollbar) {
        const bool needed = m_hsb ? cs.getHeight() - sbw > h : cs.getHeight() > h;
        if (needed) {
            const CCoord bottom = m_hsb ? h - (sbw - 1) : h;
            m_vsb = makeBar(CRect(w - sbw, 0, w, bottom), CScrollbar::kVertical, m_scrollbarColor);
            m_vsb->setAutosizeFlags(14);
            CRect scr = m_sc->getViewSize();
            scr.right = w - sbw;
            setLayoutRect(m_sc, scr, true);
        }
    }
    if (m_hsb) {
        // The same rule on the other axis: at a width of 200 with bars of 16, content narrower
        // than 216 removes the bar and content wider than 216 creates it.
        if (w > cs.getWidth() - sbw) {
            CViewContainer::removeView(m_hsb, true, invalidate);
            m_hsb = nullptr;
            CRect scr = m_sc->getViewSize();
            if (m_vsb) {
                CRect vr = m_vsb->getViewSize();
                if (vr.bottom < scr.bottom + (sbw - 1)) {
                    vr.bottom += sbw - 1;
                    setLayoutRect(m_vsb, vr, true);
                }
            }
            const CRect strip(scr.left, scr.bottom, scr.right, scr.bottom + (sbw - 1));
            scr.bottom += sbw - 1;
            setLayoutRect(m_sc, scr, true);
            markStrip(strip);
            resetOffset();
            return;
        }
        m_hsb->setScrollSize(cs);
        if (resetToStart && cs.getWidth() != 0)
            m_hsb->setValueDirect(0);
        valueChanged(m_hsb);
    } else if ((m_style & kHorizontalScrollbar) && cs.getWidth() - sbw > w) {
        // Ends short of the corner if a vertical bar exists by now, including one created just
        // above.
        m_hsb = makeBar(CRect(0, h - sbw, m_vsb ? w - (sbw - 1) : w, h), CScrollbar::kHorizontal, m_scrollbarColor);
        m_hsb->setAutosizeFlags(13);
        CRect scr = m_sc->getViewSize();
        scr.bottom = h - sbw;
        setLayoutRect(m_sc, scr, false);
    }
}

// The rectangle is in content coordinates: those of the content's views while
// scrolled to the start (relative to the visible area with makeVisibleRelative).
// The offset reaches the container only through a bar, so that bar and view agree.
void CScrollView::makeRectVisible(const CRect& rect)
{
    if (!m_sc)
        return;
    const CRect& cs = m_sc->getContainerSize();
    const CPoint off = m_sc->getScrollOffset();
    const CCoord vw = m_sc->getViewSize().getWidth(), vh = m_sc->getViewSize().getHeight();
    CRect r = rect;
    // Converts content coordinates to container coordinates: at a vertical offset of 200 with the
    // content starting at 0, a rectangle at 500 to 520 becomes 300 to 320.
    if (!m_makeVisibleRelative)
        r.offset(off.x - cs.left, -(off.y - cs.top));
    // With a frame, one unit beyond either side still counts as visible; vertically there is no
    // such allowance.
    const CCoord widen = (m_style & kDontDrawFrame) ? 0 : 1;
    const CRect visible(-widen, 0, vw + widen, vh);
    const bool insideV = r.top >= visible.top && r.bottom <= visible.bottom;
    const bool insideH = r.left >= visible.left && r.right <= visible.right;
    if (insideV && insideH)
        return;
    if (!insideV && m_vsb) {
        CCoord y = off.y;
        // Scrolls by the smallest amount that brings the edge into view. The top is checked first,
        // so a rectangle that sticks out at both ends is aligned by its top.
        if (r.top < visible.top)
            y += r.top - visible.top;
        else if (r.bottom > visible.bottom)
            y += r.bottom - visible.bottom;
        const CCoord length = cs.getHeight() - vh;
        if (y != off.y && length > 0) {
            // The inverse of scrollVertically. With 1000 units of content, 200 visible and an
            // offset of 200, a bottom at 320 overshoots by 120, so y is 320, the value is 320 /
            // 800 = 0.4, and valueChanged turns it back into 320.
            m_vsb->setValueDirect(static_cast<float>(std::clamp((y - cs.top) / length, 0.0, 1.0)));
            valueChanged(m_vsb);
            m_vsb->invalid();
        }
    }
    if (!insideH && m_hsb) {
        CCoord x = off.x;
        // Signs are reversed against the vertical case: showing something to the left raises the
        // offset, and something to the right lowers it.
        if (r.left < visible.left)
            x += visible.left - r.left;
        else if (r.right > visible.right)
            x -= r.right - visible.right;
        const CCoord length = cs.getWidth() - vw;
        if (x != off.x && length > 0) {
            // Negated to match scrollHorizontally: with content starting at 0 and a length of 800,
            // an offset of -200 gives 0.25. The clamp keeps a rectangle beyond the content from
            // pushing the bar out of range.
            m_hsb->setValueDirect(static_cast<float>(std::clamp((cs.left - x) / length, 0.0, 1.0)));
            valueChanged(m_hsb);
            m_hsb->invalid();
        }
    }
}
