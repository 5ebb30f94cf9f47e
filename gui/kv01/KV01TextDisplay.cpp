/*
 * Shows one float as formatted text and lets the user type a new one. A left press opens a numeric
 * field on the frame, marked with a pointer to this display; when the field loses focus, notify
 * checks that mark, takes the value, removes the field and tells the control's listener. Between
 * the two, the display keeps its own reference to the field, and it holds it after closing until
 * the next left press or the destructor. A release without the left button opens the context menu
 * instead, whose choice comes back through the same notify.
 */
#include "KV01TextDisplay.h"

#include "CDragLabel.h"
#include "CDrawContext.h"
#include "CFontDesc.h"
#include "CFrame.h"
#include "CNumEdit.h"
#include "COptionMenu2.h"
#include "CViewContainer.h"
#include "CheckedFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

KV01TextDisplay::KV01TextDisplay(const KV01TextDisplaySettings& settings, CControlListener* l, std::int64_t t)
    : CControl(settings.viewRect, l, t), display(settings)
{
    // Unusable limits are replaced before they reach setMin and setMax: with vmin 2 and an
    // infinite vmax, both ends become 2 and the range holds a single value.
    if (!std::isfinite(display.vmin))
        display.vmin = 0.0;
    if (!std::isfinite(display.vmax))
        display.vmax = display.vmin;
    setMin(display.vmin);
    setMax(display.vmax);
    defaultValue = static_cast<float>(display.vdefault);
    value = defaultValue;
    if (!display.font)
        display.font = kFont11;
    if (!display.textEdit_font)
        display.textEdit_font = display.font;
    // A file's format must suit the number it is given; a refused one is logged now,
    // at build, and the display prints the plain default.
    if (!display.formatText.empty()) {
        const bool fits = display.stepped ? isCheckedIntFormat(display.formatText) : isCheckedFormat(display.formatText);
        if (!fits) {
            if (display.stepped)
                formatCheckedInt(display.formatText, 0);
            else
                formatChecked(display.formatText, 0.0);
            display.formatText = display.stepped ? "%d" : "%.2f";
        }
    }
    setHoverTracking(true);
}

KV01TextDisplay::~KV01TextDisplay()
{
    // The frame may still hold an open field, so the listener is cleared before the reference
    // goes; otherwise the field could later notify a destroyed display.
    if (valueEditor) {
        valueEditor->setEditListener(nullptr);
        valueEditor->dropReference();
    }
}

bool KV01TextDisplay::isTypeOf(const char* className) const
{
    return std::strcmp(className, "KV01TextDisplay") == 0 || CControl::isTypeOf(className);
}

std::string KV01TextDisplay::text() const
{
    if (display.formatText.empty())
        return {};
    const double v = value;
    // Truncation goes towards zero, so 2.9 prints as 2 and -2.9 as -2. The bounds of 9e18 keep the
    // cast inside long long, and NaN or infinity prints as 0.
    if (display.stepped) {
        // An int cannot hold every float: formatCheckedInt clamps.
        const long long whole = std::isfinite(v) ? static_cast<long long>(std::clamp(std::trunc(v), -9e18, 9e18)) : 0;
        return formatCheckedInt(display.formatText, whole);
    }
    return formatChecked(display.formatText, v);
}

void KV01TextDisplay::draw(CDrawContext* context)
{
    context->setFont(display.font);
    // The disabled colour wins over the hover colour.
    context->setFontColor(!isActive() ? display.textColorDisabled : isMouseOver() ? display.textColorHL : display.textColor);
    const std::string shown = text().substr(0, 255);
    context->drawTextInRect(shown.c_str(), getViewSize(), display.alignment);
    setDirty(false);
}

void KV01TextDisplay::invalid()
{
    invalidRect(getViewSize());
    setDirty(false);
}

bool KV01TextDisplay::valueEditorOpen() const { return valueEditor && valueEditor->isAttached(); }

