// CFrame: root of a view tree. This holds what the views, the draw context and the
// bitmaps ask of their frame (scale factor, boundaries colour, overlays, focus and
// hover bookkeeping, the dirty list); the window, the event routing and the paint
// pass build on it.
#pragma once

#include "CViewContainer.h"

#include <vector>

class CFrame : public CViewContainer {
public:
    CFrame(const CRect& size, VSTGUIEditorInterface* editor = nullptr);
    ~CFrame() override;

    VSTGUIEditorInterface* getEditor() const override { return m_editor; }
    bool isTypeOf(const char* className) const override;
    // Frame coordinates; merged into the dirty list.
    void invalidRect(const CRect& rect) override;
    void invalid() override;
    // The frame's own size is not scaled.
    void setScaleFactor(double factor) override;

    void onViewRemoved(CView* view);
    void setFocusView(CView* view) { m_focusView = view; }
    CView* getFocusView() const { return m_focusView; }
    void setHoverView(CView* view) { m_hoverView = view; }
    CView* getHoverView() const { return m_hoverView; }
    void setBoundariesColor(const CColor& color) { m_boundariesColor = color; }
    CColor getBoundariesColor() const { return m_boundariesColor; }
    bool hasOverlayViews() const { return !m_overlayViews.empty(); }
    const std::vector<CRect>& getDirtyRects() const { return m_dirtyRects; }
    void clearDirtyRects() { m_dirtyRects.clear(); }

protected:
    VSTGUIEditorInterface* m_editor = nullptr;
    std::vector<CRect> m_dirtyRects;
    std::vector<CView*> m_overlayViews;
    CView* m_focusView = nullptr;
    CView* m_hoverView = nullptr;
    CColor m_boundariesColor = kUnsetColor;
};
