// The KV01 button and option-item elements: defaults and attribute rules, bindings,
// preference-bound switches, and the items the groups read.
#include "EditorTestBed.h"

#include "CFrame.h"
#include "KV01Buttons.h"
#include "KV01OptionButtons.h"
#include "KV01ViewContainer.h"
#include "KV01ViewContainerManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>

using tessiv::test::EditorTestBed;

namespace {

// HOME below the bed's folder while the test runs.
class ScopedHome {
public:
    // Call this before product(), so that HOME already points below the bed when the editor opens.
    // The folder text is joined without a separator and so has to end in a slash. Declared after
    // the bed, it is destroyed first, and HOME is back before the bed goes away.
    explicit ScopedHome(const std::string& folder)
    {
        if (const char* old = std::getenv("HOME"))
            saved = old;
        const std::string home = folder + "home";
        mkdir(home.c_str(), 0755);
        // The last argument 1 makes setenv replace a HOME that is already set; with 0 the user's
        // own value would stay.
        setenv("HOME", home.c_str(), 1);
    }
    // An empty optional means HOME was not set at all, so it is unset again rather than left as an
    // empty string.
    ~ScopedHome() { saved ? setenv("HOME", saved->c_str(), 1) : unsetenv("HOME"); }

private:
    std::optional<std::string> saved;
};

// Finds a control by its param in the active slot, with 0 as the first part of the binding. The
// result is null both when no control is there and when the control is of another class, so a null
// check alone does not tell the two apart.
template <typename T>
T* at(EditorTestBed& bed, uint16_t index)
{
    return dynamic_cast<T*>(bed.control(makeDID(0, kActiveSlot, index)));
}

// Wraps the body in a gui, writes it as gui.xml and opens it. A second call on the same bed
// overwrites that file and returns another editor, so callers must take the new pointer. rootExtra
// is handed on to gui() for attributes of the root element.
XMLGUIEditor* product(EditorTestBed& bed, const std::string& body, const std::string& rootExtra = "")
{
    bed.write("gui.xml", EditorTestBed::gui(body, rootExtra));
    return bed.openProduct("gui.xml");
}

TEST(KV01ButtonElements, TransportCloseAndPushButtons)
{
    EditorTestBed bed;
    ASSERT_TRUE(product(bed, R"(
  <KV01TransportButton param="1" x="0" y="0" w="20" h="20" type="playX"/>
  <KV01TransportButton param="2" x="20" y="0" w="20" h="20" type="loop" addControl="0"/>
  <KV01TransportButton param="3" x="40" y="0" w="20" h="20" type="rewind" command="transport" data0="rw"/>
  <KV01CloseButton param="4" x="0" y="30" w="20" h="20" x_x="4" x_y="34" x_w="12" x_h="12" x_offColor="#102030FF"/>
  <KV01Button param="5" x="0" y="60" w="20" h="20" fireValueChanged0="1" roundedRatio="0.25"/>
  <KV01Button x="30" y="60" w="20" h="20" command="doIt"/>
)"));
    auto* play = at<KV01TransportButton>(bed, 1);
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->settings().type, 9) << "a longer word keeps the default kind";
    EXPECT_EQ(at<KV01TransportButton>(bed, 2), nullptr) << "addControl 0: not registered";
    auto* rewind = at<KV01TransportButton>(bed, 3);
    ASSERT_NE(rewind, nullptr);
    EXPECT_EQ(rewind->settings().type, 4);
    EXPECT_EQ(rewind->getCommand(), "transport");
    EXPECT_EQ(rewind->getData0(), "rw");

    auto* close = at<KV01CloseButton>(bed, 4);
    ASSERT_NE(close, nullptr);
    // The cross is written in the coordinates of the button's parent: x_y 34 less the button's y
    // 30 gives 4, and the size 12 leads to 16 on both axes.
    EXPECT_EQ(close->settings().cross, CRect(4, 4, 16, 16)) << "relative to the button";
    EXPECT_EQ(close->settings().crossPushed, (CColor{0x10, 0x20, 0x30, 0xFF})) << "pushed defaults to the off colour";

    auto* push = at<KV01Button>(bed, 5);
    ASSERT_NE(push, nullptr);
    EXPECT_TRUE(push->settings().fireValueChanged0);
    // 0.25 has an exact binary form, so comparing floats for equality holds here; a ratio such as
    // 0.3 would need the f suffix to match.
    EXPECT_EQ(push->settings().roundedRatio, 0.25f);
    // The element writes no pushed colour, so this opaque red is the default.
    EXPECT_EQ(push->settings().pushedColor, (CColor{255, 0, 0, 255}));
    // This button has no param. It is looked up by hand because at() fixes the first part of the
    // binding to 0, while this one has 9 there and index 0.
    auto* command = dynamic_cast<KV01Button*>(bed.control(makeDID(9, kActiveSlot, 0)));
    ASSERT_NE(command, nullptr) << "a command without a target binds to the command binding";
    EXPECT_EQ(command->getCommand(), "doIt");
}

TEST(KV01ButtonElements, TextButtonColourRules)
{
    EditorTestBed bed;
    ASSERT_TRUE(product(bed, R"(
  <KV01TextButton param="1" x="0" y="0" w="40" h="20" text="A" offColor="#204060FF" offColorHL="#204060FF"
                  color_pushed="#00FF00FF"/>
  <KV01TextButton param="2" x="50" y="0" w="40" h="20" text="B" offColor="#204060FF" offColorHL="#112233FF"/>
  <KV01TextButton param="3" x="100" y="0" w="40" h="20" text="+" drawTextHint="1" enable_keys="1" virtual_key="7"
                  controlTag="33"/>
  <KV01ModSourceTextButton param="4" x="150" y="0" w="40" h="20" text="LFO" codedName="LFO1"/>
  <KV01ModSourceTextButton param="5" x="200" y="0" w="40" h="20" text="Env"/>
)", R"( highlight_Luminance="0.2")"));
    auto* shifted = at<KV01TextButton>(bed, 1);
    ASSERT_NE(shifted, nullptr);
    CColor expected{0x20, 0x40, 0x60, 0xFF};
    // Changes the colour in place. The 0.2 has to equal highlight_Luminance on the root above,
    // since the expected hover colour is computed from the base colour and not written out.
    adjustColorLightness(expected, 0.2);
    EXPECT_EQ(shifted->settings().offColorHL, expected) << "a hover colour equal to the base counts as absent";
    EXPECT_TRUE(shifted->settings().hasPushedColor);
    // No attribute of that name is written: the colour comes from color_pushed, here #00FF00FF.
    // The second button, which has no color_pushed, shows the fallback.
    EXPECT_EQ(shifted->settings().modOnColor, (CColor{0, 255, 0, 255}));

    auto* own = at<KV01TextButton>(bed, 2);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->settings().offColorHL, (CColor{0x11, 0x22, 0x33, 0xFF}));
    EXPECT_FALSE(own->settings().hasPushedColor);
    EXPECT_EQ(own->settings().modOnColor, (CColor{255, 0, 0, 255})) << "the default pushed colour";

    // The lookup still uses param 3 although the tag becomes 33: controlTag changes what getTag()
    // returns, not the binding the control is found under.
    auto* glyph = dynamic_cast<KV01TextButton*>(bed.control(makeDID(0, kActiveSlot, 3)));
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(glyph->getTag(), 33) << "controlTag replaces the binding as the tag";
    EXPECT_EQ(glyph->settings().virtualKey, 7);
    EXPECT_TRUE(glyph->settings().keysEnabled);

    auto* source = at<KV01ModSourceTextButton>(bed, 4);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->getSourceName(), "LFO1");
    auto* unnamed = at<KV01ModSourceTextButton>(bed, 5);
    ASSERT_NE(unnamed, nullptr) << "registered without a coded name too";
    EXPECT_EQ(unnamed->getSourceName(), "");
}

