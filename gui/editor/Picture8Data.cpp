// The product's views over custom data: the picture element, and the image holder
// and oscilloscope joined to their blocks and to slot changes.
#include "XMLGUIEditor.h"

#include "CImageHolder.h"
#include "COscilloscope.h"
#include "CPictureData.h"

#include <tinyxml.h>

// Each of the three builders yields a view and registers it twice under one DID: as a client for a
// custom data key and as a listener for slot changes. The picture takes its DID and key from the
// element. The other two let the base class build the view first, then read both values back from
// it.
CView* XMLGUIEditor::createPicture8Data(CViewContainer* parent, TiXmlElement& element)
{
    const char* target = element.Attribute("target");
    // An element without a target still gets its view, registered under this literal key.
    const std::string key = target ? target : "empty_target";
    const DID did = parseTarget(element);
    auto* view = new CPictureData({readRect(element, {}), frame, key, true});
    parent->addView(view);
    addCustomDataClient(did, parent, key, view);
    addSlotListener(did, parent, view);
    return view;
}

CView* XMLGUIEditor::createOscilloscope(CViewContainer* parent, TiXmlElement& element)
{
    CView* view = XMLGUIEditorBase::createOscilloscope(parent, element);
    // A null or differently typed result fails the cast and is returned unregistered.
    if (auto* scope = dynamic_cast<COscilloscope*>(view)) {
        const DID did = DID(scope->getTag());
        addCustomDataClient(did, parent, scope->getCustomDataKey(), scope);
        addSlotListener(did, parent, scope);
    }
    return view;
}

CView* XMLGUIEditor::createImageHolder(CViewContainer* parent, TiXmlElement& element)
{
    CView* view = XMLGUIEditorBase::createImageHolder(parent, element);
    if (auto* holder = dynamic_cast<CImageHolder*>(view)) {
        const DID did = DID(holder->getTag());
        addCustomDataClient(did, parent, holder->getCustomDataKey(), holder);
        addSlotListener(did, parent, holder);
    }
    return view;
}
