/*
 * Holds the input and value logic of a rotary knob, leaving the drawing to derived classes. Drag,
 * wheel, keys, menu and typed entry all end in a new value, which is reported to the listener
 * between beginEdit and endEdit. A knob with option items keeps an item's value in value, but does
 * its range and step arithmetic on item indices, with nearestItem converting back. Derived classes
 * adjust dragging through pressStarted, computeSensitivity, applyDragNumber and released, called
 * in that order during a gesture.
 */
#include "KnobControl.h"

#include "CDragLabel.h"
#include "CheckedFormat.h"
#include "CFontDesc.h"
#include "CFrame.h"
#include "CNumEdit.h"
#include "COptionMenu2.h"
#include "CTextEdit.h"
#include "CViewContainer.h"
#include "KnobValueText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

// ceil gives -0 for values up to one half: a typed 0 must stay 0.
double roundHalfDown(double x)
{
    // Ties go down: 2.5 becomes 2, 2.6 becomes 3 and -2.5 becomes -3.
    const double r = std::ceil(x - 0.5);
    return r == 0.0 ? 0.0 : r;
}

KnobControl::KnobControl(const KnobCommonSettings& settings, CControlListener* l, std::int64_t t)
    : CControl(settings.size, l, t), common(settings)
{
    // An increment of 0 or below would divide by it: such a knob has none.
    if (!(common.mouseIncrement > 0.0) || !std::isfinite(common.mouseIncrement))
        common.mouseIncrement = -1.0;
    if (!std::isfinite(common.vmin))
        common.vmin = 0.0;
    // Falling back to vmin leaves an empty range, which the input methods treat as nothing to
    // move.
    if (!std::isfinite(common.vmax))
        common.vmax = common.vmin;
    setMin(common.vmin);
    setMax(common.vmax);
    defaultValue = static_cast<float>(common.vdefault);
    value = defaultValue;
    displayMin = common.vmin;
    displayMax = common.vmax;
    // The display range counts item indices while getMin and getMax stay in item values: four
    // items give 0 to 3, whatever their values are.
    if (common.hasOptionItems) {
        displayMin = 0.0;
        displayMax = common.optionItems.empty() ? 0.0 : double(common.optionItems.size() - 1);
    }
    // A file's printf format that would read what it was not given shows the kind-0 text.
    if ((common.formatKind == 1 || common.formatKind == 8) && !isCheckedFormat(common.format))
        common.formatKind = 0;
    if (common.textEditFont)
        common.textEditFont->addReference();
    setWantsFocus(common.wantsFocus);
    setHoverTracking(true);
}

KnobControl::~KnobControl()
{
    // The entry may outlive the knob in other hands, so its listener is cleared before the knob's
    // reference goes.
    if (typedEntry) {
        typedEntry->setEditListener(nullptr);
        typedEntry->dropReference();
    }
    if (common.textEditFont)
        common.textEditFont->dropReference();
}

// Also true for a knob with a single item, whose display range is 0 to 0. The negated comparison
// counts reversed limits as empty too.
bool KnobControl::emptyRange() const
{
    const double range = displayMax - displayMin;
    return !std::isfinite(range) || !(range > 0.0);
}

// Items are spaced evenly by index, not by value: the third of five sits at 0.5. Other values are
// not clamped, so one outside the range gives a position below 0 or above 1.
double KnobControl::position(double x) const
{
    if (common.hasOptionItems) {
        if (emptyRange() || common.optionItems.empty())
            return 0.0;
        return (double(nearestItem(x)) - displayMin) / (displayMax - displayMin);
    }
    const double range = getMax() - getMin();
    if (!std::isfinite(range) || !(range > 0.0) || !std::isfinite(x))
        return 0.0;
    return (x - getMin()) / range;
}

// Positions 0, 0.5 and 1 give 160, 0 and 200 degrees. The raw angle falls from 160 to -160, and
// the negative half is moved up by 360, so 0.75 gives -80 and then 280.
double KnobControl::endAngle(double x) const
{
    double a = static_cast<float>(160.0 - 320.0 * position(x));
    if (a < 0)
        a += 360.0;
    return a;
}

