// Collapsible panels stacked in a vertically scrolling area.
//
// A KV01ExpandingView takes its state from its expand control's value and, per state,
// shows another state view or takes another size; it tells its container whenever it
// changes size or visibility. KV01ExpandingViewsContainer lays its panels out as a
// stack of the visible ones (numColumns 0 or negative) or in a grid of numColumns
// columns, and is a VisibilityBase: its controllers drive its panels' rules only.
// KV01ExpandingViewsContainer01 arranges registered views (step editors) three to a
// row when one of them asks. All of it runs on the user-interface thread.
#pragma once

#include "CControl.h"
#include "CScrollView.h"
#include "CViewContainer.h"
#include "VisibilityContainer.h"

#include <map>
#include <string>
#include <vector>

struct KV01ExpandingViewsSettings {
    double rect[4] = {};
    CFrame* frame = nullptr;
    CColor backgroundColor{255, 255, 255, 0};
    // The scroll view inside the container.
    double scrollArea[4] = {};
    int32_t scrollbarSize = 8;
    CColor scrollbarColor{255, 255, 255, 255};
    CColor scrollbarFrameColor{255, 255, 255, 0};
    CColor scrollbarBackgroundColor{255, 255, 255, 0};
    int32_t numColumns = 0;
    double marginX = 0;
    double marginY = 0;
    std::string name;
};

// The first eight fields of the above.
struct KV01ExpandingViews01Settings {
    double rect[4] = {};
    CFrame* frame = nullptr;
    CColor backgroundColor{255, 255, 255, 0};
    double scrollArea[4] = {};
    int32_t scrollbarSize = 8;
    CColor scrollbarColor{255, 255, 255, 255};
    CColor scrollbarFrameColor{255, 255, 255, 0};
    CColor scrollbarBackgroundColor{255, 255, 255, 0};
};

class KV01ExpandingView;

class KV01ExpandingViewSizeChangeListener {
public:
    virtual ~KV01ExpandingViewSizeChangeListener() = default;
    virtual void viewSizeChanged(KV01ExpandingView* panel) = 0;
};

class KV01ExpandingView : public CViewContainer, public CControlListener {
public:
    // forward: the editor, which hears the expand control's edits; may be null.
    KV01ExpandingView(const CRect& size, CFrame* frame, CControlListener* forward);
    // The panel owns its state views; the shown one goes with the children.
    ~KV01ExpandingView() override;

    void setVisible(bool visible) override;
    bool isTypeOf(const char* className) const override;
    void setScaleFactor(double factor) override;

    // The panel becomes the control's listener and value listener.
    void setExpandControl(CControl* control);
    // The first view or size of a state stays.
    void addExpandedView(int32_t state, CViewContainer* view);
    void setExpandedViewSize(int32_t state, const CRect& size);
    void setSizeChangeListener(KV01ExpandingViewSizeChangeListener* listener) { m_sizeListener = listener; }
    int32_t getViewState() const { return m_viewState; }
    void setViewState(int32_t state);
    void updateViewState(CControl* control);

    // CControlListener: edits of the expand control reach the editor as whole gestures.
    void valueChanged(CControl* control) override;
    void controlBeginEdit(CControl* control) override;
    void controlEndEdit(CControl* control) override;
    void controlLearnSelect(CControl* control, std::int32_t flag) override;

    CControlListener* getListener() const { return m_forward; }
    CControl* getExpandControl() const { return m_expandControl; }
    CViewContainer* getCurrentView() const { return m_currentView; }
    const std::map<int32_t, CViewContainer*>& getExpandedViews() const { return m_expandedViews; }
    const std::map<int32_t, CRect>& getExpandedViewSizes() const { return m_expandedViewSizes; }

private:
    // Value changes made by a program (setValue) arrive here, not as edits.
    struct ValueWatch : CControlValueListener {
        KV01ExpandingView* panel = nullptr;
        void valueChanged(CControl* control) override
        {
            if (control == panel->m_expandControl)
                panel->updateViewState(control);
        }
    };

    std::map<int32_t, CViewContainer*> m_expandedViews;
    std::map<int32_t, CRect> m_expandedViewSizes;
    CControl* m_expandControl = nullptr;
    CViewContainer* m_currentView = nullptr;
    KV01ExpandingViewSizeChangeListener* m_sizeListener = nullptr;
    CRect m_baseSize;
    CControlListener* m_forward;
    int32_t m_viewState = 0;
    ValueWatch m_valueWatch;
};

class KV01ExpandingViewsContainer : public CViewContainer,
                                    public KV01ExpandingViewSizeChangeListener,
                                    public CControlListener,
                                    public CControlValueListener,
                                    public VisibilityBase {
public:
    explicit KV01ExpandingViewsContainer(const KV01ExpandingViewsSettings& settings);

    bool isTypeOf(const char* className) const override;

    // Once each; the panel goes into the scroll view and the content grows to hold it.
    void addExpandingView(KV01ExpandingView* panel);
    // Out of the scroll view, not released.
    void removeExpandingView(KV01ExpandingView* panel);
    void layoutViews();
    void viewSizeChanged(KV01ExpandingView*) override { layoutViews(); }
    // Panel states in panel order; setViewStates applies as many as there are panels.
    void getViewStates(std::vector<int32_t>& states) const;
    void setViewStates(const std::vector<int32_t>& states);

    // A controller here drives the rules and sends nothing else.
    void valueChanged(CControl* control) override;
    void modValueChanged(CControl* control) override;
    void attachController(CControl* control, const std::string& name) override;

    const KV01ExpandingViewsSettings& getSettings() const { return m_settings; }
    const std::vector<KV01ExpandingView*>& getPanels() const { return m_panels; }
    CScrollView* getScrollView() const { return m_scrollView; }

private:
    void layoutStack(const CRect& start);
    void layoutGrid(const CRect& start, int32_t columns);

    KV01ExpandingViewsSettings m_settings;
    CScrollView* m_scrollView = nullptr;
    std::vector<KV01ExpandingView*> m_panels;
};

class KV01ExpandingViewsContainer01 : public CViewContainer {
public:
    explicit KV01ExpandingViewsContainer01(const KV01ExpandingViews01Settings& settings);

    bool isTypeOf(const char* className) const override;

    // Once each, into the scroll view; no layout until asked.
    void addChildView(CView* view);
    void removeChildView(CView* view);
    // Three to a row, 20 apart, rows 10 below the tallest of the row above.
    void layoutViews();

    const KV01ExpandingViews01Settings& getSettings() const { return m_settings; }
    CScrollView* getScrollView() const { return m_scrollView; }
    const std::vector<CView*>& getChildViews() const { return m_childViews; }

private:
    KV01ExpandingViews01Settings m_settings;
    CScrollView* m_scrollView = nullptr;
    std::vector<CView*> m_childViews;
    CRect m_contentRect;
};
