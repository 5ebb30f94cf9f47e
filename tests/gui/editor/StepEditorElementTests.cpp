// "KV01StepEditorContainer" in the product editor: the editing view's attributes,
// children placed relative to the panel and bound by role, loop-point controls
// registered under their bindings (a replaced one leaves the registry), the panel bound
// to its block and to a stack of step editors, and the build origin after it.
#include "EditorTestBed.h"

#include "COptionMenu2.h"
#include "DummyCControl.h"
#include "KV01CurveEditor.h"
#include "KV01ExpandViewButton.h"
#include "KV01ExpandingViewsContainer.h"
#include "KV01StepEditor.h"
#include "KV01ViewContainer1.h"

#include <gtest/gtest.h>

using tessiv::test::allOf;
using tessiv::test::EditorTestBed;

namespace {

constexpr const char* kKey = "steps|0|575A|00";

TEST(StepEditorElement, TheEditingViewsAttributes)
{
    EditorTestBed bed;
    bed.writeImage("handle.svg", 10, 6);
    bed.write("gui.xml", EditorTestBed::gui(R"(
  <Style name="Steps" fillColor="#102030FF" vmax="63"/>
  <KV01StepEditorContainer x="20" y="30" w="260" h="160" target="steps|0|575A|00" tabType="2"
      frameSelectionSubMenus="1" frameSelectionSubMenusDivider="10" resizeOnOnOff="1" resizeW="120.5" resizeH="x">
    <KV01StepEditor style="Steps" x="40" y="30" w="200" h="120" stepsArea_x="10" stepsArea_y="5"
        stepsArea_w="100" stepsArea_h="80" vmin="-64" numSteps="32" useLoopIndicators="2" loopingEnabled="2"
        useMouseWheel="0" bitModeNamePerRow="one;two;three" bitModeExclusiveRows="1;x;3"
        bitModeBitValuePerRow="1;-2;4" loopIndicatorsInvisibleLoopModeValuesI="0;2" loopIndicatorHandleLeft="handle.svg"
        loopIndicatorHandleRight_alignment="left" loopIndicatorLineColor="#FF0000FF" drawRects="0"/>
  </KV01StepEditorContainer>)"));
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    auto panels = allOf<KV01StepEditor>(editor->getEditorFrame());
    ASSERT_EQ(panels.size(), 1u);
    const KV01StepEditorContainerSettings& c = panels[0]->getSettings();
    EXPECT_EQ(panels[0]->getViewSize(), CRect(20, 30, 280, 190));
    EXPECT_EQ(c.tabType, 2);
    EXPECT_TRUE(c.frameSelectionSubMenus);
    EXPECT_EQ(c.frameSelectionSubMenusDivider, 10);
    EXPECT_TRUE(c.resizeOnOnOff);
    EXPECT_DOUBLE_EQ(c.resizeW, 120.5);
    EXPECT_DOUBLE_EQ(c.resizeH, 0) << "a text that is no number keeps the default";
    EXPECT_EQ(c.target, kKey);
    const KV01StepEditorSettings& s = panels[0]->getEditorSettings();
    EXPECT_EQ(s.size, CRect(40, 30, 240, 150)) << "children sit relative to the panel";
    EXPECT_EQ(s.stepsArea, CRect(50, 35, 150, 115)) << "the steps area is moved by the view's origin";
    EXPECT_EQ(s.vmin, -64);
    EXPECT_EQ(s.vmax, 63) << "through the style";
    EXPECT_EQ(s.numSteps, 32);
    EXPECT_EQ(s.fillColor, (CColor{0x10, 0x20, 0x30, 0xFF}));
    EXPECT_TRUE(s.useLoopIndicators) << "any value above 0";
    EXPECT_FALSE(s.loopingEnabled) << "only 1 switches looping on";
    EXPECT_FALSE(s.useMouseWheel);
    EXPECT_FALSE(s.drawRects);
    EXPECT_EQ(s.bitModeNamePerRow, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(s.bitModeExclusiveRows, (std::vector<uint32_t>{1, 0, 3})) << "a part that is no number counts 0";
    EXPECT_EQ(s.bitModeBitValuePerRow, (std::vector<int32_t>{1, -2, 4}));
    EXPECT_EQ(s.loopIndicatorsInvisibleLoopModeValues, (std::vector<int32_t>{0, 2}));
    ASSERT_NE(s.loopIndicatorHandleLeft, nullptr);
    EXPECT_EQ(s.loopIndicatorHandleRight, s.loopIndicatorHandleLeft) << "the right handle defaults to the left";
    EXPECT_EQ(s.loopIndicatorHandleLeftAlignment, 1);
    EXPECT_EQ(s.loopIndicatorHandleRightAlignment, 0);
    EXPECT_EQ(s.loopIndicatorLineColorOut, s.loopIndicatorLineColor);
    ASSERT_NE(panels[0]->getStepsView(), nullptr);
    EXPECT_EQ(panels[0]->getStepsView()->getNumSteps(), 32u);
}

TEST(StepEditorElement, RolesLoopPointsAndTheBlock)
{
    EditorTestBed bed;
    bed.write("gui.xml", EditorTestBed::gui(R"(
  <KV01StepEditorContainer x="10" y="10" w="280" h="180" target="steps|0|575A|00">
    <OptionMenu role="gridScale" param="5" x="0" y="150" w="40" h="16">
      <OptionItem name="8" value="8"/><OptionItem name="16" value="16"/>
    </OptionMenu>
    <OptionMenu role="frameSelection" param="6" x="50" y="150" w="40" h="16"/>
    <KV01OnOffButton role="onOff" param="7" x="100" y="150" w="16" h="16"/>
    <StaticText role="displayUser" x="120" y="150" w="40" h="16" text=""/>
    <KV01TextButton role="clear" param="8" enabledByOnOff="1" x="170" y="150" w="40" h="16" text="Clear"/>
    <KV01TextButton role="foldmode" param="9" x="220" y="150" w="40" h="16" text="Fold"/>
    <Rect x="0" y="0" w="10" h="10"/>
    <Label param="10" role="clear" x="0" y="0" w="10" h="10"/>
    <KV01StepEditor x="0" y="0" w="280" h="140" stepsArea_x="0" stepsArea_y="0" stepsArea_w="160" stepsArea_h="140"/>
    <KV01StepEditorLoopPointControl param="20"/>
    <KV01StepEditorLoopPointControl param="21" out="1"/>
    <KV01StepEditorLoopPointControl param="22" out="1"/>
  </KV01StepEditorContainer>)"));
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    auto panels = allOf<KV01StepEditor>(editor->getEditorFrame());
    ASSERT_EQ(panels.size(), 1u);
    KV01StepEditor* panel = panels[0];
    EXPECT_NE(dynamic_cast<COptionMenu2*>(panel->getRoleControl("gridScale")), nullptr);
    EXPECT_NE(panel->getRoleControl("onOff"), nullptr);
    EXPECT_NE(panel->getValueDisplay(), nullptr);
    EXPECT_NE(panel->getRoleControl("clear"), nullptr);
    EXPECT_EQ(panel->getRoleControl("foldmode"), nullptr) << "role names are exact";
    EXPECT_EQ(panel->getEnabledByOnOff().size(), 1u);
    EXPECT_EQ(panel->getRoleControl("gridScale")->getListener(), static_cast<CControlListener*>(panel));
    EXPECT_EQ(panel->getParentListener(), static_cast<CControlListener*>(editor));
    auto* frames = dynamic_cast<COptionMenu2*>(panel->getRoleControl("frameSelection"));
    ASSERT_NE(frames, nullptr);
    EXPECT_EQ(frames->getNbEntries(), 130) << "the frame menu is built once the children are";

    // The loop points: the in point, then a second out point replacing the first.
    ASSERT_NE(panel->getLoopStartControl(), nullptr);
    ASSERT_NE(panel->getLoopEndControl(), nullptr);
    EXPECT_EQ(panel->getLoopStartControl()->getTag(), int64_t(makeDID(0, kActiveSlot, 20)));
    EXPECT_EQ(panel->getLoopEndControl()->getTag(), int64_t(makeDID(0, kActiveSlot, 22)));
    EXPECT_EQ(bed.control(makeDID(0, kActiveSlot, 21)), nullptr) << "the replaced control left the registry";
    EXPECT_EQ(bed.control(makeDID(0, kActiveSlot, 22)), panel->getLoopEndControl());

    // The block arrives through the editor; a fresh one gets the view's range and count.
    bed.engine.queueCustomData(makeDID(2, 0, 152), nullptr, kKey, 2);
    editor->idle();
    tessiv::Vexa::CustomData* block = bed.engine.block(kKey);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(panel->getStepsView()->getSequence(), block);
    EXPECT_EQ(block->size, 64);
    EXPECT_EQ(block->flags & 0x11u, 0x10u);
    const auto* bytes = reinterpret_cast<const uint8_t*>(block);
    EXPECT_EQ(bytes[36], 16);

    // Loop points reach the engine as values of their parameters.
    bed.engine.values.clear();
    panel->setLoopPointControls(2, 5);
    ASSERT_GE(bed.engine.values.size(), 2u);
    EXPECT_EQ(bed.engine.values[0].second, 2.0f);
    EXPECT_EQ(bed.engine.values[1].second, 5.0f);
}

TEST(StepEditorElement, TheShapePanelReportsToThePanelAndBuildsInsideIt)
{
    EditorTestBed bed;
    bed.write("gui.xml", EditorTestBed::gui(R"(
  <KV01StepEditorContainer x="10" y="10" w="280" h="180" target="steps|0|575A|00">
    <KV01StepEditor x="0" y="0" w="280" h="100" stepsArea_x="0" stepsArea_y="0" stepsArea_w="160" stepsArea_h="100"/>
    <KV01ExpandViewButton role="shapesExpandView" x="0" y="110" w="40" h="16" text="Shapes">
      <KV01ViewContainer x="0" y="130" w="200" h="40">
        <KV01ViewContainer1 x="0" y="0" w="200" h="40">
          <KV01TextButton role="rampUp" param="40" x="5" y="5" w="40" h="16" text="Ramp"/>
        </KV01ViewContainer1>
      </KV01ViewContainer>
    </KV01ExpandViewButton>
  </KV01StepEditorContainer>)"));
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    KV01StepEditor* panel = allOf<KV01StepEditor>(editor->getEditorFrame()).at(0);
    auto* button = dynamic_cast<KV01ExpandViewButton*>(panel->getRoleControl("shapesExpandView"));
    ASSERT_NE(button, nullptr);
    CView* shapes = button->getExpandedView();
    ASSERT_NE(shapes, nullptr);
    EXPECT_EQ(shapes->getParentView(), panel) << "the expanded panel is built inside the step editor";
    EXPECT_FALSE(shapes->isVisible());
    button->expandTarget();
    EXPECT_TRUE(shapes->isVisible()) << "the step editor shows it";
    bed.engine.queueCustomData(makeDID(2, 0, 152), nullptr, kKey, 2);
    editor->idle();
    CControl* ramp = allOf<KV01ViewContainer1>(panel).at(0)->getRoleControls().at("rampUp");
    ramp->setValue(1.0f);
    const auto* bytes = reinterpret_cast<const int8_t*>(bed.engine.block(kKey));
    EXPECT_EQ(bytes[64 + 15], 15) << "the ramp reached the frame";
}

// Inside a panel whose children sit in its own coordinates, within a macro that moves
// the build origin: the siblings after the step editor stay in the panel's coordinates.
TEST(StepEditorElement, TheBuildContextComesBackAfterThePanel)
{
    EditorTestBed bed;
    bed.write("inner.xml", EditorTestBed::gui(R"(
  <KV01ViewContainer x="0" y="0" w="200" h="100">
    <KV01StepEditorContainer x="10" y="10" w="80" h="50"/>
    <Label param="30" x="3" y="4" w="10" h="10"/>
  </KV01ViewContainer>)"));
    bed.write("gui.xml", EditorTestBed::gui(R"(<GUIMacro path="inner.xml" xoffset="50" yoffset="5"/>)"));
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    KV01StepEditor* panel = allOf<KV01StepEditor>(editor->getEditorFrame()).at(0);
    EXPECT_EQ(panel->getViewSize(), CRect(10, 10, 90, 60));
    ASSERT_NE(bed.control(makeDID(0, kActiveSlot, 30)), nullptr);
    EXPECT_EQ(bed.control(makeDID(0, kActiveSlot, 30))->getViewSize(), CRect(3, 4, 13, 14));
}

TEST(StepEditorElement, InsideAStackItJoinsTheStack)
{
    EditorTestBed bed;
    bed.write("gui.xml", EditorTestBed::gui(R"(
  <KV01ExpandingViews01 x="0" y="0" w="300" h="200">
    <KV01StepEditorContainer x="0" y="0" w="80" h="50">
      <KV01StepEditor x="0" y="0" w="80" h="50" stepsArea_w="80" stepsArea_h="50"/>
    </KV01StepEditorContainer>
    <KV01StepEditorContainer x="0" y="0" w="80" h="60"/>
  </KV01ExpandingViews01>
  <KV01StepEditorContainer x="0" y="0" w="10" h="10"><Nonsense/></KV01StepEditorContainer>)"));
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    auto stacks = allOf<KV01ExpandingViewsContainer01>(editor->getEditorFrame());
    ASSERT_EQ(stacks.size(), 1u);
    ASSERT_EQ(stacks[0]->getChildViews().size(), 2u);
    auto* first = dynamic_cast<KV01StepEditor*>(stacks[0]->getChildViews()[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getExpandingContainer(), stacks[0]);
    EXPECT_EQ(allOf<KV01StepEditor>(editor->getEditorFrame()).size(), 3u) << "each panel once";
    EXPECT_EQ(editor->createStepEditorContainer(editor->getEditorFrame(), nullptr), nullptr);
}

} // namespace

// A modulator panel's template text becomes a step or curve editor inside the panel with
// its loop-point controls registered; any other root or a broken text builds nothing.
TEST(StepEditorElement, ModulatorTextsBuildStepOrCurveEditors)
{
    EditorTestBed bed;
    bed.write("gui.xml", EditorTestBed::gui(""));
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    auto* panel = new CViewContainer(CRect(0, 0, 300, 200));
    editor->getEditorFrame()->addView(panel);

    std::string text = R"(<KV01StepEditorContainer x="0" y="0" w="280" h="180" target="steps|0|575A|05">
  <KV01StepEditor x="0" y="0" w="280" h="140" stepsArea_x="0" stepsArea_y="0" stepsArea_w="160" stepsArea_h="140"/>
  <KV01StepEditorLoopPointControl param="30"/>
</KV01StepEditorContainer>)";
    CView* steps = editor->createModulatorView(panel, text);
    text.assign(text.size(), 'x'); // nothing built may read the text after the call
    ASSERT_NE(dynamic_cast<KV01StepEditor*>(steps), nullptr);
    EXPECT_EQ(steps->getParentView(), panel);
    EXPECT_NE(bed.control(makeDID(0, kActiveSlot, 30)), nullptr);

    CView* curve = editor->createModulatorView(panel, R"(<KV01CurveEditorContainer x="0" y="0" w="200" h="100"
        target="curve|0|C665|05"><KV01CurveEditor x="0" y="0" w="200" h="100"/>
        <KV01CurveEditorLoopPointControl param="31"/></KV01CurveEditorContainer>)");
    ASSERT_NE(dynamic_cast<KV01CurveEditor*>(curve), nullptr);
    EXPECT_EQ(curve->getParentView(), panel);
    EXPECT_NE(bed.control(makeDID(0, kActiveSlot, 31)), nullptr);

    const int32_t built = panel->getNbViews();
    for (const char* other : {"<KV01ViewContainer x=\"0\" y=\"0\" w=\"10\" h=\"10\"/>",
                              "<KV01StepEditorContainer x=\"0\"", "", "not xml at all"})
        EXPECT_EQ(editor->createModulatorView(panel, other), nullptr) << other;
    EXPECT_EQ(panel->getNbViews(), built);
}
