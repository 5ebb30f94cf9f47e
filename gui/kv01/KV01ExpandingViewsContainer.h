// STAND-IN until U10
// Collapsible panels in a scrollable area: the container and its panels record what
// their builder hands them (settings, panels, expand controls, expanded views and
// sizes, layout calls) and lay nothing out yet.
#pragma once

#include "CControl.h"
#include "CViewContainer.h"
#include "VisibilityContainer.h"

#include <map>
#include <string>
#include <vector>

struct KV01ExpandingViewsSettings {
    double rect[4] = {};
    CFrame* frame = nullptr;
    CColor backgroundColor{255, 255, 255, 0};
    // Top 0 and 10 pixels narrower than the element.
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

class KV01ExpandingView : public CViewContainer {
public:
    KV01ExpandingView(const CRect& size, CFrame* frame, CControlListener* listener)
        : CViewContainer(size, frame), m_listener(listener)
    {
    }
    // The expanded views it holds; it owns them.
    ~KV01ExpandingView() override
    {
        for (auto& [state, view] : m_expanded)
            view->dropReference();
    }

    void setExpandControl(CControl* control) { m_expandControl = control; }
    void addExpandedView(int32_t state, CViewContainer* view)
    {
        if (auto old = m_expanded.find(state); old != m_expanded.end())
            old->second->dropReference();
        m_expanded[state] = view;
    }
    void setExpandedViewSize(int32_t state, const CRect& size) { m_sizes[state] = size; }

    CControlListener* getListener() const { return m_listener; }
    CControl* getExpandControl() const { return m_expandControl; }
    const std::map<int32_t, CViewContainer*>& getExpandedViews() const { return m_expanded; }
    const std::map<int32_t, CRect>& getExpandedViewSizes() const { return m_sizes; }

private:
    CControlListener* m_listener;
    CControl* m_expandControl = nullptr;
    std::map<int32_t, CViewContainer*> m_expanded;
    std::map<int32_t, CRect> m_sizes;
};

class KV01ExpandingViewsContainer : public CViewContainer, public VisibilityBase {
public:
    explicit KV01ExpandingViewsContainer(const KV01ExpandingViewsSettings& settings)
        : CViewContainer(CRect(settings.rect[0], settings.rect[1], settings.rect[2], settings.rect[3]), settings.frame),
          m_settings(settings)
    {
        setBackgroundColor(settings.backgroundColor);
    }

    // Once each; the panel becomes a child.
    void addExpandingView(KV01ExpandingView* view)
    {
        for (KV01ExpandingView* known : m_panels)
            if (known == view)
                return;
        m_panels.push_back(view);
        addView(view);
    }
    void layoutViews() { ++m_layouts; }
    // Controllers keep their listeners until the real container.
    void attachController(CControl*, const std::string&) override {}

    const KV01ExpandingViewsSettings& getSettings() const { return m_settings; }
    const std::vector<KV01ExpandingView*>& getPanels() const { return m_panels; }
    int getLayoutCount() const { return m_layouts; }

private:
    KV01ExpandingViewsSettings m_settings;
    std::vector<KV01ExpandingView*> m_panels;
    int m_layouts = 0;
};
