/*
 * Moves a control's value, range and modulation, and reports changes to two listeners. Values set
 * by the program come through setValue, which drops them while an edit is open and reports to
 * valueListener. User changes are written straight to value and reported to listener between
 * beginEdit and endEdit. Both paths lean on oldValue: isDirty compares it with value, so a bare
 * assignment is enough to make the control due for redrawing.
 */
#include "CControl.h"

#include "CFrame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void IMultiBitmapControl::autoComputeHeightOfOneImage()
{
    // A cross-cast to the view half of the same object; for an object that is no view the height
    // stays as it was.
    if (auto* view = dynamic_cast<CView*>(this))
        heightOfOneImage = view->getViewSize().getHeight();
}

CControl::CControl(const CRect& size, CControlListener* l, std::int64_t t, CBitmap* background)
    : CView(size), listener(l), tag(t)
{
    m_mouseEnabled = true;
    m_transparent = false;
    CView::setBackground(background);
}

bool CControl::isTypeOf(const char* className) const
{
    return std::strcmp(className, "CControl") == 0 || CView::isTypeOf(className);
}

// A NaN on either side counts as a change.
bool CControl::isDirty() const { return !(oldValue == value) || CView::isDirty(); }

void CControl::setDirty(bool dirty)
{
    CView::setDirty(dirty);
    // oldValue must differ from value or isDirty could miss the request: 0.5 gets -1, and a value
    // of -1 itself gets 0.
    if (dirty)
        oldValue = value == -1.0f ? 0.0f : -1.0f;
    else
        oldValue = value;
}

void CControl::doIdleStuff()
{
    if (m_parentFrame)
        m_parentFrame->doIdleStuff();
}

void CControl::setValue(float v)
{
    if (editing)
        return;
    // Replaced before the comparison, since a NaN equals nothing and would count as a change on
    // every call. Other values are stored without clamping.
    if (std::isnan(v))
        v = static_cast<float>(vmin);
    if (v == value)
        return;
    value = v;
    noteChange();
    if (valueListener)
        valueListener->valueChanged(this);
}

double CControl::plainToNormalized(double x) const
{
    const double span = vmax - vmin;
    // Avoids dividing by zero. In a range of 20 to 120, 45 gives 0.25 and 145 gives 1.25, as the
    // result is not clamped.
    if (span == 0.0)
        return 0.0;
    const double n = (x - vmin) / span;
    return std::isfinite(n) ? n : 0.0;
}

void CControl::bounceValue()
{
    const double v = value;
    if (std::isnan(v) || vmin > v)
        value = static_cast<float>(vmin);
    else if (v > vmax)
        value = static_cast<float>(vmax);
}

bool CControl::checkDefaultValue(std::int32_t buttons)
{
    if (buttons != (kLButton | kControl))
        return false;
    beginEdit();
    // Assigned directly because setValue returns early once beginEdit has set editing.
    value = getDefaultValue();
    if (isDirty())
        tellListener();
    endEdit(true);
    return true;
}

void CControl::beginEdit()
{
    // Set before the callbacks, so a setValue made from inside them is already ignored.
    editing = true;
    if (listener)
        listener->controlBeginEdit(this);
    if (m_parentFrame) {
        m_parentFrame->setFocusView(this);
        m_parentFrame->beginEdit(static_cast<std::int32_t>(tag));
    }
}

void CControl::endEdit(bool releaseFocus)
{
    // Cleared first, so controlEndEdit may call setValue and have it accepted.
    editing = false;
    if (m_parentFrame)
        m_parentFrame->endEdit(static_cast<std::int32_t>(tag));
    if (listener)
        listener->controlEndEdit(this);
    if (m_parentFrame && releaseFocus)
        m_parentFrame->setFocusView(nullptr);
}

void CControl::notifyValueChanged()
{
    if (listener)
        tellListenerAsEdit();
}

void CControl::tellListener()
{
    if (listener)
        listener->valueChanged(this);
}

void CControl::tellListenerAsEdit()
{
    if (!listener)
        return;
    beginEdit();
    listener->valueChanged(this);
    endEdit(true);
}

void CControl::addToValue(double delta)
{
    // With a maximum of 1, 0.95 plus 0.1 is pulled back to 1; a further notch on a clean control
    // changes nothing and opens no edit.
    value = static_cast<float>(value + delta);
    bounceValue();
    if (isDirty())
        tellListenerAsEdit();
}

void CControl::setLearnSelected(bool v)
{
    learnSelected = v;
    invalid();
}

void CControl::setLearnAssigned(bool v)
{
    learnAssigned = v;
    invalid();
}

void CControl::setModValueShown(bool shown)
{
    if (modValueShown && !shown) {
        modValueShown = false;
        setDirty(true);
        if (valueListener)
            valueListener->valueChanged(this);
        return;
    }
    modValueShown = shown;
}

void CControl::setModValue(float m)
{
    const float upper = static_cast<float>(getModMax());
    const float lower = static_cast<float>(getModMin());
    // Limits 0 and 1 turn 1.4 into 1; a NaN fails both comparisons and ends as the upper limit.
    const float stored = lower > m ? lower : std::min(upper, m);
    if (stored == modValue)
        return;
    modValue = stored;
    if (valueListener)
        valueListener->modValueChanged(this);
    setDirty(true);
}

void CControl::setModMax(double v)
{
    modMax = v;
    // From here on getModMax returns this limit instead of following vmax.
    modMaxSet = true;
}

void CControl::setModMin(double v)
{
    modMin = v;
    modMinSet = true;
}

CMouseResult CControl::onModeMouseDown(CPoint& where, const CMouseButtons& buttons, std::int32_t mode)
{
    if (mode == 1 && learnable)
        return kMouseEventHandled;
    return onMouseDown(where, buttons);
}

CMouseResult CControl::onModeMouseMoved(CPoint& where, const CMouseButtons& buttons, std::int32_t mode)
{
    if (mode == 1 && learnable)
        return kMouseEventHandled;
    return onMouseMoved(where, buttons);
}

CMouseResult CControl::onModeMouseUp(CPoint& where, const CMouseButtons& buttons, std::int32_t mode)
{
    if (mode == 1 && learnable && !learnAssigned) {
        // Set before the callback, so the listener already sees the control as selected.
        learnSelected = true;
        if (listener)
            listener->controlLearnSelect(this, 1);
        invalid();
        return kMouseEventHandled;
    }
    return onMouseUp(where, buttons);
}
