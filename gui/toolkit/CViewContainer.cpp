#include "CViewContainer.h"

#include "CBitmap.h"
#include "CControl.h"
#include "CDrawContext.h"
#include "CDrawShape.h"
#include "CFrame.h"

#include <TVK/Log.h>

#include <cstdlib>
#include <cstring>

namespace {

CViewContainer* asContainer(CView* view)
{
    return view && view->isTypeOf("CViewContainer") ? static_cast<CViewContainer*>(view) : nullptr;
}

// Overlapping or touching, as shapes and children are tested against the update rectangle.
bool touches(const CRect& a, const CRect& b)
{
    return !(a.left > b.right || b.left > a.right || a.top > b.bottom || b.top > a.bottom);
}

} // namespace

CViewContainer::CViewContainer(const CRect& size, CFrame* frame, CBitmap* background) : CView(size)
{
    m_parentFrame = frame;
    m_background = background;
    if (m_background)
        m_background->addReference();
    setDirty(true);
}

CViewContainer::~CViewContainer() { CViewContainer::removeAll(true); }

std::int32_t CViewContainer::notify(CBaseObject*, CMessage message)
{
    return message == kMsgCheckIfViewContainer ? 1 : 0;
}

// --- child list -------------------------------------------------------------------

CViewContainer::Node* CViewContainer::findNode(CView* view) const
{
    for (Node* n = m_first; n; n = n->next)
        if (n->view == view)
            return n;
    return nullptr;
}

void CViewContainer::insertNode(Node* node, Node* before)
{
    if (!before) {
        node->previous = m_last;
        node->next = nullptr;
        (m_last ? m_last->next : m_first) = node;
        m_last = node;
    } else {
        node->next = before;
        node->previous = before->previous;
        (before->previous ? before->previous->next : m_first) = node;
        before->previous = node;
    }
    ++m_count;
}

void CViewContainer::unlinkNode(Node* node)
{
    (node->previous ? node->previous->next : m_first) = node->next;
    (node->next ? node->next->previous : m_last) = node->previous;
    --m_count;
}

// The node's reference, and with forget the one the creator handed over. A child
// that does not hold both means a caller dropped its own too early: a fault that
// test builds turn into a failure.
void CViewContainer::dropChild(CView* view, bool withForget)
{
    if (withForget && view->getNbReference() < 2) {
        logError("view container: a child lost its creator's reference before removal");
#ifdef TESSIV_TEST_AIDS
        std::abort();
#endif
        view->dropReference();
        return;
    }
    view->dropReference();
    if (withForget)
        view->dropReference();
}

template <typename F> bool CViewContainer::findControlsByTag(std::int64_t tag, bool deep, F&& found) const
{
    if (!m_parentFrame || !m_visible)
        return false;
    for (Node* n = m_last; n; n = n->previous) {
        CView* v = n->view;
        if (!v->isVisible())
            continue;
        if (deep && v->isTypeOf("CViewContainer")
            && static_cast<CViewContainer*>(v)->findControlsByTag(tag, deep, found))
            return true;
        if (v->isTypeOf("CControl") && static_cast<CControl*>(v)->getTag() == tag && found(static_cast<CControl*>(v)))
            return true;
    }
    return false;
}

CControl* CViewContainer::getControlByTag(std::int64_t tag, bool deep) const
{
    CControl* match = nullptr;
    findControlsByTag(tag, deep, [&match](CControl* c) {
        match = c;
        return true;
    });
    return match;
}

void CViewContainer::getControlsByTag(std::int64_t tag, std::vector<CControl*>& out, bool deep) const
{
    findControlsByTag(tag, deep, [&out](CControl* c) {
        out.push_back(c);
        return false;
    });
}

void CViewContainer::forgetInFrame(CView* view)
{
    if (m_parentFrame)
        m_parentFrame->onViewRemoved(view);
}

void CViewContainer::attachNewChild(CView* view, bool invalidateInstead)
{
    view->addReference();
    if (m_attached) {
        view->attached(this);
        if (invalidateInstead)
            view->invalid();
        else
            view->setDirty(true);
    } else {
        view->setPendingParent(this);
    }
}

