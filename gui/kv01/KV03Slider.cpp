/*
 * Draws a vertical slider and gives its base class the geometry, texts and editor place it works
 * with. setScaleFactor turns the unscaled rects of the settings into track, knob, label and
 * modTrack, and placed adds the view's corner at the time of use, so a moved view needs no new
 * layout. getKnobRect serves both the drawing and the value editor. Hover and active state choose
 * the colours, and the hover state also decides whether the label area shows its fixed text or the
 * value.
 */
#include "KV03Slider.h"

#include "CBitmap.h"
#include "CDrawContext.h"
#include "CFontDesc.h"
#include "CFrame.h"
#include "CNumEdit.h"
#include "KnobValueText.h"

#include <cmath>
#include <cstdio>
#include <cstring>

KV03Slider::KV03Slider(const KV03SliderSettings& settings, CControlListener* l, std::int64_t t)
    : SliderControl(settings, l, t), slider(settings)
{
    // Both fonts are filled in before they are referenced, so the pointers are non-null for the
    // object's whole life and the destructor can drop them without a test.
    if (!slider.labelFont)
        slider.labelFont = kFont12;
    // This tests the font in settings, since slider.labelFont already holds the default here and
    // kFont11 would never be reached.
    if (!slider.valueFont)
        slider.valueFont = settings.labelFont ? settings.labelFont : kFont11;
    slider.labelFont->addReference();
    slider.valueFont->addReference();
    // The value editor takes its font from common; this copy's pointer is not counted, so it is
    // cleared.
    slider.textEdit_font = nullptr;
    if (!std::isfinite(slider.knobValueIndicatorOffset))
        slider.knobValueIndicatorOffset = 0.0;
    // Fills the scaled rects, the picking tolerance and the indicator offset, which stay at their
    // defaults until a scale is set.
    setScaleFactor(1.0);
}

KV03Slider::~KV03Slider()
{
    slider.labelFont->dropReference();
    slider.valueFont->dropReference();
}

bool KV03Slider::isTypeOf(const char* className) const
{
    return std::strcmp(className, "KV03Slider") == 0 || CControl::isTypeOf(className);
}

void KV03Slider::setScaleFactor(double factor)
{
    CControl::setScaleFactor(factor);
    track = slider.trackRect.scaled(factor);
    knob = slider.knobRect.scaled(factor);
    label = slider.labelRect.scaled(factor);
    modTrack = slider.modTrackRect.scaled(factor);
    pickingTolerance = common.knob_pickingTolerance * factor;
    indicatorOffset = slider.knobValueIndicatorOffset * factor;
}

CRect KV03Slider::placed(const CRect& r) const
{
    CRect moved = r;
    moved.offset(getViewSize().left, getViewSize().top);
    return moved;
}

void KV03Slider::getKnobRect(CRect& out) const
{
    const CRect t = placed(track);
    const double kl = placed(knob).left, kw = knob.getWidth(), kh = knob.getHeight();
    // With an offset, the value's height on the track meets a point that far below the knob's top,
    // not the knob's edge. On a track 100 high with its bottom at 100, a normalised value of 0.25
    // and an offset of 10 put the top at 65.
    const double top = indicatorOffset == 0.0 ? knobTop(value) : t.bottom - norm(value) * t.getHeight() - indicatorOffset;
    out = CRect(kl, top, kl + kw, top + kh);
}

// With clickOnTrack set, handled is true even for a click off the track; the return value alone
// says whether jumped is usable. The bottom edge is outside the track. On a range of 0 to 10 and a
// track 100 high, a click 25 above the bottom gives 2.5.
bool KV03Slider::trackClick(const CPoint& where, double& jumped, bool& handled) const
{
    handled = false;
    if (!common.clickOnTrack)
        return false;
    handled = true;
    const CRect t = placed(track);
    if (!(t.left <= where.x && where.x < t.right && t.top <= where.y && where.y < t.bottom))
        return false;
    if (emptyTravel() || !(t.getHeight() > 0.0))
        return false;
    jumped = getMin() + (t.bottom - where.y) / t.getHeight() * (getMax() - getMin());
    return std::isfinite(jumped);
}

std::string KV03Slider::labelAreaText() const
{
    if (slider.labelText.empty() || valueEditorOpen())
        return {};
    if (!(isMouseOver() && slider.showValueTextOnHL && !slider.showValueTextOverSlider))
        return slider.labelText;
    const std::string text = valueText(value);
    if (!isModValueShown())
        return text;
    // Holds 35 characters and cuts longer text. It stays empty for a showValueTextMod outside 0 to
    // 2. The texts 12 and 15 join as "12 (15)", "12 15" or "12|15".
    char joined[36] = {};
    std::string mod;
    if (common.formatKind == kKnobFormatNone && !common.stepped) {
        char m[16];
        std::snprintf(m, sizeof m, "%.1f", double(modValue));
        mod = m;
    } else {
        mod = valueText(modValue);
    }
    switch (slider.showValueTextMod) {
    case 0:
        std::snprintf(joined, sizeof joined, "%s (%s)", text.c_str(), mod.c_str());
        break;
    case 1:
        std::snprintf(joined, sizeof joined, "%s %s", text.c_str(), mod.c_str());
        break;
    case 2:
        std::snprintf(joined, sizeof joined, "%s|%s", text.c_str(), mod.c_str());
        break;
    default:
        break;
    }
    return joined;
}

