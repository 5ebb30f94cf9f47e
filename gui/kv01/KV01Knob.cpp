#include "KV01Knob.h"

#include "CDrawContext.h"
#include "CFontDesc.h"
#include "CFrame.h"
#include "KnobValueText.h"

#include <cmath>
#include <cstring>
#include <sstream>

namespace {

bool isNoColor(const CColor& c) { return c == kUnsetColor; }

CFontDesc* orDefault(CFontDesc* font) { return font ? font : kFont11; }

} // namespace

KV01Knob::KV01Knob(const KV01KnobSettings& settings, CControlListener* l, std::int64_t t)
    : KnobControl(settings, l, t), knob(settings)
{
    knob.font = orDefault(knob.font);
    knob.font->addReference();
    // The knob's own copy of the shared fields is the one in the base.
    knob.textEditFont = nullptr;
    if (!std::isfinite(knob.modMargin))
        knob.modMargin = 0.0;
    scaledTrackWidth = knob.trackWidth;
}

KV01Knob::~KV01Knob() { knob.font->dropReference(); }

bool KV01Knob::isTypeOf(const char* className) const
{
    return std::strcmp(className, "KV01Knob") == 0 || CControl::isTypeOf(className);
}

void KV01Knob::setScaleFactor(double factor)
{
    CControl::setScaleFactor(factor);
    const double w = std::ceil(knob.trackWidth * factor);
    scaledTrackWidth = std::isfinite(w) && w >= 1 ? static_cast<std::int32_t>(std::min(w, 1e6)) : 1;
}

void KV01Knob::bounceValue()
{
    CControl::bounceValue();
    if (common.stepped && !common.hasOptionItems && common.mouseIncrement > 0.0)
        value = static_cast<float>(roundHalfDown(value));
}

CRect KV01Knob::arcRect() const
{
    CRect r = getViewSize();
    if (scaledTrackWidth > 1) {
        const double in = scaledTrackWidth - 1;
        r = CRect(r.left + in, r.top + in, r.right - in, r.bottom - in);
    }
    return r;
}

void KV01Knob::draw(CDrawContext* context)
{
    const bool over = isMouseOver();
    CColor back = over ? knob.backColorHover : knob.backColor;
    CColor track = over ? knob.trackColorHover : knob.trackColor;
    CColor fill = over ? knob.fillColorHover : knob.fillColor;
    const CColor font = over ? knob.fontColorHover : knob.fontColor;
    if (!isActive()) {
        back = knob.backColorDisabled;
        track = knob.trackColorDisabled;
        fill = knob.fillColorDisabled;
    }
    const CRect r = getViewSize();
    if (!isNoColor(back)) {
        context->setFillColor(back);
        if (knob.roundedRect)
            context->drawRoundRect(r, 1, static_cast<float>(knob.roundedRectRatio));
        else
            context->drawRect(r, 1);
    }
    context->setLineWidth(scaledTrackWidth);
    context->setFrameColor(track);
    const CRect arc = arcRect();
    if (knob.showTrack)
        context->drawArc(arc, 0, false, 0, 360);
    context->setFrameColor(fill);
    float valueAngle = -2;
    if (knob.showFill) {
        if (common.unipolar) {
            valueAngle = static_cast<float>(endAngle(value));
            context->drawArc(arc, 0, false, valueAngle, 160);
        } else {
            const double a = bipolarAngle(value);
            if (a < 0) {
                context->drawArc(arc, 0, false, 355, 5);
                valueAngle = 5;
            } else if (a <= 160) {
                context->drawArc(arc, 0, false, 0, static_cast<float>(a));
                valueAngle = static_cast<float>(a);
            } else {
                context->drawArc(arc, 0, false, static_cast<float>(a), 0);
                valueAngle = static_cast<float>(a);
            }
        }
    }
    char text[kKnobTextBytes];
    const bool modShown = isModValueShown();
    if (isActive() && !typedEntryOpen() && knob.showText && !(modShown && over)) {
        valueText(value, text, "%.1f");
        context->setFont(knob.font);
        context->setFontColor(font);
        context->drawTextInRect(text, r);
    }
    if (modShown) {
        const bool modRectSet = !knob.modRect.isEmpty();
        if (knob.showFill) {
            const double width = scaledTrackWidth - knob.modMargin * getScaleFactor();
            context->setLineWidth(width > 0 ? width : 0);
            context->setFrameColor(over ? knob.modFillColorHover : knob.modFillColor);
            if (common.unipolar) {
                context->drawArc(arc, 0, false, static_cast<float>(endAngle(modValue)), 160);
            } else {
                // The arc between the two positions along the travel, never across the gap at the bottom.
                const double m = bipolarAngle(modValue);
                const float to = static_cast<float>(m < 0 ? 5 : m);
                auto travel = [](float angle) { return std::fmod(angle - 200.0f + 720.0f, 360.0f); };
                if (travel(valueAngle) <= travel(to))
                    context->drawArc(arc, 0, false, valueAngle, to);
                else
                    context->drawArc(arc, 0, false, to, valueAngle);
            }
        } else if (modRectSet && isActive()) {
            const double s = getScaleFactor();
            CRect modArea = knob.modRect.scaled(s);
            modArea.offset(r.left, r.top);
            valueText(modValue, text, "%.1f");
            context->setFont(knob.modFont ? knob.modFont : kFont11);
            context->setFontColor(knob.modTextColor);
            context->drawTextInRect(text, modArea);
        }
        if (over && isActive() && !typedEntryOpen() && knob.showText) {
            // Without a fill the modulated value has its own place: the centre keeps the value.
            valueText(!knob.showFill && modRectSet ? value : modValue, text, "%.1f");
            context->setFont(knob.font);
            context->setFontColor(font);
            context->drawTextInRect(text, r);
        }
    }
    setDirty(false);
}

