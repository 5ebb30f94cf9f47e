// The product editor: reads the product description, loads the GUI description it
// names ("guiPath"), and passes the user's edit gestures on to the engine so that
// hosts see them.
#pragma once

#include "XMLGUIEditorBase.h"

class XMLGUIEditor : public XMLGUIEditorBase {
public:
    XMLGUIEditor(const std::string& productPath, tessiv::Vexa::ControllerListener** engineHolder, int32_t number,
                 double zoomRatio);
    ~XMLGUIEditor() override;

    float zoomRatio() const override { return float(m_zoomRatio); }
    void setParameters(uint64_t dataId, const float* values, int32_t count) override;

protected:
    void controlBeginEdit(CControl* control) override;
    void controlEndEdit(CControl* control) override;

private:
    double m_zoomRatio;
};

// The factory the engine library registers: index 0 the product editor, 1 the generic one.
tessiv::Vexa::EditorView* createXMLEditor(const vktstring& path, tessiv::Vexa::ControllerListener** engineHolder,
                                          int32_t index, int32_t number, double zoom);
