#include "KV01ExpandingViewsContainer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

CRect rectOf(const double r[4]) { return CRect(r[0], r[1], r[2], r[3]); }

// Style 12: vertical bar, content without the one-pixel inset.
CScrollView* makeScrollView(const CRect& scrollRect, CFrame* frame, int32_t barSize, const CColor& back,
                            const CColor& bar, const CColor& barBack, const CColor& barFrame, CRect& content)
{
    content = CRect(0, 0, scrollRect.getWidth(), scrollRect.getHeight());
    auto* view = new CScrollView(scrollRect, content, frame, CScrollView::kVerticalScrollbar | CScrollView::kDontDrawFrame,
                                 nullptr, barSize);
    view->setBackgroundColor(back);
    view->setContainerSize(content, false, true);
    view->setScrollbarColor(bar);
    view->setScrollbarBackgroundColor(barBack);
    view->setScrollbarFrameColor(barFrame);
    view->setContainerTransparency(true);
    return view;
}

void moveTo(CView* view, CCoord x, CCoord y)
{
    const CRect r = view->getViewSize();
    setLayoutRect(view, CRect(x, y, x + r.getWidth(), y + r.getHeight()), true);
}

} // namespace

// ---- panel --------------------------------------------------------------------------

KV01ExpandingView::KV01ExpandingView(const CRect& size, CFrame* frame, CControlListener* forward)
    : CViewContainer(size, frame), m_baseSize(size), m_forward(forward)
{
    m_valueWatch.panel = this;
}

KV01ExpandingView::~KV01ExpandingView()
{
    // The shown one is a child and goes with the other children.
    for (auto& [state, view] : m_expandedViews)
        if (view && view != m_currentView)
            view->dropReference();
}

bool KV01ExpandingView::isTypeOf(const char* className) const
{
    return std::strcmp(className, "KV01ExpandingView") == 0 || CViewContainer::isTypeOf(className);
}

void KV01ExpandingView::setVisible(bool visible)
{
    const bool was = isVisible();
    CViewContainer::setVisible(visible);
    if (was != isVisible() && m_sizeListener)
        m_sizeListener->viewSizeChanged(this);
}

void KV01ExpandingView::setScaleFactor(double factor)
{
    CViewContainer::setScaleFactor(factor);
    for (auto& [state, view] : m_expandedViews)
        if (view && view != m_currentView)
            view->setScaleFactor(factor);
}

void KV01ExpandingView::setExpandControl(CControl* control)
{
    m_expandControl = control;
    if (control) {
        control->setListener(this);
        control->setValueListener(&m_valueWatch);
    }
}

void KV01ExpandingView::addExpandedView(int32_t state, CViewContainer* view)
{
    if (!view)
        return;
    if (!m_expandedViews.emplace(state, view).second)
        view->dropReference();
}

void KV01ExpandingView::setExpandedViewSize(int32_t state, const CRect& size)
{
    m_expandedViewSizes.emplace(state, size);
}

void KV01ExpandingView::setViewState(int32_t state)
{
    m_viewState = state;
    if (m_expandControl)
        m_expandControl->setValue(float(state));
}

void KV01ExpandingView::updateViewState(CControl* control)
{
    CRect size = getViewSize();
    if (!m_expandedViews.empty() && m_currentView) {
        removeView(m_currentView, false, true);
        size.bottom = size.top + m_baseSize.getHeight() * getScaleFactor();
    }
    m_currentView = nullptr;
    const float value = control ? control->getValue() : 0.0f;
    // A value outside int's range would be undefined to convert.
    m_viewState = std::isfinite(value) && std::fabs(value) < 2.0e9f ? int32_t(value) : 0;
    if (!m_expandedViews.empty()) {
        auto shown = m_expandedViews.find(m_viewState);
        if (shown != m_expandedViews.end() && shown->second) {
            m_currentView = shown->second;
            addView(m_currentView);
            const CCoord bottom = m_currentView->getViewSize().bottom;
            if (bottom > size.getHeight())
                size.bottom = size.top + bottom;
        }
    } else if (auto entry = m_expandedViewSizes.find(m_viewState); entry != m_expandedViewSizes.end()) {
        const double g = getScaleFactor();
        size.right = size.left + entry->second.getWidth() * g;
        size.bottom = size.top + entry->second.getHeight() * g;
    }
    setLayoutRect(this, size, true);
    if (m_sizeListener)
        m_sizeListener->viewSizeChanged(this);
}

