/*
 * Draws a family of clickable controls as filled shapes and turns mouse, wheel and key input into
 * value changes for a listener. Each control copies its settings at construction and keeps a
 * pressed flag between mouse down and mouse up; draw picks the colours mainly from that flag and
 * the hover state. Momentary buttons send 1 and drop back to 0, while the on/off button and the
 * loop transport button keep their value. Where a button has a menu, mouse up opens it, and the
 * choice is applied later, when notify hears that the menu lost focus.
 */
#include "KV01Buttons.h"

#include "CBitmap.h"
#include "CDrawContext.h"
#include "CFontDesc.h"
#include "CFrame.h"
#include "COptionMenu2.h"
#include "CViewContainer.h"

#include <cmath>
#include <cstring>
#include <sstream>

namespace {

// Compares the characters rather than the pointers, since equal class names may sit at different
// addresses.
bool named(const char* className, const char* own) { return std::strcmp(className, own) == 0; }

// beginEdit, valueChanged, endEdit: how every button reports its value.
void sendValue(CControl* control, CControlListener* listener, bool releaseFocus = true)
{
    // The listener receives only the control, so value must already be set when this is called.
    // The edit is opened and closed even without a listener, which keeps the two calls paired.
    control->beginEdit();
    if (listener)
        listener->valueChanged(control);
    control->endEdit(releaseFocus);
}

// Tests one bit, so a left click still counts when other flags are set beside it.
bool leftButton(const CMouseButtons& buttons) { return (buttons & kLButton) != 0; }

// Gives null when there is no parent or the parent is not a container; callers then open no menu.
CViewContainer* parentContainer(CView* view) { return dynamic_cast<CViewContainer*>(view->getParentView()); }

// Moves a relative rectangle to the top-left of another and keeps its size. For example (2, 3, 12,
// 9) moved by a view starting at (100, 50) becomes (102, 53, 112, 59).
CRect offsetBy(CRect r, const CRect& by)
{
    r.offset(by.left, by.top);
    return r;
}

std::string colourText(const CColor& c)
{
    // The text needs ten bytes: the hash sign, eight hex digits and the terminator. Red 255 with
    // alpha 255 gives #FF0000FF.
    char text[16];
    std::snprintf(text, sizeof text, "#%02X%02X%02X%02X", c.red, c.green, c.blue, c.alpha);
    return text;
}

// The learn display: the third mark, the selection, else the plain learnable colour.
CColor learnColour(const CControl& control, const CFrame& frame)
{
    // Assigned is tested before selected, so a control that is both shows the third colour.
    if (control.isLearnAssigned())
        return frame.getThemeColor3();
    if (control.isLearnSelected())
        return frame.getThemeColor2();
    return frame.getThemeColor1();
}

} // namespace

// ---- KV01Button ----

KV01Button::KV01Button(const KV01ButtonSettings& settings, CControlListener* l, std::int64_t t)
    : CControl(settings.size, l, t), s(settings), scaledSize(settings.size)
{
    // The choice between the plain and the HL colours in draw rests on isMouseOver, so the button
    // asks for hover tracking.
    setHoverTracking(true);
}

bool KV01Button::isTypeOf(const char* className) const
{
    return named(className, "KV01Button") || CControl::isTypeOf(className);
}

void KV01Button::setScaleFactor(double factor)
{
    CControl::setScaleFactor(factor);
    // Read after the base call, so that the copy holds the size that call leaves behind.
    scaledSize = getViewSize();
}

void KV01Button::invalid()
{
    // The whole view is queued for redrawing here, so the dirty flag has nothing left to ask for
    // and is cleared.
    invalidRect(getViewSize());
    setDirty(false);
}

void KV01Button::draw(CDrawContext* context)
{
    const bool over = isMouseOver();
    CColor c = over ? s.offColorHL : s.offColor;
    // Inactive wins over pressed, and pressed wins over the resting colour. Hover only picks
    // between the two shades of the pressed and resting states.
    if (!isActive())
        c = s.disabledColor;
    else if (pressed)
        c = over ? s.pushedColorHL : s.pushedColor;
    context->setFillColor(c);
    // Style 1 fills without an outline, so the frame colour of the context plays no part.
    context->drawRoundRect(getViewSize(), 1, s.roundedRatio);
    setDirty(false);
}

CMouseResult KV01Button::onMouseDown(CPoint&, const CMouseButtons& buttons)
{
    if (!isActive() || !leftButton(buttons))
        return kMouseEventNotHandled;
    pressed = true;
    invalid();
    return kMouseEventHandled;
}

