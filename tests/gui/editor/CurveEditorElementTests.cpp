// "KV01CurveEditorContainer" in the product editor: the editing view's attributes,
// children placed and bound by role, loop-point controls registered under their
// bindings, the container bound to its block, and the build origin after it.
#include "EditorTestBed.h"

#include "CBitmap.h"
#include "CurveSegmentList.h"
#include "DummyCControl.h"
#include "KV01Buttons.h"
#include "KV01CurveEditor.h"
#include "KV01CurveEditorEditor.h"

#include <gtest/gtest.h>

using tessiv::test::allOf;
using tessiv::test::EditorTestBed;

namespace {

// The XML repeats this key as the container's target, and the tests use it to fetch the same block
// from the engine. The two spellings have to stay equal, or the block filled here would not be the
// one the view is bound to.
constexpr const char* kKey = "curve|0|C665|00";

TEST(CurveEditorElement, TheEditingViewsAttributes)
{
    EditorTestBed bed;
    bed.writeImage("loop.svg", 10, 6);
    bed.write("gui.xml", EditorTestBed::gui(R"(
  <Style name="Curve" curveColor="#102030FF" zoomFactor="3"/>
  <KV01CurveEditorContainer x="20" y="30" w="260" h="160" target="curve|0|C665|00">
    <KV01CurveEditor style="Curve" x="100" y="10" w="150" h="100" curveArea_x="10" curveArea_y="5"
        curveArea_w="120" curveArea_h="80" useLoopIndicators="2" mouseEnabled="2" useMusicalTimeValuesI="1;3;x"
        loopIndicatorsInvisibleLoopModeValuesI="0" loopIndicatorHandleLeft="loop.svg"
        loopIndicatorHandleLeft_alignment="left" handleColor="#FF0000FF" textEditRelative_x="3"
        textEditRelative_y="4" textEditRelative_w="50" textEditRelative_h="16" timeWidthDefault="0"/>
  </KV01CurveEditorContainer>)"));
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    auto curves = allOf<KV01CurveEditor>(editor->getEditorFrame());
    // The container and the KV01CurveEditor inside it make one view between them: its size comes
    // from the outer element, its settings from the inner one.
    ASSERT_EQ(curves.size(), 1u);
    const KV01CurveEditorSettings& s = curves[0]->getEditorSettings();
    // Position and size become edges: 20 + 260 = 280 and 30 + 160 = 190.
    EXPECT_EQ(curves[0]->getViewSize(), CRect(20, 30, 280, 190));
    EXPECT_EQ(s.viewRect, CRect(100, 10, 250, 110)) << "children sit relative to the container";
    // Unlike the view rectangle, the curve area is stored with the inner element's origin added:
    // left 100 + 10 = 110, top 10 + 5 = 15, then right 110 + 120 = 230 and bottom 15 + 80 = 95.
    EXPECT_EQ(s.curveArea, CRect(110, 15, 230, 95)) << "the curve area is moved by the view's origin";
    EXPECT_TRUE(s.useLoopIndicators) << "any value above 0";
    EXPECT_FALSE(s.mouseEnabled) << "only 1 enables the mouse";
    // A list entry that is no number reads as 0 and keeps its place, so "1;3;x" still gives three
    // values.
    EXPECT_EQ(s.useMusicalTimeValues, (std::vector<int32_t>{1, 3, 0}));
    ASSERT_NE(s.loopIndicatorHandleLeft, nullptr);
    EXPECT_EQ(s.loopIndicatorHandleRight, s.loopIndicatorHandleLeft) << "the right handle defaults to the left";
    EXPECT_EQ(s.loopIndicatorHandleLeftAlignment, 0);
    // The XML names no right alignment. It does not follow the left one as the bitmap does: left
    // reads 0, right stays 1.
    EXPECT_EQ(s.loopIndicatorHandleRightAlignment, 1);
    EXPECT_EQ(s.curveColor, (CColor{0x10, 0x20, 0x30, 255})) << "styled attributes";
    EXPECT_EQ(s.loopingCurveColor, s.curveColor) << "the looping colours default to the plain ones";
    EXPECT_EQ(s.loopingHandleColor, s.handleColor);
    EXPECT_EQ(s.zoomFactor, 3);
    // The text edit rectangle is not moved by the view's origin: 3 + 50 = 53 and 4 + 16 = 20, with
    // nothing of the 100 and 10 added.
    EXPECT_EQ(s.textEditRect, CRect(3, 4, 53, 20));
    auto* view = curves[0]->getEditingView();
    ASSERT_NE(view, nullptr);
    // The setting has to reach the editing view itself, not just the settings structure.
    EXPECT_FALSE(view->getMouseEnabled());
    EXPECT_EQ(view->getTimeWidth(), 0.01) << "a time width of 0 starts at zoomMinTime";
    EXPECT_EQ(curves[0]->getCustomDataKey(), kKey);
}

TEST(CurveEditorElement, ChildrenBindByRoleAndLoopPointsRegisterUnderTheirBindings)
{
    EditorTestBed bed;
    bed.write("gui.xml", EditorTestBed::gui(R"(
  <KV01CurveEditorContainer x="0" y="0" w="300" h="200" target="curve|0|C665|00">
    <KV01Button x="0" y="170" w="40" h="20" param="20" role="zoomIn" enabledByOnOff="1"/>
    <KV01OnOffButton x="50" y="170" w="40" h="20" param="21" role="onOff"/>
    <KV01Button x="100" y="170" w="40" h="20" param="22" role="noSuchRole"/>
    <Label x="150" y="170" w="40" h="20" param="23" role="zoomOut"/>
    <KV01CurveEditor x="0" y="0" w="300" h="160" curveArea_w="300" curveArea_h="160"/>
    <KV01CurveEditorLoopPointControl param="30"/>
    <KV01CurveEditorLoopPointControl param="31" out="1"/>
    <KV01CurveEditorLoopPointControl param="32" out="2"/>
  </KV01CurveEditorContainer>
  <KV01Button x="10" y="10" w="10" h="10" param="40"/>)"));
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    auto curves = allOf<KV01CurveEditor>(editor->getEditorFrame());
    ASSERT_EQ(curves.size(), 1u);
    KV01CurveEditor* curve = curves[0];
    // An element's param is the index part of its data id, so the button with param 20 is found
    // under index 20 of category 0.
    CControl* zoomIn = bed.control(makeDID(0, 0xFFFF, 20));
    ASSERT_NE(zoomIn, nullptr);
    EXPECT_EQ(curve->getRoleControl("zoomIn"), zoomIn);
    EXPECT_EQ(zoomIn->getListener(), curve);
    // Only children with enabledByOnOff are listed here. The button in the onOff role is not part
    // of the list it switches.
    ASSERT_EQ(curve->getOnOffViews().size(), 1u);
    EXPECT_EQ(curve->getOnOffViews()[0], zoomIn);
    EXPECT_EQ(curve->getRoleControl("onOff"), bed.control(makeDID(0, 0xFFFF, 21)));
    EXPECT_NE(bed.control(makeDID(0, 0xFFFF, 22))->getListener(), curve) << "an unknown role binds nothing";
    EXPECT_EQ(curve->getRoleControl("zoomOut"), nullptr) << "a Label is no child of a curve editor";

    ASSERT_NE(curve->getLoopStartControl(), nullptr);
    ASSERT_NE(curve->getLoopEndControl(), nullptr);
    // Param 30 gives no out and becomes the loop start, param 31 with out 1 becomes the end, and
    // param 32 with out 2 then takes the start over from param 30.
    EXPECT_EQ(bed.control(makeDID(0, 0xFFFF, 31)), curve->getLoopEndControl());
    EXPECT_EQ(bed.control(makeDID(0, 0xFFFF, 32)), curve->getLoopStartControl()) << "out 2 is the start's";
    CControl* former = bed.control(makeDID(0, 0xFFFF, 30));
    ASSERT_NE(former, nullptr) << "the replaced start stays alive while registered";
    EXPECT_NE(former, curve->getLoopStartControl());
    EXPECT_TRUE(curve->getLoopStartControl()->isTypeOf("DummyCControl"));

    // The engine's values move the loop; the user's zoom reaches the engine too.
    bed.engine.pendingBlocks.push_back({makeDID(0, 0, 0), std::vector<float>(40, 0.0f)});
    bed.engine.pendingBlocks.back().second[30] = 7; // the replaced start: nothing
    // Entry i of a block is the value for index i, so entry 31 moves the loop end to 2 and entry
    // 32 the start to 1. The block needs at least 33 entries to reach the last of them.
    bed.engine.pendingBlocks.back().second[31] = 2;
    bed.engine.pendingBlocks.back().second[32] = 1;
    // Pending blocks are handed out during idle(), so the loop indices can be checked only after
    // it.
    editor->idle();
    EXPECT_EQ(curve->getEditingView()->getLoopEndIndex(), 2);
    EXPECT_EQ(curve->getEditingView()->getLoopStartIndex(), 1);
    // Setting the value and then notifying plays a user's press. The curve is the button's
    // listener, so it has to zoom and also pass the value on to the engine.
    zoomIn->setValueDirect(1);
    zoomIn->notifyValueChanged();
    EXPECT_EQ(curve->getEditingView()->getTimeWidth(), 2.6 * 2);
    ASSERT_FALSE(bed.engine.values.empty());
    // Only the index part of the id is compared, so this holds whatever slot the value was sent
    // for.
    EXPECT_EQ(didIndex(bed.engine.values.back().first), 20);

    auto buttons = allOf<KV01Button>(editor->getEditorFrame());
    ASSERT_FALSE(buttons.empty());
    // The last button found is the one written after the container; its own x and y count in full,
    // 10 + 10 = 20.
    EXPECT_EQ(buttons.back()->getViewSize(), CRect(10, 10, 20, 20));
}

TEST(CurveEditorElement, ANewBlockArrivesFilledWithTheDefaultCurve)
{
    EditorTestBed bed;
    bed.write("gui.xml", EditorTestBed::gui(R"(
  <KV01CurveEditorContainer x="0" y="0" w="300" h="200" target="curve|0|C665|00">
    <KV01CurveEditor x="0" y="0" w="300" h="200" curveArea_w="300" curveArea_h="200"/>
  </KV01CurveEditorContainer>)"));
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    tessiv::Vexa::CustomData* block = bed.engine.block(kKey);
    ASSERT_NE(block, nullptr);
    // Opening the editor binds the block but leaves it without points. The default curve must come
    // from the announcement below, not from construction.
    EXPECT_EQ(curveblock::rawCount(block), 0u);
    bed.engine.queueCustomData(makeDID(2, 0, 152), nullptr, kKey, 2, -1);
    editor->idle();
    EXPECT_EQ(curveblock::rawCount(block), 5u);
    EXPECT_EQ(block->size, 4132);
    // The mask looks at two bits only: 0x10 has to be set and 0x01 clear, and other flags may have
    // any value.
    EXPECT_EQ(block->flags & 0x11u, 0x10u);
    auto curves = allOf<KV01CurveEditor>(editor->getEditorFrame());
    ASSERT_EQ(curves.size(), 1u);
    // Pointers are compared: the editing view works on the engine's block itself, so a change on
    // either side is seen by the other.
    EXPECT_EQ(curves[0]->getEditingView()->getSegmentList(), block);
}

TEST(CurveEditorElement, SiblingsAfterTheEditorGetTheMacrosOriginAgain)
{
    EditorTestBed bed;
    bed.write("inner.xml", EditorTestBed::gui(R"(
  <KV01ViewContainer1 x="0" y="0" w="300" h="200">
    <KV01Button x="5" y="5" w="10" h="10" param="49"/>
    <KV01CurveEditorContainer x="0" y="0" w="100" h="50">
      <KV01CurveEditor x="0" y="0" w="100" h="50"/>
    </KV01CurveEditorContainer>
    <KV01Button x="5" y="5" w="10" h="10" param="50"/>
  </KV01ViewContainer1>)"));
    bed.write("gui.xml", EditorTestBed::gui(R"(<GUIMacro path="inner.xml" xoffset="40"/>)"));
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    CControl* before = bed.control(makeDID(0, 0xFFFF, 49));
    CControl* after = bed.control(makeDID(0, 0xFFFF, 50));
    ASSERT_NE(before, nullptr);
    ASSERT_NE(after, nullptr);
    // Both buttons are written with x 5. The first stands before the curve editor and gets no
    // macro offset; the second gets 5 + 40 = 45 to 55. The macro sets no y offset, so the top
    // stays 5 for both.
    EXPECT_EQ(before->getViewSize(), CRect(5, 5, 15, 15));
    EXPECT_EQ(after->getViewSize(), CRect(45, 5, 55, 15)) << "the editor leaves the origin switched on";
}

} // namespace
