// The editor state an engine keeps across editor instances: zoom ratio, shown
// panels, wave-editor instances and assignment-map selections. Only an editor has
// any; other views leave the settings alone.
#include "EditorView.h"
#include "EngineSettings.h"

namespace tessiv::Vexa {

void UserSettings::readLayout(View* view)
{
    if (!view)
        return; // no view attached: the session keeps what an editor last gave
    auto* editor = dynamic_cast<EditorView*>(view);
    if (editor && editor->zoomRatio() != zoomRatio)
        zoomRatio = editor->zoomRatio();
    visibilityChangers.clear();
    if (editor)
        editor->getExpandedViews(visibilityChangers);
}

double UserSettings::readZoom(View* view)
{
    if (auto* editor = dynamic_cast<EditorView*>(view)) {
        zoomRatio = editor->zoomRatio();
        visibilityChangers.clear();
        editor->getExpandedViews(visibilityChangers);
    }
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
    if (auto* editor = dynamic_cast<EditorView*>(view)) {
        editor->getAssignmentMapStates(assignmentMaps);
        editor->getWaveEditorStates(waveEditors);
    }
}

void UserSettings::apply(View* view)
{
    auto* editor = dynamic_cast<EditorView*>(view);
    if (!editor)
        return;
    editor->restoreWaveEditorStates(waveEditors);
    editor->restoreAssignmentMapStates(assignmentMaps);
    editor->restoreExpandedViews(visibilityChangers);
}

} // namespace tessiv::Vexa
