// Controllers and their rules inside a visibility container, and the role-control
// panel: what a controller's value or text shows, hides, enables and disables, what
// the panel's on/off and colour-change controls do, role values from a text block, and
// that every edit reaches the engine inside its gesture.
#include "EditorTestBed.h"
#include "GuiTestSupport.h"

#include "CDrawShape.h"
#include "CTextLabel.h"
#include "CustomDataText.h"
#include "KV01Knob.h"
#include "KV01ViewContainer1.h"
#include "VisibilityContainer.h"

#include <gtest/gtest.h>

#include <cstring>

using tessiv::test::EditorTestBed;
using tessiv::test::blackGui;
using tessiv::test::firstOf;

namespace {

// Calls as they arrive, in order.
struct ListenerLog : CControlListener {
    // std::to_string prints a float with six decimals, so a control at 0.5 is logged as "value
    // 0.500000"; expected strings have to be written in that form.
    void valueChanged(CControl* c) override { calls.push_back("value " + std::to_string(c->getValue())); }
    void controlBeginEdit(CControl*) override { calls.push_back("begin"); }
    void controlEndEdit(CControl*) override { calls.push_back("end"); }
    std::vector<std::string> calls;
};

// Each test gets a freshly opened editor with one container holding the three controllers and
// their targets. A test changes a controller and then reads the targets back through control() and
// visible().
class VisibilityRules : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Targets are labels on parameters 10 and up; controllers are sliders on 1 and 2
        // and a static text.
        bed.write("gui.xml", blackGui(R"(<VisibilityContainer x="0" y="0" w="300" h="200">
  <StaticText role="controller" controller_name="label" x="0" y="0" w="40" h="10"/>
  <KV01Slider param="1" role="controller" controller_name="s" vmax="3" vdefault="0" x="0" y="20" w="20" h="100"/>
  <Label param="10" controller="s" rule="gtelte" rule_d1="0.2" rule_d2="0.4" x="50" y="0" w="10" h="10"/>
  <Label param="11" controller="s" rule="availability_gte" rule_d1="0.5" x="50" y="10" w="10" h="10"/>
  <Label param="12" controller="s" rule="above" rule_d1="0" x="50" y="20" w="10" h="10"/>
  <Label param="13" controller="s" rule="eq" rule_d1="0.1" x="50" y="30" w="10" h="10"/>
  <Label param="14" controller="s" rule="eq" rule_d1="0.25" x="50" y="40" w="10" h="10"/>
  <Label param="15" controller="s" rule_list="eq" rule_dlist="0;1;x;3" x="50" y="50" w="10" h="10"/>
  <Label param="16" controller="s" rule_list="gte" rule_dlist="0;1" x="50" y="60" w="10" h="10"/>
  <Label param="17" controller="label" rule="diff" rule_s2="x" x="50" y="70" w="10" h="10"/>
  <Label param="18" controller="later" rule="eq" rule_d1="0" x="50" y="80" w="10" h="10"/>
  <Label param="19" controller="s" rule="gtelte" rule_d1="0.25" rule_d2="0.5" x="50" y="90" w="10" h="10"/>
  <Label param="20" controller="label" rule="eq" rule_s1="on" x="50" y="100" w="10" h="10"/>
  <Label param="21" controller="s" rule="eq" x="50" y="110" w="10" h="10"/>
  <Label param="22" controller="label" rule="eq" rule_d1="0" x="50" y="120" w="10" h="10"/>
  <KV01Slider param="2" role="controller" controller_name="later" vdefault="0" x="20" y="20" w="20" h="100"/>
  <Label param="23" controller="later" rule="eq" rule_d1="0" x="50" y="130" w="10" h="10"/>
  <RoundedRect controller="s" rule="lt" rule_d1="1" x="100" y="0" w="20" h="20" drawMode="filled" fill_color="#FF0000FF"/>
</VisibilityContainer>)"));
        // Opening the product builds the views and evaluates the rules once, so the targets
        // already reflect the slider at 0 and the empty label before a test touches anything.
        editor = bed.openProduct("gui.xml");
        ASSERT_NE(editor, nullptr);
        container = firstOf<VisibilityContainer>(editor->getEditorFrame());
        ASSERT_NE(container, nullptr);
        slider = control(1);
        ASSERT_NE(slider, nullptr);
        // The static text has no param, so control() cannot look it up. It is taken by position
        // instead and therefore has to stay the first child in the XML above.
        label = dynamic_cast<CTextLabel*>(container->getView(0));
        ASSERT_NE(label, nullptr);
    }

