/*
 * Draws a rotary knob with up to two concentric arc rings (value and modulation), a body, a
 * position marker and a label, and sets how fast a mouse drag changes a stepped value. The drag
 * side shares pixelSpan, fineMultiplier, valuePerPixel and tableIncrementActive:
 * computeSensitivity fills them from a threshold table, applyDragNumber refreshes them when the
 * value enters another region, and bounceValue snaps the result accordingly. The drawing side
 * turns the value into an angle, places the settings' rectangles through placed(), and picks
 * colours by disabled, hover or plain state. Text for the label and the knob face comes from the
 * same part helpers, so both are cut alike.
 */
#include "KV03Knob.h"

#include "CBitmap.h"
#include "CDrawContext.h"
#include "CFontDesc.h"
#include "CFrame.h"
#include "CheckedFormat.h"
#include "KnobValueText.h"

#include <cmath>
#include <cstring>
#include <sstream>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Limits are in bytes. Two full parts joined as "v (m)" take 15 + 2 + 15 + 1 = 33, so the limit of
// 35 can only shorten a text made from modFormat.
constexpr std::size_t kPartChars = 15;
constexpr std::size_t kTextChars = 35;

// A missing font becomes kFont12, so the reference calls and the drawing code need no null checks.
CFontDesc* orDefault(CFontDesc* font) { return font ? font : kFont12; }

std::string cut(std::string text, std::size_t n)
{
    if (text.size() > n)
        text.resize(n);
    return text;
}

// A file's format for two numbers: each half (split where the second conversion
// starts) must pass as a one-number format; else nothing, and the refusal is logged.
std::string formatTwo(const std::string& format, double a, double b)
{
    // The split is the index of the second '%' that starts a conversion. "%.1f (%.0f%%)" splits
    // into "%.1f (" and "%.0f%%)", so 2 and 50 give "2.0 (50%)".
    std::size_t split = std::string::npos;
    int conversions = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        // An escaped "%%" is skipped as a pair; otherwise its second half would be counted as a
        // conversion and shift the split.
        if (i + 1 < format.size() && format[i + 1] == '%') {
            ++i;
            continue;
        }
        if (++conversions == 2) {
            split = i;
            break;
        }
    }
    // With a third conversion the second half would hold two, so it fails the one-number check
    // instead of reading an argument that was never passed.
    if (split == std::string::npos || !isCheckedFormat(format.substr(0, split)) ||
        !isCheckedFormat(format.substr(split))) {
        // Called only for its handling of a refused format; the returned text is dropped.
        formatChecked(format, 0.0);
        return {};
    }
    return formatChecked(format.substr(0, split), a) + formatChecked(format.substr(split), b);
}

} // namespace

KV03Knob::KV03Knob(const KV03KnobSettings& settings, CControlListener* l, std::int64_t t)
    : KnobControl(settings, l, t), knob(settings)
{
    // The defaults must be in place before the references are taken. Value and label may be the
    // same font object: each field then holds its own reference, matched one for one in the
    // destructor.
    knob.valueFont = orDefault(knob.valueFont);
    knob.labelFont = orDefault(knob.labelFont);
    knob.valueFont->addReference();
    knob.labelFont->addReference();
    // The typed entry's font is used through common; clearing this copy leaves one field to look
    // at.
    knob.textEditFont = nullptr;
    if (!common.textEditFont) {
        // The fallback takes a further reference on behalf of common.textEditFont, separate from
        // the one held for valueFont. This class's destructor drops only the value and label
        // references.
        common.textEditFont = knob.valueFont;
        common.textEditFont->addReference();
    }
}

KV03Knob::~KV03Knob()
{
    knob.valueFont->dropReference();
    knob.labelFont->dropReference();
}

bool KV03Knob::isTypeOf(const char* className) const
{
    return std::strcmp(className, "KV03Knob") == 0 || CControl::isTypeOf(className);
}

void KV03Knob::setScaleFactor(double factor)
{
    CControl::setScaleFactor(factor);
    // The base receives the factor as given, while the drawing code uses this guarded copy: zero,
    // negative, infinite or NaN factors become 1.0.
    scale = std::isfinite(factor) && factor > 0 ? factor : 1.0;
}

void KV03Knob::setModParam(std::uint64_t parameter)
{
    modParam = parameter;
    hasModParam = true;
}

void KV03Knob::setModParamRange(double minimum, double maximum)
{
    // The bounds are kept in the order given, so a reversed range keeps its negative span in
    // mappedModValue, while the base gets them sorted.
    modParamMin = minimum;
    modParamMax = maximum;
    hasModParamRange = true;
    // The parameter's values arrive on its own range: they are kept on it until drawn.
    setModMin(std::min(minimum, maximum));
    setModMax(std::max(minimum, maximum));
}

