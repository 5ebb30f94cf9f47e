/*
 * Supplies a data browser with two columns, row number and line, and lets the user edit, move,
 * copy and paste the lines. There are two sets of lines, plain text and X-SAMPA, each with its own
 * shared custom-data block. An edit changes the line array first, then the whole set is joined and
 * written to the block, and other clients are notified. Layout changes are only flagged and take
 * place at the next draw or row height query. The five buttons sit in a container of their own
 * that this view draws and feeds with mouse events.
 */
#include "CPhonemeSequenceEditor.h"

#include "CDrawContext.h"
#include "CFontDesc.h"
#include "CFrame.h"
#include "CKickButton.h"
#include "COnOffButton.h"
#include "CTextEdit.h"
#include "CViewContainerAttached.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using tessiv::Vexa::CustomData;

namespace {

// Fills the slot part of the target id that the constructor builds for control messages.
constexpr std::uint64_t kActiveSlot = 0xFFFF;

// Font, font colour and fill colour of a context, put back when it goes.
class SavedLook {
public:
    explicit SavedLook(CDrawContext* context)
        : m_context(context), m_font(context->getFont()), m_fontColor(context->getFontColor()),
          m_fillColor(context->getFillColor())
    {
        // Setting another font may make the context let go of this one. The extra reference keeps
        // it alive until the destructor has put it back, which is why it is dropped only after
        // setFont.
        if (m_font)
            m_font->addReference();
    }
    ~SavedLook()
    {
        if (m_font) {
            m_context->setFont(m_font);
            m_font->dropReference();
        }
        m_context->setFontColor(m_fontColor);
        m_context->setFillColor(m_fillColor);
    }

private:
    CDrawContext* m_context;
    CFontDesc* m_font;
    CColor m_fontColor, m_fillColor;
};

} // namespace

CPhonemeSequenceEditor::CPhonemeSequenceEditor(const PhonemeEditorSettings& settings)
    : CView(settings.rect), m_settings(settings),
      m_key(settings.key.empty() ? std::string("com.Tessiv.Sequencer.Phoneme") : settings.key),
      m_rowHeight(settings.rowHeight), m_columnWidthBase(settings.columnWidth),
      m_scrollbarWidth(settings.scrollbarWidth), m_rowHeightBase(settings.rowHeight)
{
    // The slot goes above bit 32 and the parameter above bit 16: parameter 5 gives
    // 0x0000FFFF00050000.
    m_rowValueTarget = (kActiveSlot << 32) | (std::uint64_t(settings.rowParameter) << 16);
    // Width, minimum and maximum are equal, so each column has a fixed width. The second gets what
    // the first and the scrollbar leave: 400 - (40 + 16) = 344.
    m_columns[0] = {m_columnWidthBase, m_columnWidthBase, m_columnWidthBase};
    const double rest = settings.rect.getWidth() - (m_columnWidthBase + m_scrollbarWidth);
    m_columns[1] = {rest, rest, rest};

    const CRect& r = settings.rect;
    m_buttons = new CViewContainerAttached(r, settings.frame);
    m_buttons->setTransparency(true);
    m_buttons->setParentView(this);
    for (int i = 0; i < 5; ++i) {
        CRect at = settings.buttonRects[std::size_t(i)];
        // Button rectangles come in the coordinates of this view's parent, while the container
        // counts from its own corner. With the view at left 100, a button at 130 moves to 30.
        at.offset(-r.left, -r.top);
        CBitmap* image = settings.buttonImages[std::size_t(i)];
        // Tags count up from kToClipboard in the order of the settings' arrays. The button at
        // index 2 keeps its state, as a mode switch needs; the others are momentary.
        CControl* button = i == 2 ? static_cast<CControl*>(new COnOffButton(at, this, kToClipboard + i, image, 0))
                                  : new CKickButton(at, this, kToClipboard + i, image);
        // The container keeps the creator's reference beside its own.
        m_buttons->addView(button);
    }
}

