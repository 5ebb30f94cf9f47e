#include "CView.h"

#include "CBitmap.h"
#include "CDrawContext.h"
#include "CFrame.h"
#include "CViewContainer.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

struct CView::Attribute {
    std::uint32_t id = 0;
    std::int32_t size = 0;
    char* data = nullptr;
    Attribute* next = nullptr;
};

CView::CView(const CRect& size)
    : m_size(size), m_unscaledSize(size), m_mouseableArea(size), m_unscaledMouseableArea(size)
{
}

CView::~CView()
{
    for (CBitmap** slot : {&m_background, &m_disabledBackground, &m_hoverBackground})
        if (*slot)
            (*slot)->dropReference();
    while (m_attributes) {
        Attribute* next = m_attributes->next;
        std::free(m_attributes->data);
        delete m_attributes;
        m_attributes = next;
    }
}

std::int32_t CView::notify(CBaseObject*, CMessage) { return 0; }

void CView::draw(CDrawContext* context)
{
    if (CBitmap* bitmap = getDrawBackground()) {
        if (m_transparent)
            bitmap->drawTransparent(context, m_size, CPoint(0, 0));
        else
            bitmap->draw(context, m_size, CPoint(0, 0));
    }
    setDirty(false);
}

void CView::drawRect(CDrawContext* context, const CRect&) { draw(context); }

void CView::drawBoundaries(CDrawContext* context, const CRect&, std::int32_t mode)
{
    if (mode != kViewBoundariesMode || !context)
        return;
    if (m_parentFrame)
        context->setFrameColor(m_parentFrame->getBoundariesColor());
    context->drawRect(m_size, 0);
}

bool CView::checkUpdate(const CRect& r) const
{
    return !(m_size.left > r.right || r.left > m_size.right || m_size.top > r.bottom || r.top > m_size.bottom);
}

namespace {
std::atomic<std::uint64_t> g_changeCount{0};
}

std::uint64_t CView::changeCount() { return g_changeCount.load(std::memory_order_relaxed); }

void CView::noteChange() { g_changeCount.fetch_add(1, std::memory_order_relaxed); }

void CView::invalidRect(const CRect& rect)
{
    noteChange();
    if (!m_attached || !m_visible)
        return;
    if (m_parentView)
        m_parentView->invalidRect(rect);
    else if (m_parentFrame)
        static_cast<CView*>(m_parentFrame)->invalidRect(rect);
}

void CView::invalid()
{
    setDirty(false);
    invalidRect(m_size);
}

void CView::setVisible(bool visible)
{
    if (visible == m_visible)
        return;
    if (visible) {
        setDirty(true);
        m_visible = true;
        invalid();
    } else {
        invalid();
        setDirty(true);
        m_visible = false;
    }
}

CMouseResult CView::onMouseDown(CPoint&, const CMouseButtons&) { return kMouseEventNotImplemented; }
CMouseResult CView::onMouseUp(CPoint&, const CMouseButtons&) { return kMouseEventNotImplemented; }
CMouseResult CView::onMouseMoved(CPoint&, const CMouseButtons&) { return kMouseEventNotImplemented; }
CMouseResult CView::onModeMouseDown(CPoint&, const CMouseButtons&, std::int32_t) { return kMouseEventNotImplemented; }
CMouseResult CView::onModeMouseUp(CPoint&, const CMouseButtons&, std::int32_t) { return kMouseEventNotImplemented; }
CMouseResult CView::onModeMouseMoved(CPoint&, const CMouseButtons&, std::int32_t) { return kMouseEventNotImplemented; }
CMouseResult CView::onModeMouseEntered(CPoint&, const CMouseButtons&, std::int32_t) { return kMouseEventNotImplemented; }
CMouseResult CView::onModeMouseExited(CPoint&, const CMouseButtons&, std::int32_t) { return kMouseEventNotImplemented; }

CMouseResult CView::onMouseEntered(CPoint&, const CMouseButtons&)
{
    if (!m_hoverTracking)
        return kMouseEventNotImplemented;
    setMouseOver(true);
    return kMouseEventHandled;
}

CMouseResult CView::onMouseExited(CPoint&, const CMouseButtons&)
{
    if (!m_hoverTracking)
        return kMouseEventNotImplemented;
    setMouseOver(false);
    return kMouseEventHandled;
}