CMouseResult KV01TextDisplay::onMouseDown(CPoint& where, const CMouseButtons& buttons)
{
    (void)where;
    if (!isActive() || !(buttons & (kLButton | kRButton)))
        return kMouseEventNotHandled;
    // A right press, even together with the left button, is claimed here without opening the
    // field.
    if ((buttons & kRButton) || !(buttons & kLButton))
        return kMouseEventHandled;
    CFrame* frame = getFrame();
    // The field of an earlier click goes first. The member and the listener are cleared before the
    // removal, so a loss of focus caused by it cannot come back into notify.
    if (valueEditor) {
        CNumEdit* old = valueEditor;
        valueEditor = nullptr;
        old->setEditListener(nullptr);
        if (old->isAttached() && frame)
            frame->removeView(old, true, true);
        old->dropReference();
    }
    if (!frame)
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    // The field becomes a child of the frame, so it needs frame coordinates. A display at (10, 20,
    // 70, 40) whose corner maps to (110, 220) gets a field at (110, 220, 170, 240).
    const CRect size = getViewSize();
    CPoint topLeft(size.left, size.top);
    localToFrame(topLeft);
    const CRect r(topLeft.x, topLeft.y, topLeft.x + size.getWidth(), topLeft.y + size.getHeight());
    auto* edit = new CNumEdit(r, nullptr, 0, display.stepped ? "%.0f" : "%.2f", nullptr, 1.0, 0.0, 0);
    edit->setFont(display.textEdit_font);
    edit->setFontColor(display.textEdit_fontColor);
    edit->setBackColor(display.textEdit_backColor);
    // The typed value lands within vmin..vmax either way; the field says so at once.
    edit->setMin(getMin());
    edit->setMax(getMax());
    edit->setValue(value);
    // The stored bytes are the pointer itself; notify reads them back and compares them with this.
    KV01TextDisplay* self = this;
    edit->setAttribute(kOwnerAttribute, sizeof self, &self);
    frame->addView(edit);
    edit->setEditListener(this);
    edit->takeFocus();
    // A second reference beside the frame's: valueEditor stays valid after the field has been
    // removed from the frame.
    edit->addReference();
    valueEditor = edit;
    frame->setFocusView(edit);
    invalid();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

std::int32_t KV01TextDisplay::notify(CBaseObject* sender, CMessage message)
{
    if (message != kMsgLooseFocus || !sender)
        return CControl::notify(sender, message);
    // The context menu closing: its choice is applied to this control's tag, and no typed value is
    // involved.
    if (auto* menu = dynamic_cast<COptionMenu2*>(sender); menu && menu == heldMenu()) {
        applyMenuChoice(tag);
        return 1;
    }
    auto* edit = dynamic_cast<CNumEdit*>(sender);
    KV01TextDisplay* owner = nullptr;
    std::int32_t size = 0;
    // The field counts only when its attribute exists, has the size of a pointer and names this
    // display; other senders go to the base class.
    if (!edit || !edit->getAttribute(kOwnerAttribute, sizeof owner, &owner, size) || size != sizeof owner ||
        owner != this)
        return CControl::notify(sender, message);
    double x = edit->getValue();
    if (display.stepped)
        x = std::trunc(x);
    // A display that is not stepped takes the typed value as it stands, within its range.
    if (std::isfinite(x))
        value = static_cast<float>(std::clamp(x, getMin(), std::max(getMin(), getMax())));
    if (CFrame* frame = getFrame()) {
        // The focus is given up before the field leaves the frame. The reference taken on opening
        // keeps the field alive while its own callback is still running.
        frame->setFocusView(nullptr);
        frame->removeView(edit, true, true);
    }
    // The listener hears of each closed field, even when the value is the same as before.
    if (listener) {
        beginEdit();
        listener->valueChanged(this);
        endEdit(true);
    }
    setDirty(true);
    if (isDirty())
        invalid();
    return 1;
}

CMouseResult KV01TextDisplay::onMouseUp(CPoint& where, const CMouseButtons& buttons)
{
    if (!isActive())
        return kMouseEventNotHandled;
    // The menu needs a container to open in; without one the release is still reported as handled.
    if (!(buttons & kLButton))
        if (auto* parent = dynamic_cast<CViewContainer*>(getParentView()))
            openMenu(this, where, tag, parent, getFrame());
    return kMouseEventHandled;
}

CMouseResult KV01TextDisplay::onMouseMoved(CPoint&, const CMouseButtons&)
{
    return isActive() ? kMouseEventHandled : kMouseEventNotHandled;
}

CMouseResult KV01TextDisplay::onMouseExited(CPoint& where, const CMouseButtons& buttons)
{
    // The base class is called for its effect only; its answer is dropped.
    CControl::onMouseExited(where, buttons);
    return isActive() ? kMouseEventHandled : kMouseEventNotHandled;
}

std::int32_t KV01TextDisplay::onWheel(const CPoint&, std::int32_t axis, float, const CMouseButtons&)
{
    // Vertical wheel events stop here, with no change.
    return axis == 1 ? 1 : 0;
}
