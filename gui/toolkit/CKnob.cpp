/*
 * Turns linear drags, wheel turns and keys into value changes, and keeps the value on a step grid
 * when steps are set. onMouseDown fixes the start of a drag: press point, entry value and value
 * per pixel. onMouseMoved then computes the value from that start, not from the last move, so
 * rounding does not build up, and passes it through bounceValue before the listener hears it.
 * drawHandle is empty here and left to subclasses.
 */
#include "CKnob.h"

#include "CBitmap.h"
#include "ControlMath.h"

#include <cmath>
#include <cstring>

namespace {
// Half the handle's width in unscaled units plus 2, rounded: a width of 40 at scale 2 gives 10 +
// 2.5, cut to 12.
int insetFor(CBitmap* handle) { return static_cast<int>(handle->getWidth() / handle->getScale() * 0.5 + 2.5); }
} // namespace

CKnob::CKnob(const CRect& size, CControlListener* l, std::int64_t t, CBitmap* background, CBitmap* handle, const CPoint& o)
    : CControl(size, l, t, background), offset(o), handleBitmap(handle)
{
    if (handleBitmap) {
        // The knob holds its own reference to the handle until the setter replaces it or the
        // destructor drops it.
        handleBitmap->addReference();
        inset = insetFor(handleBitmap);
    }
    setWantsFocus(true);
}

CKnob::~CKnob()
{
    if (handleBitmap)
        handleBitmap->dropReference();
    if (extraBitmap)
        extraBitmap->dropReference();
}

bool CKnob::isTypeOf(const char* className) const
{
    return std::strcmp(className, "CKnob") == 0 || CControl::isTypeOf(className);
}

void CKnob::setHandleBitmap(CBitmap* bitmap)
{
    if (handleBitmap)
        handleBitmap->dropReference();
    handleBitmap = bitmap;
    // A null handle keeps the inset of the one before.
    if (handleBitmap) {
        handleBitmap->addReference();
        inset = insetFor(handleBitmap);
    }
}

void CKnob::setExtraBitmap(CBitmap* bitmap)
{
    if (extraBitmap)
        extraBitmap->dropReference();
    extraBitmap = bitmap;
    if (extraBitmap)
        extraBitmap->addReference();
}

void CKnob::setSteps(int n)
{
    if (n <= 0) {
        stepped = false;
        stepCount = 0;
        return;
    }
    stepped = true;
    stepCount = n;
    range = n;
    coef = (vmax - vmin) / n;
}

// A zero or non-finite step size leaves the value as it is.
double CKnob::snapped(double v) const
{
    const double s = (vmax - vmin) / stepCount;
    if (!(s != 0.0) || !std::isfinite(s))
        return v;
    // A range of 0 to 1 with 4 steps gives s = 0.25; 0.3 lies between 0.25 and 0.5, is only 0.05
    // from the lower one and goes to 0.25.
    const double f = std::floor(v / s);
    const double lower = f * s, upper = (f + 1) * s;
    return v - lower > upper - v ? upper : lower;
}

void CKnob::bounceValue()
{
    CControl::bounceValue();
    if (stepped)
        value = static_cast<float>(snapped(value));
}

void CKnob::draw(CDrawContext* context)
{
    if (CBitmap* bitmap = getDrawBackground())
        bitmap->draw(context, m_size, offset);
    drawHandle(context);
    setDirty(false);
}

CMouseResult CKnob::onMouseDown(CPoint& where, const CMouseButtons& buttons)
{
    if (!m_active)
        return kMouseEventNotHandled;
    beginEdit();
    if (checkDefaultValue(buttons)) {
        // No up event follows this return value, so the edit has to end here.
        endEdit(true);
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    lastPoint = CPoint(-1, -1);
    firstPoint = where;
    modeLinear = false;
    entryValue = value;
    if (stepped) {
        // Each pixel is one step: the step count is the drag range.
        range = stepCount;
        coef = (vmax - vmin) / range;
        entryValue = snapped(value);
    } else {
        range = 200.0;
        coef = (vmax - vmin) / 200.0;
    }
    oldButtons = buttons;
    const std::int32_t mode = m_parentFrame ? m_parentFrame->getKnobMode() : 0;
    const bool alt = (buttons & kAlt) != 0;
    const bool linear = (mode == 2) != alt;
    if (linear && (buttons & kLButton)) {
        // A stepped drag keeps one step per pixel: a wider range would change the grid.
        if ((buttons & kShift) && !stepped)
            range *= zoomFactor;
        coef = (vmax - vmin) / range;
        // With lastPoint at the press, the onMouseMoved call below returns early, so a linear
        // press by itself does not change the value.
        lastPoint = where;
        modeLinear = true;
    }
    return onMouseMoved(where, buttons);
}

CMouseResult CKnob::onMouseMoved(CPoint& where, const CMouseButtons& buttons)
{
    if (!m_active)
        return kMouseEventNotHandled;
    if (!(buttons & kLButton) || !editing || where == lastPoint)
        return kMouseEventHandled;
    lastPoint = where;
    if (modeLinear) {
        const double diff = controls::dragDistance(firstPoint, where);
        if (buttons != oldButtons) {
            if (!stepped) {
                // Starts again from 200, so that pressing Shift a second time gives 300 and not
                // 450.
                range = 200.0;
                if (buttons & kShift)
                    range *= zoomFactor;
            }
            controls::rebaseDrag(entryValue, coef, (vmax - vmin) / range, diff);
            oldButtons = buttons;
        }
        // For example, 50 pixels at 1/200 per pixel from an entry value of 0.25 give 0.5.
        const float v = static_cast<float>(diff * coef + entryValue);
        if (!linearDeltaToValue(static_cast<int>(controls::clampToInt(diff, -2147483647, 2147483647)), value))
            value = v;
        // Also limits and snaps what a subclass put into value through linearDeltaToValue.
        bounceValue();
    }
    if (value != oldValue)
        tellListener();
    if (isDirty())
        invalid();
    return kMouseEventHandled;
}

CMouseResult CKnob::onMouseUp(CPoint&, const CMouseButtons&)
{
    if (!m_active)
        return kMouseEventNotHandled;
    endEdit(true);
    return kMouseEventHandled;
}

CMouseResult CKnob::onMouseEntered(CPoint&, const CMouseButtons&) { return m_active ? kMouseEventHandled : kMouseEventNotHandled; }

CMouseResult CKnob::onMouseExited(CPoint&, const CMouseButtons&) { return m_active ? kMouseEventHandled : kMouseEventNotHandled; }

std::int32_t CKnob::onWheel(const CPoint&, std::int32_t axis, float distance, const CMouseButtons& buttons)
{
    if (!m_active || !m_mouseEnabled || axis != 1)
        return 0;
    double delta = distance * wheelInc;
    if (buttons & kShift)
        delta = distance * fineFactor * wheelInc;
    addToValue(delta);
    return 1;
}

std::int32_t CKnob::onKeyDown(CKeyCode& key)
{
    // Codes 12 and 13 raise the value, 11 and 14 lower it; other keys return -1 with the value
    // untouched.
    if (!m_active || key.virt < 11 || key.virt > 14)
        return -1;
    const double direction = (key.virt == 12 || key.virt == 13) ? 1.0 : -1.0;
    double delta = direction * wheelInc;
    if (key.modifier & 1)
        delta *= fineFactor;
    addToValue(delta);
    return 1;
}
