/*
 * Flips a value between two settable ends and draws the state it is nearer to. Clicks and keys set
 * the value, then go through changed(), which redraws and, for styles 0 and 1, tells the listener.
 * isOn picks the image, while the handlers compare with the exact on and off values.
 */
#include "COnOffButton.h"

#include "ControlMath.h"

#include <cmath>
#include <cstring>

COnOffButton::COnOffButton(const CRect& size, CControlListener* l, std::int64_t t, CBitmap* background, int s)
    : CControl(size, l, t, background), style(s)
{
}

bool COnOffButton::isTypeOf(const char* className) const
{
    return std::strcmp(className, "COnOffButton") == 0 || CControl::isTypeOf(className);
}

bool COnOffButton::isOn() const
{
    if (value == onValue)
        return true;
    // With 0 and 1 as ends, 0.6 is 0.6 away from off and 0.4 from on, so it counts as on.
    return value != offValue && std::fabs(value - offValue) > std::fabs(value - onValue);
}

CBitmap* COnOffButton::getDrawBackground() const
{
    if (!onBitmap)
        return CView::getDrawBackground();
    return isOn() ? onBitmap : offBitmap;
}

void COnOffButton::draw(CDrawContext* context)
{
    CBitmap* bitmap = getDrawBackground();
    const double scale = m_parentFrame ? m_parentFrame->getScaleFactor() : 1.0;
    CPoint offset;
    if (!onBitmap && bitmap) {
        // Half the strip at the frame's scale: a bitmap 80 high at scale 2 counts as 40, so the
        // lower image starts at 20 for frame scale 1.
        const double half = 0.5 * scale * (bitmap->getHeight() / bitmap->getScale());
        const bool lower = isOn() != inverseBitmap;
        offset.y = lower ? half : 0.0;
    }
    if (bitmap) {
        if (onBitmap)
            bitmap->draw(context, m_size, offset);
        else
            controls::drawStripImage(bitmap, context, m_size, offset);
    }
    setDirty(false);
}

void COnOffButton::changed()
{
    invalid();
    if (listener && (style == 0 || style == 1))
        tellListenerAsEdit();
}

CMouseResult COnOffButton::onMouseDown(CPoint&, const CMouseButtons& buttons)
{
    if (!(buttons & kLButton) || !m_active)
        return kMouseEventNotHandled;
    value = value == offValue ? onValue : offValue;
    changed();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

std::int32_t COnOffButton::onKeyDown(CKeyCode& key)
{
    if (!m_active || key.virt < 11 || key.virt > 14)
        return -1;
    const bool switchOn = key.virt == 12 || key.virt == 13;
    if (switchOn) {
        // Only the exact off value switches on; otherwise the key is taken without a report.
        if (value != offValue)
            return 1;
        value = onValue;
    } else {
        if (value != onValue)
            return 1;
        value = offValue;
    }
    changed();
    return 1;
}
