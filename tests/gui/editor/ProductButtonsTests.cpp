// The product editor's button and label elements: note buttons reach the engine as
// values of the active slot, text buttons run their command, range labels follow the
// engine's values, and the hooks of stock hold and on/off buttons and option menus.
#include "EditorTestBed.h"

#include "COnOffButton.h"
#include "COptionMenu2.h"
#include "CommandButtons.h"
#include "GuiTestSupport.h"
#include "TextLabels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tessiv::test::EditorTestBed;

namespace {

// Each test writes a small gui.xml, lets a test bed open it as a product, then compares the built
// controls with tables of expected values. Input travels the real way: a click goes through the
// frame to the control and ends up in the engine's recorded values or commands, while engine
// blocks travel back to the labels. The image is written before any test body runs, so elements
// naming grey.svg find it. Helpers that look up views or click need an opened editor.
struct ProductButtons : ::testing::Test {
    // 20 wide and 40 high: two 20 by 20 states stacked in one strip.
    ProductButtons() { bed.writeImage("grey.svg", 20, 40); }
    XMLGUIEditor* open(const std::string& body, int slots = 1)
    {
        bed.write("gui.xml", EditorTestBed::gui(body));
        return bed.openProduct("gui.xml", slots);
    }
    // Looks only at the frame's direct children and keeps their order, so with flat test markup an
    // index matches the order of the elements that were really created. A refused element shifts
    // the later indices.
    template <typename T>
    std::vector<T*> views()
    {
        std::vector<T*> out;
        CFrame* frame = bed.editor->getEditorFrame();
        for (int32_t i = 0; i < frame->getNbViews(); ++i)
            if (auto* v = dynamic_cast<T*>(frame->getView(i)))
                out.push_back(v);
        return out;
    }
    // Press and release go through the frame rather than the view, so the frame's own hit test
    // must find the control at its centre.
    void click(CView* view, CMouseButtons buttons = kLButton)
    {
        const CRect r = view->getViewSize();
        CPoint at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        CFrame* frame = bed.editor->getEditorFrame();
        frame->onMouseDown(at, buttons);
        frame->onMouseUp(at, buttons);
    }
    EditorTestBed bed;
};

TEST_F(ProductButtons, NoteButtonPlaysItsNoteInTheActiveOrItsOwnSlot)
{
    XMLGUIEditor* editor = open(R"(
  <MIDINoteButton x="10" y="10" w="20" h="20" image_on="grey.svg" image_off="grey.svg" midi_note="60" midi_velocity="100"/>
  <MIDINoteButton x="40" y="10" w="20" h="20" image="grey.svg" midi_note="61" midi_velocity="356" midi_channel="3"/>
  <MIDINoteButton x="70" y="10" w="20" h="20" image_on="grey.svg" midi_note="62"/>
)",
                                4);
    ASSERT_TRUE(editor);
    auto buttons = views<CMIDINoteButton>();
    // The third element gives only image_on, so it is not built and just indices 0 and 1 exist.
    ASSERT_EQ(buttons.size(), 2u) << "without \"image\" both state images are needed";
    EXPECT_EQ(buttons[1]->getHeightOfOneImage(), 20) << "a strip's two states share the image";
    std::vector<CControl*> registered;
    // A zero category and parameter in the active slot is the tag an element gets when it names no
    // binding, as the text button test also shows.
    editor->findControls(makeDID(0, kActiveSlot, 0), registered);
    EXPECT_TRUE(registered.empty()) << "note buttons are not registered";

    struct Case {
        size_t button;
        // Button 0 has no midi_channel and follows this slot. Button 1 has midi_channel 3, so it
        // must reach slot 3 even while slot 2 is active.
        uint16_t activeSlot;
        DID did;
        // Value is note * 256 + velocity: 60 * 256 + 100 = 15460 on press, and 15360, velocity 0,
        // on release. For button 1, 356 & 255 = 100, so the excess does not spill into the note
        // number.
        float on, off;
    } cases[] = {
        {0, 0, makeDID(2, 0, 144), 15460, 15360},
        {0, 2, makeDID(2, 2, 144), 15460, 15360},
        {1, 2, makeDID(2, 3, 144), 61 * 256 + 100, 61 * 256}, // velocity 356 keeps its low byte
    };
    for (const Case& c : cases) {
        editor->setSlotActiveMain(makeDID(2, c.activeSlot, 148), true);
        // Cleared after the slot switch, so that anything the switch itself sends is not counted
        // as part of the click.
        bed.engine.values.clear();
        bed.engine.commands.clear();
        click(buttons[c.button]);
        using Sent = std::vector<std::pair<DID, float>>;
        // Comparing the whole list also fixes the order, on before off, and rules out extra
        // messages.
        EXPECT_EQ(bed.engine.values, (Sent{{c.did, c.on}, {c.did, c.off}})) << c.button << " " << c.activeSlot;
        EXPECT_TRUE(bed.engine.commands.empty()) << "a note is a value, not a command";
    }
}