bool CView::hitTest(const CPoint& p, const CMouseButtons&)
{
    if (m_customArea.empty()) {
        const CRect& a = m_mouseableArea;
        return p.x >= a.left && p.x <= a.right && p.y >= a.top && p.y <= a.bottom;
    }
    bool inside = false;
    const std::size_t n = m_customArea.size();
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const double yi = m_customArea[i].y, yj = m_customArea[j].y;
        if (((yi < p.y && yj >= p.y) || (yj < p.y && yi >= p.y))
            && p.x > p.y * m_customAreaMultiples[i] + m_customAreaConstants[i])
            inside = !inside;
    }
    return inside;
}

// One slope and one constant per edge, so a hit test needs no division.
void CView::rebuildPolygonEdges()
{
    const std::size_t n = m_customArea.size();
    m_customAreaConstants.assign(n, 0.0);
    m_customAreaMultiples.assign(n, 0.0);
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const double xi = m_customArea[i].x, yi = m_customArea[i].y;
        const double xj = m_customArea[j].x, yj = m_customArea[j].y;
        if (yj == yi) {
            m_customAreaConstants[i] = xi;
            m_customAreaMultiples[i] = 0.0;
        } else {
            m_customAreaConstants[i] = xi - yi * xj / (yj - yi) + yi * xi / (yj - yi);
            m_customAreaMultiples[i] = (xj - xi) / (yj - yi);
        }
    }
}

std::int32_t CView::onWheel(const CPoint&, std::int32_t, float, const CMouseButtons&) { return 0; }

void CView::setMouseableArea(const CRect& rect)
{
    m_mouseableArea = rect;
    if (m_keepUnscaled)
        m_unscaledMouseableArea = rect.scaled(1.0 / m_scaleFactor);
}

std::int32_t CView::onDrop(CDragContainer*, const CPoint&) { return 0; }
void CView::onDragEnter(CDragContainer*, const CPoint&) {}
void CView::onDragLeave(CDragContainer*, const CPoint&) {}
void CView::onDragMove(CDragContainer*, const CPoint&) {}
std::int32_t CView::acceptsFiles() { return 0; }
std::int32_t CView::acceptsText() { return 0; }
std::int32_t CView::acceptsUrl(const std::string&) { return 0; }
std::int32_t CView::acceptsFileName(const std::string&) { return 0; }
void CView::onFilesDropped(const std::set<std::string>&, std::int32_t, std::int32_t, std::int32_t) {}
void CView::onUrlDropped(const std::string&, std::int32_t, std::int32_t, std::int32_t) {}
void CView::onTextDropped(const std::string&, std::int32_t, std::int32_t, std::int32_t) {}
std::int32_t CView::onKeyDown(CKeyCode&) { return -1; }
std::int32_t CView::onKeyUp(CKeyCode&) { return -1; }

void CView::setViewSize(const CRect& rect, bool invalidate)
{
    m_size = rect;
    if (invalidate)
        setDirty(true);
    if (m_keepUnscaled) {
        m_unscaledSize = m_size.scaled(1.0 / m_scaleFactor);
        m_unscaledMouseableArea = m_mouseableArea.scaled(1.0 / m_scaleFactor);
    }
}

void CView::setUnscaledViewSize(const CRect& rect)
{
    m_unscaledSize = rect;
    m_unscaledMouseableArea = rect;
}

static CViewContainer* asContainer(CView* view)
{
    return view && view->isTypeOf("CViewContainer") ? static_cast<CViewContainer*>(view) : nullptr;
}

CRect CView::getVisibleSize() const
{
    if (CViewContainer* parent = asContainer(m_parentView))
        return parent->getVisibleRect(m_size);
    if (m_parentFrame)
        return static_cast<CViewContainer*>(m_parentFrame)->getVisibleRect(m_size);
    return CRect();
}

CPoint& CView::frameToLocal(CPoint& point) const
{
    if (CViewContainer* parent = asContainer(m_parentView))
        return parent->frameToLocal(point);
    return point;
}

CPoint& CView::localToFrame(CPoint& point) const
{
    if (CViewContainer* parent = asContainer(m_parentView))
        return parent->localToFrame(point);
    return point;
}

void CView::replaceBitmap(CBitmap*& slot, CBitmap* bitmap)
{
    if (slot)
        slot->dropReference();
    slot = bitmap;
    if (slot)
        slot->addReference();
}

void CView::setBackground(CBitmap* bitmap)
{
    replaceBitmap(m_background, bitmap);
    if (m_active)
        setDirty(true);
}

void CView::setDisabledBackground(CBitmap* bitmap)
{
    replaceBitmap(m_disabledBackground, bitmap);
    if (!m_active)
        setDirty(true);
}

void CView::setHoverBackground(CBitmap* bitmap)
{
    replaceBitmap(m_hoverBackground, bitmap);
    if (m_mouseOver)
        setDirty(true);
}