bool CViewContainer::addView(CView* view)
{
    if (!view || view->isAttached())
        return false;
    insertNode(new Node{view, nullptr, nullptr}, nullptr);
    noteChange();
    attachNewChild(view, false);
    return true;
}

bool CViewContainer::addView(CView* view, const CRect& mouseableArea, bool mouseEnabled)
{
    if (!addView(view))
        return false;
    view->setMouseEnabled(mouseEnabled);
    view->setMouseableArea(mouseableArea);
    return true;
}

bool CViewContainer::addView(CView* view, CView* before)
{
    if (!view || view->isAttached())
        return false;
    Node* at = findNode(before);
    if (!at)
        at = m_last;
    insertNode(new Node{view, nullptr, nullptr}, at);
    noteChange();
    attachNewChild(view, true);
    return true;
}

bool CViewContainer::removeView(CView* view, bool withForget, bool invalidate)
{
    if (m_mouseDownView == view)
        m_mouseDownView = nullptr;
    if (m_dragTarget == view)
        m_dragTarget = nullptr;
    Node* n = findNode(view);
    if (!n)
        return false;
    noteChange();
    if (invalidate)
        view->invalid();
    else
        view->setDirty(true);
    forgetInFrame(view);
    if (m_attached)
        view->removed(this);
    else
        view->setPendingParent(nullptr); // no pointer back to a container it left
    unlinkNode(n);
    delete n;
    dropChild(view, withForget);
    return true;
}

bool CViewContainer::removeAll(bool withForget)
{
    m_mouseDownView = nullptr;
    m_dragTarget = nullptr;
    noteChange();
    while (Node* n = m_first) {
        forgetInFrame(n->view);
        if (m_attached)
            n->view->removed(this);
        else
            n->view->setPendingParent(nullptr);
        unlinkNode(n);
        dropChild(n->view, withForget);
        delete n;
    }
    removeAllDrawShapes();
    return true;
}

bool CViewContainer::isChild(CView* view) const { return findNode(view) != nullptr; }

CView* CViewContainer::getView(std::int32_t index) const
{
    if (index < 0)
        return nullptr;
    for (Node* n = m_first; n; n = n->next, --index)
        if (index == 0)
            return n->view;
    return nullptr;
}

// --- lookups --------------------------------------------------------------------------

static bool areaHolds(const CRect& a, const CPoint& p)
{
    return p.x >= a.left && p.x <= a.right && p.y >= a.top && p.y <= a.bottom;
}

CView* CViewContainer::getViewAt(const CPoint& where, bool deep, bool selfWhenNone) const
{
    if (!m_parentFrame || !m_visible)
        return nullptr;
    CPoint local = where - m_size.getTopLeft();
    for (Node* n = m_last; n; n = n->previous) {
        CView* v = n->view;
        if (!v->isVisible() || !areaHolds(v->getMouseableAreaRef(), local))
            continue;
        if (deep)
            if (CViewContainer* c = asContainer(v))
                return c->getViewAt(local, deep, selfWhenNone);
        return v;
    }
    return selfWhenNone ? const_cast<CViewContainer*>(this) : nullptr;
}

CViewContainer* CViewContainer::getContainerAt(const CPoint& where, bool deep)
{
    if (!m_parentFrame)
        return nullptr;
    CPoint local = where - m_size.getTopLeft();
    for (Node* n = m_last; n; n = n->previous) {
        CView* v = n->view;
        if (!v->isVisible() || !areaHolds(v->getMouseableAreaRef(), local))
            continue;
        if (deep)
            if (CViewContainer* c = asContainer(v))
                return c->getContainerAt(local, deep);
        return this;
    }
    return this;
}

// --- mouse, wheel, keys -------------------------------------------------------------

// The last child hit takes the press, whatever it answers; one that handles it
// receives the following moves and the release.
template <typename F> CMouseResult CViewContainer::dispatchDown(const CPoint& where, const CMouseButtons& buttons, F&& press)
{
    CPoint local = where - m_size.getTopLeft();
    for (Node* n = m_last; n; n = n->previous) {
        CView* v = n->view;
        if (!v->isVisible() || !v->getMouseEnabled() || !v->hitTest(local, buttons))
            continue;
        const CMouseResult r = press(v, local);
        if (r == kMouseEventHandled)
            m_mouseDownView = v;
        return r;
    }
    return kMouseEventNotHandled;
}