// Opened with openGui instead of openProduct. The button is never put in a frame, so its mouse
// handlers are called directly; the press and release must leave no value in the engine.
TEST_F(ProductButtons, GenericEditorIgnoresControlMessages)
{
    ASSERT_TRUE(bed.openGui(""));
    CMIDINoteButton button(CRect(0, 0, 10, 10), nullptr, 0, nullptr, CPoint(), 0);
    button.setNote(-1, 60, 100);
    button.setMIDITarget(bed.editor->getMessageReceiver());
    CPoint at(5, 5);
    button.onMouseDown(at, kLButton);
    button.onMouseUp(at, kLButton);
    EXPECT_TRUE(bed.engine.values.empty());
}

TEST_F(ProductButtons, TextButtonElementsFollowTheirAttributes)
{
    XMLGUIEditor* editor = open(R"(
  <TextButton x="0" y="0" w="40" h="20" text="Run" command="run" data0="7"/>
  <TextButton x="0" y="30" w="40" h="20" text="Rect" border="rect" color_back="#102030FF" controlTag="3"/>
  <TextButton x="0" y="60" w="40" h="20" text="Rec" border="rec" transparent="0"/>
  <TextButton x="0" y="90" w="40" h="20" text="Round" border="roundedRect" roundedRectRatio="0.5" color_back="#102030FF" transparent="1"/>
  <TextButton x="0" y="120" w="40" h="20" command="nothing"/>
)");
    ASSERT_TRUE(editor);
    auto buttons = views<CTextButton>();
    // The fifth element has a command but no text and is dropped, which keeps the four cases below
    // aligned with the indices.
    ASSERT_EQ(buttons.size(), 4u) << "a text button needs its text";
    struct Case {
        const char* text;
        int32_t style;
        // Without a transparent attribute the button is transparent unless color_back is given, as
        // Run and Rect show. An explicit attribute wins: Round has a back colour and stays
        // transparent.
        bool transparent;
        // A command gives category 9, controlTag is taken as the raw number, and the rest keep the
        // unbound tag. The unknown border "rec" falls back to no frame.
        int64_t tag;
    } cases[] = {
        {"Run", kNoFrame, true, int64_t(makeDID(9, kActiveSlot, 0))},
        {"Rect", kTransparentFrameStyle, false, 3},
        {"Rec", kNoFrame, false, int64_t(makeDID(0, kActiveSlot, 0))},
        {"Round", kRoundRectStyle, true, int64_t(makeDID(0, kActiveSlot, 0))},
    };
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(buttons[i]->getText(), cases[i].text);
        EXPECT_EQ(buttons[i]->getStyle(), cases[i].style) << cases[i].text;
        EXPECT_EQ(buttons[i]->getTransparency(), cases[i].transparent) << cases[i].text;
        EXPECT_EQ(buttons[i]->getTag(), cases[i].tag) << cases[i].text;
        EXPECT_TRUE(buttons[i]->getPressHighlight());
        std::vector<CControl*> registered;
        // Even the explicit controlTag 3 must not make the button findable by that number.
        editor->findControls(DID(cases[i].tag), registered);
        EXPECT_TRUE(registered.empty()) << cases[i].text << " is not registered";
    }
    EXPECT_EQ(buttons[1]->getBackColor(), CColor(0x10, 0x20, 0x30, 0xFF));

    bed.engine.commands.clear();
    click(buttons[0]);
    // The 7 comes from data0. Press and release together must give a single entry.
    ASSERT_EQ(bed.engine.commandTexts(), (std::vector<std::string>{"run 7 0"})) << "one click, one command";
    EXPECT_TRUE(bed.engine.values.empty());
}

TEST_F(ProductButtons, RangeLabelShowsTheEngineValueThroughItsItems)
{
    XMLGUIEditor* editor = open(R"(
  <DisplayStringOption param="12" x="0" y="0" w="60" h="16" format="%.1f" vdefault="0.25">
    <DisplayStringOptionItem valueMin="0" valueMax="0.5" name="Low"/>
    <DisplayStringOptionItem valueMin="0" valueMax="0.5" name="Shadowed"/>
    <DisplayStringOptionItem value="1" epsilon="0.1" name="One"/>
    <DisplayStringOptionItem valueMin="5" name="Zero"/>
  </DisplayStringOption>
  <DisplayStringOption param="13" x="0" y="20" w="60" h="16" format="%f%f"/>
)");
    ASSERT_TRUE(editor);
    auto* label = dynamic_cast<CTextLabel4*>(bed.control(makeDID(0, kActiveSlot, 12)));
    auto* refused = dynamic_cast<CTextLabel4*>(bed.control(makeDID(0, kActiveSlot, 13)));
    ASSERT_TRUE(label && refused) << "registered under their binding";
    using Ranges = CTextLabel4::Ranges;
    // The ranges come out ordered by lower bound, not in document order. The second item with
    // bounds 0 to 0.5 is dropped in favour of the first, value 1 with epsilon 0.1 becomes 0.9 to
    // 1.1, and valueMin 5 without a valueMax ends as 0 to 0.
    EXPECT_EQ(label->getRanges(), (Ranges{{{0, 0}, "Zero"}, {{0, 0.5}, "Low"}, {{0.9, 1.1}, "One"}}));
    EXPECT_STREQ(label->getText(), "Low") << "vdefault";

    struct Case {
        float value;
        // 0 lies in both Zero and Low, and the first range wins. 0.5 shows that the upper bound is
        // inclusive. 2 is in no range, so the format "%.1f" prints it.
        const char* text;
    } cases[] = {{0.0f, "Zero"}, {0.5f, "Low"}, {1.05f, "One"}, {2.0f, "2.0"}};
    for (const Case& c : cases) {
        std::vector<float> block(16, 0.0f);
        // The block starts at parameter 0, so the offset is the parameter number. It is addressed
        // to slot 0 and must still reach labels bound to the active slot.
        block[12] = block[13] = c.value;
        bed.engine.pendingBlocks.emplace_back(makeDID(0, 0, 0), block);
        bed.engine.updateViews();
        EXPECT_STREQ(label->getText(), c.text) << c.value;
        // "%f%f" would consume two arguments where a label has one value.
        EXPECT_STREQ(refused->getText(), "") << "a refused format shows nothing";
    }
}

