// The product's self-dispatching containers: what the KV01 view container, the
// visibility container and the expanding views are handed (their containers keep it
// for the views that act on it), and the build context inside them.
#include "EditorTestBed.h"

#include "CDrawShape.h"
#include "CFrame.h"
#include "CScrollView.h"
#include "KV01ExpandingViewsContainer.h"
#include "KV01ViewContainer1.h"
#include "LogCapture.h"
#include "VisibilityContainer.h"

#include <gtest/gtest.h>

using tessiv::test::EditorTestBed;
using tessiv::test::LogCapture;
using tessiv::test::blackGui;
using tessiv::test::firstOf;

namespace {

// Two nested macros add up their offsets, 50 + 100 across and 5 down, giving the origin 150, 5.
// The container takes that origin while its children do not, since their coordinates count from
// the container.
TEST(KV01ViewContainer1, ChildrenKeepTheirCoordinatesInsideAMacro)
{
    EditorTestBed bed;
    bed.write("inner.xml", blackGui(R"(<KV01ViewContainer1 x="10" y="20" w="100" h="50" disabled_x="1" disabled_y="2"
      disabled_w="3" disabled_h="4" disabledColor="#01020304">
  <Label param="3" x="3" y="4" w="10" h="10"/>
</KV01ViewContainer1>
<Label param="4" x="3" y="4" w="10" h="10"/>)", 400, 300));
    bed.write("outer.xml", blackGui(R"(<GUIMacro path="inner.xml" xoffset="100"/>)", 400, 300));
    bed.write("gui.xml", blackGui(R"(<GUIMacro path="outer.xml" xoffset="50" yoffset="5"/>)", 400, 300));
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    auto* container = firstOf<KV01ViewContainer1>(editor->getEditorFrame());
    ASSERT_NE(container, nullptr);
    // Left is 10 + 150 = 160 and top is 20 + 5 = 25; the size 100 by 50 then gives 260 and 75.
    EXPECT_EQ(container->getViewSize(), CRect(160, 25, 260, 75));
    ASSERT_EQ(container->getNbViews(), 1);
    EXPECT_EQ(container->getView(0)->getViewSize(), CRect(3, 4, 13, 14));
    // The disabled rectangle is the container's own: no origin either.
    const auto& settings = container->getSettings();
    // The attributes are x, y, width and height, while CRect takes edges: right is 1 + 3 = 4 and
    // bottom is 2 + 4 = 6.
    EXPECT_EQ(settings.disabledRect, CRect(1, 2, 4, 6));
    EXPECT_EQ(settings.disabledColor, (CColor{1, 2, 3, 4}));
    // No background colour is written, so this is the default: white with alpha 0, which is fully
    // transparent.
    EXPECT_EQ(settings.backgroundColor, (CColor{255, 255, 255, 0}));
    EXPECT_EQ(container->getParentListener(), static_cast<CControlListener*>(editor));
    // The macro's view beside it takes the origin.
    std::vector<CControl*> found;
    ASSERT_TRUE(editor->findControls(makeDID(0, kActiveSlot, 4), found));
    // 3 + 150 = 153. This label has the same written x as the one inside the container, so the two
    // checks together show where the origin stops.
    EXPECT_EQ(found[0]->getViewSize().left, 153);
}

TEST(KV01ViewContainer1, RolesOnOffViewsAndChangeRules)
{
    EditorTestBed bed;
    // The defines text holds groups split by bars, and each group holds key=value items split by
    // semicolons. A group's familyname and name make its target, and its other items are the slots
    // to change.
    bed.write("gui.xml", blackGui(R"(<KV01ViewContainer1 x="0" y="0" w="200" h="100">
  <Label param="1" role="onOff" x="0" y="0" w="10" h="10"/>
  <Label param="2" role="level" enabledByOnOff="1" x="0" y="0" w="10" h="10"/>
  <Label param="3" role="level" x="0" y="0" w="10" h="10"/>
  <Label param="4" role="colorChange" x="0" y="0" w="10" h="10"/>
  <StaticImage enabledByOnOff="1" x="0" y="0" w="10" h="10"/>
  <ScrollView enabledByOnOff="1" role="pane" x="0" y="0" w="10" h="10"/>
  <Ellipse x="0" y="0" w="10" h="10"/>
  <Rect x="0" y="0" w="10" h="10"/>
  <ColorChange value="0.5" defines="familyname=knobs;name=k1;fill=#FF0000FF;fill=#00FF00FF;bad=x|familyname=knobs;name=k1;fill=#0000FFFF"/>
  <ColorChange value="0|1" defines="name=k2;ring=#00000080"/>
  <ColorChange value="0|1|2" defines="name=k3"/>
  <ColorChange value="|1" defines="name=k4"/>
  <ColorChange value="7" defines="nothing;here"/>
  <ColorChange defines="name=k5"/>
  <ImageChange value="abc" defines="familyname=f;image=big.png"/>
</KV01ViewContainer1>)", 400, 300));
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    auto* container = firstOf<KV01ViewContainer1>(editor->getEditorFrame());
    ASSERT_NE(container, nullptr);
    // The result of findControls is not looked at because an empty vector says the same. The null
    // returned then makes a comparison fail instead of reading past the end.
    auto control = [&](uint16_t index) {
        std::vector<CControl*> found;
        editor->findControls(makeDID(0, kActiveSlot, index), found);
        return found.empty() ? nullptr : found[0];
    };
    EXPECT_EQ(container->getOnOffControl(), control(1));
    EXPECT_FALSE(container->isOnOffReversed());
    EXPECT_EQ(container->getColorChangeControl(), control(4));
    // Controls 2 and 3 both claim "level" and the first one keeps it. The on/off and colour change
    // controls are held apart and do not appear in this map.
    EXPECT_EQ(container->getRoleControls(), (std::map<std::string, CControl*>{{"level", control(2)}}));
    // A container child joins the on/off views but takes no role; a plain one neither.
    ASSERT_EQ(container->getEnabledByOnOff().size(), 2u);
    EXPECT_EQ(container->getEnabledByOnOff()[0], control(2));
    EXPECT_NE(dynamic_cast<CScrollView*>(container->getEnabledByOnOff()[1]), nullptr);
    // Only Rect, RoundedRect and Line are drawn here.
    EXPECT_EQ(container->getDrawShapes().size(), 1u);

    // Ranges in order of minimum, then maximum.
    const auto& rules = container->getColorChanges();
    // Six ColorChange elements leave four ranges. The one with value 7 leaves none: its defines
    // text has no key=value item.
    ASSERT_EQ(rules.size(), 4u);
    // Only the keys are copied out. The map iterates in key order, and comparing the list as a
    // whole checks that order as well as the ranges.
    std::vector<std::pair<double, double>> ranges;
    for (const auto& [range, sets] : rules)
        ranges.push_back(range);
    EXPECT_EQ(ranges, (std::vector<std::pair<double, double>>{{-1, 1}, {0, 0}, {0, 1}, {0.5, 0.5}}));
    // The first item of a key and the first group of a target win; a bad colour is transparent black.
    using Slots = std::map<std::string, CColor>;
    // Both groups of this element aim at knobs and k1, so there is one target.
    EXPECT_EQ(rules.at({0.5, 0.5}).size(), 1u);
    // Within the first group, red comes before green for "fill" and stays. The second group's blue
    // is dropped because its target is already taken. The text "x" is no colour and gives four
    // zeros, but its slot is kept.
    EXPECT_EQ(rules.at({0.5, 0.5}).at({"knobs", "k1"}), (Slots{{"fill", {255, 0, 0, 255}}, {"bad", {0, 0, 0, 0}}}));
    // Without a familyname the first half of the target is an empty string. The alpha 80 is
    // hexadecimal, hence 128.
    EXPECT_EQ(rules.at({0, 1}).at({"", "k2"}), (Slots{{"ring", {0, 0, 0, 128}}}));
    ASSERT_EQ(container->getImageChanges().size(), 1u);
    // "abc" is no number and reads as 0, so the element is kept with a minimum of 0 and not
    // discarded.
    EXPECT_EQ(container->getImageChanges().begin()->first.first, 0);
    // Here the name is left out, so the second half of the target is empty. The image stays as the
    // written file name.
    EXPECT_EQ(container->getImageChanges().begin()->second.at({"f", ""}),
              (std::map<std::string, std::string>{{"image", "big.png"}}));
    EXPECT_EQ(container->getColorChangeManager(), static_cast<KV01ColorChangeManager*>(editor));
}

// The first label refers to "mode" before the element that defines it, so controllers have to be
// known before rules are resolved. The controller's role comes from a style, which means styles
// must be applied before roles are read.
TEST(VisibilityContainer, ControllersComeFirstAndShapesJoinTheRules)
{
    EditorTestBed bed;
    bed.write("gui.xml", blackGui(R"(<Style name="ctl" role="controller"/>
<VisibilityContainer x="5" y="5" w="200" h="100" backgroundColorDisabled="#11111111" shapesMode="0">
  <Label param="9" controller="mode" rule="eq" rule_d1="1" x="0" y="0" w="10" h="10"/>
  <Label param="1" style="ctl" controller_name="mode" x="1" y="2" w="10" h="10"/>
  <Label param="2" role="Controller" controller_name="other" x="0" y="0" w="10" h="10"/>
  <StaticImage role="controller" controller_name="image" x="0" y="0" w="10" h="10"/>
  <Label param="3" controller="mode" rule_list="1" rule_dlist="1;2" x="0" y="0" w="10" h="10"/>
  <Ellipse controller="mode" rule="ne" rule_d1="1" x="0" y="0" w="10" h="10"/>
  <Label param="4" controller="other" x="0" y="0" w="10" h="10"/>
  <Knob param="5" x="0" y="0" w="10" h="10"/>
</VisibilityContainer>)", 400, 300));
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    auto* container = firstOf<VisibilityContainer>(editor->getEditorFrame());
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->getViewSize(), CRect(5, 5, 205, 105));
    EXPECT_EQ(container->getSettings().backgroundColorDisabled, (CColor{0x11, 0x11, 0x11, 0x11}));
    // Only "mode" counts. The role "Controller" with a capital is not recognised, and a
    // StaticImage is not a CControl, so neither "other" nor "image" becomes a controller.
    ASSERT_EQ(container->getControllers().size(), 1u);
    CControl* mode = container->getControllers().at("mode");
    // The written 1, 2 stays as it is, without the container's own 5, 5.
    EXPECT_EQ(mode->getViewSize(), CRect(1, 2, 11, 12));
    // The list rule's text "1" adds nothing; the shape's rule knows no comparison.
    const auto& rules = container->getRules();
    // Rules are found under their controller's pointer. Several elements name "mode", and the
    // single entry that stands is the ellipse's, as its shape target below shows. Label 4 adds
    // nothing, since "other" is no controller.
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules.begin()->first, mode);
    EXPECT_EQ(rules.begin()->second.targetView, nullptr);
    // A rule aims at a view or at a shape. An ellipse is drawn by the container and is no child
    // view, so targetView is null; code that applies a rule has to check which of the two is set.
    ASSERT_NE(rules.begin()->second.targetShape, nullptr);
    EXPECT_EQ(rules.begin()->second.kind, kVisibilityNone);
    EXPECT_EQ(container->getDrawShapes().size(), 1u);
    // The controller reports to the container and not straight to the editor, which is how the
    // container learns of a value change.
    EXPECT_EQ(mode->getListener(), static_cast<CControlListener*>(container));
    // A "Knob" is not among its children.
    std::vector<CControl*> found;
    EXPECT_FALSE(editor->findControls(makeDID(0, kActiveSlot, 5), found));
}

// The macro shifts by 40 and adds 10 to each param. Both act on the same elements but reach
// differently deep: the shift stops at the outer container, while the param offset goes on into
// panels and expanded views.
TEST(KV01ExpandingViews, PanelsTheirExpandedViewsAndTheScrollArea)
{
    EditorTestBed bed;
    bed.write("panel.xml", blackGui(R"(<KV01ExpandingViews name="list" x="20" y="30" w="300" h="200" numColumns="2"
      margin_x="4.5" scrollbarSize="6">
  <Label param="1" role="controller" controller_name="show" x="7" y="7" w="10" h="10"/>
  <KV01ExpandingView x="0" y="0" w="280" h="40" controller="show" rule="eq" rule_d1="1">
    <Label param="2" role="viewStateChange" x="1" y="1" w="10" h="10"/>
    <ExpandedView x="0" y="20" w="280" h="60" viewState="1" backgroundColor="#22222222">
      <Label param="3" x="2" y="3" w="10" h="10"/>
    </ExpandedView>
    <ExpandedViewSize x="0" y="0" w="280" h="80" viewState="1"/>
  </KV01ExpandingView>
  <KV01ExpandingView x="0" y="0" w="280" h="40"/>
</KV01ExpandingViews>
<KV01ExpandingViews name="list" x="0" y="0" w="50" h="50"/>)", 400, 300));
    bed.write("gui.xml", blackGui(R"(<GUIMacro path="panel.xml" xoffset="40" param_offset="10"/>)", 400, 300));
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    // Two elements are named "list" but one entry exists. The size checked next, 300 by 200, shows
    // that the first was kept and not the later 50 by 50.
    ASSERT_EQ(editor->getExpandingViews().size(), 1u);
    KV01ExpandingViewsContainer* container = editor->getExpandingViews().at("list");
    // 20 + 40 = 60 on the left and 60 + 300 = 360 on the right; the macro sets no yoffset, so top
    // stays 30.
    EXPECT_EQ(container->getViewSize(), CRect(60, 30, 360, 230));
    const auto& s = container->getSettings();
    // The four numbers are put into a CRect only to compare them at once. They are edges, and they
    // differ from the container's own rectangle: top is 0 instead of 30 and right is 350 instead
    // of 360.
    EXPECT_EQ(CRect(s.scrollArea[0], s.scrollArea[1], s.scrollArea[2], s.scrollArea[3]), CRect(60, 0, 350, 230));
    EXPECT_EQ(s.scrollbarSize, 6);
    EXPECT_EQ(s.numColumns, 2);
    EXPECT_EQ(s.marginX, 4.5);
    EXPECT_EQ(s.scrollbarColor, (CColor{255, 255, 255, 255}));
    // Laid out once: the second panel of the first row stands right of the first.
    EXPECT_EQ(container->getPanels().at(1)->getViewSize().left, 284.5);
    // Children keep their written coordinates; the parameter offset still applies.
    ASSERT_EQ(container->getControllers().size(), 1u);
    CControl* show = container->getControllers().at("show");
    EXPECT_EQ(show->getViewSize(), CRect(7, 7, 17, 17));
    // The tag holds a whole binding, of which didIndex takes the index: param 1 plus the offset 10
    // is 11. The label inside the panel goes from 2 to 12 in the same way.
    EXPECT_EQ(didIndex(DID(show->getTag())), 11);
    ASSERT_EQ(container->getPanels().size(), 2u);
    KV01ExpandingView* panel = container->getPanels()[0];
    ASSERT_NE(panel->getExpandControl(), nullptr);
    EXPECT_EQ(didIndex(DID(panel->getExpandControl()->getTag())), 12);
    // Expanded views and their sizes are both filed under the viewState number, 1 here, so a state
    // can be looked up in either map with the same key.
    ASSERT_EQ(panel->getExpandedViews().count(1), 1u);
    CViewContainer* expanded = panel->getExpandedViews().at(1);
    EXPECT_EQ(expanded->getBackgroundColor(), (CColor{0x22, 0x22, 0x22, 0x22}));
    ASSERT_EQ(expanded->getNbViews(), 1);
    EXPECT_EQ(expanded->getView(0)->getViewSize(), CRect(2, 3, 12, 13));
    EXPECT_EQ(panel->getExpandedViewSizes().at(1), CRect(0, 0, 280, 80));
    // Only the first panel names a controller; the second has no rule.
    ASSERT_EQ(container->getRules().size(), 1u);
    EXPECT_EQ(container->getRules().begin()->second.targetView, panel);
    // Compares with the controller's actual value instead of a fixed answer, so it holds whatever
    // value the label starts with: the rule is "eq" with 1.
    EXPECT_EQ(panel->isVisible(), show->getValue() == 1.0f) << "the rules were evaluated";
}

TEST(EditorRemovals, PageControllersGoByNameAndUnknownOnesChangeNothing)
{
    EditorTestBed bed;
    bed.write("gui.xml", blackGui("", 400, 300));
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    // These two are markers and not objects. They serve only as long as adding, removing and
    // listing page controllers handle the pointers without following them.
    auto* first = reinterpret_cast<KV01ScrollViewPageController*>(0x10);
    auto* second = reinterpret_cast<KV01ScrollViewPageController*>(0x20);
    editor->addPageController("pages", first);
    editor->addPageController("pages", second);
    editor->addPageController("other", second);
    // A copy, so that it still holds the earlier state when compared after the removal, even if
    // the getter returns a reference.
    const auto before = editor->getPageControllers();
    editor->removePageController("unknown");
    EXPECT_EQ(editor->getPageControllers(), before);
    // The second controller of a name goes away: the entry (the first's) goes with it.
    editor->removePageController("pages");
    // Removal goes by name and not by pointer: "other" holds the same second controller and is
    // untouched.
    EXPECT_EQ(editor->getPageControllers(), (std::map<std::string, KV01ScrollViewPageController*>{{"other", second}}));
    EXPECT_EQ(editor->restoreState(nullptr), 1);
    EXPECT_EQ(editor->saveState(nullptr, 0), 1);
    EXPECT_FALSE(editor->hasProgressBar());
}

// Both elements write a dataTarget and a configSetName, so the same gui shows that the later
// target replaces the earlier one and that the set name is left unread beside a target.
TEST(ViewContainerManagerElement, DataTargetsAndConfigurationSetsAreKept)
{
    EditorTestBed bed;
    bed.write("gui.xml", blackGui(R"(<KV01ViewContainerManager dataTarget="views|1" param="DID_FILENAME" configSetName="X"/>
<KV01ViewContainerManager dataTarget="views|2" param="5" configSetName="X"/>)", 400, 300));
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    // The last data target stands; a data target reads no configuration set.
    const KV01ViewContainerManager& manager = editor->getViewContainerManager();
    EXPECT_EQ(manager.getDataTarget(), "views|2");
    // The binding is replaced together with the target: it comes from param 5 of the second
    // element, not from the first one's DID_FILENAME.
    EXPECT_EQ(manager.getDataTargetBinding(), makeDID(0, kActiveSlot, 5));
    EXPECT_TRUE(editor->getConfigSetNames().empty());
}

} // namespace

namespace {

TEST(KV01ExpandingViews, ASlotPageReloadForgetsThePagesContainers)
{
    EditorTestBed bed;
    bed.write("page.xml", blackGui(R"(<KV01ExpandingViews name="list" x="0" y="0" w="100" h="100"/>)", 400, 300));
    bed.write("empty.xml", blackGui("", 400, 300));
    // "*PAGE" is no file name but a key, which assignContainerFiles maps to a real path later. The
    // list container therefore arrives only with the first assignment.
    bed.write("gui.xml", blackGui(R"(<GUIContainer path="*PAGE"/>)", 400, 300));
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    const DID slot0 = makeDID(2, 0, 146);
    editor->assignContainerFiles(slot0, {{"*PAGE", bed.folder() + "page.xml"}});
    // Makes sure the page was really loaded; otherwise the empty map at the end would pass without
    // any reload having cleared it.
    ASSERT_EQ(editor->getExpandingViews().size(), 1u);
    // Same binding and same key, now with a page that has no containers. An entry left behind
    // would still point to the container of the page just replaced.
    editor->assignContainerFiles(slot0, {{"*PAGE", bed.folder() + "empty.xml"}});
    EXPECT_TRUE(editor->getExpandingViews().empty());
}

} // namespace
