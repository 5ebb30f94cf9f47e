// Label and DragLabel elements: the power curve, the drag label's attributes, its
// edit circle and its edits reaching the engine.
#include "EditorTestBed.h"

#include "CDragLabel.h"
#include "CFrame.h"
#include "CTextLabel2.h"

#include <gtest/gtest.h>

using tessiv::test::EditorTestBed;

namespace {

TEST(ValueLabelElements, LabelPowerAndDragLabelAttributes)
{
    EditorTestBed bed;
    ASSERT_TRUE(bed.openGui(R"(
  <Style name="big" factor="1000"/>
  <Label param="1" x="0" y="0" w="60" h="16" format="%.1f" factor="100" pow="2" vdefault="0"/>
  <Label param="2" x="0" y="20" w="60" h="16" format="FORMAT_STEREOPAN"/>
  <DragLabel param="3" x="10" y="40" w="80" h="20" editCircle_x="60" editCircle_radius="5" editCircle_color="#FF0000FF"
             vmin="0" vmax="10" step="1" vdefault="4" style="big"/>
  <DragLabel param="4" x="10" y="70" w="80" h="20"/>
)"));
    auto* power = dynamic_cast<CTextLabel2*>(bed.control(makeDID(0, kActiveSlot, 1)));
    ASSERT_NE(power, nullptr);
    EXPECT_FLOAT_EQ(power->getPower(), 2);
    // The power is applied before the factor: 0.5 squared is 0.25, times 100 gives 25.0. Without
    // the power the label would show 50.0.
    power->setValue(0.5f);
    EXPECT_EQ(power->text(), "25.0");
    auto* pan = dynamic_cast<CTextLabel2*>(bed.control(makeDID(0, kActiveSlot, 2)));
    ASSERT_NE(pan, nullptr);
    // 0.25 lies half way between the centre at 0.5 and the left end at 0, hence 50 per cent. The
    // leading blank is part of the expected text.
    pan->setValue(0.25f);
    EXPECT_EQ(pan->text(), " 50% L");

    auto* drag = dynamic_cast<CDragLabel*>(bed.control(makeDID(0, kActiveSlot, 3)));
    ASSERT_NE(drag, nullptr);
    ASSERT_TRUE(drag->hasEditCircle());
    // editCircle_x counts from the label's left edge: 10 + 60 = 70. The radius of 5 gives a 10
    // pixel square, and its top is 40 + 5 = 45.
    EXPECT_EQ(drag->getEditCircle(), CRect(70, 45, 80, 55)) << "10 by 10, its top 5 below the label's";
    EXPECT_EQ(drag->getMax(), 10);
    EXPECT_EQ(drag->getStep(), 1);
    EXPECT_EQ(drag->getValue(), 4);
    EXPECT_FLOAT_EQ(drag->getFactor(), 1) << "drag labels read plain attributes, not styles";
    EXPECT_EQ(drag->text(), "4.000000") << "\"%f\" by default";

    auto* plain = dynamic_cast<CDragLabel*>(bed.control(makeDID(0, kActiveSlot, 4)));
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->hasEditCircle());

    CFrame* frame = drag->getFrame();
    ASSERT_NE(frame, nullptr);
    // The press lands inside the label and left of its circle. The move ends above the label at y
    // 30, so the label must keep receiving the mouse after the press. Dragging up raises the
    // value: 20 / 200 * 10 = 1, from 4 to 5.
    CPoint at(20, 50), to(20, 30);
    frame->onMouseDown(at, kLButton);
    frame->onMouseMoved(to, kLButton);
    frame->onMouseUp(to, kLButton);
    EXPECT_EQ(drag->getValue(), 5) << "20 px of 200 over 0..10 is 1 step";
    ASSERT_FALSE(bed.engine.values.empty());
    // The engine gets the value in the parameter's own range, 5 of 0 to 10, not a fraction.
    EXPECT_EQ(bed.engine.values.back(), std::make_pair(makeDID(0, kActiveSlot, 3), 5.0f));
}

} // namespace