// Used for the modulation ring's angle only; the texts show modValue on the parameter's own scale.
double KV03Knob::mappedModValue() const
{
    const double m = modValue;
    const double span = modParamMax - modParamMin;
    // Equal bounds would divide by nothing: the value is taken as it is.
    if (!hasModParamRange || !std::isfinite(span) || span == 0.0)
        return m;
    return m / span * (getMax() - getMin()) + getMin();
}

void KV03Knob::setModValue(float m) { KnobControl::setModValue(m); }

CRect KV03Knob::placed(const CRect& relative) const
{
    // Scaling comes before the offset, so the view's origin is added as it stands and is not
    // multiplied.
    CRect r = relative.scaled(scale);
    r.offset(getViewSize().left, getViewSize().top);
    return r;
}

// Finds the entry with the greatest threshold not above x. With 0:1 and 10:5, 9.9 gives 1, 10
// gives 5, and -1 lies below the first threshold and gives 0, as does NaN.
double KV03Knob::tableIncrement(double x) const
{
    const auto& table = knob.mouseIncrements;
    auto it = std::isnan(x) ? table.begin() : table.upper_bound(x);
    if (it == table.begin())
        return 0.0;
    --it;
    // An increment of 0 or below counts as none.
    return std::isfinite(it->second) && it->second > 0.0 ? it->second : 0.0;
}

// Works in whole steps, hence range + 1. For a display range of 0 to 127 and a mouseIncrement of
// 2, pixelSpan is 128 / 2 = 64 and valuePerPixel 128 / 64 = 2. Continuous knobs, item lists and
// empty ranges are left to the base.
void KV03Knob::computeSensitivity(const CMouseButtons& buttons)
{
    if (!common.stepped || common.hasOptionItems || emptyRange()) {
        KnobControl::computeSensitivity(buttons);
        return;
    }
    const double range = displayMax - displayMin;
    bool perIncrement = false;
    const double m = common.mouseIncrement;
    if (m > 0.0) {
        pixelSpan = (range + 1.0) / m;
        fineMultiplier = m;
        perIncrement = true;
    }
    // A table takes precedence over mouseIncrement: both branches below overwrite the span and the
    // multiplier set above.
    if (!knob.mouseIncrements.empty()) {
        // A press looks at the value last drawn; a modifier change mid-drag at the value now.
        const bool press = lastPoint == CPoint(-1, -1);
        const double inc = tableIncrement(press ? getOldValue() : value);
        if (inc > 0.0) {
            tableIncrementActive = true;
            pixelSpan = (range + 1.0) / inc;
            fineMultiplier = inc;
            perIncrement = true;
        } else {
            fineMultiplier = 10.0;
            pixelSpan = getMax() - getMin() + 1.0;
        }
    }
    // Shift stretches the span before the rate is derived from it: in the 0 to 127 example 64
    // becomes 128, and the rate falls from 2 to 1 per pixel.
    if (buttons & kShift)
        pixelSpan *= fineMultiplier;
    valuePerPixel = perIncrement && pixelSpan > 0.0 ? (range + 1.0) / pixelSpan : 1.0;
}

void KV03Knob::applyDragNumber(double number, double delta, const CPoint& where)
{
    // Kept to tell whether the value really moved after snapping; a drag that lands on the same
    // step leaves the rates and the anchor alone.
    const float before = value;
    value = static_cast<float>(number);
    if (common.stepped && !knob.mouseIncrements.empty()) {
        bounceValue();
        if (value != before) {
            const double range = displayMax - displayMin;
            const double span = pixelSpan, fine = fineMultiplier, perPixel = valuePerPixel;
            // The region is looked up with the new value. With a display range of 0 to 100 and
            // entries 0:1 and 10:5, reaching 10 changes pixelSpan from 101 to 101 / 5 = 20.2 and
            // the rate from 1 to 5.
            const double inc = tableIncrement(value);
            if (inc > 0.0) {
                tableIncrementActive = true;
                pixelSpan = (range + 1.0) / inc;
                fineMultiplier = valuePerPixel = inc;
            } else {
                tableIncrementActive = false;
                fineMultiplier = 10.0;
                pixelSpan = getMax() - getMin() + 1.0;
                valuePerPixel = 1.0;
            }
            // A new region's rate starts where the pointer is: no jump.
            if (span != pixelSpan || fine != fineMultiplier || perPixel != valuePerPixel) {
                pressPoint = where;
                dragStartValue = value;
            }
        }
    }
    if (tableIncrementActive) {
        // The direction is valid for the one bounceValue call below and is cleared right after it,
        // so calls from elsewhere get plain rounding. A delta of 0 snaps neither way.
        dragging = true;
        dragDirection = delta > 0 ? 1 : (delta < 0 ? -1 : 0);
    }
    bounceValue();
    dragging = false;
    dragDirection = 0;
}