template <typename F> CMouseResult CViewContainer::dispatchUp(const CPoint& where, F&& release)
{
    if (!m_mouseDownView)
        return kMouseEventNotHandled;
    CPoint local = where - m_size.getTopLeft();
    CView* v = m_mouseDownView;
    m_mouseDownView = nullptr;
    release(v, local);
    return kMouseEventHandled;
}

template <typename F> CMouseResult CViewContainer::dispatchMoved(const CPoint& where, F&& move)
{
    if (!m_mouseDownView)
        return kMouseEventNotHandled;
    CPoint local = where - m_size.getTopLeft();
    if (move(m_mouseDownView, local) == kMouseEventHandled)
        return kMouseEventHandled;
    m_mouseDownView = nullptr;
    return kMouseEventNotHandled;
}

// A control's listener may take a click with a modifier held; the control then sees
// none of the gesture.
CMouseResult CViewContainer::onMouseDown(CPoint& where, const CMouseButtons& buttons)
{
    bool consumed = false;
    const CMouseResult r = dispatchDown(where, buttons, [&](CView* v, CPoint& p) {
        if ((buttons & 0xFF) > 15 && v->isTypeOf("CControl")) {
            auto* control = static_cast<CControl*>(v);
            if (CControlListener* listener = control->getListener())
                if (listener->controlModifierClicked(control, buttons) != 0) {
                    consumed = true;
                    return kMouseEventHandled;
                }
        }
        return v->onMouseDown(p, buttons);
    });
    if (consumed)
        m_mouseDownView = nullptr;
    return r;
}

CMouseResult CViewContainer::onMouseUp(CPoint& where, const CMouseButtons& buttons)
{
    return dispatchUp(where, [&](CView* v, CPoint& p) { v->onMouseUp(p, buttons); });
}

CMouseResult CViewContainer::onMouseMoved(CPoint& where, const CMouseButtons& buttons)
{
    return dispatchMoved(where, [&](CView* v, CPoint& p) { return v->onMouseMoved(p, buttons); });
}

CMouseResult CViewContainer::onModeMouseDown(CPoint& where, const CMouseButtons& buttons, std::int32_t mode)
{
    return dispatchDown(where, buttons, [&](CView* v, CPoint& p) { return v->onModeMouseDown(p, buttons, mode); });
}

CMouseResult CViewContainer::onModeMouseUp(CPoint& where, const CMouseButtons& buttons, std::int32_t mode)
{
    return dispatchUp(where, [&](CView* v, CPoint& p) { v->onModeMouseUp(p, buttons, mode); });
}

CMouseResult CViewContainer::onModeMouseMoved(CPoint& where, const CMouseButtons& buttons, std::int32_t mode)
{
    return dispatchMoved(where, [&](CView* v, CPoint& p) { return v->onModeMouseMoved(p, buttons, mode); });
}

std::int32_t CViewContainer::onWheel(const CPoint& where, std::int32_t axis, float distance, const CMouseButtons& buttons)
{
    CView* v = getViewAt(where, false, false);
    if (!v)
        return 0;
    return v->onWheel(where - m_size.getTopLeft(), axis, distance, buttons);
}

// Every child from the last, hidden and disabled ones too, until one answers.
std::int32_t CViewContainer::onKeyDown(CKeyCode& key)
{
    for (Node* n = m_last; n; n = n->previous)
        if (const std::int32_t r = n->view->onKeyDown(key); r != -1)
            return r;
    return -1;
}

std::int32_t CViewContainer::onKeyUp(CKeyCode& key)
{
    for (Node* n = m_last; n; n = n->previous)
        if (const std::int32_t r = n->view->onKeyUp(key); r != -1)
            return r;
    return -1;
}

bool CViewContainer::hitTestSubViews(const CPoint& where, const CMouseButtons& buttons)
{
    CPoint local = where - m_size.getTopLeft();
    for (Node* n = m_last; n; n = n->previous)
        if (n->view->getMouseEnabled() && n->view->hitTest(local, buttons))
            return true;
    return false;
}

