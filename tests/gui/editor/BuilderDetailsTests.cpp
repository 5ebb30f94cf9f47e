// Small builder rules that are easy to get wrong: labels keep the mouse, drag labels
// and transport twins take the highlight luminance, on/off buttons read their own
// attributes only, a GUI container's "slot" is unsigned, and the product editor's
// host watches, idle timer and dropped links name the active slot.
#include "EditorTestBed.h"

#include "CDragLabel.h"
#include "COnOffButton.h"
#include "CTextLabel2.h"
#include "KV01Buttons.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

using tessiv::test::EditorTestBed;
using tessiv::test::LogCapture;

namespace {

template <typename T>
T* at(EditorTestBed& bed, uint16_t index)
{
    return dynamic_cast<T*>(bed.control(makeDID(0, kActiveSlot, index)));
}

TEST(BuilderDetails, LabelsDragLabelsAndTransportTwins)
{
    // A colour whose lightness round trip loses a unit: the twin shows whether it was shifted.
    const CColor base{0x33, 0x66, 0x99, 0xFF};
    CColor shifted = base;
    adjustColorLightness(shifted, 0);
    ASSERT_NE(shifted, base) << "pick a colour the conversion changes";

    for (const double luminance : {0.0, 0.25}) {
        SCOPED_TRACE(luminance);
        EditorTestBed bed;
        bed.write("gui.xml", EditorTestBed::gui(R"(
  <Label param="1" x="0" y="0" w="40" h="16"/>
  <DragLabel param="2" x="0" y="20" w="40" h="16"/>
  <KV01TransportButton param="3" x="0" y="40" w="20" h="20" onColor="#336699FF" offColor="#336699FF"
                       offColorHL="#010203FF"/>)",
                                                " highlight_Luminance=\"" + std::to_string(luminance) + "\""));
        ASSERT_NE(bed.openProduct("gui.xml"), nullptr);
        auto* label = at<CTextLabel2>(bed, 1);
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->getMouseEnabled());
        auto* drag = at<CDragLabel>(bed, 2);
        ASSERT_NE(drag, nullptr);
        EXPECT_DOUBLE_EQ(drag->getHighlightLightness(), luminance);
        auto* transport = at<KV01TransportButton>(bed, 3);
        ASSERT_NE(transport, nullptr);
        CColor want = base;
        adjustColorLightness(want, luminance);
        EXPECT_EQ(transport->settings().onColorHL, want) << "shifted even at 0";
        EXPECT_EQ(transport->settings().offColorHL, (CColor{1, 2, 3, 255})) << "a given twin stands";
    }
}

TEST(BuilderDetails, OnOffButtonsReadTheirOwnAttributesAndKeepTheirRectangle)
{
    EditorTestBed bed;
    bed.writeImage("two.svg", 20, 40);
    ASSERT_NE(bed.openGui(R"(
  <Style name="big" w="90" h="90" inverse="1"/>
  <OnOffButton param="1" x="10" y="10" image="two.svg"/>
  <OnOffButton param="2" x="40" y="10" w="30" h="12" image="two.svg" style="big" useImageSize="1"/>)"),
              nullptr);
    auto* bare = at<COnOffButton>(bed, 1);
    auto* sized = at<COnOffButton>(bed, 2);
    ASSERT_NE(bare, nullptr);
    ASSERT_NE(sized, nullptr);
    EXPECT_EQ(bare->getViewSize(), CRect(10, 10, 10, 10)) << "the image does not size it";
    EXPECT_EQ(sized->getViewSize(), CRect(40, 10, 70, 22)) << "neither styles nor useImageSize";
    EXPECT_FALSE(sized->getInverseBitmap()) << "a style's inverse is not read";
}

// A container inside one for slot 2 that names slot "-1": read as unsigned, that is the
// active slot (0xFFFF), not a refusal that keeps the outer slot.
TEST(BuilderDetails, ContainerSlotMinusOneNamesTheActiveSlot)
{
    EditorTestBed bed;
    bed.write("outer.xml", R"(<GUI><GUIContainer path="inner.xml" slot="-1"/>
<Label param="7" x="0" y="0" w="10" h="10"/></GUI>)");
    bed.write("inner.xml", R"(<GUI><Label param="8" x="0" y="0" w="10" h="10"/></GUI>)");
    bed.write("gui.xml", tessiv::test::blackGui(R"(<GUIContainer path="outer.xml" slot="2"/>)"));
    ASSERT_NE(bed.openProduct("gui.xml", 4), nullptr);
    EXPECT_NE(bed.control(makeDID(0, 2, 7)), nullptr);
    EXPECT_NE(bed.control(makeDID(0, kActiveSlot, 8)), nullptr);
    EXPECT_EQ(bed.control(makeDID(0, 2, 8)), nullptr);
}

TEST(BuilderDetails, ProductHostWatchesIdleTimerAndLinksNameTheActiveSlot)
{
    EditorTestBed bed;
    bed.write("gui.xml", tessiv::test::blackGui(R"(<Label param="1" x="0" y="0" w="10" h="10"/>)"));
    LogCapture log;
    XMLGUIEditor* editor = bed.openProduct("gui.xml", 4);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(log.count("XMLGUIEditor::open top_offset:"), 1) << log.text();
    EXPECT_EQ(log.count("XMLGUIEditorBase::open"), 0);

    editor->setSlotActiveMain(makeDID(2, 1, 0), true);
    bed.engine.commands.clear();
    editor->onURLDropped("https://example.invalid/a.castinep", 3, 4, 0);
    editor->removeHostWatches();
    ASSERT_FALSE(bed.engine.commands.empty());
    for (const auto& command : bed.engine.commands)
        EXPECT_EQ(command.did, makeDID(9, 1, 0)) << command.text;
    EXPECT_EQ(bed.engine.commands.front().text, "dropURL");
    EXPECT_EQ(bed.engine.commands.front().argument, "https://example.invalid/a.castinep");

    // The editor's own idle timer, at the idle period, lives while the frame does.
    ASSERT_NE(editor->getIdleTimer(), nullptr);
    EXPECT_EQ(editor->getIdleTimer()->getInterval(), editor->getIdleInterval());
    editor->close();
    EXPECT_EQ(editor->getIdleTimer(), nullptr);
}

} // namespace
