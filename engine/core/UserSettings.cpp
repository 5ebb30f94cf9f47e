// STAND-IN until the editor runtime lands: no view is known to be an editor yet, so
// these keep the engine's copy and only do what they do for a plain view.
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
    (void)view; // only an editor has a zoom ratio and visibility changers to give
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
