// The assignment map's rows view: drawing, selection by mouse and arrow keys, the
// delete mark, renaming in place, dragging rows out and taking rows or files in.
// Every action that changes assignments becomes a command; the view changes its own
// names only for dropped files and edited names and otherwise waits for the block.
#include "KV01AssignmentMapContainer.h"

#include "CDragContainer.h"
#include "CDrawContext.h"
#include "CFontDesc.h"
#include "CFrame.h"
#include "CTextEdit.h"

#include <TVK/Paths.h>
#include <TVK/Strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

using InnerView = KV01AssignmentMapContainer::KV01AssignmentMap::KV01AssignmentMapInnerView;

} // namespace

// ---- geometry --------------------------------------------------------------------------

int32_t InnerView::hitTestRow(const CPoint& where) const
{
    // A column 0 without height has no rows to hit.
    const double height = m_columns[0].getHeight();
    // Written as a negated comparison so that a NaN height is turned away along with zero and
    // negative ones; the division below then always has a positive divisor.
    if (!(height > 0))
        return -1;
    // The point and m_size share the parent's coordinates, so no conversion is needed. With rows
    // 20 high and the view's top at 100, y = 145 gives 2.25, which is row 2.
    const double row = (where.y - m_size.top) / height;
    // Truncated toward zero: a point less than a row above the view is row 0. The
    // band below the last row holds no entry.
    if (!(row > -1.0) || row >= double(m_settings.numRows))
        return -1;
    // The cast cannot overflow, because the value was just checked to lie above -1 and below
    // numRows.
    return int32_t(row);
}

std::string InnerView::rowLabel(int32_t row) const
{
    // Widening the row first makes the whole sum 64-bit, so large offsets from a GUI file cannot
    // overflow. Row 3 with startIndex 0 and startIndexDisplay 1 is labelled with 4.
    return formatAssignmentRowLabel(m_settings.columns[0].format,
                                    (long long)row + m_settings.startIndexDisplay + m_settings.startIndex);
}

std::string InnerView::nameText(const std::string& name) const
{
    return formatAssignmentName(m_settings.columns[1].format, name);
}

// A linear search of the queue, which is kept in selection order rather than sorted; drawing runs
// it once for each row.
bool InnerView::isSelected(int32_t row) const
{
    return std::find(m_selection.begin(), m_selection.end(), row) != m_selection.end();
}

void InnerView::redraw() { invalid(); }

// ---- drawing ---------------------------------------------------------------------------

