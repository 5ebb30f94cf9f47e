/*
 * Shows a scrolling table whose row count, column widths and cell drawing come from an
 * IDataBrowser source, while the browser keeps the layout, the selected row and the open text
 * edit. Drawing, hit tests and layout each build fresh metrics from the source, but view sizes
 * change in recalculateLayout, which has to run after rows or widths change. The cell view turns
 * points into row and column for the source; the header turns a drag into a new column width and a
 * new layout. Editing in place starts in beginTextEdit and ends in notify, when the edit loses
 * focus and changed text goes back to the source.
 */
#include "CDataBrowser.h"

#include "CDrawContext.h"
#include "CFontDesc.h"
#include "CFrame.h"
#include "CScrollbar.h"
#include "CTextEdit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Keys under which beginTextEdit stores the cell's position on the edit and notify reads it back;
// both sides must agree on the key and on the size of 4 bytes.
constexpr std::uint32_t kRowAttribute = 1919907616;    // 'row '
constexpr std::uint32_t kColumnAttribute = 1668246560; // 'col '

// The comparisons are strict, so rectangles that share just an edge do not meet: a cell from 0 to
// 20 is skipped for an update area from 20 to 40.
bool meets(const CRect& a, const CRect& b) { return a.left < b.right && a.right > b.left && a.top < b.bottom && a.bottom > b.top; }

void drawLine(CDrawContext* context, const CPoint& from, const CPoint& to)
{
    context->moveTo(from);
    context->lineTo(to);
}

} // namespace

DataBrowserMetrics::DataBrowserMetrics(IDataBrowser* source, CDataBrowser* browser, std::int32_t style)
{
    // Received in a local first, so a source that declines leaves lineWidth at its initial value
    // even if it wrote to the argument.
    CCoord width = 0;
    if ((style & (CDataBrowser::kDrawRowLines | CDataBrowser::kDrawColumnLines)) &&
        source->dbGetLineWidthAndColor(width, lineColor, browser))
        lineWidth = width;
    rowPitch = source->dbGetRowHeight(browser) + ((style & CDataBrowser::kDrawRowLines) ? lineWidth : 0);
    rows = source->dbGetNumRows(browser);
    columns = source->dbGetNumColumns(browser);
}

// The distance from one column's left edge to the next, line included. Cells are drawn at the bare
// column width, which leaves the gap for the line.
CCoord DataBrowserMetrics::columnPitch(IDataBrowser* source, CDataBrowser* browser, std::int32_t column, std::int32_t style) const
{
    return source->dbGetCurrentColumnWidth(column, browser) + ((style & CDataBrowser::kDrawColumnLines) ? lineWidth : 0);
}

// --- cells ---------------------------------------------------------------------------

CDataBrowserView::CDataBrowserView(const CRect& size, IDataBrowser* source, CDataBrowser* browser, std::int32_t style)
    : CView(size), m_source(source), m_browser(browser), m_style(style), m_font(kFont12)
{
    // The view holds its own reference to the shared font until the destructor gives it back.
    m_font->addReference();
    setTransparency(true);
}

CDataBrowserView::~CDataBrowserView() { m_font->dropReference(); }

void CDataBrowserView::draw(CDrawContext* context) { drawRect(context, m_size); }