CMouseResult KV01Button::onMouseUp(CPoint&, const CMouseButtons&)
{
    if (!isActive())
        return kMouseEventNotHandled;
    // The listener sees value 1 while pressed is still true. Value then returns to 0, and the
    // listener hears of that only when fireValueChanged0 is set; otherwise the reset is silent.
    value = 1.0f;
    sendValue(this, listener);
    pressed = false;
    value = 0.0f;
    if (s.fireValueChanged0)
        sendValue(this, listener);
    invalid();
    return kMouseEventHandled;
}

CMouseResult KV01Button::onMouseMoved(CPoint&, const CMouseButtons&)
{
    return isActive() ? kMouseEventHandled : kMouseEventNotHandled;
}

std::string KV01Button::describeState() const { return pressed ? "pressed=1" : "pressed=0"; }

// ---- KV01OnOffButton ----

KV01OnOffButton::KV01OnOffButton(const KV01OnOffButtonSettings& settings, CControlListener* l, std::int64_t t)
    : CControl(settings.size, l, t), s(settings)
{
    // An empty button rectangle stands for the whole control. It starts at 0, 0 because it is
    // relative: a control at (100, 50, 140, 70) gets the button (0, 0, 40, 20), and absButton
    // becomes (100, 50, 140, 70).
    if (s.button.isEmpty())
        s.button = CRect(0, 0, s.size.getWidth(), s.size.getHeight());
    if (!s.labelFont)
        s.labelFont = kFont12;
    defaultValue = s.vdefault;
    value = s.vdefault;
    setWantsFocus(s.wantsFocus);
    // A button that ignores the mouse is not tracked for hover either.
    setHoverTracking(s.mouseEnabled);
    absButton = offsetBy(s.button, getViewSize());
    scaledLabel = s.label;
}

bool KV01OnOffButton::isTypeOf(const char* className) const
{
    return named(className, "KV01OnOffButton") || CControl::isTypeOf(className);
}

bool KV01OnOffButton::isOn() const
{
    // The exact match is a shortcut; any other value belongs to the nearer end. With on at 1 and
    // off at 0, 0.6 is on because 0.4 is less than 0.6, while 0.5 is a tie and counts as off.
    const double v = value;
    if (v == s.onValue)
        return true;
    const float toOn = std::fabs(float(v - s.onValue));
    const float toOff = std::fabs(float(v - s.offValue));
    return toOn < toOff;
}

// Whatever is not exactly offValue goes to offValue, so with 0 and 1 a value of 0.7 becomes 0 and
// only 0 becomes 1. Sending and redrawing are left to the caller.
void KV01OnOffButton::toggle() { value = float(double(value) == s.offValue ? s.onValue : s.offValue); }

void KV01OnOffButton::send(bool releaseFocus) { sendValue(this, listener, releaseFocus); }

void KV01OnOffButton::setScaleFactor(double factor)
{
    // The base call comes first, since the view size read next depends on it. The button is scaled
    // while still relative and moved afterwards; the other order would scale its position too.
    // Button (2, 2, 12, 12) at factor 2 in a view at (100, 50) becomes (104, 54, 124, 74). The
    // label stays relative, and draw moves it.
    CControl::setScaleFactor(factor);
    const CRect size = getViewSize();
    absButton = offsetBy(s.button.scaled(factor), size);
    scaledLabel = s.label.scaled(factor);
}

void KV01OnOffButton::invalid()
{
    invalidRect(getViewSize());
    setDirty(false);
}

void KV01OnOffButton::draw(CDrawContext* context)
{
    const bool over = isMouseOver();
    CColor face = over ? s.offColorHL : s.offColor;
    CColor text = over ? s.labelColorOffHL : s.labelColorOff;
    // The order sets the priority: inactive, then pushed, then on. A pushed face keeps the off
    // colour for its label, since that branch leaves text alone.
    if (!isActive()) {
        face = s.disabledColor;
        text = s.labelColorDisabled;
    } else if (s.pushedMode && pressed) {
        face = over ? s.pushedColorHL : s.pushedColor;
    } else if (isOn()) {
        face = over ? s.onColorHL : s.onColor;
        text = over ? s.labelColorOnHL : s.labelColorOn;
    }
    const CRect size = getViewSize();
    context->setFillColor(face);
    context->drawRoundRect(offsetBy(s.button.scaled(getScaleFactor()), size), 1, s.roundedRatio);
    if (isModValueShown()) {
        // Only a modValue equal to onValue takes the on colours here; the nearest-end rule of isOn
        // is not used.
        CColor mod = double(modValue) == s.onValue ? (over ? s.modOnColorHL : s.modOnColor)
                                                   : (over ? s.modOffColorHL : s.modOffColor);
        // The layer is inset on every side by the scaled margin, so the face stays visible around
        // it as a rim. A margin of 2 at scale 1.5 leaves 3 on each side.
        const double in = s.modMargin * getScaleFactor();
        const CRect r(absButton.left + in, absButton.top + in, absButton.right - in, absButton.bottom - in);
        context->setFillColor(mod);
        context->drawRoundRect(r, 1, s.roundedRatio);
    }
    setDirty(false);
    // The label is drawn last so that neither the face nor the modulation layer covers it.
    if (!s.labelText.empty()) {
        context->setFont(s.labelFont);
        context->setFontColor(text);
        context->drawTextInRect(s.labelText.c_str(), offsetBy(scaledLabel, size));
    }
}

