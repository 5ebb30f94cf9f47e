// The links view: mouse, wheel and keyboard edits of the cells, and the edit controls
// (text edit, number edit, list menu) that open over a cell.
//
// A gesture remembers its row and column (dragRow, focusRow, the edit controls'
// attributes). The engine may replace the rows while one is open: every stored index
// is checked again before use, and a gesture whose cell went is dropped.
#include "KV01ModulationLinksContainer.h"

#include "CFrame.h"
#include "CNumEdit.h"
#include "COptionMenu2.h"
#include "KV01ModulationLinksDataSourceDestinations.h"
#include "KV01ModulationLinksDataSourceFilter.h"
#include "KV01ModulationLinksDataSourceLists.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

using InnerView = KV01ModulationLinksContainer::KV01ModulationLinks::KV01ModulationLinksInnerView;
using Column = KV01ModulationLinksColumn;

namespace {

constexpr std::int32_t kReturnKey = 4;
constexpr std::int32_t kSpaceKey = 7;
constexpr std::int32_t kLeftKey = 11;
constexpr std::int32_t kUpKey = 12;
constexpr std::int32_t kRightKey = 13;
constexpr std::int32_t kDownKey = 14;
// Drag targets beside the range parts of the hit tests.
constexpr std::int32_t kDragValue = -1;
// Low and high have the numbers partAt returns for the two texts, 0 and 2. The values 3 to 5 split
// part 1, the track, into low knob, bar and high knob.
constexpr std::int32_t kDragLow = 0;
constexpr std::int32_t kDragHigh = 2;
constexpr std::int32_t kDragLowKnob = 3;
constexpr std::int32_t kDragBar = 4;
constexpr std::int32_t kDragHighKnob = 5;

// ceil(x * scale) / scale with the ceiling taken as a 32-bit integer; false for what
// no such integer holds.
bool snapUp(double x, double scale, double& out)
{
    // With scale 100, 0.123 becomes ceil(12.3) = 13 and so 0.13, while -0.125 becomes ceil(-12.5)
    // = -12 and so -0.12: rounding goes up, not away from zero.
    const double up = std::ceil(x * scale);
    // Written as a negated test so that NaN, which fails both comparisons, is turned away too.
    // Converting a value outside the 32-bit range below would be undefined.
    if (!(up >= static_cast<double>(std::numeric_limits<std::int32_t>::min())
          && up <= static_cast<double>(std::numeric_limits<std::int32_t>::max())))
        return false;
    out = static_cast<double>(static_cast<std::int32_t>(up)) / scale;
    return true;
}

// A range whose ends cannot move apart: nothing edits it by dragging, wheel or keys.
bool fixedRange(const ModulationLinkCell& cell)
{
    const double span = cell.max - cell.min;
    // The negated comparison catches equal ends, reversed ends and NaN; the second test catches an
    // infinite span, from which no step per pixel could be worked out.
    return !(span > 0.0) || !std::isfinite(span);
}

float toFloat(double v)
{
    // A double beyond the float range has no defined conversion to float, so it is clamped to the
    // largest finite float of its sign first.
    return static_cast<float>(std::clamp(v, static_cast<double>(-FLT_MAX), static_cast<double>(FLT_MAX)));
}

// Gives -1 both for an attribute that was not set and for one of another size. That is also the
// value for "no part", which placeEditControl does not store.
std::int32_t attribute(const CView* view, std::uint32_t tag)
{
    std::int32_t value = -1;
    std::int32_t size = 0;
    if (!view->getAttribute(tag, sizeof value, &value, size) || size != sizeof value)
        return -1;
    return value;
}

CRect grown(const CRect& r, double by) { return CRect(r.left - by, r.top - by, r.right + by, r.bottom + by); }

} // namespace

// ---- hit tests and redraws ----