CPhonemeSequenceEditor::~CPhonemeSequenceEditor()
{
    m_buttons->removeAll(true);
    m_buttons->dropReference();
}

bool CPhonemeSequenceEditor::isTypeOf(const char* className) const
{
    return std::strcmp(className, "CPhonemeSequenceEditor") == 0 || CView::isTypeOf(className);
}

bool CPhonemeSequenceEditor::attached(CView* parent)
{
    const bool done = CView::attached(parent);
    m_buttons->attached(this);
    return done;
}

void CPhonemeSequenceEditor::setDataBrowser(CDataBrowser* browser)
{
    m_browser = browser;
    if (!browser)
        return;
    browser->setMakeVisibleRelative(true);
    // The selection is kept in this view, so a newly set browser has to be given it. The browser
    // isn't scrolled for that.
    browser->setSelectedRow(m_selectedRow, false);
    setDirty(true);
}

bool CPhonemeSequenceEditor::dbGetColumnDescription(std::int32_t column, CCoord& minWidth, CCoord& maxWidth,
                                                    CDataBrowser*)
{
    if (column < 0 || column > 1)
        return false;
    minWidth = m_columns[std::size_t(column)].minWidth;
    maxWidth = m_columns[std::size_t(column)].maxWidth;
    return true;
}

CCoord CPhonemeSequenceEditor::dbGetCurrentColumnWidth(std::int32_t column, CDataBrowser*)
{
    return column == 0 || column == 1 ? m_columns[std::size_t(column)].width : 0;
}

void CPhonemeSequenceEditor::dbSetCurrentColumnWidth(std::int32_t column, const CCoord& width, CDataBrowser*)
{
    if (column == 0 || column == 1)
        m_columns[std::size_t(column)].width = width;
}

CCoord CPhonemeSequenceEditor::dbGetRowHeight(CDataBrowser*)
{
    // The browser asks for the height while it lays out, so a waiting layout is run first.
    runPendingLayout();
    return m_rowHeight;
}

bool CPhonemeSequenceEditor::dbGetLineWidthAndColor(CCoord& width, CColor& color, CDataBrowser*)
{
    width = 1.0;
    color = m_lineColor;
    return true;
}

void CPhonemeSequenceEditor::runPendingLayout()
{
    // Without a browser the flag stays set, and the layout is made up for once there is one.
    if (!m_layoutPending || !m_browser)
        return;
    // Cleared before the call, because recalculating may ask for the row height again.
    // dbGetRowHeight would then come back here and recurse without end.
    m_layoutPending = false;
    m_browser->recalculateLayout(m_keepSelectionOnLayout);
}

void CPhonemeSequenceEditor::dbDrawHeader(CDrawContext* context, const CRect& size, std::int32_t column,
                                          std::int32_t, CDataBrowser*)
{
    SavedLook saved(context);
    if (m_settings.textFont)
        context->setFont(m_settings.textFont);
    context->setFontColor(m_settings.textColor);
    const CRect inside(size.left + 1, size.top + 1, size.right - 1, size.bottom - 1);
    context->drawTextInRect((column == 0 ? m_settings.idTitle : m_settings.textTitle).c_str(), inside, 1);
}

