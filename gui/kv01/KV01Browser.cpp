// The browser's view: construction, drawing, mouse and keys, selection, drags, the
// random pick and the hand-over of chosen items. User-interface thread throughout.
#include "KV01BrowserContainer.h"

#include "CBitmap.h"
#include "CDrawContext.h"
#include "CFontDesc.h"
#include "CFrame.h"

#include <TVK/TimeUtil.h>
#include <TVK/WorkerThread.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

using Browser = KV01BrowserContainer::KV01Browser;

namespace {

constexpr std::int32_t kScrollStyle =
    CScrollView::kHorizontalScrollbar | CScrollView::kVerticalScrollbar | CScrollView::kDontDrawFrame;
constexpr std::int32_t kScrollerOption = 2;
const std::string kFileDragType = "FILE";

bool isFolder(const BrowserRow& row) { return row.state != BrowserRow::kItem; }

} // namespace

Browser::KV01Browser(CFrame* frame, const KV01BrowserSettings& settings, BrowserContainer* container)
    : CScrollView(settings.size, settings.size, frame, kScrollStyle, nullptr, settings.scrollbarSize, kScrollerOption),
      m_settings(settings), m_container(container)
{
    // The content starts as large as the view; updateContentHeight later fits its height to the
    // rows, and drawing widens it.
    m_contentSize = CRect(0, 0, settings.size.getWidth(), settings.size.getHeight());
    setBackgroundColor(settings.backgroundColor);
    setContainerSize(m_contentSize);
    setScrollbarColor(settings.scrollbarColor);
    setScrollbarBackgroundColor(settings.scrollbarBackgroundColor);
    setScrollbarFrameColor(settings.scrollbarFrameColor);
    setContainerTransparency(true);
    // Indent, row height and spacing get their values here; hit testing and drawing both depend on
    // them.
    applyScale(1.0);
}

Browser::~KV01Browser()
{
    // Leaving the source first: no notice reaches the view from now on, and a source
    // that waits for its listeners to leave is not kept waiting by the request below.
    m_stopFill.store(1, std::memory_order_release);
    if (m_dataSource)
        m_dataSource->removeListener(this);
    // Requests are removed by this view's address, and the wait has to end before the members they
    // may use are destroyed.
    if (tessiv::WorkerThread* worker = tessiv::WorkerThread::existing())
        worker->removeRequestsAndWait(this);
}

bool Browser::isTypeOf(const char* className) const
{
    // A null name becomes an empty one and matches nothing. The base class names are listed by
    // hand instead of asking the base, so a change of base class has to be repeated here.
    const std::string name = className ? className : "";
    return name == "KV01Browser" || name == "CScrollView" || name == "CViewContainer" || name == "CView";
}

void Browser::addSelectionHandler(BrowserSelectionHandler* handler)
{
    // The list is not searched for duplicates: a handler added twice hears each choice twice.
    if (handler)
        m_selectionHandlers.push_back(handler);
}

// ---- sizes and geometry ------------------------------------------------------------------

void Browser::applyScale(double factor)
{
    // Each size is taken from the unscaled settings, so repeated calls do not add up: factor 2 set
    // twice still gives double size.
    m_indent = m_settings.entriesIndent * factor;
    m_rowHeight = m_settings.entriesHeight * factor;
    m_rowSpacing = m_settings.entriesHeightSpacing * factor;
    m_scrollbarWidth = m_settings.scrollbarSize * factor;
    m_folderImageWidth = m_folderImageHeight = 0;
    // The opened-folder image sets the box for both folder states; without it the box has no
    // width.
    if (CBitmap* image = m_settings.imageOpened) {
        // Bitmap sizes are brought back to scale 1 first: an image 32 wide with resource scale 2
        // takes 24 at factor 1.5. A scale of zero or less counts as 1, which avoids the division
        // by zero.
        const double own = image->getResourceScale() > 0 ? image->getResourceScale() : 1.0;
        m_folderImageWidth = image->getWidth() / own * factor;
        m_folderImageHeight = image->getHeight() / own * factor;
    }
}

void Browser::setScaleFactor(double factor)
{
    CScrollView::setScaleFactor(factor);
    // The new row pitch has to be in place before the content height is computed from it.
    applyScale(factor);
    updateContentHeight();
}

void Browser::updateContentHeight()
{
    // One gap lies above each row and one below the last: 10 rows of 20 with spacing 2 give 222.
    const double height = double(m_rows.size()) * (m_rowHeight + m_rowSpacing) + m_rowSpacing;
    if (height == m_contentSize.getHeight())
        return;
    m_contentSize.bottom = m_contentSize.top + height;
    setContainerSize(m_contentSize);
}

