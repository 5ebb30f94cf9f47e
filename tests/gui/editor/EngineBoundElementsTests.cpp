// Builders of the keyboard, keyswitch menu, text editor and phoneme editor elements on
// the product editor's test bed: what they read, what they register under which owner,
// and the keyboard block reaching the menu.
#include "EditorTestBed.h"

#include "CDataBrowser.h"
#include "CFrame.h"
#include "CKSMenu.h"
#include "CPhonemeSequenceEditor.h"
#include "CTextEditor.h"
#include "KV01Keyboard.h"
#include "KeyboardStats.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using tessiv::test::EditorTestBed;

namespace {

// Looks at the direct children alone and does not descend into nested containers. The loop stops
// at the first null from getView, so results come in child order, and the tests index them in the
// order of the elements in their XML.
template <typename T>
std::vector<T*> viewsOf(CViewContainer* parent)
{
    std::vector<T*> out;
    for (int i = 0; CView* v = parent->getView(i); ++i)
        if (auto* t = dynamic_cast<T*>(v))
            out.push_back(t);
    return out;
}

class Elements : public ::testing::Test {
protected:
    // The result may be null, so callers assert on it before they use frame(), which dereferences
    // editor unchecked. rootExtra goes to the root element as raw attribute text, and the one
    // caller that passes it starts it with a space.
    XMLGUIEditor* open(const std::string& body, const std::string& rootExtra = "")
    {
        bed.write("gui.xml", EditorTestBed::gui(body, rootExtra));
        editor = bed.openProduct("gui.xml", 2);
        return editor;
    }
    CFrame* frame() const { return editor->getEditorFrame(); }
    EditorTestBed bed;
    XMLGUIEditor* editor = nullptr;
};

TEST_F(Elements, KeyboardReadsItsLookAndRegistersForItsSlot)
{
    ASSERT_NE(open(R"(<KV01Keyboard param="DID_KEYBOARDGUI" slot="1" x="10" y="20" w="200" h="60"
        white_key_x="0" white_key_y="0" white_key_w="10" white_key_h="60" white_key_on_drawMode="stroked"
        white_key_off_drawMode="strokedFilled" black_key_on_drawMode="filled" black_key_on_frameWidth="1.5"
        ksActiveColor="#00FF00FF" retrigger_on_drag="0"/>
      <KV01Keyboard x="10" y="100" w="200" h="60" start_key="36" end_key="96"/>)"),
              nullptr);
    auto boards = viewsOf<KV01Keyboard>(frame());
    ASSERT_EQ(boards.size(), 2u);
    // By the attributes given above, looks[0] is the white key when on, looks[1] the white key
    // when off and looks[2] the black key when on. The modes read as 0 for stroked, 1 for filled
    // and 2 for strokedFilled.
    const KV01KeyboardLook& look = boards[0]->look();
    EXPECT_EQ(look.startKey, 0);
    EXPECT_EQ(look.endKey, 127) << "without start_key and end_key: 0 to 127";
    EXPECT_EQ(look.looks[0].drawMode, 0) << "\"stroked\" is the default mode";
    EXPECT_EQ(look.looks[1].drawMode, 2);
    EXPECT_EQ(look.looks[2].drawMode, 1);
    EXPECT_EQ(look.looks[2].frameWidth, 1.5);
    EXPECT_EQ(look.ksActiveColor, (CColor{0, 255, 0, 255}));
    EXPECT_EQ(look.ksInactiveColor, (CColor{255, 0, 0, 255}));
    // With an origin of 0,0 a size and a right-bottom corner are the same numbers, so this line
    // does not tell which of the two the rectangle holds.
    EXPECT_EQ(look.whiteKeyRect, CRect(0, 0, 10, 60));
    EXPECT_FALSE(boards[0]->getRetriggerOnDrag());
    EXPECT_TRUE(boards[1]->getRetriggerOnDrag());
    EXPECT_EQ(boards[1]->look().startKey, 36);
    // The slot attribute takes the place of the active slot in the binding. The second board names
    // no slot, so its listener is registered under 65535, the number kActiveSlot prints as.
    EXPECT_EQ(bed.control(makeDID(2, 1, 144)), boards[0]);
    const std::string registry = editor->describeRegistry();
    EXPECT_NE(registry.find("keys-listener slot=1 owner=/"), std::string::npos) << registry;
    EXPECT_NE(registry.find("keys-listener slot=65535 owner=/"), std::string::npos) << registry;
}

TEST_F(Elements, KeyswitchMenuFromTheElementAloneFollowsItsSlotsBlock)
{
    ASSERT_NE(open(R"(<Style name="KSMenu" x="100"/>
      <KSMenu param="DID_KEYBOARDGUI" x="10" y="10" w="120" h="20" style="KSMenu" color_text="#102030FF"/>
      <KSMenu y="40" w="120" h="20"/>)"),
              nullptr);
    auto menus = viewsOf<CKSMenu>(frame());
    ASSERT_EQ(menus.size(), 2u);
    // The style of the same name carries x="100". The left edge stays at the element's own 10, and
    // the right edge is 10 + 120 = 130.
    EXPECT_EQ(menus[0]->getViewSize(), CRect(10, 10, 130, 30)) << "styles are not read";
    EXPECT_EQ(menus[0]->getStyle(), 512);
    EXPECT_EQ(menus[0]->getFontColor(), (CColor{0x10, 0x20, 0x30, 255}));
    EXPECT_EQ(DID(menus[1]->getTag()), makeDID(0, kActiveSlot, 0)) << "no target: still built";
    EXPECT_EQ(bed.control(makeDID(2, kActiveSlot, 144)), menus[0]);
    const std::string registry = editor->describeRegistry();
    EXPECT_NE(registry.find("keys-listener slot=65535 owner=/"), std::string::npos) << registry;
    EXPECT_NE(registry.find("instrument-slot-listener owner=/"), std::string::npos) << registry;

    // The engine's keyboard block of the active slot reaches the menu at idle.
    namespace kb = tessiv::Vexa::keyboard;
    // The block starts zeroed, so keys other than 24 to 26 carry kind 0 and an empty label and add
    // no entry. The three bytes copied per label are "KS" and its terminator.
    std::vector<std::uint8_t> block(kb::kBlockSize, 0);
    for (int key : {24, 25, 26}) {
        block[kb::kKeyKinds + std::size_t(key)] = key == 26 ? 3 : 2;
        std::memcpy(block.data() + kb::kLabels + kb::kLabelSize * std::size_t(key), "KS", 3);
    }
    block[kb::kKeyswitchChangeCount] = 1;
    // The block is sent for slot 0 with index 145, while the menu is bound to the active slot with
    // index 144. It arrives because slot 0 is the active one here, and not before idle() runs.
    bed.engine.queueEngineData(makeDID(2, 0, 145), block.data(), nullptr);
    editor->idle();
    ASSERT_EQ(menus[0]->getNbEntries(), 3);
    // Entries follow key order: 24, 25 and 26 become 0, 1 and 2. Key 26 is the one with kind 3, so
    // its entry is the current one.
    EXPECT_EQ(menus[0]->getCurrentIndex(), 2);

    // Choosing key 24 plays it as a press and a release under the menu's binding.
    bed.engine.values.clear();
    menus[0]->onPopupChoice(menus[0], 0);
    ASSERT_GE(bed.engine.values.size(), 2u);
    // The value packs the key and the press: 24 * 256 + 1 = 6145 for the press, then 24 * 256 + 0
    // = 6144 for the release.
    EXPECT_EQ(bed.engine.values[0].second, 6145.0f);
    EXPECT_EQ(bed.engine.values[1].second, 6144.0f);
}

TEST_F(Elements, TextEditorDefaultsAndEditingColours)
{
    ASSERT_NE(open(R"(<TextEditor x="10" y="10" w="100" h="20"/>
      <TextEditor x="10" y="40" w="100" h="20" text_x="2" text_y="3" text_w="90" text_h="14" target="note|0|7E87|00"
        color_back="#204060FF" color_text="#FFFFFFFF" editable="2" multiline="1" tdefault="none yet"/>
      <TextEditor x="10" y="70" w="100" h="20" color_back="#204060FF" color_textEdit_back="#FFFF00FF" editable="1"/>)",
                   R"( highlight_Luminance="0.2")"),
              nullptr);
    auto views = viewsOf<CTextEditor>(frame());
    ASSERT_EQ(views.size(), 3u);
    // White with zero alpha stands for a colour the element did not give. The disabled text colour
    // is the exception below, since it defaults to opaque white.
    const CColor unset{255, 255, 255, 0};
    const TextEditorSettings& bare = views[0]->settings();
    EXPECT_EQ(views[0]->getText(), "empty");
    EXPECT_EQ(views[0]->getCustomDataKey(), "empty_target");
    for (const CColor& c : {bare.backColor, bare.textColor, bare.frameColor, bare.hoverBackColor, bare.hoverTextColor,
                            bare.editBackColor, bare.editTextColor, bare.editFrameColor})
        EXPECT_EQ(c, unset);
    EXPECT_EQ(bare.disabledTextColor, (CColor{255, 255, 255, 255}));
    EXPECT_TRUE(bare.editable);