void KV01OnOffButton::drawBoundaries(CDrawContext* context, const CRect& updateRect, std::int32_t mode)
{
    CControl::drawBoundaries(context, updateRect, mode);
    CFrame* frame = getFrame();
    // The frame supplies the theme colours, so without one nothing can be lit. Controls that do
    // not take input are not offered for learning.
    if (mode != 1 || !frame || !usable() || !isLearnable())
        return;
    context->setFillColor(learnColour(*this, *frame));
    context->drawRoundRect(absButton, 1, s.roundedRatio);
}

CMouseResult KV01OnOffButton::onMouseDown(CPoint&, const CMouseButtons& buttons)
{
    if (!usable() || !(buttons & (kLButton | kRButton)))
        return kMouseEventNotHandled;
    // A right press changes nothing but is still claimed, because the menu is opened from its
    // release in onMouseUp.
    if (!leftButton(buttons))
        return kMouseEventHandled;
    if (s.pushedMode) {
        pressed = true;
        invalid();
    }
    // The value flips on the press. With holdMode the edit begun here stays open until onMouseUp
    // ends it, so press and release form a single edit; without it the edit closes at once.
    if (s.changeOnDown) {
        toggle();
        beginEdit();
        if (listener)
            listener->valueChanged(this);
        invalid();
        if (!s.holdMode)
            endEdit(true);
    }
    return kMouseEventHandled;
}

CMouseResult KV01OnOffButton::onMouseUp(CPoint& where, const CMouseButtons& buttons)
{
    if (!usable())
        return kMouseEventNotHandled;
    // A release without the left button leaves the value alone and only opens the menu.
    if (!leftButton(buttons)) {
        if (auto* parent = parentContainer(this))
            openMenu(this, where, getTag(), parent, getFrame());
        return kMouseEventHandled;
    }
    // In this mode the press has already flipped the value, so a second toggle here would undo it.
    // Only an edit left open by holdMode remains to be closed.
    if (s.changeOnDown) {
        if (s.holdMode)
            endEdit(true);
    } else {
        toggle();
        // The preference is stored before the listener is told, so a listener that reads it back
        // finds the new setting. The cast drops any fraction: 1.0 is stored as 1.
        if (s.prefBound && s.prefs)
            s.prefs->setIntPref(s.prefLevel, s.prefDomain, s.prefName, std::int32_t(value));
        send(true);
    }
    pressed = false;
    invalid();
    return kMouseEventHandled;
}

CMouseResult KV01OnOffButton::onMouseMoved(CPoint&, const CMouseButtons&)
{
    return usable() ? kMouseEventHandled : kMouseEventNotHandled;
}

CMouseResult KV01OnOffButton::onMouseExited(CPoint& where, const CMouseButtons& buttons)
{
    CControl::onMouseExited(where, buttons);
    // Leaving the button takes back only the pushed look; value is not touched.
    if (pressed && s.pushedMode) {
        pressed = false;
        invalid();
    }
    return kMouseEventHandled;
}

std::int32_t KV01OnOffButton::onWheel(const CPoint&, std::int32_t axis, float, const CMouseButtons&)
{
    // Zero reports the event as unused. Distance and direction are ignored, so each accepted wheel
    // event flips the button once, whichever way it turns.
    if (!usable() || !s.wheelEnabled || axis != 1)
        return 0;
    toggle();
    send(true);
    invalid();
    return 1;
}