// With rows of 20 and spacing 2, row 0 starts at 2 and row 3 at 68.
double Browser::rowTop(size_t row) const { return m_rowSpacing + double(row) * (m_rowHeight + m_rowSpacing); }

// Each gap is split between its two neighbours, so there is no dead strip between rows. With rows
// of 20 and spacing 2, row 0 is drawn from 2 to 22 but answers from 1 up to 23, where row 1
// begins. Positions above the first row or below the last give -1.
int64_t Browser::rowAtContentY(double y) const
{
    const double pitch = m_rowHeight + m_rowSpacing;
    // Written as a negation so that a pitch that is not a number is refused too, along with zero
    // and negative ones.
    if (!(pitch > 0) || !std::isfinite(y))
        return -1;
    const double row = std::floor((y - m_rowSpacing / 2) / pitch);
    if (row < 0 || row >= double(m_rows.size()))
        return -1;
    return int64_t(row);
}

int64_t Browser::rowAt(const CPoint& where) const
{
    // The vertical scroll offset is positive and gets added: with the view's top at 100 and an
    // offset of 50, a pointer at 130 is at content position 80.
    return rowAtContentY(where.y - m_size.top + getScrollOffset().y);
}

// The image is centred in the indent column of the row's depth, in content coordinates. At depth 2
// with indent 16 and an image 12 wide, the centre is 40 and the box runs from 34 to 46; the name
// starts at 48. A row past the end gives an empty box.
CRect Browser::folderImageBox(size_t row) const
{
    if (row >= m_rows.size())
        return CRect();
    const double left = m_rows[row].depth * m_indent + m_indent / 2 - m_folderImageWidth / 2;
    const double top = rowTop(row);
    return CRect(left, top, left + m_folderImageWidth, top + m_folderImageHeight);
}

double Browser::visibleHeight() const { return m_size.getHeight() - (m_hsb ? m_scrollbarWidth : 0); }

CView* Browser::getViewAt(const CPoint& where, bool deep, bool selfWhenNone) const
{
    // Children such as the scrollbars come first. Otherwise the view answers for its whole
    // mouseable area, edges included, even if the caller asked not to get the container itself.
    if (CView* child = CViewContainer::getViewAt(where, deep, false))
        return child;
    (void)selfWhenNone;
    const CRect& area = m_mouseableArea;
    if (where.x >= area.left && where.x <= area.right && where.y >= area.top && where.y <= area.bottom)
        return const_cast<Browser*>(this);
    return nullptr;
}

void Browser::scrollRowIntoView(size_t row)
{
    const double top = rowTop(row);
    // Half a gap on either side is included, matching the strip in which rowAtContentY finds this
    // row.
    makeRectVisible(CRect(0, top - m_rowSpacing / 2, m_contentSize.getWidth(), top + m_rowHeight + m_rowSpacing / 2));
}

// ---- drawing -------------------------------------------------------------------------------

