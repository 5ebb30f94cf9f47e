// COptionMenu1Wrapper: a parameter display that shows the entry chosen last in a
// list menu and opens the menu on a click. The choice is kept as a path through the
// sub-menus (names joined by '/', and the sub-menu ordinals with the entry index),
// so the arrow keys and two optional arrow buttons step across sub-menus and a
// '/'-separated path finds an entry again. The menu is not owned.
#pragma once

#include "COptionMenu1.h"
#include "CParamDisplay.h"

#include <string>
#include <vector>

class CViewContainerAttached;

// Any control that can tell the tag of the entry chosen last.
class OptionWrapper {
public:
    virtual ~OptionWrapper() = default;
    virtual std::int32_t getLastTag() = 0;
};

// Set while a wrapper with preventIdle opens its menu; the editor's idle skips its work.
extern bool menuIdleSuspended;

class COptionMenu1Wrapper : public CParamDisplay, public CControlListener, public OptionWrapper {
public:
    enum { kPrevTag = 10, kNextTag = 11 };

    // layout 0: both arrows stacked at the right; 1: side by side at the right;
    // 2: previous at the left, next at the right; other: no arrows.
    COptionMenu1Wrapper(const CRect& size, CControlListener* listener, std::int64_t tag, COptionMenu1* menu,
                        bool arrowKeys = false, CCoord arrowSpacing = 0, double arrowTolerance = 0,
                        CBitmap* prevBitmap = nullptr, CBitmap* nextBitmap = nullptr, CBitmap* background = nullptr,
                        std::int32_t arrowLayout = 0, std::int32_t style = 0, bool sendToArrows = false);
    ~COptionMenu1Wrapper() override;

    void draw(CDrawContext* context) override;
    void drawBoundaries(CDrawContext* context, const CRect& updateRect, std::int32_t mode) override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseUp(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseMoved(CPoint& where, const CMouseButtons& buttons) override;
    std::int32_t onKeyDown(CKeyCode& key) override;
    std::int32_t onKeyUp(CKeyCode&) override { return -1; }
    bool isTypeOf(const char* className) const override;
    void setScaleFactor(double factor) override;
    bool attached(CView* parent) override;
    bool removed(CView* parent) override;

    std::int32_t getLastTag() override { return lastTag; }
    // Makes entry x of menu (this wrapper's menu or one of its sub-menus) the choice
    // and tells the listener.
    virtual void selectEntry(COptionMenu1* menu, float x);
    // The arrow buttons.
    void valueChanged(CControl* control) override;
    virtual void setPreventIdle(bool on) { preventIdle = on; }
    virtual void setFolderMode(bool on) { folderMode = on; }
    virtual bool getFolderMode() const { return folderMode; }

    COptionMenu1* getMenu() const { return menu; }
    void setMenu(COptionMenu1* m) { menu = m; }
    // The entry of a '/'-separated path becomes the current path; nothing is chosen.
    bool selectPath(const std::string& path);
    // The editor's text is shown in place of the chosen entry's title.
    void setCurrentPath(const std::string& text);
    void resetDisplay();
    void setMaxChars(unsigned count) { maxChars = count; }
    unsigned getMaxChars() const { return maxChars; }

    const std::string& getPath() const { return path; }
    const std::vector<std::int32_t>& getIndexPath() const { return indexPath; }
    std::int32_t getLastIndex() const { return lastIndex; }
    const std::string& getDisplayText() const { return displayText; }
    // What draw shows.
    std::string shownText() const;
    bool getPreventIdle() const { return preventIdle; }
    CViewContainerAttached* getPrevContainer() const { return prevContainer; }
    CViewContainerAttached* getNextContainer() const { return nextContainer; }
    double getArrowMargin() const { return arrowMargin; }

    // For the editor's tree file: the shown text, the path and the last tag, the menu's
    // entries as title:tag (a sub-menu's in braces after it), and where an open popup
    // and its open sub-popup lie.
    std::string describe() const;

    // The wrapper that opened its menu last; the menu tells it of the choice.
    static COptionMenu1Wrapper* currentWrapper();

    struct Position {
        COptionMenu1* menu = nullptr;
        std::int32_t index = -1;
    };
    // The selectable entry after (or, with step -1, before) the current one, across
    // sub-menus and around the ends; index -1 when there is none.
    Position neighbour(int step) const;

protected:
    Position resolveIndexPath() const;
    static Position findNext(COptionMenu1* menu, std::int32_t i);
    static Position findPrevious(COptionMenu1* menu, std::int32_t i);
    // The press offered to the arrow containers; not handled when none takes it.
    CMouseResult offerToArrows(CPoint& where, const CMouseButtons& buttons, bool release);
    void markPath();

    COptionMenu1* menu;
    std::vector<std::int32_t> indexPath;
    std::string path;
    CViewContainerAttached* prevContainer = nullptr;
    CViewContainerAttached* nextContainer = nullptr;
    std::int32_t lastIndex = 0;
    std::int32_t lastTag = 0;
    std::int32_t lastButtons = kRButton;
    std::string displayText;
    std::string pathText;
    std::string folderText;
    std::string pathFolderText;
    bool setFromPath = false;
    unsigned maxChars = 0;
    bool arrowKeys;
    bool preventIdle = false;
    double arrowMargin;
    double baseArrowMargin;
    bool sendToArrows;
    bool folderMode = false;
};
