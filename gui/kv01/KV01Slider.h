// The product's vertical slider drawn from colours: a box over the whole view, a fill
// from the bottom up to the knob, a coloured knob that travels the full height, and
// the value text inside the knob while hovered or reached by Tab.
#pragma once

#include "SliderControl.h"

struct KV01SliderSettings : SliderCommonSettings {
    CColor boxColor{0, 0, 0, 255};
    CColor boxColorHL{0, 0, 0, 255};
    CColor boxColor_disabled{127, 127, 127, 255};
    // Only its width and height count.
    CRect knobSize;
    CColor knobColor{0, 0, 0, 255};
    CColor knobColorHL{0, 0, 0, 255};
    CColor knobColor_disabled{127, 127, 127, 255};
    CColor fillColor{255, 255, 255, 0};
    CColor fillColorHL{255, 255, 255, 0};
    CColor fillColor_disabled{255, 255, 255, 0};
    CColor fontColor{255, 255, 255, 255};
    CColor fontColorHL{255, 255, 255, 255};
    // Null: the toolkit's 9-point font.
    CFontDesc* font = nullptr;
    bool show_text = true;
    CColor mod_fillColor{255, 255, 255, 0};
    CColor mod_fillColorHL{255, 255, 255, 0};
    double mod_margin = 0.0;
    std::int32_t mod_knobMode = 0;
    CColor mod_knobColor{255, 255, 255, 0};
    CColor mod_knobColorHL{255, 255, 255, 0};
    bool wantsFocus = false;
};

class KV01Slider : public SliderControl {
public:
    KV01Slider(const KV01SliderSettings& settings, CControlListener* listener, std::int64_t tag);
    ~KV01Slider() override;

    void draw(CDrawContext* context) override;
    void drawBoundaries(CDrawContext* context, const CRect& updateRect, std::int32_t mode) override;
    CMouseResult onMouseEntered(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseExited(CPoint& where, const CMouseButtons& buttons) override;
    void looseFocus() override;
    void takeFocus() override;
    bool isTypeOf(const char* className) const override;
    void setScaleFactor(double factor) override;
    void getKnobRect(CRect& out) const override;

    bool isTextVisible() const { return textVisible; }
    const KV01SliderSettings& settings() const { return slider; }

protected:
    double trackBottom() const override { return getViewSize().bottom; }
    double trackHeight() const override { return getViewSize().getHeight(); }
    CPoint knobSize() const override { return CPoint(knobRect.getWidth(), knobRect.getHeight()); }
    CRect valueEditorRect() const override;
    bool keepsFocus() const override { return slider.wantsFocus; }

private:
    KV01SliderSettings slider;
    bool textVisible = false;
    CRect knobRect;
};
