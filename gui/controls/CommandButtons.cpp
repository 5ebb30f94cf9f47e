/*
 * Buttons that differ in when they report and how they bracket a press with beginEdit and endEdit.
 * CKickButtonCommand reports on release, CTextButton on press or on release depending on its
 * highlight flag, and CHoldButton on both. CMIDINoteButton sends note words to its MIDI target
 * instead of calling the listener itself. In all of them the control value is the pressed state,
 * and it is back at 0 after a handled release.
 */
#include "CommandButtons.h"

#include "COptionMenu2.h"
#include "CTextEdit.h"
#include "CViewContainer.h"

#include <cstring>

namespace {

// All four edges count as inside, the right and bottom ones too.
bool insideEdges(const CRect& r, const CPoint& p)
{
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

} // namespace

CKickButtonCommand::CKickButtonCommand(const CRect& size, CControlListener* listener, std::int64_t tag,
                                       CBitmap* background, const CPoint& offset, CCoord heightOfOneImage,
                                       const char* command, const char* data0, const char* data1)
    : CKickButton(size, listener, tag, heightOfOneImage, background, offset)
{
    setCommand(command);
    setData0(data0);
    setData1(data1);
}

CMouseResult CKickButtonCommand::onMouseUp(CPoint&, const CMouseButtons&)
{
    // Also when inactive: a press that began while active still ends its gesture.
    if (value != 0.0f && listener)
        listener->valueChanged(this);
    // Cleared after the call, so that the listener still reads the pressed value.
    value = 0.0f;
    if (isDirty())
        invalid();
    endEdit(true);
    return kMouseEventHandled;
}

bool CKickButtonCommand::isTypeOf(const char* className) const
{
    return std::strcmp(className, "CKickButtonCommand") == 0 || CControl::isTypeOf(className);
}

CTextButton::CTextButton(const CRect& size, CControlListener* l, std::int64_t t, const char* title,
                         CBitmap* background, std::int32_t s, bool highlight)
    : CParamDisplay(size, background, s), pressHighlight(highlight)
{
    listener = l;
    tag = t;
    // A title is cut to 255 bytes; null leaves the text empty.
    if (title)
        text.assign(title, strnlen(title, 255));
}

void CTextButton::draw(CDrawContext* context)
{
    drawText(context, text);
    setDirty(false);
}

// This method and the two below choose the selected colours while showsSelected() holds and leave
// the choice to CParamDisplay otherwise.
const CColor& CTextButton::getFrameColorForState() const
{
    return showsSelected() ? selectedFrameColor : CParamDisplay::getFrameColorForState();
}

const CColor& CTextButton::getFontColorForState() const
{
    return showsSelected() ? selectedFontColor : CParamDisplay::getFontColorForState();
}

const CColor& CTextButton::getBackColorForState() const
{
    return showsSelected() ? selectedBackColor : CParamDisplay::getBackColorForState();
}

CMouseResult CTextButton::onMouseDown(CPoint& where, const CMouseButtons& buttons)
{
    if (!(buttons & kLButton))
        return kMouseEventNotHandled;
    // Without highlighting the press itself is the click: the listener is told at once, and the
    // result asks for no move or release events.
    if (!pressHighlight) {
        if (listener)
            listener->valueChanged(this);
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    // onMouseMoved works from savedValue, so it has to be set first. The same method then shows
    // the first highlight.
    savedValue = value;
    beginEdit();
    return onMouseMoved(where, buttons);
}

CMouseResult CTextButton::onMouseMoved(CPoint& where, const CMouseButtons& buttons)
{
    if (!pressHighlight)
        return kMouseEventNotHandled;
    if (!(buttons & kLButton))
        return kMouseEventHandled;
    // From a saved 0 the value is 1 inside the button and 0 outside. Dragging off and letting go
    // is therefore no click, while dragging back in restores it.
    if (insideEdges(m_size, where))
        value = savedValue == 0.0f ? 1.0f : 0.0f;
    else
        value = savedValue;
    if (isDirty())
        invalid();
    return kMouseEventHandled;
}

CMouseResult CTextButton::onMouseUp(CPoint&, const CMouseButtons&)
{
    if (!pressHighlight)
        return kMouseEventNotHandled;
    // The click is read before the value is reset. The listener comes last, with the value at 0
    // and the edit closed, and no member of the button is touched after its call.
    const bool clicked = value != 0.0f;
    value = 0.0f;
    if (isDirty())
        invalid();
    endEdit(true);
    if (clicked && listener)
        listener->valueChanged(this);
    return kMouseEventHandled;
}

bool CTextButton::isTypeOf(const char* className) const
{
    return std::strcmp(className, "CTextButton") == 0 || CParamDisplay::isTypeOf(className);
}

std::int32_t CHoldButton::notify(CBaseObject* sender, CMessage message)
{
    // The test for a sender matters while no menu is held: a null sender would otherwise equal the
    // null menu.
    if (message == kMsgLooseFocus && sender && sender == static_cast<CBaseObject*>(heldMenu())) {
        applyMenuChoice(tag);
        return 1;
    }
    return CKickButton::notify(sender, message);
}

CMouseResult CHoldButton::onMouseDown(CPoint& where, const CMouseButtons& buttons)
{
    if (!m_active || !(buttons & (kLButton | kRButton)))
        return kMouseEventNotHandled;
    // The assignment menu opens on the release.
    if (buttons & kRButton)
        return kMouseEventHandled;
    // A left press sets 1 and tells the listener. In hold mode this edit stays open until the
    // release; otherwise it is closed at once.
    beginEdit();
    value = 1.0f;
    if (listener)
        listener->valueChanged(this);
    if (!holdMode)
        endEdit(true);
    invalid();
    // While this is set, onMouseMoved returns before it touches the hover state, so the press
    // itself does not change it.
    inMouseDown = true;
    onMouseMoved(where, buttons);
    inMouseDown = false;
    return kMouseEventHandled;
}

CMouseResult CHoldButton::onMouseUp(CPoint& where, const CMouseButtons& buttons)
{
    if (!m_active)
        return kMouseEventNotHandled;
    // A release without the left button belongs to the menu. The parent's type is tested because
    // the cast below does not check it; with another kind of parent no menu opens.
    if (!(buttons & kLButton)) {
        if (CView* parent = getParentView(); parent && parent->isTypeOf("CViewContainer"))
            openMenu(this, where, tag, static_cast<CViewContainer*>(parent), getFrame());
        return kMouseEventHandled;
    }
    // The release is an edit of its own in both modes. In hold mode the one left open by the press
    // must be closed before the next begins.
    if (holdMode)
        endEdit(true);
    beginEdit();
    value = 0.0f;
    if (listener)
        listener->valueChanged(this);
    endEdit(true);
    // Letting go inside one of the crossing areas ends the hover state; a single match is enough.
    if (!m_crossingAreas.empty() && m_hoverTracking && m_mouseOver)
        for (const CRect& area : m_crossingAreas)
            if (insideEdges(area, where)) {
                setMouseOver(false);
                break;
            }
    invalid();
    return kMouseEventHandled;
}

CMouseResult CHoldButton::onMouseMoved(CPoint& where, const CMouseButtons& buttons)
{
    if (!m_active)
        return kMouseEventNotHandled;
    // Hover is followed here just for polygon hover during a left drag. In the other cases the
    // move is claimed without any change.
    if (!polygonHover() || !(buttons & kLButton) || inMouseDown)
        return kMouseEventHandled;
    const bool inside = hitTest(where, buttons);
    // A redraw is needed when the pointer crosses the outline, not on each move.
    if (m_mouseOver == inside)
        return kMouseEventHandled;
    if (inside)
        gainHover();
    else
        setMouseOver(false);
    invalid();
    return kMouseEventHandled;
}

CMouseResult CHoldButton::onMouseEntered(CPoint& where, const CMouseButtons& buttons)
{
    if (!polygonHover())
        return CKickButton::onMouseEntered(where, buttons);
    // Entering the view's rectangle is not enough with polygon hover: the point must also pass
    // hitTest. Until then the button does not light up.
    if (!hitTest(where, buttons))
        return kMouseEventHandled;
    gainHover();
    invalid();
    return kMouseEventHandled;
}

// Marks this button as hovered and, with manageHLStates, takes the hover from its siblings, so
// that one button at a time stays lit. The callers redraw this button themselves.
void CHoldButton::gainHover()
{
    setMouseOver(true);
    CView* parent = getParentView();
    if (!manageHLStates || !parent || !parent->isTypeOf("CViewContainer"))
        return;
    auto* container = static_cast<CViewContainer*>(parent);
    for (std::int32_t i = 0; i < container->getNbViews(); ++i) {
        CView* child = container->getView(i);
        if (child != this && child->isMouseOver())
            child->setMouseOver(false);
        // This also reaches the siblings cleared just above and those that were not lit before;
        // the button itself is hovered and is passed over.
        if (!child->isMouseOver())
            child->invalid();
    }
}

bool CHoldButton::isTypeOf(const char* className) const
{
    return std::strcmp(className, "CHoldButton") == 0 || CKickButton::isTypeOf(className);
}

CMIDINoteButton::CMIDINoteButton(const CRect& size, CControlListener* listener, std::int64_t tag,
                                 CBitmap* background, const CPoint& offset, CCoord heightOfOneImage)
    : CKickButton(size, listener, tag, heightOfOneImage, background, offset)
{
}

// Packs the note into the high byte and the velocity into the low one. Note 60 at velocity 100
// gives 60 x 256 + 100 = 15460 for the press and 15360 for the release. In MIDI a note-on with
// velocity 0 ends the note, so one status serves both.
void CMIDINoteButton::setNote(int channel, int note, int velocity)
{
    noteEvent.status = 0x90;
    noteEvent.channel = static_cast<std::int16_t>(channel);
    noteEvent.kind = 2;
    noteEvent.noteOn = static_cast<std::uint16_t>(note * 256 + (velocity & 0xFF));
    noteEvent.noteOff = static_cast<std::uint16_t>(note * 256);
}

void CMIDINoteButton::send(std::uint16_t word)
{
    // The word travels as a float, which holds any 16-bit number exactly. Without a target nothing
    // is sent, though the button still shows its press.
    if (midiTarget)
        midiTarget->notifyCode(this, kControlMessageSetValue, &noteEvent, static_cast<float>(word));
}

CMouseResult CMIDINoteButton::onMouseDown(CPoint&, const CMouseButtons& buttons)
{
    if (!m_active || !(buttons & kLButton))
        return kMouseEventNotHandled;
    // The edit is closed within the press, so none is open while the note is held; the release
    // brackets its own.
    beginEdit();
    value = 1.0f;
    send(noteEvent.noteOn);
    endEdit(true);
    invalid();
    return kMouseEventHandled;
}

CMouseResult CMIDINoteButton::onMouseUp(CPoint&, const CMouseButtons&)
{
    if (!m_active)
        return kMouseEventNotHandled;
    beginEdit();
    // The same note with velocity 0, sent wherever the pointer is at the release.
    send(noteEvent.noteOff);
    value = 0.0f;
    endEdit(true);
    invalid();
    return kMouseEventHandled;
}

CMouseResult CMIDINoteButton::onMouseMoved(CPoint&, const CMouseButtons&)
{
    // Moves are claimed but change nothing: dragging off the button neither ends the note nor
    // resets the value.
    return m_active ? kMouseEventHandled : kMouseEventNotHandled;
}

bool CMIDINoteButton::isTypeOf(const char* className) const
{
    return std::strcmp(className, "CMIDINoteButton") == 0 || CKickButton::isTypeOf(className);
}
