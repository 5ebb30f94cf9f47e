// COnOffButton: toggles between an off and an on value on each click or arrow key.
// Draws one of two bitmaps, or one half of a two-image strip (off above on).
#pragma once

#include "CControl.h"

class COnOffButton : public CControl {
public:
    // style 0 or 1: the listener hears clicks and keys; any other value: it does not.
    COnOffButton(const CRect& size, CControlListener* listener, std::int64_t tag, CBitmap* background, int style = 0);

    void draw(CDrawContext* context) override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    std::int32_t onKeyDown(CKeyCode& key) override;
    bool isTypeOf(const char* className) const override;
    CBitmap* getDrawBackground() const override;

    virtual int getStyle() const { return style; }
    virtual void setStyle(int s) { style = s; }

    void setOnValue(float v) { onValue = v; }
    void setOffValue(float v) { offValue = v; }
    float getOnValue() const { return onValue; }
    float getOffValue() const { return offValue; }
    void setBitmaps(CBitmap* on, CBitmap* off)
    {
        onBitmap = on;
        offBitmap = off;
    }
    // A tie between the two values counts as off.
    bool isOn() const;

private:
    void changed();

    int style;
    float offValue = 0.0f;
    float onValue = 1.0f;
    CBitmap* onBitmap = nullptr;
    CBitmap* offBitmap = nullptr;
};