// Measures from the middle of the range; -1 is no possible angle here and marks a value at the
// middle or one with no usable range. On 0 to 1, 0.25 gives 80 and 0.75 gives 280, as endAngle
// does, but values beyond the range stop at 160 and 200.
double KnobControl::bipolarAngle(double v) const
{
    const double mid = getMin() + (getMax() - getMin()) / 2;
    const double half = mid - getMin();
    if (!std::isfinite(v) || !(half > 0.0) || v == mid)
        return -1.0;
    if (v < mid)
        return static_cast<float>(std::min(1.0, (mid - v) / half) * 160.0);
    return static_cast<float>(360.0 - std::min(1.0, (v - mid) / half) * 160.0);
}

unsigned KnobControl::nearestItem(double x) const
{
    const auto& index = common.optionIndex;
    if (index.empty())
        return 0;
    // The index is ordered by item value. With values 0, 10 and 20, 14 lies between 10 and 20 and
    // picks 10; a tie such as 15 also goes to the lower one. NaN is sent to the end by hand, since
    // it has no place in the ordering, and so picks the last item.
    auto it = std::isnan(x) ? index.end() : index.lower_bound(x);
    if (it == index.end())
        return std::prev(it)->second;
    if (it->first == x || it == index.begin())
        return it->second;
    auto before = std::prev(it);
    return (x - before->first) <= (it->first - x) ? before->second : it->second;
}

// The buffer must hold kKnobTextBytes. The continuous argument is a printf format for one double,
// used just for an unstepped knob of kind 0. The text is emptied first, so a stepped number that
// cannot be shown leaves an empty string.
void KnobControl::valueText(double x, char* out, const char* continuous) const
{
    out[0] = 0;
    if (common.formatKind != 0) {
        formatValueText(common.formatKind, out, common.format,
                        valueTextNumber(common.formatKind, x, common.offset, common.factor));
        return;
    }
    if (!common.stepped) {
        std::snprintf(out, kKnobTextBytes, continuous, x);
        return;
    }
    if (common.hasOptionItems && !common.optionItems.empty()) {
        std::snprintf(out, kKnobTextBytes, "%s", common.optionItems[nearestItem(x)].name.c_str());
        return;
    }
    // No integer text for a number an int cannot hold.
    if (std::isfinite(x) && std::fabs(x) < 2147483648.0)
        std::snprintf(out, kKnobTextBytes, "%d", static_cast<int>(x));
}

void KnobControl::invalid()
{
    invalidRect(getViewSize());
    // The dirty flag is cleared because the redraw has just been requested.
    setDirty(false);
}

void KnobControl::computeSensitivity(const CMouseButtons& buttons)
{
    const double range = displayMax - displayMin;
    if (emptyRange()) {
        valuePerPixel = 0.0;
        return;
    }
    if (!common.stepped) {
        // A plain drag covers the whole range in 200 pixels, so a range of 0 to 1 moves 0.005 per
        // pixel. Shift lengthens that path by fineMultiplier.
        pixelSpan = 200.0;
        if (buttons & kShift)
            pixelSpan *= fineMultiplier;
        valuePerPixel = range / pixelSpan;
    } else if (common.hasOptionItems || common.mouseIncrement <= 0.0) {
        valuePerPixel = 1.0;
    } else {
        // The range counts its whole numbers, hence the + 1. For 0 to 99 and an increment of 4 the
        // span is 25 pixels, or 4 per pixel; Shift multiplies the span by 4 again, which brings it
        // to 1 per pixel. Note that fineMultiplier is overwritten here.
        const double m = common.mouseIncrement;
        fineMultiplier = m;
        pixelSpan = (range + 1.0) / m;
        if (buttons & kShift)
            pixelSpan *= fineMultiplier;
        valuePerPixel = (range + 1.0) / pixelSpan;
    }
}