std::int32_t KV01OnOffButton::onKeyDown(CKeyCode& key)
{
    // The four codes 11 to 14 all do the same thing, a toggle. Any other key returns -1, meaning
    // not handled.
    if (!usable() || key.virt < 11 || key.virt > 14)
        return -1;
    toggle();
    beginEdit();
    if (listener)
        listener->valueChanged(this);
    // A focused button keeps the focus for the next key.
    endEdit(!s.wantsFocus);
    invalid();
    return 1;
}

void KV01OnOffButton::takeFocus()
{
    CFrame* frame = getFrame();
    // Only under tab navigation does a focus-taking button show its focus, and it does so by
    // borrowing the hover flag, which makes draw use the HL colours.
    if (!s.wantsFocus || !frame || !frame->isTabNavigation())
        return CControl::takeFocus();
    m_mouseOver = true;
    invalid();
}

void KV01OnOffButton::looseFocus()
{
    CFrame* frame = getFrame();
    // The condition has to match the one in takeFocus, or the hover flag set there would stay on
    // after the focus is gone.
    if (!s.wantsFocus || !frame || !frame->isTabNavigation())
        return CControl::looseFocus();
    m_mouseOver = false;
    invalid();
}

std::int32_t KV01OnOffButton::notify(CBaseObject* sender, CMessage message)
{
    // The choice can be read once the held menu loses focus. The sender test keeps a null sender
    // from matching when no menu is held. Other messages go on to the base class.
    if (message && std::strcmp(message, "LooseFocus") == 0 && sender &&
        sender == static_cast<CBaseObject*>(heldMenu())) {
        applyMenuChoice(getTag());
        return 1;
    }
    return CControl::notify(sender, message);
}

void KV01OnOffButton::applyColorMap(const std::map<std::string, CColor>& colors)
{
    const double shift = getHighlightLightness();
    bool changed = false;
    auto apply = [&](const char* name, CColor& base, CColor& hover) {
        // A name missing from the map, or one that brings the same colour, leaves both shades as
        // they are.
        auto found = colors.find(name);
        if (found == colors.end() || found->second == base)
            return;
        base = found->second;
        // The hover shade is derived from the new base colour. With a shift of zero the existing
        // hover colour is kept instead of being replaced by a copy of the base.
        if (shift != 0) {
            hover = base;
            adjustColorLightness(hover, shift);
        }
        changed = true;
    };
    apply("offColor", s.offColor, s.offColorHL);
    apply("onColor", s.onColor, s.onColorHL);
    // A map that changes nothing causes no redraw.
    if (changed)
        setDirty(true);
}

std::string KV01OnOffButton::describeState() const
{
    std::ostringstream out;
    out << "on=" << (isOn() ? 1 : 0) << " onColor=" << colourText(s.onColor);
    // Level 2, domain 5 and name x are written as pref=2;5;x.
    if (s.prefBound)
        out << " pref=" << s.prefLevel << ";" << s.prefDomain << ";" << s.prefName;
    // Indicators only show: the pointer passes through them.
    if (!s.mouseEnabled)
        out << " mouse=0";
    if (!s.labelText.empty())
        out << " label=\"" << s.labelText << "\"";
    return out.str();
}

// ---- KV01TextButton and KV01ModSourceTextButton ----

KV01TextButtonFace::KV01TextButtonFace(const KV01TextButtonSettings& settings, CControlListener* l, std::int64_t t)
    : CControl(settings.size, l, t), s(settings), scaledSize(settings.size)
{
    // Fills the gap in the control's own copy, so draw can use the font without a null test.
    if (!s.font)
        s.font = kFont12;
    setHoverTracking(true);
}

void KV01TextButtonFace::setScaleFactor(double factor)
{
    CControl::setScaleFactor(factor);
    scaledSize = getViewSize();
}

void KV01TextButtonFace::invalid()
{
    invalidRect(getViewSize());
    setDirty(false);
}

void KV01TextButtonFace::setModValueShown(bool shown)
{
    CControl::setModValueShown(shown);
    // Forgets the last drawn value. Otherwise, if 0.4 had been drawn, hidden and then shown again
    // unchanged, draw would see no difference and skip the layer.
    if (!shown)
        lastModValue = std::numeric_limits<float>::max();
}

// Lit while MIDI learn is on, as the switches are: a click then chooses it for learning.
void KV01TextButtonFace::drawBoundaries(CDrawContext* context, const CRect& updateRect, std::int32_t mode)
{
    CControl::drawBoundaries(context, updateRect, mode);
    CFrame* frame = getFrame();
    if (mode != 1 || !frame || !isActive() || !isLearnable())
        return;
    // Here the light covers the whole view, as these buttons have no separate inner rectangle.
    context->setFillColor(learnColour(*this, *frame));
    context->drawRoundRect(getViewSize(), 1, s.roundedRatio);
}