void InnerView::drawRect(CDrawContext* context, const CRect&)
{
    // Forgotten on each draw and set again only by a selected row that has a name. Otherwise a
    // press could still hit a mark that is no longer drawn.
    m_deleteIconRect = CRect();
    if (!context)
        return;
    const double s = getScaleFactor();
    CFontDesc* font = m_settings.font ? m_settings.font : kFont12;
    CFontDesc* iconFont = m_settings.deleteIconFont ? m_settings.deleteIconFont : kFont12;
    context->setLineStyle(0);
    context->setLineWidth(m_settings.frameWidth * s);
    context->setFrameColor(m_settings.frameColor);
    context->setFont(font);
    if (m_settings.numRows <= 0) {
        setDirty(false);
        return;
    }
    const double left = m_size.left;
    // Column 1's right edge serves as a width here: its cell runs from r0 to r0 + r1, counted from
    // the view's left edge.
    const double r0 = m_columns[0].right, r1 = m_columns[1].right;
    const double b0 = m_columns[0].bottom, b1 = m_columns[1].bottom;
    for (int32_t i = 0; i < m_settings.numRows; ++i) {
        // Rows are spaced by column 0's bottom edge. With b0 = 20, row 3 covers 60 to 80 below the
        // view's top.
        const double top = m_size.top + double(i) * b0, bottom = top + b0;
        if (m_settings.drawFrame) {
            // One path draws both the outline and the column divider: round the four corners back
            // to the top left, along the top edge again to r0, then down to the bottom. Reordering
            // the points would draw stray diagonals.
            const CPoint outline[] = {{left, top},           {left + r0 + r1, top}, {left + r0 + r1, top},
                                      {left + r0 + r1, bottom}, {left, bottom},        {left, top},
                                      {left + r0, top},      {left + r0, bottom}};
            context->drawPolygonPoints(outline, int32_t(std::size(outline)), 0, false);
        }
        const bool selected = isSelected(i);
        CColor textColor = m_settings.fontColor;
        // Selection wins over the active row for the text colour, whereas the overlays further
        // down are cumulative.
        if (selected)
            textColor = m_settings.currentSelectionFontColor;
        else if (i == m_activeRow)
            textColor = m_settings.activeSelectionFontColor;
        context->setFontColor(textColor);
        context->drawString(rowLabel(i).c_str(), CRect(left, top, left + r0, bottom), m_settings.columns[0].alignment, true);
        const auto name = m_entryNames.find(uint64_t(i));
        if (name != m_entryNames.end()) {
            const auto error = m_loadErrors.find(uint64_t(i));
            // Only the name takes the error colour, since the row label has already been drawn.
            // The error colour also replaces the selected or active colour.
            if (error != m_loadErrors.end() && error->second)
                context->setFontColor(m_settings.fontErrorColor);
            context->drawString(nameText(name->second).c_str(), CRect(left + r0, top, left + r0 + r1, bottom),
                                m_settings.columns[1].alignment, true);
            // An empty row never shows the mark, even when selected, because this block runs only
            // for rows with a name.
            if (selected && m_settings.deleteIcon) {
                context->setFont(iconFont);
                context->setFontColor(m_settings.deleteIconColor);
                // The press handler uses just the left and right edges and works out the vertical
                // band from the row it hit. These edges are the same for all rows, so one
                // rectangle serves several selected rows.
                m_deleteIconRect = CRect(left + r0 + r1 - 20, 0, left + r0 + r1, b1);
                context->drawString("X", CRect(left + r0 + r1 - 20, top, left + r0 + r1, bottom), 1, true);
                // The next row's label is drawn without setting a font, so the text font must be
                // put back here.
                context->setFont(font);
                context->setFontColor(m_settings.fontColor);
            }
        }
        const CRect band(left, top, left + r0 + r1, bottom);
        // Overlays are filled after the text and therefore lie on top of it; an opaque colour
        // would hide the row. A row that is selected, active and under a drag gets all three, the
        // drag colour last.
        auto overlay = [&](const CColor& colour) {
            if (colour == kUnsetColor)
                return;
            context->setFillColor(colour);
            context->drawRect(band, 1);
        };
        if (selected)
            overlay(m_settings.currentSelectionOverlayColor);
        if (i == m_activeRow)
            overlay(m_settings.activeSelectionOverlayColor);
        if (i == m_dragOverRow)
            overlay(m_settings.dragOverOverlayColor);
    }
    setDirty(false);
}

// ---- mouse -----------------------------------------------------------------------------