void Browser::drawRect(CDrawContext* context, const CRect& updateRect)
{
    // The idle pass does not reach a view whose container is dirty; that container is
    // then redrawn whole, and the rows come in here instead.
    takePendingRows();
    runListingTrigger();
    CScrollView::drawRect(context, updateRect);
    if (!context || isRebuilding())
        return;
    CDrawContextState saved;
    // The state is saved after the early return above, so every path that saves it also reaches
    // the restore at the end.
    modifyDrawContext(saved, context);
    context->setFont(m_settings.entriesFont ? m_settings.entriesFont : kFont12, 0, -1);
    context->setFontColor(m_settings.entriesFontColor);
    const CColor frameColor = context->getFrameColor();
    const CColor fillColor = context->getFillColor();
    // Starting from the present width and taking maxima below is what keeps the content from
    // shrinking.
    double width = m_contentSize.getWidth();
    // A rebuild on the worker never holds the lock for long; this pass then shows
    // background and scrollbars only and the next one the rows.
    if (m_rowsLock.tryLock()) {
        const CPoint offset = getScrollOffset();
        // The horizontal offset comes negated and is turned positive here; the vertical one is
        // positive already.
        const double sx = -offset.x, sy = offset.y;
        const double visible = visibleHeight();
        const double bandRight = m_size.getWidth() - (m_vsb ? m_scrollbarWidth : 0) - sx;
        const double pitch = m_rowHeight + m_rowSpacing;
        size_t first = 0;
        // Skips rows far above the view without visiting them. The estimate leans to the early
        // side: with rows of 20, spacing 2 and an offset of 100 it gives row 3, which the test in
        // the loop still drops, and row 4 is the first one drawn.
        if (pitch > 0 && sy > m_rowSpacing + m_rowHeight)
            first = size_t(std::floor((sy - m_rowSpacing - m_rowHeight) / pitch));
        for (size_t i = first; i < m_rows.size(); ++i) {
            const BrowserRow& row = m_rows[i];
            const double y = rowTop(i) - sy;
            if (y + m_rowHeight < 0)
                continue;
            // Rows run downwards, so the first one below the visible part ends the loop.
            if (y + m_rowSpacing > visible)
                break;
            const double x = (row.depth + 1) * m_indent - sx;
            bool highlighted = true;
            // Selection wins over hovering when a row is both.
            if (isSelected(i)) {
                context->setFrameColor(m_settings.selectedBackgroundColor);
                context->setFillColor(m_settings.selectedBackgroundColor);
                context->setFontColor(m_settings.selectedFontColor);
            } else if (int64_t(i) == m_hoveredRow) {
                context->setFrameColor(m_settings.hoveredBackgroundColor);
                context->setFillColor(m_settings.hoveredBackgroundColor);
                context->setFontColor(m_settings.hoveredFontColor);
            } else {
                highlighted = false;
            }
            if (highlighted)
                context->drawRect(CRect(-sx, y, bandRight, y + m_rowHeight), 1);
            CBitmap* image = row.state == BrowserRow::kClosedFolder ? m_settings.imageClosed
                             : row.state == BrowserRow::kOpenFolder ? m_settings.imageOpened
                                                                     : nullptr;
            if (image) {
                CRect box = folderImageBox(i);
                box.offset(-sx, -sy);
                image->draw(context, box, CPoint(0, 0));
            }
            // The name gets a quarter more than its measured width, and the same figure feeds the
            // content width, so the box and the scroll range agree.
            const double w = context->getStringWidth(row.name.c_str());
            context->drawString(row.name.c_str(), CRect(x, y, x + 1.25 * w, y + m_rowHeight), 0);
            width = std::max(width, x + 1.25 * w);
            // The context is shared by the rows that follow; without this a plain row would
            // inherit the highlight colours.
            if (highlighted) {
                context->setFrameColor(frameColor);
                context->setFillColor(fillColor);
                context->setFontColor(m_settings.entriesFontColor);
            }
        }
        m_rowsLock.unlock();
    }
    // The content grows to the widest row drawn so far and never shrinks.
    if (width != m_contentSize.getWidth()) {
        m_contentSize.right = m_contentSize.left + width;
        setContainerSize(m_contentSize);
    }
    restoreDrawContext(context, saved);
}

// ---- selection -----------------------------------------------------------------------------

bool Browser::isSelected(size_t row) const
{
    // The selection is a list in the order of selecting, not a sorted set: Ctrl-clicks append at
    // the back. Range selection and the arrow keys rely on its front and back.
    return std::find(m_selection.begin(), m_selection.end(), uint64_t(row)) != m_selection.end();
}

// Extends from a fixed origin, which is recovered from the old selection rather than stored.
// Ranges are written in ascending order, so the origin is at the front after growing down and at
// the back after growing up. Row 5 selected, then 8: 5 to 8. Then 3: origin 5, so 3 to 5. Then 9:
// origin 5 again, so 5 to 9. With nothing selected, the row is its own origin.
void Browser::selectRange(size_t row)
{
    size_t origin = row;
    if (m_selection.size() == 1) {
        origin = size_t(m_selection.front());
    } else if (!m_selection.empty()) {
        // Direction 0 records no earlier range; the side of the anchor on which the new row lies
        // then decides which end is kept.
        if (m_rangeDirection > 0)
            origin = size_t(m_selection.front());
        else if (m_rangeDirection < 0)
            origin = size_t(m_selection.back());
        else
            origin = size_t(int64_t(row) > m_anchorRow ? m_selection.back() : m_selection.front());
    }
    m_selection.clear();
    for (size_t i = std::min(origin, row); i <= std::max(origin, row); ++i)
        m_selection.push_back(i);
    m_rangeDirection = origin < row ? 1 : -1;
    m_anchorRow = int64_t(row);
}