TEST_F(ProductButtons, HoldButtonsAndOptionMenusJoinModulationEditingOnlyWhenSwitchedOn)
{
    struct Case {
        const char* property;
        bool wired;
    } cases[] = {
        {R"(<Property name="modulationLinksContextMenu" value="1"/>)", true},
        {R"(<Property name="modulationLinksContextMenu" value="0"/>)", false},
        {"", false},
    };
    for (const Case& c : cases) {
        // The property is part of the GUI file, so each case needs its own bed, with the image
        // written again because the fixture's folder is not used.
        EditorTestBed own;
        own.writeImage("grey.svg", 20, 40);
        own.write("gui.xml", EditorTestBed::gui(R"(<Property name="modulationLinksDataSources" value="1"/>)" +
                                                std::string(c.property) + R"(
  <HoldButton param="5" x="0" y="0" w="20" h="20" image="grey.svg"/>
  <OptionMenu param="6" x="0" y="30" w="60" h="20"><OptionItem name="a" value="0"/></OptionMenu>
)"));
        XMLGUIEditor* editor = own.openProduct("gui.xml");
        ASSERT_TRUE(editor);
        ModulationLinksDataSources* set = editor->getModulationLinksDataSources();
        // The data sources exist in all three cases, so a null pointer in a control below can only
        // come from the context menu property.
        ASSERT_NE(set, nullptr);
        auto* hold = dynamic_cast<CHoldButton*>(own.control(makeDID(0, kActiveSlot, 5)));
        auto* menu = dynamic_cast<COptionMenu2*>(own.control(makeDID(0, kActiveSlot, 6)));
        ASSERT_NE(hold, nullptr);
        ASSERT_NE(menu, nullptr);
        // The two control classes are cast to their shared base so that one loop can check both.
        for (const KV01ModulationTargetControl* target : {static_cast<KV01ModulationTargetControl*>(hold),
                                                          static_cast<KV01ModulationTargetControl*>(menu)}) {
            EXPECT_EQ(target->getSourcesDataSource(), c.wired ? set->sources.get() : nullptr) << c.property;
            EXPECT_EQ(target->getDestinationsDataSource(), c.wired ? set->destinations.get() : nullptr);
            EXPECT_EQ(target->getLinksHandle(), c.wired ? set->handle.get() : nullptr);
        }
        EXPECT_EQ(editor->getModulationContextMenu(), c.wired);
    }
}

// No values are sent here, so the states checked are those the buttons have after opening. Only
// parameter 148 in slot 0 starts at 1; slot 1 and the neighbouring parameter 147 stay at 0.
TEST_F(ProductButtons, FirstSlotSelectButtonsStartOn)
{
    ASSERT_TRUE(open(R"(
  <OnOffButton param="DID_SLOTSELECT" slot="0" x="0" y="0" w="20" h="20" image="grey.svg"/>
  <OnOffButton param="DID_SLOTSELECT" slot="1" x="20" y="0" w="20" h="20" image="grey.svg"/>
  <OnOffButton param="148" slot="0" x="40" y="0" w="20" h="20" image="grey.svg"/>
  <OnOffButton param="147" slot="0" x="60" y="0" w="20" h="20" image="grey.svg"/>
)",
                     2));
    struct Case {
        // DID_SLOTSELECT resolves to category 2, parameter 148, while a plain 148 lands in
        // category 0.
        DID did;
        float value;
    } cases[] = {
        {makeDID(2, 0, 148), 1.0f},
        {makeDID(2, 1, 148), 0.0f},
        {makeDID(0, 0, 148), 1.0f}, // the category is not tested
        {makeDID(0, 0, 147), 0.0f},
    };
    for (const Case& c : cases) {
        CControl* button = bed.control(c.did);
        ASSERT_NE(button, nullptr) << std::hex << c.did;
        EXPECT_EQ(button->getValue(), c.value) << std::hex << c.did;
    }
}

} // namespace