// Walks the columns from left to right and asks the source to draw just the cells that meet
// updateRect. Row lines come after all the cells, so cell drawing cannot cover them.
void CDataBrowserView::drawRect(CDrawContext* context, const CRect& updateRect)
{
    context->setFont(m_font);
    const DataBrowserMetrics m(m_source, m_browser, m_style);
    const CCoord rh = m.rowPitch;
    CCoord left = m_size.left;
    context->setLineStyle(0);
    for (std::int32_t col = 0; col < m.columns; ++col) {
        const CCoord width = m_source->dbGetCurrentColumnWidth(col, m_browser);
        const CRect strip(left, m_size.top, left + width, m_size.bottom);
        if (meets(strip, updateRect)) {
            for (std::int32_t row = 0; row < m.rows; ++row) {
                // The cell spans the full pitch, line included: at a pitch of 19, row 2 runs from
                // 38 to 57 below the view's top.
                const CRect cell(left, m_size.top + row * rh, left + width, m_size.top + (row + 1) * rh);
                if (meets(cell, updateRect))
                    m_source->dbDrawCell(context, cell, row, col, row == m_browser->getSelectedRow() ? 2 : 0, m_browser);
            }
            if (m_style & CDataBrowser::kDrawColumnLines) {
                context->setLineWidth(m.lineWidth);
                context->setFrameColor(m.lineColor);
                const CCoord x = left + width + m.lineWidth / 2;
                drawLine(context, CPoint(x, m_size.top), CPoint(x, m_size.bottom - (rh - m.lineWidth)));
            }
        }
        // Advanced for skipped columns too, or those after them would be drawn too far left.
        left += m.columnPitch(m_source, m_browser, col, m_style);
    }
    if (m_style & CDataBrowser::kDrawRowLines) {
        context->setLineWidth(m.lineWidth);
        context->setFrameColor(m.lineColor);
        // Starting at 1 puts a line at the lower end of each row, the last included, and none
        // above the first.
        for (std::int32_t i = 1; i <= m.rows; ++i)
            drawLine(context, CPoint(m_size.left, m_size.top + i * rh), CPoint(m_size.right, m_size.top + i * rh));
    }
    setDirty(false);
}

// Finds the column by adding up pitches until one passes the point: with columns of 100 and 50 and
// no lines, x = 100 belongs to column 1. Returns false right of the last column, and then row is
// left unset. The row is not compared with the row count, so a point below the last row gives a
// larger number.
bool CDataBrowserView::getCell(const CPoint& where, std::int32_t& row, std::int32_t& column) const
{
    const DataBrowserMetrics m(m_source, m_browser, m_style);
    CCoord right = 0;
    column = -1;
    for (std::int32_t col = 0; col < m.columns; ++col) {
        right += m.columnPitch(m_source, m_browser, col, m_style);
        if (right > where.x - m_size.left) {
            column = col;
            break;
        }
    }
    // A pitch of zero, a negative one or a NaN must not reach the division below.
    if (column < 0 || !(m.rowPitch > 0))
        return false;
    row = static_cast<std::int32_t>(std::trunc((where.y - m_size.top) / m.rowPitch));
    return true;
}

CRect CDataBrowserView::getRowRect(std::int32_t row) const
{
    const CCoord rh = DataBrowserMetrics(m_source, m_browser, m_style).rowPitch;
    return CRect(m_size.left, m_size.top + row * rh, m_size.right, m_size.top + (row + 1) * rh);
}

void CDataBrowserView::invalidateRow(std::int32_t row)
{
    // -1 stands for no selection and has no rectangle to redraw.
    if (row != -1)
        invalidRect(getRowRect(row));
}

CMouseResult CDataBrowserView::onMouseDown(CPoint& where, const CMouseButtons& buttons)
{
    std::int32_t row = 0, column = 0;
    // A press beside the columns is consumed without touching the selection or reaching the
    // source.
    if (!getCell(where, row, column))
        return kMouseEventHandled;
    if (row != m_browser->getSelectedRow()) {
        // Both rows are marked while the browser still knows the old one. The selection then
        // changes without scrolling, so the row stays under the pointer, and the source hears of
        // the press with the new row already selected.
        invalidateRow(row);
        invalidateRow(m_browser->getSelectedRow());
        m_browser->setSelectedRow(row, false);
    }
    return m_source->dbOnMouseDown(where, buttons, row, column, m_browser);
}

// The pointer's first position over the rows counts as a move: a pointer that comes
// to rest on a row is over it.
CMouseResult CDataBrowserView::onMouseEntered(CPoint& where, const CMouseButtons& buttons)
{
    CView::onMouseEntered(where, buttons);
    return onMouseMoved(where, buttons);
}

CMouseResult CDataBrowserView::onMouseMoved(CPoint& where, const CMouseButtons& buttons)
{
    std::int32_t row = 0, column = 0;
    if (!getCell(where, row, column))
        return kMouseEventNotHandled;
    return m_source->dbOnMouseMoved(where, buttons, row, column, m_browser);
}