bool CView::removed(CView*)
{
    if (!m_attached)
        return false;
    if (m_parentFrame)
        m_parentFrame->onViewRemoved(this);
    m_attached = false;
    m_parentFrame = nullptr;
    m_parentView = nullptr;
    return true;
}

bool CView::attached(CView* parent)
{
    if (m_attached)
        return false;
    m_parentView = parent;
    m_attached = true;
    m_pendingParent = nullptr;
    m_parentFrame = parent ? parent->getFrame() : nullptr;
    return true;
}

bool CView::setPendingParent(CViewContainer* container)
{
    if (m_attached)
        return false;
    m_pendingParent = container;
    if (container)
        m_parentFrame = container->getFrame();
    return true;
}

VSTGUIEditorInterface* CView::getEditor() const { return m_parentFrame ? m_parentFrame->getEditor() : nullptr; }

bool CView::isTypeOf(const char* className) const { return std::strcmp(className, "CView") == 0; }

void CView::handleViewCommand(const std::string&, bool) {}

void CView::setActive(bool active)
{
    m_active = active;
    setDirty(true);
}

void CView::setMouseOver(bool over)
{
    if (!m_active || !m_hoverTracking)
        return;
    m_mouseOver = over;
    setDirty(true);
}

void CView::setScaleFactor(double factor)
{
    setViewSize(m_unscaledSize.scaled(factor), true);
    m_mouseableArea = m_unscaledMouseableArea.scaled(factor);
    if (!m_customArea.empty()) {
        for (std::size_t i = 0; i < m_customArea.size(); ++i)
            m_customArea[i] = CPoint(m_unscaledCustomArea[i].x * factor, m_unscaledCustomArea[i].y * factor);
        rebuildPolygonEdges();
    }
    if (!m_crossingAreas.empty())
        for (std::size_t i = 0; i < m_crossingAreas.size(); ++i)
            m_crossingAreas[i] = m_unscaledCrossingAreas[i].scaled(factor);
    m_scaleFactor = factor;
}

void CView::applyProperties(const std::map<std::string, std::string>&) {}

CBitmap* CView::getDrawBackground() const
{
    if (m_active)
        return m_mouseOver && m_hoverBackground ? m_hoverBackground : m_background;
    return m_disabledBackground ? m_disabledBackground : m_background;
}

// A smaller value keeps the stored size and overwrites only the first bytes.
bool CView::setAttribute(std::uint32_t id, std::int32_t size, const void* data)
{
    Attribute** tail = &m_attributes;
    for (Attribute* a = m_attributes; a; a = a->next) {
        if (a->id == id) {
            if (size > a->size) {
                std::free(a->data);
                a->data = size > 0 ? static_cast<char*>(std::malloc(size)) : nullptr;
                a->size = size;
            }
            if (size > 0 && data)
                std::memcpy(a->data, data, size);
            return true;
        }
        tail = &a->next;
    }
    auto* entry = new Attribute;
    entry->id = id;
    entry->size = size > 0 ? size : 0;
    if (entry->size > 0) {
        entry->data = static_cast<char*>(std::malloc(entry->size));
        if (data)
            std::memcpy(entry->data, data, entry->size);
        else
            std::memset(entry->data, 0, entry->size);
    }
    *tail = entry;
    return true;
}

bool CView::getAttributeSize(std::uint32_t id, std::int32_t& size) const
{
    for (Attribute* a = m_attributes; a; a = a->next)
        if (a->id == id) {
            size = a->size;
            return true;
        }
    return false;
}

bool CView::getAttribute(std::uint32_t id, std::int32_t bufferSize, void* buffer, std::int32_t& size) const
{
    for (Attribute* a = m_attributes; a; a = a->next)
        if (a->id == id) {
            if (bufferSize < a->size)
                return false;
            if (a->size > 0)
                std::memcpy(buffer, a->data, a->size);
            size = a->size;
            return true;
        }
    return false;
}

bool CView::removeAttribute(std::uint32_t id)
{
    for (Attribute** link = &m_attributes; *link; link = &(*link)->next)
        if ((*link)->id == id) {
            Attribute* gone = *link;
            *link = gone->next;
            std::free(gone->data);
            delete gone;
            return true;
        }
    return false;
}

void CView::setCustomMouseableArea(const std::vector<CPoint>& polygon)
{
    m_customArea = polygon;
    m_unscaledCustomArea = polygon;
    rebuildPolygonEdges();
}

void CView::setCrossingAreas(const std::vector<CRect>& areas)
{
    m_crossingAreas = areas;
    m_unscaledCrossingAreas = areas;
}