// --- drag and drop --------------------------------------------------------------------

void CViewContainer::onDragEnter(CDragContainer* drag, const CPoint& where)
{
    if (!m_parentFrame)
        return;
    CPoint local = where - m_size.getTopLeft();
    if (m_dragTarget)
        m_dragTarget->onDragLeave(drag, local);
    m_dragTarget = getViewAt(where, false, false);
    if (m_dragTarget)
        m_dragTarget->onDragEnter(drag, local);
}

void CViewContainer::onDragMove(CDragContainer* drag, const CPoint& where)
{
    if (!m_parentFrame)
        return;
    CPoint local = where - m_size.getTopLeft();
    CView* child = getViewAt(where, false, false);
    if (child != m_dragTarget) {
        if (m_dragTarget)
            m_dragTarget->onDragLeave(drag, local);
        if (child)
            child->onDragEnter(drag, local);
        m_dragTarget = child;
    } else if (m_dragTarget) {
        m_dragTarget->onDragMove(drag, local);
    }
}

void CViewContainer::onDragLeave(CDragContainer* drag, const CPoint& where)
{
    if (!m_parentFrame)
        return;
    if (m_dragTarget)
        m_dragTarget->onDragLeave(drag, where - m_size.getTopLeft());
    m_dragTarget = nullptr;
}

std::int32_t CViewContainer::onDrop(CDragContainer* drag, const CPoint& where)
{
    if (!m_parentFrame)
        return 0;
    CPoint local = where - m_size.getTopLeft();
    CView* child = getViewAt(where, false, false);
    if (child != m_dragTarget) {
        if (m_dragTarget)
            m_dragTarget->onDragLeave(drag, local);
        m_dragTarget = child;
    }
    if (!child) {
        m_dragTarget = nullptr;
        return 0;
    }
    std::int32_t r = child->onDrop(drag, local);
    child->onDragLeave(drag, local);
    m_dragTarget = nullptr;
    return r;
}

std::int32_t CViewContainer::acceptsFiles() { return m_dropListener ? m_dropListener->acceptsFiles() : 0; }
std::int32_t CViewContainer::acceptsText() { return m_dropListener ? m_dropListener->acceptsText() : 0; }
std::int32_t CViewContainer::acceptsUrl(const std::string& url)
{
    return m_dropListener ? m_dropListener->acceptsUrl(url) : 0;
}
std::int32_t CViewContainer::acceptsFileName(const std::string& name)
{
    return m_dropListener ? m_dropListener->acceptsFileName(name) : 0;
}
void CViewContainer::onFilesDropped(const std::set<std::string>& files, std::int32_t x, std::int32_t y, std::int32_t op)
{
    if (m_dropListener)
        m_dropListener->onFilesDropped(files, x, y, op);
}
void CViewContainer::onUrlDropped(const std::string& url, std::int32_t x, std::int32_t y, std::int32_t op)
{
    if (m_dropListener)
        m_dropListener->onUrlDropped(url, x, y, op);
}
void CViewContainer::onTextDropped(const std::string& text, std::int32_t x, std::int32_t y, std::int32_t op)
{
    if (m_dropListener)
        m_dropListener->onTextDropped(text, x, y, op);
}

// --- tree and state propagation -------------------------------------------------------

void CViewContainer::parentSizeChanged()
{
    forEachChild([](CView* v) { v->parentSizeChanged(); });
}

void CViewContainer::looseFocus()
{
    forEachChild([](CView* v) { v->looseFocus(); });
}

void CViewContainer::takeFocus()
{
    forEachChild([](CView* v) { v->takeFocus(); });
}

bool CViewContainer::removed(CView* parent)
{
    forEachChild([this](CView* v) { v->removed(this); });
    return CView::removed(parent);
}

bool CViewContainer::attached(CView* parent)
{
    m_parentFrame = parent ? parent->getFrame() : nullptr;
    forEachChild([this](CView* v) { v->attached(this); });
    if (m_attached)
        return false;
    return CView::attached(parent);
}

bool CViewContainer::setPendingParent(CViewContainer* container)
{
    forEachChild([this](CView* v) { v->setPendingParent(this); });
    return CView::setPendingParent(container);
}

