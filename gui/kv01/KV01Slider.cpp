/*
 * Draws a vertical slider from filled rectangles and keeps the hover state that decides whether
 * its value text shows. Base-class helpers turn a value into a knob top or fill fraction;
 * getKnobRect builds the knob's box from that, and both draw and valueEditorRect start from this
 * box. Mouse and focus handlers only change flags and invalidate, leaving the painting to the next
 * draw. knobRect holds the knob size at the current scale, while the settings keep the unscaled
 * one.
 */
#include "KV01Slider.h"

#include "CDrawContext.h"
#include "CFontDesc.h"
#include "CFrame.h"
#include "CNumEdit.h"

#include <cmath>
#include <cstring>

KV01Slider::KV01Slider(const KV01SliderSettings& settings, CControlListener* l, std::int64_t t)
    : SliderControl(settings, l, t), slider(settings)
{
    if (!slider.font)
        slider.font = kFont9;
    // Taken after the fallback, so the font is non-null here and the destructor can drop its one
    // reference unconditionally.
    slider.font->addReference();
    // The slider's copy of the shared fields is the one in the base.
    slider.textEdit_font = nullptr;
    // A NaN or infinite margin would otherwise reach the left and right edges of the modulation
    // bar in draw.
    if (!std::isfinite(slider.mod_margin))
        slider.mod_margin = 0.0;
    setWantsFocus(slider.wantsFocus);
    knobRect = slider.knobSize;
}

KV01Slider::~KV01Slider() { slider.font->dropReference(); }

bool KV01Slider::isTypeOf(const char* className) const
{
    return std::strcmp(className, "KV01Slider") == 0 || CControl::isTypeOf(className);
}

void KV01Slider::setScaleFactor(double factor)
{
    CControl::setScaleFactor(factor);
    // Scaled from the settings rather than from knobRect, so repeated calls don't compound: a
    // width of 20 at factor 2 and then 1.5 ends at 30, not 60.
    knobRect = slider.knobSize.scaled(factor);
    pickingTolerance = common.knob_pickingTolerance * factor;
}

void KV01Slider::getKnobRect(CRect& out) const
{
    const CRect rect = getViewSize();
    const double top = knobTop(value);
    out = CRect(rect.left, top, rect.left + knobRect.getWidth(), top + knobRect.getHeight());
}

void KV01Slider::draw(CDrawContext* context)
{
    const bool over = isMouseOver(), active = isActive();
    // Inactive wins over hover, so a disabled slider under the pointer keeps its disabled colours.
    auto pick = [&](const CColor& plain, const CColor& hover, const CColor& disabled) {
        return !active ? disabled : over ? hover : plain;
    };
    const CRect rect = getViewSize();
    const double B = rect.bottom, H = rect.getHeight();
    const double kw = knobRect.getWidth(), kh = knobRect.getHeight();
    // A view shorter than the knob gives zero travel instead of a negative one.
    const double travel = std::max(0.0, H - kh);
    context->setFillColor(pick(slider.boxColor, slider.boxColorHL, slider.boxColor_disabled));
    context->drawRect(rect, 1);
    context->setFillColor(pick(slider.fillColor, slider.fillColorHL, slider.fillColor_disabled));
    // The knob's height is added to the travelled part: with H 100 and kh 20, fraction 0 fills the
    // bottom 20, 0.5 fills 60 and 1 fills all 100.
    context->drawRect(CRect(rect.left, B - (fillFraction() * travel + kh), rect.right, B), 1);
    CRect knob;
    getKnobRect(knob);
    context->setFillColor(pick(slider.knobColor, slider.knobColorHL, slider.knobColor_disabled));
    context->drawRect(knob, 1);
    const bool modShown = isModValueShown();
    if (modShown) {
        const double mt = knobTop(modValue);
        const double g = slider.mod_margin * getScaleFactor();
        double bottom = knob.top;
        // With the knob's top at 60, mt 30, kh 20 and B 100, the bar spans 30 to 50 in mode 1, 30
        // to 100 in mode 2 and 30 to 60 in any other mode.
        if (slider.mod_knobMode == 1)
            bottom = mt + kh;
        else if (slider.mod_knobMode == 2)
            bottom = B;
        context->setFillColor(over ? slider.mod_fillColorHL : slider.mod_fillColor);
        // Above or below the knob: the bar spans the two edges either way.
        context->drawRect(CRect(rect.left + g, std::min(mt, bottom), rect.left + kw - g, std::max(mt, bottom)), 1);
        if (slider.mod_knobMode == 2) {
            context->setFillColor(over ? slider.mod_knobColorHL : slider.mod_knobColor);
            context->drawRect(CRect(rect.left + g, mt, rect.left + kw - g, mt + kh), 1);
        }
    }
    // The text gives way to an open value editor, which is placed over the same knob.
    if (textVisible && slider.show_text && !valueEditorOpen()) {
        context->setFont(slider.font);
        context->setFontColor(over ? slider.fontColorHL : slider.fontColor);
        CRect area = knob;
        if (modShown) {
            // The value moves to the knob's upper half, leaving the lower half for the modulated
            // value in brackets.
            area.bottom = knob.top + kh / 2;
            const std::string mod = "(" + valueText(modValue) + ")";
            context->drawTextInRect(mod.c_str(), CRect(knob.left, area.bottom, knob.right, knob.bottom));
        }
        context->drawTextInRect(valueText(value).c_str(), area);
    }
    setDirty(false);
}

