/*
 * Passes modulation values and their visibility from an invisible control on to a listener, and
 * runs the modulation menu: openModulationMenu opens it and notify applies the choice once the
 * held menu loses focus.
 */
#include "DummyCControl.h"

#include "COptionMenu2.h"
#include "CTextEdit.h"
#include "CViewContainer.h"

#include <cstring>

DummyCControl::DummyCControl(CControlListener* l, std::int64_t t) : CControl(CRect(), l, t, nullptr) {}

std::int32_t DummyCControl::notify(CBaseObject* sender, CMessage message)
{
    // The null check keeps a null sender from matching when no menu is held.
    if (message == kMsgLooseFocus && sender && sender == static_cast<CBaseObject*>(heldMenu())) {
        applyMenuChoice(tag);
        return 1;
    }
    return CControl::notify(sender, message);
}

bool DummyCControl::isTypeOf(const char* className) const
{
    return std::strcmp(className, "DummyCControl") == 0 || CControl::isTypeOf(className);
}

void DummyCControl::setModValueShown(bool shown)
{
    CControl::setModValueShown(shown);
    if (modValueListener)
        modValueListener->modValueShownChanged(this, shown);
}

void DummyCControl::setModValue(float m)
{
    CControl::setModValue(m);
    // The base call must come first: its dirty flag decides whether the listener hears of the
    // value.
    if (isDirty() && modValueListener)
        modValueListener->modValueChanged(this, m);
}

void DummyCControl::openModulationMenu(CViewContainer* container, CFrame* frame, const CPoint& where)
{
    if (!container)
        if (CView* parent = getParentView(); parent && parent->isTypeOf("CViewContainer"))
            container = static_cast<CViewContainer*>(parent);
    openMenu(this, where, tag, container, frame ? frame : getFrame());
}
