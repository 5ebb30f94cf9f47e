/*
 * Lays out a menu's entries as rows in a frame, draws them, and turns mouse and key events into a
 * choice or a nested popup. The constructor measures the titles, gets a rectangle from placePopup
 * and adds a browser, which calls back here for row counts, sizes and drawing. Mouse and keys
 * share hoveredRow and subMenu: moving the highlight to another row closes the nested popup.
 * Choices go to the owner given by setMenu, which openSubMenu passes down, so it must be set
 * before a choice can arrive. A popup ends through close, which detaches it at once and deletes it
 * later.
 */
#include "OptionMenuDrawn.h"

#include "CDrawContext.h"
#include "CFontDesc.h"
#include "CFrame.h"
#include "COptionMenu.h"
#include "COptionMenu1.h"
#include "CScrollbar.h"

#include <algorithm>
#include <cmath>

namespace {

const CColor kRowColor{191, 191, 191, 255};
const CColor kTextColor{0, 0, 0, 255};
const CColor kDimColor{0, 0, 0, 127};
// Half transparent, because drawCell lays it over the finished row and the title must show
// through.
const CColor kHoverColor{0, 0, 255, 127};
const CColor kScrollbarColor{127, 127, 127, 255};
// What marks rows beyond the popup's edge.
const CColor kMoreColor{0, 0, 0, 255};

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

