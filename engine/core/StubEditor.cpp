/*
 * Logs the calls a view receives and carries one element's attributes through m_state, which
 * readState replaces and writeState copies out in the order read. Idle reaches the engine through
 * the holder cell and runs its view update.
 */
#include "StubEditor.h"

#include "CustomData.h"

#include <TVK/Log.h>
#include <TVK/Paths.h>

#include <tinyxml.h>

#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace tessiv::Vexa {

namespace {
// Slot 0xFFFF with category 2, index 152 and sub-index 0 gives "2,65535,152,0"; four 16-bit
// numbers and their commas need at most 24 bytes with the terminator.
vktstring idText(uint64_t dataId)
{
    char text[64];
    std::snprintf(text, sizeof text, "%u,%u,%u,%u", unsigned(dataIdCategory(dataId)), unsigned(dataIdSlot(dataId)),
                  unsigned(dataIdIndex(dataId)), unsigned(dataIdSubIndex(dataId)));
    return text;
}
} // namespace

// The file is tested once, here; hasDocument does not notice later changes to it.
StubEditor::StubEditor(const vktstring& documentPath, ControllerListener** engineHolder, int32_t choice)
    : m_engineHolder(engineHolder), m_choice(choice),
      m_hasDocument(!documentPath.empty() && fileExists(documentPath) && ::access(documentPath.c_str(), R_OK) == 0)
{
}

bool StubEditor::open(void* parentWindow, int32_t* topOffset, bool embedded, int32_t flags)
{
    (void)parentWindow, (void)topOffset, (void)embedded, (void)flags;
    return true;
}

void StubEditor::idle()
{
    // The holder is null after detach, the cell once the engine is gone; either way idling does
    // nothing.
    if (!m_engineHolder || !*m_engineHolder)
        return;
    if (auto* model = dynamic_cast<Model*>(*m_engineHolder))
        model->updateViews();
}

bool StubEditor::readState(const TiXmlElement* element)
{
    // Cleared even for a null element, so a later writeState then adds nothing.
    m_state.clear();
    if (element)
        for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next())
            m_state.emplace_back(a->Name(), a->Value());
    logInfo("StubView readState ", m_state.size());
    return true;
}

bool StubEditor::writeState(TiXmlElement* element, int32_t partial)
{
    logInfo("StubView writeState ", partial);
    // Attributes already on the element stay unless m_state has the same name, whose value then
    // replaces theirs.
    if (element)
        for (const auto& [name, value] : m_state)
            element->SetAttribute(name.c_str(), value.c_str());
    return true;
}

void StubEditor::setParameters(uint64_t dataId, const float* values, int32_t count)
{
    (void)values;
    logInfo("StubView setParameters ", idText(dataId), " ", count);
}

void StubEditor::onEngineData(uint64_t dataId, const void* data, const void* extra)
{
    (void)extra;
    // Most engine data are texts; the layout of a block is the data id's business,
    // so at most a bounded prefix is shown.
    const char* text = static_cast<const char*>(data);
    // Null data is logged as an empty text, and the logged bytes end at the first zero byte.
    logInfo("StubView onEngineData ", idText(dataId), " ", text ? vktstring(text, strnlen(text, 256)) : vktstring());
}

void StubEditor::onCustomData(uint64_t context, CustomDataClient* sender, const CustomDataKey& key, uint32_t kind,
                              int32_t argument)
{
    (void)sender;
    logInfo("StubView onCustomData ", idText(context), " ", key.text(), " ", kind, " ", argument);
}

void StubEditor::showMessage(uint64_t dataId, const vktstring& title, const vktstring& text)
{
    logInfo("StubView showMessage ", idText(dataId), " ", title, " ", text);
}

} // namespace tessiv::Vexa
