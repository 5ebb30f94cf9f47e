#include "EditorView.h"

#include <atomic>

namespace tessiv::Vexa {

namespace {
std::atomic<EditorFactory> g_factory{nullptr};
}

void setEditorFactory(EditorFactory factory) { g_factory.store(factory); }
EditorFactory editorFactory() { return g_factory.load(); }

} // namespace tessiv::Vexa