    // Views are looked up under kActiveSlot, while the engine log in the gesture tests uses slot 0
    // for the same parameter, so the two ids are not interchangeable.
    CControl* control(uint16_t index) { return bed.control(makeDID(0, kActiveSlot, index)); }
    // Dereferences the lookup unchecked, so the index has to belong to a view the XML builds.
    bool visible(uint16_t index) { return control(index)->isVisible(); }

    EditorTestBed bed;
    XMLGUIEditor* editor = nullptr;
    VisibilityContainer* container = nullptr;
    CControl* slider = nullptr;
    CTextLabel* label = nullptr;
};

TEST_F(VisibilityRules, ComparisonsOfTheSliderValue)
{
    // A rule naming a controller that comes later, a list rule other than "eq" and a
    // rule with neither numbers nor texts are not added.
    EXPECT_EQ(container->getRules().size(), 12u);
    // The eight are labels 10 to 15, label 19 and the rounded rectangle. Labels 17, 20 and 22 on
    // the text and label 23 on the later slider bring the total to twelve; 16, 18 and 21 add none.
    EXPECT_EQ(container->getRules().count(slider), 8u);
    // One row per slider value, one column per target. The list "0;1;x;3" drops the entry that is
    // no number and keeps 0, 1 and 3, which is why the list column is true at 1 and 3 but false at
    // 2.
    const struct {
        float value;
        bool range, active, eq01, eq025, list, range2, shape;
    } cases[] = {
        // The ends of a range count; 0.4 and 0.1 in single precision lie above the rule's doubles.
        {0.0f, false, false, false, false, true, false, true},
        {0.1f, false, false, false, false, false, false, true},
        {0.2f, true, false, false, false, false, false, true},
        {0.25f, true, false, false, true, false, true, true},
        {0.4f, false, false, false, false, false, true, true},
        {0.5f, false, true, false, false, false, true, true},
        {1.0f, false, true, false, false, true, false, false},
        {2.0f, false, true, false, false, false, false, false},
        {3.0f, false, true, false, false, true, false, false},
    };
    for (const auto& c : cases) {
        // Setting the value is enough to have the rules applied; no evaluateRules call is needed
        // here, unlike in the label test below.
        slider->setValue(c.value);
        SCOPED_TRACE(c.value);
        EXPECT_EQ(visible(10), c.range);
        EXPECT_EQ(control(11)->isActive(), c.active);
        EXPECT_TRUE(visible(11)) << "availability leaves the view shown";
        // The unknown name "above" still makes a stored rule, counted among the slider's eight,
        // but its comparison comes out false for each value. That differs from label 21, whose
        // incomplete rule is dropped and which therefore stays visible.
        EXPECT_FALSE(visible(12)) << "no known comparison: always hidden";
        EXPECT_EQ(visible(13), c.eq01);
        EXPECT_EQ(visible(14), c.eq025);
        EXPECT_EQ(visible(15), c.list);
        // Labels 16, 18 and 21 ended up without a rule, so no slider value can hide them.
        EXPECT_TRUE(visible(16));
        EXPECT_TRUE(visible(18));
        EXPECT_EQ(visible(19), c.range2);
        EXPECT_TRUE(visible(21));
        // The shape's rule: drawn while the slider is below 1.
        guitest::Canvas canvas(300, 200);
        // The rectangle has no param and is checked by what it paints. The canvas is new in each
        // round, so red left from an earlier row cannot pass for a drawn shape.
        container->drawRect(&canvas.context(), container->getViewSize());
        // The container sits at the origin, so canvas and container coordinates agree; (110, 10)
        // is the middle of the 20 by 20 rectangle at (100, 0), away from its edges.
        EXPECT_EQ(canvas.pixel(110, 10) == (CColor{255, 0, 0, 255}), c.shape);
    }
    // The later controller's own rule works.
    EXPECT_TRUE(visible(23));
    // Labels 18 and 23 carry the same rule on "later", but only 23 stands after that slider in the
    // XML. Controller names are resolved in document order, so moving 0 to 1 hides 23 and leaves
    // 18 alone.
    control(2)->setValue(1);
    EXPECT_FALSE(visible(23));
    EXPECT_TRUE(visible(18));
}

