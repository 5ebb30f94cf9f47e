/*
 * Keeps an editor factory and two life hooks as process-wide atomic pointers, null until set;
 * running an unset hook does nothing.
 */
#include "EditorView.h"

#include <atomic>

namespace tessiv::Vexa {

namespace {
std::atomic<EditorFactory> g_factory{nullptr};
std::atomic<EditorLifeHook> g_first{nullptr}, g_last{nullptr};
}

void setEditorFactory(EditorFactory factory) { g_factory.store(factory); }
EditorFactory editorFactory() { return g_factory.load(); }

void setEditorLifeHooks(EditorLifeHook first, EditorLifeHook last)
{
    g_first.store(first);
    g_last.store(last);
}

void runFirstEditorHook()
{
    // Loaded once, so the pointer tested is the one called.
    if (EditorLifeHook hook = g_first.load())
        hook();
}

void runLastEditorHook()
{
    if (EditorLifeHook hook = g_last.load())
        hook();
}

} // namespace tessiv::Vexa