void CPhonemeSequenceEditor::dbDrawCell(CDrawContext* context, const CRect& size, std::int32_t row, std::int32_t column,
                                        std::int32_t flags, CDataBrowser*)
{
    if (row < 0 || row >= kRows)
        return;
    SavedLook saved(context);
    // Flag bit 2 marks the selected row, whose colour takes precedence over the alternating
    // stripes.
    context->setFillColor((flags & 2) ? m_settings.selectedLineColor
                                      : (row % 2 == 0 ? m_settings.evenRowColor : m_settings.oddRowColor));
    context->drawRect(size, 1);
    context->setFontColor(m_settings.textColor);
    if (column == 0) {
        char number[8];
        std::snprintf(number, sizeof number, "%02d", int(row));
        if (m_settings.xsampaFont)
            context->setFont(m_settings.xsampaFont);
        context->drawTextInRect(number, size, 1);
        return;
    }
    const std::string* text = nullptr;
    const std::string* placeholder = nullptr;
    CFontDesc* font = nullptr;
    CustomData* block = nullptr;
    // X-SAMPA lines are shown only once their block has arrived; until then the text lines stand
    // in, even in X-SAMPA mode. With no block at all, the cell shows just its fill.
    if (m_xsampaMode && m_xsampaBlock) {
        text = &m_xsampaLines[std::size_t(row)];
        placeholder = &m_settings.xsampaPlaceholder;
        font = m_settings.xsampaFont;
        block = m_xsampaBlock;
    } else if (m_textBlock) {
        text = &m_textLines[std::size_t(row)];
        placeholder = &m_settings.textPlaceholder;
        font = m_settings.textFont;
        block = m_textBlock;
    } else {
        return;
    }
    if (font)
        context->setFont(font);
    const CRect inset(size.left + 8, size.top, size.right, size.bottom);
    if (!text->empty()) {
        // The engine may hide one row's line: the cell then shows only its fill.
        if (static_cast<std::int8_t>(block->payload()[kHiddenRowByte]) == row)
            return;
        context->drawTextInRect(text->c_str(), inset, 0, true, 0);
    } else {
        context->setFontColor(m_settings.emptyTextColor);
        context->drawTextInRect(placeholder->c_str(), inset, 0, true, 0);
    }
}

void CPhonemeSequenceEditor::coverRowBytes(CustomData* block)
{
    // The row bytes lie past the text: a block's size has to reach them to carry them.
    const auto used = std::int32_t(tessiv::Vexa::kCustomDataHeaderSize + kSelectedRowByte + 1);
    // The size only grows here, so a block that is already larger keeps its length.
    if (block->size < used)
        block->size = used;
}

// Publishes the selection in two ways: as a byte in the shown block, if there is one, and as a
// control message. The message takes m_selectedRow rather than the argument, so callers have to
// set that field first. It scales to 0..1: row 0 sends 0, row 127 sends 1.
void CPhonemeSequenceEditor::markRow(int row, std::uint32_t flags)
{
    if (CustomData* block = shownBlock()) {
        block->payload()[kSelectedRowByte] = std::uint8_t(row);
        coverRowBytes(block);
        tessiv::Vexa::notifyChanged(block, this, 2, std::int32_t(flags));
    }
    if (m_settings.controlMessage) {
        const std::uint64_t did = m_rowValueTarget;
        m_settings.controlMessage(this, kSetValueMessage, did, float(m_selectedRow) / 127.0f);
    }
}

void CPhonemeSequenceEditor::selectRow(int row, std::uint32_t flags, bool makeVisible)
{
    // The mask keeps the row within 0..127, the range that the division by 127 in markRow expects.
    m_selectedRow = row & 127;
    if (m_browser)
        m_browser->setSelectedRow(m_selectedRow, makeVisible);
    setDirty(true);
    markRow(m_selectedRow, flags);
}

