// "KSMenu": the keyswitch menu of a slot. The stock builder reads the element alone (no
// styles); the product editor then feeds it its slot's keyboard block and slot changes.
#include "XMLGUIEditor.h"

#include "CKSMenu.h"

#include <tinyxml.h>

CView* XMLGUIEditorBase::createKSMenu(CViewContainer* parent, TiXmlElement& element)
{
    const StyleList none;
    const DID did = parseTarget(element);
    const CRect r = readRect(element, none);
    auto* menu = new CKSMenu(r, this, int64_t(did), nullptr, nullptr, 512);
    menu->setTag(int64_t(did));
    applyDisplayColors(menu, element);
    menu->setFont(getElementFont(element));
    applyTransparency(menu, element);
    applyAlignment(menu, element);
    return addControl(parent, menu, did);
}

CView* XMLGUIEditor::createKSMenu(CViewContainer* parent, TiXmlElement& element)
{
    CView* view = XMLGUIEditorBase::createKSMenu(parent, element);
    if (auto* menu = dynamic_cast<CKSMenu*>(view)) {
        const DID did = DID(menu->getTag());
        addKeysListener(did, parent, menu);
        addSlotListener(did, parent, menu);
    }
    return view;
}
