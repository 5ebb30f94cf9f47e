// CDataBrowser: a scrolling table whose rows and columns come from an IDataBrowser.
// Cells are drawn by a CDataBrowserView inside the scroll container; an optional
// header (CDataBrowserHeader) sits above it in a container of its own, follows
// horizontal scrolling, and resizes columns by dragging their right border.
// One row is selected (-1 none); Up and Down move it; beginTextEdit edits one
// cell in place with a CTextEdit and reports a changed text to the data source.
#pragma once

#include "CScrollView.h"

// The interface below and the browser refer to each other, so the browser is declared ahead.
// Pointers to it are enough here and need no complete type.
class CDataBrowser;
class CFontDesc;
class CTextEdit;

// A source must supply the counts, widths, row height and both drawing calls. The remaining
// methods have defaults that give a plain table: no resizing, no grid lines, no notifications.
// Each call passes the browser, so one source can serve several and tell them apart.
class IDataBrowser {
public:
    virtual ~IDataBrowser() = default;
    virtual std::int32_t dbGetNumRows(CDataBrowser* browser) = 0;
    virtual std::int32_t dbGetNumColumns(CDataBrowser* browser) = 0;
    // True when the column can be resized between the two widths.
    virtual bool dbGetColumnDescription(std::int32_t, CCoord&, CCoord&, CDataBrowser*) { return false; }
    // Reading the width is mandatory while storing it has an empty default. A source that reports
    // a column as resizable must also override dbSetCurrentColumnWidth, or the new width is lost.
    virtual CCoord dbGetCurrentColumnWidth(std::int32_t column, CDataBrowser* browser) = 0;
    virtual void dbSetCurrentColumnWidth(std::int32_t, const CCoord&, CDataBrowser*) {}
    // There is no row argument: one height holds for the whole table.
    virtual CCoord dbGetRowHeight(CDataBrowser* browser) = 0;
    // The default returns false and leaves both references as the caller set them, so the caller's
    // starting values must be usable without a line.
    virtual bool dbGetLineWidthAndColor(CCoord&, CColor&, CDataBrowser*) { return false; }
    virtual void dbDrawHeader(CDrawContext* context, const CRect& size, std::int32_t column, std::int32_t flags,
                              CDataBrowser* browser) = 0;
    // flags 2: the row is selected.
    virtual void dbDrawCell(CDrawContext* context, const CRect& size, std::int32_t row, std::int32_t column, std::int32_t flags,
                            CDataBrowser* browser) = 0;
    // The row is not bounded by the row count: check it.
    virtual CMouseResult dbOnMouseDown(const CPoint&, const CMouseButtons&, std::int32_t, std::int32_t, CDataBrowser*)
    {
        // The default consumes the click and asks for no further events. A source that wants to
        // follow a drag must override this method too, not just the moved and up handlers.
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    virtual CMouseResult dbOnMouseMoved(const CPoint&, const CMouseButtons&, std::int32_t, std::int32_t, CDataBrowser*)
    {
        return kMouseEventNotHandled;
    }
    virtual CMouseResult dbOnMouseUp(const CPoint&, const CMouseButtons&, std::int32_t, std::int32_t, CDataBrowser*)
    {
        return kMouseEventNotHandled;
    }
    virtual void dbSelectionChanged(CDataBrowser*) {}
    virtual void dbCellTextChanged(std::int32_t, std::int32_t, const char*, CDataBrowser*) {}
    virtual void dbCellSetupTextEdit(std::int32_t, std::int32_t, CTextEdit*, CDataBrowser*) {}
    virtual bool dbAdvanceNextFocus(bool, CDataBrowser*) { return false; }
};

// Pitches shared by the cells and the header.
struct DataBrowserMetrics {
    // Zero width and zero pitches are the state before the constructor has asked the source.
    CCoord lineWidth = 0;
    CColor lineColor{0, 0, 0, 255};
    CCoord rowPitch = 0;
    std::int32_t rows = 0;
    std::int32_t columns = 0;
    // The fields are plain copies with no link back to the source. An instance kept across a
    // change of row count or row height goes stale, so build a new one after such a change.
    DataBrowserMetrics(IDataBrowser* source, CDataBrowser* browser, std::int32_t style);
    // Widths differ by column and are not stored in the struct, which is why the source is passed
    // in again here.
    CCoord columnPitch(IDataBrowser* source, CDataBrowser* browser, std::int32_t column, std::int32_t style) const;
};

class CDataBrowserView : public CView {
public:
    CDataBrowserView(const CRect& size, IDataBrowser* source, CDataBrowser* browser, std::int32_t style);
    ~CDataBrowserView() override;

