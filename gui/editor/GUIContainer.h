// A container of the product GUI whose views come from another GUI file: a static
// file built at once, or, for a named container ("*…"), the file of the active slot.
#pragma once

#include "CViewContainer.h"
#include "XMLGUIEditor.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class XMLGUIEditor::GUIContainer : public CViewContainer {
public:
    GUIContainer(const CRect& size, CFrame* frame, DID followed, CView* parentView, CBitmap* background = nullptr);

    bool isTypeOf(const char* className) const override;
    // The children follow the zoom; inside a scroll view its area follows them.
    void setScaleFactor(double factor) override;

    // A non-empty path becomes the file of the data id (one per slot); empty removes it.
    void setContainerFile(DID dataId, const std::string& path);
    // Builds the views of the data id's file into the (cleared) container with the
    // creator, its file's offsets added to the build context while it builds; guiFolder
    // becomes the file's folder. "generic_control.xml" builds the generic page from the
    // descriptors instead of its own children.
    void load(DID dataId, const ParameterInfo* infos, XMLGUIEditor& creator, std::string& guiFolder,
              int32_t& originX, int32_t& originY, int32_t& targetOffset);

    // The generic controls page: a label and a drag label for each parameter that
    // comes from the description and is host-visible (7 and 10 never); the caller
    // owns the "TEMP" element.
    static TiXmlElement* createGenericControlsXML(int32_t width, int32_t rowHeight, int32_t labelWidth,
                                                  int32_t margin, const ParameterInfo* infos);

    // The file to load for each data id (one per slot).
    std::map<DID, std::string> containerFiles;
    // GUI containers built inside this one, in building order; not owned.
    std::vector<GUIContainer*> childContainers;
    // The frame and the container it was built into; not owned.
    CFrame* frame = nullptr;
    CView* parentView = nullptr;
    DID followedDataId = 0;
    // The file whose views it holds now, for the tree dump; empty when none.
    std::string shownFile;
    // Rises with every container built: a page's own containers are newer than it.
    const uint64_t serial;
    static uint64_t nextSerial();
};