CMouseResult CDataBrowserView::onMouseUp(CPoint& where, const CMouseButtons& buttons)
{
    std::int32_t row = 0, column = 0;
    if (!getCell(where, row, column))
        return kMouseEventNotHandled;
    return m_source->dbOnMouseUp(where, buttons, row, column, m_browser);
}

// Key 12 moves the selection up and key 14 down; other keys return -1. At either end the key is
// still consumed with 1. Without a selection (-1), key 14 selects row 0 if there is one and key 12
// does nothing.
std::int32_t CDataBrowserView::onKeyDown(CKeyCode& key)
{
    if (key.virt != 12 && key.virt != 14)
        return -1;
    const std::int32_t selected = m_browser->getSelectedRow();
    const std::int32_t rows = m_source->dbGetNumRows(m_browser);
    std::int32_t next;
    if (key.virt == 12 && selected > 0)
        next = selected - 1;
    else if (key.virt == 14 && selected < rows - 1)
        next = selected + 1;
    else
        return 1;
    invalidateRow(selected);
    invalidateRow(next);
    // Unlike a mouse press, a key can select a row outside the visible part, so this one scrolls
    // to it.
    m_browser->setSelectedRow(next, true);
    return 1;
}

// --- header --------------------------------------------------------------------------

CDataBrowserHeader::CDataBrowserHeader(const CRect& size, IDataBrowser* source, CDataBrowser* browser, std::int32_t style)
    : CView(size), m_source(source), m_browser(browser), m_style(style), m_font(kFont12)
{
    m_font->addReference();
    setTransparency(true);
}

CDataBrowserHeader::~CDataBrowserHeader() { m_font->dropReference(); }

void CDataBrowserHeader::draw(CDrawContext* context) { drawRect(context, m_size); }

void CDataBrowserHeader::drawRect(CDrawContext* context, const CRect& updateRect)
{
    context->setFont(m_font);
    const DataBrowserMetrics m(m_source, m_browser, m_style);
    CCoord left = m_size.left;
    for (std::int32_t col = 0; col < m.columns; ++col) {
        const CRect cell(left, m_size.top, left + m_source->dbGetCurrentColumnWidth(col, m_browser), m_size.top + m.rowPitch);
        if (meets(cell, updateRect))
            m_source->dbDrawHeader(context, cell, col, 0, m_browser);
        // The same pitch as in the cell view, which keeps the titles above their columns.
        left += m.columnPitch(m_source, m_browser, col, m_style);
    }
    setDirty(false);
}

// The column whose right edge can be grabbed at this point, or -1. The zone lies inside the
// column, less than 5 from its edge: for a column from 0 to 100, x = 96 hits and x = 95 does not.
// The first pixels of the next column do not count.
std::int32_t CDataBrowserHeader::getColumnAtBorder(const CPoint& where) const
{
    const DataBrowserMetrics m(m_source, m_browser, m_style);
    CCoord left = m_size.left;
    for (std::int32_t col = 0; col < m.columns; ++col) {
        const CRect r(left, m_size.top, left + m.columnPitch(m_source, m_browser, col, m_style), m_size.bottom);
        if (r.pointInside(where))
            return r.right - where.x < 5 ? col : -1;
        left = r.right;
    }
    return -1;
}

bool CDataBrowserHeader::resizable(std::int32_t column, CCoord& minWidth, CCoord& maxWidth) const
{
    // The column test comes first so that -1 never reaches the source. Equal limits mean a fixed
    // width.
    return column >= 0 && m_source->dbGetColumnDescription(column, minWidth, maxWidth, m_browser) && minWidth != maxWidth;
}

CMouseResult CDataBrowserHeader::onMouseDown(CPoint& where, const CMouseButtons& buttons)
{
    m_draggedColumn = getColumnAtBorder(where);
    CCoord lo = 0, hi = 0;
    if (!resizable(m_draggedColumn, lo, hi))
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    // Width and point are kept from the press, and each move works out the width from them. Adding
    // up single moves would drift once a limit had swallowed part of the drag.
    m_startWidth = m_source->dbGetCurrentColumnWidth(m_draggedColumn, m_browser);
    m_mouseDownPoint = where;
    if (CFrame* f = getFrame())
        f->setCursor(2);
    return onMouseMoved(where, buttons);
}