CMouseResult InnerView::onMouseDown(CPoint& where, const CMouseButtons& buttons)
{
    if (!isActive())
        return kMouseEventNotHandled;
    // Reset before the hit test, so that every press that reaches an active view allows one new
    // drag, even if the press itself is then not handled.
    m_dragTried = false;
    m_draggedRow = -1;
    m_draggedRows.clear();
    const int32_t row = hitTestRow(where);
    if (row < 0 || !(buttons & kLButton))
        return kMouseEventNotHandled;
    if ((buttons & kDoubleClick) && m_settings.rename) {
        // notify() finds the entry to rename through the active row, so it must be set before the
        // edit opens. An empty row becomes active too, but gets no edit.
        m_activeRow = row;
        if (m_entryNames.count(uint64_t(row)))
            openRename(row);
        redraw();
        return kMouseEventHandled;
    }
    if (m_settings.dragDrop.multipleDrag) {
        // Toggling changes the queue without sending "select". Rows are appended in the order they
        // are pressed, and a drag later lists them in that order.
        if (buttons & kControl) {
            const auto it = std::find(m_selection.begin(), m_selection.end(), row);
            if (it != m_selection.end())
                m_selection.erase(it);
            else
                m_selection.push_back(row);
            m_anchorRow = row;
            redraw();
            return kMouseEventHandled;
        }
        if (buttons & kShift) {
            extendRange(row);
            redraw();
            return kMouseEventHandled;
        }
    }
    // Only a press on an unselected row reduces the selection to that row. A press on a selected
    // one leaves the selection alone, so several rows can be dragged together and the delete mark
    // needs a first press to select its row.
    if (!isSelected(row)) {
        m_selection.clear();
        // No anchor is needed for a single row: the next Shift press finds one selected row and
        // extendRange() sets the anchor then.
        m_anchorRow = -1;
        sendAssignmentCommand("select", row, std::string());
        // Assigned after the command, so the pressed row ends up as the whole selection whatever
        // the handlers did to it in between.
        m_selection.assign(1, row);
        redraw();
        return kMouseEventHandled;
    }
    const double band = m_columns[0].getHeight();
    const double bandTop = m_size.top + double(row) * band;
    // The horizontal limits come from the last draw, the vertical ones from the pressed row.
    if (m_settings.deleteIcon && where.x >= m_deleteIconRect.left && where.x <= m_deleteIconRect.right &&
        where.y >= bandTop && where.y <= bandTop + band) {
        if (m_settings.deleteMultiple)
            sendRowsCommand(std::vector<int32_t>(m_selection.begin(), m_selection.end()));
        else
            sendAssignmentCommand("unload", row, std::string());
        redraw();
    }
    return kMouseEventHandled;
}

// Grows the selection to row h. The first extension starts from a single row and records direction
// and anchor; later ones compare h with that anchor to decide whether to continue the range or
// turn it round.
void InnerView::extendRange(int32_t h)
{
    std::deque<int32_t>& s = m_selection;
    auto ascending = [](int32_t from, int32_t to) {
        std::deque<int32_t> rows;
        // A 64-bit counter ends the loop even when the last row is the largest 32-bit value; a
        // 32-bit one would overflow at the increment.
        for (int64_t r = from; r <= to; ++r)
            rows.push_back(int32_t(r));
        return rows;
    };
    if (s.size() == 1) {
        const int32_t w = s.front();
        s = ascending(std::min(w, h), std::max(w, h));
        // Row 5 extended to 2 gives 2..5, direction 255 and anchor 2. A Shift press on the
        // selected row itself also counts as backward.
        m_extendDirection = w < h ? 1 : 255;
        m_anchorRow = h;
        return;
    }
    const int32_t a = m_anchorRow;
    // A backward range turned forward pivots on its last row: 2..5 made from 5, then a press on 8,
    // becomes 5..8.
    if (a < h && m_extendDirection != 1) {
        const int32_t w = s.empty() ? h : s.back();
        s = ascending(w, h);
    } else if (a >= h && m_extendDirection != 255) {
        // The mirror case pivots on the first row: 2..5 made forward from 2, then a press on 1,
        // becomes 1..2.
        const int32_t w = s.empty() ? h : s.front();
        s = ascending(h, w);
    } else if (a < h) {
        for (int64_t r = a; r <= h; ++r)
            s.push_back(int32_t(r));
    } else {
        for (int64_t r = h; r <= a; ++r)
            s.push_front(int32_t(r));
    }
}