// Ids outlive a change of the row list, row numbers do not. Take the ids before opening or closing
// folders and hand them to restoreSelection afterwards; row numbers past the end are left out.
std::vector<uint64_t> Browser::collectSelectedIds() const
{
    std::vector<uint64_t> ids;
    for (uint64_t row : m_selection)
        if (row < m_rows.size())
            ids.push_back(m_rows[row].id);
    return ids;
}

void Browser::restoreSelection(const std::vector<uint64_t>& ids)
{
    // Items that no longer have a row, such as those inside a closed folder, drop out of the
    // selection; the others keep their order.
    m_selection.clear();
    for (uint64_t id : ids) {
        const int64_t row = findRowOfItem(id);
        if (row >= 0)
            m_selection.push_back(uint64_t(row));
    }
}

void Browser::showItemInfo(size_t row)
{
    if (row >= m_rows.size() || !m_dataSource)
        return;
    BrowserItemInfo info;
    if (!m_dataSource->getItemInfo(m_rows[row].id, info) || !m_container)
        return;
    // The info texts are numbered from 1, and the same number indexes the array, so its element 0
    // is not shown.
    for (int32_t n = 1; n <= 4; ++n)
        m_container->setInfoText(n, info.texts[size_t(n)]);
}

void Browser::chooseRow(size_t row)
{
    if (row >= m_rows.size())
        return;
    // The id is read before any handler runs, so all of them hear the same item even if one of
    // them changes the rows.
    const uint64_t item = m_rows[row].id;
    // A handler may add handlers; those hear the next choice.
    const std::vector<BrowserSelectionHandler*> handlers = m_selectionHandlers;
    for (BrowserSelectionHandler* handler : handlers)
        handler->itemChosen(m_container, m_settings.target, m_dataSource, item);
}

// ---- mouse ---------------------------------------------------------------------------------

CMouseResult Browser::onMouseDown(CPoint& where, const CMouseButtons& buttons)
{
    // Both are reset for each press: the flag limits a press to one drag, and the row stays -1
    // unless the press hits one.
    m_dragStarted = false;
    m_pressedRow = -1;
    // Children get the press first, so a click on a scrollbar does not select the row at that
    // height.
    if (CViewContainer::onMouseDown(where, buttons) == kMouseEventHandled)
        return kMouseEventHandled;
    const int64_t hit = rowAt(where);
    if (hit < 0)
        return kMouseEventNotHandled;
    const size_t r = size_t(hit);
    m_pressedRow = hit;
    const uint8_t state = m_rows[r].state;
    if (state != BrowserRow::kItem) {
        // Only the horizontal position is tested, as rowAt has already settled the row. The whole
        // height of the row therefore works as the folder's switch.
        const CRect box = folderImageBox(r);
        const double x = where.x - m_size.left - getScrollOffset().x;
        if (x >= box.left && x <= box.right) {
            if (state == BrowserRow::kOpenFolder)
                collapseRow(r);
            else
                expandRow(r);
            m_anchorRow = -1;
            // Opening or closing can renumber the rows after this one, so the old selection is
            // replaced by the folder, whose own number stands.
            m_selection.assign(1, r);
            updateContentHeight();
            invalid();
            return kMouseEventHandled;
        }
    }
    if (m_settings.allowMultipleItemsDrag) {
        // Ctrl turns one row on or off and Shift selects a range; neither shows item info or
        // chooses the item. With both keys held, Ctrl wins.
        if (buttons & kControl) {
            const auto found = std::find(m_selection.begin(), m_selection.end(), uint64_t(r));
            if (found != m_selection.end())
                m_selection.erase(found);
            else
                m_selection.push_back(r);
            m_anchorRow = hit;
            invalid();
            return kMouseEventHandled;
        }
        if (buttons & kShift) {
            selectRange(r);
            invalid();
            return kMouseEventHandled;
        }
    }
    showItemInfo(r);
    // A click on a selected row keeps a multiple selection, so that it can be dragged.
    if (m_settings.allowMultipleItemsDrag && !m_selection.empty() && !isSelected(r))
        m_selection.clear();
    // With single selection any click leaves just the clicked row. With multiple selection on but
    // multiple dragging off, nothing clears the list and plain clicks add rows.
    if (!m_settings.allowMultipleItemsSelection)
        m_selection.clear();
    // Keeps row numbers unique in the list, so that one Ctrl-click is enough to take a row out
    // again.
    if (!isSelected(r))
        m_selection.push_back(r);
    // With selection on double click, the second press of a double click chooses.
    if (state == BrowserRow::kItem && (!m_settings.doubleClickSelection || (buttons & kDoubleClick)))
        chooseRow(r);
    invalid();
    return kMouseEventHandled;
}

