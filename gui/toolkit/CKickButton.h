// CKickButton: momentary button. Its value is 1 while the left button is held down
// inside it and 0 otherwise; the release reports 1 then 0 (or only 0 when released
// outside) inside one begin/end edit.
#pragma once

#include "CControl.h"

class CKickButton : public CControl, public IMultiBitmapControl {
public:
    // One image height = the view's height (the scaled heights stay 0 until set).
    CKickButton(const CRect& size, CControlListener* listener, std::int64_t tag, CBitmap* background,
                const CPoint& offset = CPoint());
    CKickButton(const CRect& size, CControlListener* listener, std::int64_t tag, CCoord heightOfOneImage, CBitmap* background,
                const CPoint& offset = CPoint());

    void draw(CDrawContext* context) override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseUp(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseMoved(CPoint& where, const CMouseButtons& buttons) override;
    bool isTypeOf(const char* className) const override;
    void setScaleFactor(double factor) override;
    CBitmap* getDrawBackground() const override;

    void setBitmaps(CBitmap* pressed, CBitmap* released)
    {
        pressedBitmap = pressed;
        releasedBitmap = released;
    }
    void setHoverBitmaps(CBitmap* pressed, CBitmap* released)
    {
        hoverPressedBitmap = pressed;
        hoverReleasedBitmap = released;
    }
    void setDisabledBitmap(CBitmap* bitmap) { disabledBitmap = bitmap; }
    void setIgnoreMousePosition(bool ignore) { ignoreMousePosition = ignore; }

private:
    CPoint offset;
    CBitmap* pressedBitmap = nullptr;
    CBitmap* releasedBitmap = nullptr;
    CBitmap* hoverPressedBitmap = nullptr;
    CBitmap* hoverReleasedBitmap = nullptr;
    CBitmap* disabledBitmap = nullptr;
    bool ignoreMousePosition = false;
    float entryState = 0.0f;
};
