// CPhonemeSequenceEditor: up to 128 lines kept in two engine custom-data blocks, the
// plain text lines (type 0x9073) and their X-SAMPA spelling (type 0x9074). A data
// browser shows one set in a two-column table (row number, line) and edits lines in
// place; this view is the strip above it with five buttons: to and from the
// clipboard, X-SAMPA view, line up, line down. The selected row goes into the shown
// block and, as row / 127, to a parameter of the active slot.
#pragma once

#include "../editor/EditorListeners.h"
#include "CControl.h"
#include "CDataBrowser.h"
#include "CustomData.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

class CBitmap;
class CFontDesc;
class CViewContainerAttached;

struct PhonemeEditorSettings {
    // The editor's control message (code, DID, value) with the view as its sender.
    std::function<void(CBaseObject* sender, std::int32_t code, std::uint64_t did, float value)> controlMessage;
    CRect rect; // the strip above the browser
    CFontDesc* textFont = nullptr;
    CFontDesc* xsampaFont = nullptr;
    CFrame* frame = nullptr;
    int rowHeight = 18;
    int headerHeight = 18;
    int columnWidth = 32;
    int scrollbarWidth = 16;
    std::string key;
    std::uint16_t rowParameter = 2;
    std::string idTitle = "Id";
    std::string textPlaceholder = "English or Japanese text";
    std::string xsampaPlaceholder = "X-Sampa";
    std::string textTitle = "Text";
    CColor textColor{255, 255, 255, 255};
    CColor emptyTextColor{0, 0, 0, 255};
    CColor selectedPhonemeColor{255, 255, 0, 255};
    CColor selectedLineColor{127, 127, 127, 255};
    CColor evenRowColor{0x46, 0x46, 0x46, 255};
    CColor oddRowColor{0x50, 0x50, 0x50, 255};
    // To clipboard, from clipboard, X-SAMPA, line up, line down; rectangles in the
    // parent's coordinates.
    std::array<CBitmap*, 5> buttonImages{};
    std::array<CRect, 5> buttonRects{};
};

class CPhonemeSequenceEditor : public IDataBrowser,
                               public tessiv::Vexa::CustomDataClient,
                               public tessiv::Vexa::SlotListener,
                               public CControlListener,
                               public CView {
public:
    static constexpr std::int32_t kTextType = 0x9073;
    static constexpr std::int32_t kXsampaType = 0x9074;
    static constexpr int kRows = 128;
    static constexpr std::size_t kTextLimit = 32255;
    static constexpr std::size_t kSelectedRowByte = 32727;
    static constexpr std::size_t kHiddenRowByte = 32717;
    static constexpr std::int32_t kSetValueMessage = 45323;
    enum ButtonTag { kToClipboard = 100, kFromClipboard, kXsampa, kLineUp, kLineDown };

    explicit CPhonemeSequenceEditor(const PhonemeEditorSettings& settings);
    ~CPhonemeSequenceEditor() override;

    void setDataBrowser(CDataBrowser* browser);
    void setLineColor(const CColor& color) { m_lineColor = color; }

    std::int32_t dbGetNumRows(CDataBrowser*) override { return kRows; }
    std::int32_t dbGetNumColumns(CDataBrowser*) override { return 2; }
    bool dbGetColumnDescription(std::int32_t column, CCoord& minWidth, CCoord& maxWidth, CDataBrowser*) override;
    CCoord dbGetCurrentColumnWidth(std::int32_t column, CDataBrowser*) override;
    void dbSetCurrentColumnWidth(std::int32_t column, const CCoord& width, CDataBrowser*) override;
    CCoord dbGetRowHeight(CDataBrowser*) override;
    bool dbGetLineWidthAndColor(CCoord& width, CColor& color, CDataBrowser*) override;
    void dbDrawHeader(CDrawContext* context, const CRect& size, std::int32_t column, std::int32_t flags,
                      CDataBrowser*) override;
    void dbDrawCell(CDrawContext* context, const CRect& size, std::int32_t row, std::int32_t column, std::int32_t flags,
                    CDataBrowser*) override;
    CMouseResult dbOnMouseDown(const CPoint& where, const CMouseButtons& buttons, std::int32_t row, std::int32_t column,
                               CDataBrowser* browser) override;
    CMouseResult dbOnMouseMoved(const CPoint&, const CMouseButtons&, std::int32_t, std::int32_t, CDataBrowser*) override
    {
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    CMouseResult dbOnMouseUp(const CPoint&, const CMouseButtons&, std::int32_t, std::int32_t, CDataBrowser*) override
    {
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    void dbCellTextChanged(std::int32_t row, std::int32_t column, const char* text, CDataBrowser*) override;
    void dbCellSetupTextEdit(std::int32_t row, std::int32_t column, CTextEdit* edit, CDataBrowser*) override;
    bool dbAdvanceNextFocus(bool reverse, CDataBrowser* browser) override;

    const std::string& getCustomDataKey() const override { return m_key; }
    void onCustomData(const tessiv::Vexa::CustomDataKey& key, uint32_t kind, int32_t argument) override;
    void slotChanged(EditorSlotState* state) override;

    void valueChanged(CControl* control) override;
    std::int32_t controlModifierClicked(CControl*, std::int32_t) override { return 1; }

    bool isDirty() const override;
    void draw(CDrawContext* context) override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseUp(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseMoved(CPoint& where, const CMouseButtons& buttons) override;
    void setScaleFactor(double factor) override;
    bool attached(CView* parent) override;
    bool isTypeOf(const char* className) const override;

    // For tests and the tree.
    const std::string& line(int row, bool xsampa = false) const
    {
        return (xsampa ? m_xsampaLines : m_textLines)[std::size_t(row & 127)];
    }
    int selectedRow() const { return m_selectedRow; }
    bool xsampaMode() const { return m_xsampaMode; }
    CViewContainerAttached* buttons() const { return m_buttons; }
    // The block text format: each line and "\n", trailing empty lines left out, at
    // least one line.
    static std::string joinLines(const std::array<std::string, kRows>& lines);

private:
    using Lines = std::array<std::string, kRows>;
    void selectRow(int row, std::uint32_t flags, bool makeVisible);
    void markRow(int row, std::uint32_t flags);
    tessiv::Vexa::CustomData* shownBlock() const { return m_xsampaMode ? m_xsampaBlock : m_textBlock; }
    Lines& shownLines() { return m_xsampaMode ? m_xsampaLines : m_textLines; }
    void writeBlock(tessiv::Vexa::CustomData* block, const std::string& text);
    static void coverRowBytes(tessiv::Vexa::CustomData* block);
    void runPendingLayout();
    void moveLine(int direction);

    PhonemeEditorSettings m_settings;
    struct Column {
        double width = 0, minWidth = 0, maxWidth = 0;
    };
    std::array<Column, 2> m_columns;
    tessiv::Vexa::CustomData* m_textBlock = nullptr;
    Lines m_textLines;
    tessiv::Vexa::CustomData* m_xsampaBlock = nullptr;
    Lines m_xsampaLines;
    std::string m_key;
    bool m_layoutPending = false;
    bool m_needsRedraw = false;
    bool m_keepSelectionOnLayout = true;
    CDataBrowser* m_browser = nullptr;
    CViewContainerAttached* m_buttons = nullptr;
    bool m_xsampaMode = false;
    std::uint64_t m_rowValueTarget = 0;
    CColor m_lineColor{0, 0, 0, 0};
    double m_rowHeight = 18;
    int m_selectedRow = 0;
    double m_columnWidthBase = 32, m_scrollbarWidth = 16, m_rowHeightBase = 18;
};
