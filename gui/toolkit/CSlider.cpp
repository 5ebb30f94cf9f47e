/*
 * Maps a handle's position along a track to a control value and back. The constructors and
 * setViewSize keep the travel in rangeHandle, which handleRect multiplies by the drawing fraction
 * and onMouseMoved divides by. onMouseDown fixes delta, the pointer position that stands for the
 * start of travel, and opens the edit that onMouseUp closes; moves outside an edit change nothing.
 * Wheel and key steps bypass this mapping and go through addToValue.
 */
#include "CSlider.h"

#include "CBitmap.h"
#include "ControlMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

CSlider::CSlider(const CRect& size, CControlListener* l, std::int64_t t, CCoord minPosition, CCoord maxPosition, CBitmap* h,
                 CBitmap* background, const CPoint& o, int s)
    : CControl(size, l, t, background), offset(o), style(s)
{
    // The handle must be set first, because maxTmp below needs its size.
    setHandle(h);
    rangeHandle = maxPosition - minPosition;
    minPos = minPosition - (horizontal() ? size.left : size.top);
    minTmp = minPos + (horizontal() ? offsetHandle.x : offsetHandle.y);
    maxTmp = minTmp + rangeHandle + (horizontal() ? widthOfSlider : heightOfSlider);
    trackSize = size.getSize();
    setWantsFocus(true);
}

// Here range includes the handle. With offsetHandle.x 4, range 100 and a handle 20 wide,
// rangeHandle is 80, minTmp 4 and maxTmp 104.
CSlider::CSlider(const CRect& size, CControlListener* l, std::int64_t t, const CPoint& oh, CCoord range, CBitmap* h,
                 CBitmap* background, const CPoint& o, int s)
    : CControl(size, l, t, background), offset(o), offsetHandle(oh), style(s)
{
    setHandle(h);
    rangeHandle = range - (horizontal() ? widthOfSlider : heightOfSlider);
    minPos = 0;
    minTmp = horizontal() ? oh.x : oh.y;
    maxTmp = minTmp + rangeHandle + (horizontal() ? widthOfSlider : heightOfSlider);
    trackSize = size.getSize();
    setWantsFocus(true);
}

// Releases the references taken by setHandle and setDisabledHandle.
CSlider::~CSlider()
{
    if (handle)
        handle->dropReference();
    if (disabledHandle)
        disabledHandle->dropReference();
}

bool CSlider::isTypeOf(const char* className) const
{
    return std::strcmp(className, "CSlider") == 0 || CControl::isTypeOf(className);
}

void CSlider::setOffsetHandle(const CPoint& p)
{
    offsetHandle = p;
    minTmp = minPos + (horizontal() ? p.x : p.y);
    maxTmp = rangeHandle + minTmp + (horizontal() ? widthOfSlider : heightOfSlider);
}

void CSlider::setHandle(CBitmap* bitmap)
{
    // The new reference is taken before the old one is dropped, so setting the same bitmap again
    // cannot free it in between.
    if (bitmap)
        bitmap->addReference();
    if (handle)
        handle->dropReference();
    handle = bitmap;
    // The size is in unscaled units: a bitmap 40 wide at scale 2 gives 20. A null handle or a
    // scale of 0 keeps the previous size.
    if (handle && handle->getScale() > 0) {
        widthOfSlider = handle->getWidth() / handle->getScale();
        heightOfSlider = handle->getHeight() / handle->getScale();
    }
}

void CSlider::setDisabledHandle(CBitmap* bitmap)
{
    if (bitmap)
        bitmap->addReference();
    if (disabledHandle)
        disabledHandle->dropReference();
    disabledHandle = bitmap;
}

float CSlider::normalizedValue() const { return static_cast<float>(plainToNormalized(value)); }

// The normalised value, so that a range other than 0..1 draws end to end too.
float CSlider::drawFraction() const
{
    const float n = std::clamp(normalizedValue(), 0.0f, 1.0f);
    // Without a start-minimum bit the fraction is mirrored, so 0.25 is drawn at 0.75 of the
    // travel.
    return (style & (kSliderMinLeft | kSliderMinTop)) ? n : 1.0f - n;
}

CRect CSlider::handleRect() const
{
    const float f = drawFraction();
    CRect r;
    if (horizontal()) {
        // minTmp and maxTmp bound the handle within the track. With offsetHandle.x 4, rangeHandle
        // 80 and width 20, a fraction of 0.5 gives 44 to 64, before the view's corner is added.
        r.left = std::max(minTmp, offsetHandle.x + static_cast<CCoord>(static_cast<float>(rangeHandle) * f));
        r.right = std::min(maxTmp, r.left + widthOfSlider);
        r.top = offsetHandle.y;
        r.bottom = r.top + heightOfSlider;
    } else {
        r.top = std::max(minTmp, offsetHandle.y + static_cast<CCoord>(static_cast<float>(rangeHandle) * f));
        r.bottom = std::min(maxTmp, r.top + heightOfSlider);
        r.left = offsetHandle.x;
        r.right = r.left + widthOfSlider;
    }
    r.offset(m_size.left, m_size.top);
    return r;
}

