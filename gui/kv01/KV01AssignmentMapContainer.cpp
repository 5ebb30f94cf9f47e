// The assignment map's container, scroll view and the data side of its rows view:
// reading the entry block, the command senders and the selection operations.
#include "KV01AssignmentMapContainer.h"

#include "CDrawContext.h"
#include "CFontDesc.h"
#include "CFrame.h"
#include "CTextEdit.h"
#include "CheckedFormat.h"
#include "CustomDataText.h"

#include <TVK/Log.h>

#include <algorithm>
#include <cstring>

namespace {

using InnerView = KV01AssignmentMapContainer::KV01AssignmentMap::KV01AssignmentMapInnerView;

// The block type that readEntryBlock accepts; blocks of another type are ignored there.
constexpr int32_t kEntryBlockType = 0x7E87;

// The rows: R0 + R1 wide, one row more than the map holds, of B0 each.
CRect rowsRect(const KV01AssignmentMapSettings& s, double factor)
{
    const double r0 = s.columns[0].rect.right, r1 = s.columns[1].rect.right;
    const double b0 = s.columns[0].rect.bottom;
    // With R0 = 40, R1 = 160, B0 = 20, 128 rows and factor 1 this gives 200 by 2580, that is 129
    // rows of 20. The count becomes a double before 1 is added, so the largest int cannot
    // overflow.
    return CRect(0, 0, (r0 + r1) * factor, (double(s.numRows) + 1) * b0 * factor);
}

// Counts from GUI files that cannot be negative.
KV01AssignmentMapSettings sane(KV01AssignmentMapSettings s)
{
    // Works on its own copy, so the caller's settings keep their values. A count of -5 becomes 0,
    // and rowsRect then still yields one row.
    s.numRows = std::max(s.numRows, 0);
    s.startIndex = std::max(s.startIndex, 0);
    return s;
}

// At most 127 bytes, not ending inside a UTF-8 sequence.
std::string limited(std::string text)
{
    if (text.size() <= 127)
        return text;
    // end points at the first byte to be cut off. If that is a continuation byte (10xxxxxx), the
    // cut would split a character, so it moves back to the lead byte and drops the character
    // whole. A three-byte character at 126 to 128 leaves 126 bytes.
    size_t end = 127;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

} // namespace

// Builds a row's number text. An empty format means no label at all, while a format that fails the
// check falls back to the plain number, so a bad GUI file still shows usable rows.
std::string formatAssignmentRowLabel(const std::string& format, long long value)
{
    if (format.empty())
        return {};
    if (!isCheckedIntFormat(format)) {
        formatCheckedInt(format, value); // reports the format once
        return limited(formatCheckedInt("%d", value));
    }
    return limited(formatCheckedInt(format, value));
}

std::string formatAssignmentName(const std::string& format, const std::string& name)
{
    if (format.empty())
        return {};
    if (!isCheckedStringFormat(format)) {
        formatCheckedString(format, name); // reports the format once
        // Without a usable format the name stands on its own, still cut to the length limit.
        return limited(name);
    }
    return limited(formatCheckedString(format, name));
}

// ---- container --------------------------------------------------------------------------

KV01AssignmentMapContainer::KV01AssignmentMapContainer(const KV01AssignmentMapSettings& settings)
    : CViewContainer(settings.rect, settings.frame), m_settings(sane(settings))
{
    // The header works on its own copies because setScaleFactor rescales them, while m_settings
    // keeps the unscaled originals.
    for (size_t c = 0; c < 2; ++c)
        m_headerColumns[c] = m_settings.columns[c];
    CViewContainer::setBackgroundColor(m_settings.backgroundColor);
    // The container passes itself as the assignment map; the rows view hands this pointer to the
    // handlers, which can tell by it which map a command comes from.
    m_scrollView = new KV01AssignmentMap(m_settings, this);
    addView(m_scrollView);
}

KV01AssignmentMapContainer::~KV01AssignmentMapContainer() = default;

std::string KV01AssignmentMapContainer::getAssignmentMapName() const { return m_settings.assignmentMapName; }

void KV01AssignmentMapContainer::bindRoleControl(const std::string& role, CControl* control)
{
    // "clearAll" is the one role known here; other names are ignored. The control's listener
    // becomes this container, which is why valueChanged has to pass changes on to the editor's
    // listener.
    if (role != "clearAll" || !control)
        return;
    m_clearAllControl = control;
    control->setListener(this);
}

void KV01AssignmentMapContainer::addSelectionHandler(AssignmentMapSelectionHandler* handler)
{
    if (!handler)
        return;
    m_handlers.push_back(handler);
    // Handlers are handed down from container to scroll view to rows view. The commands are sent
    // from the rows view's list.
    if (m_scrollView)
        m_scrollView->addSelectionHandler(handler);
}

void KV01AssignmentMapContainer::valueChanged(CControl* control)
{
    // The rows are cleared before the editor's listener hears of the click, so that listener
    // already finds an empty map. Changes of other controls skip this step and are just forwarded.
    if (control && control == m_clearAllControl && m_scrollView && m_scrollView->getRowsView())
        m_scrollView->getRowsView()->clearAll();
    if (m_settings.editorListener)
        m_settings.editorListener->valueChanged(control);
}

void KV01AssignmentMapContainer::slotChanged(EditorSlotState* state) { onSlotState(state); }

void KV01AssignmentMapContainer::onSlotState(EditorSlotState*)
{
    // In preset mode a slot change drops the active row; -1 stands for no row. The repaint is
    // requested only if a row was active.
    if (!m_settings.presetMode || !m_scrollView || !m_scrollView->getRowsView())
        return;
    InnerView* rows = m_scrollView->getRowsView();
    if (rows->getActiveRow() != -1) {
        rows->setActiveRow(-1);
        rows->invalid();
    }
}

void KV01AssignmentMapContainer::onPoolEntryName(int32_t entry, const std::string& name)
{
    if (m_scrollView && m_scrollView->getRowsView())
        m_scrollView->getRowsView()->onPoolEntryName(entry, name);
}

void KV01AssignmentMapContainer::onCustomData(const tessiv::Vexa::CustomDataKey& key, uint32_t kind, int32_t)
{
    if (!m_scrollView || !m_scrollView->getRowsView())
        return;
    InnerView* rows = m_scrollView->getRowsView();
    // Set before the block is read, so the rows view has its client by the time a rename writes to
    // the block and announces the change.
    rows->setNotifyClient(this);
    rows->readEntryBlock(key, kind);
}

void KV01AssignmentMapContainer::getSelection(std::vector<int32_t>& rows) const
{
    if (m_scrollView && m_scrollView->getRowsView())
        m_scrollView->getRowsView()->getSelection(rows);
}

void KV01AssignmentMapContainer::setSelection(const std::vector<int32_t>& rows)
{
    if (m_scrollView && m_scrollView->getRowsView())
        m_scrollView->getRowsView()->setSelection(rows);
}

CMouseResult KV01AssignmentMapContainer::onMouseDown(CPoint& where, const CMouseButtons& buttons)
{
    // The children get the press first. Only a press that nobody took counts as outside the rows,
    // and it clears the selection if the settings ask for that.
    const CMouseResult result = CViewContainer::onMouseDown(where, buttons);
    if ((result != kMouseEventNotImplemented && result != kMouseEventNotHandled) || !m_settings.outsideClearsSelection)
        return result;
    if (m_scrollView && m_scrollView->getRowsView()) {
        m_scrollView->getRowsView()->setSelection({});
        m_scrollView->getRowsView()->invalid();
    }
    return kMouseEventHandled;
}

bool KV01AssignmentMapContainer::isTypeOf(const char* className) const
{
    // Compares with its own class name, then asks the base class, so the names of base classes
    // match as well. The null test protects strcmp.
    return (className && std::strcmp(className, "KV01AssignmentMapContainer") == 0) || CViewContainer::isTypeOf(className);
}

void KV01AssignmentMapContainer::setScaleFactor(double factor)
{
    CViewContainer::setScaleFactor(factor);
    // Scales from the originals, not from the current values, so factors do not pile up: 1.5
    // followed by 2 gives 2, not 3.
    for (size_t c = 0; c < 2; ++c)
        m_headerColumns[c].rect = m_settings.columns[c].rect.scaled(factor);
}

void KV01AssignmentMapContainer::drawRect(CDrawContext* context, const CRect& updateRect)
{
    // The base draws first, so the header frame and titles end up on top of the background and the
    // children.
    CViewContainer::drawRect(context, updateRect);
    if (!context)
        return;
    const double s = getScaleFactor();
    // The header lies directly above the map. The map's position still needs scaling here, while
    // the header columns were scaled in setScaleFactor and must not be multiplied again. At factor
    // 2 with mapRect.top 30 and an unscaled header height of 20, y0 is 60 below the view's top and
    // the header starts at 20.
    const double x0 = m_size.left + m_settings.mapRect.left * s;
    const double y0 = m_size.top + m_settings.mapRect.top * s;
    const double r0 = m_headerColumns[0].rect.right, r1 = m_headerColumns[1].rect.right;
    const double h = m_headerColumns[0].rect.bottom;
    if (m_settings.drawFrame) {
        context->setLineStyle(0);
        context->setLineWidth(m_settings.frameWidth * s);
        context->setFrameColor(m_settings.frameColor);
        // The points run along the top, right, bottom and left sides with the corners doubled; the
        // last two draw the divider between the two columns.
        const CPoint outline[] = {{x0, y0 - h},      {x0 + r0 + r1, y0 - h}, {x0 + r0 + r1, y0 - h}, {x0 + r0 + r1, y0},
                                  {x0 + r0 + r1, y0}, {x0, y0},               {x0, y0},               {x0, y0 - h},
                                  {x0 + r0, y0 - h},  {x0 + r0, y0}};
        context->drawPolygonPoints(outline, int32_t(std::size(outline)), 0, false);
    }
    context->setFont(m_settings.font ? m_settings.font : kFont12);
    context->setFontColor(m_settings.fontColor);
    context->drawString(m_headerColumns[0].name.c_str(), CRect(x0, y0 - h, x0 + r0, y0), m_headerColumns[0].alignment, true);
    context->drawString(m_headerColumns[1].name.c_str(), CRect(x0 + r0, y0 - h, x0 + r0 + r1, y0),
                        m_headerColumns[1].alignment, true);
}

// ---- scroll view ------------------------------------------------------------------------

KV01AssignmentMapContainer::KV01AssignmentMap::KV01AssignmentMap(const KV01AssignmentMapSettings& settings,
                                                                 AssignmentMap* assignmentMap)
    : CScrollView(settings.mapRect, settings.mapRect, settings.frame, kVerticalScrollbar | kDontDrawFrame, nullptr,
                  settings.scrollbarSize),
      m_settings(sane(settings))
{
    // The base class was built from the unfiltered settings, because m_settings is initialised
    // after it; from here on the filtered copy is used.
    CScrollView::setBackgroundColor(m_settings.backgroundColor);
    setScrollbarColor(m_settings.scrollbarColor);
    setScrollbarBackgroundColor(m_settings.scrollbarBackgroundColor);
    setScrollbarFrameColor(m_settings.scrollbarFrameColor);
    setContainerTransparency(true);
    // One rectangle serves both as the scrolled area and as the size of the rows view, so the view
    // fills its container exactly. It is unscaled; setScaleFactor adapts the area later.
    const CRect rows = rowsRect(m_settings, 1.0);
    setContainerSize(rows);
    m_rowsView = new KV01AssignmentMapInnerView(rows, m_settings, assignmentMap);
    addView(m_rowsView);
}

KV01AssignmentMapContainer::KV01AssignmentMap::~KV01AssignmentMap() = default;

void KV01AssignmentMapContainer::KV01AssignmentMap::setScaleFactor(double factor)
{
    CScrollView::setScaleFactor(factor);
    // Computed from the unscaled settings and set after the base call, so the area matches the new
    // factor whatever the base made of the old one.
    setContainerSize(rowsRect(m_settings, factor));
}

bool KV01AssignmentMapContainer::KV01AssignmentMap::isTypeOf(const char* className) const
{
    return (className && std::strcmp(className, "KV01AssignmentMap") == 0) || CScrollView::isTypeOf(className);
}

void KV01AssignmentMapContainer::KV01AssignmentMap::addSelectionHandler(AssignmentMapSelectionHandler* handler)
{
    if (!handler)
        return;
    m_handlers.push_back(handler);
    if (m_rowsView)
        m_rowsView->addSelectionHandler(handler);
}

// ---- rows view: data side -----------------------------------------------------------------

InnerView::KV01AssignmentMapInnerView(const CRect& size, const KV01AssignmentMapSettings& settings,
                                      AssignmentMap* assignmentMap)
    : CView(size), m_settings(sane(settings)), m_assignmentMap(assignmentMap)
{
    // Formats from the GUI file: anything but one conversion of the right kind falls
    // back to the plain number or name (reported once).
    std::string& rowFormat = m_settings.columns[0].format;
    // The stored format itself is replaced, so later uses find a valid one and the report is not
    // repeated. An empty format is left alone, since it means no label.
    if (!rowFormat.empty() && !isCheckedIntFormat(rowFormat)) {
        formatCheckedInt(rowFormat, 0);
        rowFormat = "%d";
    }
    std::string& nameFormat = m_settings.columns[1].format;
    if (!nameFormat.empty() && !isCheckedStringFormat(nameFormat)) {
        formatCheckedString(nameFormat, std::string());
        nameFormat = "%s";
    }
    for (size_t c = 0; c < 2; ++c)
        m_columns[c] = m_settings.columns[c].rect;
}

InnerView::~KV01AssignmentMapInnerView()
{
    // The listener is removed before the reference is dropped, so the edit field cannot call back
    // into a view that is being destroyed.
    if (m_renameEdit) {
        m_renameEdit->setEditListener(nullptr);
        m_renameEdit->dropReference();
        m_renameEdit = nullptr;
    }
}

void InnerView::setScaleFactor(double factor)
{
    CView::setScaleFactor(factor);
    for (size_t c = 0; c < 2; ++c)
        m_columns[c] = m_settings.columns[c].rect.scaled(factor);
}

void InnerView::addSelectionHandler(AssignmentMapSelectionHandler* handler)
{
    if (handler)
        m_handlers.push_back(handler);
}

// Takes over names and load errors from a data block. Kind 1 rebuilds both tables, kind 2 merges
// changes into them, and other kinds or block types leave the view and its current block as they
// were.
void InnerView::readEntryBlock(const tessiv::Vexa::CustomDataKey& key, uint32_t kind)
{
    tessiv::Vexa::CustomData* block = key.block;
    // Without a block the names stay on show, but writeNameToBlock has nothing to write to until a
    // new block arrives.
    if (!block) {
        m_entryBlock = nullptr;
        return;
    }
    if (block->type != kEntryBlockType || (kind != 1 && kind != 2))
        return;
    m_entryBlock = block;
    tessiv::Vexa::NestedMap entries;
    tessiv::Vexa::readNestedMap(block, entries, false);
    // A missing "loaded" field is not an error; a field with a value other than "1" is.
    auto loadError = [](const std::map<std::string, std::string>& fields) {
        const auto it = fields.find("loaded");
        return it != fields.end() && it->second != "1";
    };
    if (kind == 1) {
        m_entryNames.clear();
        m_loadErrors.clear();
        for (const auto& [entry, fields] : entries) {
            // An entry without fields carries neither a name nor a state, so a full read leaves it
            // out of both tables.
            if (fields.empty())
                continue;
            if (const auto name = fields.find("filename"); name != fields.end())
                m_entryNames[entry] = name->second;
            m_loadErrors[entry] = loadError(fields);
        }
        setDirty(true);
        return;
    }
    // Example for kind 2: the view holds 1 = "a" and 2 = "b", and the block brings 2 without
    // fields and 3 with filename "c". Row 1 is removed, row 2 stays as it is and row 3 gets its
    // name.
    bool changed = false;
    for (auto it = m_entryNames.begin(); it != m_entryNames.end();) {
        if (entries.count(it->first)) {
            ++it;
            continue;
        }
        // The error goes first because the key is read through the iterator, which is invalid once
        // the name has been erased; erase then returns the next position.
        m_loadErrors.erase(it->first);
        it = m_entryNames.erase(it);
        changed = true;
    }
    for (const auto& [entry, fields] : entries) {
        const auto name = fields.find("filename");
        const auto loaded = fields.find("loaded");
        const bool known = m_entryNames.count(entry) != 0;
        // For a row that already has a name, an entry without fields means nothing new.
        if (known && fields.empty())
            continue;
        changed = true;
        if (known) {
            if (name != fields.end()) {
                // An empty filename removes the name, while a missing one, tested above, keeps it.
                if (name->second.empty())
                    m_entryNames.erase(entry);
                else
                    m_entryNames[entry] = name->second;
            }
            m_loadErrors[entry] = loadError(fields);
        } else if (!fields.empty()) {
            if (name != fields.end() && !name->second.empty())
                m_entryNames[entry] = name->second;
            if (loaded != fields.end())
                m_loadErrors.emplace(entry, loaded->second != "1");
        } else {
            m_loadErrors[entry] = false;
        }
    }
    if (changed)
        setDirty(true);
}

// Tells the handlers first, then empties names, errors and selection at once without waiting for
// new data. The entry block is not touched here.
void InnerView::clearAll()
{
    sendAssignmentCommand("unloadAll", 0, std::string());
    m_entryNames.clear();
    m_loadErrors.clear();
    m_selection.clear();
    invalid();
}

// Replaces the selection, keeping the given order and any duplicates. No handler is told, so a
// caller can restore a selection without setting off commands.
void InnerView::setSelection(const std::vector<int32_t>& rows)
{
    m_selection.assign(rows.begin(), rows.end());
    setDirty(true);
}

// Appends to the caller's list and does not clear it first.
void InnerView::getSelection(std::vector<int32_t>& rows) const { rows.insert(rows.end(), m_selection.begin(), m_selection.end()); }

void InnerView::onPoolEntryName(int32_t entry, const std::string& name)
{
    // A negative entry would turn into a huge key in the unsigned conversion below; -1 would
    // become 18446744073709551615.
    if (entry < 0)
        return;
    m_entryNames[uint64_t(entry)] = name;
    // A newly reported name also clears an earlier load error of that row. Block and handlers are
    // left out of it.
    m_loadErrors[uint64_t(entry)] = false;
    setDirty(true);
}

void InnerView::sendAssignmentCommand(const std::string& command, int32_t index, const std::string& extra)
{
    // A handler may change the list while it is told; each call gets its own copies.
    const std::vector<AssignmentMapSelectionHandler*> handlers = m_handlers;
    for (AssignmentMapSelectionHandler* h : handlers)
        h->onAssignmentCommand(m_assignmentMap, command, index, extra);
}

// Sends the whole set of rows as one "unloadMulti" command instead of one command per row.
void InnerView::sendRowsCommand(const std::vector<int32_t>& rows)
{
    const std::vector<AssignmentMapSelectionHandler*> handlers = m_handlers;
    for (AssignmentMapSelectionHandler* h : handlers) {
        const std::vector<int32_t> copy = rows;
        h->onAssignmentRows(m_assignmentMap, "unloadMulti", copy, std::string());
    }
}

// Sources and destinations go out in the given order, and their lengths are not compared here.
void InnerView::sendTransfer(const std::vector<int32_t>& sources, const std::vector<int32_t>& destinations, bool copy,
                             const std::string& extra)
{
    const std::vector<AssignmentMapSelectionHandler*> handlers = m_handlers;
    for (AssignmentMapSelectionHandler* h : handlers) {
        const std::vector<int32_t> from = sources, to = destinations;
        h->onAssignmentTransfer(m_assignmentMap, copy ? "copy" : "move", from, to, extra);
    }
}

// Keeps no state of its own, so matching a start with its stop is up to the caller.
void InnerView::sendBatch(bool start)
{
    const std::vector<AssignmentMapSelectionHandler*> handlers = m_handlers;
    for (AssignmentMapSelectionHandler* h : handlers)
        h->onAssignmentBatch(m_assignmentMap, start ? "load_multi_start" : "load_multi_stop");
}

// Renames one row inside the shared block: read everything, change one field, write everything
// back. Only an entry that already has a "filename" field is changed; no entry or field is created
// for the name.
void InnerView::writeNameToBlock(int32_t row, const std::string& name)
{
    if (!m_entryBlock || row < 0)
        return;
    tessiv::Vexa::NestedMap entries;
    // Read afresh from the block and not rebuilt from m_entryNames, because the write replaces the
    // whole content and the fields this view does not keep have to survive.
    tessiv::Vexa::readNestedMap(m_entryBlock, entries, false);
    const auto entry = entries.find(uint64_t(row));
    if (entry == entries.end())
        return;
    const auto filename = entry->second.find("filename");
    if (filename == entry->second.end())
        return;
    filename->second = name;
    // The command travels in the same entry as the new name, so a reader of the block gets both
    // together.
    if (m_settings.useCommands)
        entry->second["command"] = "map_rename";
    // A text that no longer fits would lose every entry: the block keeps what it held.
    if (!tessiv::Vexa::writeNestedMapIfFits(m_entryBlock, entries)) {
        logError("KV01AssignmentMap: the renamed entry does not fit its block; not written");
        return;
    }
    // Reached only after a successful write, so a rename that did not fit is not announced.
    tessiv::Vexa::notifyChanged(m_entryBlock, m_notifyClient, 2, -1);
}
