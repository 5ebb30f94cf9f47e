/*
 * Turns a press, drag and release into a momentary value and picks the image that shows it.
 * onMouseDown opens the edit and passes the press on to onMouseMoved, which works out the value
 * from the pointer position; onMouseUp reports it and closes the edit. With a pressed bitmap set,
 * drawing uses whole separate images, otherwise it moves down a strip by the scaled height of one
 * image.
 */
#include "CKickButton.h"

#include "ControlMath.h"

#include <cstring>

CKickButton::CKickButton(const CRect& size, CControlListener* l, std::int64_t t, CBitmap* background, const CPoint& o)
    : CControl(size, l, t, background), offset(o)
{
    heightOfOneImage = size.getHeight();
}

CKickButton::CKickButton(const CRect& size, CControlListener* l, std::int64_t t, CCoord height, CBitmap* background,
                         const CPoint& o)
    : CControl(size, l, t, background), offset(o)
{
    IMultiBitmapControl::setHeightOfOneImage(height);
}

bool CKickButton::isTypeOf(const char* className) const
{
    return std::strcmp(className, "CKickButton") == 0 || CControl::isTypeOf(className);
}

void CKickButton::setScaleFactor(double factor)
{
    CView::setScaleFactor(factor);
    // Computed from the unscaled height, so repeated changes do not add up: 40 gives 60 at factor
    // 1.5 and 40 again at 1.
    scaledHeightOfOneImage = factor * unscaledHeightOfOneImage;
}

CBitmap* CKickButton::getDrawBackground() const
{
    // NaN counts as pressed.
    const bool shownActive = modValueShown ? modValue != 0.0f : value != 0.0f;
    if (m_hoverTracking && m_mouseOver && hoverPressedBitmap)
        return shownActive ? hoverPressedBitmap : hoverReleasedBitmap;
    if (pressedBitmap) {
        // With modulation shown the image tells two things: a nonzero modulated value comes first,
        // then a set value under zero modulation gets the hover released image. Either falls back
        // to the plain image if its hover bitmap is null.
        if (modValueShown) {
            if (modValue != 0.0f)
                return hoverPressedBitmap ? hoverPressedBitmap : pressedBitmap;
            if (value != 0.0f)
                return hoverReleasedBitmap ? hoverReleasedBitmap : releasedBitmap;
            return releasedBitmap;
        }
        return value != 0.0f ? pressedBitmap : releasedBitmap;
    }
    if (!m_active && disabledBitmap)
        return disabledBitmap;
    return CView::getDrawBackground();
}

void CKickButton::draw(CDrawContext* context)
{
    bounceValue();
    CBitmap* bitmap = getDrawBackground();
    CPoint o = offset;
    if (!pressedBitmap && value != 0.0f)
        o.y += scaledHeightOfOneImage;
    if (bitmap) {
        if (pressedBitmap)
            bitmap->draw(context, m_size, o);
        else
            controls::drawStripImage(bitmap, context, m_size, o);
    }
    setDirty(false);
}

CMouseResult CKickButton::onMouseDown(CPoint& where, const CMouseButtons& buttons)
{
    if (!m_active || !(buttons & kLButton))
        return kMouseEventNotHandled;
    value = 0.0f;
    entryState = 0.0f;
    beginEdit();
    return onMouseMoved(where, buttons);
}

CMouseResult CKickButton::onMouseMoved(CPoint& where, const CMouseButtons& buttons)
{
    if (!m_active)
        return kMouseEventNotHandled;
    if (!(buttons & kLButton))
        return kMouseEventHandled;
    const bool inside = ignoreMousePosition || (where.x >= m_size.left && where.x <= m_size.right && where.y >= m_size.top
                                                && where.y <= m_size.bottom);
    // Inside gives the opposite of the entry state and outside gives the entry state back;
    // onMouseDown sets that to 0, so dragging out and in again goes 1, 0, 1.
    value = inside ? (entryState == 0.0f ? 1.0f : 0.0f) : entryState;
    if (isDirty())
        invalid();
    return kMouseEventHandled;
}

CMouseResult CKickButton::onMouseUp(CPoint&, const CMouseButtons&)
{
    if (!m_active)
        return kMouseEventNotHandled;
    if (value != 0.0f) {
        tellListener();
        value = 0.0f;
        tellListener();
    } else {
        value = 0.0f;
        tellListener();
    }
    if (isDirty())
        invalid();
    endEdit(true);
    return kMouseEventHandled;
}
