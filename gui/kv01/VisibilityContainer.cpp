/*
 * Turns a controller's value or text into the shown or active state of other views and shapes.
 * Controllers are registered by name first, then rules are added against those names, and a rule
 * is stored under its controller's pointer. Adding a rule applies nothing: it takes effect when
 * evaluateAllRules runs or when its controller reports a change. A report looks up the control's
 * rules, computes an outcome for each from the number or the label text, and sets that on the
 * target. Edits and gestures also go on to the parent listener, while plain value and modulation
 * changes stay here.
 */
#include "VisibilityContainer.h"

#include "CDrawShape.h"
#include "CTextLabel.h"

#include <cstring>

namespace {

// The first keyword the text holds, in this order: "gte" also holds "gt", and
// "gtelte" holds both.
std::int32_t valueKind(const std::string& text)
{
    // Longer keywords must stand before the ones they contain, because the search is for a
    // substring. With "gt" first, "availability_gte" would become a strict comparison and lose its
    // boundary value.
    static const std::pair<const char*, std::int32_t> words[] = {
        {"gtelte", kVisibilityInRange}, {"gte", kVisibilityGreaterOrEqual}, {"gt", kVisibilityGreater},
        {"lte", kVisibilityLessOrEqual}, {"lt", kVisibilityLess},           {"eq", kVisibilityEqual},
        {"diff", kVisibilityDifferent},
    };
    for (const auto& [word, kind] : words)
        if (text.find(word) != std::string::npos)
            return kind;
    // A text without a keyword still yields a stored rule. Its outcome is false, so evaluating it
    // hides or deactivates the target.
    return kVisibilityNone;
}

// Text has no ordering, so only equality and difference are recognised here; "gte" on a text rule
// gives kVisibilityNone.
std::int32_t textKind(const std::string& text)
{
    if (text.find("eq") != std::string::npos)
        return kVisibilityEqual;
    if (text.find("diff") != std::string::npos)
        return kVisibilityDifferent;
    return kVisibilityNone;
}

// The prefix picks the effect and the remaining keyword picks the kind, independently:
// "availability_lt" deactivates its target when the value is not below value1.
std::int32_t effectOf(const std::string& text)
{
    return text.find("availability_") != std::string::npos ? kVisibilityEffectAvailability
                                                           : kVisibilityEffectVisibility;
}

// An exact match, unlike the substring search of valueKind: "gte" or "diff" with a list is
// refused.
bool listRuleText(const std::string& text) { return text == "eq" || text == "availability_eq"; }

bool textOutcome(const VisibilityRule& rule, const std::string& text)
{
    // A number rule on a text label ends here as false, so its target is hidden or deactivated
    // rather than left as it was.
    if (rule.operandType != kVisibilityOperandText)
        return false;
    switch (rule.kind) {
    case kVisibilityEqual:
        return text == rule.text1;
    case kVisibilityDifferent:
        return text != rule.text1;
    case kVisibilityInList:
        // An empty list matches nothing, so its target stays off for every text.
        for (const std::string& entry : rule.texts)
            if (entry == text)
                return true;
        return false;
    default:
        return false;
    }
}

bool numberOutcome(const VisibilityRule& rule, double v)
{
    if (rule.operandType != kVisibilityOperandNumber)
        return false;
    switch (rule.kind) {
    case kVisibilityInRange:
        // Both ends belong to the range: with 2 and 5, the values 2 and 5 pass and 5.5 does not.
        // If value1 is above value2, no value passes.
        return rule.value1 <= v && v <= rule.value2;
    case kVisibilityEqual:
        return v == rule.value1;
    case kVisibilityLess:
        return v < rule.value1;
    case kVisibilityLessOrEqual:
        return v <= rule.value1;
    case kVisibilityGreater:
        return v > rule.value1;
    case kVisibilityGreaterOrEqual:
        return v >= rule.value1;
    case kVisibilityDifferent:
        return v != rule.value1;
    case kVisibilityInList:
        for (double entry : rule.values)
            if (entry == v)
                return true;
        return false;
    default:
        return false;
    }
}

// Set on every evaluation, changed or not; a shape is drawn only while both of its
// flags are set, so either effect hides it.
void apply(const VisibilityRule& rule, bool outcome)
{
    if (rule.effect == kVisibilityEffectAvailability) {
        if (rule.targetView)
            rule.targetView->setActive(outcome);
        else if (rule.targetShape)
            rule.targetShape->setSecondVisibility(outcome);
    } else {
        if (rule.targetView)
            rule.targetView->setVisible(outcome);
        else if (rule.targetShape)
            rule.targetShape->setFirstVisibility(outcome);
    }
}

// A null text is read as empty, since building a std::string from a null pointer is undefined.
std::string labelText(const CTextLabel* label)
{
    const char* text = label->getText();
    return text ? std::string(text) : std::string();
}

} // namespace

