#include "CFrame.h"

#include "CDrawShape.h"
#include "CFontDesc.h"

#include <cstring>

CFrame::CFrame(const CRect& size, VSTGUIEditorInterface* editor) : CViewContainer(size, nullptr, nullptr), m_editor(editor)
{
    m_parentFrame = this;
    m_attached = true;
    acquireFontSystem();
}

CFrame::~CFrame()
{
    m_focusView = nullptr;
    m_hoverView = nullptr;
    removeAll(true);
    releaseFontSystem();
}

bool CFrame::isTypeOf(const char* className) const
{
    return std::strcmp(className, "CFrame") == 0 || CViewContainer::isTypeOf(className);
}

void CFrame::onViewRemoved(CView* view)
{
    if (m_hoverView == view)
        m_hoverView = nullptr;
    if (m_focusView == view)
        m_focusView = nullptr;
}

static double area(const CRect& r) { return r.getWidth() * r.getHeight(); }

// A rectangle inside a listed one adds nothing; one that swallows or nearly fills
// its union with a listed one replaces it, and the scan starts again.
void CFrame::invalidRect(const CRect& rect)
{
    if (!m_visible || rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    CRect r = rect;
    for (bool again = true; again;) {
        again = false;
        for (std::size_t i = 0; i < m_dirtyRects.size(); ++i) {
            const CRect d = m_dirtyRects[i];
            if (d.rectInside(r))
                return;
            if (r.rectInside(d)) {
                m_dirtyRects.erase(m_dirtyRects.begin() + static_cast<std::ptrdiff_t>(i));
                again = true;
                break;
            }
            CRect u = d;
            u.unionWith(r);
            if (area(d) + area(r) >= area(u)) {
                m_dirtyRects.erase(m_dirtyRects.begin() + static_cast<std::ptrdiff_t>(i));
                r = u;
                again = true;
                break;
            }
        }
    }
    m_dirtyRects.push_back(r);
}

void CFrame::invalid()
{
    invalidRect(m_size);
    setDirty(false);
}

void CFrame::setScaleFactor(double factor)
{
    m_scaleFactor = factor;
    forEachChild([factor](CView* v) { v->setScaleFactor(factor); });
    for (CDrawShape* shape : m_drawShapes)
        shape->setScaleFactor(factor);
}
