/*
 * Draws a number as digits cut from an image strip and changes it by dragging in whole steps. For
 * drawing, the value is truncated, limited to the digit range and split into decimal places. A
 * press records the start point, start value and a factor from distance to value; each move
 * computes a target from these and steps towards it, and the release closes the edit. Setting the
 * limits to 0 and 1 switches once to normalised mode, where the granularity and default become
 * fractions of the digit range.
 */
#include "CDigitKnob.h"

#include "CBitmap.h"
#include "ControlMath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

CSpecialDigitKnob::CSpecialDigitKnob(const CRect& size, CControlListener* l, std::int64_t t, int defaultVal, int digits,
                                     int dWidth, int dHeight, int dMin, int dMax, int gran, bool leadingZeros, int align,
                                     CBitmap* background, CBitmap* plus, CBitmap* minus, CBitmap* disabledPlus,
                                     CBitmap* disabledMinus)
    : CControl(size, l, t, background), numDigits(std::clamp(digits, 0, 7)), digitWidth(dWidth), digitHeight(dHeight),
      digitMin(dMin), digitMax(dMax), scaledDigitWidth(dWidth), scaledDigitHeight(dHeight), granularity(gran),
      showLeadingZeros(leadingZeros), alignment(align), plusImage(plus), minusImage(minus), disabledPlusImage(disabledPlus),
      disabledMinusImage(disabledMinus)
{
    // Three digits give 10 * 10 * 10 - 1 = 999, and no digits give 0. draw() adds the 1 back to
    // get its first divisor.
    maxNumber = 1;
    for (int i = 0; i < numDigits; ++i)
        maxNumber *= 10;
    maxNumber -= 1;
    defaultValue = static_cast<float>(defaultVal);
    // These references are given back in the destructor, so both loops must name the same
    // pictures.
    for (CBitmap* b : {disabledPlusImage, disabledMinusImage})
        if (b)
            b->addReference();
}

CSpecialDigitKnob::~CSpecialDigitKnob()
{
    for (CBitmap* b : {disabledPlusImage, disabledMinusImage})
        if (b)
            b->dropReference();
}

bool CSpecialDigitKnob::isTypeOf(const char* className) const
{
    return std::strcmp(className, "CSpecialDigitKnob") == 0 || CControl::isTypeOf(className);
}

void CSpecialDigitKnob::setScaleFactor(double factor)
{
    CView::setScaleFactor(factor);
    // Computed from the unscaled sizes, so repeated calls do not compound: a width of 20 is 30 at
    // factor 1.5 and then 40 at factor 2, not 60.
    scaledDigitWidth = factor * digitWidth;
    scaledDigitHeight = factor * digitHeight;
}

void CSpecialDigitKnob::switchToNormalized()
{
    // A second switch would divide the granularity by the span again, and an empty digit range
    // would divide by zero.
    if (normalizedMode || digitMax == digitMin)
        return;
    // Widened before subtracting, so that a very wide digit range cannot overflow an int. With
    // digits 0 to 200, granularity 5 becomes 0.025 and default 50 becomes 0.25.
    const double span = static_cast<double>(digitMax) - digitMin;
    granularity /= span;
    defaultValue = static_cast<float>((defaultValue - digitMin) / span);
    normalizedMode = true;
}

void CSpecialDigitKnob::setMin(double v)
{
    // The other limit is read as already stored, so whichever call completes the pair 0 and 1
    // makes the switch, in either order.
    if (v == 0.0 && vmax == 1.0)
        switchToNormalized();
    CControl::setMin(v);
}

void CSpecialDigitKnob::setMax(double v)
{
    if (v == 1.0 && vmin == 0.0)
        switchToNormalized();
    CControl::setMax(v);
}

double CSpecialDigitKnob::getValueFraction() const
{
    const double f = value / getMax();
    // Written as a negated test so that NaN, as from 0 / 0, gives 0 along with negative values.
    if (!(f >= 0))
        return 0;
    return std::min(f, 1.0);
}

