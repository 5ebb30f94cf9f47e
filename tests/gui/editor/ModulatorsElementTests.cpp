// "KV01ModulatorsContainer" in the product editor: the element's attributes and
// children in the container's coordinates, the templates from their text, the add
// menu bound, and panels built by the editor into step and curve editors whose
// registrations go with them.
#include "EditorTestBed.h"
#include "GuiTestSupport.h"

#include "CDrawShape.h"
#include "CKickButton.h"
#include "COptionMenu1.h"
#include "COptionMenu1Wrapper.h"
#include "CScrollView.h"
#include "CScrollbar.h"
#include "CurveSegmentList.h"
#include "KV01Buttons.h"
#include "KV01CurveEditor.h"
#include "KV01ModulatorsContainer.h"
#include "KV01StepEditor.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

using tessiv::test::EditorTestBed;

namespace {

// Has to stay equal to the target attribute of the step template below: the test sends data under
// this key and searches the registry text for it.
constexpr const char* kStepsKey = "steps|0|575A|00";

// Two panels a row (100 wide, 10 apart, 330 of scrolled area); a step and a curve
// template of three parameters each, a second "step" that is not taken and one with a
// negative count.
std::string container(const std::string& x = "450", const std::string& extra = "")
{
    // x sets the left edge, and extra is inserted as further attributes of the element. The $
    // words inside the CDATA parts stay as text when the file is read and are replaced when a
    // panel is built. $PARAM00 to $PARAM02 match numParams="3".
    return R"(<KV01ModulatorsContainer x=")" + x + R"(" y="0" w="440" h="400" backgroundColor="#202020FF"
      scrollview_x="0" scrollview_y="30" scrollview_w="340" scrollview_h="370" scrollviewContainer_w="330"
      scrollviewContainer_h="370" scrollbarSize="12" scrollbarColor="#A0A0A0FF" modulatorSpacing_x="10"
      modulatorSpacing_y="10" menuParam="70000" numColumns="0" )" + extra + R"(>
    <Rect x="5" y="5" w="20" h="20" drawMode="filled" fill_color="#FF0000FF"/>
    <ModulatorConfig x="0" y="0" w="100" h="110" modulatorOffset_x="0" modulatorOffset_y="20"
        modulatorToolbar_x="0" modulatorToolbar_y="0" modulatorToolbar_w="100" modulatorToolbar_h="18"
        modulatorToolbarBackgroundColor="#404040FF" modulatorToolbarFrameWidth="2">
      <ModulatorButton x="82" y="2" w="14" h="14" buttonType="1" role="delete" image_off="del.png" image_on="del.png"/>
    </ModulatorConfig>
    <ModulatorTemplate modulatorType="step" displayName="Step Seq" numParams="3"><![CDATA[
<KV01StepEditorContainer x="$X" y="$Y" w="100" h="90" target="steps|0|575A|00">
  <KV01StepEditor x="0" y="0" w="100" h="70" stepsArea_w="100" stepsArea_h="70" vmin="$VMIN" vmax="$VMAX" numSteps="8"/>
  <KV01TextButton param="$PARAM00" x="0" y="72" w="40" h="16" text="$TARGET"/>
  <KV01StepEditorLoopPointControl param="$PARAM01"/>
  <KV01StepEditorLoopPointControl param="$PARAM02" out="1"/>
</KV01StepEditorContainer>]]></ModulatorTemplate>
    <ModulatorTemplate modulatorType="step" displayName="Second" numParams="1"><![CDATA[<x/>]]></ModulatorTemplate>
    <ModulatorTemplate modulatorType="curve" displayName="Curve Env" numParams="3"><![CDATA[
<KV01CurveEditorContainer x="$X" y="$Y" w="100" h="90" target="curve|0|C665|00">
  <KV01CurveEditor x="0" y="0" w="100" h="70" vmin="$VMIN" vmax="$VMAX"/>
  <KV01Button param="$PARAM00" x="0" y="72" w="40" h="16" role="clear"/>
  <KV01CurveEditorLoopPointControl param="$PARAM01"/>
  <KV01CurveEditorLoopPointControl param="$PARAM02" out="1"/>
</KV01CurveEditorContainer>]]></ModulatorTemplate>
    <ModulatorTemplate modulatorType="broken" displayName="Broken" numParams="-1"><![CDATA[<x/>]]></ModulatorTemplate>
    <AddModulatorMenu x="0" y="0" w="120" h="20"/>
  </KV01ModulatorsContainer>)";
}