void KV01TextButtonFace::draw(CDrawContext* context)
{
    const bool over = isMouseOver();
    const CRect r = getViewSize();
    CColor face = over ? s.offColorHL : s.offColor;
    if (!isActive())
        face = s.disabledColor;
    // Tested after the inactive case, so the pushed colour replaces the disabled one when both
    // apply.
    if (pressed)
        face = over ? s.pushedColorHL : s.pushedColor;
    context->setFillColor(face);
    context->drawRoundRect(r, 1, s.roundedRatio);
    bool layer = false;
    // The layer appears only in the draw that first sees a new modValue. That draw records the
    // value and asks for another, which finds the two equal and leaves the layer out, so each
    // change shows as a brief flash.
    if (isModValueShown() && modValue != lastModValue) {
        const double in = s.modMargin * getScaleFactor();
        context->setFillColor(modValue > 0.5f ? s.modOffColorHL : s.modOffColor);
        context->drawRoundRect(CRect(r.left + in, r.top + in, r.right - in, r.bottom - in), 1, s.roundedRatio);
        lastModValue = modValue;
        layer = true;
    }
    // The hover image is used only if there is one; otherwise the plain image serves both states.
    // An image takes the place of the text altogether.
    CBitmap* image = over && s.textImageHL ? s.textImageHL : s.textImage;
    if (image) {
        // Divides out the bitmap's own scale, with anything not above zero counted as 1. A bitmap
        // 40 wide at scale 2, drawn at factor 1.5, gets k = 0.75 and a width of 30. It is then
        // centred in the view.
        const double k = getScaleFactor() / (image->getScale() > 0 ? image->getScale() : 1.0);
        const double w = image->getWidth() * k, h = image->getHeight() * k;
        const double x = r.left + (r.getWidth() - w) / 2, y = r.top + (r.getHeight() - h) / 2;
        image->draw(context, CRect(x, y, x + w, y + h), CPoint());
    } else if (s.drawTextHint == 0) {
        context->setFont(s.font);
        context->setFontColor(over ? s.textColorHL : s.textColor);
        context->drawTextInRect(s.text.c_str(), r);
    } else if (s.text == "+") {
        // The plus is two centred strokes that stop 2 short of each edge. In a 20 by 20 view at
        // the origin they run from (10, 2) to (10, 18) and from (2, 10) to (18, 10). The four
        // points are read in pairs, hence a count of 2.
        const double cx = r.left + r.getWidth() / 2, cy = r.top + r.getHeight() / 2;
        context->setFrameColor(s.textColor);
        context->setLineWidth(1.0);
        const CPoint lines[] = {{cx, r.top + 2}, {cx, r.bottom - 2}, {r.left + 2, cy}, {r.right - 2, cy}};
        context->drawLines(lines, 2);
    } else if (s.text == "X") {
        // The context outlives this button's drawing, so cap, frame colour and line width are
        // saved here and put back after the strokes.
        const std::int32_t cap = context->getLineCap();
        const CColor frameColour = context->getFrameColor();
        const CCoord width = context->getLineWidth();
        context->setLineCap(2);
        context->setFrameColor(s.textColor);
        context->setLineWidth(1.0);
        // Each stroke starts and ends a quarter of the way in: in a 20 by 20 view the cross spans
        // 5 to 15 both ways.
        const double qw = r.getWidth() / 4, qh = r.getHeight() / 4;
        const CPoint lines[] = {{r.left + qw, r.top + qh},
                                {r.right - qw, r.bottom - qh},
                                {r.left + qw, r.bottom - qh},
                                {r.right - qw, r.top + qh}};
        context->drawLines(lines, 2);
        context->setLineCap(cap);
        context->setFrameColor(frameColour);
        context->setLineWidth(width);
    }
    setDirty(false);
    // Has to follow the update of lastModValue above, or the requested redraw would draw the layer
    // again and repeat without end.
    if (layer)
        invalid();
}

CMouseResult KV01TextButtonFace::onMouseDown(CPoint&, const CMouseButtons& buttons)
{
    if (!isActive() || !(buttons & (kLButton | kRButton)))
        return kMouseEventNotHandled;
    // The press is tracked only when there is a pushed colour to show. A right press is claimed
    // too, so that its release can be handled.
    if (leftButton(buttons) && s.hasPushedColor) {
        pressed = true;
        invalid();
    }
    return kMouseEventHandled;
}

