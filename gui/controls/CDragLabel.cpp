/*
 * A text label whose value is changed by dragging, by wheel or keys, or by typing into a number
 * editor laid over it. A drag is worked out from the state onMouseDown records, and onMouseUp
 * closes the edit gesture; wheel, keys and typed numbers wrap each change in a gesture of their
 * own. openNumEdit puts the editor into the frame, and its number comes back through notify when
 * it loses the focus.
 */
#include "CDragLabel.h"

#include "CDrawContext.h"
#include "CFrame.h"
#include "CNumEdit.h"

#include <cmath>
#include <cstring>

CDragLabel::CDragLabel(const CRect& size, CControlListener* l, std::int64_t t, const char* text,
                       const std::string& format, float factor, float offset, float power, CBitmap* background,
                       std::int32_t style)
    : CTextLabel2(size, text, format, background, style, factor, offset, power)
{
    listener = l;
    tag = t;
}

CDragLabel::~CDragLabel()
{
    // The frame may still hold the editor, so it must forget this label as its listener before the
    // label's own reference is given back.
    if (numEdit) {
        numEdit->setEditListener(nullptr);
        numEdit->dropReference();
        numEdit = nullptr;
    }
}

bool CDragLabel::isTypeOf(const char* className) const
{
    return std::strcmp(className, "CDragLabel") == 0 || CTextLabel2::isTypeOf(className);
}

void CDragLabel::setEditCircle(const CRect& rect)
{
    editCircleRect = rect;
    editCircleSet = true;
    const CRect& r = getViewSize();
    // The text ends at the circle's left edge, so the two do not overlap.
    setTextRect(CRect(r.left, r.top, rect.left, r.bottom));
}

void CDragLabel::setEditCircleColors(const CColor& frame, const CColor& fill)
{
    editCircleFrameColor = frame;
    editCircleFillColor = fill;
}

void CDragLabel::draw(CDrawContext* context)
{
    CTextLabel2::draw(context);
    if (editCircleSet) {
        context->setFillColor(editCircleFillColor);
        context->setFrameColor(editCircleFrameColor);
        context->drawEllipse(editCircleRect, 1);
    }
}

double CDragLabel::perPixel(const CMouseButtons& buttons) const
{
    const double range = getMax() - getMin();
    // An empty or unusable range moves nothing.
    if (!std::isfinite(range) || range <= 0.0)
        return 0.0;
    // The whole range takes 200 pixels, or zoom times as many with Shift: a range of 100 moves 0.5
    // per pixel, and 0.05 with Shift at a zoom of 10.
    return range / (buttons & kShift ? 200.0 * zoom : 200.0);
}

