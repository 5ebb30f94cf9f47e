#include "EditorHost.h"

#include <TVK/Dialogs.h>

namespace tessiv {

namespace {
EditorHost* g_host = nullptr;
}

void EditorHost::showMessage(const std::string& title, const std::string& text)
{
    showInfoMessageBox(nullptr, title, text);
}

void setEditorHost(EditorHost* host) { g_host = host; }
EditorHost* editorHost() { return g_host; }

} // namespace tessiv
