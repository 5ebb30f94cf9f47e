// STAND-IN until U7: the zoom ratio comes from an editor; the visibility changers,
// assignment maps and wave-editor states keep the engine's copy.
#include "EditorView.h"
#include "EngineSettings.h"

namespace tessiv::Vexa {

void UserSettings::readLayout(View* view)
{
    if (!view)
        return; // no view attached: the session keeps what an editor last gave
    visibilityChangers.clear();
}

double UserSettings::readZoom(View* view)
{
    // Only an editor has a zoom ratio to give.
    if (auto* editor = dynamic_cast<EditorView*>(view))
        zoomRatio = editor->zoomRatio();
    zoomRatioBeforeLoad = zoomRatio;
    return zoomRatio;
}

void UserSettings::read(View* view)
{
    readLayout(view);
    if (!view)
        return;
    assignmentMaps.clear();
    waveEditors.clear();
}

void UserSettings::apply(View* view) { (void)view; }

} // namespace tessiv::Vexa