void KV01ExpandingView::valueChanged(CControl* control)
{
    if (control && control == m_expandControl)
        updateViewState(control);
    if (m_forward)
        m_forward->valueChanged(control);
}

void KV01ExpandingView::controlBeginEdit(CControl* control)
{
    if (m_forward)
        m_forward->controlBeginEdit(control);
}

void KV01ExpandingView::controlEndEdit(CControl* control)
{
    if (m_forward)
        m_forward->controlEndEdit(control);
}

void KV01ExpandingView::controlLearnSelect(CControl* control, std::int32_t flag)
{
    if (m_forward)
        m_forward->controlLearnSelect(control, flag);
}

// ---- container ----------------------------------------------------------------------

KV01ExpandingViewsContainer::KV01ExpandingViewsContainer(const KV01ExpandingViewsSettings& settings)
    : CViewContainer(rectOf(settings.rect), settings.frame), m_settings(settings)
{
    setBackgroundColor(settings.backgroundColor);
    CRect content;
    m_scrollView = makeScrollView(rectOf(settings.scrollArea), settings.frame, settings.scrollbarSize,
                                  settings.backgroundColor, settings.scrollbarColor,
                                  settings.scrollbarBackgroundColor, settings.scrollbarFrameColor, content);
    addView(m_scrollView);
}

bool KV01ExpandingViewsContainer::isTypeOf(const char* className) const
{
    return std::strcmp(className, "KV01ExpandingViewsContainer") == 0 || CViewContainer::isTypeOf(className);
}

void KV01ExpandingViewsContainer::addExpandingView(KV01ExpandingView* panel)
{
    if (!panel || std::find(m_panels.begin(), m_panels.end(), panel) != m_panels.end())
        return;
    m_panels.push_back(panel);
    panel->setSizeChangeListener(this);
    m_scrollView->addView(panel);
    CRect content = m_scrollView->getContainerSize();
    for (KV01ExpandingView* p : m_panels)
        if (p->getViewSize().bottom > content.getHeight())
            content.bottom = p->getViewSize().bottom + m_settings.marginY * getScaleFactor();
    m_scrollView->setContainerSize(content, true, true);
}

void KV01ExpandingViewsContainer::removeExpandingView(KV01ExpandingView* panel)
{
    auto it = std::find(m_panels.begin(), m_panels.end(), panel);
    if (it == m_panels.end())
        return;
    m_panels.erase(it);
    panel->setSizeChangeListener(nullptr);
    m_scrollView->removeView(panel, false, true);
}

void KV01ExpandingViewsContainer::layoutViews()
{
    const CRect start(0, 0, m_scrollView->getViewSize().getWidth(), 0);
    if (m_settings.numColumns >= 1)
        layoutGrid(start, m_settings.numColumns);
    else
        layoutStack(start);
    invalid();
}

void KV01ExpandingViewsContainer::layoutStack(const CRect& start)
{
    CRect content = start;
    const double my = m_settings.marginY * getScaleFactor();
    CCoord y = 0;
    bool first = true;
    for (KV01ExpandingView* panel : m_panels) {
        if (!panel->isVisible())
            continue;
        if (!first)
            moveTo(panel, panel->getViewSize().left, y);
        first = false;
        const CRect r = panel->getViewSize();
        y = r.top + r.getHeight() + my;
    }
    // The offset keeps the content where it is while scrolled down.
    content.bottom = y + my + m_scrollView->getScrollOffset().y + getViewSize().top;
    m_scrollView->setContainerSize(content, true, true);
}