TEST_F(VisibilityRules, TextsOfALabelController)
{
    // Evaluated at build: an empty label is not different from "".
    EXPECT_FALSE(visible(17));
    // The label starts empty, and "" is not "on", so the equality rule hides its target from the
    // beginning.
    EXPECT_FALSE(visible(20));
    EXPECT_FALSE(visible(22)) << "a numeric rule on a label is false";
    // The diff rule gives only rule_s2="x", yet it compares with the first text, which is empty
    // when not given. So "on" counts as different and "" does not. The equality column shows that
    // letter case and a trailing blank both matter.
    const struct {
        const char* text;
        bool diffEmpty, eqOn;
    } cases[] = {{"on", true, true}, {"On", true, false}, {"", false, false}, {"on ", true, false}};
    for (const auto& c : cases) {
        label->setText(c.text);
        // The label's rules are applied by an explicit call after the text is set, so the
        // expectations below do not depend on setText announcing the change.
        container->evaluateRules(label, false);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(visible(17), c.diffEmpty);
        EXPECT_EQ(visible(20), c.eqOn);
        EXPECT_FALSE(visible(22));
    }
}

TEST_F(VisibilityRules, AModulationCrossingAppliesTheRulesAgainstTheModulationValue)
{
    // At 0.2 the availability rule (at least 0.5) is false and the range rule (0.2 to 0.4) is
    // true. Each modulation step below reverses or restores both, so a rule still reading the
    // plain value would show up.
    slider->setValue(0.2f);
    ASSERT_FALSE(control(11)->isActive());
    slider->setModValue(0.75f);
    EXPECT_TRUE(control(11)->isActive());
    EXPECT_FALSE(visible(10)) << "0.75 is outside 0.2..0.4";
    // 0.25 is below 0.5 and inside 0.2 to 0.4, so both targets return to the state they had for
    // the plain value.
    slider->setModValue(0.25f);
    EXPECT_FALSE(control(11)->isActive());
    EXPECT_TRUE(visible(10));
    // The next change of the plain value counts again.
    slider->setModValue(0.75f);
    // The modulation value is still 0.75 at this point, which would activate label 11 and hide
    // label 10. The results match 0.3, so a plain change is judged by the plain value.
    slider->setValue(0.3f);
    EXPECT_FALSE(control(11)->isActive());
    EXPECT_TRUE(visible(10));
}

TEST_F(VisibilityRules, AControllerEditReachesTheEngineInsideItsGesture)
{
    // The container has to be the slider's listener: it both applies the rules and passes the edit
    // on, so replacing the listener would cut off both.
    EXPECT_EQ(slider->getListener(), static_cast<CControlListener*>(container));
    // Drops whatever opening the editor recorded, so the exact comparisons below see this edit
    // alone.
    bed.engine.gestures.clear();
    bed.engine.values.clear();
    const DID did = makeDID(0, 0, 1);
    const std::string begin = "begin " + std::to_string(did), end = "end " + std::to_string(did);
    // Opening the gesture must report a begin and no value, because the engine needs the begin
    // before the first change arrives.
    slider->beginEdit();
    EXPECT_EQ(bed.engine.gestures, (std::vector<std::string>{begin}));
    EXPECT_TRUE(bed.engine.values.empty());
    // An edit by hand is imitated in two steps: store the value, then announce it through the
    // listener. Exactly one engine value is expected for the pair. 0.25 is exact in single
    // precision, so it also satisfies label 14's "eq" rule.
    slider->setValueDirect(0.25f);
    slider->getListener()->valueChanged(slider);
    EXPECT_EQ(bed.engine.values, (std::vector<std::pair<DID, float>>{{did, 0.25f}}));
    EXPECT_EQ(bed.engine.gestures.size(), 1u);
    EXPECT_TRUE(visible(14)) << "the edit re-applies the rules";
    // Here the control's own begin and end are what frame the gesture. The role-control panel
    // behaves differently and frames each change itself.
    slider->endEdit();
    EXPECT_EQ(bed.engine.gestures, (std::vector<std::string>{begin, end}));
}