CMouseResult InnerView::onMouseMoved(CPoint& where, const CMouseButtons& buttons)
{
    if (!isActive() || !(buttons & kLButton))
        return kMouseEventNotHandled;
    const int32_t row = hitTestRow(where);
    if (row < 0 || m_dragTried)
        return kMouseEventNotHandled;
    const int64_t start = m_settings.startIndex;
    auto named = [&](int32_t r) { return m_entryNames.count(uint64_t(start + r)) != 0; };
    bool qualifies = named(row);
    // An empty row can still start the drag if it belongs to a selection that has at least one
    // named row.
    if (!qualifies && isSelected(row))
        qualifies = std::any_of(m_selection.begin(), m_selection.end(), named);
    // Marking the drag as tried ends the matter for this press: moving on to a named row with the
    // button held starts nothing.
    if (!qualifies) {
        m_dragTried = true;
        return kMouseEventNotHandled;
    }
    // The text is the drag type followed by entry numbers, which onTextDropped() splits at the
    // semicolons. With type "T" and startIndex 0, rows 2 and 5 give "T;2;5;" for a multiple drag,
    // and row 2 alone gives "T;2" for a single one.
    std::string text = m_settings.dragDrop.dragType + ";";
    bool any = true;
    if (m_settings.dragDrop.multipleDrag) {
        any = false;
        for (int32_t r : m_selection) {
            // The queue can hold a row twice, since extending a range adds the anchor row again;
            // each row is named once in the text.
            if (std::find(m_draggedRows.begin(), m_draggedRows.end(), r) != m_draggedRows.end())
                continue;
            m_draggedRows.push_back(r);
            if (named(r)) {
                text += std::to_string(start + r) + ";";
                any = true;
            }
        }
    } else {
        m_draggedRow = row;
        text += std::to_string(start + row);
    }
    if (any) {
        // One drag per press: the platform would otherwise start it again on every move.
        m_dragTried = true;
        if (CFrame* frame = getFrame()) {
            CPoint at = where;
            // Works on a copy, because the frame expects its own coordinates while the caller's
            // point stays unchanged.
            localToFrame(at);
            const int32_t operations = m_settings.dragDrop.operations;
            frame->startDragString(at, text, (operations & 2) != 0, (operations & 1) != 0);
        }
    }
    return kMouseEventHandled;
}

// ---- drag over -------------------------------------------------------------------------

void InnerView::evaluateDragEntry(CDragContainer* drag)
{
    m_dropAccepted = false;
    int32_t size = 0, type = CDragContainer::kError;
    const void* data = drag && drag->getCount() > 0 ? drag->first(size, type) : nullptr;
    const DragDropSettings& dd = m_settings.dragDrop;
    if (data && (type == CDragContainer::kText || type == CDragContainer::kUnicodeText)) {
        if (!dd.dropTypes.empty()) {
            m_dropAccepted = true;
            // Built with an explicit length, so the data need not end in a zero; the clamp keeps a
            // negative size from turning into a huge one.
            const std::string text(static_cast<const char*>(data), size_t(std::max(size, 0)));
            // Text without the first drop type counts as coming from elsewhere. The current mode
            // is saved before it is overridden, so that onDragLeave() can give it back.
            if (text.find(dd.dropTypes.front()) == std::string::npos && m_settings.copyItemOnNotSelfDragDrop) {
                m_savedOperation = drag->getDropMode();
                drag->setDropMode(1);
                m_forcedOperation = true;
            }
        }
    } else if (data && type == CDragContainer::kFile && m_settings.supportsFileDrop) {
        m_savedOperation = drag->getDropMode();
        drag->setDropMode(1);
        m_forcedOperation = true;
        m_dropAccepted = true;
    }
}

void InnerView::followDragPoint(const CPoint& where)
{
    const int32_t row = hitTestRow(where);
    // Moves arrive far more often than the row changes, so a redraw is asked for only on a change.
    // A point outside the rows gives -1 and removes the mark.
    if (row != m_dragOverRow) {
        m_dragOverRow = row;
        redraw();
    }
}

void InnerView::onDragEnter(CDragContainer* drag, const CPoint& where)
{
    if (!isActive())
        return;
    evaluateDragEntry(drag);
    if (!m_dropAccepted) {
        if (drag)
            drag->setDropMode(0);
        return;
    }
    followDragPoint(where);
}

void InnerView::onDragMove(CDragContainer* drag, const CPoint& where)
{
    if (!isActive() || !m_dropAccepted)
        return;
    // The mode is checked again on each move, so a change made since the drag entered does not
    // outlast the next move.
    if (m_forcedOperation && drag && drag->getDropMode() != 1)
        drag->setDropMode(1);
    followDragPoint(where);
}