    const TextEditorSettings& s = views[1]->settings();
    EXPECT_EQ(views[1]->getText(), "none yet");
    EXPECT_FALSE(s.editable) << "only 1 makes the text editable";
    EXPECT_TRUE(s.multiline);
    // The last two numbers are the width and height as written. Read as corners, the same
    // attributes would have given 92 and 17.
    EXPECT_EQ(s.textRect, CRect(2, 3, 90, 14)) << "offset and size";
    EXPECT_EQ(s.editBackColor, s.backColor) << "the editing background is the plain one";
    EXPECT_NE(s.hoverBackColor, s.backColor) << "the hover colours are shifted";
    EXPECT_EQ(views[2]->settings().editBackColor, (CColor{255, 255, 0, 255}));
    // The point lies inside the second editor, which spans 10 to 110 by 40 to 60, so the click is
    // refused because the text is not editable and not because it missed.
    CPoint at(50, 50);
    EXPECT_EQ(views[1]->onMouseDown(at, kLButton), kMouseEventNotHandled);
    const std::string registry = editor->describeRegistry();
    EXPECT_NE(registry.find("custom-data-client key=note|0|7E87|00 count=1"), std::string::npos) << registry;
    EXPECT_EQ(bed.control(makeDID(0, kActiveSlot, 0)), nullptr) << "not registered for values";
}