void VisibilityBase::addController(CControl* control, const std::string& name)
{
    if (!control)
        return;
    // emplace leaves an existing name untouched. A second control under the same name is still
    // attached below, but its changes find no rules unless it is also registered first under
    // another name.
    controllers.emplace(name, control);
    attachController(control, name);
}

// The controller must already be registered, since the name is resolved to a pointer once, here.
// The returned pointer stays valid while further rules are added, because a multimap does not move
// its nodes.
VisibilityRule* VisibilityBase::newRule(const std::string& controller, const std::string& ruleText, CView* view,
                                        CDrawShape* shape)
{
    const auto found = controllers.find(controller);
    if (found == controllers.end())
        return nullptr;
    // Equal keys keep the order of insertion.
    auto it = rules.emplace(found->second, VisibilityRule{});
    it->second.targetView = view;
    it->second.targetShape = view ? nullptr : shape;
    it->second.effect = effectOf(ruleText);
    return &it->second;
}

void VisibilityBase::addValue(CView* view, CDrawShape* shape, const std::string& controller,
                              const std::string& ruleText, double value1, double value2)
{
    if (VisibilityRule* rule = newRule(controller, ruleText, view, shape)) {
        rule->kind = valueKind(ruleText);
        rule->value1 = value1;
        rule->value2 = value2;
        rule->operandType = kVisibilityOperandNumber;
    }
}

void VisibilityBase::addText(CView* view, CDrawShape* shape, const std::string& controller,
                             const std::string& ruleText, const std::string& text1, const std::string& text2)
{
    if (VisibilityRule* rule = newRule(controller, ruleText, view, shape)) {
        rule->kind = textKind(ruleText);
        rule->text1 = text1;
        rule->text2 = text2;
        rule->operandType = kVisibilityOperandText;
    }
}

void VisibilityBase::addValueList(CView* view, CDrawShape* shape, const std::string& controller,
                                  const std::string& ruleText, const std::vector<double>& values)
{
    // Checked before newRule, so a refused text leaves no half-filled rule behind that would
    // evaluate to false.
    if (!listRuleText(ruleText))
        return;
    if (VisibilityRule* rule = newRule(controller, ruleText, view, shape)) {
        rule->kind = kVisibilityInList;
        // operandType keeps its default, kVisibilityOperandNumber, which is what numberOutcome
        // requires.
        rule->values = values;
    }
}

void VisibilityBase::addTextList(CView* view, CDrawShape* shape, const std::string& controller,
                                 const std::string& ruleText, const std::vector<std::string>& texts)
{
    if (!listRuleText(ruleText))
        return;
    if (VisibilityRule* rule = newRule(controller, ruleText, view, shape)) {
        rule->kind = kVisibilityInList;
        rule->texts = texts;
        // Needed because a new rule starts as a number rule, which textOutcome rejects.
        rule->operandType = kVisibilityOperandText;
    }
}

// The public overloads fill one target slot and leave the other null. A null target is stored too,
// and apply then does nothing for it.
void VisibilityBase::addValueRule(CView* target, const std::string& controller, const std::string& ruleText,
                                  double value1, double value2)
{
    addValue(target, nullptr, controller, ruleText, value1, value2);
}

void VisibilityBase::addValueRule(CDrawShape* target, const std::string& controller, const std::string& ruleText,
                                  double value1, double value2)
{
    addValue(nullptr, target, controller, ruleText, value1, value2);
}

void VisibilityBase::addTextRule(CView* target, const std::string& controller, const std::string& ruleText,
                                 const std::string& text1, const std::string& text2)
{
    addText(target, nullptr, controller, ruleText, text1, text2);
}

void VisibilityBase::addTextRule(CDrawShape* target, const std::string& controller, const std::string& ruleText,
                                 const std::string& text1, const std::string& text2)
{
    addText(nullptr, target, controller, ruleText, text1, text2);
}