CMouseResult KV01TextButtonFace::onMouseMoved(CPoint&, const CMouseButtons&)
{
    return isActive() ? kMouseEventHandled : kMouseEventNotHandled;
}

void KV01TextButtonFace::push()
{
    // The value is set before each send because the listener reads it from the control. The pushed
    // look ends between the two sends.
    value = 1.0f;
    sendValue(this, listener);
    if (s.hasPushedColor)
        pressed = false;
    value = 0.0f;
    if (s.fireValueChanged0)
        sendValue(this, listener);
}

std::string KV01TextButtonFace::describeState() const
{
    std::ostringstream out;
    out << "pressed=" << (pressed ? 1 : 0) << " pushedColor=" << (s.hasPushedColor ? 1 : 0)
        << " offColorHL=" << colourText(s.offColorHL) << " modOnColor=" << colourText(s.modOnColor);
    return out.str();
}

bool KV01TextButton::isTypeOf(const char* className) const
{
    // The shared face has no type name of its own, so the query goes straight on to CControl.
    return named(className, "KV01TextButton") || CControl::isTypeOf(className);
}

CMouseResult KV01TextButton::onMouseUp(CPoint& where, const CMouseButtons& buttons)
{
    if (!isActive())
        return kMouseEventNotHandled;
    if (leftButton(buttons)) {
        push();
        invalid();
    } else if (auto* parent = parentContainer(this)) {
        openMenu(this, where, getTag(), parent, getFrame());
    }
    return kMouseEventHandled;
}

std::int32_t KV01TextButton::onKeyDown(CKeyCode& key)
{
    // Keys need keysEnabled as well as a match with virtualKey; -1 passes the key on as not
    // handled.
    if (!isActive() || !s.keysEnabled || key.virt != s.virtualKey)
        return -1;
    push();
    return 1;
}

std::int32_t KV01TextButton::notify(CBaseObject* sender, CMessage message)
{
    if (message && std::strcmp(message, "LooseFocus") == 0 && sender &&
        sender == static_cast<CBaseObject*>(heldMenu())) {
        applyMenuChoice(getTag());
        return 1;
    }
    return CControl::notify(sender, message);
}

bool KV01ModSourceTextButton::isTypeOf(const char* className) const
{
    return named(className, "KV01ModSourceTextButton") || CControl::isTypeOf(className);
}

CMouseResult KV01ModSourceTextButton::onMouseUp(CPoint& where, const CMouseButtons& buttons)
{
    if (!isActive())
        return kMouseEventNotHandled;
    // A left click opens the source menu and sends no value. The pushed look is cleared first, so
    // the button is not left looking pressed while the menu is up.
    if (leftButton(buttons)) {
        pressed = false;
        invalid();
        if (auto* parent = parentContainer(this))
            openMenu(this, where, parent, getFrame());
    }
    return kMouseEventHandled;
}

std::int32_t KV01ModSourceTextButton::notify(CBaseObject* sender, CMessage message)
{
    if (message && std::strcmp(message, "LooseFocus") == 0 && sender &&
        sender == static_cast<CBaseObject*>(heldMenu())) {
        // The source menu works without a tag, both when it is opened and when its choice is
        // applied.
        applyMenuChoice();
        return 1;
    }
    return CControl::notify(sender, message);
}

std::int32_t KV01ModSourceTextButton::onKeyDown(CKeyCode& key)
{
    if (!isActive() || !s.keysEnabled || key.virt != s.virtualKey)
        return -1;
    // A matching key sends the push, unlike a click, which opens the menu.
    push();
    return 1;
}

// ---- KV01CloseButton ----

KV01CloseButton::KV01CloseButton(const KV01CloseButtonSettings& settings, CControlListener* l, std::int64_t t)
    : CControl(settings.size, l, t), s(settings), scaledCross(settings.cross),
      scaledCrossWidth(settings.crossWidth), scaledFrameWidth(settings.frameWidth)
{
    setHoverTracking(true);
}

bool KV01CloseButton::isTypeOf(const char* className) const
{
    return named(className, "KV01CloseButton") || CControl::isTypeOf(className);
}

void KV01CloseButton::setScaleFactor(double factor)
{
    CControl::setScaleFactor(factor);
    // The scaled copies always start from the untouched settings, so repeated calls do not
    // compound. A cross width of 2 becomes 3 at factor 1.5 and 2 again at factor 1.
    scaledCross = s.cross.scaled(factor);
    scaledCrossWidth = s.crossWidth * factor;
    scaledFrameWidth = s.frameWidth * factor;
}

void KV01CloseButton::invalid()
{
    invalidRect(getViewSize());
    setDirty(false);
}

