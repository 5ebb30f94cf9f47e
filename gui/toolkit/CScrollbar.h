// CScrollbar: value 0..1 selects the visible part of a content area (the scroll
// size). Draws a track and a scroller whose length is the visible fraction; a drag
// moves the scroller, a track click pages and repeats while held (250 ms, then every
// 80 ms, from the frame's timer tick), the wheel steps. The listener hears every change.
#pragma once

#include "CControl.h"

class CVSTGUITimer;

class CScrollbar : public CControl {
public:
    enum { kHorizontal = 0, kVertical = 1 };

    CScrollbar(const CRect& size, CControlListener* listener, std::int64_t tag, std::int32_t direction, const CRect& scrollSize,
               const CColor& scrollerColor = CColor{128, 128, 128, 255}, const std::int32_t& scrollerInset = 0);
    ~CScrollbar() override;

    std::int32_t notify(CBaseObject* sender, CMessage message) override;
    void draw(CDrawContext* context) override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseUp(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseMoved(CPoint& where, const CMouseButtons& buttons) override;
    bool hitTest(const CPoint& where, const CMouseButtons& buttons) override { return CView::hitTest(where, buttons); }
    std::int32_t onWheel(const CPoint& where, std::int32_t axis, float distance, const CMouseButtons& buttons) override;
    void setViewSize(const CRect& rect, bool invalidate = true) override;
    bool isTypeOf(const char* className) const override;

    void setScrollSize(const CRect& size);
    const CRect& getScrollSize() const { return scrollSize; }
    void setFrameColor(const CColor& c) { frameColor = c; }
    const CColor& getFrameColor() const { return frameColor; }
    void setScrollerColor(const CColor& c) { scrollerColor = c; }
    const CColor& getScrollerColor() const { return scrollerColor; }
    void setBackgroundColor(const CColor& c) { backgroundColor = c; }
    const CColor& getBackgroundColor() const { return backgroundColor; }
    CRect getScrollerRect() const;
    void calculateScrollerLength();
    CCoord getScrollerLength() const { return scrollerLength; }
    // One page towards the start point.
    void doStepping();
    void drawBackground(CDrawContext* context);
    void drawScroller(CDrawContext* context);
    CVSTGUITimer* getRepeatTimer() const { return timer; }

private:
    bool vertical() const { return direction == kVertical; }
    CCoord areaLength() const { return vertical() ? scrollerArea.getHeight() : scrollerArea.getWidth(); }
    void deleteTimer();
    void storeValue(float v);

    std::int32_t direction;
    CRect scrollSize;
    CRect scrollerArea;
    CCoord scrollerLength = 0;
    CColor frameColor{0, 0, 0, 255};
    CColor scrollerColor;
    CColor backgroundColor{255, 255, 255, 200};
    CVSTGUITimer* timer = nullptr;
    CPoint startPoint;
    CRect scrollerRect;
    bool scrolling = false;
    std::int32_t scrollerInset;
};
