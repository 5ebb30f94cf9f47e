// CSlider: a handle bitmap moving along a track. Dragging places value 0 at the
// track's start (left or top) unless kSliderMinRight or kSliderMinBottom is set;
// drawing places value 0 at the end unless kSliderMinLeft or kSliderMinTop is set.
// With Shift the drag moves a tenth as far from where Shift was pressed.
// Handle positions are view-relative; the view's top-left is added when drawing.
#pragma once

#include "CControl.h"

inline constexpr int kSliderHorizontal = 1;
inline constexpr int kSliderVertical = 2;
inline constexpr int kSliderMinLeft = 8;
inline constexpr int kSliderMinRight = 16;
inline constexpr int kSliderMinTop = 32;
inline constexpr int kSliderMinBottom = 64;

class CSlider : public CControl {
public:
    // Travel from minPos to maxPos (parent coordinates of the view's left or top).
    CSlider(const CRect& size, CControlListener* listener, std::int64_t tag, CCoord minPos, CCoord maxPos, CBitmap* handle,
            CBitmap* background, const CPoint& offset = CPoint(), int style = kSliderHorizontal | kSliderMinLeft);
    // The track starts at offsetHandle inside the view and is range pixels long, handle included.
    CSlider(const CRect& size, CControlListener* listener, std::int64_t tag, const CPoint& offsetHandle, CCoord range,
            CBitmap* handle, CBitmap* background, const CPoint& offset = CPoint(),
            int style = kSliderHorizontal | kSliderMinLeft);
    ~CSlider() override;

    void draw(CDrawContext* context) override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseUp(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseMoved(CPoint& where, const CMouseButtons& buttons) override;
    std::int32_t onWheel(const CPoint& where, std::int32_t axis, float distance, const CMouseButtons& buttons) override;
    std::int32_t onKeyDown(CKeyCode& key) override;
    void setViewSize(const CRect& rect, bool invalidate = true) override;
    bool isTypeOf(const char* className) const override;

    virtual int getStyle() const { return style; }

    void setOffsetHandle(const CPoint& p);
    void setHandle(CBitmap* bitmap);
    void setDisabledHandle(CBitmap* bitmap);
    void setFreeClick(bool free) { freeClick = free; }
    void setDrawTransparentHandle(bool transparent) { drawTransparentHandle = transparent; }
    // The handle's rectangle for the current value, in the parent's coordinates.
    CRect handleRect() const;

private:
    bool horizontal() const { return (style & kSliderHorizontal) != 0; }
    // f of the drawing rule: value, or 1 - value without a start-minimum bit.
    float drawFraction() const;
    float normalizedValue() const;

    CPoint offset;
    CPoint offsetHandle;
    CBitmap* handle = nullptr;
    CBitmap* disabledHandle = nullptr;
    int style;
    CCoord widthOfSlider = 1.0;
    CCoord heightOfSlider = 1.0;
    CCoord rangeHandle = 0;
    CCoord minTmp = 0;
    CCoord maxTmp = 0;
    CCoord minPos = 0;
    CPoint trackSize;
    double zoomFactor = 10.0;
    bool drawTransparentHandle = true;
    bool freeClick = true;
    CCoord delta = 0;
    float dragAnchor = 0;
    std::int32_t oldButtons = 0;
    bool anchorSet = false;
};

class CVerticalSlider : public CSlider {
public:
    CVerticalSlider(const CRect& size, CControlListener* listener, std::int64_t tag, CCoord minPos, CCoord maxPos,
                    CBitmap* handle, CBitmap* background, const CPoint& offset = CPoint(), int style = kSliderMinBottom)
        : CSlider(size, listener, tag, minPos, maxPos, handle, background, offset, (style & ~kSliderHorizontal) | kSliderVertical)
    {
    }
    CVerticalSlider(const CRect& size, CControlListener* listener, std::int64_t tag, const CPoint& offsetHandle, CCoord range,
                    CBitmap* handle, CBitmap* background, const CPoint& offset = CPoint(), int style = kSliderMinBottom)
        : CSlider(size, listener, tag, offsetHandle, range, handle, background, offset,
                  (style & ~kSliderHorizontal) | kSliderVertical)
    {
    }
};

class CHorizontalSlider : public CSlider {
public:
    CHorizontalSlider(const CRect& size, CControlListener* listener, std::int64_t tag, CCoord minPos, CCoord maxPos,
                      CBitmap* handle, CBitmap* background, const CPoint& offset = CPoint(), int style = kSliderMinLeft)
        : CSlider(size, listener, tag, minPos, maxPos, handle, background, offset, style | kSliderHorizontal)
    {
    }
    CHorizontalSlider(const CRect& size, CControlListener* listener, std::int64_t tag, const CPoint& offsetHandle, CCoord range,
                      CBitmap* handle, CBitmap* background, const CPoint& offset = CPoint(), int style = kSliderMinLeft)
        : CSlider(size, listener, tag, offsetHandle, range, handle, background, offset, style | kSliderHorizontal)
    {
    }
};