void KV03Knob::bounceValue()
{
    CControl::bounceValue();
    // Without a positive increment from either source, a stepped knob keeps whatever the base call
    // left.
    if (!common.stepped || common.hasOptionItems || !(common.mouseIncrement > 0.0 || tableIncrementActive))
        return;
    // During a table drag the value snaps only when within 0.1 of the next whole number in the
    // drag's direction: upwards 4.95 becomes 5 while 4.85 stays, downwards 4.05 becomes 4.
    if (dragging && tableIncrementActive) {
        if (dragDirection > 0 && std::ceil(value) - value < 0.1)
            value = std::ceil(value);
        else if (dragDirection < 0 && value - std::floor(value) < 0.1)
            value = std::floor(value);
        return;
    }
    value = static_cast<float>(roundHalfDown(value));
}

std::string KV03Knob::valuePart(double x) const
{
    char text[kKnobTextBytes];
    valueText(x, text, "%.2f");
    return cut(text, kPartChars);
}

std::string KV03Knob::modPart(double x) const
{
    char text[kKnobTextBytes];
    valueText(x, text, "%.1f");
    return cut(text, kPartChars);
}

std::string KV03Knob::overKnobText() const
{
    if (!isModValueShown())
        return valuePart(value);
    return cut(valuePart(value) + " (" + modPart(modValue) + ")", kTextChars);
}

std::string KV03Knob::hoverLabelText() const
{
    // Kind 1 on a stepped knob is formatted here from the file's own format; the other cases go
    // through the shared value text.
    const std::int32_t kind = common.formatKind;
    const bool steppedPrintf = common.stepped && kind == 1;
    if (!isModValueShown()) {
        if (!steppedPrintf)
            return valuePart(value);
        // The file's format takes numbers only: an item shows its name.
        if (common.hasOptionItems && !common.optionItems.empty())
            return cut(common.optionItems[nearestItem(value)].name, kPartChars);
        if (!std::isfinite(value))
            return {};
        // Truncation drops the fraction before formatting, so "%.0f" shows 3.7 as 3 where the raw
        // number would print as 4.
        return cut(formatChecked(common.format, std::trunc(value)), kPartChars);
    }
    // A modFormat overrides showValueTextMod. It applies to kinds 1 and 8; for other kinds the
    // label stays empty and does not fall back to the joined parts.
    if (!knob.modFormat.empty()) {
        if (kind != 1 && kind != 8)
            return {};
        const double v = steppedPrintf ? double(value) : valueTextNumber(kind, value, common.offset, common.factor);
        const double m = valueTextNumber(kind, modValue, common.offset, common.factor);
        return cut(formatTwo(knob.modFormat, v, m), kTextChars);
    }
    const std::string v = valuePart(value), m = modPart(modValue);
    switch (knob.showValueTextMod) {
    case 0:
        return cut(v + " (" + m + ")", kTextChars);
    case 1:
        return cut(v + " " + m, kTextChars);
    case 2:
        return cut(v + "|" + m, kTextChars);
    default:
        return {};
    }
}

