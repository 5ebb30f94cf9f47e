// STAND-IN until U12
// "Picture8Data" needs the custom-data picture view, which does not exist yet: the
// element is read for its data id and key and builds nothing.
#include "XMLGUIEditor.h"

#include <TVK/Log.h>

#include <tinyxml.h>

CView* XMLGUIEditor::createPicture8Data(CViewContainer*, TiXmlElement& element)
{
    const char* key = element.Attribute("target");
    logInfo("Picture8Data not built: ", key ? key : "empty_target");
    return nullptr;
}