bool CViewContainer::isTypeOf(const char* className) const
{
    return std::strcmp(className, "CViewContainer") == 0 || CView::isTypeOf(className);
}

void CViewContainer::handleViewCommand(const std::string& command, bool propagate)
{
    if (propagate)
        forEachChild([&](CView* v) { v->handleViewCommand(command, true); });
}

void CViewContainer::setActive(bool active)
{
    m_active = active;
    setDirty(true);
    forEachChild([active](CView* v) { v->setActive(active); });
}

void CViewContainer::setScaleFactor(double factor)
{
    CView::setScaleFactor(factor);
    forEachChild([factor](CView* v) { v->setScaleFactor(factor); });
    for (CDrawShape* shape : m_drawShapes)
        shape->setScaleFactor(factor);
}

void CViewContainer::applyProperties(const std::map<std::string, std::string>& properties)
{
    forEachChild([&](CView* v) { v->applyProperties(properties); });
}

void CViewContainer::setBackgroundColor(const CColor& color)
{
    m_backgroundColor = color;
    if (m_active)
        setDirty(true);
}

void CViewContainer::setDisabledBackgroundColor(const CColor& color)
{
    m_disabledBackgroundColor = color;
    if (!m_active)
        setDirty(true);
}

void CViewContainer::setHoverBackgroundColor(const CColor& color)
{
    m_hoverBackgroundColor = color;
    if (m_mouseOver)
        setDirty(true);
}

bool CViewContainer::advanceNextFocusView(CView* current, bool reverse)
{
    if (current && !isChild(current))
        return false;
    bool skipping = current != nullptr;
    for (Node* n = reverse ? m_last : m_first; n; n = reverse ? n->previous : n->next) {
        CView* v = n->view;
        if (skipping) {
            if (v == current)
                skipping = false;
            continue;
        }
        if (v->wantsFocus() && v->isActive() && v->isVisible()) {
            if (m_parentFrame)
                m_parentFrame->setFocusView(v);
            v->takeFocus();
            return true;
        }
        if (CViewContainer* c = asContainer(v))
            if (v->isVisible() && c->advanceNextFocusView(nullptr, reverse))
                return true;
    }
    return false;
}

void CViewContainer::addDrawShape(CDrawShape* shape)
{
    if (!shape)
        return;
    m_drawShapes.push_back(shape);
    if (shape->hasClipArea())
        m_hasClippedShapes = true;
}

void CViewContainer::removeAllDrawShapes()
{
    for (CDrawShape* shape : m_drawShapes)
        delete shape;
    m_drawShapes.clear();
    m_hasClippedShapes = false;
}

bool CViewContainer::checkChildUpdate(CView* child, const CRect& updateRect) const
{
    return child->checkUpdate(updateRect) && child->isVisible();
}

// --- invalidation ---------------------------------------------------------------------

bool CViewContainer::isDirty() const
{
    if (m_dirty)
        return true;
    const CRect own(0, 0, m_size.getWidth(), m_size.getHeight());
    for (Node* n = m_first; n; n = n->next) {
        if (!n->view->isDirty())
            continue;
        CRect r = n->view->getViewSize();
        r.clipTo(own);
        if (!r.isEmpty())
            return true;
    }
    return false;
}

// The frame is its own frame: it lists its own rectangle.
void CViewContainer::invalidateWhole()
{
    if (m_parentView)
        m_parentView->invalidRect(m_size);
    else if (m_parentFrame)
        static_cast<CView*>(m_parentFrame)->invalidRect(m_size);
}

void CViewContainer::invalid()
{
    if (m_visible && m_attached)
        invalidateWhole();
}

void CViewContainer::invalidRect(const CRect& rect)
{
    noteChange();
    if (!m_visible || !m_attached)
        return;
    CRect r = rect;
    r.offset(m_size.left, m_size.top);
    r.clipTo(m_size);
    if (r.isEmpty())
        return;
    if (m_parentView)
        m_parentView->invalidRect(r);
    else if (m_parentFrame && static_cast<CView*>(m_parentFrame) != this)
        static_cast<CView*>(m_parentFrame)->invalidRect(r);
}