// Grows the knob's area into the ring's rectangle; an outside ring also steps over the other
// ring's width and margin. With value margin 2 and width 3, modulation margin 1 and width 4 at
// scale 1, an inner value ring grows by 5 and an outer modulation ring by 10.
void KV03Knob::drawRing(CDrawContext* context, const CRect& area, bool valueRing, bool outside)
{
    const double grow = [&] {
        // Scaled widths never fall below 1, so a track of 1.5 at scale 0.5 is drawn 1 wide, not
        // 0.75. Margins have no such floor.
        auto width = [this](double w) { return scale == 1.0 ? w : std::max(1.0, w * scale); };
        const double vw = width(knob.valueTrackWidth), mw = width(knob.modTrackWidth);
        const double vm = knob.valueTrackMargin * scale, mm = knob.modTrackMargin * scale;
        context->setLineWidth(valueRing ? vw : mw);
        return valueRing ? vm + vw + (outside ? mw + mm : 0.0) : mm + mw + (outside ? vw + vm : 0.0);
    }();
    if (!std::isfinite(grow))
        return;
    const CRect ring(area.left - grow, area.top - grow, area.right + grow, area.bottom + grow);
    const bool over = isMouseOver(), active = isActive();
    const CColor track = valueRing ? (!active ? knob.valueTrackColorDisabled
                                      : over ? knob.valueTrackColorHover
                                             : knob.valueTrackColor)
                                   : (!active ? knob.modTrackColorDisabled
                                      : over ? knob.modTrackColorHover
                                             : knob.modTrackColor);
    const CColor fill = valueRing ? (!active ? knob.valueFillColorDisabled
                                     : over ? knob.valueFillColorHover
                                            : knob.valueFillColor)
                                  : (!active ? knob.modFillColorDisabled
                                     : over ? knob.modFillColorHover
                                            : knob.modFillColor);
    context->setFrameColor(track);
    context->drawArc(ring, 0, false, -160, 160);
    // The empty track is still drawn when no modulation is shown; only the fill is left out.
    if (!valueRing && !isModValueShown())
        return;
    const double x = valueRing ? double(value) : mappedModValue();
    context->setFrameColor(fill);
    if (common.unipolar) {
        context->drawArc(ring, 0, false, static_cast<float>(endAngle(x)), 160);
        return;
    }
    // A negative angle gets a short 10 degree mark around 0. Other angles fill from 0 towards
    // their own side, and the argument order swaps past 160 so the arc does not run the long way
    // round.
    const double a = bipolarAngle(x);
    if (a < 0)
        context->drawArc(ring, 0, false, 355, 5);
    else if (a <= 160)
        context->drawArc(ring, 0, false, 0, static_cast<float>(a));
    else
        context->drawArc(ring, 0, false, static_cast<float>(a), 0);
}

void KV03Knob::draw(CDrawContext* context)
{
    const CRect area = placed(knob.knobRect);
    const std::int32_t vo = knob.valueTrackOrder, mo = knob.modTrackOrder;
    // Value order 0 puts the value ring inside, with modulation outside it only for order 1. Value
    // order 1 draws both with modulation inside, whatever its own order says. Any other value
    // order leaves at most the modulation ring.
    if (vo == 0) {
        drawRing(context, area, true, false);
        if (mo == 1)
            drawRing(context, area, false, true);
    } else if (vo == 1) {
        drawRing(context, area, false, false);
        drawRing(context, area, true, true);
    } else if (mo == 0) {
        drawRing(context, area, false, false);
    }

    const bool over = isMouseOver(), active = isActive();
    auto pick = [&](const CColor& plain, const CColor& hover, const CColor& disabled) {
        // Disabled wins over hover, so an inactive knob under the pointer keeps its disabled
        // colours.
        return !active ? disabled : over ? hover : plain;
    };
    const double a = endAngle(value);
    if (knob.knobImage) {
        // The bitmap is turned by the difference from the angle it was painted at, in radians:
        // painted at 160 and shown at 70, it gets -90 degrees. A negative original angle means the
        // image is not rotated.
        knob.knobImage->setAngle(knob.imageOriginalAngle >= 0 ? (a - knob.imageOriginalAngle) * kPi / 180.0 : 0.0);
        knob.knobImage->draw(context, area, CPoint(0, 0));
    } else {
        context->setFillColor(pick(knob.knobFillColor, knob.knobFillColorHover, knob.knobFillColorDisabled));
        context->setFrameColor(pick(knob.knobFrameColor, knob.knobFrameColorHover, knob.knobFrameColorDisabled));
        context->setLineWidth(knob.knobFrameWidth * scale);
        context->drawEllipse(area, knob.knobDrawMode);
    }
    if (knob.valueIndicatorImage) {
        const double base = knob.valueIndicatorImageOriginalAngle;
        knob.valueIndicatorImage->setAngle(base >= 0 ? (a - base) * kPi / 180.0 : 0.0);
        knob.valueIndicatorImage->draw(context, placed(knob.valueIndicatorRect), CPoint(0, 0));
    } else {
        const double w = knob.valueIndicatorWidth * scale, h = knob.valueIndicatorHeight * scale;
        // Half the marker's width is added so that its edge, not its centre, keeps the margin. A
        // 60 wide knob with margin 3 and width 6 gives an inset of 6 and a radius of 24.
        const double inset = knob.valueIndicatorMargin * scale + w / 2;
        const double cx = (area.left + area.right) / 2, cy = (area.top + area.bottom) / 2;
        const double rx = area.getWidth() / 2 - inset, ry = area.getHeight() / 2 - inset;
        // Knob angles count from the top towards the left: 0 gives -90 degrees and a point
        // straight up, 90 a point at the left, and 160 one at the lower left.
        const double theta = (-90.0 - a) * kPi / 180.0;
        const CPoint p(cx + rx * std::cos(theta), cy + ry * std::sin(theta));
        const CColor fill = pick(knob.valueIndicatorFillColor, knob.valueIndicatorFillColorHover,
                                 knob.valueIndicatorFillColorDisabled);
        context->setFillColor(fill);
        context->setFrameColor(pick(knob.valueIndicatorFrameColor, knob.valueIndicatorFrameColorHover,
                                    knob.valueIndicatorFrameColorDisabled));
        context->setLineWidth(knob.valueIndicatorFrameWidth * scale);
        const CRect box(p.x - w / 2, p.y - h / 2, p.x + w / 2, p.y + h / 2);
        if (!knob.knobImage && knob.valueIndicatorType == 1 && w == h) {
            context->drawRect(box, knob.valueIndicatorDrawMode);
        } else if (!knob.knobImage && knob.valueIndicatorType == 1) {
            CPoint end(cx, cy);
            if (h < area.getHeight() / 2) {
                const double d = (rx - h) / 2;
                end = CPoint(cx + d * std::cos(theta), cy + d * std::sin(theta));
            }
            // The marker is a stroked line here, so its width becomes the line width and its fill
            // colour the frame colour. It reaches the knob's centre once h is at least half the
            // knob's height.
            context->setLineWidth(w);
            context->setFrameColor(fill);
            context->drawPolygon({p, end});
        } else {
            context->drawEllipse(box, knob.valueIndicatorDrawMode);
        }
    }

    // No text is drawn while the typed entry is open. A label text rules out the text over the
    // knob: on hover it is either replaced in its own rectangle or, with showValueTextOverKnob,
    // stays as it is.
    if (!typedEntryOpen()) {
        if (!knob.labelText.empty()) {
            const CRect label = placed(knob.labelRect);
            if (over && knob.showValueTextOnHL && !knob.showValueTextOverKnob) {
                context->setFont(knob.valueFont);
                context->setFontColor(knob.valueFontColor);
                context->drawTextInRect(hoverLabelText().c_str(), label, knob.labelAlign);
            } else {
                context->setFont(knob.labelFont);
                context->setFontColor(knob.labelFontColor);
                context->drawTextInRect(knob.labelText.c_str(), label, knob.labelAlign);
            }
        } else if (over && knob.showValueTextOnHL && knob.showValueTextOverKnob) {
            context->setFont(knob.valueFont);
            context->setFontColor(knob.valueFontColor);
            context->drawTextInRect(overKnobText().c_str(), area, knob.labelAlign);
        }
    }
    // Drawn last and over the whole view, so it covers the rings, marker and label alike.
    if (!active && knob.disabledOverlay) {
        context->setFillColor(knob.disabledOverlayColor);
        context->drawRect(getViewSize(), 1);
    }
    setDirty(false);
}

