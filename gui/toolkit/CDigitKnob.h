// CSpecialDigitKnob: an integer drawn as digit images cut from one strip (0 to 9
// stacked), with an optional sign image in front, changed by dragging in steps of a
// granularity. The value is the number (plain mode) or, once given the range 0..1,
// a fraction of the digit range (normalised mode).
#pragma once

#include "CControl.h"

class CSpecialDigitKnob : public CControl {
public:
    CSpecialDigitKnob(const CRect& size, CControlListener* listener, std::int64_t tag, int defaultValue, int numDigits,
                      int digitWidth, int digitHeight, int digitMin, int digitMax, int granularity, bool showLeadingZeros,
                      int alignment, CBitmap* background, CBitmap* plusImage = nullptr, CBitmap* minusImage = nullptr,
                      CBitmap* disabledPlusImage = nullptr, CBitmap* disabledMinusImage = nullptr);
    ~CSpecialDigitKnob() override;

    void draw(CDrawContext* context) override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseUp(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseMoved(CPoint& where, const CMouseButtons& buttons) override;
    void setScaleFactor(double factor) override;
    // 0 with a maximum of 1 (or 1 with a minimum of 0) switches to normalised mode,
    // unless the digit range is empty.
    void setMin(double v) override;
    void setMax(double v) override;
    bool isTypeOf(const char* className) const override;

    double getValueFraction() const;
    bool isNormalized() const { return normalizedMode; }
    // The number the digits show for the current value.
    std::int64_t shownNumber() const;

private:
    void switchToNormalized();
    std::int64_t truncatedValue() const;
    double dragRange(std::int32_t buttons) const;

    int numDigits;
    int digitWidth;
    int digitHeight;
    std::int64_t maxNumber;
    int digitMin;
    int digitMax;
    double zoomFactor = 1.5;
    CCoord scaledDigitWidth;
    CCoord scaledDigitHeight;
    CPoint firstPoint;
    CPoint lastPoint;
    double entryValue = 0;
    double range = 0;
    double coef = 0;
    std::int32_t oldButtons = 0;
    double granularity;
    bool showLeadingZeros;
    int alignment;
    CBitmap* plusImage;
    CBitmap* minusImage;
    bool normalizedMode = false;
    CBitmap* disabledPlusImage;
    CBitmap* disabledMinusImage;
};
