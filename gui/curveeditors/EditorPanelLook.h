// The look the editor panels (curve, step, wave) share: the tab over the body, and the
// cover over a switched-off panel.
#pragma once

#include "CDrawContext.h"
#include "CViewContainer.h"

namespace editorpanel {

// The tab (relative to the panel; its right edge slants at 45 degrees) and the body
// filling the panel below it, in the context's fill colour.
inline void drawTabAndBody(CDrawContext* context, const CRect& panel, const CRect& tab)
{
    const CPoint shape[4] = {{panel.left + tab.left, panel.top + tab.top},
                             {panel.left + tab.left, panel.top + tab.bottom},
                             {panel.left + tab.right, panel.top + tab.bottom},
                             {panel.left + tab.right - (tab.bottom - tab.top), panel.top + tab.top}};
    context->drawPolygonPoints(shape, 4, 1, true);
    context->drawRect(CRect(panel.left, panel.top + tab.bottom, panel.right, panel.bottom), 1);
}

// The cover (relative to the panel) drawn over the panel's children.
inline void drawDisabledCover(CViewContainer& panel, CDrawContext* context, const CRect& cover, const CColor& colour)
{
    CDrawContextState saved;
    panel.modifyDrawContext(saved, context);
    context->setFillColor(colour);
    context->drawRect(cover, 1);
    panel.restoreDrawContext(context, saved);
}

} // namespace editorpanel
