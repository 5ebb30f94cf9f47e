/*
 * Keeps a doubly linked list of tab entries, each pairing a page with its button, and swaps the
 * selected page in and out of the view tree. A click or a drag over a button changes the button's
 * value and calls CTabView::valueChanged, which finds the entry and hands it to setCurrentChild;
 * selectTab, addTab and removeTab go through the same method. Hidden pages are outside the tree,
 * so resizing and scaling reach them through the list instead. Button positions come from tabSize,
 * whose height covers two button images, and alignTabs recomputes them after a scale change.
 */
#include "CTabView.h"

#include "CBitmap.h"
#include "CDrawContext.h"
#include "CFontDesc.h"
#include "CFrame.h"
#include "CScrollView.h"

#include <cmath>
#include <cstring>

namespace {

constexpr std::int64_t kFirstTabTag = 20000;

void retain(CBitmap*& slot, CBitmap* bitmap)
{
    // The new reference is taken before the old one is dropped, so storing the bitmap already in
    // the slot cannot free it. A null bitmap just empties the slot.
    if (bitmap)
        bitmap->addReference();
    if (slot)
        slot->dropReference();
    slot = bitmap;
}

void placeView(CView* v, const CRect& r) { setLayoutRect(v, r, true); }

} // namespace

// --- button --------------------------------------------------------------------------

CTabButton::CTabButton(const CRect& size, CControlListener* l, std::int64_t t, CBitmap* background, const char* text)
    : COnOffButton(size, l, t, background, 0), caption(text ? text : ""), hasCaption(text != nullptr), font(kContextFont)
{
    font->addReference();
}

CTabButton::~CTabButton()
{
    font->dropReference();
    if (highlight)
        highlight->dropReference();
}

bool CTabButton::isTypeOf(const char* className) const
{
    return std::strcmp(className, "CTabButton") == 0 || COnOffButton::isTypeOf(className);
}

void CTabButton::setHighlight(CBitmap* bitmap) { retain(highlight, bitmap); }

void CTabButton::setCaptionFont(CFontDesc* f)
{
    if (!f)
        return;
    // Same order as in retain: passing the font already in use must not release it in between.
    f->addReference();
    font->dropReference();
    font = f;
}

void CTabButton::setCaptionColors(const CColor& selected, const CColor& deselected)
{
    selectedColor = selected;
    deselectedColor = deselected;
}

CBitmap* CTabButton::getDrawBackground() const
{
    // The highlight wins over both the selected and the deselected image while the mouse is over
    // the button.
    if (highlight && m_mouseOver)
        return highlight;
    return COnOffButton::getDrawBackground();
}

void CTabButton::draw(CDrawContext* context)
{
    COnOffButton::draw(context);
    if (!hasCaption)
        return;
    context->setFont(font, 0, -1);
    context->setFontColor(value > 0 ? selectedColor : deselectedColor);
    CRect r = m_size;
    const double scale = m_parentFrame ? m_parentFrame->getScaleFactor() : 1.0;
    const double textHeight = font->getSize() * scale;
    // Lifts the bottom edge by half the spare height to centre the text: a button 30 high with 12
    // high text loses 9 at the bottom. Text as tall as the button or taller keeps the full
    // rectangle.
    if (r.getHeight() > textHeight)
        r.bottom -= (r.getHeight() - textHeight) / 2;
    context->drawString(caption.c_str(), r, 1, false, 1);
}