std::int32_t InnerView::rowAt(double y) const
{
    // The result can lie past the last row. A result equal to the row count is the band just below
    // the rows, which hover treats as the add position, so callers compare it with getRowCount
    // themselves.
    const double h = rowHeight();
    if (!(h > 0.0))
        return -1;
    // floor, not truncation, keeps points above the view out of row 0: with rows 20 high, 5 pixels
    // above the top gives floor(-0.25) = -1.
    const double row = std::floor((y - m_size.top) / h);
    if (!(row >= 0.0))
        return -1;
    // Capped before the cast, which would be undefined for larger values; callers see the cap as a
    // row past the end.
    if (row >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(row);
}

// x is counted from the left edge of the view, like the stored extents. Both edges belong to a
// column, so on a shared edge the first match in the map wins; a gap between columns gives -1.
std::int32_t InnerView::columnAt(double x) const
{
    for (const auto& [column, extent] : m_cellRects)
        if (x >= extent.left && x <= extent.right)
            return column;
    return -1;
}

// Just the horizontal extent counts; top and bottom come back as 0. The parts are laid out by
// rangeParts for this cell, so the extent has to be asked for again once the cell has changed. Any
// part other than 0 and 1 is taken as the high text.
CRect InnerView::partExtent(std::int32_t row, std::int32_t column, std::int32_t part)
{
    const ModulationLinkCell* cell = cellAt(row, column);
    if (!cell)
        return CRect();
    const CRect cellRect = cellExtent(column);
    const RangeParts parts = rangeParts(*cell, CRect(cellRect.left, 0, cellRect.right, rowHeight()));
    const CRect& r = part == 0 ? parts.lowText : part == 1 ? parts.track : parts.highText;
    return CRect(r.left, 0, r.right, 0);
}

std::int32_t InnerView::partAt(std::int32_t row, std::int32_t column, double x)
{
    if (m_cellRects.find(column) == m_cellRects.end())
        return -1;
    // Parts reach 2 scaled pixels beyond their edges, and where they overlap the lower number
    // wins. At scale 1, with the low text ending at 40 and the track starting at 41, x = 40.5 is
    // part 0.
    const double t = 2 * m_scaleFactor;
    for (std::int32_t part = 0; part <= 2; ++part) {
        const CRect extent = partExtent(row, column, part);
        if (x >= extent.left - t && x <= extent.right + t)
            return part;
    }
    return -1;
}

CRect InnerView::cellExtent(std::int32_t column) const
{
    const auto extent = m_cellRects.find(column);
    return extent == m_cellRects.end() ? CRect() : extent->second;
}

// The pointer leads into the row's own vector and holds just until the rows are appended to,
// deleted or replaced. That is why gestures store indices and call this again, and why null has to
// be handled at each use.
ModulationLinkCell* InnerView::cellAt(std::int32_t row, std::int32_t column)
{
    auto& rows = m_links.getRows();
    if (row < 0 || column < 0 || static_cast<std::size_t>(row) >= rows.size())
        return nullptr;
    auto& cells = rows[static_cast<std::size_t>(row)].cells;
    return static_cast<std::size_t>(column) < cells.size() ? &cells[static_cast<std::size_t>(column)] : nullptr;
}

// The control type is stored per row, so one column can hold different controls in different rows.
// Positions outside the rows count as kOtherControl, for which a click or key press does nothing.
std::int32_t InnerView::controlTypeAt(std::int32_t row, std::int32_t column) const
{
    const auto& rows = m_links.getRows();
    if (row < 0 || column < 0 || static_cast<std::size_t>(row) >= rows.size())
        return Column::kOtherControl;
    const auto& types = rows[static_cast<std::size_t>(row)].controlTypes;
    return static_cast<std::size_t>(column) < types.size() ? types[static_cast<std::size_t>(column)]
                                                           : Column::kOtherControl;
}

// True if v would break the order this column keeps with others in the same row: above the value
// of a colLTE column or below that of a colGTE column. Equal values pass, so with a colLTE value
// of 0.5 the entry 0.5 is accepted and 0.6 refused. Indices without a cell set no bound.
bool InnerView::refusedByOrder(std::int32_t row, std::int32_t column, double v) const
{
    const auto& rows = m_links.getRows();
    if (row < 0 || column < 0 || static_cast<std::size_t>(row) >= rows.size()
        || static_cast<std::size_t>(column) >= m_settings.columns.size())
        return false;
    const auto& cells = rows[static_cast<std::size_t>(row)].cells;
    const Column& c = m_settings.columns[static_cast<std::size_t>(column)];
    auto valueAt = [&](std::int32_t index, double& out) {
        if (index < 0 || static_cast<std::size_t>(index) >= cells.size())
            return false;
        out = cells[static_cast<std::size_t>(index)].value;
        return true;
    };
    double bound = 0.0;
    for (const std::int32_t index : c.colLTE)
        if (valueAt(index, bound) && v > bound)
            return true;
    for (const std::int32_t index : c.colGTE)
        if (valueAt(index, bound) && v < bound)
            return true;
    return false;
}

void InnerView::redrawCell(std::int32_t row, std::int32_t column)
{
    // The band from rowRect is used as it is, while column extents are relative to the view and
    // need m_size.left added. A column without an extent redraws the whole band.
    const CRect band = rowRect(row);
    const auto extent = m_cellRects.find(column);
    if (extent == m_cellRects.end()) {
        invalidRect(band);
        return;
    }
    invalidRect(CRect(extent->second.left + m_size.left, band.top, extent->second.right + m_size.left, band.bottom));
}

void InnerView::redrawRow(std::int32_t row)
{
    double bottom = 0.0;
    for (const Column& column : m_settings.columns)
        bottom = std::max(bottom, column.rect.bottom);
    // Column rectangles are unscaled, hence the factor on the bottom edge; the row height is used
    // as it comes.
    const double top = m_size.top + row * rowHeight();
    invalidRect(CRect(m_size.left, top, m_size.right, top + bottom * m_scaleFactor));
}

void InnerView::redrawAddButton()
{
    // The button rectangle is relative to the view horizontally but not vertically, so just the
    // left edge is added. The hit tests in hover and onMouseDown shift x alone for the same
    // reason.
    CRect r = m_addButtonRect;
    r.offset(m_size.left, 0);
    invalidRect(r);
}

void InnerView::clearFocus()
{
    // The old position is copied and the focus reset before the redraw is asked for, so the cell
    // is painted without it. A focus row equal to the row count stands for the add button.
    const std::int32_t row = m_focusRow, column = m_focusColumn;
    m_focusRow = m_focusColumn = -1;
    if (row < 0)
        return;
    if (row == m_links.getRowCount())
        redrawAddButton();
    else
        redrawCell(row, column);
}

// ---- mouse ----

CMouseResult InnerView::onMouseMoved(CPoint& where, const CMouseButtons& buttons)
{
    if (m_dragging)
        return drag(where, buttons);
    // A pressed check box waits for the release without setting m_dragging, so this test keeps the
    // focus from wandering while a button is held.
    if (buttons & (kLButton | kRButton))
        return kMouseEventHandled;
    return hover(where);
}

CMouseResult InnerView::hover(const CPoint& where)
{
    if (m_settings.columns.empty() || !(rowHeight() > 0.0))
        return kMouseEventNotHandled;
    const std::int32_t n = m_links.getRowCount();
    // m = n is the add position below the last row; larger values and -1 are outside and just drop
    // the focus.
    const std::int32_t m = rowAt(where.y);
    const CPoint local(where.x - m_size.left, where.y);
    if (m > n || m < 0) {
        if (m_focusRow >= 0 || m_focusColumn >= 0)
            clearFocus();
        return kMouseEventHandled;
    }
    if (m < n) {
        const std::int32_t i = columnAt(local.x);
        if (i >= 0) {
            // Moving within the focused cell changes nothing, so a part chosen with the keyboard
            // survives. Entering a cell that is not available clears the old focus and sets no new
            // one.
            if (m != m_focusRow || i != m_focusColumn) {
                clearFocus();
                const ModulationLinkCell* cell = cellAt(m, i);
                if (cell && cell->available) {
                    m_focusRow = m;
                    m_focusColumn = i;
                    m_focusPart = kNoPart;
                    redrawCell(m, i);
                }
            }
            return kMouseEventHandled;
        }
        clearFocus();
        if (m_cellRects.empty() && m_addButtonRect.pointInside(local)) {
            m_focusRow = 0;
            m_focusColumn = lastColumn();
            redrawAddButton();
        } else if (grown(m_addButtonRect, 5).pointInside(local)) {
            m_focusRow = m;
            m_focusColumn = lastColumn();
            redrawAddButton();
        }
        return kMouseEventHandled;
    }
    clearFocus();
    // The button takes the focus from 5 pixels around it, whereas a click has to land inside it.
    if (grown(m_addButtonRect, 5).pointInside(local)) {
        m_focusRow = n;
        m_focusColumn = lastColumn();
        redrawAddButton();
    }
    return kMouseEventHandled;
}

CMouseResult InnerView::onMouseExited(CPoint&, const CMouseButtons&)
{
    setMouseOver(false);
    // Mouse and keyboard share one focus, so leaving the view also drops a focus that was set with
    // the keyboard.
    if (m_focusRow >= 0 && m_focusColumn >= 0)
        clearFocus();
    return kMouseEventHandled;
}

// The -1 left in m_dragPart is also kDragValue, so the part alone does not tell whether a drag is
// running; m_dragging and m_dragRow do.
void InnerView::clearDragState() { m_dragRow = m_dragColumn = m_dragPart = -1; }

// Remembers the start values, from which drag works out each new position. start2 matters for the
// bar alone, where start is the low end and start2 the high end. A range that cannot move starts
// no drag, though a plain value still does.
void InnerView::startDrag(const CPoint& where, std::int32_t row, std::int32_t column, std::int32_t part, double start,
                          double start2, const ModulationLinkCell& cell)
{
    if (part != kDragValue && fixedRange(cell))
        return;
    m_dragging = true;
    m_dragStart = where;
    m_dragLast = CPoint(-1, -1);
    m_dragRow = row;
    m_dragColumn = column;
    m_dragPart = part;
    m_dragStartValue = start;
    m_dragStartValue2 = start2;
    // A hundred pixels cover the full range: for 0 to 1 a pixel is 0.01, so 30 pixels move the
    // value by 0.3.
    m_unitsPerPixel = (cell.max - cell.min) / 100;
}

void InnerView::endEdit()
{
    // Changes on rows the engine has replaced meanwhile are gone with them.
    if (m_changed && (m_dragRow < 0 || cellAt(m_dragRow, m_dragColumn)))
        m_links.writeLinks();
    // Drags and wheel steps change the cell at once but leave the writing to this method, so a
    // whole gesture is written once. The row has to be tested before clearDragState wipes it; a
    // negative row means a wheel edit, which remembers no cell.
    clearDragState();
    m_dragging = false;
    m_changed = false;
}

// Fetches the cell of the running gesture afresh. If it has gone, the whole gesture is reset, so
// the button release that follows neither writes nor toggles anything.
ModulationLinkCell* InnerView::dragCell()
{
    // A wheel edit has no cell for a drag to act on.
    if (m_dragRow == -1 && m_dragColumn == -1)
        return nullptr;
    ModulationLinkCell* cell = cellAt(m_dragRow, m_dragColumn);
    if (!cell) {
        clearDragState();
        m_dragging = false;
        m_changed = false;
        m_checkPressed = false;
    }
    return cell;
}

CMouseResult InnerView::onMouseDown(CPoint& where, const CMouseButtons& buttons)
{
    if (!(buttons & kLButton))
        return kMouseEventNotHandled;
    const double h = rowHeight();
    const std::int32_t n = m_links.getRowCount();
    const std::int32_t m = h > 0.0 && where.y >= m_size.top ? rowAt(where.y) : -1;
    const CPoint local(where.x - m_size.left, where.y);
    // Outside the rows the add button is the one target; any other press there is left for others
    // to handle.
    if (!(h > 0.0) || m >= n || m < 0) {
        if (!m_addButtonRect.pointInside(local))
            return kMouseEventNotHandled;
        if (m < 0 || !(h > 0.0))
            clearDragState();
        m_links.appendEmptyRow();
        return kMouseEventHandled;
    }
    const std::int32_t f = columnAt(local.x);
    if (f < 0)
        return kMouseEventNotHandled;
    // Whatever edit is still open is dropped before the press is looked at, since m_editControl
    // holds one control at a time.
    releaseEditControl();
    ModulationLinkCell* found = cellAt(m, f);
    // A press on an unavailable cell counts as handled, so it does nothing here and is not passed
    // on.
    if (!found || !found->available)
        return kMouseEventHandled;
    const ModulationLinkCell& cell = *found;
    const bool shift = (buttons & kShift) != 0;
    const std::int32_t type = controlTypeAt(m, f);
    switch (type) {
    case Column::kTextEdit:
        openTextEdit(m, f, cell);
        clearDragState();
        break;
    case Column::kDynamicMenu:
        openListMenu(m, f);
        clearDragState();
        break;
    case Column::kNumEdit:
        // Shift decides between the two ways to edit a number: with it the press starts a drag,
        // without it a number field opens.
        if (shift)
            startDrag(where, m, f, kDragValue, cell.value, 0.0, cell);
        else
            openNumberEdit(m_cellRects.at(f), m, f, cell, cell.min, cell.max, cell.value, -1);
        break;
    case Column::kDeleteRow:
        clearDragState();
        invalid();
        // After this call cell may refer to another row or to none, so nothing below may read it.
        m_links.deleteRow(m);
        break;
    case Column::kRangeSlider:
    case Column::kRangeSliderEdit: {
        const std::int32_t part = partAt(m, f, local.x);
        if (part == 1) {
            const CRect track = partExtent(m, f, 1);
            double xLo = 0, xHi = 0;
            knobPositions(cell, track.left, track.getWidth(), xLo, xHi);
            const double w = m_scaled.rangeSliderKnobRect.getWidth();
            const double t = 2 * m_scaleFactor;
            const double x = local.x;
            // With scale 1, knobs 8 wide, the low one at 20 and the high one at 60, x from 18 to
            // 30 takes the low knob, up to 58 the bar, and from 58 to 70 the high knob. Where the
            // knobs overlap, the low one is tested first. A locked low end leaves just the high
            // knob to drag.
            if (x >= xLo - t && x <= xLo + w + t && !cell.lowLocked)
                startDrag(where, m, f, kDragLowKnob, cell.low, 0.0, cell);
            else if (x > xLo + w + t && x < xHi - t && !cell.lowLocked)
                startDrag(where, m, f, kDragBar, cell.low, cell.high, cell);
            else if (x >= xHi - t && x <= xHi + w + t)
                startDrag(where, m, f, kDragHighKnob, cell.high, 0.0, cell);
        } else if (part == 0) {
            if (cell.lowLocked)
                return kMouseEventNotHandled;
            // The low end may reach 0.01 below the high end and no further, the same gap that
            // dragging and the wheel keep. The plain slider has no number field and needs Shift to
            // drag its text.
            if (type == Column::kRangeSliderEdit)
                openNumberEdit(partExtent(m, f, 0), m, f, cell, cell.min, cell.high - 0.01, cell.low, 0);
            else if (shift)
                startDrag(where, m, f, kDragLow, cell.low, 0.0, cell);
        } else if (part == 2) {
            if (type == Column::kRangeSliderEdit)
                openNumberEdit(partExtent(m, f, 2), m, f, cell, cell.low + 0.01, cell.max, cell.high, 2);
            else if (shift)
                startDrag(where, m, f, kDragHigh, cell.high, 0.0, cell);
        }
        break;
    }
    case Column::kCheckBox:
        // The press is merely remembered; onMouseUp does the toggling.
        m_dragRow = m;
        m_dragColumn = f;
        m_checkPressed = true;
        break;
    default:
        break;
    }
    return kMouseEventHandled;
}

CMouseResult InnerView::drag(const CPoint& where, const CMouseButtons& buttons)
{
    const bool shift = (buttons & kShift) != 0;
    // Drags on a number or a range text last as long as Shift is held. Letting go of it ends the
    // drag and writes what was reached. Knobs and bar do not depend on Shift.
    if (!shift && (m_dragPart == kDragValue || m_dragPart == kDragLow || m_dragPart == kDragHigh)) {
        endEdit();
        return kMouseEventHandled;
    }
    // A repeated event at the same point is skipped before any lookup or redraw.
    if (where == m_dragLast)
        return kMouseEventHandled;
    m_dragLast = where;
    ModulationLinkCell* found = dragCell();
    if (!found)
        return kMouseEventHandled;
    ModulationLinkCell& cell = *found;
    const double dx = where.x - m_dragStart.x;
    const bool value = m_dragPart == kDragValue;
    if (!value && fixedRange(cell))
        return kMouseEventHandled;
    // Plain values follow movement to the right and upwards together, range parts just sideways.
    // At 0.01 per pixel, 10 right and 5 up add 0.15 to a value.
    const double d = (value ? dx + (m_dragStart.y - where.y) : dx) * m_unitsPerPixel;
    const double s = cell.shownScale();
    double e = 0.0, f = 0.0;
    // The offset is added to the start value, not to the current one, so rounding does not build
    // up over a drag. With scale 100, a start of 0.5 and an offset of 0.033 give ceil(53.3) / 100
    // = 0.54. A result that cannot be snapped leaves the cell as it is.
    if (!snapUp(m_dragStartValue + d, s, e) || (m_dragPart == kDragBar && !snapUp(d + m_dragStartValue2, s, f)))
        return kMouseEventHandled;
    switch (m_dragPart) {
    case kDragLow:
    case kDragLowKnob:
        // The low end stops at the minimum on one side and 0.01 below the high end on the other;
        // the high end mirrors this.
        e = std::max(cell.min, e);
        if (!(e < cell.high))
            e = cell.high - 0.01;
        break;
    case kDragHigh:
    case kDragHighKnob:
        e = e < cell.low + 0.01 ? cell.low + 0.01 : std::min(cell.max, e);
        break;
    case kDragBar: {
        // The bar keeps the width it had at the start when it meets an end. In a range of 0 to 1,
        // a bar from 0.2 to 0.5 dragged by 0.7 would reach 1.2, so it stops at 0.7 to 1.
        const double width = m_dragStartValue2 - m_dragStartValue;
        if (e < cell.min) {
            e = cell.min;
            f = cell.min + width;
        }
        if (f > cell.max) {
            e = cell.max - width;
            f = cell.max;
        }
        break;
    }
    default:
        e = e < cell.min ? cell.min : std::min(e, cell.max);
        break;
    }
    // The 0.01 gap can push an end out of the range: with a minimum of 0 and a high end of 0.005,
    // the low end would become -0.005. Such a move is ignored, as is one that breaks the column
    // order.
    if (e < cell.min || e > cell.max || refusedByOrder(m_dragRow, m_dragColumn, e))
        return kMouseEventHandled;
    switch (m_dragPart) {
    case kDragLow:
    case kDragLowKnob:
        cell.low = e;
        break;
    case kDragHigh:
    case kDragHighKnob:
        cell.high = e;
        break;
    case kDragBar:
        cell.low = e;
        cell.high = f;
        break;
    default:
        cell.value = e;
        break;
    }
    // Marks the gesture as worth writing; without it endEdit resets the state and writes nothing.
    m_changed = true;
    redrawCell(m_dragRow, m_dragColumn);
    return kMouseEventHandled;
}

CMouseResult InnerView::onMouseUp(CPoint&, const CMouseButtons&)
{
    if (m_checkPressed && m_dragRow >= 0 && m_dragColumn >= 0) {
        // Toggled wherever the button comes up; a row the engine replaced is left alone.
        ModulationLinkCell* cell = cellAt(m_dragRow, m_dragColumn);
        if (cell) {
            // Any nonzero value counts as checked and becomes 0.
            cell->intValue = cell->intValue == 0 ? 1 : 0;
            redrawCell(m_dragRow, m_dragColumn);
        }
        // The press is cleared before writeLinks, so whatever the write sets off finds no gesture
        // in progress.
        clearDragState();
        m_checkPressed = false;
        if (cell)
            m_links.writeLinks();
        return kMouseEventHandled;
    }
    // Besides drags, this also closes a wheel edit that is still open and writes its change.
    endEdit();
    m_checkPressed = false;
    return kMouseEventHandled;
}

// ---- wheel ----

std::int32_t InnerView::onWheel(const CPoint& where, std::int32_t axis, float distance, const CMouseButtons& buttons)
{
    if (axis != 1)
        return 0;
    const bool shift = (buttons & kShift) != 0;
    // A distance of 1 is a step of 0.1, or 0.01 with Shift. Where the wheel needs Shift in order
    // to work at all, Shift cannot also ask for the fine step, so the step stays 0.1.
    const double step =
        static_cast<float>(static_cast<double>(distance) * (!m_wheelNeedsShift && shift ? 0.01 : 0.1));
    // Keeps the surrounding view from scrolling while the wheel edits a cell; the unused helper
    // below switches scrolling back on when the event finds nothing to change.
    if (m_scrollView && !m_wheelNeedsShift)
        m_scrollView->setWheelScrolling(false);
    if (m_dragging) {
        // An open gesture goes on just in the mode that needs Shift, and with Shift held.
        // Otherwise this event merely closes it, which writes pending changes, and the cell under
        // the pointer keeps its value.
        if (!(m_wheelNeedsShift && shift)) {
            endEdit();
            return 0;
        }
        if (m_checkPressed)
            return 0;
    } else {
        if (m_checkPressed)
            return 0;
        if (m_wheelNeedsShift && !shift)
            return 0;
    }
    // A wheel edit stays open as a drag that has no row. Its change is written by endEdit, for
    // instance when the mouse next moves without Shift or a button is released; dragCell returns
    // null for it, so no mouse movement alters a cell.
    m_dragging = true;
    auto unused = [this]() {
        if (!m_wheelNeedsShift && m_scrollView)
            m_scrollView->setWheelScrolling(true);
        return 0;
    };
    if (m_settings.columns.empty() || !(rowHeight() > 0.0))
        return unused();
    const std::int32_t m = rowAt(where.y);
    if (m >= m_links.getRowCount())
        return 0;
    if (m < 0)
        return unused();
    const double x = where.x - m_size.left;
    const std::int32_t i = columnAt(x);
    ModulationLinkCell* found = cellAt(m, i);
    if (!found)
        return unused();
    ModulationLinkCell& cell = *found;
    if (!cell.available) {
        // Nothing was edited, so the gesture opened above is closed again.
        m_dragging = false;
        return unused();
    }
    const std::int32_t type = controlTypeAt(m, i);
    if (type == Column::kNumEdit) {
        // The step is added in the cell's own units, not in shown ones, and then clamped: 0.95
        // plus 0.1 with a maximum of 1 gives 1.
        double v = cell.value + step;
        v = v < cell.min ? cell.min : std::min(v, cell.max);
        if (refusedByOrder(m, i, v))
            return 0;
        cell.value = v;
    } else if (type == Column::kRangeSlider || type == Column::kRangeSliderEdit) {
        const std::int32_t part = partAt(m, i, x);
        // The wheel works on the two texts of a range; over the track or beside the parts it
        // changes nothing.
        if (fixedRange(cell) || (part != 0 && part != 2))
            return unused();
        double candidate = 0.0;
        if (part == 0) {
            if (cell.lowLocked) {
                m_dragging = false;
                return unused();
            }
            // With low 0.45, high 0.5 and a step of 0.1 the candidate 0.55 would pass the high
            // end, so it becomes 0.49.
            candidate = std::max(cell.min, cell.low + step);
            if (!(candidate < cell.high))
                candidate = cell.high - 0.01;
        } else {
            candidate = cell.high + step;
            if (!(candidate > cell.low))
                candidate = cell.low + 0.01;
            candidate = std::min(cell.max, candidate);
        }
        // As with dragging, the 0.01 gap can lead out of a very narrow range, and then the cell
        // stays as it is.
        if (!(candidate >= cell.min && candidate <= cell.max))
            return unused();
        (part == 0 ? cell.low : cell.high) = candidate;
    } else {
        return unused();
    }
    m_changed = true;
    redrawCell(m, i);
    return 1;
}

// ---- keyboard ----

void InnerView::advanceFocus(bool reverse)
{
    const std::int32_t n = m_links.getRowCount();
    if (n == 0)
        return;
    const std::int32_t d = reverse ? -1 : 1;
    // Takes the cell count of the first row for all rows. The add position is row n in this last
    // column.
    const std::int32_t last = static_cast<std::int32_t>(m_links.getRows().front().cells.size()) - 1;
    const std::int32_t columns = static_cast<std::int32_t>(m_settings.columns.size());
    const std::int32_t oldRow = m_focusRow, oldColumn = m_focusColumn;
    // A focus the rows no longer hold starts over.
    const bool valid = (m_focusRow >= 0 && m_focusRow < n && m_focusColumn >= 0 && m_focusColumn <= last)
                    || (m_focusRow == n && m_focusColumn == last);
    // Redraws the place the focus left and the one it reached. It reads the members, so the new
    // focus has to be stored before it is called.
    auto finish = [&]() {
        if (oldRow >= 0) {
            if (oldRow == n)
                redrawAddButton();
            else
                redrawCell(oldRow, oldColumn);
        }
        if (m_focusRow == n)
            redrawAddButton();
        else
            redrawCell(m_focusRow, m_focusColumn);
    };
    if (!valid) {
        // Starts at the first cell going forward and at the last cell of the last row going back.
        m_focusRow = reverse ? n - 1 : 0;
        m_focusColumn = reverse ? last : 0;
        finish();
        return;
    }
    std::int32_t r = m_focusRow, c = m_focusColumn;
    const ModulationLinkCell* cell = cellAt(r, c);
    if (controlTypeAt(r, c) == Column::kRangeSliderEdit && cell && cell->available) {
        // A range cell has five stops, 0 to 4, which are passed one by one before the focus leaves
        // the cell.
        std::int32_t part = m_focusPart + d;
        bool stays = part >= 0 && part <= 4;
        // With the low end locked, stops 0 to 2 are skipped: going forward jumps to 3, going back
        // from 3 leaves the cell. The unsigned cast keeps -1 out of this case, since it turns into
        // a large number.
        if (cell->lowLocked && static_cast<std::uint32_t>(part) <= 2) {
            stays = !reverse;
            part = 3;
        }
        if (stays) {
            m_focusPart = part;
            finish();
            return;
        }
    }
    // At most one round through every position.
    for (std::int64_t guard = (static_cast<std::int64_t>(n) + 1) * (last + 2) + 2; guard > 0; --guard) {
        if (r == n) {
            // After the add position comes the first cell, before it the last row.
            r = reverse ? n - 1 : 0;
            c = reverse ? last : 0;
        } else {
            // With 2 rows and last = 4, going forward from row 1, column 4 leads to the add
            // position at row 2, column 4, and from there to row 0, column 0. Going back runs the
            // same circle the other way.
            c += d;
            if (c > last) {
                c = 0;
                ++r;
                if (r >= n) {
                    r = n;
                    c = last;
                }
            } else if (c < 0) {
                c = last;
                --r;
                if (r < 0) {
                    r = n;
                    c = last;
                }
            }
        }
        const ModulationLinkCell* at = cellAt(r, c);
        // Unavailable cells are stepped over. The guard ends the search if no cell is available
        // and the add position does not match the column count.
        if ((r == n && c == columns - 1) || (r < n && at && at->available))
            break;
    }
    m_focusRow = r;
    m_focusColumn = c;
    const ModulationLinkCell* at = cellAt(r, c);
    // A range cell is entered from the side the focus comes from: going back at the high text,
    // going forward at the low text, or at the high knob if the low end is locked.
    if (r < n && controlTypeAt(r, c) == Column::kRangeSliderEdit)
        m_focusPart = reverse ? kHighText : (at && at->lowLocked ? kHighKnob : kLowText);
    else
        m_focusPart = kNoPart;
    finish();
}

std::int32_t InnerView::arrowKey(ModulationLinkCell& cell, bool down)
{
    // The texts are edited in a number field, so arrows on them are reported as not handled. A
    // range that cannot move still uses up the key.
    if (m_focusPart != kLowKnob && m_focusPart != kBar && m_focusPart != kHighKnob)
        return -1;
    if (fixedRange(cell))
        return 1;
    const double u = (cell.max - cell.min) / 100;
    if (down) {
        if (m_focusPart == kLowKnob) {
            cell.low = std::max(cell.min, cell.low - u);
        } else if (m_focusPart == kHighKnob) {
            // A knob stops short of the other one instead of being clamped to it: with low 0.5,
            // high 0.505 and a step of 0.01 the high knob does not move.
            if (cell.low < cell.high - u)
                cell.high -= u;
        } else if (cell.low > cell.min) {
            const double highBefore = cell.high;
            cell.low -= u;
            cell.high -= u;
            if (cell.low < cell.min) {
                const double newLow = cell.low;
                cell.low = cell.min;
                cell.high = highBefore - (cell.min - newLow);
            }
        }
    } else {
        if (m_focusPart == kLowKnob) {
            if (cell.low + u < cell.high)
                cell.low += u;
        } else if (m_focusPart == kHighKnob) {
            cell.high = std::min(cell.max, cell.high + u);
        } else if (cell.max > cell.high) {
            const double lowBefore = cell.low;
            cell.low += u;
            cell.high += u;
            if (cell.high > cell.max) {
                const double newHigh = cell.high;
                cell.high = cell.max;
                cell.low = lowBefore + (newHigh - cell.max);
            }
        }
    }
    redrawCell(m_focusRow, m_focusColumn);
    // A key press is a complete edit and is written at once, unlike a drag, which is written at
    // its end.
    m_links.writeLinks();
    return 1;
}

std::int32_t InnerView::onKeyDown(CKeyCode& key)
{
    // The return value tells whether the key was used: 1 for yes, -1 for no.
    if (m_focusRow < 0 || m_focusColumn < 0)
        return -1;
    const std::int32_t n = m_links.getRowCount();
    const std::int32_t virt = key.virt;
    if (m_focusRow == n) {
        if (virt != kReturnKey || m_focusColumn != lastColumn())
            return -1;
        m_links.appendEmptyRow();
        // The new row takes the index the add position had, so the focus row is already right:
        // with 3 rows the focus is on row 3, which is the index of the fourth row. Just the column
        // has to change.
        m_focusColumn = 0;
        return 1;
    }
    // Looked up anew for this key press, as the rows may have been replaced since the focus was
    // set.
    ModulationLinkCell* found = cellAt(m_focusRow, m_focusColumn);
    if (!found) {
        // The rows went from under the focus.
        m_focusRow = m_focusColumn = -1;
        m_focusPart = kNoPart;
        return -1;
    }
    ModulationLinkCell& cell = *found;
    const std::int32_t r = m_focusRow, c = m_focusColumn;
    switch (virt) {
    case kReturnKey:
    case kSpaceKey:
        switch (controlTypeAt(r, c)) {
        case Column::kDynamicMenu:
            // The menu closed last is still held.
            releaseEditControl();
            openListMenu(r, c);
            return 1;
        case Column::kDeleteRow:
            invalid();
            m_links.deleteRow(r);
            if (m_links.getRowCount() == 0) {
                m_focusRow = m_focusColumn = -1;
            } else {
                m_focusColumn = 0;
                // The same index now names the row that followed, unless the last one was deleted:
                // removing row 2 of 3 leaves 2 rows, and min(2, 1) = 1.
                m_focusRow = std::min(m_focusRow, m_links.getRowCount() - 1);
            }
            invalid();
            return 1;
        case Column::kRangeSliderEdit:
            // Return and Space open a field on the two texts; on the knobs and the bar they are
            // not handled.
            if (m_focusPart == kLowText) {
                releaseEditControl();
                openNumberEdit(partExtent(r, c, 0), r, c, cell, cell.min, cell.high - 0.01, cell.low, 0);
                return 1;
            }
            if (m_focusPart == kHighText) {
                releaseEditControl();
                openNumberEdit(partExtent(r, c, 2), r, c, cell, cell.low + 0.01, cell.max, cell.high, 2);
                return 1;
            }
            return -1;
        case Column::kCheckBox:
            // The key toggles right away, with no press and release to wait for as with the mouse.
            cell.intValue = cell.intValue == 0 ? 1 : 0;
            redrawCell(r, c);
            m_links.writeLinks();
            return 1;
        default:
            return -1;
        }
    case kLeftKey:
    case kDownKey:
    case kUpKey:
    case kRightKey:
        if (controlTypeAt(r, c) != Column::kRangeSliderEdit)
            return -1;
        // Left and Down lower the value, Right and Up raise it.
        return arrowKey(cell, virt == kLeftKey || virt == kDownKey);
    default:
        return -1;
    }
}

// ---- edit controls ----

void InnerView::releaseEditControl(bool detach)
{
    if (!m_editControl)
        return;
    // The member is cleared and the control unhooked before it is removed. notify compares the
    // sender with m_editControl, so a focus message sent during the removal is not taken for a
    // finished edit.
    CView* old = m_editControl;
    m_editControl = nullptr;
    if (auto* menu = dynamic_cast<COptionMenu*>(old))
        menu->setLooseFocusReceiver(nullptr);
    else if (auto* edit = dynamic_cast<CTextEdit*>(old))
        edit->setEditListener(nullptr);
    // An edit still open over another cell is dropped with its content.
    if (detach)
        if (auto* parent = dynamic_cast<CViewContainer*>(old->getParentView()))
            parent->removeView(old, true, false);
    // Gives back the reference taken in placeEditControl.
    old->dropReference();
}

// Row, column and part travel with the control as attributes, so notify can tell later which cell
// it belongs to. A part of -1 is not stored, and attribute() then reports -1 for it.
void InnerView::placeEditControl(CView* control, std::int32_t row, std::int32_t column, std::int32_t part)
{
    control->setAttribute(kRowAttribute, sizeof row, &row);
    control->setAttribute(kColumnAttribute, sizeof column, &column);
    if (part != -1)
        control->setAttribute(kPartAttribute, sizeof part, &part);
    // One reference is this view's, one the container's and one the creator's, which
    // the container drops with it when the control leaves.
    control->addReference();
    m_editControl = control;
}

void InnerView::openTextEdit(std::int32_t row, std::int32_t column, const ModulationLinkCell& cell)
{
    // The field is added to the parent, next to this view and not inside it, which is why
    // m_size.left is added to the column extent. Without a container as parent no field opens.
    auto* parent = dynamic_cast<CViewContainer*>(getParentView());
    if (!parent)
        return;
    const CRect extent = cellExtent(column);
    const CRect band = rowRect(row);
    auto* edit = new CTextEdit(CRect(extent.left + m_size.left + 2, band.top + 2, extent.right + m_size.left - 2,
                                     band.bottom - 2),
                               nullptr, 0, cell.text.c_str(), nullptr, 0);
    if (m_settings.textEditFont)
        edit->setFont(m_settings.textEditFont);
    edit->setFontColor(m_settings.textColor);
    edit->setBackColor(m_settings.textEditBackColor);
    placeEditControl(edit, row, column, -1);
    parent->addView(edit);
    // The listener is set before the field takes the focus, so that the end of the edit reaches
    // notify.
    edit->setEditListener(this);
    edit->takeFocus();
    if (CFrame* frame = getFrame())
        frame->setFocusView(edit);
}

void InnerView::openNumberEdit(const CRect& extent, std::int32_t row, std::int32_t column,
                               const ModulationLinkCell& cell, double lo, double hi, double value, std::int32_t part)
{
    auto* parent = dynamic_cast<CViewContainer*>(getParentView());
    if (!parent)
        return;
    // lo, hi and value come in the cell's units and are shown multiplied by the scale; applyNumber
    // divides again. With scale 100, a low end of 0.25 appears as 25.00.
    const double s = cell.shownScale();
    const CRect band = rowRect(row);
    auto* edit = new CNumEdit(CRect(extent.left + m_size.left + 2, band.top + 2, extent.right + m_size.left - 2,
                                    band.bottom - 2),
                              nullptr, 0, "%.2f", nullptr, 1.0, 0.0, 0);
    if (m_settings.textEditFont)
        edit->setFont(m_settings.textEditFont);
    edit->setFontColor(m_settings.textColor);
    edit->setBackColor(m_settings.textEditBackColor);
    double low = -100.0, high = 100.0;
    // Limits that are both 0, or that are not finite once scaled, are replaced by -100 to 100 in
    // shown units.
    if ((lo != 0.0 || hi != 0.0) && std::isfinite(lo * s) && std::isfinite(hi * s)) {
        low = lo * s;
        high = hi * s;
    }
    edit->setMin(low);
    edit->setMax(high);
    // A value that is not set, or cannot be shown, opens as 0.
    const double shown = value == ModulationLinkCell::kUnset || !std::isfinite(value * s) ? 0.0 : value * s;
    edit->setValue(toFloat(shown));
    // applyNumber reads the double back, so the value does not lose digits by passing through a
    // float.
    edit->setDoubleValue(shown);
    placeEditControl(edit, row, column, part);
    parent->addView(edit);
    edit->setEditListener(this);
    edit->takeFocus();
    if (CFrame* frame = getFrame())
        frame->setFocusView(edit);
}

void InnerView::openListMenu(std::int32_t row, std::int32_t column)
{
    auto* parent = dynamic_cast<CViewContainer*>(getParentView());
    // The cell is checked here because fillListMenu uses it without testing for null.
    if (!parent || !cellAt(row, column))
        return;
    const CRect extent = cellExtent(column);
    const CRect band = rowRect(row);
    const CRect rect(extent.left + m_size.left, band.top, extent.right + m_size.left, band.bottom);
    auto* menu = new COptionMenu2(rect, nullptr, 0, nullptr, nullptr, 1537);
    menu->setPopupOnly(true);
    if (m_settings.font)
        menu->setFont(m_settings.font);
    menu->setFontColor(m_settings.textColor);
    menu->setCheckCurrentEntry(true);
    placeEditControl(menu, row, column, -1);
    parent->addView(menu);
    fillListMenu(menu, rect, row, column);
    menu->setLooseFocusReceiver(this);
    if (CFrame* frame = getFrame())
        frame->setFocusView(menu);
    // The focus comes last: entries and receiver have to be in place before the menu can be used
    // and report back.
    menu->takeFocus();
}

void InnerView::fillListMenu(COptionMenu2* menu, const CRect& rect, std::int32_t row, std::int32_t column)
{
    const ModulationLinkCell& cell = *cellAt(row, column);
    const std::string& type = m_settings.columns[static_cast<std::size_t>(column)].dataSourceType;
    const std::int32_t sourceColumn = m_links.findColumn(ModulationLinkList::kSourceType);
    const std::int32_t destinationColumn = m_links.findColumn(ModulationLinkList::kDestinationType);
    // A view without such a column has no cell here, so both pointers may be null and are tested
    // before use.
    const ModulationLinkCell* source = cellAt(row, sourceColumn);
    const ModulationLinkCell* destination = cellAt(row, destinationColumn);
    KV01ModulationLinksDataSourceDestinations* destinations = m_links.getDestinationsDataSource();
    KV01ModulationLinksDataSourceSources* sources = m_links.getSourcesDataSource();

    // Leaves become entries mapped to their codes, categories sub-menus.
    auto fill = [&](KV01ModulationLinksDataSource* list, std::uint32_t parentCode,
                    const KV01ModulationLinksDataSourceFilter* filter,
                    const KV01ModulationLinksDataSourceFilter* subFilter, bool byCode, bool noneSeparator,
                    bool titles) {
        if (!list)
            return;
        std::vector<ModulationListEntry> entries;
        list->getChildren(parentCode, entries, filter);
        for (const ModulationListEntry& entry : entries) {
            if (list->hasChildren(entry.code)) {
                // A sub-menu is built with subFilter, which can differ from the filter used for
                // this level.
                fillMenuFromList(rect, cell.code, entry.code, entry.name, list, subFilter, menu, entry.enabled);
                continue;
            }
            if (titles && entry.isTitle) {
                menu->addSeparator();
                menu->addEntry(entry.name, -1, CMenuItem::kTitle);
                menu->addSeparator();
                continue;
            }
            const std::int32_t index = menu->getNbEntries();
            menu->addEntry(entry.name, -1, titles && !entry.enabled ? CMenuItem::kDisabled : 0);
            // Separators and titles take up menu positions, so a position cannot stand for a code
            // and has to be mapped.
            menu->addIndexMapping(index, entry.code);
            if (byCode ? entry.code == cell.code : entry.name == cell.text) {
                menu->setValueAndIndex(static_cast<float>(index));
                menu->setCurrent(index, true);
            }
            if (noneSeparator && entry.name == "None")
                menu->addSeparator();
        }
    };

    if (type == ModulationLinkList::kDestinationType) {
        std::unique_ptr<KV01ModulationLinksDataSourceFilter> filter;
        // Destinations are narrowed down by the source of the same row, and sources further down
        // by its destination. A code of 0 means nothing is chosen yet, so nothing is filtered.
        if (source && source->code != 0 && sources) {
            std::uint16_t flags = 0;
            sources->getModFlags(source->code, flags);
            filter = std::make_unique<KV01ModulationLinksDataSourceDestinationsModFlagsFilter>(flags);
        }
        if (!destinations)
            return;
        // What the slot's program cannot move is not offered.
        destinations->setMode(filter != nullptr);
        destinations->setHideInert(true);
        fill(destinations, 0, filter.get(), filter.get(), true, true, true);
        // The destination list is shared, so both switches are turned back once the menu is
        // filled.
        destinations->setHideInert(false);
        destinations->setMode(false);
    } else if (type == ModulationLinkList::kSourceType || type == ModulationLinkList::kSource2Type) {
        if (!sources)
            return;
        const std::uint16_t exMask =
            excludedSourceFlags(m_links.getSourceFilterFlag() != 0, m_links.getSourceFilterFlag2() != 0);
        std::unique_ptr<KV01ModulationLinksDataSourceFilter> filter;
        // masked records that a flag mask narrows the list. The filter then also applies to
        // sub-menus, and the current entry is found by code and not by name.
        bool masked = false;
        if (type == ModulationLinkList::kSourceType) {
            if (destination && destination->code != 0) {
                std::uint16_t flags = 0;
                if (destinations)
                    destinations->getModFlags(destination->code, flags);
                filter = std::make_unique<KV01ModulationLinksDataSourceSourcesModFlagsExFilter>(flags, exMask);
                masked = true;
            }
        } else {
            // The second source does not depend on the destination; its mask comes from the column
            // settings.
            const std::uint32_t mask = m_settings.columns[static_cast<std::size_t>(column)].dataSourceFilterFlag;
            if (mask != 0) {
                filter = std::make_unique<KV01ModulationLinksDataSourceSourcesModFlagsExFilter>(
                    static_cast<std::uint16_t>(mask), exMask);
                masked = true;
            }
        }
        if (!filter)
            filter = std::make_unique<KV01ModulationLinksDataSourceSourcesExFilter>(exMask);
        sources->setMode(true);
        fill(sources, 0, filter.get(), masked ? filter.get() : nullptr, masked, true, false);
        sources->setMode(false);
    } else if (type == ModulationLinkList::kMathType) {
        KV01ModulationLinksDataSourceMaths* maths = m_links.getMathsDataSource();
        if (!maths)
            return;
        std::uint8_t allowed = 0;
        const bool restricted = destination && destination->code != 0 && destinations;
        if (restricted)
            destinations->getModeFlags(destination->code, allowed);
        std::vector<ModulationListEntry> entries;
        maths->getChildren(0, entries, nullptr);
        for (const ModulationListEntry& entry : entries) {
            std::uint8_t bits = 0;
            maths->getModeFlags(entry.code, bits);
            // A mode is offered if the destination allows all of its bits. With allowed = 5, mode
            // 4 passes because 4 & ~5 is 0, while mode 2 is left out. Without a chosen destination
            // every mode is offered.
            if (restricted && (bits & ~allowed) != 0)
                continue;
            const std::int32_t index = menu->getNbEntries();
            menu->addEntry(entry.name, -1, 0);
            menu->addIndexMapping(index, entry.code);
            if (entry.name == cell.text) {
                menu->setValueAndIndex(static_cast<float>(index));
                menu->setCurrent(index, true);
            }
        }
    } else if (type == ModulationLinkList::kFuncType) {
        fill(m_links.getFuncsDataSource(), 0, nullptr, nullptr, false, false, false);
    } else if (type == ModulationLinkList::kLayersType) {
        fill(m_links.getLayersDataSource(), KV01ModulationLinksDataSourceLayers::kLayersRootCode, nullptr, nullptr,
             false, false, false);
    }
}

void InnerView::applyMenuChoice(COptionMenu2* menu, std::int32_t row, std::int32_t column)
{
    std::int32_t index = -1;
    // The choice may come from a sub-menu, and index then counts within that one. The item and the
    // code are therefore taken from chosen and not from the top menu.
    COptionMenu* chosen = menu->getLastResult(index);
    const CMenuItem* item = chosen ? chosen->getEntry(index) : nullptr;
    std::string title = item && item->getTitle() ? item->getTitle() : "";
    if (title.size() > 255)
        title.resize(255);
    if (row == -1 || column == -1) {
        m_links.writeLinks();
        return;
    }
    // The rows may have been replaced while the menu was open, so the stored position is tested
    // before use.
    ModulationLinkCell* found = cellAt(row, column);
    if (!found || static_cast<std::size_t>(column) >= m_settings.columns.size())
        return;
    ModulationLinkCell& cell = *found;
    const std::string& type = m_settings.columns[static_cast<std::size_t>(column)].dataSourceType;
    KV01ModulationLinksDataSourceDestinations* destinations = m_links.getDestinationsDataSource();
    KV01ModulationLinksDataSourceSources* sources = m_links.getSourcesDataSource();
    KV01ModulationLinksDataSourceMaths* maths = m_links.getMathsDataSource();
    const bool sourceType = type == ModulationLinkList::kSourceType || type == ModulationLinkList::kSource2Type;
    const bool destinationType = type == ModulationLinkList::kDestinationType;
    if (sourceType || destinationType || type == ModulationLinkList::kFuncType) {
        auto* translator = dynamic_cast<COptionTranslator*>(chosen);
        cell.code = translator ? translator->codeForIndex(index) : 0;
        if (!destinationType) {
            std::uint16_t flags = 0;
            if (sources)
                sources->getModFlags(cell.code, flags);
            cell.intValue = flags;
        }
    } else {
        // Maths and layers are filled as plain lists of leaves, so the top menu's own index is
        // enough.
        cell.code = menu->codeForIndex(menu->getLastResultIndex());
    }
    // The menu title is the fallback; a display name found below replaces it.
    cell.text = title;

    if (destinationType) {
        if (destinations)
            destinations->getDisplayName(cell.code, cell.text);
    } else if (type == ModulationLinkList::kMathType) {
        std::uint32_t code = 0;
        if (maths && maths->codeForLabel(title, code)) {
            std::uint8_t bits = 0;
            maths->getModeFlags(code, bits);
            cell.intValue = bits;
        }
    } else if (sourceType) {
        std::uint16_t flags = 0;
        if (sources && sources->getModFlags(cell.code, flags))
            cell.intValue = flags;
    } else if (type == ModulationLinkList::kFuncType || type == ModulationLinkList::kLayersType) {
        if (const KV01ModulationLinksDataSource* list = m_links.listForType(type))
            list->getDisplayName(cell.code, cell.text);
    }

    // Columns that follow this one; the cell reference stays valid (no row changes).
    ModulationLinkRow& linkRow = m_links.getRows()[static_cast<std::size_t>(row)];
    const Column& descriptor = m_settings.columns[static_cast<std::size_t>(column)];
    for (const std::int32_t d : descriptor.colChanged) {
        if (d < 0 || static_cast<std::size_t>(d) >= m_settings.columns.size()
            || static_cast<std::size_t>(d) >= linkRow.cells.size())
            continue;
        const Column& dependent = m_settings.columns[static_cast<std::size_t>(d)];
        ModulationLinkCell& target = linkRow.cells[static_cast<std::size_t>(d)];
        if (destinationType && destinations) {
            if (dependent.dataSourceType == ModulationLinkList::kMathType) {
                std::uint8_t modes = 0;
                std::uint32_t first = 0;
                std::uint16_t sourceExtra = 0;
                if (sources)
                    sources->getExFlags(m_links.sourceOf(linkRow), sourceExtra);
                // An Offset the new destination allows still cannot raise one at its top.
                const bool atTop = destinations->isAtTop(cell.code);
                // The maths mode is kept if it shares a bit with what the new destination allows:
                // with modes = 5, mode 4 stays and mode 2 is replaced. The source's extra flags
                // help to pick the replacement.
                if (maths && destinations->getModeFlags(cell.code, modes)
                    && ((modes & target.intValue) == 0 || (atTop && target.intValue == ModulationLinkList::kOffsetMode))
                    && ModulationLinkList::newLinkMath(maths, modes, sourceExtra, first, atTop)) {
                    std::uint8_t bits = 0;
                    maths->getModeFlags(first, bits);
                    target.code = first;
                    target.intValue = bits;
                    maths->getLabel(first, target.text);
                }
            } else if (dependent.dataSourceType == ModulationLinkList::kSourceType) {
                std::uint16_t flags = 0;
                std::uint32_t first = 0;
                // Likewise the source stays as long as it has a flag in common with the new
                // destination; otherwise the first allowed one takes its place.
                if (sources && destinations->getModFlags(cell.code, flags) && (flags & target.intValue) == 0
                    && ModulationLinkList::firstAllowed(
                        sources, KV01ModulationLinksDataSourceSourcesModFlagsFilter(flags), first)) {
                    std::uint16_t sourceFlags = 0;
                    sources->getModFlags(first, sourceFlags);
                    target.code = first;
                    target.intValue = sourceFlags;
                    sources->getLabel(first, target.text);
                }
            } else if (dependent.dataSourceType == ModulationLinkList::kLayersType) {
                std::uint8_t flags = 0;
                if (destinations->getParamFlags(cell.code, flags)) {
                    const auto needed = static_cast<std::uint8_t>(dependent.colAvailFlag & 0xFF);
                    // All needed bits have to be present: with needed = 2, flags of 6 pass and
                    // flags of 4 do not. The row filter state and the column's mode must agree as
                    // well.
                    target.available = (flags & needed) == needed && m_links.getRowFilterState() == 1
                                    && dependent.modeAvail == 3;
                }
            }
        } else if (type == ModulationLinkList::kSourceType && dependent.colAvail == column) {
            // A range end without its own default goes back to no value.
            const double lowDefault =
                dependent.entryDefaultD1 != Column::kNoDefault ? dependent.entryDefaultD1 : ModulationLinkCell::kUnset;
            std::uint16_t extra = 0;
            if (sources && sources->getExFlags(cell.code, extra)) {
                // A range that depends on the source is available when the two share an extra
                // flag.
                target.available = (dependent.colAvailExFlag & extra) != 0;
                if (dependent.ex1ExFlag == 16) {
                    // Flag 16 marks step editors and envelopes. For these the low end is fixed at
                    // 0 and locked; changing to another source unlocks it and restores the
                    // default.
                    if (extra & 16) {
                        target.low = 0.0;
                        target.lowLocked = true;
                    } else {
                        target.lowLocked = false;
                        target.low = lowDefault;
                    }
                }
            } else {
                // A source without extra flags, such as None, makes the dependent range
                // unavailable.
                target.available = false;
                if (dependent.ex1ExFlag == 16) {
                    target.lowLocked = false;
                    target.low = lowDefault;
                }
            }
        }
    }
    redrawRow(row);
    m_links.writeLinks();
}

void InnerView::applyNumber(CNumEdit* edit, std::int32_t row, std::int32_t column, std::int32_t part)
{
    ModulationLinkCell* found = cellAt(row, column);
    if (!found)
        return;
    ModulationLinkCell& cell = *found;
    const double typed = edit->getDoubleValue();
    const double s = cell.shownScale();
    // Back to the cell's units: with scale 100, a typed 25 is stored as 0.25. The order test also
    // works in these units, and a refused number leaves the cell as it was.
    const double v = typed / s;
    if (refusedByOrder(row, column, v))
        return;
    double* target = part == -1 ? &cell.value : part == 2 ? &cell.high : part == 0 ? &cell.low : nullptr;
    // Compared in shown units, the same product openNumberEdit put into the field, so closing it
    // without a change writes nothing. An unknown part has no target and is ignored.
    if (!target || typed == *target * s)
        return;
    *target = v;
    m_links.writeLinks();
    redrawCell(row, column);
}

std::int32_t InnerView::notify(CBaseObject* sender, CMessage message)
{
    if (!sender || !m_editControl || sender != static_cast<CBaseObject*>(m_editControl)
        || std::strcmp(message, kMsgLooseFocus) != 0)
        return CView::notify(sender, message);
    // Clearing the focus below tells this again.
    if (m_endingEdit)
        return 1;
    m_endingEdit = true;
    CView* control = m_editControl;
    // This extra reference keeps the control alive after removeView, because the typed number or
    // text is read after that. It is given back at the end; the one behind m_editControl stays
    // until releaseEditControl.
    control->addReference();
    const std::int32_t row = attribute(control, kRowAttribute);
    const std::int32_t column = attribute(control, kColumnAttribute);
    const std::int32_t part = attribute(control, kPartAttribute);
    CFrame* frame = getFrame();
    auto removeControl = [&]() {
        if (auto* parent = dynamic_cast<CViewContainer*>(control->getParentView()))
            parent->removeView(control, true, false);
    };
    if (auto* menu = dynamic_cast<COptionMenu2*>(control)) {
        if (frame)
            frame->setFocusView(nullptr);
        // A negative index means the menu closed without a choice. A choice is applied while the
        // menu is still in its parent, before removeControl.
        if (menu->getLastResultIndex() >= 0)
            applyMenuChoice(menu, row, column);
        removeControl();
        if (m_settings.wantsFocus && frame)
            frame->giveFocusTo(this);
    } else if (auto* number = dynamic_cast<CNumEdit*>(control)) {
        if (frame)
            frame->setFocusView(nullptr);
        removeControl();
        applyNumber(number, row, column, part);
    } else if (auto* edit = dynamic_cast<CTextEdit*>(control)) {
        if (frame)
            frame->setFocusView(nullptr);
        removeControl();
        // Text that was not changed is not written. The cell is looked up just before it is set,
        // as its row may have gone while the field was open.
        if (edit->isTextChanged()) {
            char text[CTextEdit::kMaxBytes + 1] = {};
            edit->getText(text);
            if (ModulationLinkCell* cell = cellAt(row, column)) {
                cell->text = text;
                m_links.writeLinks();
                redrawCell(row, column);
            }
        }
    }
    control->dropReference();
    m_endingEdit = false;
    return 1;
}