// Reads the stored rules back field by field instead of watching their effect, so that precedence
// between attributes, defaults and skipped list entries can be told apart.
TEST(ControllerRuleAttributes, WhichRuleAChildsAttributesAdd)
{
    EditorTestBed bed;
    // Label 10 has both a single rule and a list, label 11 a number list without a number, label
    // 15 takes its whole rule from a style, and label 16 names no controller.
    bed.write("gui.xml", blackGui(R"(<Style name="ruled" controller="c" rule="gte" rule_d2="0.5"/>
<VisibilityContainer x="0" y="0" w="300" h="200">
  <KV01Slider param="1" role="controller" controller_name="c" vdefault="0" x="0" y="0" w="20" h="100"/>
  <Label param="10" controller="c" rule="eq" rule_d1="0" rule_list="eq" rule_dlist="5" x="50" y="0" w="10" h="10"/>
  <Label param="11" controller="c" rule_list="eq" rule_dlist="x" rule_slist="a" x="50" y="10" w="10" h="10"/>
  <Label param="12" controller="c" rule_list="availability_eq" rule_dlist="1;x;3" x="50" y="20" w="10" h="10"/>
  <Label param="13" controller="c" rule_list="eq" rule_slist="a;b" x="50" y="30" w="10" h="10"/>
  <Label param="14" controller="c" rule="diff" rule_s1="x" rule_s2="y" x="50" y="40" w="10" h="10"/>
  <Label param="15" style="ruled" x="50" y="50" w="10" h="10"/>
  <Label param="16" rule="eq" rule_d1="0" x="50" y="60" w="10" h="10"/>
</VisibilityContainer>)"));
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    auto* container = firstOf<VisibilityContainer>(editor->getEditorFrame());
    ASSERT_NE(container, nullptr);
    // The pointers lead into the collection getRules returns, so no rule may be added while the
    // map is in use. Each label here has at most one rule; a second one for the same target would
    // overwrite the first.
    std::map<CView*, const VisibilityRule*> byTarget;
    for (const auto& [controller, rule] : container->getRules())
        byTarget[rule.targetView] = &rule;
    // Gives null for a label that added no rule, which the table expects for 11 and 16.
    auto rule = [&](uint16_t index) -> const VisibilityRule* {
        const auto found = byTarget.find(bed.control(makeDID(0, kActiveSlot, index)));
        return found == byTarget.end() ? nullptr : found->second;
    };
    // In row 10 the single rule wins and the list value 5 is absent. In row 11 the number list is
    // present but holds no number, and the text list "a" does not step in for it. In row 12 the
    // prefix "availability_" changes the effect only, and "1;x;3" becomes {1, 3}. In row 15
    // rule_d2 alone makes a numeric rule whose first value is 0.
    const struct {
        uint16_t index;
        bool added;
        int32_t kind, effect;
        uint32_t operand;
        double value1, value2;
        std::vector<double> values;
        std::vector<std::string> texts;
        const char* text1;
    } cases[] = {
        {10, true, kVisibilityEqual, kVisibilityEffectVisibility, kVisibilityOperandNumber, 0, 0, {}, {}, ""},
        {11, false, 0, 0, 0, 0, 0, {}, {}, nullptr},
        {12, true, kVisibilityInList, kVisibilityEffectAvailability, kVisibilityOperandNumber, 0, 0, {1, 3}, {}, ""},
        {13, true, kVisibilityInList, kVisibilityEffectVisibility, kVisibilityOperandText, 0, 0, {}, {"a", "b"}, ""},
        {14, true, kVisibilityDifferent, kVisibilityEffectVisibility, kVisibilityOperandText, 0, 0, {}, {}, "x"},
        {15, true, kVisibilityGreaterOrEqual, kVisibilityEffectVisibility, kVisibilityOperandNumber, 0, 0.5, {}, {}, ""},
        {16, false, 0, 0, 0, 0, 0, {}, {}, nullptr},
    };
    EXPECT_EQ(container->getRules().size(), 5u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        const VisibilityRule* r = rule(c.index);
        ASSERT_EQ(r != nullptr, c.added);
        // Rows that add no rule hold only filler, a null text1 among it, so they must not reach
        // the comparisons.
        if (!r)
            continue;
        EXPECT_EQ(r->kind, c.kind);
        EXPECT_EQ(r->effect, c.effect);
        EXPECT_EQ(r->operandType, c.operand);
        EXPECT_EQ(r->value1, c.value1);
        EXPECT_EQ(r->value2, c.value2);
        EXPECT_EQ(r->values, c.values);
        EXPECT_EQ(r->texts, c.texts);
        EXPECT_EQ(r->text1, c.text1);
    }
    // Label 14 is the one row with a second text, so it is checked here and not given a table
    // column.
    EXPECT_EQ(rule(14)->text2, "y");
}

TEST(VisibilityRuleStore, FirstControlOfANameRulesAndRulesAreNotCombined)
{
    // Works on the rule store without a container. attachController only records the control,
    // which shows how often the store asks for an attachment, and the test then calls for
    // evaluation itself.
    struct Store : VisibilityBase {
        void attachController(CControl* control, const std::string&) override { attached.push_back(control); }
        std::vector<CControl*> attached;
    } store;
    auto* parent = new CViewContainer(CRect(0, 0, 100, 100));
    struct Plain : CControl {
        using CControl::CControl;
        void draw(CDrawContext*) override {}
    };
    // The three controls are handed to the parent, and the test later drops only the parent's
    // reference. The store keeps plain pointers to them and is not used after that.
    auto* a = new Plain(CRect(0, 0, 10, 10));
    auto* b = new Plain(CRect(0, 0, 10, 10));
    auto* target = new Plain(CRect(0, 0, 10, 10));
    for (CView* v : {static_cast<CView*>(a), static_cast<CView*>(b), static_cast<CView*>(target)})
        parent->addView(v);
    // The second control under "x" is attached but does not take over the name, so a rule added
    // for "x" belongs to a. The null control is neither attached nor stored.
    store.addController(a, "x");
    store.addController(b, "x");
    store.addController(nullptr, "y");
    EXPECT_EQ(store.attached, (std::vector<CControl*>{a, b})) << "both are attached";
    EXPECT_EQ(store.getControllers().at("x"), a);
    EXPECT_EQ(store.getControllers().count("y"), 0u);
    store.addValueRule(target, "x", "eq", 1, 0);
    b->setValue(1);
    store.evaluateRules(b, false);
    // Adding a rule does not apply it: the rule on a is false at this point, as the evaluation of
    // a further down shows, yet the target is still visible.
    EXPECT_TRUE(target->isVisible()) << "b has no rules";
    // A control can be known under a second name. Through "z", b finally gets a rule of its own on
    // the same target: visible while b is 0.
    store.addController(b, "z");
    store.addValueRule(target, "z", "eq", 0, 0);
    // Each rule sets the state from its own controller; the last applied decides.
    store.evaluateRules(a, false);
    EXPECT_FALSE(target->isVisible());
    store.evaluateRules(b, false);
    EXPECT_FALSE(target->isVisible());
    // With b at 0 its rule shows the target although the rule of a is still false. The two are not
    // joined by "and".
    b->setValue(0);
    store.evaluateRules(b, false);
    EXPECT_TRUE(target->isVisible());
    store.evaluateAllRules();
    // Rules are visited in the order of the controllers' addresses. If a comes first, the true
    // rule of b is applied last and the target is visible; otherwise the false rule of a has the
    // last word. std::less is used because a plain < between unrelated pointers has no guaranteed
    // order.
    EXPECT_EQ(target->isVisible(), std::less<CControl*>()(a, b) ? true : false);
    // A range with the bounds crossed is never true.
    store.addValueRule(target, "x", "availability_gtelte", 0.5, 0.25);
    // 0.375 lies between the two bounds but is neither at least 0.5 nor at most 0.25, so the
    // bounds are evidently taken as given and not swapped. The rule acts on availability, so the
    // earlier visibility rules on the same target do not disturb it.
    for (float v : {0.25f, 0.375f, 0.5f}) {
        a->setValue(v);
        store.evaluateRules(a, false);
        EXPECT_FALSE(target->isActive()) << v;
    }
    parent->dropReference();
}

// ---- the role-control panel ----

class RolePanel : public ::testing::Test {
protected:
    // Each test supplies its own layout. With several panels in the body, panel is the first one
    // found; the others are reached only through their controls.
    void open(const std::string& body)
    {
        bed.write("gui.xml", blackGui(body));
        editor = bed.openProduct("gui.xml");
        ASSERT_NE(editor, nullptr);
        panel = firstOf<KV01ViewContainer1>(editor->getEditorFrame());
        ASSERT_NE(panel, nullptr);
    }
    CControl* control(uint16_t index) { return bed.control(makeDID(0, kActiveSlot, index)); }
    // Draws the whole panel afresh on each call, so the result shows the present state. The panels
    // sit at the origin, which makes x and y panel coordinates.
    CColor pixel(int x, int y)
    {
        guitest::Canvas canvas(300, 200);
        panel->drawRect(&canvas.context(), panel->getViewSize());
        return canvas.pixel(x, y);
    }

    EditorTestBed bed;
    XMLGUIEditor* editor = nullptr;
    KV01ViewContainer1* panel = nullptr;
};

// Compares channel by channel and ignores alpha. The default allows for rounding; pixels on a
// curved edge need a wider tolerance from the caller.
bool near(const CColor& a, const CColor& b, int tolerance = 4)
{
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.blue - b.blue) <= tolerance;
}