CMouseResult CDataBrowserHeader::onMouseMoved(CPoint& where, const CMouseButtons& buttons)
{
    CCoord lo = 0, hi = 0;
    // Without the left button a move just picks the cursor: 2 over a border that can be dragged, 0
    // elsewhere.
    if (!(buttons & kLButton)) {
        if (CFrame* f = getFrame())
            f->setCursor(resizable(getColumnAtBorder(where), lo, hi) ? 2 : 0);
        return kMouseEventHandled;
    }
    const CCoord d = where.x - m_mouseDownPoint.x;
    if (d == 0)
        return kMouseEventHandled;
    if (m_draggedColumn < 0 || !m_source->dbGetColumnDescription(m_draggedColumn, lo, hi, m_browser))
        return kMouseEventNotHandled;
    // A start width of 100 dragged by 30 asks for 130; with limits of 40 and 120 it becomes 120.
    CCoord width = std::max(m_startWidth + d, lo);
    width = std::min(width, hi);
    // Spares a full layout for each move while the width rests at a limit.
    if (width == m_source->dbGetCurrentColumnWidth(m_draggedColumn, m_browser))
        return kMouseEventHandled;
    // The width must be stored first, because the layout reads it back from the source.
    m_source->dbSetCurrentColumnWidth(m_draggedColumn, width, m_browser);
    m_browser->recalculateLayout(true);
    return kMouseEventHandled;
}

CMouseResult CDataBrowserHeader::onMouseUp(CPoint&, const CMouseButtons&)
{
    if (CFrame* f = getFrame())
        f->setCursor(0);
    return kMouseEventHandled;
}

// Leaving puts the cursor back as a release does; the dragged column is not forgotten.
CMouseResult CDataBrowserHeader::onMouseExited(CPoint& where, const CMouseButtons& buttons) { return onMouseUp(where, buttons); }

// --- browser -------------------------------------------------------------------------

CDataBrowser::CDataBrowser(const CRect& size, CFrame* frame, IDataBrowser* source, std::int32_t style, CBitmap* background,
                           CCoord scrollbarWidth)
    : CScrollView(size, CRect(), frame, style, background, scrollbarWidth, 2), m_source(source),
      m_sourceObject(dynamic_cast<CBaseObject*>(source))
{
    setTransparency(true);
    // Starts with an empty rectangle; recalculateLayout, run from attached, gives it its size.
    m_view = new CDataBrowserView(CRect(), source, this, style);
    CScrollView::addView(m_view);
    // A source that is also a CBaseObject is kept alive by this reference. Any other source is
    // held as a bare pointer and must outlive the browser.
    if (m_sourceObject)
        m_sourceObject->addReference();
}

CDataBrowser::~CDataBrowser()
{
    if (m_sourceObject)
        m_sourceObject->dropReference();
    // Gives back the extra reference taken in beginTextEdit, which lasts beyond the end of the
    // edit.
    if (m_textEdit)
        m_textEdit->dropReference();
}

bool CDataBrowser::isTypeOf(const char* className) const
{
    return std::strcmp(className, "CDataBrowser") == 0 || CScrollView::isTypeOf(className);
}