CMouseResult Browser::onMouseUp(CPoint& where, const CMouseButtons& buttons)
{
    if (CViewContainer::onMouseUp(where, buttons) == kMouseEventHandled) {
        // When no child handles the release, the pressed row stays set until the next press;
        // onMouseMoved does not start a drag from it without the left button.
        m_pressedRow = -1;
        return kMouseEventHandled;
    }
    return kMouseEventNotHandled;
}

CMouseResult Browser::onMouseEntered(CPoint& where, const CMouseButtons& buttons)
{
    CView::onMouseEntered(where, buttons);
    return kMouseEventHandled;
}

CMouseResult Browser::onMouseExited(CPoint& where, const CMouseButtons& buttons)
{
    CView::onMouseExited(where, buttons);
    // Without this the last row under the pointer would stay highlighted after the pointer has
    // left.
    if (m_settings.hovering) {
        m_hoveredRow = -1;
        invalid();
    }
    return kMouseEventHandled;
}

CMouseResult Browser::onMouseMoved(CPoint& where, const CMouseButtons& buttons)
{
    if (CViewContainer::onMouseMoved(where, buttons) == kMouseEventHandled) {
        // A child took the move, so the pointer is not over a row, and the highlight goes.
        if (m_settings.hovering) {
            m_hoveredRow = -1;
            invalid();
        }
        return kMouseEventHandled;
    }
    const int64_t hit = rowAt(where);
    // Redraws when the row changes, not on every move. Moving off the rows gives -1, which clears
    // the highlight.
    if (m_settings.hovering && hit != m_hoveredRow) {
        m_hoveredRow = hit;
        invalid();
    }
    if (!(buttons & kLButton))
        return kMouseEventNotHandled;
    // Drags start from a folder's name, never from its image or left of it.
    if (hit >= 0 && isFolder(m_rows[size_t(hit)])) {
        const double x = where.x - m_size.left - getScrollOffset().x;
        if (x <= folderImageBox(size_t(hit)).right)
            return kMouseEventNotHandled;
    }
    // A press beside every row starts no drag, not even of the selection it kept.
    if (m_dragStarted || m_pressedRow < 0)
        return kMouseEventNotHandled;
    if (m_settings.allowMultipleItemsDrag && !m_selection.empty()) {
        // Set before collecting, so a selection with nothing to drag is not collected anew on each
        // further move of the same press.
        m_dragStarted = true;
        Drag drag;
        if (collectDrag(drag))
            startDrag(where, drag);
        return kMouseEventHandled;
    }
    // The row was noted at the press, and the list may have become shorter since; hence the second
    // range check.
    if (!m_settings.dragEnabled || size_t(m_pressedRow) >= m_rows.size())
        return kMouseEventNotHandled;
    // The drag carries the pressed row, not the one the pointer has reached by now.
    const BrowserRow& row = m_rows[size_t(m_pressedRow)];
    if (isFolder(row))
        return kMouseEventNotHandled;
    m_dragStarted = true;
    Drag drag;
    drag.files = m_settings.dragType == kFileDragType;
    if (drag.files) {
        // An item without a file has nothing to drag.
        std::string path;
        if (!m_dataSource || !m_dataSource->getFilePath(row.id, path))
            return kMouseEventNotHandled;
        drag.paths.push_back(std::move(path));
    } else {
        // A single item is written without a closing semicolon: type "X" and id 42 give "X;42".
        // The multiple drag gives "X;42;57;" for ids 42 and 57.
        drag.text = m_settings.dragType + ";" + std::to_string(row.id);
    }
    drag.caption = row.name;
    drag.ids.push_back(row.id);
    startDrag(where, drag);
    return kMouseEventHandled;
}

// ---- drags ---------------------------------------------------------------------------------

bool Browser::dragLimitReached(const Drag& drag) const
{
    // A negative limit means none, and 0 is reached at once, so nothing is collected. With a limit
    // of 3 collecting stops when three ids are held.
    return m_settings.multipleItemsLimit >= 0 && drag.ids.size() >= size_t(m_settings.multipleItemsLimit);
}

void Browser::addDragItem(uint64_t item, const std::string& name, const std::string& path, Drag& drag,
                          std::set<uint64_t>& seen)
{
    // Paths and ids grow together in file drags, so equal positions belong to one item. In text
    // drags the paths stay empty.
    if (drag.files)
        drag.paths.push_back(path);
    else
        drag.text += std::to_string(item) + ";";
    drag.caption += name + "\n";
    drag.ids.push_back(item);
    seen.insert(item);
}

