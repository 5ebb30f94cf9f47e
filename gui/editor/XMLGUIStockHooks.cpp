// The product editor's additions to stock elements: hold buttons and option menus join
// modulation editing, and the first slot's select buttons start switched on.
#include "XMLGUIEditor.h"

#include "COptionMenu2.h"
#include "CommandButtons.h"

#include <TVK/Log.h>

#include <tinyxml.h>

void XMLGUIEditor::hookUpModulation(KV01ModulationTargetControl* target) const
{
    // Before any "modulationLinksDataSources" property the control stays inert.
    ModulationLinksDataSources* set = m_modulationLinksSets.current();
    target->setSourcesDataSource(set ? set->sources.get() : nullptr);
    target->setDestinationsDataSource(set ? set->destinations.get() : nullptr);
    target->setLinksHandle(set ? set->handle.get() : nullptr);
}

CView* XMLGUIEditor::createHoldButton(CViewContainer* parent, TiXmlElement& element)
{
    CView* view = XMLGUIEditorBase::createHoldButton(parent, element);
    if (auto* button = dynamic_cast<CHoldButton*>(view); button && m_modulationContextMenu)
        hookUpModulation(button);
    return view;
}

CView* XMLGUIEditor::createOptionMenu(CViewContainer* parent, TiXmlElement& element)
{
    CView* view = XMLGUIEditorBase::createOptionMenu(parent, element);
    if (auto* menu = dynamic_cast<COptionMenu2*>(view); menu && m_modulationContextMenu)
        hookUpModulation(menu);
    return view;
}

CView* XMLGUIEditor::createOnOffButton(CViewContainer* parent, TiXmlElement& element)
{
    CView* view = XMLGUIEditorBase::createOnOffButton(parent, element);
    if (!view)
        return view;
    // Any category: index 148 of slot 0 is a first-slot select button.
    const DID did = parseTarget(element);
    if (didIndex(did) == 148 && didSlot(did) == 0)
        setControlsValue(did, 1.0f);
    return view;
}