void KV01Slider::drawBoundaries(CDrawContext* context, const CRect& updateRect, std::int32_t mode)
{
    CControl::drawBoundaries(context, updateRect, mode);
    if (mode != 1 || !isActive() || !isLearnable())
        return;
    CFrame* frame = getFrame();
    if (!frame)
        return;
    // An assigned control keeps its colour even while it is also selected.
    context->setFillColor(isLearnAssigned() ? frame->getThemeColor3()
                          : isLearnSelected() ? frame->getThemeColor2()
                                              : frame->getThemeColor1());
    context->drawRect(getViewSize(), 1);
}

CMouseResult KV01Slider::onMouseEntered(CPoint& where, const CMouseButtons& buttons)
{
    CControl::onMouseEntered(where, buttons);
    if (!isActive())
        return kMouseEventNotHandled;
    if (slider.show_text) {
        textVisible = true;
        invalid();
    }
    return kMouseEventHandled;
}

CMouseResult KV01Slider::onMouseExited(CPoint& where, const CMouseButtons& buttons)
{
    CControl::onMouseExited(where, buttons);
    if (!isActive())
        return kMouseEventNotHandled;
    // Redraws only if text was showing.
    if (textVisible && slider.show_text) {
        textVisible = false;
        invalid();
    }
    return kMouseEventHandled;
}

void KV01Slider::takeFocus()
{
    CFrame* frame = getFrame();
    if (!slider.wantsFocus || !frame || !frame->isTabNavigation())
        return;
    // Focus reached by Tab sets the hover flag, so the slider looks the same as under the pointer.
    m_mouseOver = true;
    textVisible = slider.show_text;
    invalid();
}

void KV01Slider::looseFocus()
{
    CFrame* frame = getFrame();
    if (!slider.wantsFocus || !frame || !frame->isTabNavigation())
        return;
    m_mouseOver = false;
    textVisible = false;
    invalid();
}

CRect KV01Slider::valueEditorRect() const
{
    CRect knob;
    getKnobRect(knob);
    const double s = getFrame() ? getFrame()->getScaleFactor() : 1.0;
    // Centred on the knob's middle: font size 9 at scale 2 gives height 20, so a knob at 50 with
    // height 30 puts the editor's top at 55.
    const double h = s * common.textEdit_font->getSize() + 2;
    const double kw = knobRect.getWidth(), kh = knobRect.getHeight();
    const double top = knob.top + kh / 2 - h / 2;
    // Numbers of four digits take the knob's whole width.
    if (std::fabs(common.vmax) > 999 || std::fabs(common.vmin) > 999)
        return CRect(knob.left, top, knob.left + kw, top + h);
    // Inset by one on each side: a knob 30 wide gives an editor 28 wide. Limits of exactly 999
    // still come here.
    return CRect(knob.left + 1, top, knob.left + 1 + kw - 2, top + h);
}