void KV01ExpandingViewsContainer::layoutGrid(const CRect& start, int32_t columns)
{
    CRect content = start;
    const double g = getScaleFactor();
    const double mx = m_settings.marginX * g, my = m_settings.marginY * g;
    const size_t n = size_t(columns);
    const size_t rows = (m_panels.size() + n - 1) / n;
    std::vector<CCoord> columnBottom(n, 0), rowRight(rows, 0);
    std::vector<bool> columnTouched(n, false), rowTouched(rows, false);
    size_t j = 0, i = 0;
    for (KV01ExpandingView* panel : m_panels) {
        const CRect r = panel->getViewSize();
        const CCoord y = columnTouched[j] ? columnBottom[j] : r.top;
        const CCoord x = rowTouched[i] ? rowRight[i] : r.left;
        columnTouched[j] = rowTouched[i] = true;
        moveTo(panel, x, y);
        columnBottom[j] = y + r.getHeight() + my;
        content.bottom = std::max(content.bottom, columnBottom[j]);
        rowRight[i] = x + r.getWidth() + mx;
        content.right = std::max(content.right, rowRight[i]);
        if (++j == n) {
            j = 0;
            ++i;
        }
    }
    CCoord deepest = 0;
    for (CCoord b : columnBottom)
        deepest = std::max(deepest, b);
    content.bottom = deepest + my + m_scrollView->getScrollOffset().y;
    m_scrollView->setContainerSize(content, true, true);
}

void KV01ExpandingViewsContainer::getViewStates(std::vector<int32_t>& states) const
{
    for (const KV01ExpandingView* panel : m_panels)
        states.push_back(panel->getViewState());
}

void KV01ExpandingViewsContainer::setViewStates(const std::vector<int32_t>& states)
{
    const size_t n = std::min(states.size(), m_panels.size());
    for (size_t i = 0; i < n; ++i)
        m_panels[i]->setViewState(states[i]);
}

void KV01ExpandingViewsContainer::valueChanged(CControl* control) { evaluateRules(control, false); }

void KV01ExpandingViewsContainer::modValueChanged(CControl* control) { evaluateRules(control, true); }

void KV01ExpandingViewsContainer::attachController(CControl* control, const std::string& name)
{
    (void)name;
    if (!control)
        return;
    control->setValueListener(this);
    control->setListener(this);
}

// ---- rows of three ------------------------------------------------------------------

KV01ExpandingViewsContainer01::KV01ExpandingViewsContainer01(const KV01ExpandingViews01Settings& settings)
    : CViewContainer(rectOf(settings.rect), settings.frame), m_settings(settings)
{
    setBackgroundColor(settings.backgroundColor);
    m_scrollView = makeScrollView(rectOf(settings.scrollArea), settings.frame, settings.scrollbarSize,
                                  settings.backgroundColor, settings.scrollbarColor,
                                  settings.scrollbarBackgroundColor, settings.scrollbarFrameColor, m_contentRect);
    addView(m_scrollView);
}

bool KV01ExpandingViewsContainer01::isTypeOf(const char* className) const
{
    return std::strcmp(className, "KV01ExpandingViewsContainer01") == 0 || CViewContainer::isTypeOf(className);
}

void KV01ExpandingViewsContainer01::addChildView(CView* view)
{
    if (!view || std::find(m_childViews.begin(), m_childViews.end(), view) != m_childViews.end())
        return;
    m_childViews.push_back(view);
    m_scrollView->addView(view);
}

void KV01ExpandingViewsContainer01::removeChildView(CView* view)
{
    auto it = std::find(m_childViews.begin(), m_childViews.end(), view);
    if (it == m_childViews.end())
        return;
    m_childViews.erase(it);
    m_scrollView->removeView(view, false, true);
}

void KV01ExpandingViewsContainer01::layoutViews()
{
    CRect content(0, 0, m_scrollView->getViewSize().getWidth(), 0);
    CCoord rowTop = m_childViews.empty() ? 0 : m_childViews.front()->getViewSize().top;
    CCoord rowHeight = 0, x = 0;
    int k = 0;
    for (CView* view : m_childViews) {
        const CRect r = view->getViewSize();
        if (k == 3) {
            rowTop += rowHeight;
            rowHeight = 0;
            k = 0;
        }
        if (k == 0)
            x = r.left;
        if (r.getHeight() > rowHeight)
            rowHeight = r.getHeight() + 10;
        const CRect placed(x, rowTop, x + r.getWidth(), rowTop + r.getHeight());
        content.bottom = std::max(content.bottom, placed.bottom);
        ++k;
        setLayoutRect(view, placed, true);
        x = placed.right + 20;
    }
    content.bottom += 10;
    content.bottom += m_scrollView->getScrollOffset().y;
    m_scrollView->setContainerSize(content, true, true);
    invalid();
}
