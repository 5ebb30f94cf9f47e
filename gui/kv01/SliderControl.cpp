/*
 * Runs a vertical slider: it converts between value and knob position, and takes new values from
 * drags, track clicks, the wheel, keys, a menu and a typed-entry field. The drag, wheel and key
 * handlers keep the old value, write the new one, pass it through bounceValue and roundStepped,
 * and let changed() tell the listener and redraw. A drag is one edit, opened in onMouseDown and
 * closed in onMouseUp, while a wheel or key step that changes the value is an edit of its own. The
 * typed field is opened by openValueEditor, and its result comes back through notify when it loses
 * the focus.
 */
#include "SliderControl.h"

#include "CDragLabel.h"
#include "CFontDesc.h"
#include "CFrame.h"
#include "CNumEdit.h"
#include "COptionMenu2.h"
#include "CViewContainer.h"
#include "CheckedFormat.h"
#include "KnobValueText.h"

#include <TVK/Strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

SliderControl::SliderControl(const SliderCommonSettings& settings, CControlListener* l, std::int64_t t)
    : CControl(settings.viewRect, l, t), common(settings)
{
    if (!std::isfinite(common.vmin))
        common.vmin = 0.0;
    // Has to follow the check of vmin, since it falls back to it. The result is an empty range,
    // which norm and emptyTravel answer without dividing by zero.
    if (!std::isfinite(common.vmax))
        common.vmax = common.vmin;
    if (!std::isfinite(common.keysMultiplier))
        common.keysMultiplier = 1.0;
    if (!std::isfinite(common.knob_pickingTolerance))
        common.knob_pickingTolerance = 0.0;
    setMin(common.vmin);
    setMax(common.vmax);
    defaultValue = static_cast<float>(common.vdefault);
    value = defaultValue;
    displayMin = common.vmin;
    displayMax = common.vmax;
    // Option items force whole steps and a display range of item indices: four items give 0..3.
    // The control's own minimum and maximum stay as set above.
    if (common.hasOptionItems) {
        common.stepped = true;
        displayMin = 0.0;
        displayMax = common.optionItems.empty() ? 0.0 : double(common.optionItems.size() - 1);
        // The map is sorted by item value, so its first and last keys are the smallest and largest
        // value. They bound the typed entry.
        if (!common.optionIndexByValue.empty()) {
            optionMin = common.optionIndexByValue.begin()->first;
            optionMax = common.optionIndexByValue.rbegin()->first;
        }
    }
    // A file's printf format that would read what it was not given: the kind-0 text,
    // and one "E:" line now, at build.
    if (common.formatKind == kKnobFormatPrintf && !isCheckedFormat(common.formatText)) {
        formatChecked(common.formatText, 0.0);
        common.formatKind = kKnobFormatNone;
        common.formatText.clear();
    }
    if (!common.textEdit_font)
        common.textEdit_font = kFont9;
    // The font is held for the slider's lifetime and given back in the destructor, so the fallback
    // font has to be chosen before this line.
    common.textEdit_font->addReference();
    pickingTolerance = common.knob_pickingTolerance;
    setHoverTracking(true);
}

SliderControl::~SliderControl()
{
    // The field can outlive the slider in the frame, so it must stop pointing here before the
    // reference taken in openValueEditor is dropped.
    if (valueEditor) {
        valueEditor->setEditListener(nullptr);
        valueEditor->dropReference();
    }
    common.textEdit_font->dropReference();
}

// Fraction of the range at v, with 0 for an empty or reversed range or a number that is not
// finite. It does not clamp: a v outside the range gives a result outside 0..1.
double SliderControl::norm(double v) const
{
    const double range = getMax() - getMin();
    if (!std::isfinite(range) || !(range > 0.0) || !std::isfinite(v))
        return 0.0;
    return (v - getMin()) / range;
}

bool SliderControl::emptyTravel() const
{
    const double range = getMax() - getMin();
    const double travel = trackHeight() - knobSize().y;
    // The negated comparisons also catch NaN. Both mouse conversions ask this first, because they
    // divide by the track or travel height and scale by the range.
    return !std::isfinite(range) || !(range > 0.0) || !std::isfinite(travel) || !(travel > 0.0);
}

