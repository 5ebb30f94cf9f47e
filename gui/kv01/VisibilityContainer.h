// STAND-IN until U10
// Visibility rules and the container that holds them: controllers and rules are
// recorded as the builders hand them over; no rule shows or hides anything yet.
#pragma once

#include "CControl.h"
#include "CViewContainer.h"

#include <map>
#include <string>
#include <vector>

class CDrawShape;

// A rule as the GUI description writes it: the controller's name and the rule's
// attributes ("rule", "rule_d1" … "rule_slist") that were present.
struct VisibilityRule {
    std::string controller;
    std::map<std::string, std::string> attributes;
    CView* view = nullptr;
    CDrawShape* shape = nullptr;
};

class VisibilityBase {
public:
    virtual ~VisibilityBase() = default;
    // The first control of a name keeps it.
    void addController(CControl* control, const std::string& name)
    {
        m_controllers.emplace(name, control);
        attachController(control, name);
    }
    virtual void attachController(CControl* control, const std::string& name) { (void)control, (void)name; }
    // Kept only when its controller is registered already.
    bool addRule(const VisibilityRule& rule)
    {
        if (!m_controllers.count(rule.controller))
            return false;
        m_rules.push_back(rule);
        return true;
    }
    void evaluateAllRules() { ++m_evaluations; }
    void evaluateRules(CControl* control, bool useModValue) { (void)control, (void)useModValue; }

    const std::map<std::string, CControl*>& getControllers() const { return m_controllers; }
    const std::vector<VisibilityRule>& getRules() const { return m_rules; }
    int getEvaluationCount() const { return m_evaluations; }

private:
    std::map<std::string, CControl*> m_controllers;
    std::vector<VisibilityRule> m_rules;
    int m_evaluations = 0;
};

struct VisibilityContainerSettings {
    CFrame* frame = nullptr;
    double rect[4] = {};
    CColor backgroundColor{255, 255, 255, 0};
    CColor backgroundColorDisabled{255, 255, 255, 0};
};

class VisibilityContainer : public CViewContainer, public VisibilityBase {
public:
    VisibilityContainer(const VisibilityContainerSettings& settings, CControlListener* listener)
        : CViewContainer(CRect(settings.rect[0], settings.rect[1], settings.rect[2], settings.rect[3]), settings.frame),
          m_settings(settings), m_listener(listener)
    {
        setBackgroundColor(settings.backgroundColor);
    }

    const VisibilityContainerSettings& getSettings() const { return m_settings; }
    CControlListener* getListener() const { return m_listener; }

private:
    VisibilityContainerSettings m_settings;
    CControlListener* m_listener;
};