// Walks the data source depth first instead of the rows, so items in closed folders are collected
// too. A child that has children is replaced by its contents and is not added itself.
void Browser::collectFolderItems(uint64_t folder, Drag& drag, std::set<uint64_t>& seen, const ListingOptions& options)
{
    std::vector<BrowserDataItem> children;
    if (!m_dataSource || !m_dataSource->getChildren(folder, children, options.filter.get()))
        return;
    for (const BrowserDataItem& child : children) {
        // Tested before each child, so once the limit is reached the enclosing calls stop at their
        // next child as well.
        if (dragLimitReached(drag))
            return;
        if (m_dataSource->hasChildren(child.id)) {
            collectFolderItems(child.id, drag, seen, options);
            continue;
        }
        if (seen.count(child.id))
            continue;
        std::string path;
        // File drags leave out items without a path; text drags need just the id and skip this
        // lookup.
        if (drag.files && !m_dataSource->getFilePath(child.id, path))
            continue;
        addDragItem(child.id, child.name, path, drag, seen);
    }
}

bool Browser::collectDrag(Drag& drag)
{
    drag.files = m_settings.dragType == kFileDragType;
    if (!drag.files)
        drag.text = m_settings.dragType + ";";
    const ListingOptions options = currentOptions(false);
    // Shared by the whole selection: an item selected itself and also found through its selected
    // folder is dragged once.
    std::set<uint64_t> seen;
    for (uint64_t index : m_selection) {
        if (dragLimitReached(drag))
            break;
        if (index >= m_rows.size())
            continue;
        const BrowserRow& row = m_rows[index];
        if (isFolder(row)) {
            collectFolderItems(row.id, drag, seen, options);
            continue;
        }
        if (seen.count(row.id))
            continue;
        std::string path;
        if (drag.files && (!m_dataSource || !m_dataSource->getFilePath(row.id, path)))
            continue;
        addDragItem(row.id, row.name, path, drag, seen);
    }
    // False tells the caller that no drag should start, for instance when no selected item has a
    // file.
    return !drag.ids.empty();
}

void Browser::startDrag(const CPoint& where, const Drag& drag)
{
    // Recorded before the frame is looked up, so it is set even when the view has no frame and no
    // drag begins.
    m_lastDrag = drag;
    CFrame* frame = getFrame();
    if (!frame)
        return;
    // Made relative to the view first, because localToFrame starts from local coordinates.
    CPoint at(where.x - m_size.left, where.y - m_size.top);
    localToFrame(at);
    const int32_t operations = m_settings.dndOperations;
    // The names of what is dragged follow the pointer.
    const CFrame::DragCaption caption{drag.caption, m_settings.dragFont, m_settings.dragFontColor};
    if (drag.files)
        frame->startDragStrings(at, drag.paths, operations, caption);
    else
        frame->startDragString(at, drag.text, (operations & 2) != 0, (operations & 1) != 0, caption);
}

// ---- keys ----------------------------------------------------------------------------------

void Browser::keyStep(size_t row)
{
    // Shared by the Up and Down keys, which have to pass an existing row, as the state below is
    // read without a range check. Landing on an item chooses it at once unless choosing is left to
    // double clicks; folders are just selected.
    m_selection.assign(1, row);
    scrollRowIntoView(row);
    if (m_rows[row].state == BrowserRow::kItem) {
        showItemInfo(row);
        if (!m_settings.doubleClickSelection)
            chooseRow(row);
    }
    invalid();
}

bool Browser::typeAhead(int64_t character)
{
    // Limited to ASCII, which also keeps the argument of tolower and toupper in their valid range.
    if (character <= 0 || character >= 128 || m_rows.empty())
        return false;
    const int lower = std::tolower(int(character)), upper = std::toupper(int(character));
    auto matches = [&](size_t i) {
        const std::string& name = m_rows[i].name;
        if (name.empty())
            return false;
        const int first = static_cast<unsigned char>(name[0]);
        // Bytes from 128 up are excluded, so names that start with a multi-byte character do not
        // match.
        return first < 128 && (first == lower || first == upper);
    };
    const bool none = m_selection.empty();
    const size_t last = none ? 0 : size_t(m_selection.back());
    size_t found = m_rows.size();
    // Searches below the last selected row, then wraps around to the rows above it, so repeating a
    // letter walks through its matches. With row 4 of 10 selected it tries 5 to 9, then 0 to 3.
    // Without a selection it starts at row 1 and does not wrap.
    for (size_t i = none ? 1 : last + 1; i < m_rows.size() && found == m_rows.size(); ++i)
        if (matches(i))
            found = i;
    for (size_t i = 0; !none && found == m_rows.size() && i < last && i < m_rows.size(); ++i)
        if (matches(i))
            found = i;
    if (found == m_rows.size())
        return false;
    // Typing selects and scrolls but, unlike the arrow keys, neither chooses the item nor shows
    // its info.
    m_selection.assign(1, found);
    scrollRowIntoView(found);
    invalid();
    return true;
}

