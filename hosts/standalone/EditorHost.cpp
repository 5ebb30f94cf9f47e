/*
 * Passes messages for the user to the installed host, or straight to an information box while none
 * is installed; setEditorHost stores the pointer without owning it.
 */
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

void tellUser(const std::string& title, const std::string& text)
{
    if (g_host != nullptr)
        g_host->showMessage(title, text);
    else
        showInfoMessageBox(nullptr, title, text);
}

} // namespace tessiv