CMouseResult CDragLabel::onMouseDown(CPoint& where, const CMouseButtons& buttons)
{
    if (editCircleSet && where.x >= editCircleRect.left && where.x <= editCircleRect.right &&
        where.y >= editCircleRect.top && where.y <= editCircleRect.bottom) {
        // Returns before beginEdit, since no mouse-up will follow to end a gesture.
        openNumEdit();
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    // A Control click sets the default inside its own edit gesture.
    if (checkDefaultValue(static_cast<std::int32_t>(buttons)))
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    beginEdit();
    mouseDownPoint = where;
    lastPoint = CPoint(-1, -1);
    startValue = value;
    lastButtons = static_cast<std::int32_t>(buttons);
    valuePerPixel = perPixel(0);
    if (buttons & kLButton) {
        valuePerPixel = perPixel(buttons);
        lastPoint = where;
    }
    // This call changes no value: for the left button lastPoint already equals the press point,
    // and other buttons are turned away at the top.
    return onMouseMoved(where, buttons);
}

CMouseResult CDragLabel::onMouseMoved(CPoint& where, const CMouseButtons& buttons)
{
    if (!(buttons & kLButton) || !isEditing())
        return kMouseEventHandled;
    if (where == lastPoint)
        return kMouseEventHandled;
    lastPoint = where;
    // Right and up both raise the value, as y grows downwards: from (50, 80) to (60, 70) is 20
    // pixels.
    const double d = (where.x - mouseDownPoint.x) + (mouseDownPoint.y - where.y);
    if (static_cast<std::int32_t>(buttons) != lastButtons) {
        // The value stays where it is when Shift is pressed or released mid-drag.
        const double s = perPixel(buttons);
        lastButtons = static_cast<std::int32_t>(buttons);
        // Moves the start so that the new rate gives the same value at this distance. From 30 at
        // 0.5 per pixel, 20 pixels make 40; at 0.05 the start becomes 30 + 0.45 * 20 = 39, and 39
        // + 20 * 0.05 is 40 again.
        startValue += (valuePerPixel - s) * d;
        valuePerPixel = s;
    }
    if (valuePerPixel == 0.0)
        return kMouseEventHandled;
    const double n = d * valuePerPixel + startValue;
    const double clamped = n < getMin() ? getMin() : (n > getMax() ? getMax() : n);
    // A non-zero step keeps whole numbers: 40.6 becomes trunc(41.1), which is 41.
    value = getStep() != 0.0 ? static_cast<float>(std::trunc(clamped + 0.5)) : static_cast<float>(clamped);
    bounceValue();
    if (value != getOldValue() && listener)
        listener->valueChanged(this);
    if (isDirty())
        invalid();
    return kMouseEventHandled;
}

CMouseResult CDragLabel::onMouseUp(CPoint&, const CMouseButtons&)
{
    endEdit(true);
    return kMouseEventHandled;
}

std::int32_t CDragLabel::onWheel(const CPoint&, std::int32_t axis, float distance, const CMouseButtons& buttons)
{
    if (!getMouseEnabled() || axis != 1)
        return 0;
    double v = value + distance * getWheelInc() * (buttons & kShift ? getFineFactor() : 1.0);
    // The wheel event counts as handled, but the value stays untouched.
    if (!std::isfinite(v))
        return 1;
    v = v < getMin() ? getMin() : (v > getMax() ? getMax() : v);
    value = getStep() != 0.0 ? static_cast<float>(std::trunc(v + 0.5)) : static_cast<float>(v);
    bounceValue();
    // A wheel turn has no press or release, so each change that takes effect opens and closes its
    // own gesture.
    if (isDirty() && listener) {
        beginEdit();
        listener->valueChanged(this);
        endEdit(true);
    }
    return 1;
}

std::int32_t CDragLabel::onKeyDown(CKeyCode& key)
{
    double delta;
    switch (key.virt) {
    case 11:
    case 14:
        delta = -1.0;
        break;
    case 12:
    case 13:
        delta = 1.0;
        break;
    default:
        // Other keys are reported as not handled before the value is touched.
        return -1;
    }
    const double v = value + delta * getWheelInc() * (key.modifier & 1 ? getFineFactor() : 1.0);
    if (std::isfinite(v))
        value = static_cast<float>(v < getMin() ? getMin() : (v > getMax() ? getMax() : v));
    bounceValue();
    if (isDirty() && listener) {
        beginEdit();
        listener->valueChanged(this);
        endEdit(true);
    }
    return 1;
}

void CDragLabel::openNumEdit()
{
    CFrame* frame = getFrame();
    if (!frame)
        return;
    if (numEdit)
        closeNumEdit();
    const CRect& r = getViewSize();
    CPoint topLeft(r.left, r.top);
    // The editor becomes a child of the frame, not of this label, so it needs its position in
    // frame coordinates.
    localToFrame(topLeft);
    const CRect at(topLeft.x, topLeft.y, topLeft.x + r.getWidth(), topLeft.y + r.getHeight());
    auto* edit = new CNumEdit(at, nullptr, 0, format, getBackground(), factor, offset, style);
    edit->setFont(getFont());
    edit->setFontColor(getFontColor());
    if (edit->getValue() != value)
        edit->setValue(value);
    CDragLabel* self = this;
    // Stores this label's address in the editor; notify compares it to make sure the message comes
    // from an editor of its own.
    edit->setAttribute(kOwnerAttribute, sizeof self, &self);
    frame->addView(edit);
    edit->setEditListener(this);
    edit->takeFocus();
    // A second reference beside the frame's keeps numEdit valid after the view is removed, until
    // dropReference.
    edit->addReference();
    numEdit = edit;
    frame->setFocusView(edit);
}

// An editor still open commits as if it lost the focus; one that no longer edits
// leaves the frame.
void CDragLabel::closeNumEdit()
{
    CNumEdit* old = numEdit;
    old->looseFocus();
    // looseFocus can come back through notify, which clears numEdit and drops the reference; old
    // may then be gone and must not be used.
    if (numEdit != old)
        return;
    numEdit = nullptr;
    // Detached before the removal, so that leaving the frame cannot report a value a second time.
    old->setEditListener(nullptr);
    if (CFrame* frame = getFrame())
        frame->removeView(old, true, true);
    old->dropReference();
}

std::int32_t CDragLabel::notify(CBaseObject* sender, CMessage message)
{
    auto* edit = dynamic_cast<CNumEdit*>(sender);
    CDragLabel* owner = nullptr;
    std::int32_t size = 0;
    if (message == kMsgLooseFocus && edit &&
        edit->getAttribute(kOwnerAttribute, sizeof owner, &owner, size) && size == sizeof owner && owner == this) {
        // Read before the editor is taken out of the frame.
        const float v = edit->getValue();
        if (CFrame* frame = getFrame()) {
            frame->setFocusView(nullptr);
            frame->removeView(edit, true, true);
        }
        value = v;
        if (listener) {
            beginEdit();
            listener->valueChanged(this);
            endEdit(true);
        }
        // The label's reference goes last, after the final use of the editor.
        if (numEdit == edit) {
            numEdit = nullptr;
            edit->setEditListener(nullptr);
            edit->dropReference();
        }
        setDirty(true);
        return 1;
    }
    return CTextLabel2::notify(sender, message);
}
