// "KV01Knob", "KV03Knob" and "KV01CheckButtons": defaults, option items (also from a
// macro text, parsed once), increments and the increment table, the modulation
// parameter, registration and a drag reaching the engine.
#include "EditorTestBed.h"

#include "KV01OptionButtons.h"
#include "KV01Knob.h"
#include "KV03Knob.h"

#include "CFontDesc.h"
#include "CFrame.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

using tessiv::test::EditorTestBed;
using tessiv::test::LogCapture;

namespace {

// Looks a knob up by its parameter index in the active slot. The result is null both when nothing
// is registered under that id and when the control there is of another class, so one null check in
// a test covers registration and type together.
template <typename T>
T* knobAt(EditorTestBed& bed, uint16_t index)
{
    return dynamic_cast<T*>(bed.control(makeDID(0, kActiveSlot, index)));
}

TEST(KnobElements, DefaultsOfBothKnobs)
{
    EditorTestBed bed;
    ASSERT_TRUE(bed.openGui(R"(
  <KV01Knob param="1" x="10" y="10" w="40" h="40"/>
  <KV03Knob param="2" x="60" y="10" w="40" h="40"/>
)"));
    auto* kv01 = knobAt<KV01Knob>(bed, 1);
    ASSERT_NE(kv01, nullptr);
    const KV01KnobSettings& a = kv01->settings();
    EXPECT_EQ(kv01->getMin(), 0);
    EXPECT_EQ(kv01->getMax(), 1);
    // With no "vdefault" a KV01Knob starts at 0.5, while the KV03Knob further down starts at 0.
    // Both values are exact in binary, so a plain equality check is enough.
    EXPECT_EQ(kv01->getValue(), 0.5f);
    EXPECT_TRUE(kv01->isUnipolar());
    EXPECT_EQ(a.trackWidth, 1);
    EXPECT_EQ(a.fillColor, (CColor{0, 0, 255, 255}));
    EXPECT_EQ(a.trackColor, (CColor{127, 127, 127, 255}));
    EXPECT_EQ(a.fontColor, (CColor{255, 0, 0, 255}));
    EXPECT_EQ(a.font, kFont11);
    // The hover colour is the fill colour shifted by the editor's highlight luminance. This GUI
    // sets none, so the two must be identical; a difference would mean that a shift is applied by
    // default.
    EXPECT_EQ(a.fillColorHover, a.fillColor) << "no highlight luminance: no lightening";

    auto* kv03 = knobAt<KV03Knob>(bed, 2);
    ASSERT_NE(kv03, nullptr);
    const KV03KnobSettings& b = kv03->settings();
    EXPECT_EQ(kv03->getValue(), 0.0f);
    EXPECT_EQ(b.factor, 0);
    EXPECT_EQ(b.valueTrackOrder, -1);
    EXPECT_EQ(b.modTrackOrder, -1);
    EXPECT_EQ(b.labelAlign, 1);
    EXPECT_EQ(b.knobDrawMode, 1);
    EXPECT_EQ(b.valueIndicatorDrawMode, 1);
}

TEST(KnobElements, AttributesItemsAndIncrements)
{
    EditorTestBed bed;
    // Each knob tries one reading rule. Knobs 3 and 4 differ in "stepped" alone, which isolates
    // its effect on the automatic increment, and knobs 5 and 6 give the increment table an even
    // and an odd number of parts.
    ASSERT_TRUE(bed.openGui(R"(
  <KV01Knob param="1" x="0" y="0" w="40" h="40" stepped="2" trackWidth="3" unipolar="0" vmin="-1"
            format="FORMAT_STEREOPAN" backColor="#10203080" textEdit_backColorTransparentMode="1"
            mod_x="2" mod_y="30" mod_w="36" mod_h="10"/>
  <KV01Knob param="2" x="0" y="50" w="40" h="40">
    <OptionItem name="a" value="0"/><OptionItem name="b" value="1"/><OptionItem name="c" value="1"/>
  </KV01Knob>
  <KV01Knob param="3" x="0" y="100" w="40" h="40" stepped="1" vmax="9" mouseIncrementAuto="1" mouseIncrement="4"/>
  <KV01Knob param="4" x="0" y="150" w="40" h="40" vmax="9" mouseIncrementAuto="1" mouseIncrement="4"/>
  <KV03Knob param="5" x="50" y="0" w="40" h="40" stepped="1" vmax="20" mouseIncrements="0;1;10;5"
            valueIndicatorType="4" knob_drawMode="strokedFilled" label_alignment="left"/>
  <KV03Knob param="6" x="50" y="50" w="40" h="40" stepped="1" mouseIncrements="0;1;10"/>
)"));
    auto* plain = knobAt<KV01Knob>(bed, 1);
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->isStepped()) << "only 1 is true";
    EXPECT_FALSE(plain->isUnipolar());
    EXPECT_EQ(plain->getFormatKind(), 2);
    EXPECT_EQ(plain->settings().trackWidth, 3);
    // The attributes give position and size, the rectangle holds edges: right is 2 + 36 = 38 and
    // bottom is 30 + 10 = 40.
    EXPECT_EQ(plain->settings().modRect, CRect(2, 30, 38, 40)) << "relative to the knob";
    const std::string tree = plain->describe();
    EXPECT_NE(tree.find("range=-1,1 stepped=0 unipolar=0 format=2"), std::string::npos) << tree;

    auto* items = knobAt<KV01Knob>(bed, 2);
    ASSERT_NE(items, nullptr);
    // The markup has no "stepped" attribute here; having option items is what makes the knob
    // stepped.
    EXPECT_TRUE(items->isStepped());
    ASSERT_EQ(items->getOptionItems().size(), 3u);
    EXPECT_EQ(items->nearestItem(1.0), 1u) << "two items of one value: the first one";
    // The display range of a knob with items counts item positions and not their values: three
    // items give the positions 0 to 2, although the highest item value is 1.
    EXPECT_EQ(items->getDisplayMax(), 2);

    // The automatic increment replaces the given 4 on a stepped knob. From 0 to 9 there are 10
    // steps, and 10 / 200 = 0.05.
    EXPECT_DOUBLE_EQ(knobAt<KV01Knob>(bed, 3)->getMouseIncrement(), 0.05) << "(9 - 0 + 1) / 200";
    EXPECT_EQ(knobAt<KV01Knob>(bed, 4)->getMouseIncrement(), 4) << "not stepped: the given increment";

    auto* table = knobAt<KV03Knob>(bed, 5);
    ASSERT_NE(table, nullptr);
    // The text is read as pairs of threshold and increment: "0;1;10;5" becomes 0 -> 1 and 10 -> 5.
    EXPECT_EQ(table->settings().mouseIncrements, (std::map<double, double>{{0, 1}, {10, 5}}));
    // The markup gives 4, which is not kept: the setting ends up as 0.
    EXPECT_EQ(table->settings().valueIndicatorType, 0);
    // The words are stored as numbers. Both results here, 2 for "strokedFilled" and 0 for "left",
    // differ from the default of 1, so a reader that ignored the words would fail.
    EXPECT_EQ(table->settings().knobDrawMode, 2);
    EXPECT_EQ(table->settings().labelAlign, 0);
    EXPECT_NE(table->describe().find("orders=-1/-1 increments=0:1;10:5"), std::string::npos) << table->describe();
    // An odd number of parts rejects the whole text. Even the complete first pair, 0 and 1, is not
    // entered.
    EXPECT_TRUE(knobAt<KV03Knob>(bed, 6)->settings().mouseIncrements.empty()) << "three parts enter nothing";
}

TEST(KnobElements, RefusedFormatIsLoggedOnceAndShowsPlainText)
{
    EditorTestBed bed;
    // The capture has to exist before the GUI is opened, because the format is refused and logged
    // while the knobs are being built.
    LogCapture log;
    ASSERT_TRUE(bed.openGui(R"(
  <KV01Knob param="1" x="0" y="0" w="40" h="40" format="%n%s" vdefault="0.25"/>
  <KV01Knob param="2" x="0" y="50" w="40" h="40" format="%n%s"/>
)"));
    // Two knobs carry the same format, so a count of 1 shows that the message is tied to the
    // format text and not to each knob using it.
    EXPECT_EQ(log.count("%n%s"), 1);
    auto* knob = knobAt<KV01Knob>(bed, 1);
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->getFormatKind(), 0);
}

TEST(KnobElements, ModulationParameterAndRegistration)
{
    EditorTestBed bed;
    // The first knob gives both modulation bounds, the second the lower one alone. The last two
    // are built with addControl="0", one of each knob class.
    ASSERT_TRUE(bed.openGui(R"(
  <KV03Knob param="1" x="0" y="0" w="40" h="40" mod_param="20" mod_paramvmin="0" mod_paramvmax="127"/>
  <KV03Knob param="2" x="0" y="50" w="40" h="40" mod_param="21" mod_paramvmin="3"/>
  <KV03Knob param="3" x="0" y="100" w="40" h="40" mod_param="22" addControl="0"/>
  <KV01Knob param="4" x="50" y="0" w="40" h="40" addControl="0"/>
)"));
    auto* ranged = knobAt<KV03Knob>(bed, 1);
    ASSERT_NE(ranged, nullptr);
    EXPECT_TRUE(ranged->hasModParameter());
    EXPECT_EQ(didIndex(DID(ranged->getModParam())), 20);
    EXPECT_TRUE(ranged->hasModParameterRange());
    auto* half = knobAt<KV03Knob>(bed, 2);
    ASSERT_NE(half, nullptr);
    EXPECT_TRUE(half->hasModParameter());
    EXPECT_FALSE(half->hasModParameterRange()) << "only both bounds set the range";
    // addControl="0" keeps a knob out of the lookup by id, but it is still a view of the frame.
    // That is why the loop below counts views and expects all four.
    EXPECT_EQ(bed.control(makeDID(0, kActiveSlot, 3)), nullptr) << "not registered";
    EXPECT_EQ(bed.control(makeDID(0, kActiveSlot, 4)), nullptr);
    int knobs = 0;
    CFrame* frame = bed.editor->getEditorFrame();
    for (int i = 0; i < frame->getNbViews(); ++i)
        knobs += frame->getView(i)->isTypeOf("KV03Knob") || frame->getView(i)->isTypeOf("KV01Knob");
    EXPECT_EQ(knobs, 4) << "shown all the same";
}

TEST(KnobElements, DragReachesTheEngine)
{
    EditorTestBed bed;
    // The index 256 does not fit into eight bits, so getting it back from the engine also shows
    // that it is not cut on the way.
    ASSERT_TRUE(bed.openGui(R"(<KV01Knob param="256" x="100" y="100" w="40" h="40" vdefault="0"/>)"));
    CFrame* frame = bed.editor->getEditorFrame();
    // The drag starts at the knob's centre, since it spans 100 to 140 both ways, and goes 100
    // units straight up. From 0 that must give 0.5, which is 0.005 per unit.
    CPoint p(120, 120), to(120, 20);
    frame->onMouseDown(p, kLButton);
    frame->onMouseMoved(to, kLButton);
    // The button is released where the last move ended, so the release itself adds no further
    // travel.
    frame->onMouseUp(to, kLButton);
    // This has to stay an assertion that ends the test: back() on an empty container is undefined.
    ASSERT_FALSE(bed.engine.values.empty());
    EXPECT_EQ(didIndex(bed.engine.values.back().first), 256);
    EXPECT_NEAR(bed.engine.values.back().second, 0.5f, 1e-6);
}

TEST(KnobElements, MacroItemsAreParsedOnceAndCheckButtonsKeepTheirItems)
{
    EditorTestBed bed;
    // The macro's items sit in CDATA, so they are plain text until a knob uses them. Knob 1 takes
    // the macro alone, knob 2 adds an item of its own after it, and knob 3 names a macro that does
    // not exist.
    bed.write("gui.xml", EditorTestBed::gui(R"(
  <XMLMacroText name="waves"><![CDATA[<OptionItem name="sine" value="0"/><OptionItem name="saw" value="1"/>]]></XMLMacroText>
  <KV01Knob param="1" x="0" y="0" w="40" h="40"><XMLMacroTextUse name="waves"/></KV01Knob>
  <KV01Knob param="2" x="0" y="50" w="40" h="40"><XMLMacroTextUse name="waves"/><OptionItem name="x" value="5"/></KV01Knob>
  <KV01Knob param="3" x="0" y="100" w="40" h="40"><XMLMacroTextUse name="missing"/></KV01Knob>
  <KV01CheckButtons param="4" x="100" y="0" w="100" h="40" vmax="3">
    <OptionItem x="0" y="0" w="20" h="20" value="1" exclusive="1"/><OptionItem x="30" y="0" w="20" h="20" value="2"/>
  </KV01CheckButtons>
)"));
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    auto* first = knobAt<KV01Knob>(bed, 1);
    auto* second = knobAt<KV01Knob>(bed, 2);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Still two items although knob 2 uses the same macro and adds a third: an item added to one
    // knob must not leak into another's list.
    ASSERT_EQ(first->getOptionItems().size(), 2u);
    EXPECT_EQ(first->getOptionItems()[1].name, "saw");
    ASSERT_EQ(second->getOptionItems().size(), 3u) << "the cached list, then its own item";
    // An unknown macro name adds nothing and does not stop the knob from being built. Without
    // items it also stays unstepped.
    EXPECT_TRUE(knobAt<KV01Knob>(bed, 3)->getOptionItems().empty());
    EXPECT_FALSE(knobAt<KV01Knob>(bed, 3)->isStepped());

    auto* checks = dynamic_cast<KV01CheckButtons*>(bed.control(makeDID(0, kActiveSlot, 4)));
    ASSERT_NE(checks, nullptr);
    ASSERT_EQ(checks->entries().size(), 2u);
    // The right edge is 30 + 20 = 50. The group itself stands at x = 100, and that offset must not
    // be added to the entries.
    EXPECT_EQ(checks->entries()[1].rect, CRect(30, 0, 50, 20)) << "relative to the group";
    EXPECT_TRUE(checks->entries()[0].exclusive);
    EXPECT_EQ(checks->getMax(), 3);
}

} // namespace
