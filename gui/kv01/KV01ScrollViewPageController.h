// Pages for horizontally scrolling views: each page is one view width of the scrolled
// area. Previous and next buttons (or one cycling button) move every attached scroll
// view together; the current page's name shows in a label, a menu or a text field,
// and with circleEdit a double click on the small circle renames the page in place.
// The controller's own controls' changes are passed on to the editor.
#pragma once

#include "CControl.h"
#include "CScrollView.h"
#include "CViewContainer.h"

#include <string>
#include <vector>

class CBitmap;
class CFontDesc;
class CKickButton;
class CTextEdit;
class CTextLabel;
class COptionMenu2;
class KV01ScrollViewPageController;

struct KV01ScrollViewPageControllerSettings {
    CFrame* frame = nullptr;
    CRect size;
    CColor backgroundColor{255, 255, 255, 0};
    CColor backgroundColorDisabled{255, 255, 255, 0};
    CColor frameColor{255, 255, 255, 0};
    bool frameDraw = false;
    int32_t type = 0;
    CBitmap* image1 = nullptr;
    CBitmap* image1Disabled = nullptr;
    CBitmap* image1Hover = nullptr;
    CBitmap* image2 = nullptr;
    CBitmap* image2Disabled = nullptr;
    CBitmap* image2Hover = nullptr;
    std::string scrollViewName;
    std::vector<std::string> scrollViewNames;
    std::vector<std::string> pageNames;
    bool showPageName = false;
    int32_t showPageNameType = 0;
    bool showPageNameCheckCurrentValue = false;
    CColor fontColor{255, 255, 255, 0};
    CFontDesc* font = nullptr;
    bool circleEdit = false;
    CColor circleEditColor{255, 255, 255, 0};
    double highlightLuminance = 0;
};

class KV01ScrollViewPageControllerListener {
public:
    virtual ~KV01ScrollViewPageControllerListener() = default;
    virtual void pageControllerDeleted(KV01ScrollViewPageController* controller) = 0;
};

class KV01ScrollViewPageController : public CViewContainer, public CControlListener {
public:
    enum { kPreviousTag = 10, kNextTag = 11 };

    KV01ScrollViewPageController(const KV01ScrollViewPageControllerSettings& settings, CControlListener* editor);
    ~KV01ScrollViewPageController() override;

    std::int32_t notify(CBaseObject* sender, CMessage message) override;
    void drawRect(CDrawContext* context, const CRect& updateRect) override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    bool isTypeOf(const char* className) const override;
    void setScaleFactor(double factor) override;
    void valueChanged(CControl* control) override;

    void setName(const std::string& name) { m_name = name; }
    const std::string& getName() const { return m_name; }
    const std::string& getScrollViewName() const { return m_settings.scrollViewName; }
    bool containsScrollViewName(const std::string& name) const;
    void addScrollView(CScrollView* view);
    const std::vector<CScrollView*>& getScrollViews() const { return m_scrollViews; }

    int64_t getPage() const { return m_page; }
    // Clamped to 0 … lastPage.
    void setPage(int64_t page);
    int64_t getLastPage() const { return m_lastPage; }
    std::vector<std::string> getPageNames() const { return m_currentPageNames; }
    void setPageNames(const std::vector<std::string>& names);
    // Only names the user can change go into the saved GUI state.
    bool hasEditablePageNames() const { return m_pageNameEdit || m_settings.circleEdit; }
    void setListener(KV01ScrollViewPageControllerListener* listener) { m_listener = listener; }

    CKickButton* getPreviousButton() const { return m_previousButton; }
    CKickButton* getNextButton() const { return m_nextButton; }
    CTextLabel* getPageNameLabel() const { return m_pageNameLabel; }
    COptionMenu2* getPageMenu() const { return m_pageMenu; }
    CTextEdit* getPageNameEdit() const { return m_pageNameEdit; }
    CTextEdit* getInlineEdit() const { return m_inlineEdit; }
    const KV01ScrollViewPageControllerSettings& getSettings() const { return m_settings; }

private:
    void moveViews();
    void updatePageNameControl();
    void disable(CControl* button);
    std::string currentPageName() const;
    void setCurrentPageName(const std::string& text);

    KV01ScrollViewPageControllerSettings m_settings;
    std::vector<std::string> m_currentPageNames;
    std::vector<CScrollView*> m_scrollViews;
    // Signed: an area narrower than its view has no page but 0.
    int64_t m_page = 0;
    int64_t m_lastPage = 0;
    CKickButton* m_previousButton = nullptr;
    CKickButton* m_nextButton = nullptr;
    CTextLabel* m_pageNameLabel = nullptr;
    COptionMenu2* m_pageMenu = nullptr;
    CTextEdit* m_pageNameEdit = nullptr;
    CTextEdit* m_inlineEdit = nullptr;
    CRect m_circleRect;
    CRect m_scaledCircleRect;
    CControlListener* m_editorListener;
    KV01ScrollViewPageControllerListener* m_listener = nullptr;
    std::string m_name;
};