void KV03Knob::drawBoundaries(CDrawContext* context, const CRect& updateRect, std::int32_t mode)
{
    CControl::drawBoundaries(context, updateRect, mode);
    if (mode != 1 || !isActive() || !isLearnable())
        return;
    // Only the fill colour is left set on the context; an assigned control takes precedence over a
    // selected one.
    if (CFrame* frame = getFrame())
        context->setFillColor(isLearnAssigned() ? frame->getThemeColor3()
                              : isLearnSelected() ? frame->getThemeColor2()
                                                  : frame->getThemeColor1());
}

CRect KV03Knob::typedEntryRect() const
{
    if (!knob.showValueTextOverKnob)
        return placed(knob.labelRect);
    const CRect area = placed(knob.knobRect);
    const double s = getFrame() ? getFrame()->getScaleFactor() : 1.0;
    // The height follows the frame's scale factor, not the knob's: a 12 point font at 1.5 gives
    // 20, which in a 60 high knob puts the entry from 20 to 40 below its top. Without a frame the
    // scale is 1.
    const double h = s * (common.textEditFont ? common.textEditFont->getSize() : 12.0) + 2;
    const double top = area.top + (area.getHeight() - h) / 2;
    return CRect(area.left, top, area.right, top + h);
}

std::string KV03Knob::describe() const
{
    std::ostringstream out;
    out << KnobControl::describe() << " orders=" << knob.valueTrackOrder << "/" << knob.modTrackOrder;
    if (!knob.mouseIncrements.empty()) {
        out << " increments=";
        bool first = true;
        for (const auto& [threshold, inc] : knob.mouseIncrements) {
            out << (first ? "" : ";") << threshold << ":" << inc;
            first = false;
        }
    }
    if (hasModParam)
        out << " modparam=" << (modParam & 0xFFFF);
    return out.str();
}