void KV01CloseButton::draw(CDrawContext* context)
{
    CColor back = s.backgroundOff, frameColour = s.frameOff, cross = s.crossOff;
    if (pressed) {
        back = s.backgroundPushed;
        frameColour = s.framePushed;
        cross = s.crossPushed;
    } else if (isMouseOver()) {
        back = s.backgroundHL;
        frameColour = s.frameHL;
        cross = s.crossHL;
    } else if (!isActive()) {
        back = s.backgroundDisabled;
        frameColour = s.frameDisabled;
        cross = s.crossDisabled;
    }
    // An unset colour means that part is left out: frame and background give style 2, a background
    // alone style 1, a frame alone style 0.
    const bool stroke = !(frameColour == kUnsetColor), fill = !(back == kUnsetColor);
    const std::int32_t style = stroke && fill ? 2 : fill ? 1 : 0;
    context->setFrameColor(frameColour);
    context->setFillColor(back);
    const CRect r = getViewSize();
    // Any other frameType draws no surround, just the cross.
    if (s.frameType == 1)
        context->drawRect(r, style);
    else if (s.frameType == 2)
        context->drawRoundRect(r, style, s.roundedRatio);
    else if (s.frameType == 3)
        context->drawEllipse(r, style);
    context->setLineWidth(scaledCrossWidth);
    // The cap is changed for the cross alone and put back afterwards, so later drawing in this
    // context keeps its own.
    const std::int32_t cap = context->getLineCap();
    if (s.lineEnd == 1 || s.lineEnd == 2)
        context->setLineCap(1);
    context->setFrameColor(cross);
    const CRect x = offsetBy(scaledCross, r);
    // The points are taken in pairs and must stay in diagonal order; going round the corners
    // instead would draw two sides of the rectangle.
    const CPoint lines[] = {x.getTopLeft(), x.getBottomRight(), x.getBottomLeft(), x.getTopRight()};
    context->drawLines(lines, 2);
    context->setLineCap(cap);
    setDirty(false);
}

CMouseResult KV01CloseButton::onMouseDown(CPoint&, const CMouseButtons& buttons)
{
    if (!isActive() || !leftButton(buttons))
        return kMouseEventNotHandled;
    pressed = true;
    invalid();
    return kMouseEventHandled;
}

CMouseResult KV01CloseButton::onMouseUp(CPoint&, const CMouseButtons&)
{
    if (!isActive())
        return kMouseEventNotHandled;
    // The listener is called while value is 1 and pressed still holds. The return to 0 is not
    // reported.
    value = 1.0f;
    sendValue(this, listener);
    pressed = false;
    value = 0.0f;
    invalid();
    return kMouseEventHandled;
}

CMouseResult KV01CloseButton::onMouseMoved(CPoint&, const CMouseButtons&)
{
    return isActive() ? kMouseEventHandled : kMouseEventNotHandled;
}

std::string KV01CloseButton::describeState() const { return pressed ? "pressed=1" : "pressed=0"; }

// ---- KV01TransportButton ----

KV01TransportButton::KV01TransportButton(const KV01TransportButtonSettings& settings, CControlListener* l,
                                         std::int64_t t)
    : CControl(settings.size, l, t), s(settings)
{
    setHoverTracking(true);
}

bool KV01TransportButton::isTypeOf(const char* className) const
{
    return named(className, "KV01TransportButton") || CControl::isTypeOf(className);
}

void KV01TransportButton::invalid()
{
    invalidRect(getViewSize());
    setDirty(false);
}

CColor KV01TransportButton::faceColor() const
{
    // The loop type never sets pressed, so it keeps the off colours and shows its state by its
    // shape in draw.
    if (isMouseOver())
        return pressed ? s.onColorHL : s.offColorHL;
    return pressed ? s.onColor : s.offColor;
}