int countRegistry(const std::string& registry, const std::string& text)
{
    int n = 0;
    // Moves on by one character after a match, so overlapping matches count too: "aa" is found
    // twice in "aaa". The text must not be empty.
    for (size_t at = registry.find(text); at != std::string::npos; at = registry.find(text, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(ModulatorsElement, AttributesChildrenAndTemplatesInTheContainersCoordinates)
{
    EditorTestBed bed;
    bed.writePNG("del.png", 14, 14);
    bed.write("gui.xml", EditorTestBed::gui(container()));
    // Has to exist before openProduct, because the refused template is logged while the
    // description is being read.
    tessiv::test::LogCapture log;
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    auto* modulators = tessiv::test::firstOf<KV01ModulatorsContainer>(editor->getEditorFrame());
    ASSERT_NE(modulators, nullptr);
    // 450 + 440 gives the right edge of 890. The children checked below do not have the 450 in
    // their rectangles, as they count from the container's own corner.
    EXPECT_EQ(modulators->getViewSize(), CRect(450, 0, 890, 400));
    EXPECT_EQ(modulators->getBackgroundColor(), (CColor{0x20, 0x20, 0x20, 0xFF}));
    CScrollView* scroll = modulators->getScrollView();
    // The bottom edge is 30 + 370 = 400, level with the container's.
    EXPECT_EQ(scroll->getViewSize(), CRect(0, 30, 340, 400));
    EXPECT_EQ(scroll->getContainerSize(), CRect(0, 0, 330, 370));
    ASSERT_NE(scroll->getVerticalScrollbar(), nullptr);
    EXPECT_EQ(scroll->getVerticalScrollbar()->getViewSize().getWidth(), 12);
    ASSERT_EQ(modulators->getDrawShapes().size(), 1u);
    EXPECT_EQ(modulators->getDrawShapes()[0]->getBounds(), CRect(5, 5, 25, 25));

    const auto& templates = modulators->getTemplates();
    // Four templates are described and two remain: the second "step" is ignored and "broken" is
    // refused.
    ASSERT_EQ(templates.size(), 2u);
    EXPECT_EQ(templates.at("step").displayName, "Step Seq") << "the first template of a type is taken";
    // Searching backwards from position 0 can match just at the start, so this is a starts-with
    // test. The leading line break belongs to the CDATA text and is kept.
    EXPECT_EQ(templates.at("step").text.rfind("\n<KV01StepEditorContainer", 0), 0u) << templates.at("step").text;
    EXPECT_EQ(log.count("template \"broken\" refused: numParams -1 is negative"), 1) << log.text();

    COptionMenu1Wrapper* wrapper = modulators->getAddMenuControl();
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->getViewSize(), CRect(0, 0, 120, 20));
    // The container listens to the wrapper, which is how a choice in the menu reaches it.
    EXPECT_EQ(wrapper->getListener(), modulators);
    COptionMenu1* menu = modulators->getAddMenu();
    ASSERT_EQ(wrapper->getMenu(), menu);
    // menuParam numbers from 65536 up go to type 7 with the rest as index: 70000 becomes 4464,
    // which fits the 16 bits of a parameter number.
    EXPECT_EQ(DID(menu->getTag()), makeDID(7, kActiveSlot, 70000 - 65536));
    ASSERT_EQ(menu->countSubMenus(), 2);
    // The curve entry comes first although the step template is written first, so an entry's place
    // must not be taken from the order in the file.
    EXPECT_STREQ(menu->getEntry(0)->getTitle(), "Curve Env");
    EXPECT_STREQ(menu->getEntry(1)->getTitle(), "Step Seq");
    EXPECT_EQ(menu->getSubMenu(1)->getEntry(2)->getTag(), 2002);
}

// Inside a panel whose children sit in its own coordinates, within a macro that moves
// the build origin: the container and the siblings after it stay in the panel's coordinates.
TEST(ModulatorsElement, TheBuildContextComesBackAfterTheContainer)
{
    EditorTestBed bed;
    // The label after the container is the probe: it is built last and shows whatever coordinates
    // the container left behind.
    bed.write("inner.xml", EditorTestBed::gui(R"(
  <KV01ViewContainer x="0" y="0" w="500" h="400">)" + container("10") + R"(
    <Label param="30" x="3" y="4" w="10" h="10"/>
  </KV01ViewContainer>)"));
    bed.write("gui.xml", EditorTestBed::gui(R"(<GUIMacro path="inner.xml" xoffset="50" yoffset="5"/>)"));
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    auto* modulators = tessiv::test::firstOf<KV01ModulatorsContainer>(editor->getEditorFrame());
    ASSERT_NE(modulators, nullptr);
    // The macro's offset of 50 and 5 must not appear here. It moves the outer panel, and adding it
    // again would give a left edge of 60 and a top of 5.
    EXPECT_EQ(modulators->getViewSize(), CRect(10, 0, 450, 400));
    ASSERT_NE(bed.control(makeDID(0, kActiveSlot, 30)), nullptr);
    // Exactly its own x, y, w and h. A leftover macro offset would put it at (53, 9).
    EXPECT_EQ(bed.control(makeDID(0, kActiveSlot, 30))->getViewSize(), CRect(3, 4, 13, 14));
}

// The editor builds each panel's editing view from the filled template; deleting the
// panel drops every registration the editor made for it, so that neither a parameter
// nor the step block reaches a view that is gone (the sanitizer sees any such use).
TEST(ModulatorsElement, PanelsAreBuiltByTheEditorAndLeaveNoRegistrationBehind)
{
    EditorTestBed bed;
    bed.writePNG("del.png", 14, 14);
    bed.write("gui.xml", EditorTestBed::gui(container()));
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    auto* modulators = tessiv::test::firstOf<KV01ModulatorsContainer>(editor->getEditorFrame());
    ASSERT_NE(modulators, nullptr);
    // Taken before the first panel exists, as the base that the counts after the deletion are
    // compared with.
    const std::string before = editor->describeRegistry();

    COptionMenu1* menu = modulators->getAddMenu();
    // Submenu 1 is the step template and submenu 0 the curve. The order of the two calls fixes the
    // panel order and the parameter numbers checked below.
    menu->chooseEntry(menu->getSubMenu(1), 2);
    menu->chooseEntry(menu->getSubMenu(0), 0);
    ASSERT_EQ(modulators->getPanels().size(), 2u);
    KV01ModulatorContainer* steps = modulators->getPanels()[0];
    auto* stepEditor = dynamic_cast<KV01StepEditor*>(steps->getModulatorView());
    ASSERT_NE(stepEditor, nullptr);
    // $X and $Y become the modulatorOffset values 0 and 20, and the template's height of 90 puts
    // the bottom at 110.
    EXPECT_EQ(stepEditor->getViewSize(), CRect(0, 20, 100, 110)) << "placed by $X and $Y";
    auto* view = tessiv::test::firstOf<KV01StepEditor::KV01StepEditorEditor>(stepEditor);
    ASSERT_NE(view, nullptr);
    EXPECT_NE(view->describe().find("range=0..15"), std::string::npos) << view->describe();
    EXPECT_NE(dynamic_cast<KV01CurveEditor*>(modulators->getPanels()[1]->getModulatorView()), nullptr);
    // Numbers are handed out in blocks of three from 1800: the step panel has 1800 to 1802, the
    // curve panel 1803 to 1805.
    for (uint16_t p = 1800; p <= 1805; ++p)
        EXPECT_NE(bed.control(makeDID(0, kActiveSlot, p)), nullptr) << p;
    auto* button = dynamic_cast<KV01TextButton*>(bed.control(makeDID(0, kActiveSlot, 1800)));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->settings().text, "tgt3") << "the panel's target";

    // Delete the step panel: its button reports the click, the next draw removes it.
    CControl* erase = nullptr;
    // Both panels have a button with the role "delete", so the parent is compared as well to pick
    // the one on the step panel.
    for (const auto& [control, role] : modulators->getControlRoles())
        if (role == "delete" && control->getParentView() == steps)
            erase = control;
    ASSERT_NE(erase, nullptr);
    erase->setValue(1.0f);
    modulators->valueChanged(erase);
    // Still two panels: the click just marks the panel. The button is a child of it, and removing
    // the panel at once would destroy the button during its own report.
    ASSERT_EQ(modulators->getPanels().size(), 2u);
    guitest::Canvas canvas(900, 700);
    // The deletion is carried out here. After this call steps, stepEditor, view, button and erase
    // point to freed objects and must not be used.
    modulators->drawRect(&canvas.context(), modulators->getViewSize());
    ASSERT_EQ(modulators->getPanels().size(), 1u);
    // The curve panel has moved up into the first place, whose left edge is the spacing of 10.
    EXPECT_EQ(modulators->getPanels()[0]->getViewSize().left, 10);
    for (uint16_t p = 1800; p <= 1802; ++p)
        EXPECT_EQ(bed.control(makeDID(0, kActiveSlot, p)), nullptr) << p;
    const std::string after = editor->describeRegistry();
    EXPECT_EQ(countRegistry(after, "key=" + std::string(kStepsKey)), countRegistry(before, kStepsKey)) << after;
    // One more than before any panel existed: the step panel's entry is gone and the curve panel's
    // remains.
    EXPECT_EQ(countRegistry(after, "instrument-slot-listener"), countRegistry(before, "instrument-slot-listener") + 1)
        << "the curve panel's only: " << after;

    // Neither a value nor the block reaches the deleted views.
    bed.engine.pendingBlocks.push_back({makeDID(0, kActiveSlot, 1800), {0.5f}});
    bed.engine.queueCustomData(makeDID(2, 0, 152), nullptr, kStepsKey, 2);
    editor->idle();
    // A new step panel starts at 1806, the next number after the curve panel's 1805, although 1800
    // to 1802 are no longer in use.
    menu->chooseEntry(menu->getSubMenu(1), 0);
    EXPECT_NE(bed.control(makeDID(0, kActiveSlot, 1806)), nullptr) << "numbers are not given back";
}

TEST(ModulatorsElement, APanelAddedAfterTheOpenEditsItsBlockAtOnce)
{
    // The engine announced its blocks when the editor opened; a panel built later is
    // handed its block by the editor, not left without one until the next change.
    EditorTestBed bed;
    bed.writePNG("del.png", 14, 14);
    bed.write("gui.xml", EditorTestBed::gui(container()));
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    auto* modulators = tessiv::test::firstOf<KV01ModulatorsContainer>(editor->getEditorFrame());
    ASSERT_NE(modulators, nullptr);
    COptionMenu1* menu = modulators->getAddMenu();
    // Neither idle() nor an engine message follows the two choices, so whatever the views hold
    // below was given to them while the panels were built.
    menu->chooseEntry(menu->getSubMenu(1), 0);
    menu->chooseEntry(menu->getSubMenu(0), 0);
    ASSERT_EQ(modulators->getPanels().size(), 2u);

    auto* steps = tessiv::test::firstOf<KV01StepEditor::KV01StepEditorEditor>(modulators->getPanels()[0]);
    ASSERT_NE(steps, nullptr);
    // The leading space keeps the match to a field called exactly "block".
    EXPECT_NE(steps->describe().find(" block=1"), std::string::npos) << steps->describe();
    auto* curve = dynamic_cast<KV01CurveEditor*>(modulators->getPanels()[1]->getModulatorView());
    ASSERT_NE(curve, nullptr);
    // The same key as the target of the curve template, which is how the engine's block and the
    // panel's view are tied together.
    tessiv::Vexa::CustomData* block = bed.engine.block("curve|0|C665|00");
    ASSERT_NE(block, nullptr);
    // Compares addresses: the curve editor works on the engine's own block and not on a copy.
    EXPECT_EQ(curve->getSegmentList(), block);
    EXPECT_EQ(curveblock::count(block), 5u) << "a new block gets the default envelope";
}
