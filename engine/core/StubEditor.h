// STAND-IN until the editor runtime: the editor a host gets for either editor
// choice. It has no window: it answers a fixed size, opens, idles by asking its
// engine to update its views, and its view part records every call it receives as a
// log line "StubView <operation> <cat>,<slot>,<index>,<sub>" followed by a text or
// a count. Its GUI state is whatever "GUI" element it was last given, written back
// unchanged, so sessions keep their editor state while no real editor exists.
#pragma once

#include "Model.h"
#include "View.h"

#include <TVK/Strings.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tessiv::Vexa {

class StubEditor : public View {
public:
    // engineHolder: the manager's cell holding the engine (null once it is gone).
    StubEditor(const vktstring& documentPath, ControllerListener** engineHolder, int32_t choice);
    ~StubEditor() override = default;

    // True when the description path names a readable file.
    bool hasDocument() const { return m_hasDocument; }
    int32_t choice() const { return m_choice; }
    int32_t width() const { return 400; }
    int32_t height() const { return 300; }
    void setZoom(float zoom) { m_zoom = zoom; }
    float zoom() const { return m_zoom; }
    bool open(void* parentWindow, int32_t* topOffset, bool embedded, int32_t flags);
    void idle();
    void draw() {}
    void onDescriptorReady(int32_t descriptor) { (void)descriptor; }
    void onTimer(int32_t id) { (void)id; }
    // The manager frees the engine cell on detach: idle must not reach it after.
    void detach() { m_engineHolder = nullptr; }

    bool readState(const TiXmlElement* element) override;
    bool writeState(TiXmlElement* element, int32_t partial) override;
    void setParameters(uint64_t dataId, const float* values, int32_t count) override;
    void onEngineData(uint64_t dataId, const void* data, const void* extra) override;
    void onCustomData(uint64_t context, CustomDataClient* sender, const CustomDataKey& key, uint32_t kind,
                      int32_t argument) override;
    bool receivesCustomData() const override { return true; }
    void showMessage(uint64_t dataId, const vktstring& title, const vktstring& text) override;

private:
    ControllerListener** m_engineHolder;
    int32_t m_choice;
    bool m_hasDocument;
    float m_zoom = 1.0f;
    std::vector<std::pair<std::string, std::string>> m_state; // attributes of the last "GUI" element
};

// STAND-IN until the editor runtime: the editors' bitmap loader, holding nothing.
class XMLGUIBitmapLoader {
public:
    XMLGUIBitmapLoader() = default;
};

} // namespace tessiv::Vexa