void KV01TransportButton::draw(CDrawContext* context)
{
    const CColor c = faceColor();
    // Both colours are set alike because the solid shapes below use style 2, which fills and
    // outlines.
    context->setFrameColor(c);
    context->setFillColor(c);
    const CRect r = getViewSize();
    const double L = r.left, T = r.top, R = r.right, B = r.bottom, W = r.getWidth(), H = r.getHeight();
    const double cx = L + W / 2, cy = T + H / 2;
    auto polygon = [context](std::initializer_list<CPoint> points) {
        const std::vector<CPoint> p(points);
        context->drawPolygonPoints(p.data(), std::int32_t(p.size()), 2, true);
    };
    // Coordinates are fractions of the current view size, so the symbols follow scaling without
    // stored copies. A type without a case draws nothing.
    switch (s.type) {
    case 0:
        polygon({{L, T}, {L, B}, {R, cy}});
        break;
    case 2:
        context->drawRect(r, 2);
        break;
    case 3:
        // With a width of 100 the bar takes 0 to 13 and the tip of the triangle sits at 16,
        // leaving a gap of 3. Case 5 mirrors this.
        context->drawRect(CRect(L, T, L + 0.13 * W, B), 2);
        polygon({{R, T}, {R, B}, {L + 0.16 * W, cy}});
        break;
    case 4:
        polygon({{cx, T}, {cx, B}, {L, cy}});
        polygon({{R, T}, {R, B}, {cx, cy}});
        break;
    case 5:
        context->drawRect(CRect(R - 0.13 * W, T, R, B), 2);
        polygon({{L, T}, {L, B}, {R - 0.16 * W, cy}});
        break;
    case 8:
        // With a height of 100 the bar takes 87 to 100 and the triangle ends at 72.5.
        context->drawRect(CRect(L, B - 0.13 * H, R, B), 2);
        polygon({{cx, T}, {L, B - 0.275 * H}, {R, B - 0.275 * H}});
        break;
    case kLoop:
        // Off is a straight arrow, on a ring with an arrowhead. In a 140 by 140 view the arrow's
        // shaft runs from y 50 to 90, its head has its outer corners at x 90, and the notches
        // behind it lie at x 100.
        if (value == 0.0f) {
            polygon({{L, T + 0.357142857142857 * H},
                     {L + 0.714285714285714 * W, T + 0.357142857142857 * H},
                     {L + 0.642857142857143 * W, T},
                     {R, cy},
                     {L + 0.642857142857143 * W, B},
                     {L + 0.714285714285714 * W, T + 0.642857142857143 * H},
                     {L, T + 0.642857142857143 * H}});
        } else {
            const double w = 0.1 * W;
            context->setLineWidth(w);
            // The ring is inset by a full line width, so the stroke, which reaches half a width to
            // either side, stays inside the view.
            const CRect ring(L + w, T + w, R - w, B - w);
            context->drawArc(ring, 0, false, 90, 360);
            context->drawArc(ring, 0, false, 0, 45);
            const double rx = ring.getWidth() / 2, ry = ring.getHeight() / 2;
            // Inner radii for the arrowhead. At 100 by 100 the line width is 10 and the ring
            // radius 40; the head runs along the diagonal from radius 50 to 27.5, so it overlaps
            // the ring on both sides.
            const double ax = (W - 4.5 * w) / 2, ay = (H - 4.5 * w) / 2;
            polygon({{cx - 0.7071067811865475 * W / 2, cy - 0.7071067811865476 * H / 2},
                     {cx - 0.8660254037844387 * rx, cy - 0.49999999999999994 * ry},
                     {cx - 0.7071067811865475 * ax, cy - 0.7071067811865476 * ay}});
        }
        break;
    default:
        break;
    }
    setDirty(false);
}

CMouseResult KV01TransportButton::onMouseDown(CPoint&, const CMouseButtons& buttons)
{
    if (!isActive() || !leftButton(buttons))
        return kMouseEventNotHandled;
    // The loop button shows its state through value, so it has no pressed look.
    if (s.type != kLoop)
        pressed = true;
    invalid();
    return kMouseEventHandled;
}

CMouseResult KV01TransportButton::onMouseUp(CPoint&, const CMouseButtons& buttons)
{
    if (!isActive() || !leftButton(buttons))
        return kMouseEventNotHandled;
    // Cleared before the listener test, so the button springs back even when nobody listens. In
    // that case value does not change, for the loop type either.
    pressed = false;
    invalid();
    if (!listener)
        return kMouseEventHandled;
    if (s.type == kLoop) {
        // The loop type flips between 0 and 1 and keeps the result; the other types send 1 and
        // return to 0 without a second message.
        value = value == 0.0f ? 1.0f : 0.0f;
        invalid();
        sendValue(this, listener);
    } else {
        value = 1.0f;
        sendValue(this, listener);
        value = 0.0f;
    }
    return kMouseEventHandled;
}

CMouseResult KV01TransportButton::onMouseMoved(CPoint&, const CMouseButtons&)
{
    return isActive() ? kMouseEventHandled : kMouseEventNotHandled;
}

std::string KV01TransportButton::describeState() const
{
    std::ostringstream out;
    out << "type=" << s.type;
    return out.str();
}