// Returns 1 for keys it takes, even where they change nothing, and -1 for the rest. Keys that open
// or close folders refresh the content height afterwards, since the number of rows has changed.
int32_t Browser::onKeyDown(CKeyCode& key)
{
    const CPoint offset = getScrollOffset();
    const double sx = -offset.x, sy = offset.y;
    const CRect visible = getContainerViewSize();
    const double vw = visible.getWidth(), vh = visible.getHeight();
    const double contentHeight = m_contentSize.getHeight();
    switch (key.virt) {
    case kKeyHome:
        makeRectVisible(CRect(sx, 0, sx + vw, vh));
        return 1;
    case kKeyEnd:
        makeRectVisible(CRect(sx, contentHeight - vh, sx + vw, contentHeight));
        return 1;
    case kKeyPageUp:
    case kKeyPageDown: {
        const double top = key.virt == kKeyPageUp ? sy - vh : sy + vh;
        // Refuses just those pages that lie wholly outside the content. With content 1000 high, a
        // view of 300 and an offset of 700, Page Down would start at 1000 and is refused.
        if (top + vh > 0 && top < contentHeight) {
            makeRectVisible(CRect(sx, top, sx + vw, top + vh));
            invalid();
        }
        return 1;
    }
    case kKeyUp: {
        if (m_selection.empty())
            return 1;
        // Up goes on from the front of the selection and Down from its back; either way one
        // selected row is left. A number equal to the row count still passes, as the row before it
        // exists.
        const uint64_t first = m_selection.front();
        if (first == 0 || first > m_rows.size())
            return 1;
        keyStep(size_t(first - 1));
        return 1;
    }
    case kKeyDown: {
        if (m_selection.empty())
            return 1;
        const uint64_t last = m_selection.back();
        // Stops at the last row and also covers a selection that points past the end.
        if (last + 1 >= m_rows.size())
            return 1;
        keyStep(size_t(last + 1));
        return 1;
    }
    case kKeyLeft: {
        if (m_selection.size() == 1) {
            const size_t s = size_t(m_selection.front());
            if (s >= m_rows.size())
                return 1;
            if (m_rows[s].state == BrowserRow::kOpenFolder) {
                collapseRow(s);
                updateContentHeight();
            } else if (s != 0) {
                // Parents stand above their children, so the search runs upwards to the nearest
                // row with the parent's id. If none is found, row 0 is selected.
                size_t parent = 0;
                // Counts down without letting the unsigned index wrap: from row 3 it tests 2, 1
                // and 0.
                for (size_t i = s; i-- > 0;)
                    if (int64_t(m_rows[i].id) == m_rows[s].parentId) {
                        parent = i;
                        break;
                    }
                m_selection.assign(1, parent);
                scrollRowIntoView(parent);
            }
            invalid();
        } else if (!m_selection.empty()) {
            // Each closing renumbers rows, so the loop goes by id and looks the row up afresh. A
            // folder that vanished inside one closed before it has no row and is passed over.
            const std::vector<uint64_t> ids = collectSelectedIds();
            bool closed = false;
            for (uint64_t id : ids) {
                const int64_t row = findRowOfItem(id);
                if (row >= 0 && m_rows[size_t(row)].state == BrowserRow::kOpenFolder) {
                    collapseRow(size_t(row));
                    closed = true;
                }
            }
            if (closed) {
                restoreSelection(ids);
                updateContentHeight();
                invalid();
            }
        }
        return 1;
    }
    case kKeyRight: {
        const std::vector<uint64_t> ids = collectSelectedIds();
        bool opened = false;
        for (uint64_t id : ids) {
            const int64_t row = findRowOfItem(id);
            if (row >= 0 && m_rows[size_t(row)].state == BrowserRow::kClosedFolder) {
                expandRow(size_t(row));
                opened = true;
            }
        }
        if (opened) {
            // A single selected folder keeps its number, because its children are inserted below
            // it; several need to be found again by id.
            if (m_selection.size() > 1)
                restoreSelection(ids);
            updateContentHeight();
            invalid();
        }
        return 1;
    }
    default:
        break;
    }
    // Every character typed without a modifier ends here, whether or not a name matches, so
    // Return, Space and Enter are recognised below by their virtual codes with no character set.
    if (key.character != 0 && key.modifier == 0) {
        typeAhead(key.character);
        return 1;
    }
    if (key.character == 0 && (key.virt == kKeyReturn || key.virt == kKeySpace || key.virt == kKeyEnter)) {
        if (m_selection.size() == 1) {
            const size_t s = size_t(m_selection.front());
            if (s >= m_rows.size())
                return 1;
            if (m_rows[s].state == BrowserRow::kClosedFolder) {
                expandRow(s);
                updateContentHeight();
            } else if (m_rows[s].state == BrowserRow::kOpenFolder) {
                collapseRow(s);
                updateContentHeight();
            } else if (m_settings.doubleClickSelection) {
                // Without double-click selection, arriving on an item with the arrow keys has
                // already chosen it, so the key has nothing to add.
                chooseRow(s);
            }
            invalid();
        } else if (!m_selection.empty()) {
            // Each selected folder turns over once: the closed ones open, the open ones close.
            const std::vector<uint64_t> ids = collectSelectedIds();
            // Folders are sorted into two lists before anything changes, so one opened in the
            // first pass is not closed again in the second.
            std::vector<uint64_t> toOpen, toClose;
            for (uint64_t id : ids) {
                const int64_t row = findRowOfItem(id);
                if (row < 0)
                    continue;
                if (m_rows[size_t(row)].state == BrowserRow::kClosedFolder)
                    toOpen.push_back(id);
                else if (m_rows[size_t(row)].state == BrowserRow::kOpenFolder)
                    toClose.push_back(id);
            }
            bool changed = false;
            for (uint64_t id : toOpen) {
                const int64_t row = findRowOfItem(id);
                if (row >= 0 && m_rows[size_t(row)].state == BrowserRow::kClosedFolder) {
                    expandRow(size_t(row));
                    changed = true;
                }
            }
            for (uint64_t id : toClose) {
                const int64_t row = findRowOfItem(id);
                // Row and state are looked up again, as earlier steps may have moved the folder or
                // hidden it inside another one.
                if (row >= 0 && m_rows[size_t(row)].state == BrowserRow::kOpenFolder) {
                    collapseRow(size_t(row));
                    changed = true;
                }
            }
            if (changed) {
                restoreSelection(ids);
                updateContentHeight();
                invalid();
            }
        }
        return 1;
    }
    return -1;
}

