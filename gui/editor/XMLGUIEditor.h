// The product editor: reads the product description, loads the GUI description it
// names ("guiPath"), and passes the user's edit gestures on to the engine so that
// hosts see them.
#pragma once

#include "FileMenuModel.h"
#include "XMLGUIEditorBase.h"

#include <memory>

namespace tessiv::Vexa {
class Setup;
}

class XMLGUIEditor : public XMLGUIEditorBase, public CFrameViewSizeChangedListener {
public:
    XMLGUIEditor(const std::string& productPath, tessiv::Vexa::ControllerListener** engineHolder, int32_t number,
                 double zoomRatio);
    ~XMLGUIEditor() override;

    float zoomRatio() const override { return float(m_zoomRatio); }
    bool open(void* parentWindow, int32_t* topOffset, bool embedded, int32_t flags) override;
    using XMLGUIEditorBase::open;
    void setParameters(uint64_t dataId, const float* values, int32_t count) override;
    // Also the controls bound to the active slot when did names it.
    bool findControls(DID did, std::vector<CControl*>& out) const;
    CView* createView(TiXmlElement* element, CViewContainer* container) override;
    void onFilesDropped(const std::set<std::string>& files, int32_t x, int32_t y, int32_t operation) override;

    // The frame's new size goes to the host as "viewSizeChanged".
    void resizeEditor(int width, int height);
    void viewSizeChanged(CFrame*, int width, int height) override { resizeEditor(width, height); }
    // Every value label bound to dataId (or to the active slot, when dataId names it) shows text.
    void setLabelText(DID dataId, const std::string& text);
    void buildFileMenuModel();
    const FileMenuModel* getFileMenuModel() const { return m_fileMenuModel.get(); }
    // Category 2: dataId's slot becomes the active instrument slot (only when it is
    // already, unless forced); the slot-select indicators follow.
    void setSlotActiveMain(DID dataId, bool force);
    uint16_t getActiveInstrumentSlot() const { return m_activeInstrumentSlot; }
    uint16_t getInstrumentSlotCount() const { return m_instrumentSlotCount; }

protected:
    void controlBeginEdit(CControl* control) override;
    void controlEndEdit(CControl* control) override;

private:
    DID editorCommandId() const { return makeDID(9, m_activeInstrumentSlot, 0); }
    // Slot 0xFFFF becomes the active slot of the data id's kind.
    DID resolveSlot(DID did) const;
    DID engineBinding(DID did) const override { return resolveSlot(did); }

    double m_zoomRatio;
    std::unique_ptr<tessiv::Vexa::Setup> m_setup;
    std::unique_ptr<FileMenuModel> m_fileMenuModel;
    uint16_t m_activeInstrumentSlot = 0;
    uint16_t m_activeEffectSlot = 0;
    // Without a readable product description the editor still has 16 slots.
    uint16_t m_instrumentSlotCount = 16;
};

// The factory the engine library registers: index 0 the product editor, 1 the generic one.
tessiv::Vexa::EditorView* createXMLEditor(const vktstring& path, tessiv::Vexa::ControllerListener** engineHolder,
                                          int32_t index, int32_t number, double zoom);
