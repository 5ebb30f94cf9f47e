// Option menu and layout elements on the test bed: entry numbering and values, flags,
// string values, the modulation range, style words and bindings, the memory-size menu,
// shapes as colour listeners and tab panes without bitmaps.
#include "EditorTestBed.h"

#include "CDrawShape.h"
#include "COptionMenu2.h"
#include "CScrollView.h"
#include "CTabView.h"
#include "GuiTestSupport.h"
#include "XMLGUIEditor.h"

#include <TVK/ParameterInfo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

using tessiv::test::EditorTestBed;

namespace {

// Every test gets a new fixture object and with it its own test bed, so no registered control
// carries over. menu() returns null when the id is unknown or when the control is not an option
// menu.
struct LayoutMenus : ::testing::Test {
    XMLGUIEditorBase* open(const std::string& body) { return bed.openGui(body); }
    COptionMenu2* menu(DID did, size_t n = 0) { return dynamic_cast<COptionMenu2*>(bed.control(did, n)); }
    // "title:value" per entry, "-" for separators, "!" before disabled and "^" before titles.
    static std::string entries(COptionMenu2* m)
    {
        std::string out;
        for (int32_t i = 0; i < m->getNbEntries(); ++i) {
            const CMenuItem* e = m->getEntry(i);
            // The bar goes before every entry but the first, so the text never ends with one.
            out += i ? "|" : "";
            if (e->isSeparator()) {
                out += "-";
            } else {
                // The first operand has to be a std::string. Otherwise the plus signs would work
                // on character pointers and not join text.
                out += std::string(e->isEnabled() ? "" : "!") + (e->isTitle() ? "^" : "") + e->getTitle();
            }
            char value[32];
            // %g keeps six significant digits and drops trailing zeros, which is why 64 / 127
            // appears as 0.503937 and a whole value without a decimal point.
            std::snprintf(value, sizeof value, ":%g", m->valueForIndex(float(i)));
            out += value;
        }
        return out;
    }
    EditorTestBed bed;
};

TEST_F(LayoutMenus, ItemsTakeOneIndexEachWithTheirValues)
{
    ASSERT_TRUE(open(R"(
  <OptionMenu param="1" x="0" y="0" w="80" h="20">
    <OptionItem name="A" value="0"/><Separator/><OptionItem name="B" value="1"/>
    <OptionItem name="T" value="5" isTitle="1"/><OptionItem name="-Gfoo" value="7"/>
  </OptionMenu>
  <OptionMenu param="2" x="0" y="0" w="80" h="20">
    <OptionItem name="Head" isTitle="1"/><OptionItem name="next" value="0.5x"/>
    <OptionItem name="user_label3" value="0.4"/><OptionItem value="0.9"/><OptionItem name="" value="0.8"/>
    <OptionItem name="cc" ccvalue="64"/><OptionItem name="wrap" ccvalue="200"/><OptionItem name="bad" ccvalue="inf" value="0.3"/>
    <OptionItem name="x" value="nan"/><OptionItem name="y" value="-inf"/>
  </OptionMenu>
  <OptionMenu param="3" x="0" y="0" w="80" h="20">
    <OptionItem name="Sine" value="0" stringValue="sin" stringToDraw="~"/><OptionItem name="Saw" value="1"/>
  </OptionMenu>)"));
    COptionMenu2* m = menu(makeDID(0, kActiveSlot, 1));
    ASSERT_NE(m, nullptr);
    // Separators take an index like any other entry, and their value is 36893 plus that index:
    // 36894 at index 1, 36896 at 3. A title in the middle gets a separator on both sides, which
    // moves T to index 4. The prefix "-G" is cut from the name and leaves the entry disabled.
    EXPECT_EQ(entries(m), "A:0|-:36894|B:1|-:36896|^T:5|-:36898|!foo:7");
    // Selection goes by value and not by position: the value 1 belongs to B, which the separator
    // has pushed to index 2.
    m->setValue(1.0f);
    EXPECT_EQ(m->getCurrentIndex(true), 2) << "choosing B gives the value 1";

    m = menu(makeDID(0, kActiveSlot, 2));
    ASSERT_NE(m, nullptr);
    // A title at the start: separator, title, separator. "0.5x" is no number; the base
    // editor knows no user label; nameless items add nothing; "inf" as a controller
    // value counts as absent, so "value" is read; non-finite values are no value.
    EXPECT_EQ(entries(m), "-:36893|^Head:0|-:36895|next:0|cc:0.503937|wrap:0.566929|bad:0.3|x:0|y:0");

    m = menu(makeDID(0, kActiveSlot, 3));
    ASSERT_NE(m, nullptr);
    // "stringValue" becomes the entry's identifier, and "stringToDraw" the text drawn in place of
    // its title. An item without "stringValue" has an empty identifier.
    EXPECT_EQ(m->getEntry(0)->getIdentifier(), "sin");
    EXPECT_EQ(m->getEntry(0)->getTextToDraw(), "~");
    EXPECT_EQ(m->getEntry(1)->getIdentifier(), "");
}

TEST_F(LayoutMenus, StyleWordBindingAndModulationRange)
{
    ASSERT_TRUE(open(R"(
  <OptionMenu param="1" x="0" y="0" w="80" h="20" drawFrame="0" roundedRect="1"/>
  <OptionMenu param="2" x="0" y="0" w="80" h="20" checkCurrentValue="1" wantsFocus="1" addControl="0"/>
  <OptionMenu x="0" y="0" w="80" h="20" command="run" data0="a" data1="b"/>
  <OptionMenu param="4" x="10" y="20" w="80" h="20" supportsMod="1" mod_x="1" mod_y="2" mod_w="30" mod_h="10">
    <OptionItem name="lo" value="0.2"/><OptionItem value="0.1"/><OptionItem name="hi" value="0.8"/>
  </OptionMenu>
  <OptionMenu param="5" x="0" y="0" w="80" h="20" supportsMod="1"><OptionItem name="none"/></OptionMenu>
  <OptionMenu param="DID_RAM_STRM_MAX" x="0" y="0" w="80" h="20"><OptionItem name="ignored" value="1"/></OptionMenu>)"));
    COptionMenu2* framed = menu(makeDID(0, kActiveSlot, 1));
    ASSERT_NE(framed, nullptr);
    // The whole style word is compared, so an extra bit fails this check just as a missing one
    // does.
    EXPECT_EQ(framed->getStyle(), 0x14200);
    EXPECT_EQ(menu(makeDID(0, kActiveSlot, 2)), nullptr) << "addControl 0: not registered";

    // The menu has no "param", so it cannot be found under a parameter id. It is looked up under
    // kind 9 with index 0.
    COptionMenu2* command = menu(makeDID(9, kActiveSlot, 0));
    ASSERT_NE(command, nullptr) << "a command menu bound to nothing registers as a command control";
    EXPECT_EQ(command->getCommand(), "run");
    EXPECT_EQ(command->getData0(), "a");
    EXPECT_EQ(command->getData1(), "b");

    COptionMenu2* mod = menu(makeDID(0, kActiveSlot, 4));
    ASSERT_NE(mod, nullptr);
    // The lowest value, 0.1, belongs to the item without a name. Such an item adds no entry to the
    // menu, yet it takes part in the range; if it were skipped, the minimum would be 0.2.
    EXPECT_FLOAT_EQ(float(mod->getModMin()), 0.1f) << "a nameless item's value still counts";
    EXPECT_FLOAT_EQ(float(mod->getModMax()), 0.8f);
    COptionMenu2* none = menu(makeDID(0, kActiveSlot, 5));
    ASSERT_NE(none, nullptr);
    // The one item has a name but no value, so there is nothing to take a range from.
    EXPECT_EQ(none->getModMin(), none->getMin()) << "no valued item: the control's own range";
    EXPECT_EQ(none->getModMax(), none->getMax());

    // The symbolic name in "param" resolves to kind 8, index 5. A menu bound to it fills itself
    // with a fixed list of sizes, and the item written in the markup is dropped.
    COptionMenu2* memory = menu(makeDID(8, kActiveSlot, 5));
    ASSERT_NE(memory, nullptr);
    ASSERT_EQ(memory->getNbEntries(), 13);
    EXPECT_STREQ(memory->getEntry(0)->getTitle(), "128 MB");
    EXPECT_STREQ(memory->getEntry(12)->getTitle(), "32 GB");
    // Entries of this menu carry their own values, so the value at index 5 is neither the index
    // nor a fraction of the list's length.
    EXPECT_EQ(memory->valueForIndex(5), 1280.0f);
    EXPECT_EQ(memory->getStyle(), 0x200);
}

TEST_F(LayoutMenus, MenusTakeTheEditorsHighlightLuminance)
{
    for (const char* luminance : {"0", "0.25"}) {
        // Each pass needs a fresh editor, because the luminance is an attribute of the whole GUI.
        // The lookup below therefore goes to this bed and not through menu(), which asks the
        // fixture's.
        EditorTestBed own;
        ASSERT_TRUE(own.openGui(R"(<OptionMenu param="1" x="0" y="0" w="80" h="20"/>)",
            std::string("highlight_Luminance=\"") + luminance + "\""));
        auto* m = dynamic_cast<COptionMenu2*>(own.control(makeDID(0, kActiveSlot, 1)));
        ASSERT_NE(m, nullptr) << luminance;
        EXPECT_DOUBLE_EQ(m->getHighlightLightness(), std::stod(luminance));
    }
}

TEST_F(LayoutMenus, NamedShapesListenForColourChangesTabsWithoutBitmapsStillCount)
{
    // The three shapes differ in how they can be addressed: by name, not at all, and by family
    // name. The first pane has nothing, the second just a name, and the third names an image that
    // is missing.
    ASSERT_TRUE(open(R"(
  <Ellipse x="0" y="0" w="10" h="10" name="dot"/>
  <Rect x="0" y="0" w="10" h="10"/>
  <Cubic x="0" y="0" w="10" h="10" familyName="curves" dst_x="5" dst_y="6"/>
  <TabView x="0" y="0" w="100" h="60">
    <Pane/><Pane name="Two"/><!-- a comment --><Pane imageb_on="missing.png" imageb_off="back.svg"/>
  </TabView>)"));
    CFrame* frame = bed.editor->getEditorFrame();
    const auto& shapes = frame->getDrawShapes();
    ASSERT_EQ(shapes.size(), 3u);
    const auto& listeners = bed.editor->getColorChangeListeners();
    auto listens = [&](CDrawShape* s) { return std::find(listeners.begin(), listeners.end(), s) != listeners.end(); };
    EXPECT_TRUE(listens(shapes[0]));
    // A shape with neither a name nor a family name is not entered as a listener for colour
    // changes.
    EXPECT_FALSE(listens(shapes[1]));
    EXPECT_TRUE(listens(shapes[2]));
    EXPECT_EQ(shapes[0]->getShapeType(), kShapeEllipse);
    EXPECT_EQ(shapes[2]->familyName, "curves");

    CTabView* tabs = nullptr;
    // The loop stops at the first tab view, as the condition also tests the pointer it fills.
    for (int32_t i = 0; i < frame->getNbViews() && !tabs; ++i)
        tabs = dynamic_cast<CTabView*>(frame->getView(i));
    ASSERT_NE(tabs, nullptr);
    // The XML comment between the panes must not be counted, and the pane whose image is missing
    // must be.
    EXPECT_EQ(tabs->getNumberOfTabs(), 3) << "panes without bitmaps are tabs too";
    EXPECT_EQ(tabs->getCurrentTab(), 0);
    EXPECT_TRUE(tabs->selectTab(2));
}

TEST_F(LayoutMenus, ValueNameMenusOfABankProgramAreFilled)
{
    // A product GUI: a macro's items, and a menu waiting for parameter 7's value names.
    bed.write("gui.xml", EditorTestBed::gui(R"(
  <XMLMacroText name="m"><![CDATA[<OptionItem name="X" value="3"/>]]></XMLMacroText>
  <OptionMenu param="6" x="0" y="0" w="80" h="20"><XMLMacroTextUse name="m"/></OptionMenu>
  <OptionMenu param="7" x="0" y="30" w="80" h="20" dynamicParameter="1"/>)"));
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    COptionMenu2* macro = menu(makeDID(0, kActiveSlot, 6));
    ASSERT_NE(macro, nullptr);
    EXPECT_EQ(entries(macro), "X:3");
    COptionMenu2* names = menu(makeDID(0, kActiveSlot, 7));
    ASSERT_NE(names, nullptr);
    // Checked before any engine data is queued, so the entries found later can come only from the
    // value list.
    EXPECT_EQ(names->getNbEntries(), 0);

    // The descriptor table is indexed by parameter number, so entry 7 belongs to the menu with
    // param="7". The queue below gets a raw pointer, and the array has to stay alive until idle()
    // has run.
    auto infos = std::make_unique<ParameterInfo[]>(2048);
    infos[7].setValueList("Sine|Half-Sine");
    // A program of bank 12: the slot holds a program, so its descriptors fill the menu.
    bed.engine.queueEngineData(makeDID(2, 0, 146), "Prog", "12");
    // Sent to the same slot as the program message and after it. Both wait in the queue, and
    // idle() works through them.
    bed.engine.queueEngineData(makeDID(2, 0, 153), infos.get(), "");
    editor->idle();
    // The list is split at the bars, and each name takes its position as its value, 0 and 1. A
    // hyphen inside a name is ordinary text here.
    EXPECT_EQ(entries(names), "Sine:0|Half-Sine:1");
    names->setValue(1.0f);
    EXPECT_EQ(names->getCurrentIndex(true), 1);
}

// Shows the editor's tables of named views.
class NamedViewsEditor : public XMLGUIEditor {
public:
    using XMLGUIEditor::XMLGUIEditor;
    using XMLGUIEditorBase::expandableViews;
    using XMLGUIEditorBase::namedScrollViews;
};

TEST_F(LayoutMenus, NamedScrollViewsKeepTheFirstExpandedViewsKeepGivenEntries)
{
    bed.write("gui.xml", EditorTestBed::gui(R"(
  <ScrollView name="list" x="0" y="0" w="50" h="50" internalwidth="50" internalheight="200"/>
  <ScrollView name="list" x="60" y="0" w="50" h="50" internalwidth="50" internalheight="200"/>)"));
    // The static_cast is valid because the factory passed here creates a NamedViewsEditor. With
    // another factory the downcast would be undefined. A null result passes through the cast and
    // is caught by the assertion.
    auto* editor = static_cast<NamedViewsEditor*>(bed.openProduct(
        "gui.xml", 1, 0, [](const std::string& path, tessiv::Vexa::ControllerListener** cell) {
            return new NamedViewsEditor(path, cell, 0, 1.0);
        }));
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->namedScrollViews.size(), 1u);
    // The two views share a name but start at x = 0 and x = 60, so the left edge tells which one
    // was kept.
    EXPECT_EQ(editor->namedScrollViews["list"]->getViewSize().left, 0);

    CFrame* frame = editor->getEditorFrame();
    // The table is filled by hand, so the test needs no expandable elements. View 0 is left as it
    // was, view 1 is hidden.
    editor->expandableViews["b"] = frame->getView(0);
    editor->expandableViews["a"] = frame->getView(1);
    frame->getView(1)->setVisible(false);
    // "b" is preset to false although its view has not been hidden. If getExpandedViews overwrote
    // given entries, it would turn true; "a" is absent and must be added from the view's state.
    std::map<std::string, bool> shown{{"b", false}};
    editor->getExpandedViews(shown);
    EXPECT_EQ(shown, (std::map<std::string, bool>{{"a", false}, {"b", false}})) << "b was already given";
}

} // namespace
