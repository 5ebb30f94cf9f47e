#include "EditorHost.h"

namespace tessiv {

namespace {
EditorHost* g_host = nullptr;
}

void setEditorHost(EditorHost* host) { g_host = host; }
EditorHost* editorHost() { return g_host; }

} // namespace tessiv
