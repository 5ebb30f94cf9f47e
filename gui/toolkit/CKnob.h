// CKnob: rotary control dragged, wheeled and keyed, optionally snapping to steps.
//
// Dragging follows the editor's knob mode (CFrame::getKnobMode): mode 2 is linear
// and Alt switches a drag to circular, any other mode the reverse. A linear drag
// measures pixels up plus pixels right from the press point; 200 pixels cover the
// range, 300 with Shift. A circular drag leaves the value alone.
#pragma once

#include "CControl.h"

class CKnob : public CControl {
public:
    CKnob(const CRect& size, CControlListener* listener, std::int64_t tag, CBitmap* background, CBitmap* handle,
          const CPoint& offset = CPoint());
    ~CKnob() override;

    void draw(CDrawContext* context) override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseUp(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseMoved(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseEntered(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseExited(CPoint& where, const CMouseButtons& buttons) override;
    std::int32_t onWheel(const CPoint& where, std::int32_t axis, float distance, const CMouseButtons& buttons) override;
    std::int32_t onKeyDown(CKeyCode& key) override;
    bool isTypeOf(const char* className) const override;
    // Clamps, then snaps to the nearest step (a tie goes down).
    void bounceValue() override;

    virtual int getInsetValue() const { return inset; }
    virtual void setInsetValue(int v) { inset = v; }
    // Subclasses may map a pixel distance to a value themselves.
    virtual bool linearDeltaToValue(int, float&) { return false; }
    virtual CBitmap* getHandleBitmap() const { return handleBitmap; }
    virtual void setHandleBitmap(CBitmap* bitmap);
    virtual CBitmap* getExtraBitmap() const { return extraBitmap; }
    virtual void setExtraBitmap(CBitmap* bitmap);
    virtual void setZoomFactor(double f) { zoomFactor = f; }
    virtual double getZoomFactor() const { return zoomFactor; }
    // n > 0 steps over the range; n <= 0 leaves the knob unstepped.
    virtual void setSteps(int n);
    virtual void drawHandle(CDrawContext*) {}

    bool isStepped() const { return stepped; }

protected:
    double snapped(double v) const;

    CPoint offset;
    CBitmap* handleBitmap = nullptr;
    CBitmap* extraBitmap = nullptr;
    int inset = 3;
    double zoomFactor = 1.5;
    CPoint firstPoint;
    CPoint lastPoint;
    double entryValue = 0;
    double range = 0;
    double coef = 0;
    std::int32_t oldButtons = 0;
    bool modeLinear = false;
    bool stepped = false;
    // The stepped mode's own count, kept apart from the drag range that Shift widens.
    int stepCount = 0;
};