// Truncated toward zero; NaN and out-of-range values clamp before the cast.
std::int64_t CSpecialDigitKnob::truncatedValue() const
{
    float v = value;
    // With digits 0 to 200, a value of 0.5 becomes 100 and 0.999 becomes 199.8, which is cut to
    // 199.
    if (normalizedMode)
        v = static_cast<float>(v * (static_cast<float>(digitMax) - static_cast<float>(digitMin)) + static_cast<float>(digitMin));
    return controls::clampToInt(std::trunc(static_cast<double>(v)), INT32_MIN, INT32_MAX);
}

std::int64_t CSpecialDigitKnob::shownNumber() const
{
    const std::int64_t t = truncatedValue();
    return t >= digitMax ? digitMax : std::max<std::int64_t>(t, digitMin);
}

void CSpecialDigitKnob::draw(CDrawContext* context)
{
    const std::int64_t t = truncatedValue();
    const std::int64_t number = shownNumber();
    // The 64-bit type matters here: the lowest 32-bit number has no positive counterpart in 32
    // bits.
    const std::int64_t a = number < 0 ? -number : number;

    CBitmap* sign = nullptr;
    CBitmap* drawnSign = nullptr;
    // Tested after truncation, so 0.4 and -0.4 show no sign.
    if (t != 0) {
        // Two pointers are kept: sign sets the space reserved and drawnSign the picture shown. The
        // digits therefore stay in place when the control is disabled, even if the disabled
        // picture has another size.
        sign = number >= 0 ? plusImage : minusImage;
        drawnSign = sign;
        if (!m_active) {
            CBitmap* disabled = number >= 0 ? disabledPlusImage : disabledMinusImage;
            if (disabled)
                drawnSign = disabled;
        }
    }
    const double signWidth = sign && sign->getScale() > 0 ? sign->getWidth() / sign->getScale() : 0.0;
    const double signHeight = sign && sign->getScale() > 0 ? sign->getHeight() / sign->getScale() : 0.0;

    const double centre = m_size.left + (m_size.right - m_size.left) * 0.5;
    double x0 = m_size.left;
    CBitmap* strip = getDrawBackground();
    std::int64_t rest = a;
    std::int64_t divisorBase = maxNumber + 1;
    int skipped = 0;
    bool drewDigit = false;
    for (int i = 0; i < numDigits; ++i) {
        // For three places the divisors are 100, 10 and 1, so 42 splits into 0, 4 and 2.
        divisorBase /= 10;
        std::int64_t digit = divisorBase > 0 ? rest / divisorBase : 0;
        if (divisorBase > 0)
            rest %= divisorBase;
        // A number with more places than the knob gives a first digit above 9, which would point
        // past the ten images. Later digits come from a remainder and are below 10 already.
        if (i == 0 && digit > 9)
            digit = 9;
        // The last place is drawn in any case, so that 0 still shows a digit.
        const bool draw = drewDigit || showLeadingZeros || digit != 0 || i == numDigits - 1;
        if (!draw) {
            ++skipped;
            continue;
        }
        drewDigit = true;
        // Once a digit is drawn, skipped no longer changes, so total and x0 stay the same for the
        // rest. Right-aligned at 100 with digits 10 wide and a sign 8 wide, 42 in three places has
        // total 28 and x0 72, with digits at 80 and 90.
        const int k = i - skipped;
        const double total = (numDigits - skipped) * scaledDigitWidth + signWidth;
        double left;
        if (alignment == 0) {
            left = m_size.left + signWidth + k * scaledDigitWidth;
        } else {
            x0 = alignment == 1 ? centre - total * 0.5 : m_size.right - total;
            left = x0 + signWidth + k * scaledDigitWidth;
        }
        const CRect r(left, m_size.top, left + scaledDigitWidth, m_size.top + scaledDigitHeight);
        controls::drawStripImage(strip, context, r, CPoint(0, static_cast<double>(digit) * scaledDigitHeight));
    }
    // Drawn after the loop because x0 is settled only once the number of skipped places is known.
    if (drawnSign)
        drawnSign->draw(context, CRect(x0, m_size.top, x0 + signWidth, m_size.top + signHeight), CPoint(0, 0));
    setDirty(false);
}