TEST(KV01ButtonElements, OnOffPreferencesAndViewSwitches)
{
    EditorTestBed bed;
    ScopedHome home(bed.folder());
    // The prefs text has three fields split by semicolons, and getIntPref below takes the same
    // three in the same order. Only the first button has a complete address; the next three each
    // break it in one way: a first field of 2, no key, and an empty key.
    XMLGUIEditor* editor = product(bed, R"(
  <KV01OnOffButton param="1" x="0" y="0" w="40" h="20" prefs="1;0;kvSwitch"/>
  <KV01OnOffButton param="2" x="50" y="0" w="40" h="20" prefs="2;0;x"/>
  <KV01OnOffButton param="3" x="100" y="0" w="40" h="20" prefs="1;0"/>
  <KV01OnOffButton param="4" x="150" y="0" w="40" h="20" prefs="1;0;"/>
  <KV01OnOffButton param="5" x="0" y="30" w="40" h="20" button_x="10" button_y="2" button_w="20" button_h="10"
                   on_value="0.75" off_value="0.25" command="visibilityChangingView|panel"/>
  <KV01OnOffButton param="6" x="50" y="30" w="40" h="20" button_w="20" command="visibilityChangingView|panel"/>
)");
    ASSERT_TRUE(editor);
    auto* bound = at<KV01OnOffButton>(bed, 1);
    ASSERT_NE(bound, nullptr);
    EXPECT_TRUE(bound->settings().prefBound);
    EXPECT_EQ(bound->getValue(), 0.0f) << "an unset preference reads 0";
    // A prefs text that does not read costs the button only its preference; the control itself is
    // still created and registered.
    for (uint16_t index : {2, 3, 4}) {
        auto* loose = at<KV01OnOffButton>(bed, index);
        ASSERT_NE(loose, nullptr);
        EXPECT_FALSE(loose->settings().prefBound) << index;
    }
    // A click writes the preference before the value goes out.
    CFrame* frame = editor->getEditorFrame();
    // (10, 10) lies inside the first button alone, which spans 0 to 40 by 0 to 20. Moving the
    // buttons in the gui means moving this point too.
    CPoint p(10, 10);
    frame->onMouseDown(p, kLButton);
    frame->onMouseUp(p, kLButton);
    // Starts at -1 so that an output left untouched cannot pass for a stored 0 or 1.
    int32_t value = -1;
    EXPECT_TRUE(editor->getIntPref(1, 0, "kvSwitch", value));
    EXPECT_EQ(value, 1);

    auto* first = at<KV01OnOffButton>(bed, 5);
    ASSERT_NE(first, nullptr);
    // Unlike the cross of the close button, button_x and button_y already count from the button's
    // own corner. The element stands at y 30, yet top stays 2, and 2 plus the height 10 gives 12.
    EXPECT_EQ(first->settings().button, CRect(10, 2, 30, 12)) << "relative, without the origin";
    EXPECT_EQ(first->getOnValue(), 0.75);
    EXPECT_EQ(first->getOffValue(), 0.25);
    // button_w alone is ignored. The result is the full 40 by 20 in local coordinates, not shifted
    // to the element's place at 50, 30.
    EXPECT_EQ(at<KV01OnOffButton>(bed, 6)->settings().button, CRect(0, 0, 40, 20)) << "no height: the whole button";
    // The switch is filed under the text after the bar in its command. Both buttons name "panel",
    // so one entry has to serve for two elements.
    ASSERT_EQ(editor->getVisibilitySwitches().count("panel"), 1u);
    EXPECT_EQ(editor->getVisibilitySwitches().at("panel"), first) << "the first switch of a name stays";
}

