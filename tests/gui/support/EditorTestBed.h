// An editor on an off-screen frame with an engine cell that records what the editor
// sends: values, commands and edit gestures. GUI files and images are written into a
// fresh folder by the test.
#pragma once

#include "CViewContainer.h"
#include "CustomData.h"
#include "Model.h"
#include "XMLGUIEditor.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tessiv::test {

// A GUI description of that size on a black background, without an image.
std::string blackGui(const std::string& body, int width = 300, int height = 200);

// The first view of type T below root, depth first; null when there is none.
template <typename T>
T* firstOf(CViewContainer* root)
{
    for (int32_t i = 0; i < root->getNbViews(); ++i) {
        if (auto* found = dynamic_cast<T*>(root->getView(i)))
            return found;
        if (auto* inner = dynamic_cast<CViewContainer*>(root->getView(i)))
            if (T* deeper = firstOf<T>(inner))
                return deeper;
    }
    return nullptr;
}

// Every view of type T below root, depth first (a T that is a container, then its own).
template <typename T>
std::vector<T*> allOf(CViewContainer* root)
{
    std::vector<T*> out;
    for (int32_t i = 0; i < root->getNbViews(); ++i) {
        CView* v = root->getView(i);
        if (auto* found = dynamic_cast<T*>(v))
            out.push_back(found);
        if (auto* inner = dynamic_cast<CViewContainer*>(v))
            for (T* deeper : allOf<T>(inner))
                out.push_back(deeper);
    }
    return out;
}

class RecordingEngine : public tessiv::Vexa::Model {
public:
    struct Command {
        DID did;
        std::string text, argument;
        int64_t number;
    };
    std::vector<std::pair<DID, float>> values;
    std::vector<Command> commands;
    std::vector<std::string> gestures; // "begin D" / "end D"
    // Blocks the next updateViews pushes: (did, values).
    std::vector<std::pair<DID, std::vector<float>>> pendingBlocks;
    // Engine data and custom-data hand-overs the next updateViews pushes, after the
    // blocks, in order; what they point to must live until then.
    std::vector<std::function<void(tessiv::Vexa::View*)>> pendingPushes;
    // "getCustomData" answers the block of the key text from here.
    tessiv::Vexa::CustomDataProvider customData;

    void queueEngineData(DID did, const void* data, const void* extra);
    void queueCustomData(DID context, tessiv::Vexa::CustomDataClient* sender, const std::string& key, uint32_t kind,
                         int32_t argument = 0);
    // The provider's block of the key text (made when missing); null for a bad key.
    tessiv::Vexa::CustomData* block(const std::string& key);

    float setValue(uint64_t did, float value) override;
    // Commands of this text answer false, as a save that wrote no file does.
    std::string refusedCommand;
    bool onCTRLCommand(uint64_t did, const vktstring& text, const vktstring& value, int64_t number) override;
    // What commandRefusal answers, as the engine's words for why a load was refused.
    std::string refusal;
    vktstring commandRefusal() const override { return refusal; }
    void beginEdit(uint64_t did) override { gestures.push_back("begin " + std::to_string(did)); }
    void endEdit(uint64_t did) override { gestures.push_back("end " + std::to_string(did)); }
    void updateViews() override;
    // A view added or removed while updateViews runs would deadlock the real engine,
    // whose views lock that pass holds: counted here.
    bool addView(tessiv::Vexa::View* view) override;
    bool removeView(tessiv::Vexa::View* view) override;
    int viewChangesDuringUpdate = 0;
    void refreshViewCompletely(tessiv::Vexa::View*) override {}
    void refreshView(tessiv::Vexa::View*) override {}

    std::vector<std::string> commandTexts() const;

private:
    bool m_updating = false;
};

class EditorTestBed {
public:
    EditorTestBed();
    ~EditorTestBed();

    const std::string& folder() const { return m_folder; }
    // Writes folder()/name.
    void write(const std::string& name, const std::string& text) const;
    // An SVG image of that size in one flat colour.
    void writeImage(const std::string& name, int width, int height, const char* fill = "#808080") const;
    // A GUI description of 300 x 200 over "back.svg" (written by the constructor).
    static std::string gui(const std::string& body, const std::string& rootExtra = "");
    // The generic editor over gui(body, rootExtra), written as "gui.xml".
    XMLGUIEditorBase* openGui(const std::string& body, const std::string& rootExtra = "");
    // The n-th control registered under did, or null.
    CControl* control(DID did, size_t n = 0) const;
    // A flat grey PNG of that size.
    void writePNG(const std::string& name, int width, int height, int grey = 128) const;
    // The generic editor over folder()/name, opened on an off-screen frame; null when
    // construction found no document.
    XMLGUIEditorBase* openGeneric(const std::string& name, bool expectOpen = true, double zoom = 1.0);
    // The product editor of a Product.xml written beside the GUI file, with that many
    // instrument and effect slots; make builds the editor for the description's path.
    using ProductMaker = std::function<XMLGUIEditor*(const std::string& productPath, tessiv::Vexa::ControllerListener**)>;
    XMLGUIEditor* openProduct(const std::string& guiName, int slots = 1, int effects = 0, const ProductMaker& make = {});

    RecordingEngine engine;
    tessiv::Vexa::ControllerListener* cell = &engine;
    std::unique_ptr<XMLGUIEditorBase> editor;

private:
    bool openOffscreen(bool expectOpen);
    std::string m_folder;
};

} // namespace tessiv::test