CMouseResult CTabButton::onMouseDown(CPoint&, const CMouseButtons&)
{
    // Clicking the selected tab turns its button off here; the tab view's setCurrentChild then
    // sets it back to 1, so a selected tab cannot be clicked off.
    value = static_cast<std::int32_t>(value) == 0 ? 1.0f : 0.0f;
    if (listener)
        listener->valueChanged(this);
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

void CTabButton::onDragEnter(CDragContainer*, const CPoint&)
{
    // Dragging over a deselected tab selects it, so a drop can reach its page; the selected tab
    // has nothing to do.
    if (value != 0)
        return;
    value = 1;
    if (listener)
        listener->valueChanged(this);
}

// --- tab view ------------------------------------------------------------------------

CTabView::CTabView(const CRect& size, CFrame* frame, CBitmap* tab, CBitmap* background, std::int32_t position, CBitmap* hl)
    : CViewContainer(size, frame, background), tabPosition(position)
{
    // Dividing by the bitmap's scale gives its size in view units. A 200 by 80 bitmap at scale 2
    // gives 100 by 40, and since tabHeight halves the height for the two images, each button is
    // 100 by 20.
    if (tab)
        tabSize = CRect(0, 0, tab->getWidth() / tab->getScale(), tab->getHeight() / tab->getScale());
    unscaledTabSize = tabSize;
    retain(tabBitmap, tab);
    retain(highlightBitmap, hl);
}

CTabView::CTabView(const CRect& size, CFrame* frame, const CRect& tab, CBitmap* background, std::int32_t position)
    : CViewContainer(size, frame, background), tabPosition(position), tabSize(tab), unscaledTabSize(tab)
{
}

CTabView::~CTabView()
{
    // Going while still attached: the pages' removal below must not reach a frame or
    // a parent that may be going too.
    m_parentFrame = nullptr;
    m_parentView = nullptr;
    m_attached = false;
    removeAllTabs();
    retain(tabBitmap, nullptr);
    retain(highlightBitmap, nullptr);
}

bool CTabView::isTypeOf(const char* className) const
{
    return std::strcmp(className, "CTabView") == 0 || CViewContainer::isTypeOf(className);
}

CViewContainer* CTabView::getButtonContainer() const
{
    // The bar is recognised by its place alone, so it has to stay the first child. addTab creates
    // it before it adds a page; a different container put in first would be taken for the bar.
    CView* first = m_first ? m_first->view : nullptr;
    return first && first->isTypeOf("CViewContainer") ? static_cast<CViewContainer*>(first) : nullptr;
}

bool CTabView::addTab(CView* view, CTabButton* button)
{
    if (!view || !button)
        return false;
    CViewContainer* buttons = getButtonContainer();
    if (!buttons) {
        const CCoord w = m_size.getWidth(), h = m_size.getHeight();
        CRect r;
        std::int32_t flags = 31;
        switch (tabPosition) {
        case kPositionLeft: r = CRect(0, 0, tabWidth(), h); flags = 47; break;
        case kPositionRight: r = CRect(w - tabWidth(), 0, w, h); flags = 47; break;
        case kPositionBottom: r = CRect(0, h - tabHeight(), w, h); break;
        default: r = CRect(0, 0, w, tabHeight()); break;
        }
        buttons = new CViewContainer(r, getFrame());
        buttons->setTransparency(true);
        buttons->setAutosizeFlags(flags);
        CViewContainer::addView(buttons);
    }
    // The count before this tab is its zero-based position. With 100 by 20 buttons in a row, the
    // third tab has i = 2 and spans 200 to 300 across; in a column it spans 40 to 60 down.
    const CCoord i = numberOfChilds, tw = tabWidth(), th = tabHeight();
    const CRect r = tabPosition <= kPositionRight ? CRect(tabSize.left, tabSize.top + i * th, tw, th + i * th)
                                                  : CRect(tabSize.left + i * tw, tabSize.top, tw + i * tw, th);
    placeView(button, r);
    button->setListener(this);
    button->setTag(kFirstTabTag + numberOfChilds);
    button->setTransparency(true);
    buttons->addView(button);
    auto* entry = new CTabChildView(view, button);
    entry->previous = lastChild;
    if (lastChild)
        lastChild->next = entry;
    else
        firstChild = entry;
    lastChild = entry;
    // The first tab is selected at once, so the page area is filled without a call to selectTab.
    if (firstChild == entry) {
        setCurrentChild(entry);
        currentTab = 0;
    }
    ++numberOfChilds;
    return true;
}

bool CTabView::addTab(CView* view, const char* caption, CBitmap* tab, CBitmap* hl)
{
    // Checked before the button is created, because the addTab below would refuse a null view and
    // leave the new button without an owner.
    if (!view)
        return false;
    auto* button = new CTabButton(CRect(), nullptr, 0, tab ? tab : tabBitmap, caption && *caption ? caption : nullptr);
    if (CBitmap* h = hl ? hl : highlightBitmap) {
        button->setHighlight(h);
        button->setHoverTracking(true);
    }
    return addTab(view, button);
}

bool CTabView::addTab(CView* view, CBitmap* onBitmap, CBitmap* offBitmap)
{
    if (!view)
        return false;
    auto* button = new CTabButton(CRect(), nullptr, 0, nullptr, nullptr);
    button->setBitmaps(onBitmap, offBitmap);
    return addTab(view, button);
}

void CTabView::setCurrentChild(CTabChildView* child)
{
    // The page is already in the tree, so it is not added again; the value is still set because a
    // click may just have toggled the button off.
    if (child && child == currentChild) {
        child->button->setValue(1);
        child->button->invalid();
        return;
    }
    if (currentChild) {
        currentChild->button->setValue(0);
        currentChild->button->invalid();
        // The page leaves the tree but keeps its reference, which goes back to the entry so that
        // the page can be shown again later.
        CViewContainer::removeView(currentChild->view, false, true);
    }
    currentChild = child;
    if (!child) {
        invalid();
        return;
    }
    CViewContainer::addView(child->view);
    child->button->setValue(1);
    child->button->invalid();
    child->view->invalid();
}

CTabChildView* CTabView::entryAt(std::int32_t index) const
{
    CTabChildView* e = firstChild;
    for (; e && index > 0; --index)
        e = e->next;
    // A negative index skips the loop and gives null; an index past the end runs out of entries
    // and gives null as well.
    return index == 0 ? e : nullptr;
}

bool CTabView::selectTab(std::int32_t index)
{
    if (index < 0 || index >= numberOfChilds)
        return false;
    CTabChildView* e = entryAt(index);
    if (!e)
        return false;
    setCurrentChild(e);
    currentTab = index;
    return true;
}

void CTabView::valueChanged(CControl* control)
{
    if (!control || !control->isTypeOf("CTabButton"))
        return;
    // A tag below kFirstTabTag gives a negative difference, which the cast turns into a huge
    // number, so the one comparison below rejects it too.
    const auto index = static_cast<std::uint64_t>(control->getTag() - kFirstTabTag);
    if (index > static_cast<std::uint64_t>(numberOfChilds))
        return;
    // Buttons keep their tags; find the entry whose button this is.
    std::int32_t i = 0;
    for (CTabChildView* e = firstChild; e; e = e->next, ++i)
        if (e->button == control) {
            setCurrentChild(e);
            currentTab = i;
            return;
        }
}

bool CTabView::removeTab(CView* view)
{
    CViewContainer* buttons = getButtonContainer();
    if (!buttons || !view)
        return false;
    CTabChildView* e = firstChild;
    while (e && e->view != view)
        e = e->next;
    if (!e)
        return false;
    if (e->previous)
        e->previous->next = e->next;
    else
        firstChild = e->next;
    if (e->next)
        e->next->previous = e->previous;
    else
        lastChild = e->previous;
    // Must come before the button and the entry are released, since setCurrentChild still uses
    // both. The previous neighbour is preferred; the index is counted in the list without the
    // removed entry, so removing selected tab 2 selects tab 1, and removing tab 0 leaves its
    // successor as the new tab 0.
    if (e == currentChild) {
        CTabChildView* other = e->previous ? e->previous : e->next;
        setCurrentChild(other);
        if (other) {
            std::int32_t i = 0;
            for (CTabChildView* p = firstChild; p && p != other; p = p->next)
                ++i;
            currentTab = i;
        } else {
            currentTab = -1;
        }
    }
    // The button goes with its removal from the bar; the entry's destructor drops just the page.
    buttons->removeView(e->button, true, true);
    e->dropReference();
    --numberOfChilds;
    return true;
}

bool CTabView::removeAllTabs()
{
    // Deselecting first keeps removeTab from showing a neighbour's page for each tab that goes.
    setCurrentChild(nullptr);
    while (lastChild)
        removeTab(lastChild->view);
    numberOfChilds = 0;
    currentTab = -1;
    firstChild = lastChild = nullptr;
    return true;
}

void CTabView::alignTabs(std::int32_t a)
{
    alignment = a;
    const CCoord tw = tabWidth(), th = tabHeight();
    const bool across = tabPosition >= kPositionTop;
    CCoord length = across ? m_size.getWidth() : m_size.getHeight();
    const CCoord used = numberOfChilds * (across ? tw : th);
    double o = margin * m_scaleFactor;
    if (o > 0) {
        const double whole = std::floor(o), fraction = o - whole;
        // Fractions near a half snap to it: 1.3 and 1.7 both become 1.5, while 1.1, 1.5 and 1.9
        // stay as they are.
        if ((fraction >= 0.25 && fraction < 0.5) || (fraction > 0.5 && fraction <= 0.75))
            o = whole + 0.5;
    }
    length -= o;
    const CCoord free = length - used;
    // In a row 400 wide with three tabs of 100 and a margin of 20, free is 80: centred tabs start
    // at 40, end-aligned ones at 80. Start alignment gives 0 whatever the margin.
    const CCoord t = a == kAlignCenter ? free / 2 : a == kAlignEnd ? free : 0;
    CRect r = across ? CRect(tabSize.left + t, tabSize.top, tw + t, th) : CRect(tabSize.left, tabSize.top + t, tw, th + t);
    for (CTabChildView* e = firstChild; e; e = e->next) {
        placeView(e->button, r);
        if (across)
            r.offset(tw, 0);
        else
            r.offset(0, th);
    }
    setDirty(true);
    invalid();
}

CRect& CTabView::getTabViewSize(CRect& rect) const
{
    // Relative to the tab view's own origin. A 400 by 300 view with 20 high tabs on top gives 0,
    // 20, 400, 300. addTab does not size pages, so callers can use this rectangle for them.
    rect = CRect(0, 0, m_size.getWidth(), m_size.getHeight());
    switch (tabPosition) {
    case kPositionLeft: rect.left += tabWidth(); break;
    case kPositionRight: rect.right -= tabWidth(); break;
    case kPositionTop: rect.top += tabHeight(); break;
    default: rect.bottom -= tabHeight(); break;
    }
    return rect;
}

void CTabView::setTabFontAndColors(CFontDesc* font, const CColor& selected, const CColor& deselected)
{
    // Reaches just the tabs that exist now; a tab added later starts with its own default font and
    // colours.
    for (CTabChildView* e = firstChild; e; e = e->next) {
        e->button->setCaptionFont(font);
        e->button->setCaptionColors(selected, deselected);
    }
}

void CTabView::setTabFontAndColors(CFontDesc* font, const CColor& selected, const CColor& deselected, double size)
{
    if (!font)
        return;
    auto* copy = new CFontDesc(*font);
    copy->setSize(size);
    setTabFontAndColors(copy, selected, deselected);
    // Each button has taken its own reference by now, so this gives up the creator's; with no tabs
    // the copy is freed here.
    copy->dropReference();
}

// Hidden tabs follow the resize, so a tab selected later shows at the new size.
void CTabView::setViewSize(const CRect& rect, bool invalidate)
{
    if (rect == m_size)
        return;
    const CCoord dx = rect.getWidth() - m_size.getWidth(), dy = rect.getHeight() - m_size.getHeight();
    const double count = getNbViews();
    auto follow = [&](CCoord& nearEdge, CCoord& farEdge, CCoord d, bool distribute, std::int32_t flags, std::int32_t farFlag,
                      std::int32_t nearFlag) {
        if (distribute && count > 0) {
            nearEdge += d / count;
            // Without distribution the edge flags decide. For 40 more width, a page at 10 to 110
            // becomes 10 to 150 with both left and right set, moves to 50 to 150 with right alone,
            // and stays put with left alone.
            farEdge += 2 * d / count;
        } else if (d != 0 && (flags & farFlag)) {
            farEdge += d;
            if (!(flags & nearFlag))
                nearEdge += d;
        }
    };
    for (CTabChildView* e = firstChild; e; e = e->next) {
        // The shown page is a child of this container and is left to the base call at the end.
        if (e == currentChild)
            continue;
        CRect r = e->view->getViewSize();
        const std::int32_t flags = e->view->getAutosizeFlags();
        follow(r.left, r.right, dx, (m_autosizeFlags & kAutosizeColumn) != 0, flags, kAutosizeRight, kAutosizeLeft);
        follow(r.top, r.bottom, dy, (m_autosizeFlags & kAutosizeRow) != 0, flags, kAutosizeBottom, kAutosizeTop);
        if (!(r == e->view->getViewSize()))
            placeView(e->view, r);
    }
    CViewContainer::setViewSize(rect, invalidate);
}

void CTabView::setScaleFactor(double factor)
{
    CViewContainer::setScaleFactor(factor);
    for (CTabChildView* e = firstChild; e; e = e->next)
        if (e != currentChild)
            e->view->setScaleFactor(factor);
    // Scaling starts from the unscaled size so that factors do not multiply up: 2 followed by 1.5
    // gives 1.5 times the original, not 3 times.
    tabSize = unscaledTabSize.scaled(factor);
    alignTabs(alignment);
}