// A panel follows a preference that an on/off button writes: hidden while it reads 0 or
// is unset, shown at once by the click that sets it, and as it was left in the next editor.
TEST(KV01ButtonElements, PanelShownByThePreferenceASwitchWrites)
{
    EditorTestBed bed;
    ScopedHome home(bed.folder());
    // Kept in a variable because the same gui is opened twice. The switch and the first two
    // containers share the address 1;1;showKeys, while OTHER differs in the second field and BAD
    // in the first.
    const std::string body = R"(
  <KV01OnOffButton param="1" x="0" y="0" w="40" h="20" prefs="1;1;showKeys"/>
  <KV01ViewContainer identifier="KEYS" x="0" y="100" w="200" h="40" visibilityPref="1;1;showKeys"/>
  <KV01ViewContainer identifier="ALSO" x="0" y="150" w="200" h="40" visibilityPref="1;1;showKeys"/>
  <KV01ViewContainer identifier="OTHER" x="0" y="50" w="200" h="20" visibilityPref="1;0;showKeys"/>
  <KV01ViewContainer identifier="BAD" x="210" y="50" w="20" h="20" visibilityPref="2;1;showKeys"/>
)";
    XMLGUIEditor* editor = product(bed, body);
    ASSERT_TRUE(editor);
    // Captures editor by reference and looks the name up on each call, so after editor is
    // reassigned below it asks the new editor and holds no container of the old one.
    auto panel = [&](const char* name) { return editor->viewManager().findContainer(name); };
    ASSERT_TRUE(panel("KEYS") && panel("ALSO") && panel("OTHER") && panel("BAD"));
    EXPECT_FALSE(panel("KEYS")->isVisible()) << "an unset preference hides";
    EXPECT_TRUE(panel("BAD")->isVisible()) << "an address that does not read binds nothing";

    CFrame* frame = editor->getEditorFrame();
    CPoint p(10, 10);
    // Each click flips the switch, so the number of clicks so far gives the stored value: 1 after
    // the first, 0 after the second, 1 after the third.
    auto click = [&] {
        frame->onMouseDown(p, kLButton);
        frame->onMouseUp(p, kLButton);
    };
    click();
    EXPECT_TRUE(panel("KEYS")->isVisible());
    EXPECT_TRUE(panel("ALSO")->isVisible()) << "every view of the address follows";
    EXPECT_FALSE(panel("OTHER")->isVisible()) << "another domain's preference of that key is another";
    click();
    EXPECT_FALSE(panel("KEYS")->isVisible());
    EXPECT_FALSE(panel("ALSO")->isVisible());

    // Leaves the preference at 1 before reopening. At 0 the next editor would look the same as
    // with an unset preference, and the check would prove nothing.
    click();
    editor = product(bed, body);
    ASSERT_TRUE(editor);
    EXPECT_TRUE(panel("KEYS")->isVisible()) << "the next editor opens as the preference was left";
    EXPECT_EQ(at<KV01OnOffButton>(bed, 1)->getValue(), 1.0f);
    // Goes past the button, so the panel has to follow the preference itself and not the control's
    // value.
    editor->setIntPref(1, 1, "showKeys", 0);
    EXPECT_FALSE(panel("KEYS")->isVisible()) << "any write of the preference counts";
}

