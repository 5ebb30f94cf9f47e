// The second vertical slider: a coloured track with its fill, an optional modulation
// track, a knob image, and a label area that shows a fixed text or, while hovered,
// the value. Its rects are relative to the view's top-left corner.
#pragma once

#include "SliderControl.h"

class CBitmap;

struct KV03SliderSettings : SliderCommonSettings {
    CRect trackRect;
    CColor trackColor{0, 0, 0, 255};
    CColor trackColorHL{0, 0, 0, 255};
    CColor trackColor_disabled{127, 127, 127, 255};
    CRect knobRect;
    // Neither retained nor released by the slider.
    CBitmap* knobBitmap = nullptr;
    double knobValueIndicatorOffset = 0.0;
    CColor fillColor{255, 255, 255, 0};
    CColor fillColorHL{255, 255, 255, 0};
    CColor fillColor_disabled{255, 255, 255, 0};
    CRect modTrackRect;
    CColor modTrackColor{255, 255, 255, 0};
    CColor modFillColor{255, 255, 255, 0};
    CColor modFillColorHL{255, 255, 255, 0};
    CRect labelRect;
    std::string labelText;
    // Null: the toolkit's 12-point font.
    CFontDesc* labelFont = nullptr;
    CColor label_fontColor{255, 255, 255, 0};
    bool showValueTextOnHL = false;
    bool showValueTextOverSlider = false;
    CColor value_fontColor{255, 255, 255, 0};
    // Null: the label font when one is given, else the toolkit's 11-point font.
    CFontDesc* valueFont = nullptr;
    std::int32_t showValueTextMod = 0;
};

class KV03Slider : public SliderControl {
public:
    KV03Slider(const KV03SliderSettings& settings, CControlListener* listener, std::int64_t tag);
    ~KV03Slider() override;

    void draw(CDrawContext* context) override;
    void drawBoundaries(CDrawContext* context, const CRect& updateRect, std::int32_t mode) override;
    CMouseResult onMouseEntered(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseExited(CPoint& where, const CMouseButtons& buttons) override;
    bool isTypeOf(const char* className) const override;
    void setScaleFactor(double factor) override;
    void getKnobRect(CRect& out) const override;

    // A sub-rect scaled and moved to the view's place.
    CRect placed(const CRect& scaled) const;
    // The label area's text as drawn now (empty when none is drawn).
    std::string labelAreaText() const;
    bool isHoverText() const { return hoverText; }
    const KV03SliderSettings& settings() const { return slider; }

protected:
    double trackBottom() const override { return placed(track).bottom; }
    double trackHeight() const override { return track.getHeight(); }
    CPoint knobSize() const override { return CPoint(knob.getWidth(), knob.getHeight()); }
    bool trackClick(const CPoint& where, double& jumped, bool& handled) const override;
    CRect valueEditorRect() const override;
    bool returnOpensEditor() const override { return false; }
    double continuousNumber(double x) const override { return x; }

private:
    KV03SliderSettings slider;
    bool hoverText = false;
    double indicatorOffset = 0.0;
    CRect track, knob, label, modTrack;
};