void InnerView::onDragLeave(CDragContainer* drag, const CPoint&)
{
    if (!isActive())
        return;
    if (m_dragOverRow != -1) {
        m_dragOverRow = -1;
        redraw();
    }
    if (drag) {
        // A refused drag had its mode set to 0 on entering; it is set to 1 here so the refusal
        // does not follow it to the next view. The flags are read here and must be cleared only
        // afterwards.
        if (!m_dropAccepted)
            drag->setDropMode(1);
        else if (m_forcedOperation)
            drag->setDropMode(m_savedOperation);
    }
    m_dropAccepted = false;
    m_forcedOperation = false;
    m_savedOperation = 0;
}

bool InnerView::acceptsDragType(const std::string& type) const
{
    // Needs an exact match with one of the types, unlike a text drop, which only looks for a type
    // somewhere inside the text.
    const DragDropSettings& dd = m_settings.dragDrop;
    return dd.dropEnabled && std::find(dd.dropTypes.begin(), dd.dropTypes.end(), type) != dd.dropTypes.end();
}

// Whatever the drop did, its drag is over: no row stays marked as the drop target.
void InnerView::endDrop()
{
    m_dragOverRow = -1;
    redraw();
    m_forcedOperation = false;
    m_savedOperation = 0;
    m_dropAccepted = false;
}

// ---- drops -----------------------------------------------------------------------------

// The frame hands a drop to the view under the point only when the view takes that kind
// (files with supportsFileDrop, text always); the view then takes text only with drop
// types. These are the conditions a drag entering the view sets its acceptance from, so
// a drop delivered without a preceding enter is judged the same way.

void InnerView::onTextDropped(const std::string& text, int32_t x, int32_t y, int32_t operation)
{
    const DragDropSettings& dd = m_settings.dragDrop;
    if (!isActive() || !(m_dropAccepted || !dd.dropTypes.empty()))
        return;
    const int32_t row = hitTestRow(CPoint(x, y));
    // Points into the settings' drop types, so it stays valid throughout the drop. The loop runs
    // to the end, so the last matching type wins; empty types are skipped because they would be
    // found in any text.
    const std::string* matched = nullptr;
    if (row >= 0)
        for (const std::string& type : dd.dropTypes)
            if (!type.empty() && text.find(type) != std::string::npos)
                matched = &type;
    if (matched) {
        std::vector<std::string_view> parts;
        splitString(std::string_view(text), ";", parts);
        const bool self = *matched == dd.dragType;
        const bool copy = operation == 2;
        std::vector<int32_t> sources, destinations;
        for (size_t i = 1; i < parts.size(); ++i) {
            // A multiple drag's text ends in a semicolon, which can leave an empty last part.
            if (parts[i].empty())
                continue;
            const std::string part(parts[i]);
            sources.push_back(int32_t(std::strtoul(part.c_str(), nullptr, 10)));
            // Part 1 goes to the row under the point and the following parts to the rows below.
            // "T;4;7;" dropped on row 2 with startIndex 0 sends 4 to 2 and 7 to 3. Parts that
            // would land past the last row get no destination.
            const int64_t destinationRow = int64_t(row) + int64_t(i) - 1;
            if (destinationRow < m_settings.numRows)
                destinations.push_back(int32_t(m_settings.startIndex + destinationRow));
        }
        if (!sources.empty() && !destinations.empty()) {
            // Dropping rows of this map back where they came from, such as entry 4 on row 4, sends
            // nothing.
            if (self) {
                if (sources != destinations)
                    sendTransfer(sources, destinations, copy, std::string());
            } else {
                // The extra text names where the drag came from: the part of the matched
                // type on the far side of the separator that stands next to this map's
                // name in the first drop type.
                std::string extra;
                const std::string& first = dd.dropTypes.front();
                const std::string& name = m_settings.assignmentMapName;
                const size_t at = name.empty() ? std::string::npos : first.find(name);
                if (at == 0 && name.size() < first.size()) {
                    // With map name "a" and first type "a/b", a matched type "c/b" gives "c". If
                    // the matched type lacks the separator, the whole of it is used.
                    const size_t cut = matched->find(first[name.size()]);
                    extra = matched->substr(0, cut);
                } else if (at != std::string::npos && at > 0) {
                    // With the name at the end, the separator stays in the result: first type
                    // "b/a" and matched type "b/c" give "/c". Without a separator the extra text
                    // stays empty.
                    const size_t cut = matched->find(first[at - 1]);
                    if (cut != std::string::npos)
                        extra = matched->substr(cut);
                }
                sendTransfer(sources, destinations, copy, extra);
            }
        }
        if (self && m_settings.moveItemOnSelfDragDrop && !copy) {
            m_draggedRow = -1;
            m_draggedRows.clear();
        }
    }
    // Reached whether or not a type matched or a command was sent, so an active view never keeps
    // its drag state after a drop.
    endDrop();
}