TEST(KV01ButtonElements, OptionItemsOfRadioMultiStateAndCheckGroups)
{
    EditorTestBed bed;
    // Has to exist before the product opens, as the image is wanted while the gui is built.
    // missing.png is never written, which makes the radio group's last item fail to load.
    bed.writePNG("dot.png", 10, 10);
    ASSERT_TRUE(product(bed, R"(
  <KV01RadioButtons param="1" x="100" y="50" w="80" h="40" vmax="3" vdefault="2">
    <OptionItem x="0" y="0" w="40" h="20" value="0" label_on="Sine" label_off="sine" contextHelp="a wave"/>
    <OptionItem x="40" y="0" w="40" h="20" value="1" label_on="Saw"/>
    <optionitem x="0" y="20" w="40" h="20" value="2"/>
    <OptionItems x="0" y="20" w="40" h="20" value="2"/>
    <OptionItem x="0" y="20" w="40" h="20" value="3" image_on="missing.png" label_on="Text"/>
  </KV01RadioButtons>
  <KV01MultiStateButton param="2" x="0" y="0" w="20" h="20"/>
  <KV01CheckButtons param="3" x="0" y="100" w="80" h="20" vmax="7">
    <OptionItem x="0" y="0" w="20" h="20" value="1" frameColor_off="#000000FF"/>
    <OptionItem x="20" y="0" w="20" h="20" value="4" exclusive="1" drawMode="filled"/>
    <OptionItem x="40" y="0" w="20" h="20" value="2" drawMode="strokedFilled" image_on="dot.png"/>
  </KV01CheckButtons>
)"));
    auto* radio = at<KV01RadioButtons>(bed, 1);
    ASSERT_NE(radio, nullptr);
    // Of five children, "optionitem" and "OptionItems" are passed over, and both carry value 2.
    // The entries left have the values 0, 1 and 3, which the selection below depends on.
    ASSERT_EQ(radio->entries().size(), 3u) << "only children named exactly OptionItem";
    EXPECT_EQ(radio->entries()[1].rect, CRect(40, 0, 80, 20)) << "relative to the group";
    EXPECT_EQ(radio->entries()[0].contextHelp, "a wave");
    EXPECT_EQ(radio->entries()[2].imageOn, nullptr) << "an image that does not load: a text entry";
    EXPECT_EQ(radio->entries()[2].labelOn, "Text");
    EXPECT_EQ(radio->getValue(), 2.0f);
    // The default 2 is at distance 1 from both value 1 and value 3. The result is an index into
    // entries(), not a value; here index 1 happens to hold value 1.
    EXPECT_EQ(radio->selectedEntry(), 1) << "2 lies half-way between 1 and 3: the lower";

    auto* multi = at<KV01MultiStateButton>(bed, 2);
    ASSERT_NE(multi, nullptr);
    // A group without any items is still built and registered, so code that reads entries must
    // cope with an empty list.
    EXPECT_TRUE(multi->entries().empty());

    auto* checks = at<KV01CheckButtons>(bed, 3);
    ASSERT_NE(checks, nullptr);
    ASSERT_EQ(checks->entries().size(), 3u);
    EXPECT_TRUE(checks->entries()[0].drawShapes) << "one frame colour is enough";
    // drawMode is set on this item but no colour is, so shapes stay off; the mode is still read,
    // and "filled" gives 1.
    EXPECT_FALSE(checks->entries()[1].drawShapes);
    EXPECT_TRUE(checks->entries()[1].exclusive);
    EXPECT_EQ(checks->entries()[1].drawMode, 1);
    EXPECT_NE(checks->entries()[2].imageOn, nullptr);
    // Only image_on is written, yet the hover image is set as well.
    EXPECT_NE(checks->entries()[2].imageOnHL, nullptr);
}

} // namespace