TEST_F(Elements, PhonemeEditorIsAStripOverABrowserClientOfBothBlocks)
{
    ASSERT_NE(open(R"(<PhonemeSequenceEditor x="10" y="10" w="250" h="200" header_h="20" line_color="#FF0000FF"/>)"),
              nullptr);
    auto browsers = viewsOf<CDataBrowser>(frame());
    auto strips = viewsOf<CPhonemeSequenceEditor>(frame());
    ASSERT_EQ(browsers.size(), 1u);
    ASSERT_EQ(strips.size(), 1u);
    // The element's 200 units of height are split: header_h gives the strip 10 to 30, and the
    // browser takes the rest down to 10 + 200 = 210.
    EXPECT_EQ(strips[0]->getViewSize(), CRect(10, 10, 260, 30));
    EXPECT_EQ(browsers[0]->getViewSize(), CRect(10, 30, 260, 210));
    CCoord width = 0;
    CColor line;
    EXPECT_TRUE(strips[0]->dbGetLineWidthAndColor(width, line, browsers[0]));
    EXPECT_EQ(line, (CColor{255, 0, 0, 255}));
    EXPECT_EQ(strips[0]->dbGetCurrentColumnWidth(0, browsers[0]), 32.0);
    // The second column takes what the fixed parts leave: 250 - 32 - 16 = 202.
    EXPECT_EQ(strips[0]->dbGetCurrentColumnWidth(1, browsers[0]), 250.0 - 32 - 16);
    const std::string registry = editor->describeRegistry();
    for (const char* key : {"com.Tessiv.Sequencer.Phoneme|0|9073|00", "com.Tessiv.Sequencer.Phoneme|0|9074|00"})
        EXPECT_NE(registry.find(std::string("custom-data-client key=") + key + " count=1"), std::string::npos)
            << registry;
}

} // namespace
