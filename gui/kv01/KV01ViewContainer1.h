// STAND-IN until U10
// A view container whose children take roles and follow an on/off and a colour-change
// control: it records what its builder hands it and acts on none of it yet.
#pragma once

#include "CControl.h"
#include "CViewContainer.h"
#include "CustomData.h"
#include "KV01ColorChangeListener.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

struct KV01ViewContainer1Settings {
    CFrame* frame = nullptr;
    double rect[4] = {};
    CColor backgroundColor{255, 255, 255, 0};
    double disabledRect[4] = {};
    CColor disabledColor{255, 255, 255, 0};
    double disabledRect2[4] = {};
};

class KV01ViewContainer1 : public CViewContainer, public tessiv::Vexa::CustomDataClient {
public:
    // Targets by (family name, name), each with its slots.
    using Target = std::pair<std::string, std::string>;
    using ColorTargets = std::map<Target, std::map<std::string, CColor>>;
    using ImageTargets = std::map<Target, std::map<std::string, std::string>>;
    template <typename Targets>
    struct Rule {
        double low, high;
        Targets targets;
    };

    KV01ViewContainer1(const KV01ViewContainer1Settings& settings, CControlListener* listener)
        : CViewContainer(CRect(settings.rect[0], settings.rect[1], settings.rect[2], settings.rect[3]), settings.frame),
          m_settings(settings), m_listener(listener)
    {
        setBackgroundColor(settings.backgroundColor);
    }

    // "onOff", "onOffReversed", "colorChange", or a free name (the first control wins).
    void bindRoleControl(const std::string& role, CControl* control)
    {
        if (role == "onOff" || role == "onOffReversed") {
            m_onOff = control;
            m_onOffReversed = role == "onOffReversed";
        } else if (role == "colorChange") {
            m_colorChange = control;
        } else {
            m_roles.emplace(role, control);
        }
    }
    // The views the on/off control enables and disables.
    void addOnOffView(CView* view) { m_onOffViews.push_back(view); }
    void addColorChange(double low, double high, const ColorTargets& targets)
    {
        m_colorRules.push_back({low, high, targets});
    }
    void addImageChange(double low, double high, const ImageTargets& targets)
    {
        m_imageRules.push_back({low, high, targets});
    }
    void setColorChangeManager(KV01ColorChangeManager* manager) { m_colorManager = manager; }
    void finishBuild() { ++m_finishCalls; }

    const KV01ViewContainer1Settings& getSettings() const { return m_settings; }
    CControlListener* getListener() const { return m_listener; }
    CControl* getOnOffControl() const { return m_onOff; }
    bool isOnOffReversed() const { return m_onOffReversed; }
    CControl* getColorChangeControl() const { return m_colorChange; }
    const std::map<std::string, CControl*>& getRoles() const { return m_roles; }
    const std::vector<CView*>& getOnOffViews() const { return m_onOffViews; }
    const std::vector<Rule<ColorTargets>>& getColorRules() const { return m_colorRules; }
    const std::vector<Rule<ImageTargets>>& getImageRules() const { return m_imageRules; }
    KV01ColorChangeManager* getColorChangeManager() const { return m_colorManager; }
    int getFinishCalls() const { return m_finishCalls; }

private:
    KV01ViewContainer1Settings m_settings;
    CControlListener* m_listener;
    CControl* m_onOff = nullptr;
    bool m_onOffReversed = false;
    CControl* m_colorChange = nullptr;
    std::map<std::string, CControl*> m_roles;
    std::vector<CView*> m_onOffViews;
    std::vector<Rule<ColorTargets>> m_colorRules;
    std::vector<Rule<ImageTargets>> m_imageRules;
    KV01ColorChangeManager* m_colorManager = nullptr;
    int m_finishCalls = 0;
};