// Sizes the header, the scroll content and the cell view from the source's current numbers. It
// creates the header on the first run that needs one and reuses it afterwards, so it can be called
// repeatedly.
void CDataBrowser::recalculateLayout(bool keepSelection)
{
    const DataBrowserMetrics m(m_source, this, m_style);
    const CCoord rowHeight = m_source->dbGetRowHeight(this);
    const CCoord H = m.rows * rowHeight + ((m_style & kDrawRowLines) ? m.rows * m.lineWidth : 0);
    CCoord W = 0;
    for (std::int32_t col = 0; col < m.columns; ++col)
        W += m.columnPitch(m_source, this, col, m_style);
    CRect cs(0, 0, W, H);
    if (m_style & kDrawHeader) {
        CCoord headerLine = 0;
        CColor unused;
        // Asked for whatever the line styles say, so the header can have a line below it in a
        // table without row lines. The width is reset because the source may have written to it
        // before declining.
        if (!m_source->dbGetLineWidthAndColor(headerLine, unused, this))
            headerLine = 0;
        const CCoord hh = rowHeight + headerLine;
        // The scroll container and a vertical bar start below the header.
        for (Node* n = m_first; n; n = n->next) {
            CView* v = n->view;
            // Views already at or below the header's lower edge are left alone, which keeps
            // repeated layouts from pushing them again: with a header of 19, a top of 1 becomes 20
            // and then stays.
            if (v == m_headerContainer || !(v->getViewSize().top < hh))
                continue;
            CRect r = v->getViewSize();
            r.top += hh;
            setLayoutRect(v, r);
        }
        CRect hr(0, 0, W, hh);
        if ((m_style & kHorizontalScrollbar) && m_hsb)
            hr.right += m_hsb->getViewSize().getWidth();
        if (m_header) {
            // Keeps an existing header at the current horizontal scroll position; otherwise a new
            // layout would move the titles away from their columns.
            hr.offset(m_sc->getScrollOffset().x, 0);
            setLayoutRect(m_header, hr, true);
        } else {
            const CCoord w = m_size.getWidth();
            // The container keeps the browser's width, less 1 at each side for the frame when one
            // is drawn. The header inside it is as wide as the columns and slides.
            m_headerContainer = new CViewContainer((m_style & kDontDrawFrame) ? CRect(0, 0, w, hh) : CRect(1, 1, w - 1, hh),
                                                   getFrame());
            m_headerContainer->setTransparency(true);
            m_header = new CDataBrowserHeader(hr, m_source, this, m_style);
            m_headerContainer->addView(m_header);
            addOwnChild(m_headerContainer);
        }
        cs = CRect(0, hh, W, hh + H);
    }
    setContainerSize(cs, true, true);
    CRect dv = cs;
    // The two offsets have opposite signs: x goes down as the content scrolls right and y goes up
    // as it scrolls down. An offset of (-30, 40) moves the view 30 left and 40 up.
    dv.offset(m_sc->getScrollOffset().x, -m_sc->getScrollOffset().y);
    setLayoutRect(m_view, dv, true);
    if (isAttached())
        invalid();
    // A selection past the end is dropped too: row 7 goes when 5 rows remain. It is assigned
    // directly, so the source gets no dbSelectionChanged.
    if (!keepSelection || m_selectedRow >= m.rows)
        m_selectedRow = -1;
}

CRect CDataBrowser::getCellBounds(std::int32_t row, std::int32_t column)
{
    const DataBrowserMetrics m(m_source, this, m_style);
    CCoord left = 0;
    for (std::int32_t col = 0; col < column; ++col)
        left += m.columnPitch(m_source, this, col, m_style);
    return CRect(left, row * m.rowPitch, left + m_source->dbGetCurrentColumnWidth(column, this), (row + 1) * m.rowPitch);
}

void CDataBrowser::invalidateRow(std::int32_t row) { m_view->invalidateRow(row); }

void CDataBrowser::redrawRow(std::int32_t row) { m_view->invalidateRow(row); }

// The row in content coordinates, across what is visible now, so only the vertical
// offset changes.
void CDataBrowser::makeRowVisible(std::int32_t row)
{
    if (row < 0)
        return;
    const CCoord rh = DataBrowserMetrics(m_source, this, m_style).rowPitch;
    // The left edge of what is visible: a container at 0 with an offset of -30 gives 30.
    const CCoord left = m_sc->getContainerSize().left - m_sc->getScrollOffset().x;
    makeRectVisible(CRect(left, row * rh, left + 1, (row + 1) * rh));
}

