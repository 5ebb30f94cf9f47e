#include "StubEditor.h"

#include <TVK/Log.h>
#include <TVK/Paths.h>

#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace tessiv::Vexa {

namespace {
vktstring idText(uint64_t dataId)
{
    char text[64];
    std::snprintf(text, sizeof text, "%u,%u,%u,%u", unsigned(dataId >> 48), unsigned((dataId >> 32) & 0xFFFF),
                  unsigned((dataId >> 16) & 0xFFFF), unsigned(dataId & 0xFFFF));
    return text;
}
} // namespace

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
    if (!m_engineHolder || !*m_engineHolder)
        return;
    if (auto* model = dynamic_cast<Model*>(*m_engineHolder))
        model->updateViews();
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
    logInfo("StubView onEngineData ", idText(dataId), " ", text ? vktstring(text, strnlen(text, 256)) : vktstring());
}

} // namespace tessiv::Vexa