CMouseResult CPhonemeSequenceEditor::dbOnMouseDown(const CPoint&, const CMouseButtons&, std::int32_t row,
                                                   std::int32_t column, CDataBrowser* browser)
{
    if (row < 0 || row >= kRows)
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    // The number column only selects the row; the line column selects it and opens the text editor
    // on it.
    if (column == 0) {
        selectRow(row, 4, false);
    } else if (column == 1) {
        m_selectedRow = row & 127;
        if (browser)
            browser->setSelectedRow(m_selectedRow, false);
        setDirty(true);
        markRow(m_selectedRow, 2);
        if (browser)
            browser->beginTextEdit(row + 1, 1, shownLines()[std::size_t(row)].c_str());
    }
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

void CPhonemeSequenceEditor::dbCellSetupTextEdit(std::int32_t row, std::int32_t, CTextEdit* edit, CDataBrowser*)
{
    if (row == 0 || !edit)
        return;
    edit->setHoriAlign(0);
    CFontDesc* font = m_xsampaMode ? m_settings.xsampaFont : m_settings.textFont;
    if (font)
        edit->setFont(font);
    edit->setFontColor(m_settings.textColor);
    edit->setBackColor(m_settings.selectedLineColor);
}

// Empty lines after the last filled one are left out, but those in between stay as bare line
// breaks so that the later lines keep their rows. "a", "", "b" becomes "a\n\nb\n". If all are
// empty, the result is a single line break.
std::string CPhonemeSequenceEditor::joinLines(const Lines& lines)
{
    int last = 0;
    for (int i = 0; i < kRows; ++i)
        if (!lines[std::size_t(i)].empty())
            last = i;
    std::string text;
    for (int i = 0; i <= last; ++i)
        text += lines[std::size_t(i)] + "\n";
    return text;
}

void CPhonemeSequenceEditor::writeBlock(CustomData* block, const std::string& text)
{
    const std::size_t length = std::min(text.size(), kTextLimit);
    std::memcpy(block->payload(), text.data(), length);
    // Zero-terminated within the limit; the row bytes further on stay.
    if (length < kTextLimit)
        block->payload()[length] = 0;
    // Ends a text that was cut to kTextLimit bytes, for which the shorter case above writes no
    // zero.
    block->payload()[kTextLimit] = 0;
    coverRowBytes(block);
    tessiv::Vexa::notifyChanged(block, this, 2, 1);
}

void CPhonemeSequenceEditor::dbCellTextChanged(std::int32_t row, std::int32_t, const char* text, CDataBrowser*)
{
    if (row < 1 || row > kRows)
        return;
    Lines& lines = shownLines();
    // A null text empties the line. The line is stored even while there is no block to write.
    lines[std::size_t(row - 1)] = text ? text : "";
    // The lines share one text without fixed places, so changing one means writing the whole set
    // again.
    if (CustomData* block = shownBlock())
        writeBlock(block, joinLines(lines));
    setDirty(true);
}

bool CPhonemeSequenceEditor::dbAdvanceNextFocus(bool reverse, CDataBrowser* browser)
{
    if (!browser)
        return true;
    const int current = browser->getSelectedRow();
    // Held at the first and last row. There target equals current, so neither the selection nor
    // the editor changes, yet the move still counts as done.
    const int target = reverse ? std::max(current - 1, 0) : std::min(current + 1, kRows - 1);
    if (target != current) {
        // Scrolls the row into view before the editor is opened on it.
        selectRow(target, 2, true);
        browser->beginTextEdit(target + 1, 1, shownLines()[std::size_t(target)].c_str());
    }
    return true;
}

void CPhonemeSequenceEditor::onCustomData(const tessiv::Vexa::CustomDataKey& key, uint32_t, int32_t)
{
    if (!key.block)
        return;
    // The type tells which block this is; a block of another type is ignored. Only the pointer is
    // kept, and slotChanged drops it.
    if (key.block->type == kTextType)
        m_textBlock = key.block;
    else if (key.block->type == kXsampaType)
        m_xsampaBlock = key.block;
}

void CPhonemeSequenceEditor::slotChanged(EditorSlotState*)
{
    // The blocks and lines belong to the previous slot. With the pointers cleared, cells draw just
    // their fill and the buttons do nothing until onCustomData delivers new blocks.
    m_textBlock = nullptr;
    m_xsampaBlock = nullptr;
    m_textLines.fill({});
    m_xsampaLines.fill({});
    m_layoutPending = true;
}

// Needs a text block and a neighbouring row in that direction; valueChanged checks both before
// calling. The lines are swapped in both sets, so a row's text and its X-SAMPA form stay together,
// and the selection follows the moved line.
void CPhonemeSequenceEditor::moveLine(int direction)
{
    const int other = m_selectedRow + direction;
    std::swap(m_textLines[std::size_t(m_selectedRow)], m_textLines[std::size_t(other)]);
    std::swap(m_xsampaLines[std::size_t(m_selectedRow)], m_xsampaLines[std::size_t(other)]);
    writeBlock(m_textBlock, joinLines(m_textLines));
    selectRow(other, 2, false);
}

void CPhonemeSequenceEditor::valueChanged(CControl* control)
{
    if (!m_textBlock || !control)
        return;
    // Actions run on 1 only, so a momentary button going back to 0 doesn't repeat them. The mode
    // switch uses both states.
    const bool one = control->getValue() == 1.0f;
    bool acted = false;
    switch (control->getTag()) {
    case kToClipboard:
        if (one)
            if (CFrame* frame = getFrame())
                frame->setClipboardText(joinLines(shownLines()).c_str());
        // Copying changes nothing on display, so the layout and redraw requests at the end are
        // skipped.
        return;
    case kFromClipboard:
        // Pasting depends on bit 0x04 in the text block's flags, even when the X-SAMPA block is
        // the one written.
        if (one && (m_textBlock->flags & 0x04)) {
            std::string text;
            CFrame* frame = getFrame();
            if (frame && frame->getClipboardText(text))
                if (CustomData* block = shownBlock()) {
                    writeBlock(block, text);
                    acted = true;
                }
        }
        break;
    case kXsampa:
        m_xsampaMode = one;
        acted = true;
        break;
    case kLineUp:
        if (one && m_selectedRow > 0) {
            moveLine(-1);
            acted = true;
        }
        break;
    case kLineDown:
        if (one && m_selectedRow < kRows - 1) {
            moveLine(1);
            acted = true;
        }
        break;
    default:
        return;
    }
    if (!acted)
        return;
    m_layoutPending = true;
    m_needsRedraw = true;
    setDirty(true);
}

bool CPhonemeSequenceEditor::isDirty() const
{
    // A pending layout or redraw has to count as dirty, since both are dealt with in draw, which
    // may not be called for a clean view. The buttons are asked too, because they are drawn from
    // here.
    if (m_layoutPending || m_needsRedraw || CView::isDirty())
        return true;
    return m_buttons->isDirty();
}

void CPhonemeSequenceEditor::draw(CDrawContext* context)
{
    m_buttons->drawRect(context, m_buttons->getViewSize());
    runPendingLayout();
    // Comes after the layout, so it also clears a dirty mark set by that. m_needsRedraw then asks
    // for one further pass and is reset first; left set, it would keep isDirty true for good.
    setDirty(false);
    if (m_needsRedraw) {
        m_needsRedraw = false;
        setDirty(true);
    }
}

CMouseResult CPhonemeSequenceEditor::onMouseDown(CPoint& where, const CMouseButtons& buttons)
{
    return m_buttons->onMouseDown(where, buttons);
}

CMouseResult CPhonemeSequenceEditor::onMouseUp(CPoint& where, const CMouseButtons& buttons)
{
    return m_buttons->onMouseUp(where, buttons);
}

CMouseResult CPhonemeSequenceEditor::onMouseMoved(CPoint& where, const CMouseButtons& buttons)
{
    return m_buttons->onMouseMoved(where, buttons);
}

void CPhonemeSequenceEditor::setScaleFactor(double factor)
{
    CView::setScaleFactor(factor);
    m_buttons->setScaleFactor(factor);
    // Computed from the unscaled base sizes, so successive factors don't multiply: a base of 20
    // gives 30 at 1.5 and then 40 at 2, not 60.
    m_columns[0] = {m_columnWidthBase * factor, m_columnWidthBase * factor, m_columnWidthBase * factor};
    // The view's width is read after the base call and taken as already scaled; only the widths
    // subtracted from it get the factor. At factor 2, a width of 800 leaves 800 - (40 + 16) * 2 =
    // 688.
    const double rest = getViewSize().getWidth() - (m_columnWidthBase + m_scrollbarWidth) * factor;
    m_columns[1] = {rest, rest, rest};
    m_rowHeight = m_rowHeightBase * factor;
}