double SliderControl::knobTop(double v) const
{
    const double kh = knobSize().y;
    // A knob as tall as its track (or taller) rests at the bottom.
    const double travel = std::max(0.0, trackHeight() - kh);
    // y grows downward, so the knob's top lies its own height plus the travelled part above the
    // track's bottom. With a track of 200, a knob of 20 and norm 0.5 that is 0.5 x 180 + 20 = 110
    // above it.
    return trackBottom() - (norm(v) * travel + kh);
}

double SliderControl::fillFraction() const
{
    if (!common.hasOptionItems)
        return norm(value);
    // With option items the fraction runs over the item indices: value 1 among four items gives
    // 1/3. A single item has no span and gives 0.
    const double span = displayMax - displayMin;
    if (!(span > 0.0) || !std::isfinite(value))
        return 0.0;
    return (value - displayMin) / span;
}

void SliderControl::roundStepped()
{
    if (!common.stepped || !std::isfinite(value))
        return;
    const double v = value;
    const double low = std::floor(v), high = std::ceil(v);
    // Ties go down, also below zero: 2.5 becomes 2 and -2.5 becomes -3.
    value = static_cast<float>(v - low <= high - v ? low : high);
}

unsigned SliderControl::nearestOption(double x) const
{
    const auto& index = common.optionIndexByValue;
    if (index.empty())
        return 0;
    // NaN has no place in the map's order, so it is sent to the end and gives the last item, as
    // does a number above the largest key.
    auto it = std::isnan(x) ? index.end() : index.lower_bound(x);
    if (it == index.end())
        return std::prev(it)->second;
    if (it->first == x || it == index.begin())
        return it->second;
    auto before = std::prev(it);
    // Between two keys the nearer one wins and a tie takes the lower: with keys 0 and 10, 5 gives
    // the item of 0 and 6 that of 10.
    return (x - before->first) <= (it->first - x) ? before->second : it->second;
}

double SliderControl::continuousNumber(double x) const
{
    if (common.offset != 0.0 || common.factor != 1.0)
        return x * common.factor + common.offset;
    return x;
}

std::string SliderControl::valueText(double x) const
{
    // Zero-filled because formatValueText may leave the buffer alone, and the text must then be
    // empty.
    char out[kKnobTextBytes] = {};
    if (common.formatKind != kKnobFormatNone) {
        // "FORMAT_FACTOROFFSET" has no format text of its own: an empty text.
        if ((common.formatKind == kKnobFormatPrintf || common.formatKind == kKnobFormatFactorOffset) &&
            common.formatText.empty())
            return {};
        formatValueText(common.formatKind, out, common.formatText,
                        valueTextNumber(common.formatKind, x, common.offset, common.factor));
        return out;
    }
    if (!common.stepped) {
        std::snprintf(out, sizeof out, "%.2f", continuousNumber(x));
        return out;
    }
    if (common.hasOptionItems && !common.optionItems.empty())
        return common.optionItems[nearestOption(x)].name.substr(0, kKnobTextBytes - 1);
    // No integer text for a number an int cannot hold.
    if (std::isfinite(x) && std::fabs(x) < 2147483648.0)
        std::snprintf(out, sizeof out, "%d", static_cast<int>(x));
    return out;
}

void SliderControl::invalid()
{
    // Clearing the dirty flag after asking for the redraw keeps a later isDirty() test from asking
    // again for the same change.
    invalidRect(getViewSize());
    setDirty(false);
}

// Tells the listener only if the value differs from before, but redraws whenever the slider is
// dirty. Drags pass wrapInEdit as false because onMouseDown has already opened their edit; the
// wheel and keys pass true.
void SliderControl::changed(float before, bool wrapInEdit, bool endRelease)
{
    if (value != before && listener) {
        if (wrapInEdit)
            beginEdit();
        listener->valueChanged(this);
        if (wrapInEdit)
            endEdit(endRelease);
    }
    if (isDirty())
        invalid();
}

