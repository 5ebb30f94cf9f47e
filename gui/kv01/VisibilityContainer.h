// Visibility rules: children of a container registered as controllers under a name,
// and rules that show or hide (or activate and deactivate) other children and draw
// shapes from a controller's value, or its text when it is a text label.
#pragma once

#include "CControl.h"
#include "CViewContainer.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CDrawShape;

enum VisibilityRuleKind : std::int32_t {
    kVisibilityNone = 0, // never true
    kVisibilityInRange = 1,
    kVisibilityEqual = 2,
    kVisibilityLess = 3,
    kVisibilityLessOrEqual = 4,
    kVisibilityGreater = 5,
    kVisibilityGreaterOrEqual = 6,
    kVisibilityDifferent = 7,
    kVisibilityInList = 8,
};

enum VisibilityRuleEffect : std::int32_t {
    kVisibilityEffectVisibility = 0,
    kVisibilityEffectAvailability = 1,
};

enum VisibilityOperandType : std::uint32_t {
    kVisibilityOperandNumber = 0,
    kVisibilityOperandText = 1,
};

struct VisibilityRule {
    CView* targetView = nullptr;
    CDrawShape* targetShape = nullptr; // used only without a target view
    std::int32_t kind = kVisibilityNone;
    std::int32_t effect = kVisibilityEffectVisibility;
    double value1 = 0;
    double value2 = 0;
    std::vector<double> values;
    std::uint32_t operandType = kVisibilityOperandNumber;
    std::string text1;
    std::string text2; // kept with the rule, never compared
    std::vector<std::string> texts;
};

// The store of controllers and rules that a container mixes in. Neither controllers
// nor targets are owned: they are the container's children.
class VisibilityBase {
public:
    virtual ~VisibilityBase() = default;
    // Makes the container the control's value listener and listener.
    virtual void attachController(CControl* control, const std::string& name) = 0;

    // The first control of a name is the one rules follow; every control is attached.
    void addController(CControl* control, const std::string& name);
    // Each adds nothing when the controller name is not registered (yet).
    void addValueRule(CView* target, const std::string& controller, const std::string& ruleText, double value1,
                      double value2);
    void addValueRule(CDrawShape* target, const std::string& controller, const std::string& ruleText, double value1,
                      double value2);
    void addTextRule(CView* target, const std::string& controller, const std::string& ruleText,
                     const std::string& text1, const std::string& text2);
    void addTextRule(CDrawShape* target, const std::string& controller, const std::string& ruleText,
                     const std::string& text1, const std::string& text2);
    // Only "eq" and "availability_eq" add a list rule.
    void addValueListRule(CView* target, const std::string& controller, const std::string& ruleText,
                          const std::vector<double>& values);
    void addValueListRule(CDrawShape* target, const std::string& controller, const std::string& ruleText,
                          const std::vector<double>& values);
    void addTextListRule(CView* target, const std::string& controller, const std::string& ruleText,
                         const std::vector<std::string>& texts);
    void addTextListRule(CDrawShape* target, const std::string& controller, const std::string& ruleText,
                         const std::vector<std::string>& texts);

    // Every rule from its controller's current value or text.
    void evaluateAllRules();
    // The rules of this control only, from its modulation value when asked.
    void evaluateRules(CControl* control, bool useModValue);

    const std::map<std::string, CControl*>& getControllers() const { return controllers; }
    const std::multimap<CControl*, VisibilityRule>& getRules() const { return rules; }

protected:
    std::map<std::string, CControl*> controllers;
    std::multimap<CControl*, VisibilityRule> rules;

private:
    // The registered control of the name with a fresh rule under it and the rule
    // text's effect, or null. The shape is the target only without a view.
    VisibilityRule* newRule(const std::string& controller, const std::string& ruleText, CView* view, CDrawShape* shape);
    // What both overloads of each add*Rule do, for a view or a shape target.
    void addValue(CView* view, CDrawShape* shape, const std::string& controller, const std::string& ruleText,
                  double value1, double value2);
    void addText(CView* view, CDrawShape* shape, const std::string& controller, const std::string& ruleText,
                 const std::string& text1, const std::string& text2);
    void addValueList(CView* view, CDrawShape* shape, const std::string& controller, const std::string& ruleText,
                      const std::vector<double>& values);
    void addTextList(CView* view, CDrawShape* shape, const std::string& controller, const std::string& ruleText,
                     const std::vector<std::string>& texts);
};

struct VisibilityContainerSettings {
    CFrame* frame = nullptr;
    CRect size;
    CColor backgroundColor{255, 255, 255, 0};
    CColor backgroundColorDisabled{255, 255, 255, 0};
};

// The plain container of rules: its controllers report here, their rules are applied,
// and their edits go on to the parent listener (the editor).
class VisibilityContainer : public CViewContainer, public CControlListener, public VisibilityBase {
public:
    VisibilityContainer(const VisibilityContainerSettings& settings, CControlListener* parentListener);
    ~VisibilityContainer() override;

    // CControlListener: an edit of a controller.
    void valueChanged(CControl* control) override;
    void controlLearnSelect(CControl* control, std::int32_t state) override;
    // Passed on so that a host sees the edit inside its gesture.
    void controlBeginEdit(CControl* control) override;
    void controlEndEdit(CControl* control) override;
    // What the controllers' value listener hears.
    void controlValueChanged(CControl* control);
    void controlModValueChanged(CControl* control);
    void attachController(CControl* control, const std::string& name) override;
    bool isTypeOf(const char* className) const override;

    const VisibilityContainerSettings& getSettings() const { return settings; }
    CControlListener* getParentListener() const { return parentListener; }

private:
    // Both listener interfaces name their call valueChanged: the value side goes
    // through this member so that a value set is told apart from an edit.
    struct ValueTap : CControlValueListener {
        explicit ValueTap(VisibilityContainer& owner) : owner(owner) {}
        void valueChanged(CControl* control) override { owner.controlValueChanged(control); }
        void modValueChanged(CControl* control) override { owner.controlModValueChanged(control); }
        VisibilityContainer& owner;
    };

    VisibilityContainerSettings settings;
    CControlListener* parentListener;
    ValueTap valueTap{*this};
};
