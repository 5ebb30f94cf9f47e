#include "XMLGUIEditor.h"

#include <TVK/Log.h>

#include <tinyxml.h>

XMLGUIEditor::XMLGUIEditor(const std::string& productPath, tessiv::Vexa::ControllerListener** holder, int32_t number,
                           double zoom)
    : XMLGUIEditorBase(productPath, holder, false), m_zoomRatio(zoom)
{
    (void)number;
    logInfo("XMLGUIEditor::XMLGUIEditor ", productPath);
    // The product description names the GUI file relative to its own folder.
    std::string text;
    TiXmlDocument product;
    if (readRegularFile(productPath, text))
        product.Parse(text.c_str());
    std::string guiPath;
    if (TiXmlElement* setup = product.Error() ? nullptr : product.FirstChildElement("Setup"))
        for (TiXmlElement* p = setup->FirstChildElement("Property"); p; p = p->NextSiblingElement("Property"))
            if (const char* name = p->Attribute("name"); name && std::string(name) == "guiPath")
                guiPath = p->Attribute("value") ? p->Attribute("value") : "";
    const std::string productFolder = getGuiFolder();
    fallbackFolder = productFolder;
    if (guiPath.empty() || !loadDocumentFile(productFolder + guiPath)) {
        logError("doc not loaded!");
        return;
    }
    const std::string full = productFolder + guiPath;
    const size_t slash = full.rfind('/');
    guiFolder = full.substr(0, slash + 1);
    if (TiXmlElement* root = guiDocument->FirstChildElement("GUI")) {
        int v = 0;
        if (root->QueryIntAttribute("w", &v) == TIXML_SUCCESS)
            rect.right = int16_t(v);
        if (root->QueryIntAttribute("h", &v) == TIXML_SUCCESS)
            rect.bottom = int16_t(v);
    }
    if (zoom != 1.0)
        logInfo("zoom ratio ", zoom, " ignored");
}

XMLGUIEditor::~XMLGUIEditor() = default;

void XMLGUIEditor::setParameters(uint64_t dataId, const float* values, int32_t count)
{
    parameterBlockReadable = true;
    XMLGUIEditorBase::setParameters(dataId, values, count);
    parameterBlockReadable = false;
}

void XMLGUIEditor::controlBeginEdit(CControl* control)
{
    if (auto* model = engine())
        model->beginEdit(DID(control->getTag()));
}

void XMLGUIEditor::controlEndEdit(CControl* control)
{
    if (auto* model = engine())
        model->endEdit(DID(control->getTag()));
}

tessiv::Vexa::EditorView* createXMLEditor(const vktstring& path, tessiv::Vexa::ControllerListener** holder,
                                          int32_t index, int32_t number, double zoom)
{
    if (index == 0)
        return new XMLGUIEditor(path, holder, number, zoom);
    if (index == 1)
        return new XMLGUIEditorBase(path, holder, true);
    return nullptr;
}