TEST_F(RolePanel, OnOffHoldsItsChildrenOffWhateverActivatesThePanel)
{
    // The disabled rectangle covers x 100 to 150 and y 0 to 50, so (120, 20) lies inside it and
    // (180, 80) outside. Only slider 2 is tied to the switch; slider 3 is there to show what the
    // switch leaves alone.
    open(R"(<KV01ViewContainer1 x="0" y="0" w="200" h="100" backgroundColor="#204060FF"
      disabled_x="100" disabled_y="0" disabled_w="50" disabled_h="50" disabledColor="#C83214FF">
  <KV01Slider param="1" vdefault="0" role="onOff" x="0" y="0" w="20" h="100"/>
  <KV01Slider param="2" vdefault="0" enabledByOnOff="1" x="30" y="0" w="20" h="100"/>
  <KV01Slider param="3" vdefault="0" x="60" y="0" w="20" h="100"/>
</KV01ViewContainer1>)");
    CControl* onOff = control(1);
    CControl* child = control(2);
    CControl* other = control(3);
    // Built with the switch at 0: off from the start.
    EXPECT_FALSE(panel->isActive());
    EXPECT_FALSE(child->isActive());
    EXPECT_TRUE(other->isActive()) << "only the panel's own flag and the chosen children";
    EXPECT_TRUE(near(pixel(120, 20), {0xC8, 0x32, 0x14, 255})) << "the disabled rectangle";
    EXPECT_TRUE(near(pixel(180, 80), {0x20, 0x40, 0x60, 255})) << "the background outside it";

    // Activation from outside must not override the switch, which is still at 0, so panel and
    // chosen child both remain off.
    panel->setActive(true);
    EXPECT_FALSE(child->isActive()) << "an outer activation keeps them off";
    EXPECT_FALSE(panel->isActive());
    EXPECT_TRUE(near(pixel(120, 20), {0xC8, 0x32, 0x14, 255}));

    // 0.5 is tried once while off and once while on; the state stays as it was each time, so it is
    // neither rounded to on nor to off.
    onOff->setValue(0.5f);
    EXPECT_FALSE(panel->isActive()) << "neither value changes nothing";
    onOff->setValue(1);
    EXPECT_TRUE(panel->isActive());
    EXPECT_TRUE(child->isActive());
    EXPECT_TRUE(near(pixel(120, 20), {0x20, 0x40, 0x60, 255}));
    onOff->setValue(0.5f);
    EXPECT_TRUE(panel->isActive());
    // Deactivation from outside goes further than the switch: it also reaches slider 3, which the
    // switch at 0 had left active.
    panel->setActive(false);
    EXPECT_FALSE(child->isActive());
    EXPECT_FALSE(other->isActive());
}