void VisibilityBase::addValueListRule(CView* target, const std::string& controller, const std::string& ruleText,
                                      const std::vector<double>& values)
{
    addValueList(target, nullptr, controller, ruleText, values);
}

void VisibilityBase::addValueListRule(CDrawShape* target, const std::string& controller, const std::string& ruleText,
                                      const std::vector<double>& values)
{
    addValueList(nullptr, target, controller, ruleText, values);
}

void VisibilityBase::addTextListRule(CView* target, const std::string& controller, const std::string& ruleText,
                                     const std::vector<std::string>& texts)
{
    addTextList(target, nullptr, controller, ruleText, texts);
}

void VisibilityBase::addTextListRule(CDrawShape* target, const std::string& controller, const std::string& ruleText,
                                     const std::vector<std::string>& texts)
{
    addTextList(nullptr, target, controller, ruleText, texts);
}

// Outcomes are not combined. When several rules of one control set the same effect on the same
// target, each overwrites the one before and the last added decides.
void VisibilityBase::evaluateRules(CControl* control, bool useModValue)
{
    const auto [first, last] = rules.equal_range(control);
    if (first == last)
        return;
    // A label is judged by its text alone, so useModValue makes no difference to it.
    if (auto* label = dynamic_cast<CTextLabel*>(control)) {
        const std::string text = labelText(label);
        for (auto it = first; it != last; ++it)
            apply(it->second, textOutcome(it->second, text));
        return;
    }
    // The single-precision value widened: 0.1 stays unequal to a rule's 0.1.
    const double v = useModValue ? control->getModValue() : control->getValue();
    for (auto it = first; it != last; ++it)
        apply(it->second, numberOutcome(it->second, v));
}

void VisibilityBase::evaluateAllRules()
{
    // upper_bound jumps past all rules of the current control, so a control with three rules is
    // evaluated once, not three times. Controls come in pointer order, not in order of
    // registration.
    for (auto it = rules.begin(); it != rules.end(); it = rules.upper_bound(it->first))
        evaluateRules(it->first, false);
}

VisibilityContainer::VisibilityContainer(const VisibilityContainerSettings& settings, CControlListener* parentListener)
    : CViewContainer(settings.size, settings.frame), settings(settings), parentListener(parentListener)
{
    setBackgroundColor(settings.backgroundColor);
    setDisabledBackgroundColor(settings.backgroundColorDisabled);
}

VisibilityContainer::~VisibilityContainer()
{
    // The children go while the container is whole; a controller that still reports
    // finds no rule pointing at a child already gone.
    rules.clear();
    controllers.clear();
    // Must happen in this destructor: when the base destructor runs, valueTap and the maps are
    // already destroyed, though controllers were given a pointer to valueTap.
    removeAll(true);
}

// Rules run before the parent is told, so the parent listener finds the targets already updated.
void VisibilityContainer::valueChanged(CControl* control)
{
    evaluateRules(control, false);
    if (parentListener)
        parentListener->valueChanged(control);
}

void VisibilityContainer::controlLearnSelect(CControl* control, std::int32_t state)
{
    if (parentListener)
        parentListener->controlLearnSelect(control, state);
}

void VisibilityContainer::controlBeginEdit(CControl* control)
{
    if (parentListener)
        parentListener->controlBeginEdit(control);
}

void VisibilityContainer::controlEndEdit(CControl* control)
{
    if (parentListener)
        parentListener->controlEndEdit(control);
}

// Not forwarded to the parent: a value that was merely set updates the targets without being
// reported as an edit.
void VisibilityContainer::controlValueChanged(CControl* control) { evaluateRules(control, false); }

// The outcome follows the modulated value until the next evaluation from the plain value replaces
// it.
void VisibilityContainer::controlModValueChanged(CControl* control) { evaluateRules(control, true); }

// Takes the control's listener for this container, which is why the edit callbacks above hand
// their calls on to parentListener.
void VisibilityContainer::attachController(CControl* control, const std::string&)
{
    control->setValueListener(&valueTap);
    control->setListener(this);
}

// Compares the characters, not the pointers, and falls back to the base so that the names it
// accepts match as well.
bool VisibilityContainer::isTypeOf(const char* className) const
{
    return std::strcmp(className, "VisibilityContainer") == 0 || CViewContainer::isTypeOf(className);
}