bool CViewContainer::invalidateDirtyViews()
{
    if (!m_visible)
        return true;
    if (m_dirty && m_attached) {
        invalidateWhole();
        return true;
    }
    forEachChild([](CView* v) {
        if (!v->isDirty() || !v->isVisible() || !v->isAttached())
            return;
        if (CViewContainer* c = asContainer(v))
            c->invalidateDirtyViews();
        else
            v->invalid();
    });
    for (CDrawShape* shape : m_drawShapes)
        if (shape->isDirty()) {
            invalidateWhole();
            break;
        }
    return true;
}

// --- layout and coordinates -----------------------------------------------------------

// One axis of a child's layout: child i of count gets its share of a distributed
// change and moves by the shares before it; otherwise the far edge follows when
// asked, and the near edge too unless it is fixed.
static void followAxis(double& nearEdge, double& farEdge, double delta, bool distribute, int i, double count,
                       bool followsFar, bool nearFixed)
{
    if (distribute) {
        const double length = farEdge - nearEdge;
        if (i > 0)
            nearEdge += delta / count * i;
        farEdge = nearEdge + length + delta / count;
    } else if (delta != 0.0 && followsFar) {
        farEdge += delta;
        if (!nearFixed)
            nearEdge += delta;
    }
}

void CViewContainer::setViewSize(const CRect& rect, bool invalidate)
{
    if (rect == m_size)
        return;
    const CRect old = m_size;
    CView::setViewSize(rect, invalidate);
    const double dx = rect.getWidth() - old.getWidth();
    const double dy = rect.getHeight() - old.getHeight();
    if (dx != 0.0 || dy != 0.0) {
        const double count = m_count;
        const bool columns = (m_autosizeFlags & kAutosizeColumn) != 0;
        const bool rows = (m_autosizeFlags & kAutosizeRow) != 0;
        int i = 0;
        forEachChild([&](CView* v) {
            const std::int32_t f = v->getAutosizeFlags();
            CRect r = v->getViewSize();
            CRect m = v->getMouseableArea();
            for (CRect* x : {&r, &m}) {
                followAxis(x->left, x->right, dx, columns, i, count, f & kAutosizeRight, f & kAutosizeLeft);
                followAxis(x->top, x->bottom, dy, rows, i, count, f & kAutosizeBottom, f & kAutosizeTop);
            }
            if (r != v->getViewSize()) {
                v->setViewSize(r, true);
                v->setMouseableArea(m);
            }
            ++i;
        });
    }
    parentSizeChanged();
}

CPoint& CViewContainer::frameToLocal(CPoint& point) const
{
    point -= m_size.getTopLeft();
    if (CViewContainer* parent = asContainer(m_parentView))
        return parent->frameToLocal(point);
    if (m_parentView && m_attached)
        if (CViewContainer* grand = asContainer(m_parentView->getParentView()))
            return grand->frameToLocal(point);
    return point;
}

CPoint& CViewContainer::localToFrame(CPoint& point) const
{
    point += m_size.getTopLeft();
    if (CViewContainer* parent = asContainer(m_parentView))
        return parent->localToFrame(point);
    if (m_parentView && m_attached)
        if (CViewContainer* grand = asContainer(m_parentView->getParentView()))
            return grand->localToFrame(point);
    return point;
}

CRect CViewContainer::getVisibleRect(const CRect& rect) const
{
    CRect r = rect;
    r.offset(m_size.left, m_size.top);
    r.clipTo(m_size);
    if (static_cast<const CView*>(m_parentFrame) != this) {
        if (CViewContainer* parent = asContainer(m_parentView))
            r = parent->getVisibleRect(r);
        else if (m_parentFrame)
            r = static_cast<CViewContainer*>(m_parentFrame)->getVisibleRect(r);
    }
    r.offset(-m_size.left, -m_size.top);
    return r;
}

// --- drawing --------------------------------------------------------------------------

void CViewContainer::modifyDrawContext(CDrawContextState& saved, CDrawContext* context)
{
    saved.offset = context->getOffset();
    saved.screenOffset = context->getScreenOffset();
    context->setOffset(saved.offset + m_size.getTopLeft());
    context->setScreenOffset(saved.screenOffset + m_size.getTopLeft());
}