double CSpecialDigitKnob::dragRange(std::int32_t buttons) const
{
    // The drag distance that covers the whole value range. Granularity 5 gives 500 / 5 = 100;
    // normalised 0.025 gives 5 / 0.025 = 200. Shift makes that 300, so the same movement changes
    // the value less.
    double r = (normalizedMode ? 5.0 : 500.0) / granularity;
    if (buttons & kShift)
        r *= zoomFactor;
    return r;
}

CMouseResult CSpecialDigitKnob::onMouseDown(CPoint& where, const CMouseButtons& buttons)
{
    if (!m_active)
        return kMouseEventNotHandled;
    beginEdit();
    // The edit is opened and closed here, and the result asks for no release event, so endEdit is
    // not called a second time.
    if (checkDefaultValue(buttons)) {
        endEdit(true);
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    firstPoint = where;
    entryValue = value;
    range = dragRange(buttons);
    oldButtons = buttons;
    // Equal points make the onMouseMoved call below return early, so a press alone does not change
    // the value.
    lastPoint = where;
    coef = (vmax - vmin) / range;
    return onMouseMoved(where, buttons);
}

CMouseResult CSpecialDigitKnob::onMouseMoved(CPoint& where, const CMouseButtons& buttons)
{
    if (!m_active)
        return kMouseEventNotHandled;
    if (!(buttons & kLButton) || !editing || where == lastPoint)
        return kMouseEventHandled;
    lastPoint = where;
    // Measured from the press and not from the previous move, so movements too small for a step
    // add up instead of being lost.
    const double diff = controls::dragDistance(firstPoint, where);
    // Replacing coef alone would make the target jump: at distance 60, going from 1/200 to 1/300
    // moves it from 0.3 to 0.2 above the start. oldButtons is updated so that this happens once
    // per change.
    if (buttons != oldButtons) {
        range = dragRange(buttons);
        controls::rebaseDrag(entryValue, coef, (vmax - vmin) / range, diff);
        oldButtons = buttons;
    }
    const double target = diff * coef + entryValue;
    const double g = granularity;
    const double c = value;
    // A granularity of 0 or below never steps. The step count is found in one
    // division: the largest k >= 1 with c + k*g strictly before the target.
    if (g > 0 && std::isfinite(target)) {
        double k = 0;
        // From 10 with step 5, target 22 gives ceil(12 / 5) - 1 = 2 steps, so 20. Target 20 gives
        // 1 step, so 15, because the target itself must not be reached. Downwards works the same
        // way with the sign reversed.
        if (target > c + g)
            k = std::ceil((target - c) / g) - 1;
        else if (target < c - g)
            k = -(std::ceil((c - target) / g) - 1);
        if (k != 0) {
            float next = static_cast<float>(c + k * g);
            // Single-precision rounding may land on or past the target: one step back.
            if (k > 0 && !(next < target))
                next = static_cast<float>(c + (k - 1) * g);
            else if (k < 0 && !(next > target))
                next = static_cast<float>(c + (k + 1) * g);
            value = next;
        }
    }
    // The step above takes no account of the limits, so this must come before the listener is
    // told.
    bounceValue();
    if (isDirty()) {
        tellListener();
        invalid();
    }
    return kMouseEventHandled;
}

CMouseResult CSpecialDigitKnob::onMouseUp(CPoint&, const CMouseButtons&)
{
    if (!m_active)
        return kMouseEventNotHandled;
    endEdit(true);
    return kMouseEventHandled;
}