void CSlider::draw(CDrawContext* context)
{
    if (CBitmap* bitmap = getDrawBackground()) {
        CRect track(m_size.left, m_size.top, m_size.left + trackSize.x, m_size.top + trackSize.y);
        bitmap->draw(context, track, offset);
    }
    // An inactive slider without a disabled handle falls back to the normal one.
    CBitmap* image = (!m_active && disabledHandle) ? disabledHandle : handle;
    if (image)
        image->draw(context, handleRect(), CPoint(0, 0));
    setDirty(false);
}

CMouseResult CSlider::onMouseDown(CPoint& where, const CMouseButtons& buttons)
{
    if (!m_active || !(buttons & kLButton))
        return kMouseEventNotHandled;
    const bool h = horizontal();
    delta = h ? m_size.left + offsetHandle.x : m_size.top + offsetHandle.y;
    if (freeClick) {
        // A free click centres the handle on the pointer, to within 1. With the view at 10, offset
        // 4 and width 20, delta is 23, so a press at 63 with travel 80 gives 0.5.
        delta += (h ? widthOfSlider : heightOfSlider) * 0.5 - 1;
    } else {
        const float f = drawFraction();
        CRect r;
        if (h) {
            r.left = m_size.left + offsetHandle.x + rangeHandle * f;
            r.right = r.left + widthOfSlider;
            r.top = m_size.top + offsetHandle.y;
            r.bottom = r.top + heightOfSlider;
        } else {
            r.top = m_size.top + offsetHandle.y + rangeHandle * f;
            r.bottom = r.top + heightOfSlider;
            r.left = m_size.left + offsetHandle.x;
            r.right = r.left + widthOfSlider;
        }
        if (!(where.x >= r.left && where.x <= r.right && where.y >= r.top && where.y <= r.bottom))
            return kMouseEventNotHandled;
        // Adding the grab distance keeps the handle from jumping when it is picked up.
        delta += h ? where.x - r.left : where.y - r.top;
    }
    oldButtons = buttons;
    anchorSet = false;
    beginEdit();
    if (checkDefaultValue(buttons)) {
        endEdit(true);
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    // A press with Shift leaves the value alone; the first move then sets the anchor.
    if (buttons & kShift)
        return kMouseEventHandled;
    return onMouseMoved(where, buttons);
}

CMouseResult CSlider::onMouseMoved(CPoint& where, const CMouseButtons& buttons)
{
    if (!m_active)
        return kMouseEventNotHandled;
    if (!(buttons & kLButton) || !editing)
        return kMouseEventHandled;
    if (!anchorSet) {
        dragAnchor = normalizedValue();
        anchorSet = true;
    }
    // With Shift held, the anchor stays put until the buttons change; without it, the anchor
    // follows the value, ready for Shift to be pressed.
    if (buttons & kShift) {
        if (buttons != oldButtons) {
            dragAnchor = normalizedValue();
            oldButtons = buttons;
        }
    } else {
        dragAnchor = normalizedValue();
    }
    // A track without travel has no position to map.
    if (!(rangeHandle != 0) || !std::isfinite(rangeHandle))
        return kMouseEventHandled;
    float n = static_cast<float>(((horizontal() ? where.x : where.y) - delta) / rangeHandle);
    // The flip comes before the Shift scaling because dragAnchor is a normalised value, not a
    // position.
    if (style & (kSliderMinRight | kSliderMinBottom))
        n = 1.0f - n;
    // With the anchor at 0.5, a pointer at 0.8 gives 0.53.
    if (buttons & kShift)
        n = static_cast<float>(dragAnchor + (n - dragAnchor) / zoomFactor);
    if (vmin != 0.0 || vmax != 1.0)
        value = static_cast<float>(n * (vmax - vmin) + vmin);
    else
        value = n;
    bounceValue();
    if (isDirty()) {
        tellListener();
        invalid();
    }
    return kMouseEventHandled;
}

CMouseResult CSlider::onMouseUp(CPoint&, const CMouseButtons&)
{
    if (!m_active)
        return kMouseEventNotHandled;
    endEdit(true);
    return kMouseEventHandled;
}

std::int32_t CSlider::onWheel(const CPoint&, std::int32_t axis, float distance, const CMouseButtons& buttons)
{
    if (!m_active || !m_mouseEnabled || axis != 1)
        return 0;
    double d = distance * wheelInc;
    if (buttons & kShift)
        d *= fineFactor;
    addToValue(d);
    return 1;
}

std::int32_t CSlider::onKeyDown(CKeyCode& key)
{
    if (!m_active || key.virt < 11 || key.virt > 14)
        return -1;
    // Codes 12 and 13 raise the value, 11 and 14 lower it; other keys have already returned -1.
    double d = ((key.virt == 12 || key.virt == 13) ? 1.0 : -1.0) * wheelInc;
    if (key.modifier & 1)
        d *= fineFactor;
    addToValue(d);
    return 1;
}

void CSlider::setViewSize(const CRect& rect, bool invalidate)
{
    // The differences need the old m_size, so the base call comes last. The travel takes the whole
    // change in length: widening from 120 to 150 turns a rangeHandle of 80 into 110.
    if (horizontal()) {
        minPos += rect.left - m_size.left;
        rangeHandle += rect.getWidth() - m_size.getWidth();
    } else {
        minPos += rect.top - m_size.top;
        rangeHandle += rect.getHeight() - m_size.getHeight();
    }
    trackSize = rect.getSize();
    CView::setViewSize(rect, invalidate);
}
