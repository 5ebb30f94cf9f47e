#include "OptionMenuDrawn.h"

#include "CDrawContext.h"
#include "CFontDesc.h"
#include "CFrame.h"
#include "COptionMenu.h"
#include "COptionMenu1.h"

#include <algorithm>
#include <cmath>

namespace {

const CColor kRowColor{191, 191, 191, 255};
const CColor kTextColor{0, 0, 0, 255};
const CColor kDimColor{0, 0, 0, 127};
const CColor kHoverColor{0, 0, 255, 127};
const CColor kScrollbarColor{127, 127, 127, 255};

} // namespace

// The questions the popup asks of either kind of item.
struct OptionMenuDrawn::Entry {
    const char* title = "";
    bool enabled = true;
    bool isTitle = false;
    bool checked = false;
    bool separator = false;
    COptionMenu* submenu = nullptr;
    COptionMenu1* subList = nullptr;

    template <typename Item> void readFrom(const Item* item)
    {
        title = item->getTitle() ? item->getTitle() : "";
        enabled = item->isEnabled();
        isTitle = item->isTitle();
        checked = item->isChecked();
        separator = item->isSeparator();
    }
    bool hasSubmenu() const { return submenu || subList; }
};

OptionMenuDrawn::OptionMenuDrawn(COptionMenu* m, COptionMenu1* l, CFrame* f, const CPoint& position, const CPoint& alternative,
                                 bool force)
    : menu(m), listMenu(l), frame(f)
{
    CView* shown = shownView();
    if (!frame && shown)
        frame = shown->getFrame();
    if (!frame || !shown)
        return;
    zoom = frame->getScaleFactor();
    font = kFont11;
    if (zoom != 1.0) {
        font = new CFontDesc(kFont11->getName(), kFont11->getSize() * zoom, kFont11->getStyle());
        ownsFont = true;
    }
    const CCoord H = (font->getSize() + 8) * zoom;

    CRect r = shown->getViewSize();
    if (position.x != 0 && position.y != 0)
        r = CRect(position.x, position.y, position.x + r.getWidth(), position.y + r.getHeight());
    CPoint anchor = r.getTopLeft();
    shown->localToFrame(anchor);

    const std::int32_t n = entryCount();
    double widest = 0;
    Entry e;
    for (std::int32_t i = 0; i < n; ++i)
        if (entryAt(i, e) && !e.separator)
            widest = std::max(widest, font->getStringWidth(e.title, zoom));
    width = widest + 20 * zoom + 4 * zoom;

    const CRect frameSize = frame->getViewSize();
    CCoord space = frameSize.getHeight() - anchor.y;
    if ((frameSize.getWidth() - anchor.x < width || force) && alternative.x != 0 && alternative.y != 0) {
        anchor = CPoint(alternative.x - width, alternative.y);
        shown->localToFrame(anchor);
        openedLeftwards = true;
    }
    const CCoord total = n * H;
    if (space < total && n > 3) {
        const std::int32_t rows = std::min(n, 8);
        const auto fit = static_cast<std::int32_t>(space / H);
        if (fit < rows) {
            anchor.y -= (rows - fit) * H;
            space = frameSize.getHeight() - anchor.y;
        }
    }
    const CRect rect(anchor.x, anchor.y, anchor.x + width, anchor.y + std::min(total, space));
    browser = new CDataBrowser(rect, frame, this, space < total ? CScrollView::kVerticalScrollbar : 0, nullptr, 5 * zoom);
    browser->setScrollbarColor(kScrollbarColor);
    browser->setScrollbarFrameColor(kScrollbarColor);
    browser->setScrollbarBackgroundColor(kScrollbarColor);
    frame->addView(browser);
    frame->addPopupView(browser);
    browser->setDirty(true);
}

OptionMenuDrawn::~OptionMenuDrawn()
{
    detach();
    if (browser)
        browser->dropReference();
    delete subMenu;
    if (ownsFont)
        font->dropReference();
}

void OptionMenuDrawn::detach()
{
    if (subMenu)
        subMenu->detach();
    if (detached || !browser)
        return;
    detached = true;
    frame->removePopupView(browser);
    // The creator's reference stays until the popup is freed.
    frame->removeView(browser, false, true);
}

void OptionMenuDrawn::close(OptionMenuDrawn*& popup)
{
    OptionMenuDrawn* p = popup;
    popup = nullptr;
    if (!p)
        return;
    p->detach();
    if (p->frame)
        p->frame->runAfterEvent([p] { delete p; });
    else
        delete p;
}

void OptionMenuDrawn::setMenu(COptionMenu* owner, COptionMenu1* control)
{
    ownerMenu = owner;
    ownerControl = control;
}

CView* OptionMenuDrawn::shownView() const
{
    if (menu)
        return menu;
    return listMenu;
}

std::int32_t OptionMenuDrawn::entryCount() const
{
    if (menu)
        return menu->getNbEntries();
    return listMenu ? listMenu->getNbEntries() : 0;
}

bool OptionMenuDrawn::entryAt(std::int32_t row, Entry& entry) const
{
    if (row < 0 || row >= entryCount())
        return false;
    entry = Entry();
    if (menu) {
        const CMenuItem* item = menu->getEntry(row);
        entry.readFrom(item);
        entry.submenu = item->getSubmenu();
    } else {
        const CMenuItem1* item = listMenu->getEntry(row);
        entry.readFrom(item);
        entry.subList = item->getSubmenu();
    }
    return true;
}