void CDataBrowser::setSelectedRow(std::int32_t row, bool makeVisible)
{
    // A row past the end becomes the last one; in an empty table that is -1, which clears the
    // selection.
    row = std::min(row, m_source->dbGetNumRows(this) - 1);
    if (row != m_selectedRow) {
        invalidateRow(m_selectedRow);
        invalidateRow(row);
        // Stored before the source is told, so that it can read the new row from the browser.
        // Selecting the same row again does not notify it, but can still scroll.
        m_selectedRow = row;
        m_source->dbSelectionChanged(this);
    }
    if (makeVisible)
        makeRowVisible(row);
}

void CDataBrowser::valueChanged(CControl* control)
{
    const CPoint before = m_sc->getScrollOffset();
    CScrollView::valueChanged(control);
    const CPoint after = m_sc->getScrollOffset();
    // The header is not part of the scrolled content, so it has to be moved by hand when the
    // control tagged 0 has changed the offset.
    if (control && control->getTag() == 0 && m_header && !(before == after)) {
        CRect r = m_header->getViewSize();
        const CCoord width = r.getWidth();
        r.left = after.x;
        r.right = after.x + width;
        setLayoutRect(m_header, r, true);
        m_header->invalid();
    }
}

void CDataBrowser::beginTextEdit(std::int32_t row, std::int32_t column, const char* text)
{
    CRect r = getCellBounds(row, column);
    // This is the browser's own reference to the previous edit, which notify does not give back.
    if (m_textEdit) {
        m_textEdit->dropReference();
        m_textEdit = nullptr;
    }
    const DataBrowserMetrics m(m_source, this, m_style);
    if (m_style & kDrawColumnLines)
        r.right -= m.lineWidth;
    // Leaves the row line uncovered: at a pitch of 19 with a line of 1, the edit is 18 high.
    if (m_style & kDrawRowLines)
        r.bottom -= m.lineWidth;
    auto* edit = new CTextEdit(r, nullptr, 0, text, nullptr, 0);
    // The source can adjust the edit before it joins the view and takes the focus.
    m_source->dbCellSetupTextEdit(row, column, edit, this);
    CScrollView::addView(edit);
    // The position travels with the edit and must be set before it takes the focus, because notify
    // looks for it when the focus is lost.
    edit->setAttribute(kRowAttribute, 4, &row);
    edit->setAttribute(kColumnAttribute, 4, &column);
    edit->takeFocus();
    m_textEdit = edit;
    // A second reference beside the container's, so m_textEdit stays valid after notify has
    // removed the view.
    edit->addReference();
    if (CFrame* f = getFrame())
        f->setFocusView(edit);
}

std::int32_t CDataBrowser::notify(CBaseObject* sender, CMessage message)
{
    auto* edit = dynamic_cast<CTextEdit*>(sender);
    // Anything but a text edit losing its focus is left to the base class.
    if (message != kMsgLooseFocus || !edit)
        return CScrollView::notify(sender, message);
    std::int32_t row = -1, column = -1, size = 0;
    if (!edit->getAttribute(kRowAttribute, 4, &row, size))
        row = -1;
    if (!edit->getAttribute(kColumnAttribute, 4, &column, size))
        column = -1;
    // The text and position are copied to locals before the edit is removed, so nothing below
    // needs the view.
    const bool changed = edit->isTextChanged();
    char text[CTextEdit::kMaxBytes + 1] = {};
    if (changed)
        edit->getText(text);
    // Done before the removal, so the frame does not keep its focus on a view that is going away.
    if (CFrame* f = getFrame())
        f->setFocusView(nullptr);
    m_sc->removeView(edit, true, true);
    // Comes last, when the old edit is out of the container, so the source may change the table or
    // begin another edit from this call. Unchanged text is not reported.
    if (changed)
        m_source->dbCellTextChanged(row, column, text, this);
    return 1;
}

bool CDataBrowser::attached(CView* parent)
{
    // Runs before the base class attaches the children, so the header and the final sizes are in
    // place by then.
    recalculateLayout(true);
    return CScrollView::attached(parent);
}

bool CDataBrowser::advanceNextFocusView(CView* current, bool reverse)
{
    // The source gets the first say, for instance to move on to another cell; the normal focus
    // order applies when it declines.
    if (m_source->dbAdvanceNextFocus(reverse, this))
        return true;
    return CScrollView::advanceNextFocusView(current, reverse);
}
