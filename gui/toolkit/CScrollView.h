// CScrollView: a content area (the container size) larger than the view, shown
// through an inner CScrollContainer that moves its children by the scroll offset,
// with up to two CScrollbars (values 0..1) whose listener is the scroll view.
//
// Offset convention: a content child's rectangle is its content position moved by
// (+offset.x, -offset.y); offset.x is 0 or negative when scrolled right, offset.y 0
// or positive when scrolled down. Children added through the scroll view are in
// content coordinates. Draw order: container background, scroll container, bars.
#pragma once

#include "CControl.h"
#include "CViewContainer.h"

class CScrollbar;

// Sets a view's size and mouseable area from a layout: the unscaled copies follow, so
// a later scale change starts from the new place.
void setLayoutRect(CView* view, const CRect& rect, bool invalidate = true);

class CScrollContainer : public CViewContainer {
public:
    CScrollContainer(const CRect& size, const CRect& containerSize, CFrame* frame, CBitmap* background = nullptr);

    bool isDirty() const override;
    bool isTypeOf(const char* className) const override;
    void setScaleFactor(double factor) override;

    // p is clamped in place to the content area.
    void setScrollOffset(CPoint& p, bool redraw = true);
    void setContainerSize(const CRect& size);
    const CPoint& getScrollOffset() const { return m_offset; }
    const CRect& getContainerSize() const { return m_containerSize; }

private:
    CRect m_unscaledContainerSize;
    CRect m_containerSize;
    CPoint m_offset;
    double m_containerScale = 1.0;
};

class CScrollView : public CViewContainer, public CControlListener {
public:
    enum { kHorizontalScrollbar = 2, kVerticalScrollbar = 4, kDontDrawFrame = 8 };

    CScrollView(const CRect& size, const CRect& containerSize, CFrame* frame, std::int32_t style, CBitmap* background = nullptr,
                CCoord scrollbarWidth = 16, const std::int32_t& scrollerInset = 0);

    std::int32_t onWheel(const CPoint& where, std::int32_t axis, float distance, const CMouseButtons& buttons) override;
    void setMouseableArea(const CRect& rect) override;
    void setViewSize(const CRect& rect, bool invalidate = true) override;
    void setTransparency(bool transparent) override;
    bool isTypeOf(const char* className) const override;
    void setScaleFactor(double factor) override;
    // Content views go to the scroll container, moved by the current offset.
    bool addView(CView* view) override;
    bool addView(CView* view, const CRect& mouseableArea, bool mouseEnabled) override;
    bool removeView(CView* view, bool withForget = true, bool invalidate = true) override;
    bool removeAll(bool withForget = true) override;
    bool isChild(CView* view) const override;
    std::int32_t getNbViews() const override;
    CView* getView(std::int32_t index) const override;
    void setBackgroundColor(const CColor& color) override;
    void drawBackgroundRect(CDrawContext* context, const CRect& updateRect) override;

    virtual void setContainerSize(const CRect& size, bool resetToStart = false, bool invalidate = true);
    virtual void makeRectVisible(const CRect& rect);
    // The scrollbars' listener: the offset follows the bar that changed.
    void valueChanged(CControl* control) override;

    const CRect& getContainerSize() const { return m_containerSize; }
    CScrollbar* getVerticalScrollbar() const { return m_vsb; }
    CScrollbar* getHorizontalScrollbar() const { return m_hsb; }
    CScrollContainer* getScrollContainer() const { return m_sc; }
    CRect getContainerViewSize() const;
    const CPoint& getScrollOffset() const;
    void setContainerTransparency(bool transparent);
    void setDropListener(CDropListener* listener) override;
    void setScrollbarColor(const CColor& c);
    void setScrollbarBackgroundColor(const CColor& c);
    void setScrollbarFrameColor(const CColor& c);
    void setHorizontalScrollPosition(float position);
    void setMakeVisibleRelative(bool relative) { m_makeVisibleRelative = relative; }
    void setWheelScrolling(bool on) { m_wheelScrolling = on; }
    std::int32_t getStyle() const { return m_style; }

protected:
    // Base-class child handling for the view's own children (container, bars, header).
    bool addOwnChild(CView* view) { return CViewContainer::addView(view); }
    CScrollbar* makeBar(const CRect& r, std::int32_t direction, const CColor& scroller);
    void scrollVertically(float v);
    void scrollHorizontally(float v);

    CScrollContainer* m_sc = nullptr;
    CScrollbar* m_vsb = nullptr;
    CScrollbar* m_hsb = nullptr;
    CColor m_scrollbarColor{12, 12, 12, 255};
    CColor m_scrollbarBackgroundColor{255, 255, 255, 200};
    CColor m_scrollbarFrameColor{0, 0, 0, 255};
    CRect m_containerSize;
    std::int32_t m_style;
    CCoord m_unscaledScrollbarWidth;
    CCoord m_scrollbarWidth;
    bool m_makeVisibleRelative = false;
    std::int32_t m_scrollerInset;
    double m_viewScale = 1.0;
    bool m_wheelScrolling = true;
};