TEST_F(RolePanel, ReversedSwitchAndOnOffButtonValues)
{
    // Two panels, each with its own switch, so param 1 governs slider 2 and param 3 governs slider
    // 4.
    open(R"(<KV01ViewContainer1 x="0" y="0" w="200" h="100">
  <KV01Slider param="1" vdefault="0" role="onOffReversed" x="0" y="0" w="20" h="100"/>
  <KV01Slider param="2" vdefault="0" enabledByOnOff="1" x="30" y="0" w="20" h="100"/>
</KV01ViewContainer1>
<KV01ViewContainer1 x="0" y="0" w="200" h="100">
  <KV01OnOffButton param="3" role="onOffReversed" x="0" y="0" w="20" h="20"/>
  <KV01Slider param="4" vdefault="0" enabledByOnOff="1" x="30" y="0" w="20" h="100"/>
</KV01ViewContainer1>)");
    EXPECT_TRUE(control(2)->isActive()) << "reversed: 0 is on";
    control(1)->setValue(1);
    EXPECT_FALSE(control(2)->isActive());
    // A KV01 on/off button brings its own values: reversed plays no part.
    EXPECT_FALSE(control(4)->isActive());
    // The button goes from 0, off, to 1, on, in spite of its role "onOffReversed"; with the slider
    // in the first panel the same step switches off.
    control(3)->setValue(1);
    EXPECT_TRUE(control(4)->isActive());
}

