// CTabView: shows one of several views (tabs) at a time, chosen by a row or column of
// CTabButtons kept in a button container (the tab view's first child). The selected
// tab's view is the tab view's other child; a tab entry holds the reference to its
// view while the tab is not shown. The tab view is its buttons' listener.
#pragma once

#include "COnOffButton.h"
#include "CViewContainer.h"

class CFontDesc;

class CTabButton : public COnOffButton {
public:
    CTabButton(const CRect& size, CControlListener* listener, std::int64_t tag, CBitmap* background, const char* caption);
    ~CTabButton() override;

    void draw(CDrawContext* context) override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    void onDragEnter(CDragContainer* drag, const CPoint& where) override;
    bool isTypeOf(const char* className) const override;
    CBitmap* getDrawBackground() const override;

    void setHighlight(CBitmap* bitmap);
    void setCaptionFont(CFontDesc* font);
    void setCaptionColors(const CColor& selected, const CColor& deselected);
    const char* getCaption() const { return caption.empty() && !hasCaption ? nullptr : caption.c_str(); }

private:
    std::string caption;
    bool hasCaption = false;
    CFontDesc* font;
    CColor selectedColor{0, 0, 0, 255};
    CColor deselectedColor{90, 90, 90, 255};
    CBitmap* highlight = nullptr;
};

class CTabChildView : public CBaseObject {
public:
    CTabChildView(CView* view, CTabButton* button) : view(view), button(button) {}
    ~CTabChildView() override
    {
        if (view)
            view->dropReference();
    }
    CView* view;
    CTabChildView* previous = nullptr;
    CTabChildView* next = nullptr;
    CTabButton* button;
};

class CTabView : public CViewContainer, public CControlListener {
public:
    enum { kPositionLeft = 0, kPositionRight, kPositionTop, kPositionBottom };
    enum { kAlignCenter = 0, kAlignStart, kAlignEnd };

    CTabView(const CRect& size, CFrame* frame, CBitmap* tabBitmap, CBitmap* background = nullptr,
             std::int32_t tabPosition = kPositionTop, CBitmap* highlight = nullptr);
    CTabView(const CRect& size, CFrame* frame, const CRect& tabSize, CBitmap* background = nullptr,
             std::int32_t tabPosition = kPositionTop);
    ~CTabView() override;

    void setViewSize(const CRect& rect, bool invalidate = true) override;
    bool isTypeOf(const char* className) const override;
    void setScaleFactor(double factor) override;
    void valueChanged(CControl* control) override;

    // The view comes with its creator's reference, which the tab keeps.
    bool addTab(CView* view, CTabButton* button);
    bool addTab(CView* view, const char* caption = nullptr, CBitmap* tabBitmap = nullptr, CBitmap* highlight = nullptr);
    bool addTab(CView* view, CBitmap* onBitmap, CBitmap* offBitmap);
    bool removeTab(CView* view);
    bool removeAllTabs();
    bool selectTab(std::int32_t index);
    std::int32_t getCurrentTab() const { return currentTab; }
    std::int32_t getNumberOfTabs() const { return numberOfChilds; }
    void setMargin(double m) { margin = m; }
    void alignTabs(std::int32_t alignment = kAlignCenter);
    CRect& getTabViewSize(CRect& rect) const;
    void setTabFontAndColors(CFontDesc* font, const CColor& selected, const CColor& deselected);
    // A copy of the font at that size.
    void setTabFontAndColors(CFontDesc* font, const CColor& selected, const CColor& deselected, double size);
    CViewContainer* getButtonContainer() const;

private:
    void setCurrentChild(CTabChildView* child);
    CTabChildView* entryAt(std::int32_t index) const;
    CCoord tabWidth() const { return tabSize.getWidth(); }
    CCoord tabHeight() const { return tabSize.getHeight() / 2; }

    std::int32_t numberOfChilds = 0;
    std::int32_t currentTab = -1;
    std::int32_t tabPosition;
    CRect tabSize;
    CRect unscaledTabSize;
    CBitmap* tabBitmap = nullptr;
    CBitmap* highlightBitmap = nullptr;
    CTabChildView* firstChild = nullptr;
    CTabChildView* lastChild = nullptr;
    CTabChildView* currentChild = nullptr;
    std::int32_t alignment = kAlignCenter;
    double margin = 0;
};