void KV03Slider::draw(CDrawContext* context)
{
    const bool over = isMouseOver(), active = isActive();
    auto pick = [&](const CColor& plain, const CColor& hover, const CColor& disabled) {
        return !active ? disabled : over ? hover : plain;
    };
    const CRect t = placed(track);
    const double kh = knob.getHeight();
    context->setFillColor(pick(slider.trackColor, slider.trackColorHL, slider.trackColor_disabled));
    context->drawRect(t, 1);
    CRect k;
    getKnobRect(k);
    // Without an offset the fill is never shorter than the knob: a track of 100, a knob of 20 and
    // a fraction of 0.5 fill 60 from the bottom. With an offset it ends at the indicator point
    // inside the knob.
    const double fillTop = indicatorOffset != 0.0
                               ? k.top + indicatorOffset
                               : t.bottom - (fillFraction() * std::max(0.0, t.getHeight() - kh) + kh);
    context->setFillColor(pick(slider.fillColor, slider.fillColorHL, slider.fillColor_disabled));
    context->drawRect(CRect(t.left, fillTop, t.right, t.bottom), 1);
    const CRect m = placed(modTrack);
    const bool modTrackSet = modTrack.right > modTrack.left && modTrack.bottom > modTrack.top;
    // A modulation track lying exactly on the main track gets no background, which would cover the
    // fill just drawn.
    if (modTrackSet && !(modTrack == track)) {
        context->setFillColor(slider.modTrackColor);
        context->drawRect(m, 1);
    }
    if (isModValueShown()) {
        context->setFillColor(over ? slider.modFillColorHL : slider.modFillColor);
        context->drawRect(CRect(m.left, m.bottom - norm(modValue) * m.getHeight(), m.right, m.bottom), 1);
    }
    if (slider.knobBitmap)
        slider.knobBitmap->draw(context, k, CPoint(0, 0));
    const std::string text = labelAreaText();
    if (!slider.labelText.empty() && !valueEditorOpen()) {
        // The same condition as in labelAreaText, so that font and colour match the text it chose;
        // change both together.
        const bool value = over && slider.showValueTextOnHL && !slider.showValueTextOverSlider;
        context->setFont(value ? slider.valueFont : slider.labelFont);
        context->setFontColor(value ? slider.value_fontColor : slider.label_fontColor);
        context->drawTextInRect(text.c_str(), placed(label), 1);
    }
    setDirty(false);
}

void KV03Slider::drawBoundaries(CDrawContext* context, const CRect& updateRect, std::int32_t mode)
{
    CControl::drawBoundaries(context, updateRect, mode);
    if (mode != 1 || !isActive() || !isLearnable())
        return;
    CFrame* frame = getFrame();
    if (!frame)
        return;
    context->setFillColor(isLearnAssigned() ? frame->getThemeColor3()
                          : isLearnSelected() ? frame->getThemeColor2()
                                              : frame->getThemeColor1());
    context->drawRect(placed(track), 1);
}

CMouseResult KV03Slider::onMouseEntered(CPoint& where, const CMouseButtons& buttons)
{
    CControl::onMouseEntered(where, buttons);
    if (slider.showValueTextOnHL) {
        hoverText = true;
        invalid();
    }
    return kMouseEventHandled;
}

CMouseResult KV03Slider::onMouseExited(CPoint& where, const CMouseButtons& buttons)
{
    CControl::onMouseExited(where, buttons);
    if (hoverText && slider.showValueTextOnHL) {
        hoverText = false;
        invalid();
    }
    return kMouseEventHandled;
}

// Centres the editor on the knob or the label and insets it by 1 on each side. Its height follows
// the font, not the base rect: a 12-point font at scale 1 gives 14, which starts 3 below the top
// of a base 20 high.
CRect KV03Slider::valueEditorRect() const
{
    CRect base;
    if (slider.showValueTextOverSlider)
        getKnobRect(base);
    else
        base = placed(label);
    const double s = getFrame() ? getFrame()->getScaleFactor() : 1.0;
    const double h = s * common.textEdit_font->getSize() + 2;
    const double top = base.top + base.getHeight() / 2 - h / 2;
    return CRect(base.left + 1, top, base.left + 1 + base.getWidth() - 2, top + h);
}
