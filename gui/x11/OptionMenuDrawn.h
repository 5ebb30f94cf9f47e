// OptionMenuDrawn: the popup list of an option menu (COptionMenu) or a list menu
// (COptionMenu1), drawn as the rows of a CDataBrowser that is a child and a popup
// view of the frame. It is the browser's data source: it draws each entry (title,
// check mark, separator, sub-menu arrow, hover), opens a nested popup while the
// mouse is over an entry with a sub-menu, and hands a released-on entry to the menu
// that opened it. Exactly one of the two menu pointers is set.
#pragma once

#include "CDataBrowser.h"

class CFontDesc;
class COptionMenu;
class COptionMenu1;

class OptionMenuDrawn : public IDataBrowser {
public:
    // position (0,0): at the menu's top-left; alternative (0,0): never leftwards.
    OptionMenuDrawn(COptionMenu* menu, COptionMenu1* listMenu, CFrame* frame, const CPoint& position,
                    const CPoint& alternative, bool forceAlternative);
    ~OptionMenuDrawn() override;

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
    OptionMenuDrawn* subMenu = nullptr;
    CFrame* frame;
    bool openedLeftwards = false;
    CFontDesc* font = nullptr;
    bool ownsFont = false;
    double zoom = 1.0;
    bool detached = false;
};