TEST_F(RolePanel, OnlyTheFirstColourRangeHoldingTheValueApplies)
{
    open(R"(<KV01ViewContainer1 x="0" y="0" w="200" h="100">
  <KV01Slider param="1" vdefault="0" role="colorChange" x="0" y="0" w="20" h="100"/>
  <KV01Knob param="2" familyName="knobs" name="k" x="100" y="0" w="48" h="48" trackWidth="6"
      fillColor="#0000FFFF" trackColor="#000000FF" showText="0"/>
  <ColorChange value="0|0.5" defines="familyname=knobs;name=k;fillColor=#00FF00FF"/>
  <ColorChange value="0.5|1" defines="familyname=knobs;name=k;fillColor=#FF0000FF"/>
  <ColorChange value="0.75" defines="familyname=other;name=k;fillColor=#FFFFFFFF"/>
</KV01ViewContainer1>)");
    auto* knob = dynamic_cast<KV01Knob*>(control(2));
    ASSERT_NE(knob, nullptr);
    // At full value the ring is filled, so the sampled point shows the fill colour and not the
    // black track. The knob spans x 100 to 148 with its centre at 124; x = 103 is 3 in from the
    // edge, half the track width of 6.
    knob->setValue(1);
    // Built at 0: the first range applied already.
    EXPECT_EQ(knob->settings().fillColor, (CColor{0, 255, 0, 255}));
    // A point on the filled ring, left of the centre.
    const CColor green = pixel(103, 24);
    EXPECT_TRUE(near(green, {0, 255, 0, 255}, 40)) << int(green.red) << "," << int(green.green) << "," << int(green.blue);
    // Plants a colour that no range defines. If it is gone afterwards, the colour change was
    // really applied again and did not merely leave the old green standing.
    knob->applyColorMap({{"fillColor", {1, 2, 3, 255}}});
    control(1)->setValue(0.5f);
    EXPECT_EQ(knob->settings().fillColor, (CColor{0, 255, 0, 255})) << "0.5: only 0..0.5";
    EXPECT_TRUE(near(pixel(103, 24), green, 4));
    knob->applyColorMap({{"fillColor", {1, 2, 3, 255}}});
    control(1)->setValue(0.5f);
    EXPECT_EQ(knob->settings().fillColor, (CColor{1, 2, 3, 255})) << "the same value again applies nothing";
    // 0.75 is outside 0 to 0.5, so the search goes on to the second range and the fill turns red.
    // The later entry for exactly 0.75 does not replace it.
    control(1)->setValue(0.75f);
    EXPECT_EQ(knob->settings().fillColor, (CColor{255, 0, 0, 255}));
    EXPECT_TRUE(near(pixel(103, 24), {255, 0, 0, 255}, 40));
    control(1)->setValue(2);
    EXPECT_EQ(knob->settings().fillColor, (CColor{255, 0, 0, 255})) << "outside every range";
}

// Records each change as role=value with six decimals, which shows both whether a change was
// reported and under which role.
struct RoleProbe : KV01RoleControlListener {
    void roleControlChanged(const char* role, CControl* control) override
    {
        heard.push_back(std::string(role) + "=" + std::to_string(control->getValue()));
    }
    void roleControlAction(const char*, CControl*) override {}
    std::vector<std::string> heard;
};