void CViewContainer::restoreDrawContext(CDrawContext* context, const CDrawContextState& saved)
{
    context->setOffset(saved.offset);
    context->setScreenOffset(saved.screenOffset);
}

void CViewContainer::draw(CDrawContext* context) { drawRect(context, m_size); }

// Children that the update rectangle reaches, each with the clip narrowed to it;
// the clip is not put back between children.
template <typename F> void CViewContainer::forEachChildToDraw(CDrawContext* context, const CRect& local, const CRect& clip, F&& f)
{
    forEachChild([&](CView* v) {
        if (!checkChildUpdate(v, local))
            return;
        CRect childClip = v->getViewSize();
        childClip.clipTo(clip);
        if (childClip.getWidth() == 0 || childClip.getHeight() == 0)
            return;
        context->setClipRect(childClip);
        f(v);
    });
}

void CViewContainer::drawShapes(CDrawContext* context, const CRect& local, bool beforeChildren)
{
    if (beforeChildren) {
        const bool overlays = m_hasClippedShapes && m_parentFrame && m_parentFrame->hasOverlayViews();
        for (CDrawShape* shape : m_drawShapes)
            shape->setIgnoreClip(overlays);
    }
    for (CDrawShape* shape : m_drawShapes)
        if (touches(shape->getBounds(), local))
            shape->draw(context, 1.0f);
}

// Moves the context into the container's coordinates; the update rectangle, limited
// to the container, comes back local, and the clip narrowed to it.
CRect CViewContainer::enterLocal(CDrawContext* context, const CRect& updateRect, CDrawContextState& saved, CRect& clip)
{
    modifyDrawContext(saved, context);
    CRect local = updateRect;
    local.clipTo(m_size);
    local.offset(-m_size.left, -m_size.top);
    clip = context->getClipRect();
    clip.clipTo(local);
    return local;
}

void CViewContainer::drawRect(CDrawContext* context, const CRect& updateRect)
{
    const CRect entryClip = context->getClipRect();
    CDrawContextState saved;
    CRect clip;
    const CRect local = enterLocal(context, updateRect, saved, clip);
    context->setClipRect(clip);

    drawBackgroundRect(context, local);

    if (m_drawShapesFirst)
        drawShapes(context, local, true);
    forEachChildToDraw(context, local, clip, [&](CView* v) { v->drawRect(context, local); });
    if (!m_drawShapesFirst)
        drawShapes(context, local, false);

    restoreDrawContext(context, saved);
    context->setClipRect(entryClip);
    setDirty(false);
}

void CViewContainer::drawBackgroundRect(CDrawContext* context, const CRect& updateRect)
{
    CBitmap* bitmap = getDrawBackground();
    const CColor color = !m_active ? m_disabledBackgroundColor
                                   : (m_mouseOver ? m_hoverBackgroundColor : m_backgroundColor);
    const CRect whole(0, 0, m_size.getWidth(), m_size.getHeight());
    if (bitmap) {
        const CRect previous = context->getClipRect();
        CRect clip = updateRect;
        clip.clipTo(previous);
        context->setClipRect(clip);
        if (m_transparent)
            bitmap->drawTransparent(context, whole, m_backgroundOffset);
        else
            bitmap->draw(context, whole, m_backgroundOffset);
        context->setClipRect(previous);
        return;
    }
    if (color.alpha == 255 && m_transparent)
        return;
    context->setFillColor(color);
    if (m_frameWidth != 0.0)
        context->setLineWidth(m_frameWidth * m_scaleFactor);
    context->setFrameColor(m_frameColor == kUnsetColor ? color : m_frameColor);
    context->drawRect(whole, 2);
}

void CViewContainer::drawBoundaries(CDrawContext* context, const CRect& updateRect, std::int32_t mode)
{
    if (mode == kViewBoundariesMode)
        CView::drawBoundaries(context, updateRect, mode);
    const CRect entryClip = context->getClipRect();
    CDrawContextState saved;
    CRect clip;
    const CRect local = enterLocal(context, updateRect, saved, clip);
    forEachChildToDraw(context, local, clip, [&](CView* v) { v->drawBoundaries(context, local, mode); });
    restoreDrawContext(context, saved);
    context->setClipRect(entryClip);
}