bool OptionMenuDrawn::containsPoint(const CPoint& where) const
{
    if (browser && !detached) {
        const CRect r = browser->getViewSize();
        if (where.x >= r.left && where.x < r.right && where.y >= r.top && where.y < r.bottom)
            return true;
    }
    return subMenu && subMenu->containsPoint(where);
}

std::int32_t OptionMenuDrawn::dbGetNumRows(CDataBrowser*) { return entryCount(); }

std::int32_t OptionMenuDrawn::dbGetNumColumns(CDataBrowser*) { return menu || listMenu ? 1 : 0; }

CCoord OptionMenuDrawn::dbGetCurrentColumnWidth(std::int32_t, CDataBrowser*) { return width; }

CCoord OptionMenuDrawn::dbGetRowHeight(CDataBrowser*) { return font ? (font->getSize() + 8) * zoom : 0; }

void OptionMenuDrawn::dbDrawCell(CDrawContext* context, const CRect& size, std::int32_t row, std::int32_t, std::int32_t,
                                 CDataBrowser*)
{
    drawCell(context, size, row);
}

void OptionMenuDrawn::drawCell(CDrawContext* context, const CRect& R, std::int32_t row)
{
    if (!menu && !listMenu)
        return;
    const CCoord H = dbGetRowHeight(browser);
    context->setLineStyle(0);
    context->setLineWidth(1);
    context->setFillColor(kRowColor);
    context->setFrameColor(kRowColor);
    context->drawRect(R, 2);
    Entry e;
    if (!entryAt(row, e))
        return;
    context->setFont(font, 0, -1);
    if (e.checked) {
        context->setFrameColor(kTextColor);
        context->setLineWidth(2 * zoom);
        context->drawPolygon({CPoint(R.left + zoom, R.top + 0.6 * H), CPoint(R.left + 3 * zoom, R.bottom - 0.2 * H),
                              CPoint(R.left + 5 * zoom, R.top + 0.3 * H)});
    }
    if (e.separator) {
        context->setLineWidth(zoom);
        context->setFillColor(kDimColor);
        context->setFrameColor(kDimColor);
        const CCoord m = R.top + R.getHeight() / 2;
        context->drawRect(CRect(R.left, m, R.right, m + 2 * zoom), 2);
    } else {
        context->setFontColor(e.isTitle || !e.enabled ? kDimColor : kTextColor);
        CRect text = R;
        text.left += 4 * zoom + (e.checked ? 8 * zoom : 0);
        context->drawString(e.title, text, 0, true, 1);
    }
    if (e.hasSubmenu()) {
        const CColor c = e.enabled ? kTextColor : kDimColor;
        context->setFillColor(c);
        context->setFrameColor(c);
        const CPoint arrow[3] = {CPoint(R.right - H / 4, R.top + H / 2), CPoint(R.right - 3 * H / 4, R.bottom - H / 4),
                                 CPoint(R.right - 3 * H / 4, R.top + H / 4)};
        context->drawPolygonPoints(arrow, 3, 2, true);
    }
    if (row == hoveredRow && !e.separator && !e.isTitle) {
        context->setFillColor(kHoverColor);
        context->setFrameColor(kHoverColor);
        context->drawRect(R, 1);
    }
}

CMouseResult OptionMenuDrawn::dbOnMouseDown(const CPoint&, const CMouseButtons&, std::int32_t, std::int32_t, CDataBrowser*)
{
    return kMouseEventHandled;
}

CMouseResult OptionMenuDrawn::dbOnMouseMoved(const CPoint&, const CMouseButtons&, std::int32_t row, std::int32_t,
                                             CDataBrowser*)
{
    bool changed = row != hoveredRow;
    if (subMenu && changed)
        close(subMenu);
    hoveredRow = row;
    Entry e;
    if (!entryAt(row, e) || !e.hasSubmenu()) {
        if (changed && browser)
            browser->setDirty(true);
        return kMouseEventHandled;
    }
    // Rebuilt on every move over the row, beside it in frame coordinates.
    const CRect b = browser->getViewSize();
    const CCoord y = b.top - browser->getScrollOffset().y + dbGetRowHeight(browser) * row;
    const CPoint right(b.right, y), left(b.left, y);
    auto* next = new OptionMenuDrawn(e.submenu, e.subList, frame, right, left, openedLeftwards);
    next->setMenu(ownerMenu, ownerControl);
    OptionMenuDrawn* old = subMenu;
    subMenu = next;
    close(old);
    browser->setDirty(true);
    return kMouseEventHandled;
}

CMouseResult OptionMenuDrawn::dbOnMouseUp(const CPoint&, const CMouseButtons&, std::int32_t row, std::int32_t, CDataBrowser*)
{
    Entry e;
    if (!entryAt(row, e) || e.hasSubmenu())
        return kMouseEventHandled;
    if (menu && ownerMenu)
        ownerMenu->onPopupChoice(menu, row);
    else if (listMenu && ownerControl)
        ownerControl->onPopupChoice(listMenu, row);
    return kMouseEventHandled;
}