    // One body serves both item classes, as they share these getter names. Their sub-menu types
    // differ, so entryAt fills those pointers itself. The title is borrowed, not copied, and a
    // null one becomes an empty string.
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

// The browser draws a one-pixel frame inset around its rows.
constexpr CCoord kInset = 1;

PopupPlacement placePopup(const CPoint& frameSize, const CPoint& anchor, const CPoint* alternative, bool force,
                          CCoord columnWidth, CCoord rowHeight, std::int32_t rows, CCoord scrollbarWidth)
{
    PopupPlacement p;
    const CCoord frameW = frameSize.x, frameH = frameSize.y;
    rows = std::max(rows, 0);
    p.visibleRows = rows;
    // For a frame 100 high and 8 rows of 19, 152 + 2 exceeds 100, so the popup scrolls and shows
    // floor(98 / 19) = 5 rows.
    if (rowHeight > 0 && rows * rowHeight + 2 * kInset > frameH) {
        p.scrolls = true;
        p.visibleRows = std::clamp(static_cast<std::int32_t>(std::floor((frameH - 2 * kInset) / rowHeight)), 1, rows);
    }
    // A scrollbar takes the place of one inset: a column of 120 with a bar of 5 gives 126, without
    // a bar 122.
    const CCoord width = std::min(columnWidth + (p.scrolls ? scrollbarWidth + kInset : 2 * kInset), frameW);
    const CCoord height = p.visibleRows * rowHeight + 2 * kInset;
    CCoord left = anchor.x;
    // In a frame 400 wide, a popup of 122 anchored at 300 would end at 422; with an alternative at
    // 200 its left edge becomes 78. Without an alternative the clamp below shifts it to 278 and
    // leftwards stays false.
    if ((left + width > frameW || force) && alternative) {
        left = alternative->x - width;
        p.leftwards = true;
    }
    // The outer max is applied last, so whatever does not fit is cut at the right or bottom and
    // the top-left corner stays in the frame.
    left = std::max(std::min(left, frameW - width), 0.0);
    const CCoord top = std::max(std::min(anchor.y, frameH - height), 0.0);
    p.rect = CRect(left, top, left + width, top + height);
    return p;
}

OptionMenuDrawn::OptionMenuDrawn(COptionMenu* m, COptionMenu1* l, CFrame* f, const CPoint& position, const CPoint& alternative,
                                 bool force, CView* anchorView)
    : menu(m), listMenu(l), frame(f)
{
    CView* shown = shownView();
    if (!frame && shown)
        frame = shown->getFrame();
    // Leaves browser null, which detach, openSubMenu and takeKeys check for before they touch the
    // frame.
    if (!frame || !shown)
        return;
    zoom = frame->getScaleFactor();
    // The draw context scales the font by the frame's factor; widths are measured at it.
    font = kFont11;
    // Must come after font and zoom are set: dbGetRowHeight returns 0 without a font and scales by
    // zoom.
    const CCoord H = dbGetRowHeight(nullptr);

    CPoint anchor = position;
    if (position.x == 0 || position.y == 0) {
        CView* at = anchorView ? anchorView : shown;
        anchor = at->getViewSize().getTopLeft();
        // placePopup works in frame coordinates, so the view's corner is converted first.
        at->localToFrame(anchor);
    }
    const std::int32_t n = entryCount();
    double widest = 0;
    Entry e;
    for (std::int32_t i = 0; i < n; ++i)
        if (entryAt(i, e) && !e.separator)
            widest = std::max(widest, font->getStringWidth(e.title, zoom));
    // Room for the indent, check mark and arrow beside the widest title: a title measuring 200 at
    // zoom 2 gives 200 + 40 + 8 = 248.
    width = widest + 20 * zoom + 4 * zoom;

    const CRect frameSize = frame->getViewSize();
    const bool hasAlternative = alternative.x != 0 && alternative.y != 0;
    const CCoord scrollbarWidth = 5 * zoom;
    const PopupPlacement placed = placePopup(CPoint(frameSize.getWidth(), frameSize.getHeight()), anchor,
                                             hasAlternative ? &alternative : nullptr, force, width, H, n, scrollbarWidth);
    openedLeftwards = placed.leftwards;
    visibleRows = placed.visibleRows;
    // Cut to the frame, the rows keep their width inside it.
    width = std::min(width, placed.rect.getWidth() - (placed.scrolls ? scrollbarWidth + kInset : 2 * kInset));
    browser = new CDataBrowser(placed.rect, frame, this, placed.scrolls ? CScrollView::kVerticalScrollbar : 0, nullptr,
                               scrollbarWidth);
    // The thumb on a track of the rows' colour, so that it shows how much is hidden.
    browser->setScrollbarColor(kScrollbarColor);
    browser->setScrollbarFrameColor(kScrollbarColor);
    browser->setScrollbarBackgroundColor(kRowColor);
    // One row per wheel notch.
    if (CScrollbar* bar = browser->getVerticalScrollbar(); bar && n > placed.visibleRows)
        bar->setWheelInc(1.0 / (n - placed.visibleRows));
    frame->addView(browser);
    frame->addPopupView(browser);
    browser->setDirty(true);
}

OptionMenuDrawn::~OptionMenuDrawn()
{
    // Does nothing for a popup that close has already detached, because the keysTaken and detached
    // flags record what has been undone.
    detach();
    if (browser)
        browser->dropReference();
    // Frees the whole chain, as each level's destructor deletes the level below it.
    delete subMenu;
}

void OptionMenuDrawn::detach()
{
    if (subMenu)
        subMenu->detach();
    // Comes before the early return below, and the frame must not keep a hook pointer to a popup
    // that is about to be freed.
    if (keysTaken && frame) {
        frame->unregisterKeyboardHook(this);
        keysTaken = false;
    }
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
    // Nulled before detaching: the pointer may be another level's subMenu, and that level must no
    // longer reach the closing popup through containsPoint or keyLevel.
    popup = nullptr;
    if (!p)
        return;
    p->detach();
    // A popup without a frame never got a browser, so no event can be running inside its views and
    // it is deleted on the spot.
    if (p->frame)
        p->frame->runAfterEvent([p] { delete p; });
    else
        delete p;
}

void OptionMenuDrawn::setMenu(COptionMenu* owner, COptionMenu1* control)
{
    // These receive the choice and can differ from the menu shown: a nested popup shows a sub-menu
    // but reports to the owner of the top popup.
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
    // Callers pass rows unchecked, including -1, the value of hoveredRow while nothing is
    // highlighted.
    if (row < 0 || row >= entryCount())
        return false;
    // Callers reuse one Entry for many rows; the reset clears the sub-menu pointer that the branch
    // taken below does not set.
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

// A font of size 11 at zoom 2 gives (11 + 8) * 2 = 38. A popup without a font reports 0.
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
    // The background goes first, as the rest of the row is painted over it and the highlight comes
    // last.
    context->drawRect(R, 2);
    Entry e;
    if (!entryAt(row, e))
        return;
    context->setFont(font, 0, -1);
    if (e.checked) {
        // Inset by more than half the stroke, so that the cell's edge cuts none of it.
        context->setFrameColor(kTextColor);
        context->setLineWidth(2 * zoom);
        context->drawPolygon({CPoint(R.left + 4 * zoom, R.top + 0.55 * H),
                              CPoint(R.left + 6.5 * zoom, R.bottom - 0.25 * H),
                              CPoint(R.left + 10 * zoom, R.top + 0.25 * H)});
    }
    if (e.separator) {
        context->setLineWidth(zoom);
        context->setFillColor(kDimColor);
        context->setFrameColor(kDimColor);
        // The bar starts at the middle of the row: for a row from 0 to 20 at zoom 1 it runs from
        // 10 to 12.
        const CCoord m = R.top + R.getHeight() / 2;
        context->drawRect(CRect(R.left, m, R.right, m + 2 * zoom), 2);
    } else {
        context->setFontColor(e.isTitle || !e.enabled ? kDimColor : kTextColor);
        CRect text = R;
        // A checked title starts 14 units in instead of 4, clear of the mark, whose last point is
        // at 10.
        text.left += 4 * zoom + (e.checked ? 10 * zoom : 0);
        context->drawString(e.title, text, 0, true, 1);
    }
    if (e.hasSubmenu()) {
        const CColor c = e.enabled ? kTextColor : kDimColor;
        context->setFillColor(c);
        context->setFrameColor(c);
        // Points right: with H = 20 in a row ending at 200, the tip is at 195 and the base at 185.
        const CPoint arrow[3] = {CPoint(R.right - H / 4, R.top + H / 2), CPoint(R.right - 3 * H / 4, R.bottom - H / 4),
                                 CPoint(R.right - 3 * H / 4, R.top + H / 4)};
        context->drawPolygonPoints(arrow, 3, 2, true);
    }
    // Rows beyond an edge of a popup taller than the frame: an arrow at the end of the
    // first or last row shown points to them.
    if (browser && visibleRows > 0 && visibleRows < entryCount()) {
        // The scroll offset rounded to whole rows: 40 at 19 a row gives floor(2.1 + 0.5) = 2. The
        // max keeps a zero row height out of the division.
        const std::int32_t first =
            static_cast<std::int32_t>(std::floor(browser->getScrollOffset().y / std::max(H, 1.0) + 0.5));
        const bool above = row == first && first > 0;
        // With 10 of 30 rows shown from row 5, row 5 gets the upward arrow and row 14 the downward
        // one. Scrolled to the top, only row 9 has an arrow. If a single row is shown and both
        // apply, the upward arrow wins.
        const bool below = row == first + visibleRows - 1 && row < entryCount() - 1;
        if (above || below) {
            context->setFillColor(kMoreColor);
            context->setFrameColor(kMoreColor);
            const CCoord x = R.right - H / 2, tip = above ? R.top + H / 4 : R.bottom - H / 4,
                         base = above ? R.bottom - H / 4 : R.top + H / 4;
            const CPoint arrow[3] = {CPoint(x - H / 4, base), CPoint(x + H / 4, base), CPoint(x, tip)};
            context->drawPolygonPoints(arrow, 3, 2, true);
        }
    }
    // Dimmed entries are highlighted too when the mouse is over them; separators and titles are
    // not.
    if (row == hoveredRow && !e.separator && !e.isTitle) {
        context->setFillColor(kHoverColor);
        context->setFrameColor(kHoverColor);
        context->drawRect(R, 1);
    }
}

CMouseResult OptionMenuDrawn::dbOnMouseDown(const CPoint&, const CMouseButtons&, std::int32_t row, std::int32_t, CDataBrowser*)
{
    // A click on an entry with a sub-menu opens it too.
    Entry e;
    if (entryAt(row, e) && e.hasSubmenu()) {
        hoveredRow = row;
        openSubMenu(row);
    }
    // A press on a plain row chooses nothing; the choice waits for the mouse-up.
    return kMouseEventHandled;
}

CMouseResult OptionMenuDrawn::dbOnMouseMoved(const CPoint&, const CMouseButtons&, std::int32_t row, std::int32_t,
                                             CDataBrowser*)
{
    // Compared before hoverRow overwrites hoveredRow. The flag matters only for rows without a
    // sub-menu, as openSubMenu requests the redraw itself.
    const bool changed = row != hoveredRow;
    hoverRow(row);
    Entry e;
    if (entryAt(row, e) && e.hasSubmenu())
        openSubMenu(row);
    else if (changed && browser)
        browser->setDirty(true);
    return kMouseEventHandled;
}

CMouseResult OptionMenuDrawn::dbOnMouseUp(const CPoint&, const CMouseButtons&, std::int32_t row, std::int32_t, CDataBrowser*)
{
    choose(row);
    return kMouseEventHandled;
}

void OptionMenuDrawn::hoverRow(std::int32_t row)
{
    // Staying on the same row keeps its nested popup open, so the mouse can travel from the row
    // into it.
    if (subMenu && row != hoveredRow)
        close(subMenu);
    hoveredRow = row;
}

void OptionMenuDrawn::openSubMenu(std::int32_t row)
{
    Entry e;
    if (!browser || !entryAt(row, e) || !e.hasSubmenu())
        return;
    // Beside the row, in frame coordinates; rebuilt on every call.
    const CRect b = browser->getViewSize();
    // With the browser's top at 100, an offset of 38 and rows of 19, row 5 gives 100 + 1 - 38 + 95
    // = 158.
    const CCoord y = b.top + kInset - browser->getScrollOffset().y + dbGetRowHeight(browser) * row;
    const CPoint right(b.right, y), left(b.left, y);
    // The browser's right edge is the normal anchor and its left edge the alternative. Passing
    // openedLeftwards as force makes deeper levels keep going left once one has turned.
    auto* next = new OptionMenuDrawn(e.submenu, e.subList, frame, right, left, openedLeftwards);
    next->setMenu(ownerMenu, ownerControl);
    // close nulls the pointer it is given, so the old popup goes through a local copy; passing
    // subMenu itself would close the new one.
    OptionMenuDrawn* old = subMenu;
    subMenu = next;
    close(old);
    browser->setDirty(true);
}

void OptionMenuDrawn::choose(std::int32_t row)
{
    Entry e;
    // A dimmed entry is shown, not offered: a click on it leaves the popup open.
    if (!entryAt(row, e) || e.hasSubmenu() || !e.enabled)
        return;
    // The popup shown and its owner must be of the same kind; if setMenu was not called, a choice
    // has no effect.
    if (menu && ownerMenu)
        ownerMenu->onPopupChoice(menu, row);
    else if (listMenu && ownerControl)
        ownerControl->onPopupChoice(listMenu, row);
}

void OptionMenuDrawn::cancel()
{
    // A choice of nothing closes the popup as a click beside it would.
    if (ownerMenu)
        ownerMenu->onPopupChoice(nullptr, -1);
    else if (ownerControl)
        ownerControl->onPopupChoice(nullptr, -1);
}

// Where the up and down keys may stop. Entries with a sub-menu qualify, so that the keys can reach
// and open them.
bool OptionMenuDrawn::selectable(std::int32_t row) const
{
    Entry e;
    return entryAt(row, e) && e.enabled && !e.isTitle && !e.separator;
}

// The row from which the keys start while nothing is highlighted; -1 when there is no menu.
std::int32_t OptionMenuDrawn::currentRow() const
{
    if (menu)
        return menu->getCurrentIndex(true);
    return listMenu ? listMenu->getCurrent() : -1;
}

OptionMenuDrawn* OptionMenuDrawn::keyLevel()
{
    OptionMenuDrawn* level = this;
    // A nested popup opened by hovering starts with no highlighted row, so keys stay with its
    // parent until a row inside it is highlighted.
    while (level->subMenu && level->subMenu->hoveredRow >= 0)
        level = level->subMenu;
    return level;
}

void OptionMenuDrawn::takeKeys()
{
    // One registration per popup, matched by the single unregistering in detach. A popup that is
    // already detached must not register again, as its removal is done.
    if (keysTaken || detached || !frame || !browser)
        return;
    frame->registerKeyboardHook(this);
    keysTaken = true;
}

std::int32_t OptionMenuDrawn::onKeyDown(const CKeyCode& key)
{
    OptionMenuDrawn* level = keyLevel();
    OptionMenuDrawn* parent = nullptr;
    // Leaves parent at the level just above the active one, or null when the top popup itself is
    // active.
    for (OptionMenuDrawn* p = this; p != level; p = p->subMenu)
        parent = p;
    const std::int32_t row = level->hoveredRow;
    Entry e;
    const bool hasSub = level->entryAt(row, e) && e.hasSubmenu();
    switch (key.virt) {
    case 12:
    case 14: {
        const std::int32_t step = key.virt == 14 ? 1 : -1;
        const std::int32_t n = level->entryCount();
        std::int32_t next = row >= 0 ? row : level->currentRow();
        // Without a usable start, next is put just outside the list, at -1 going down or n going
        // up, so that the first step lands on row 0 or n - 1.
        if (next < 0 || next >= n)
            next = step > 0 ? -1 : n;
        // Skips rows that cannot be selected and does not wrap: if none is left in that direction,
        // the highlight stays where it was.
        for (next += step; next >= 0 && next < n && !level->selectable(next); next += step) {
        }
        if (next >= 0 && next < n) {
            // Goes through hoverRow so that a nested popup of the row being left is closed as
            // well.
            level->hoverRow(next);
            level->browser->makeRowVisible(next);
            level->browser->setDirty(true);
        }
        return 1;
    }
    case 13:
        if (hasSub) {
            level->openSubMenu(row);
            if (OptionMenuDrawn* sub = level->subMenu)
                for (std::int32_t i = 0; i < sub->entryCount(); ++i)
                    if (sub->selectable(i)) {
                        // Highlighting a row is what moves the keys into the nested popup, through
                        // keyLevel. If it has no selectable row, the keys stay with the parent.
                        sub->hoveredRow = i;
                        sub->browser->setDirty(true);
                        break;
                    }
        }
        return 1;
    case 11:
        if (parent) {
            // level is the popup being closed, so only parent is used from here on. Its row is
            // still highlighted and takes the next key.
            close(parent->subMenu);
            parent->browser->setDirty(true);
        }
        return 1;
    case 4:
    case 19:
        if (hasSub) {
            // Replayed as key 13, so both ways into a sub-menu share one path; that case does not
            // call onKeyDown again.
            CKeyCode right = key;
            right.virt = 13;
            return onKeyDown(right);
        }
        // With nothing highlighted the key is taken without a choice, and the popup stays open.
        if (row >= 0)
            level->choose(row);
        return 1;
    case 6:
        cancel();
        return 1;
    default:
        // Keys with no role here return the same 1 as the handled ones.
        return 1;
    }
}
