// The face of an editor that the engine's view requests need. The editors live in
// the GUI areas, which the engine does not include: the library's entry registers a
// factory that makes them.
#pragma once

#include "Model.h"
#include "View.h"

#include <TVK/Strings.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tessiv::Vexa {

class EditorView : public View {
public:
    ~EditorView() override = default;

    // False when the GUI description could not be loaded: the view request fails.
    virtual bool hasDocument() const = 0;
    virtual int32_t width() const = 0;
    virtual int32_t height() const = 0;
    // The zoom ratio the host asked for; a later open uses it.
    virtual void setZoomFactor(float zoom) = 0;
    virtual double zoomRatio() const { return 1.0; }
    // The editor state the engine keeps between editors; an editor without such
    // state keeps these empty defaults.
    virtual void setZoomRatio(double ratio) { (void)ratio; }
    virtual void getExpandedViews(std::map<std::string, bool>& shown) const { (void)shown; }
    virtual void restoreExpandedViews(const std::map<std::string, bool>& shown) { (void)shown; }
    virtual void getWaveEditorStates(std::map<std::string, int32_t>& states) const { (void)states; }
    virtual void restoreWaveEditorStates(const std::map<std::string, int32_t>& states) { (void)states; }
    virtual void getAssignmentMapStates(std::map<std::string, std::vector<int32_t>>& states) const { (void)states; }
    virtual void restoreAssignmentMapStates(const std::map<std::string, std::vector<int32_t>>& states)
    {
        (void)states;
    }
    virtual bool open(void* parentWindow, int32_t* topOffset, bool embedded, int32_t flags) = 0;
    virtual void doIdle() = 0;
    virtual void drawAll() {}
    virtual void onFileDescriptor(int32_t descriptor) = 0;
    virtual void onTimer(int32_t id) = 0;
    // Unregisters the descriptor and the timers while the engine can still pass that on.
    virtual void removeHostWatches() {}
    // The engine's progress reports (codes 0x1000 message, 0x1001 start with a count,
    // 0x1002 progress, 0x1003 finish) go to the editor while it has a progress bar.
    virtual bool hasProgressBar() const { return false; }
    virtual int32_t onProgress(uint32_t code, const void* first, const void* second, int32_t count)
    {
        (void)code, (void)first, (void)second, (void)count;
        return 0;
    }
    // The manager frees the engine cell when the view is detached: nothing may reach it after.
    virtual void detachEngine() = 0;
};

// index 0: the product editor for the product description at path; 1: the generic
// editor for the GUI description at path. engineHolder is the manager's cell.
using EditorFactory = EditorView* (*)(const vktstring& path, ControllerListener** engineHolder, int32_t index,
                                      int32_t number, double zoom);

// Without a factory the engine makes no views.
void setEditorFactory(EditorFactory factory);
EditorFactory editorFactory();

// Run before the process's first editor view is made and after its last one is gone:
// what all editors share (the bitmap cache) lives between the two.
using EditorLifeHook = void (*)();
void setEditorLifeHooks(EditorLifeHook first, EditorLifeHook last);
void runFirstEditorHook();
void runLastEditorHook();

} // namespace tessiv::Vexa
