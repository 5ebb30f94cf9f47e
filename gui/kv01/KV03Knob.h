// The second, richer rotary control: a knob body (a turned image or a drawn ellipse),
// a value indicator, a value ring and a modulation ring in a chosen order, a label
// that the value text can replace under the pointer, and a veil while inactive. A
// stepped knob can change its drag rate by value region (the mouse-increment table),
// and its modulation display can follow another engine parameter.
#pragma once

#include "KnobControl.h"

class CBitmap;

struct KV03KnobSettings : KnobCommonSettings {
    KV03KnobSettings()
    {
        vdefault = 0.0;
        factor = 0.0;
    }
    // Relative to the knob's top-left corner, as are the label and indicator rectangles.
    CRect knobRect;
    CBitmap* knobImage = nullptr;
    double imageOriginalAngle = -1.0;
    CBitmap* valueIndicatorImage = nullptr;
    double valueIndicatorImageOriginalAngle = -1.0;
    CRect valueIndicatorRect;
    double modTrackWidth = 0.0;
    double modTrackMargin = 0.0;
    CColor modTrackColor = kUnsetColor, modFillColor = kUnsetColor;
    CColor modTrackColorHover = kUnsetColor, modFillColorHover = kUnsetColor;
    CColor modTrackColorDisabled = kUnsetColor, modFillColorDisabled = kUnsetColor;
    std::int32_t modTrackOrder = -1;
    double valueTrackWidth = 0.0;
    double valueTrackMargin = 0.0;
    CColor valueTrackColor = kUnsetColor, valueFillColor = kUnsetColor;
    CColor valueTrackColorHover = kUnsetColor, valueFillColorHover = kUnsetColor;
    CColor valueTrackColorDisabled = kUnsetColor, valueFillColorDisabled = kUnsetColor;
    std::int32_t valueTrackOrder = -1;
    bool showValueTextOnHL = false;
    bool showValueTextOverKnob = false;
    CColor valueFontColor = kUnsetColor;
    CFontDesc* valueFont = nullptr;
    std::string modFormat;
    // Threshold -> increment.
    std::map<double, double> mouseIncrements;
    CRect labelRect;
    std::string labelText;
    CColor labelFontColor = kUnsetColor;
    std::int32_t labelAlign = 1;
    CFontDesc* labelFont = nullptr;
    double valueIndicatorWidth = 0.0, valueIndicatorHeight = 0.0;
    std::int32_t valueIndicatorType = 0;
    double valueIndicatorMargin = 0.0, knobFrameWidth = 0.0, valueIndicatorFrameWidth = 0.0;
    CColor knobFillColor = kUnsetColor, knobFrameColor = kUnsetColor;
    CColor valueIndicatorFillColor = kUnsetColor, valueIndicatorFrameColor = kUnsetColor;
    CColor knobFillColorHover = kUnsetColor, knobFrameColorHover = kUnsetColor;
    CColor valueIndicatorFillColorHover = kUnsetColor, valueIndicatorFrameColorHover = kUnsetColor;
    CColor knobFillColorDisabled = kUnsetColor, knobFrameColorDisabled = kUnsetColor;
    CColor valueIndicatorFillColorDisabled = kUnsetColor, valueIndicatorFrameColorDisabled = kUnsetColor;
    std::int32_t knobDrawMode = 1, valueIndicatorDrawMode = 1;
    std::int32_t showValueTextMod = 0;
    bool disabledOverlay = false;
    CColor disabledOverlayColor = kUnsetColor;
};

class KV03Knob : public KnobControl {
public:
    KV03Knob(const KV03KnobSettings& settings, CControlListener* listener, std::int64_t tag);
    ~KV03Knob() override;

    void draw(CDrawContext* context) override;
    void drawBoundaries(CDrawContext* context, const CRect& updateRect, std::int32_t mode) override;
    bool isTypeOf(const char* className) const override;
    void setScaleFactor(double factor) override;
    void bounceValue() override;
    void setModValue(float m) override;

    void setModParam(std::uint64_t parameter);
    void setModParamRange(double minimum, double maximum);
    bool hasModParameter() const { return hasModParam; }
    std::uint64_t getModParam() const { return modParam; }
    bool hasModParameterRange() const { return hasModParamRange; }
    bool isTableIncrementActive() const { return tableIncrementActive; }
    const KV03KnobSettings& settings() const { return knob; }
    // The texts as drawn: over the knob, and in the label rectangle under the pointer.
    std::string overKnobText() const;
    std::string hoverLabelText() const;
    // The modulated value on the knob's range (the mapping of a separate parameter).
    double mappedModValue() const;
    std::string describe() const override;

protected:
    CRect typedEntryRect() const override;
    void computeSensitivity(const CMouseButtons& buttons) override;
    void applyDragNumber(double number, double delta, const CPoint& where) override;
    void pressStarted() override { tableIncrementActive = false; }
    void released() override { tableIncrementActive = false; }
    bool wheelReleasesFocus() const override { return !isMouseOver(); }
    std::int64_t menuTag() const override { return hasModParam ? std::int64_t(modParam) : tag; }

private:
    CRect placed(const CRect& relative) const;
    // The table entry in force for a number: its increment, or 0 without one.
    double tableIncrement(double x) const;
    void drawRing(CDrawContext* context, const CRect& knobArea, bool valueRing, bool outside);
    std::string valuePart(double x) const;
    std::string modPart(double x) const;

    KV03KnobSettings knob;
    bool tableIncrementActive = false;
    bool dragging = false;
    std::int32_t dragDirection = 0;
    double scale = 1.0;
    std::uint64_t modParam = 0;
    bool hasModParam = false;
    bool hasModParamRange = false;
    double modParamMin = 0.0, modParamMax = 0.0;
};
