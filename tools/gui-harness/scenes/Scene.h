// Built-in toolkit scenes for `gui-harness scene`, and the probe views that log
// every call they receive.
#pragma once

#include "CDragContainer.h"
#include "CFrame.h"
#include "CViewContainer.h"

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace harness {

// Lines for the `events` command; cleared when printed.
std::vector<std::string>& eventLog();
void logEvent(const std::string& line);
// Probes draw in inverted colours from now on, so a repainted area shows.
void invertProbeColours();

class ProbeView : public CView {
public:
    ProbeView(const std::string& name, const CRect& size, const CColor& color, bool focusable = false);

    void draw(CDrawContext* context) override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseUp(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseMoved(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseEntered(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseExited(CPoint& where, const CMouseButtons& buttons) override;
    std::int32_t onWheel(const CPoint& where, std::int32_t axis, float distance, const CMouseButtons& buttons) override;
    std::int32_t onKeyDown(CKeyCode& key) override;
    std::int32_t onKeyUp(CKeyCode& key) override;
    void onDragEnter(CDragContainer* drag, const CPoint& where) override;
    void onDragMove(CDragContainer* drag, const CPoint& where) override;
    std::int32_t onDrop(CDragContainer* drag, const CPoint& where) override;
    void takeFocus() override;
    void looseFocus() override;

    const std::string& name() const { return m_name; }

private:
    std::string m_name;
    CColor m_color;
};

struct SceneState {
    CFrame* frame = nullptr;
    std::map<std::string, CView*> named;
    // Kept aside until the overlay and modal commands show them; owned here.
    CView* overlay = nullptr;
    CView* modal = nullptr;
    // Folder of the images a scene draws (--images).
    std::string imagesDir;
    // The scene's own commands: false when the verb is not one of them.
    std::function<bool(const std::string& verb, const std::string& rest, std::ostream& out)> command;
    // More words for a view's line in `tree`, each with a leading space.
    std::function<std::string(CView*)> describe;
    // Whatever the scene must free when it ends.
    std::function<void()> release;
};

// The frame size a scene needs at scale 1; empty for an unknown name.
CRect sceneSize(const std::string& name);
// False for an unknown name.
bool buildScene(const std::string& name, SceneState& state);
void releaseScene(SceneState& state);
// Scene "controls": every value control with a logging listener.
bool buildControlsScene(SceneState& state);
// Scene "menus": option and list menus with drawn popups, scroll, tab and browser views.
bool buildMenusScene(SceneState& state);

} // namespace harness