TEST_F(RolePanel, RoleValuesFromATextBlockAndToTheRoleListener)
{
    open(R"(<KV01ViewContainer1 x="0" y="0" w="200" h="100" target="roles|0|7E87|00">
  <KV01Slider param="1" vdefault="0" role="level" x="0" y="0" w="20" h="100"/>
  <KV01Slider param="2" vdefault="0" role="level" x="30" y="0" w="20" h="100"/>
  <KV01Slider param="3" vdefault="0" role="depth" x="60" y="0" w="20" h="100"/>
  <StaticText role="name" x="100" y="0" w="60" h="10"/>
</KV01ViewContainer1>)");
    EXPECT_EQ(panel->getCustomDataKey(), "roles|0|7E87|00");
    // Four controls give three roles, because the two "level" sliders share one entry.
    ASSERT_EQ(panel->getRoleControls().size(), 3u);
    EXPECT_EQ(panel->getRoleControls().at("level"), control(1)) << "the first control of a role stays";
    auto* name = dynamic_cast<CTextLabel*>(panel->getRoleControls().at("name"));
    ASSERT_NE(name, nullptr);
    RoleProbe probe;
    panel->setRoleControlListener(&probe);
    control(3)->setValue(0.5f);
    // Slider 2 does change its value, but it is not the control bound to "level", so the listener
    // hears only of "depth".
    control(2)->setValue(0.25f);
    EXPECT_EQ(probe.heard, (std::vector<std::string>{"depth=0.500000"})) << "a second control of a role reports nothing";

    tessiv::Vexa::CustomData* block = bed.engine.block("roles|0|7E87|00");
    ASSERT_NE(block, nullptr);
    // The type has to be set before the first push, since the helper copies it from the block into
    // the key.
    block->type = 32391; // a text block of nested maps
    // Writes the map into the block and then notifies the panel as the engine would. The outer
    // number is a line, the inner pairs are role and text. The default kind 1 is the one the panel
    // acts on.
    auto push = [&](const tessiv::Vexa::NestedMap& map, uint32_t kind = 1) {
        tessiv::Vexa::writeNestedMap(block, map);
        tessiv::Vexa::CustomDataKey key;
        key.type = block->type;
        key.block = block;
        panel->onCustomData(key, kind, 0);
    };
    // A label's text keeps the numbers set before it; its line's further entries are skipped.
    push({{0, {{"depth", "0.75"}, {"level", "1"}}}, {1, {{"name", "Lead"}, {"zlevel", "x"}}}});
    // "level" reaches slider 1, the first control bound to that role.
    EXPECT_EQ(control(1)->getValue(), 1.0f);
    EXPECT_EQ(control(3)->getValue(), 0.75f);
    EXPECT_STREQ(name->getText(), "Lead");
    // Numbers only: every role is reset.
    push({{0, {{"depth", "0.5"}, {"level", "-         "}}}});
    EXPECT_EQ(control(1)->getValue(), 0.0f);
    // "depth" was sent as 0.5 and still ends at 0: without a label's text in the block the reset
    // takes the numbers with it.
    EXPECT_EQ(control(3)->getValue(), 0.0f);
    EXPECT_STREQ(name->getText(), "");
    // Other kinds and block types change nothing.
    control(3)->setValue(0.5f);
    // The depth of 0.5 and the empty name set a baseline that a processed block would alter, since
    // "x" would appear in the label.
    push({{0, {{"name", "x"}}}}, 0);
    // The next push copies this type into its key, so the panel is given a matching kind but a
    // type it does not handle.
    block->type = 12499;
    push({{0, {{"name", "x"}}}});
    EXPECT_EQ(control(3)->getValue(), 0.5f);
    EXPECT_STREQ(name->getText(), "");
}

TEST_F(RolePanel, EveryChildEditReachesTheEngineAsBeginValueEnd)
{
    open(R"(<KV01ViewContainer1 x="0" y="0" w="200" h="100">
  <KV01Slider param="1" vdefault="0" role="onOff" x="0" y="0" w="20" h="100"/>
  <KV01Slider param="2" vdefault="0" role="level" x="30" y="0" w="20" h="100"/>
</KV01ViewContainer1>)");
    // Runs once for the on/off role and once for an ordinary one, as both have to report an edit
    // in the same way.
    for (uint16_t index : {1, 2}) {
        bed.engine.gestures.clear();
        bed.engine.values.clear();
        CControl* c = control(index);
        // A drag's own begin and end stay with the panel: each change is one gesture.
        c->beginEdit();
        // Stored first and announced next, as in a drag; the announcement is what the panel turns
        // into begin, value and end.
        c->setValueDirect(1);
        c->getListener()->valueChanged(c);
        c->endEdit();
        const DID did = makeDID(0, 0, index);
        // beginEdit and endEdit were called on the control as well, so a panel that passed them on
        // would show a second pair here.
        EXPECT_EQ(bed.engine.gestures, (std::vector<std::string>{"begin " + std::to_string(did), "end " + std::to_string(did)}))
            << index;
        EXPECT_EQ(bed.engine.values, (std::vector<std::pair<DID, float>>{{did, 1.0f}})) << index;
    }
    EXPECT_TRUE(panel->isActive()) << "the on/off edit switched the panel on";
    // The order the parent hears.
    ListenerLog log;
    KV01ViewContainer1Settings settings;
    settings.size = CRect(0, 0, 10, 10);
    // Built directly, without an editor, so the log is the panel's parent listener. The log is
    // declared first and outlives the panel, which is released at the end of the test.
    auto* own = new KV01ViewContainer1(settings, &log);
    struct Plain : CControl {
        using CControl::CControl;
        void draw(CDrawContext*) override {}
    };
    auto* child = new Plain(CRect(0, 0, 5, 5));
    own->addView(child);
    // The child was created without a listener. Adding and binding it connect it to the panel,
    // which the getListener call below depends on.
    own->bindRoleControl("x", child);
    child->setValueDirect(0.5f);
    child->getListener()->valueChanged(child);
    // The test announces only a value, so the begin before it and the end after it come from the
    // panel.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"begin", "value 0.500000", "end"}));
    own->dropReference();
}

} // namespace