void InnerView::onFilesDropped(const std::set<std::string>& files, int32_t x, int32_t y, int32_t)
{
    if (!isActive() || !(m_dropAccepted || m_settings.supportsFileDrop))
        return;
    const int32_t row = hitTestRow(CPoint(x, y));
    if (row >= 0) {
        const bool batch = files.size() > 1;
        // The start and stop commands bracket the loads only for two or more files. Running out of
        // rows just leaves the loop, so the stop is still sent.
        if (batch)
            sendBatch(true);
        int64_t e = int64_t(row) + m_settings.startIndex;
        // The set is sorted, so files fill consecutive entries in path order, not in the order the
        // user picked them.
        for (const std::string& path : files) {
            if (e >= m_settings.numRows)
                break;
            m_entryNames[uint64_t(e)] = getFileName(vktstring(path.c_str())).c_str();
            sendAssignmentCommand("load", int32_t(e), path);
            // Replaced for each file, so the last one loaded ends up as the only selection.
            m_selection.assign(1, int32_t(e));
            m_dragOverRow = -1;
            ++e;
        }
        if (batch)
            sendBatch(false);
    }
    endDrop();
}

// ---- keys ------------------------------------------------------------------------------

int32_t InnerView::onKeyDown(CKeyCode& key)
{
    if (!isActive())
        return -1;
    if (!m_selection.empty() && (key.virt == kKeyBackspace || key.virt == kKeyDelete))
        return 1;
    // With several rows selected there is no single row to step from, so arrows are left to
    // others.
    if (!m_settings.useArrowKeys || m_selection.size() > 1)
        return -1;
    const bool back = key.virt == kKeyLeft || key.virt == kKeyUp;
    const bool forward = key.virt == kKeyRight || key.virt == kKeyDown;
    // A map without rows has nothing to select.
    if ((!back && !forward) || m_settings.numRows <= 0)
        return -1;
    m_anchorRow = -1;
    const int32_t last = m_settings.numRows - 1;
    // Used as it stands when nothing is selected: back starts at the last row, forward at the
    // first. From a single row the step wraps; with 8 rows, back from 0 gives 7 and forward from 7
    // gives 0.
    int32_t next = back ? last : 0;
    if (m_selection.size() == 1) {
        const int32_t r = m_selection.front();
        m_selection.clear();
        if (back)
            next = r == 0 ? last : r - 1;
        else
            next = r >= last ? 0 : r + 1;
    }
    sendAssignmentCommand("select", next, std::string());
    m_selection.assign(1, next);
    redraw();
    return 1;
}

// ---- rename ----------------------------------------------------------------------------