    void draw(CDrawContext* context) override;
    void drawRect(CDrawContext* context, const CRect& updateRect) override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseUp(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseEntered(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseMoved(CPoint& where, const CMouseButtons& buttons) override;
    std::int32_t onKeyDown(CKeyCode& key) override;

    // The position comes back through the two references, and the result tells whether they may be
    // used.
    bool getCell(const CPoint& where, std::int32_t& row, std::int32_t& column) const;
    CRect getRowRect(std::int32_t row) const;
    void invalidateRow(std::int32_t row);

private:
    IDataBrowser* m_source;
    CDataBrowser* m_browser;
    // Fixed at construction: the class declares no setter, so a different style needs a new view.
    std::int32_t m_style;
    CFontDesc* m_font;
};

class CDataBrowserHeader : public CView {
public:
    CDataBrowserHeader(const CRect& size, IDataBrowser* source, CDataBrowser* browser, std::int32_t style);
    ~CDataBrowserHeader() override;

    void draw(CDrawContext* context) override;
    void drawRect(CDrawContext* context, const CRect& updateRect) override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseUp(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseMoved(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseExited(CPoint& where, const CMouseButtons& buttons) override;

    std::int32_t getColumnAtBorder(const CPoint& where) const;

private:
    // The two widths are filled in as by dbGetColumnDescription, so read them only after a true
    // result.
    bool resizable(std::int32_t column, CCoord& minWidth, CCoord& maxWidth) const;

    IDataBrowser* m_source;
    CDataBrowser* m_browser;
    std::int32_t m_style;
    CFontDesc* m_font;
    CPoint m_mouseDownPoint;
    // -1 means that no column is being dragged; 0 cannot serve, being the first column.
    std::int32_t m_draggedColumn = -1;
    CCoord m_startWidth = 0;
};

class CDataBrowser : public CScrollView {
public:
    // Separate bits that can be combined: row lines with a header are 0x10 | 0x40 = 0x50. The
    // default style 0 has none of them.
    enum { kDrawRowLines = 0x10, kDrawColumnLines = 0x20, kDrawHeader = 0x40 };

    CDataBrowser(const CRect& size, CFrame* frame, IDataBrowser* source, std::int32_t style = 0, CBitmap* background = nullptr,
                 CCoord scrollbarWidth = 16);
    ~CDataBrowser() override;

    std::int32_t notify(CBaseObject* sender, CMessage message) override;
    bool attached(CView* parent) override;
    bool advanceNextFocusView(CView* current, bool reverse = false) override;
    bool isTypeOf(const char* className) const override;
    void valueChanged(CControl* control) override;

    virtual void recalculateLayout(bool keepSelection = false);
    virtual void invalidateRow(std::int32_t row);
    virtual void redrawRow(std::int32_t row);
    virtual void makeRowVisible(std::int32_t row);
    // In the data view's own coordinates.
    virtual CRect getCellBounds(std::int32_t row, std::int32_t column);
    virtual std::int32_t getSelectedRow() const { return m_selectedRow; }
    virtual void setSelectedRow(std::int32_t row, bool makeVisible = false);
    virtual void beginTextEdit(std::int32_t row, std::int32_t column, const char* text);

    IDataBrowser* getDataSource() const { return m_source; }
    CDataBrowserView* getDataView() const { return m_view; }
    // Null for a browser without a header, so test the result before using it.
    CDataBrowserHeader* getHeader() const { return m_header; }
    CTextEdit* getTextEdit() const { return m_textEdit; }

private:
    IDataBrowser* m_source;
    // IDataBrowser does not derive from CBaseObject, so a second pointer is needed to treat the
    // source as one.
    CBaseObject* m_sourceObject;
    CDataBrowserView* m_view = nullptr;
    CDataBrowserHeader* m_header = nullptr;
    CViewContainer* m_headerContainer = nullptr;
    std::int32_t m_selectedRow = -1;
    // Null until an editor exists; callers of getTextEdit must allow for that.
    CTextEdit* m_textEdit = nullptr;
};
