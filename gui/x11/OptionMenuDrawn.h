// OptionMenuDrawn: the popup list of an option menu (COptionMenu) or a list menu
// (COptionMenu1), drawn as the rows of a CDataBrowser that is a child and a popup
// view of the frame. It is the browser's data source: it draws each entry (title,
// check mark, separator, sub-menu arrow, hover), opens a nested popup while the
// mouse is over an entry with a sub-menu, and hands a released-on entry to the menu
// that opened it. Exactly one of the two menu pointers is set. The top popup can take
// the frame's keys: Up and Down move the highlight, Right or Return opens a sub-menu,
// Left closes it, Return chooses, Escape closes without a choice.
#pragma once

#include "CDataBrowser.h"
#include "CFrame.h"

class CFontDesc;
class COptionMenu;
class COptionMenu1;

// Where a popup goes in a frame of the given size: its top-left at the anchor; to the
// left of the alternative anchor when it would cross the right edge (or when forced);
// then moved left and up as far as it takes to stay inside. Rows taller than the frame
// show as many whole rows as fit, with a vertical bar. Anchors in frame coordinates.
struct PopupPlacement {
    CRect rect;
    bool leftwards = false;
    bool scrolls = false;
    std::int32_t visibleRows = 0;
};
PopupPlacement placePopup(const CPoint& frameSize, const CPoint& anchor, const CPoint* alternative, bool forceAlternative,
                          CCoord columnWidth, CCoord rowHeight, std::int32_t rows, CCoord scrollbarWidth);

class OptionMenuDrawn : public IDataBrowser, public IKeyboardHook {
public:
    // position (0,0): at the top-left of `anchor` (the shown menu when null);
    // otherwise a frame position. alternative (0,0): never leftwards.
    OptionMenuDrawn(COptionMenu* menu, COptionMenu1* listMenu, CFrame* frame, const CPoint& position,
                    const CPoint& alternative, bool forceAlternative, CView* anchor = nullptr);
    ~OptionMenuDrawn() override;

    // The frame's keys come to this popup until it closes.
    void takeKeys();
    std::int32_t onKeyDown(const CKeyCode& key) override;
    std::int32_t onKeyUp(const CKeyCode&) override { return 1; }

    void setMenu(COptionMenu* ownerMenu, COptionMenu1* ownerControl);
    // Frame coordinates; open sub-popups count.
    bool containsPoint(const CPoint& where) const;
    // Takes the popup and its sub-popups out of the frame at once and frees them once
    // the event being dispatched has returned: the choice comes from the popup's own
    // mouse-up, with its views still on the stack. popup becomes null.
    static void close(OptionMenuDrawn*& popup);

    std::int32_t dbGetNumRows(CDataBrowser* browser) override;
    std::int32_t dbGetNumColumns(CDataBrowser* browser) override;
    CCoord dbGetCurrentColumnWidth(std::int32_t column, CDataBrowser* browser) override;
    CCoord dbGetRowHeight(CDataBrowser* browser) override;
    void dbDrawHeader(CDrawContext*, const CRect&, std::int32_t, std::int32_t, CDataBrowser*) override {}
    void dbDrawCell(CDrawContext* context, const CRect& size, std::int32_t row, std::int32_t column, std::int32_t flags,
                    CDataBrowser* browser) override;
    CMouseResult dbOnMouseDown(const CPoint& where, const CMouseButtons& buttons, std::int32_t row, std::int32_t column,
                               CDataBrowser* browser) override;
    CMouseResult dbOnMouseMoved(const CPoint& where, const CMouseButtons& buttons, std::int32_t row, std::int32_t column,
                                CDataBrowser* browser) override;
    CMouseResult dbOnMouseUp(const CPoint& where, const CMouseButtons& buttons, std::int32_t row, std::int32_t column,
                             CDataBrowser* browser) override;

    void drawCell(CDrawContext* context, const CRect& size, std::int32_t row);
    CDataBrowser* getBrowser() const { return browser; }
    OptionMenuDrawn* getSubMenu() const { return subMenu; }
    std::int32_t getHoveredRow() const { return hoveredRow; }
    bool isOpenedLeftwards() const { return openedLeftwards; }
    CFrame* getFrame() const { return frame; }
    CFontDesc* getFont() const { return font; }

private:
    struct Entry;
    bool entryAt(std::int32_t row, Entry& entry) const;
    bool selectable(std::int32_t row) const;
    std::int32_t currentRow() const;
    // The innermost open level that the keys act on.
    OptionMenuDrawn* keyLevel();
    void hoverRow(std::int32_t row);
    void openSubMenu(std::int32_t row);
    void choose(std::int32_t row);
    void cancel();
    std::int32_t entryCount() const;
    CView* shownView() const;
    // Off the frame's children and popup list, sub-popups first.
    void detach();

    COptionMenu* menu;
    COptionMenu* ownerMenu = nullptr;
    COptionMenu1* listMenu;
    COptionMenu1* ownerControl = nullptr;
    CDataBrowser* browser = nullptr;
    double width = 0;
    std::int32_t hoveredRow = -1;
    // Rows the popup shows at once; fewer than its entries when it scrolls.
    std::int32_t visibleRows = 0;
    OptionMenuDrawn* subMenu = nullptr;
    CFrame* frame;
    bool openedLeftwards = false;
    CFontDesc* font = nullptr;
    double zoom = 1.0;
    bool detached = false;
    bool keysTaken = false;
};