void KV01Knob::drawBoundaries(CDrawContext* context, const CRect& updateRect, std::int32_t mode)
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
    if (knob.showTrack)
        context->drawArc(getViewSize(), 1, false, 0, 360);
    else
        context->drawRect(getViewSize(), 1);
}

CRect KV01Knob::typedEntryRect() const
{
    const CRect r = getViewSize();
    const double s = getFrame() ? getFrame()->getScaleFactor() : 1.0;
    const double size = common.textEditFont ? common.textEditFont->getSize() : knob.font->getSize();
    const double h = s * size + 2;
    const double w = scaledTrackWidth;
    const double top = r.top + r.getHeight() / 2 - h / 2;
    return CRect(r.left + w, top, r.right - w, top + h);
}

void KV01Knob::applyColorMap(const std::map<std::string, CColor>& colors)
{
    bool changed = false;
    const double shift = getHighlightLightness();
    auto lightened = [shift](CColor c) {
        if (shift != 0)
            adjustColorLightness(c, shift);
        return c;
    };
    auto take = [&](const char* name, CColor& plain, CColor* hover) {
        auto it = colors.find(name);
        if (it == colors.end() || it->second == plain)
            return false;
        plain = it->second;
        if (hover)
            *hover = lightened(plain);
        changed = true;
        return true;
    };
    take("trackColor", knob.trackColor, &knob.trackColorHover);
    take("fillColor", knob.fillColor, &knob.fillColorHover);
    if (auto it = colors.find("fontColor"); it != colors.end() && !(it->second == knob.fontColor)) {
        if (common.textEditFontColor == knob.fontColor)
            common.textEditFontColor = it->second;
        knob.fontColor = it->second;
        knob.fontColorHover = lightened(it->second);
        changed = true;
    }
    take("textEditFontColor", common.textEditFontColor, nullptr);
    take("mod_fillColor", knob.modFillColor, &knob.modFillColorHover);
    if (changed)
        setDirty(true);
}

std::string KV01Knob::describe() const
{
    std::ostringstream out;
    out << KnobControl::describe() << " track=" << knob.trackWidth;
    return out.str();
}