void InnerView::openRename(int32_t row)
{
    CFrame* frame = getFrame();
    if (!frame)
        return;
    if (m_renameEdit) {
        // The listener is detached first, so the old edit can no longer report to this view once
        // its reference is given up.
        m_renameEdit->setEditListener(nullptr);
        m_renameEdit->dropReference();
        m_renameEdit = nullptr;
    }
    const double r0 = m_columns[0].right, r1 = m_columns[1].right;
    const double b1 = m_columns[1].bottom;
    CPoint topLeft(m_size.left + r0, m_size.top + double(row) * b1);
    // The edit becomes a child of the frame, not of this view, so its rectangle has to be in frame
    // coordinates.
    localToFrame(topLeft);
    // The caller has checked that the entry exists; otherwise this lookup would add an empty name
    // and the row would be drawn as filled.
    const std::string& name = m_entryNames[uint64_t(row)];
    auto* edit = new CTextEdit(CRect(topLeft.x, topLeft.y, topLeft.x + r1, topLeft.y + b1), nullptr, 0, name.c_str(), nullptr, 0);
    edit->setHoriAlign(0);
    InnerView* self = this;
    // Stores the value of this pointer in the edit. notify() compares it with its own address to
    // tell its rename edit from other text edits.
    edit->setAttribute(kOwnerAttribute, sizeof self, &self);
    edit->setBackColor(m_settings.backgroundColor);
    edit->setFont(m_settings.font ? m_settings.font : kFont12);
    edit->setFontColor(m_settings.fontColor);
    frame->addView(edit);
    edit->setEditListener(this);
    edit->takeFocus();
    // A reference of the view's own, besides the frame's, keeps m_renameEdit valid after notify()
    // has taken the edit out of the frame. The next openRename() releases it.
    edit->addReference();
    m_renameEdit = edit;
    frame->setFocusView(edit);
}

int32_t InnerView::notify(CBaseObject* sender, CMessage message)
{
    auto* edit = dynamic_cast<CTextEdit*>(sender);
    InnerView* owner = nullptr;
    int32_t size = 0;
    // Anything but loss of focus by an edit carrying this view's pointer goes to the base class.
    // The size is checked too, so a shorter attribute is not taken for a pointer.
    if (message != kMsgLooseFocus || !edit || !edit->getAttribute(kOwnerAttribute, sizeof owner, &owner, size) ||
        size != int32_t(sizeof owner) || owner != this)
        return CView::notify(sender, message);
    // The state and text are fetched while the edit is still in the frame; the code after its
    // removal works only with these copies.
    const bool changed = edit->isTextChanged();
    char text[CTextEdit::kMaxBytes + 1] = {};
    if (changed)
        edit->getText(text);
    if (CFrame* frame = getFrame()) {
        // Focus is cleared before the removal, so the frame does not keep a removed view as its
        // focus view.
        frame->setFocusView(nullptr);
        frame->removeView(edit, true, true);
    }
    // A slot change in preset mode may have cleared the active row meanwhile.
    if (changed && m_activeRow >= 0) {
        const std::string name(text, strnlen(text, CTextEdit::kMaxBytes));
        // The name is shown at once from the view's own map; the block is then written so the
        // other side learns of it. An unchanged text touches neither.
        m_entryNames[uint64_t(m_activeRow)] = name;
        writeNameToBlock(m_activeRow, name);
    }
    setDirty(true);
    redraw();
    return 1;
}

std::string InnerView::describeState() const
{
    std::string out = " rows=" + std::to_string(m_settings.numRows) + " selection=";
    for (int32_t r : m_selection)
        out += std::to_string(r) + ";";
    out += " active=" + std::to_string(m_activeRow) + " names=";
    bool first = true;
    // The map is sorted by entry number, so equal states give equal text whatever order the names
    // arrived in.
    for (const auto& [entry, name] : m_entryNames) {
        const auto error = m_loadErrors.find(entry);
        out += (first ? "" : "|") + std::to_string(entry) + ":" + name + (error != m_loadErrors.end() && error->second ? "!" : "");
        first = false;
    }
    return out;
}

bool InnerView::isTypeOf(const char* className) const
{
    // Only these two names match; a null name matches nothing.
    return className && (std::strcmp(className, "KV01AssignmentMapInnerView") == 0 || std::strcmp(className, "CView") == 0);
}
