// STAND-IN until U15
// "KV01TagSelectionViewContainer" needs the tag list view, which does not exist yet:
// the element is noted once per editor and builds nothing.
#include "XMLGUIEditor.h"

#include <TVK/Log.h>

CView* XMLGUIEditor::createKV01TagSelection(CViewContainer*, TiXmlElement&)
{
    if (!m_tagSelectionNoted) {
        m_tagSelectionNoted = true;
        logInfo("KV01TagSelectionViewContainer not built");
    }
    return nullptr;
}