// Two answers: handled says the click belongs to the track, and the return value says that jumped
// holds a usable number. A click on an empty travel is therefore handled without a jump.
bool SliderControl::trackClick(const CPoint& where, double& jumped, bool& handled) const
{
    handled = false;
    if (!common.clickOnTrack)
        return false;
    handled = true;
    const double h = static_cast<float>(trackHeight());
    if (emptyTravel() || !(h > 0.0))
        return false;
    // Measured over the full track height: on a track of 200, a click 50 above the bottom gives a
    // quarter of the range.
    jumped = getMin() + (trackBottom() - where.y) / h * (getMax() - getMin());
    return std::isfinite(jumped);
}

CMouseResult SliderControl::onMouseDown(CPoint& where, const CMouseButtons& buttons)
{
    if (!isActive() || !(buttons & (kLButton | kRButton)))
        return kMouseEventNotHandled;
    // The right press opens no edit; it is taken here and the menu opens on release, in onMouseUp.
    if (buttons & kRButton)
        return kMouseEventHandled;
    if (checkDefaultValue(static_cast<std::int32_t>(buttons)))
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    // Comes before the knob test, so a double click on the knob opens the field instead of
    // starting a drag, and no edit is left open.
    if ((buttons & kDoubleClick) && common.textEdit_enabled) {
        openValueEditor();
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    if (!(buttons & kLButton))
        return kMouseEventNotHandled;
    const double kt = knobTop(value), tol = pickingTolerance;
    if (kt - tol <= where.y && where.y <= kt + knobSize().y + tol) {
        beginEdit();
        firstMove = true;
        // Remembers where the knob was gripped, so that it does not jump to the pointer. With a
        // tolerance of 0, a knob top at 100 and a press at 107, the offset is 7, and a move to 117
        // puts the top at 110. The anchor passed below is already a top position, which is why
        // firstMove makes the first call use an offset of 0.
        grabOffset = where.y - (kt - tol);
        CPoint anchor(where.x, kt - tol);
        return onMouseMoved(anchor, buttons);
    }
    double jumped = 0;
    bool handled = false;
    const bool jumps = trackClick(where, jumped, handled);
    if (!handled)
        return kMouseEventNotHandled;
    // The edit opens even when there is no jump, so that the endEdit on release has its partner.
    beginEdit();
    if (jumps) {
        const float before = value;
        value = static_cast<float>(jumped);
        bounceValue();
        roundStepped();
        changed(before, false, false);
    }
    return kMouseEventHandled;
}

CMouseResult SliderControl::onMouseMoved(CPoint& where, const CMouseButtons& buttons)
{
    if (!isActive())
        return kMouseEventNotHandled;
    if (!(buttons & kLButton) || !isEditing())
        return kMouseEventHandled;
    const double offset = firstMove ? 0.0 : grabOffset;
    firstMove = false;
    // An empty range or a knob that fills its track moves nothing.
    if (emptyTravel())
        return kMouseEventHandled;
    const double kh = knobSize().y;
    const double travel = static_cast<float>(trackHeight() - kh);
    // The inverse of knobTop: with the bottom at 300, a knob of 20 and a travel of 180, a top at
    // 190 gives (300 - 190 - 20) / 180 = 0.5 of the range.
    const double v = getMin() + (trackBottom() - (where.y - offset) - kh) / travel * (getMax() - getMin());
    if (!std::isfinite(v))
        return kMouseEventHandled;
    const float before = value;
    value = static_cast<float>(v);
    bounceValue();
    roundStepped();
    changed(before, false, false);
    return kMouseEventHandled;
}

CMouseResult SliderControl::onMouseUp(CPoint& where, const CMouseButtons& buttons)
{
    if (!isActive())
        return kMouseEventNotHandled;
    if (!(buttons & kLButton)) {
        if (auto* parent = dynamic_cast<CViewContainer*>(getParentView()))
            openMenu(this, where, tag, parent, getFrame());
        return kMouseEventHandled;
    }
    // No edit is open, so there is nothing to end and no spring return.
    if (!isEditing())
        return kMouseEventHandled;
    // The return to the default happens before endEdit, so the listener gets it inside the same
    // edit as the drag.
    if (common.spring_mode) {
        const float before = value;
        value = getDefaultValue();
        if (value != before && listener)
            listener->valueChanged(this);
        invalid();
    }
    endEdit(true);
    return kMouseEventHandled;
}

std::int32_t SliderControl::onWheel(const CPoint&, std::int32_t axis, float distance, const CMouseButtons& buttons)
{
    if (!isActive() || axis != 1 || !common.enable_mousewheel)
        return 0;
    double step = getWheelInc(), fine = getFineFactor();
    // Stepped sliders move by keysMultiplier, and Shift brings that back to 1: a multiplier of 5
    // gives 5 x 0.2 = 1. The test for 0 avoids the division. onKeyDown uses the same rule.
    if (common.stepped) {
        step = common.keysMultiplier;
        fine = common.keysMultiplier == 1.0 || common.keysMultiplier == 0.0 ? 1.0 : 1.0 / common.keysMultiplier;
    }
    const float before = value;
    const float increment = static_cast<float>(step * ((buttons & kShift) ? fine : 1.0) * distance);
    if (std::isfinite(increment)) {
        value += increment;
        bounceValue();
        roundStepped();
    }
    if (value != before) {
        changed(before, true, !isMouseOver());
        invalid();
    }
    return 1;
}

std::int32_t SliderControl::onKeyDown(CKeyCode& key)
{
    if (!isActive() || !common.enable_keys)
        return -1;
    double direction = 0;
    switch (key.virt) {
    case 4:
        if (!returnOpensEditor() || !common.textEdit_enabled)
            return -1;
        openValueEditor();
        return 1;
    case 11:
    case 14:
        direction = -1;
        break;
    case 12:
    case 13:
        direction = 1;
        break;
    default:
        return -1;
    }
    double step = getWheelInc(), fine = getFineFactor();
    if (common.stepped) {
        step = common.keysMultiplier;
        fine = common.keysMultiplier == 1.0 || common.keysMultiplier == 0.0 ? 1.0 : 1.0 / common.keysMultiplier;
    }
    const float before = value;
    const float increment = static_cast<float>(direction * ((key.modifier & 1) ? fine * step : step));
    if (std::isfinite(increment)) {
        value += increment;
        bounceValue();
        roundStepped();
    }
    // At the end of the range the key still counts as handled, but no edit is sent.
    if (value == before)
        return 1;
    changed(before, true, !keepsFocus());
    invalid();
    return 1;
}

// The pointer is kept after the field has left the frame, so being attached is what decides.
bool SliderControl::valueEditorOpen() const { return valueEditor && valueEditor->isAttached(); }

void SliderControl::openValueEditor()
{
    CFrame* frame = getFrame();
    if (!frame)
        return;
    if (valueEditor) {
        // The old field is cut off from the slider before it is removed, so that its removal
        // cannot come back through notify as a typed value.
        CNumEdit* old = valueEditor;
        valueEditor = nullptr;
        old->setEditListener(nullptr);
        if (old->isAttached())
            frame->removeView(old, true, true);
        old->dropReference();
    }
    CRect r = valueEditorRect();
    // The rectangle is in the view's coordinates; it is shifted by the distance the view's corner
    // moves when converted to the frame.
    CPoint topLeft(getViewSize().left, getViewSize().top);
    localToFrame(topLeft);
    r.offset(topLeft.x - getViewSize().left, topLeft.y - getViewSize().top);
    const char* format = common.hasOptionItems ? "%.1f" : common.stepped ? "%.0f" : "%.2f";
    auto* edit = new CNumEdit(r, nullptr, 0, format, nullptr, 1.0, 0.0, 0);
    edit->setMin(getMin());
    edit->setMax(getMax());
    if (common.hasOptionItems) {
        edit->setMin(optionMin);
        edit->setMax(optionMax);
    } else {
        // The bounds are in the units of the typed number. For the linear dB kinds, 0..1 becomes
        // minus infinity..0, and the open lower bound lets the -9999 for silence stand.
        auto [low, high] = entryRange(common.formatKind, displayMin, displayMax, common.offset, common.factor);
        // A range that is not finite (log of 0) leaves the bound open at the far end.
        edit->setMin(std::isfinite(low) ? low : -1e300);
        edit->setMax(std::isfinite(high) ? high : 1e300);
    }
    edit->setFont(common.textEdit_font);
    prepareTypedEntry(*edit, common.textEdit_fontColor, common.textEdit_backColor);
    double start = value;
    if (common.hasOptionItems && !common.optionItems.empty()) {
        double named = 0;
        // The field opens on the number read from the item's name, not on its index; an empty name
        // or a number that is not finite gives 0.
        const std::string& name = common.optionItems[nearestOption(value)].name;
        const char* end = nullptr;
        named = name.empty() ? 0.0 : parseNumberText(name.c_str(), &end);
        start = std::isfinite(named) ? named : 0.0;
    } else {
        start = toEntryNumber(common.formatKind, value, common.offset, common.factor);
    }
    if (!std::isfinite(start))
        start = edit->getMin();
    edit->setValue(static_cast<float>(start));
    SliderControl* self = this;
    // The field carries its slider's address, which notify compares with itself to know its own
    // field.
    edit->setAttribute(kOwnerAttribute, sizeof self, &self);
    frame->addView(edit);
    edit->setEditListener(this);
    edit->takeFocus();
    // A reference of the slider's own, apart from the frame's, so valueEditor stays valid after
    // the field is removed.
    edit->addReference();
    valueEditor = edit;
    frame->setFocusView(edit);
    invalid();
}

std::int32_t SliderControl::notify(CBaseObject* sender, CMessage message)
{
    if (message != kMsgLooseFocus || !sender)
        return CControl::notify(sender, message);
    if (auto* menu = dynamic_cast<COptionMenu2*>(sender); menu && menu == heldMenu()) {
        applyMenuChoice(tag);
        return 1;
    }
    auto* edit = dynamic_cast<CNumEdit*>(sender);
    SliderControl* owner = nullptr;
    std::int32_t size = 0;
    if (!edit || !edit->getAttribute(kOwnerAttribute, sizeof owner, &owner, size) || size != sizeof owner ||
        owner != this)
        return CControl::notify(sender, message);
    // The number and the cancel state are read before the field is taken out of the frame.
    double x = edit->getValue();
    const bool cancelled = edit->wasCancelled();
    if (CFrame* frame = getFrame()) {
        frame->setFocusView(nullptr);
        frame->removeView(edit, true, true);
    }
    if (cancelled) {
        editorClosed();
        invalid();
        if (keepsFocus())
            if (CFrame* frame = getFrame())
                frame->giveFocusTo(this);
        return 1;
    }
    double v = x;
    if (common.hasOptionItems && !common.optionItems.empty()) {
        v = common.optionItems[nearestOption(x)].value;
    } else {
        // The typed number is rounded in its own units, before the conversion back: 2.5 becomes 2.
        if (common.stepped && std::isfinite(x)) {
            const double low = std::floor(x), high = std::ceil(x);
            x = x - low <= high - x ? low : high;
        }
        v = fromEntryNumber(common.formatKind, x, common.offset, common.factor);
    }
    if (std::isfinite(v)) {
        value = static_cast<float>(v);
        bounceValue();
        // Not compared with the old value: a typed number that changes nothing is still sent as a
        // complete edit.
        if (listener) {
            beginEdit();
            listener->valueChanged(this);
            endEdit(true);
        }
    }
    editorClosed();
    setDirty(true);
    if (isDirty())
        invalid();
    if (keepsFocus())
        if (CFrame* frame = getFrame())
            frame->giveFocusTo(this);
    return 1;
}

void SliderControl::setModValue(float m)
{
    if (!common.hasOptionItems) {
        CControl::setModValue(m);
        return;
    }
    // std::clamp would let NaN through, and NaN never equals modValue, so it would be stored and
    // announced.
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

// For a continuous slider at 0.5 on 0..1, without a format or scaling, this gives range=0,1
// stepped=0 format=0 text="0.50".
std::string SliderControl::describe() const
{
    std::ostringstream out;
    out << "range=" << getMin() << "," << getMax() << " stepped=" << (common.stepped ? 1 : 0)
        << " format=" << common.formatKind;
    if (common.hasOptionItems)
        out << " items=" << common.optionItems.size();
    out << " text=\"" << valueText(value) << "\"";
    return out.str();
}