// ---- random pick ---------------------------------------------------------------------------

void Browser::selectRandomFile()
{
    if (!m_dataSource || m_rows.empty())
        return;
    // The row count stands as the mark of a complete list: as long as it equals the count noted
    // after the last full listing, the rows are reused instead of listed again.
    if (m_rows.size() != m_fullListRowCount) {
        // The new list keeps just the root row, marked open, and is filled from there while the
        // old rows stay in use.
        std::vector<BrowserRow> rows{m_rows.front()};
        rows.front().state = BrowserRow::kOpenFolder;
        listChildren(0, 1, rows, currentOptions(true));
        // The lock covers the swap alone, not the listing, so drawRect, which merely tries the
        // lock, finds either the old rows or the complete new ones.
        m_rowsLock.lock();
        m_rows.swap(rows);
        m_rowsLock.unlock();
        // Row numbers of the old list mean nothing in the new one.
        resetSelectionState();
        updateContentHeight();
        m_fullListRowCount = m_rows.size();
    }
    // One row is the root alone, with nothing to pick from.
    if (m_rows.size() < 2)
        return;
    // Drawn among the item rows alone: a tree of folders only, or randomness switched
    // off, still ends.
    std::vector<size_t> items;
    for (size_t i = 1; i < m_rows.size(); ++i)
        if (m_rows[i].state == BrowserRow::kItem)
            items.push_back(i);
    if (items.empty())
        return;
    const double unit = std::clamp(randomUnit(), 0.0, 1.0);
    // Maps the unit range onto the list: with 4 items, 0.6 gives index 2. Exactly 1.0 would give
    // 4, one past the end, and is brought back to 3.
    const size_t pick = std::min(items.size() - 1, size_t(std::floor(double(items.size()) * unit)));
    const size_t row = items[pick];
    m_selection.assign(1, row);
    // A random pick is chosen at once, whatever the double-click setting says.
    chooseRow(row);
    scrollRowIntoView(row);
    invalid();
}