CMouseResult KnobControl::onMouseDown(CPoint& where, const CMouseButtons& buttons)
{
    if (!isActive() || !(buttons & (kLButton | kRButton)))
        return kMouseEventNotHandled;
    if (checkDefaultValue(static_cast<std::int32_t>(buttons)))
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    // The right button begins no edit; the press is claimed so that the release arrives and
    // onMouseUp can open the menu.
    if (buttons & kRButton)
        return kMouseEventHandled;
    if ((buttons & kDoubleClick) && common.textEditEnabled) {
        openTypedEntry();
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    beginEdit();
    lastPoint = CPoint(-1, -1);
    pressPoint = where;
    dragButtons = buttons;
    // Must come before computeSensitivity, so that a derived class has reset its drag state when
    // the rate is worked out.
    pressStarted();
    // For items the drag starts from an index, not from the value.
    if (common.hasOptionItems)
        dragStartValue = nearestItem(value);
    else if (common.stepped)
        dragStartValue = roundHalfDown(value);
    else
        dragStartValue = value;
    computeSensitivity(buttons);
    lastPoint = where;
    return kMouseEventHandled;
}

void KnobControl::applyDragNumber(double number, double, const CPoint&)
{
    value = static_cast<float>(number);
    bounceValue();
}

CMouseResult KnobControl::onMouseMoved(CPoint& where, const CMouseButtons& buttons)
{
    if (!isActive())
        return kMouseEventNotHandled;
    if (!(buttons & kLButton) || !isEditing() || where == lastPoint)
        return kMouseEventHandled;
    lastPoint = where;
    // Right and up both count as positive. The distance is taken from the press point rather than
    // from the last move, so rounding does not build up over a drag.
    const double delta = (where.x - pressPoint.x) + (pressPoint.y - where.y);
    if (buttons != dragButtons) {
        // The value stays where it is when a modifier changes mid-drag.
        const double old = valuePerPixel;
        computeSensitivity(buttons);
        dragButtons = buttons;
        // Moves the start so that start plus delta times rate is unchanged. With a start of 0.5,
        // 20 pixels travelled and a rate falling from 0.005 to 0.0005, the start becomes 0.59, and
        // both sums are 0.6.
        dragStartValue += delta * (old - valuePerPixel);
    }
    // An empty range moves nothing.
    if (valuePerPixel == 0.0 || emptyRange())
        return kMouseEventHandled;
    const double number = dragStartValue + delta * valuePerPixel;
    if (!std::isfinite(number))
        return kMouseEventHandled;
    const float before = value;
    if (common.hasOptionItems) {
        // The clamp does not touch dragStartValue, so a drag past the last item has to come back
        // the same way before the item changes. Truncation keeps an index until the next whole
        // number is reached.
        const double i = std::trunc(std::clamp(number, displayMin, displayMax));
        if (i >= 0 && i < double(common.optionItems.size()))
            value = static_cast<float>(common.optionItems[std::size_t(i)].value);
    } else {
        applyDragNumber(number, delta, where);
    }
    if (value != before && listener)
        listener->valueChanged(this);
    if (isDirty())
        invalid();
    return kMouseEventHandled;
}

CMouseResult KnobControl::onMouseUp(CPoint& where, const CMouseButtons& buttons)
{
    if (!isActive())
        return kMouseEventNotHandled;
    // Runs for either button and before endEdit, so derived drag state is already reset when the
    // edit closes.
    released();
    if (buttons & kLButton) {
        endEdit(true);
        return kMouseEventHandled;
    }
    if (auto* parent = dynamic_cast<CViewContainer*>(getParentView()))
        openMenu(this, where, menuTag(), parent, getFrame());
    return kMouseEventHandled;
}

// Shared by wheel and keys. An increment of 4 steps by 4, or by 1 when fine; an increment below 1
// steps by 1 either way, and so do items and stepped knobs without an increment.
void KnobControl::applyStep(double distance, bool fine)
{
    double step = getWheelInc(), fineFactor = getFineFactor();
    if (common.hasOptionItems || (common.stepped && common.mouseIncrement <= 0.0)) {
        step = fineFactor = 1.0;
    } else if (common.stepped) {
        const double m = common.mouseIncrement;
        step = m < 1.0 ? 1.0 : m;
        fineFactor = m < 1.0 ? 1.0 : 1.0 / m;
    }
    const double start = common.hasOptionItems ? double(nearestItem(value)) : double(value);
    const double number = start + distance * step * (fine ? fineFactor : 1.0);
    if (!std::isfinite(number))
        return;
    if (common.hasOptionItems) {
        const double i = std::trunc(std::clamp(number, displayMin, displayMax));
        if (i >= 0 && i < double(common.optionItems.size()))
            value = static_cast<float>(common.optionItems[std::size_t(i)].value);
        return;
    }
    value = static_cast<float>(number);
    bounceValue();
}

// Returns 1 once the turn is taken, even if the value did not move, and 0 when it is left to
// others. An edit is opened only after a real change, so a turn against the end of the range
// reports nothing.
std::int32_t KnobControl::onWheel(const CPoint&, std::int32_t axis, float distance, const CMouseButtons& buttons)
{
    if (!isActive() || axis != 1)
        return 0;
    // An empty range turns nowhere.
    if (emptyRange())
        return 1;
    const float before = value;
    applyStep(distance, (buttons & kShift) != 0);
    if (value != before && listener) {
        beginEdit();
        listener->valueChanged(this);
        endEdit(wheelReleasesFocus());
        invalid();
    }
    return 1;
}

std::int32_t KnobControl::onKeyDown(CKeyCode& key)
{
    if (!isActive())
        return -1;
    double distance = 0;
    // Code 4 opens the typed entry, 11 and 14 step down, and 12 and 13 step up. For other codes -1
    // leaves the key unhandled.
    switch (key.virt) {
    case 4:
        openTypedEntry();
        return 1;
    case 11:
    case 14:
        distance = -1;
        break;
    case 12:
    case 13:
        distance = 1;
        break;
    default:
        return -1;
    }
    if (emptyRange())
        return 1;
    const float before = value;
    applyStep(distance, (key.modifier & 1) != 0);
    if (value != before && listener) {
        beginEdit();
        listener->valueChanged(this);
        // A knob that keeps the keyboard focus keeps it through the edit.
        endEdit(!wantsFocus());
        invalid();
    }
    return 1;
}

// The pointer alone is not enough: notify takes the view off the frame but keeps typedEntry until
// the next opening or the destructor.
bool KnobControl::typedEntryOpen() const { return typedEntry && typedEntry->isAttached(); }

void KnobControl::openTypedEntry()
{
    CFrame* frame = getFrame();
    if (!frame)
        return;
    if (typedEntry) {
        // One still open ends first, as if it had lost the focus.
        CNumEdit* old = typedEntry;
        if (old->isAttached())
            old->looseFocus();
        // looseFocus can call back into notify, so the member is checked again before it is
        // released. The listener is cleared before the removal, so that taking the view away
        // cannot end the entry a second time.
        if (typedEntry == old) {
            typedEntry = nullptr;
            old->setEditListener(nullptr);
            if (old->isAttached())
                frame->removeView(old, true, true);
            old->dropReference();
        }
    }
    CRect r = typedEntryRect();
    CPoint topLeft(getViewSize().left, getViewSize().top);
    // The entry becomes a child of the frame, not of the knob's parent, so its rect is shifted by
    // the difference between the two coordinate systems. A left edge of 10 that lies at 110 in the
    // frame shifts it by 100.
    localToFrame(topLeft);
    r.offset(topLeft.x - getViewSize().left, topLeft.y - getViewSize().top);
    auto* edit = new CNumEdit(r, nullptr, 0, common.stepped ? "%.0f" : "%.2f", nullptr, 1.0, 0.0, 0);
    auto [low, high] = entryRange(common.formatKind, displayMin, displayMax, common.offset, common.factor);
    edit->setMin(low);
    edit->setMax(high);
    if (common.textEditFont)
        edit->setFont(common.textEditFont);
    prepareTypedEntry(*edit, common.textEditFontColor, common.textEditBackColor);
    // entryRange was given item indices; a typed number is an item value, so the limits are
    // replaced.
    if (common.hasOptionItems) {
        edit->setMin(getMin());
        edit->setMax(getMax());
    }
    double start = toEntryNumber(common.formatKind, value, common.offset, common.factor);
    if (!std::isfinite(start))
        start = edit->getMin();
    // std::clamp requires ordered limits, so reversed ones skip it.
    if (edit->getMin() <= edit->getMax())
        start = std::clamp(start, edit->getMin(), edit->getMax());
    edit->setValue(static_cast<float>(start));
    KnobControl* self = this;
    // Stores this knob's address in the entry, by which notify recognises its own editor.
    edit->setAttribute(kOwnerAttribute, sizeof self, &self);
    frame->addView(edit);
    edit->setEditListener(this);
    edit->takeFocus();
    // The knob's own reference keeps typedEntry valid after the frame has let the view go.
    edit->addReference();
    typedEntry = edit;
    frame->setFocusView(edit);
    invalid();
}

// Handles the loss of focus by the knob's menu or by its typed entry and passes everything else to
// CControl. An entry counts as its own only if the stored owner is this knob.
std::int32_t KnobControl::notify(CBaseObject* sender, CMessage message)
{
    if (message != kMsgLooseFocus || !sender)
        return CControl::notify(sender, message);
    if (auto* menu = dynamic_cast<COptionMenu2*>(sender); menu && menu == heldMenu()) {
        applyMenuChoice(menuTag());
        return 1;
    }
    auto* edit = dynamic_cast<CNumEdit*>(sender);
    KnobControl* owner = nullptr;
    std::int32_t size = 0;
    if (!edit || !edit->getAttribute(kOwnerAttribute, sizeof owner, &owner, size) || size != sizeof owner ||
        owner != this)
        return CControl::notify(sender, message);
    // The number and the cancel state are read before the entry is removed from the frame.
    double n = edit->getValue();
    const bool cancelled = edit->wasCancelled();
    if (CFrame* frame = getFrame()) {
        frame->setFocusView(nullptr);
        frame->removeView(edit, true, true);
    }
    // A cancelled entry leaves the value alone and reports no edit, but still hands the keyboard
    // back to a knob that wants it.
    if (cancelled) {
        if (wantsFocus())
            if (CFrame* frame = getFrame())
                frame->setFocusView(this);
        invalid();
        return 1;
    }
    // Snapping happens on the typed number, before it is converted back: 14 among items 0, 10 and
    // 20 becomes 10, and 2.5 on a stepped knob becomes 2.
    if (common.hasOptionItems && !common.optionItems.empty())
        n = common.optionItems[nearestItem(n)].value;
    else if (common.stepped)
        n = roundHalfDown(n);
    const double v = fromEntryNumber(common.formatKind, n, common.offset, common.factor);
    if (std::isfinite(v)) {
        value = static_cast<float>(v);
        if (listener) {
            beginEdit();
            listener->valueChanged(this);
            endEdit(true);
        }
    }
    setDirty(true);
    if (isDirty())
        invalid();
    if (wantsFocus())
        if (CFrame* frame = getFrame())
            frame->setFocusView(this);
    return 1;
}

void KnobControl::setModValue(float m)
{
    if (!common.hasOptionItems) {
        CControl::setModValue(m);
        return;
    }
    // NaN would pass through std::clamp unchanged and then differ from every stored value, so it
    // is dropped first. With four items, 7 is stored as 3.
    if (std::isnan(m))
        return;
    const float clamped = std::clamp(m, static_cast<float>(displayMin), static_cast<float>(displayMax));
    if (clamped == modValue)
        return;
    modValue = clamped;
    if (valueListener)
        valueListener->modValueChanged(this);
    setDirty(true);
}

void KnobControl::takeFocus()
{
    if (!common.wantsFocus)
        return;
    // Focus is recorded in the hover flag itself, so that flag cannot tell a focused knob from one
    // under the pointer.
    m_mouseOver = true;
    invalid();
}

void KnobControl::looseFocus()
{
    if (!common.wantsFocus)
        return;
    m_mouseOver = false;
    invalid();
}

std::string KnobControl::describe() const
{
    std::ostringstream out;
    out << "range=" << getMin() << "," << getMax() << " stepped=" << (common.stepped ? 1 : 0)
        << " unipolar=" << (common.unipolar ? 1 : 0) << " format=" << common.formatKind;
    if (common.hasOptionItems) {
        char shown[kKnobTextBytes];
        valueText(getValue(), shown, "%.2f");
        out << " items=" << common.optionItems.size() << " shows=" << shown;
    }
    // A knob without a usable increment holds a value of 0 or below here, so the entry is left
    // out.
    if (common.mouseIncrement > 0)
        out << " increment=" << common.mouseIncrement;
    return out.str();
}
