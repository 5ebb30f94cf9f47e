// The sample-pool menu and the MIDI device menus in a product editor: pool labels from
// custom data, renames written back, the save menu and the keys; device menus kept in
// step through the editor over a fake PortMidi, and the factory's notices relayed at
// idle. Also the overlay elements and the pool and device builders' edge cases.
#include "EditorTestBed.h"

#include "CFontDesc.h"
#include "CFrame.h"
#include "COptionMenu2.h"
#include "CPictureData.h"
#include "CPopupOverlay.h"
#include "CTextEdit.h"
#include "CViewContainer.h"
#include "CustomDataText.h"
#include "GuiTestSupport.h"
#include "KV01OptionMenuMIDIDevice.h"
#include "KV01OptionMenuPool.h"
#include "KV01TextDisplay.h"
#include "LogCapture.h"
#include "source/PortMidiTable.h"

#include <TVK/MIDIDevice.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using tessiv::MIDIDevice::Factory;
using tessiv::test::EditorTestBed;
using tessiv::test::LogCapture;
using tessiv::Vexa::NestedMap;

namespace {

// The menu's target, the engine's block and the queued messages all use this one string. If they
// differed, a pushed change would not reach the menu.
const char kPoolKey[] = "pool|0|7E87|01";

// Counts what the block's other clients hear.
struct CountingClient : tessiv::Vexa::CustomDataClient {
    int calls = 0;
    // Starts at a number that no test sends as a kind, so a client that was not called can be told
    // from one that was.
    uint32_t lastKind = 99;
    void onCustomData(const tessiv::Vexa::CustomDataKey&, uint32_t kind, int32_t) override
    {
        ++calls;
        lastKind = kind;
    }
};

// A test calls open first, which fills the two pointers. After that, push acts as the engine
// changing the block, while click and key act as the user. The block and the recorded engine
// values then show what the menu did.
class PoolMenu : public ::testing::Test {
protected:
    // Places three areas side by side in a control 120 wide: the text from 0 to 90, the edit icon
    // from 90 to 104 and the save icon from 105 to 119. The tests click at 40, 95 and 110 to hit
    // them. A failed check in here leaves this method but not the test that called it.
    void open(const std::string& attributes, const std::string& items)
    {
        bed.write("gui.xml", EditorTestBed::gui(R"(<KV01OptionMenuPool param="7" x="10" y="10" w="120" h="20" target=")" +
                                                std::string(kPoolKey) + R"(" text_x="0" text_y="0" text_w="90" text_h="20"
                 textEditIcon_x="90" textEditIcon_y="0" textEditIcon_w="14" textEditIcon_h="20" textEditIconType="1"
                 saveIcon_x="105" saveIcon_y="0" saveIcon_w="14" saveIcon_h="20" saveIconType="2" vmax="3" )" +
                                                attributes + ">" + items + "</KV01OptionMenuPool>"));
        editor = bed.openProduct("gui.xml");
        ASSERT_TRUE(editor);
        // The lookup may give null, which the cast passes on, so one check covers both a missing
        // control and one of another class.
        pool = dynamic_cast<KV01OptionMenuPool*>(bed.control(makeDID(0, kActiveSlot, 7)));
        ASSERT_TRUE(pool);
    }
    // The order matters: the block is written first, then the message is queued, and idle delivers
    // it. The menu reads the block when the message arrives, so the new content has to be there by
    // then.
    void push(const NestedMap& map, uint32_t kind = 1)
    {
        tessiv::Vexa::writeNestedMap(bed.engine.block(kPoolKey), map);
        bed.engine.queueCustomData(makeDID(2, 0, 152), nullptr, kPoolKey, kind);
        editor->idle();
    }
    // Labels in menu order. With kItems the index equals the value, since "Off" is 0 and the pool
    // slots follow from 1.
    std::vector<std::string> labels() const
    {
        std::vector<std::string> out;
        for (const OptionMenuPoolEntry& e : pool->getEntries())
            out.push_back(e.label);
        return out;
    }
    // Reads the block itself and not the menu, so it shows what other users of the block would
    // find.
    NestedMap stored()
    {
        NestedMap map;
        tessiv::Vexa::readNestedMap(bed.engine.block(kPoolKey), map, false);
        return map;
    }
    // A left click at x, y inside the control.
    void click(double x, double y)
    {
        CPoint where(pool->getViewSize().left + x, pool->getViewSize().top + y);
        // Press and release are both sent, so the test does not depend on which of them an area
        // reacts to.
        pool->onMouseDown(where, kLButton);
        pool->onMouseUp(where, kLButton);
    }
    void key(int32_t virt)
    {
        CKeyCode k{0, virt, 0};
        // A result of 1 means the key was used, even when the value is already at its end and does
        // not change.
        EXPECT_EQ(pool->onKeyDown(k), 1);
    }

    static constexpr const char* kItems =
        R"(<KV01OptionItem type="added" value="0" name="Off"/><KV01OptionItem type="pool" valueStart="1" valueEnd="3" nameEmpty="Empty"/>)"
        R"(<KV01OptionItem type="Pool" valueStart="5" valueEnd="6"/>)";
    // Owns the editor, and through it the menu. The two pointers below are plain ones and must not
    // be used once the editor has been reset.
    EditorTestBed bed;
    XMLGUIEditor* editor = nullptr;
    KV01OptionMenuPool* pool = nullptr;
};

TEST_F(PoolMenu, LabelsFollowTheBlockAndRestoreEmptySlots)
{
    open("", kItems);
    EXPECT_EQ(labels(), (std::vector<std::string>{"Off", "1 Empty", "2 Empty", "3 Empty"}))
        << "a \"Pool\" item (wrong case) is skipped";
    // Choosing slot 2 first makes it the current entry, so the push also has to renew the entry
    // that is on show.
    pool->setValue(2);
    push({{2, {{"filename", "Kick"}}}});
    EXPECT_EQ(labels()[2], "Kick");
    EXPECT_EQ(pool->currentEntry()->name, "Kick");
    // The new map holds slot 3 alone. Slot 2 is missing from it and has to fall back to its empty
    // name, so the labels follow the whole map and not just the rows that are present.
    push({{3, {{"filename", "Hat"}}}}, 2);
    EXPECT_EQ(labels(), (std::vector<std::string>{"Off", "1 Empty", "2 Empty", "Hat"}));
    // Another block type or another reason changes nothing.
    tessiv::Vexa::CustomDataKey other;
    other.block = bed.engine.block(kPoolKey);
    // The block is the right one, but the rest of the key is left at its defaults and the kind is
    // 0, so the menu has to look at more than the block.
    pool->onCustomData(other, 0, 0);
    EXPECT_EQ(labels()[3], "Hat");
}

TEST_F(PoolMenu, NumberFormatsAndDisplayAlways)
{
    // The offset is added before formatting: slot 1 gives 1 + 64 = 65, which "%c" prints as "A".
    open("", R"(<KV01OptionItem type="pool" valueStart="1" valueEnd="3" nameEmpty="E" valueDisplayFormat="%c" valueDisplayOffset="64" valueDisplayAlways="1"/>)");
    EXPECT_EQ(labels(), (std::vector<std::string>{"A E", "B E", "C E"}));
    push({{2, {{"filename", "Kick"}}}});
    // With the number shown at all times, a named slot keeps it in front. In the test above,
    // without that setting, the label was the bare name.
    EXPECT_EQ(labels()[1], "B Kick");
}

TEST_F(PoolMenu, RefusedFormatFallsBackToDecimal)
{
    // The capture must exist before the editor opens, because the formats are examined while the
    // items are built.
    LogCapture log;
    open("", R"(<KV01OptionItem type="pool" valueStart="1" valueEnd="2" nameEmpty="E" valueDisplayFormat="pool %s"/>
                <KV01OptionItem type="pool" valueStart="3" valueEnd="3" nameEmpty="E" valueDisplayFormat="%02d"/>)");
    // "%s" would take the slot number for a pointer to text, so the number is written as a plain
    // decimal and the words of the format are dropped.
    EXPECT_EQ(labels(), (std::vector<std::string>{"1 E", "2 E", " 3 E"}));
    // Logged once per format in a process: a format no other test uses.
    EXPECT_EQ(log.count("pool %s"), 1) << log.text();
}

TEST_F(PoolMenu, RenameWritesTheBlockAndTellsTheOtherClientsOnce)
{
    open("useCommands=\"1\"", kItems);
    CountingClient other;
    // Registers a second client for the same block. The key is parsed from the same string, so
    // both meet at the block that the rename writes.
    bed.engine.customData.getCustomData(&other, [] {
        tessiv::Vexa::CustomDataKey k;
        k.parse(kPoolKey);
        return k;
    }());
    push({{2, {{"filename", "Kick"}}}});
    // The push has reached this client as well, so the count starts again from here.
    other.calls = 0;
    pool->setValue(2);

    click(95, 10);
    CTextEdit* field = pool->getRenameField();
    ASSERT_TRUE(field && field->isAttached());
    EXPECT_STREQ(field->getTextBuffer(), "Kick");
    // Return without typing: nothing is written.
    CFrame* frame = editor->getEditorFrame();
    // A key code holds a character, a virtual key and modifiers. Return has no character, just
    // virtual key 4.
    CKeyCode ret{0, 4, 0};
    frame->onKeyDown(ret);
    EXPECT_FALSE(field->isAttached());
    // Closing the field with its text unchanged must not count as a rename, or the others would be
    // told about a change that did not happen.
    EXPECT_EQ(other.calls, 0);
    EXPECT_EQ(stored(), (NestedMap{{2, {{"filename", "Kick"}}}}));

    click(95, 10);
    field = pool->getRenameField();
    ASSERT_TRUE(field);
    // End puts the caret behind the text whether or not it was selected, so the four Backspaces
    // below remove exactly the four letters of "Kick".
    CKeyCode end{0, 9, 0};
    frame->onKeyDown(end);
    for (int i = 0; i < 4; ++i) {
        CKeyCode back{0, 1, 0};
        frame->onKeyDown(back);
    }
    for (char c : std::string("Snare")) {
        CKeyCode k{c, 0, 0};
        frame->onKeyDown(k);
    }
    // The keys go to the frame and not to the field, so the way through the focused view is tested
    // too.
    frame->onKeyDown(ret);
    // With useCommands set, the row also says what was done to it, beside the new name.
    EXPECT_EQ(stored(), (NestedMap{{2, {{"command", "menu_rename"}, {"filename", "Snare"}}}}));
    // One call, although the rename changes two fields of the row: the block is written as a whole
    // and announced once.
    EXPECT_EQ(other.calls, 1);
    EXPECT_EQ(other.lastKind, 2u);
    // The menu takes the new name into its own label at once, without waiting for the next idle.
    EXPECT_EQ(pool->currentEntry()->label, "Snare");
    EXPECT_EQ(bed.engine.values.size(), 0u) << "a rename sends no value";
}

TEST_F(PoolMenu, EmptySlotsOpenNoRenameUnlessAllowed)
{
    open("", R"(<KV01OptionItem type="pool" valueStart="1" valueEnd="1" nameEmpty="Empty"/>
                <KV01OptionItem type="pool" valueStart="2" valueEnd="2" nameEmpty="Free" renameEmpty="1"/>)");
    pool->setValue(1);
    click(95, 10);
    EXPECT_EQ(pool->getRenameField(), nullptr) << "an empty slot keeps its name";
    pool->setValue(2);
    click(95, 10);
    ASSERT_NE(pool->getRenameField(), nullptr);
    // The field opens with the text that the empty slot shows, so the user starts from "Free" and
    // not from nothing.
    EXPECT_STREQ(pool->getRenameField()->getTextBuffer(), "Free");
}

TEST_F(PoolMenu, DrawnNamesShowABackslashForTheYenSign)
{
    open("drawnNameProcessing=\"1\" drawnNameProcessingType=\"7\"", kItems);
    pool->setValue(2);
    // The literal is split after the yen sign because the d of "drums" is a hex digit and would
    // otherwise be read as part of the escape. The two bytes C2 A5 are that sign in UTF-8.
    push({{2, {{"filename", "C:\xC2\xA5" "drums"}}}});
    const OptionMenuPoolEntry* entry = pool->currentEntry();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->drawnLabel, "C:\\drums");
    // Just the drawn text is changed. The name keeps the original bytes, so a later rename starts
    // from what the block really holds.
    EXPECT_EQ(entry->name, "C:\xC2\xA5" "drums");
    EXPECT_NE(pool->describe().find("shows=\"C:\\drums\""), std::string::npos) << pool->describe();
}

TEST_F(PoolMenu, RenameThatDoesNotFitLeavesTheBlock)
{
    open("", kItems);
    // Leaves 40 bytes of the text area, fewer than the new name of 200 characters needs, whatever
    // else a row takes up.
    const std::string huge(tessiv::Vexa::kNestedMapTextArea - 40, 'x');
    push({{1, {{"filename", huge}}}});
    pool->setValue(2);
    const NestedMap before = stored();
    // The capture starts after the push, so the one error counted below belongs to the rename.
    LogCapture log;
    pool->rename(std::string(200, 'y'));
    // A map that is too large has to be refused before anything is written. A partial write would
    // lose the long name in slot 1.
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(log.count("E:"), 1) << log.text();
    EXPECT_EQ(pool->currentEntry()->name, std::string(200, 'y')) << "the label still takes the name";
}

TEST_F(PoolMenu, SaveMenuSendsTheSlotUnderItsOwnTag)
{
    open("saveIcon_param=\"281470681743360\"", kItems);
    pool->setValue(1);
    click(110, 10);
    COptionMenu2* menu = pool->getSaveMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(pool->getSettings().saveIconParam, 281470681743360) << "a number is the packed data id";
    EXPECT_EQ(menu->getTag(), 281470681743360);
    // "Off" and the three pool slots, the same entries as the select menu has.
    ASSERT_EQ(menu->getNbEntries(), 4);
    // The choice is reported directly, as a closing popup would do it, so no popup window has to
    // be operated.
    menu->onPopupChoice(menu, 3);
    ASSERT_EQ(bed.engine.values.size(), 1u);
    // Category 0, the active slot (0), index 0.
    EXPECT_EQ(bed.engine.values[0].first, makeDID(0, 0, 0));
    EXPECT_EQ(bed.engine.values[0].second, 3.0f);
    // Saving names a destination but does not select it: slot 3 went out under the save tag and
    // the menu stays on slot 1.
    EXPECT_EQ(pool->getValue(), 1.0f);
    EXPECT_EQ(menu->getParentView(), nullptr) << "the closed menu leaves the container";

    click(40, 10);
    menu = pool->getSelectMenu();
    ASSERT_TRUE(menu);
    menu->onPopupChoice(menu, 2);
    EXPECT_EQ(pool->getValue(), 2.0f);
    ASSERT_EQ(bed.engine.values.size(), 2u);
    // An ordinary choice goes out under the menu's own param 7, with the active slot replaced by
    // its real number, 0.
    EXPECT_EQ(bed.engine.values[1], (std::pair<DID, float>(makeDID(0, 0, 7), 2.0f)));
}

TEST_F(PoolMenu, OpenMenusAndFieldGoWithTheEditor)
{
    open("", kItems);
    pool->setValue(2);
    push({{2, {{"filename", "Kick"}}}});
    click(40, 10);
    ASSERT_TRUE(pool->getSelectMenu() && pool->getSelectMenu()->getPopup());
    click(95, 10);
    ASSERT_TRUE(pool->getRenameField() && pool->getRenameField()->isAttached());
    // Nothing is checked after the reset. The test is about the teardown itself, where a popup and
    // a field that still refer to the menu go together with it.
    bed.editor.reset();
}

TEST_F(PoolMenu, ArrowsStopAtTheEndsAndTheWheelNeverChanges)
{
    open("", kItems);
    pool->setValue(0);
    // Keys 11 and 12 step down, 13 and 14 step up. At the lower end the key is used up, but
    // neither the value nor the engine changes.
    key(11);
    EXPECT_EQ(pool->getValue(), 0.0f);
    EXPECT_TRUE(bed.engine.values.empty());
    key(13);
    EXPECT_EQ(pool->getValue(), 1.0f);
    pool->setValue(3);
    key(14);
    EXPECT_EQ(pool->getValue(), 3.0f);
    key(12);
    EXPECT_EQ(pool->getValue(), 2.0f);
    // Axis 1 is reported as handled and axis 0 is not, so a scroll view around the menu can still
    // take the sideways movement. The value stays in both cases.
    EXPECT_EQ(pool->onWheel(CPoint(), 1, 1.0f, 0), 1);
    EXPECT_EQ(pool->onWheel(CPoint(), 0, 1.0f, 0), 0);
    EXPECT_EQ(pool->getValue(), 2.0f);
    CKeyCode space{' ', 0, 0};
    // A result of -1 means the key was not used and may go on to others. A space has a character
    // but no virtual key.
    EXPECT_EQ(pool->onKeyDown(space), -1);
}

// ---- MIDI device menus over a fake PortMidi ----

// Inputs "In A" (0) and "In B" (1, which refuses to open), output "Out A" (2).
PmDeviceInfo g_devices[3] = {{1, "fake", "In A", 1, 0, 0}, {1, "fake", "In B", 1, 0, 0}, {1, "fake", "Out A", 0, 1, 0}};
// Just its address is used, as a stream pointer that is not null.
int g_stream = 0;

PmError pmOk() { return pmNoError; }
int pmCount() { return 3; }
PmDeviceID pmNone() { return pmNoDevice; }
// Returns pointers into the table itself, so a test that sets an opened flag changes what the next
// look at the devices finds. Ids outside 0 to 2 give null.
const PmDeviceInfo* pmInfo(PmDeviceID id) { return id >= 0 && id < 3 ? &g_devices[id] : nullptr; }
// Accepts device 0 alone. A refusal leaves the stream pointer as it was, so the caller has to go
// by the returned error.
PmError pmOpenIn(PortMidiStream** s, PmDeviceID id, void*, int32_t, PmTimeProcPtr, void*)
{
    if (id != 0)
        return pmInvalidDeviceId;
    *s = &g_stream;
    return pmNoError;
}
PmError pmOpenOut(PortMidiStream** s, PmDeviceID id, void*, int32_t, PmTimeProcPtr, void*, int32_t)
{
    if (id != 2)
        return pmInvalidDeviceId;
    *s = &g_stream;
    return pmNoError;
}
PmError pmClose(PortMidiStream*) { return pmNoError; }
// Reports no events, so polling an open input ends at once.
int pmRead(PortMidiStream*, PmEvent*, int32_t) { return 0; }

// The functions are matched by position, and several have the same signature, so a swapped pair
// would still compile.
const tessiv::MIDIDevice::PortMidiTable kFakePm{pmOk, pmOk, pmCount, pmNone, pmNone, pmInfo,
                                                pmOpenIn, pmOpenOut, pmClose, pmRead};

void stopFactory()
{
    // Asks for an existing factory, so that stopping does not first create one. After die it must
    // also be forgotten, or the next editor would get the stopped one again.
    if (Factory* f = Factory::existing()) {
        std::atomic<int32_t> done{0};
        f->die(&done);
        Factory::forget();
    }
}

// Every test starts with a new factory over the table above and an editor with three device menus.
// The menus talk to the factory through the editor, and the tests look at the menus, the factory
// or the device flags.
class DeviceMenus : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A factory keeps the PortMidi it was made with: start afresh over the fake.
        stopFactory();
        tessiv::MIDIDevice::setPortMidiTable(&kFakePm);
        // The device table is global, so a flag left by an earlier test would make the menus show
        // an input here.
        for (PmDeviceInfo& device : g_devices)
            device.opened = 0;
        // The tests rely on this order: entries 0 and 1 are input menus and entry 2, without the
        // attribute, is an output menu. The first one has two clearly different text colours so
        // that its drawing can be examined.
        bed.write("gui.xml", EditorTestBed::gui(R"(
  <KV01OptionMenuMIDIDevice x="0" y="0" w="100" h="20" text_x="0" text_y="0" text_w="100" text_h="20" inputs="1"
      textColor="#00FF00FF" textErrorColor="#FF0000FF" font_size="big"/>
  <KV01OptionMenuMIDIDevice x="0" y="30" w="100" h="20" inputs="1"/>
  <KV01OptionMenuMIDIDevice x="0" y="60" w="100" h="20"/>)"));
        openEditor();
    }
    void openEditor()
    {
        // A second call replaces the editor, and the old pointers would refer to menus that are
        // gone.
        menus.clear();
        editor = bed.openProduct("gui.xml");
        ASSERT_TRUE(editor);
        CFrame* frame = editor->getEditorFrame();
        for (int32_t i = 0; i < frame->getNbViews(); ++i)
            if (auto* m = dynamic_cast<KV01OptionMenuMIDIDevice*>(frame->getView(i)))
                menus.push_back(m);
        ASSERT_EQ(menus.size(), 3u);
    }
    void TearDown() override
    {
        // The editor goes first, while the factory its menus use is still there. The table is
        // taken away last, after the factory built on it has stopped.
        bed.editor.reset();
        stopFactory();
        tessiv::MIDIDevice::setPortMidiTable(nullptr);
        for (PmDeviceInfo& device : g_devices)
            device.opened = 0;
    }
    // Opens the menu's popup and chooses the entry of that title.
    void choose(KV01OptionMenuMIDIDevice* menu, const std::string& title)
    {
        CPoint where(menu->getViewSize().left + 5, menu->getViewSize().top + 5);
        menu->onMouseDown(where, kLButton);
        menu->onMouseUp(where, kLButton);
        COptionMenu2* popup = menu->getDeviceMenu();
        ASSERT_TRUE(popup);
        // The entry is looked up by its title, so the tests do not depend on the order of the
        // devices or on where "None" stands.
        const int32_t index = popup->getIndexOfTitle(title);
        ASSERT_GE(index, 0) << title;
        popup->onPopupChoice(popup, index);
    }
    // Whether the first menu's text is drawn in red (the error colour) or green.
    std::pair<bool, bool> textColours(KV01OptionMenuMIDIDevice* menu)
    {
        // The canvas has the size of the first menu, which lies at 0, 0 in the frame. The others
        // start at 30 and 60 and would be drawn outside it.
        guitest::Canvas canvas(100, 20);
        menu->draw(&canvas.context());
        bool red = false, green = false;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 100; ++x) {
                const CColor c = canvas.pixel(x, y);
                // The limits leave room for softened letter edges: it is enough if one pixel comes
                // close to the pure colour.
                red |= c.red > 200 && c.green < 90 && c.blue < 90;
                green |= c.green > 200 && c.red < 90 && c.blue < 90;
            }
        return {red, green};
    }

    EditorTestBed bed;
    XMLGUIEditor* editor = nullptr;
    std::vector<KV01OptionMenuMIDIDevice*> menus;
};

TEST_F(DeviceMenus, ChoicesKeepTheMenusOfOneDirectionInStep)
{
    EXPECT_EQ(menus[0]->getDeviceName(), "") << "a new menu shows no device";
    choose(menus[0], "In A");
    EXPECT_EQ(menus[0]->getDeviceName(), "In A");
    EXPECT_EQ(menus[1]->getDeviceName(), "In A");
    EXPECT_EQ(menus[1]->getDeviceId(), 0);
    EXPECT_EQ(menus[2]->getDeviceName(), "") << "the output menu ignores inputs";
    int64_t id = -1;
    vktstring name;
    ASSERT_TRUE(Factory::existing()->getOpenedInput(id, name));
    EXPECT_EQ(name, "In A");

    // The refused open is reported on the standard output, so it is captured just around this
    // choice.
    testing::internal::CaptureStdout();
    choose(menus[0], "In B");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Pm_OpenInput on 1"), std::string::npos) << printed;
    EXPECT_EQ(menus[0]->getDeviceName(), "In B");
    EXPECT_TRUE(menus[0]->hasDeviceError());
    // Red must be there and green must not, so the whole text changed its colour and not just a
    // part of it.
    EXPECT_EQ(textColours(menus[0]), (std::pair<bool, bool>{true, false}));
    EXPECT_EQ(menus[1]->getDeviceName(), "In A") << "a failed open tells nobody";

    // The choice is made in the other menu. Closing the input has to reach the first menu too and
    // clear its failed name and its error.
    choose(menus[1], "None");
    EXPECT_EQ(menus[0]->getDeviceName(), "");
    EXPECT_FALSE(menus[0]->hasDeviceError());
    EXPECT_EQ(menus[0]->getDeviceId(), -1);
    EXPECT_EQ(menus[1]->getDeviceName(), "");
    EXPECT_FALSE(Factory::existing()->getOpenedInput(id, name));
    EXPECT_EQ(menus[0]->describe(), "inputs device=\"None\"");

    choose(menus[2], "Out A");
    EXPECT_EQ(menus[2]->getDeviceName(), "Out A");
    EXPECT_FALSE(menus[2]->hasDeviceError());
    EXPECT_EQ(menus[0]->getDeviceName(), "");
}

TEST_F(DeviceMenus, InputMenusShowTheInputTheHostListensTo)
{
    // A host reading "In A" through its own copy of the MIDI service: PortMidi marks it.
    g_devices[0].opened = 1;
    // The flag was changed behind the factory's back, so the menus learn of it when the editor
    // looks again at idle.
    editor->idle();
    EXPECT_EQ(menus[0]->getDeviceName(), "In A");
    EXPECT_EQ(menus[1]->getDeviceId(), 0);
    EXPECT_EQ(menus[2]->getDeviceName(), "") << "output menus show outputs";
    openEditor();
    EXPECT_EQ(menus[1]->getDeviceName(), "In A") << "a new editor shows it at once";

    // The menu's own failed choice keeps its mark while the host's input stays.
    choose(menus[0], "In B");
    // The idle finds the same input open as before. It must not take that for news and overwrite
    // the failed choice in the first menu.
    editor->idle();
    EXPECT_TRUE(menus[0]->hasDeviceError());
    EXPECT_EQ(menus[0]->getDeviceName(), "In B");
    EXPECT_EQ(menus[1]->getDeviceName(), "In A");

    g_devices[0].opened = 0;
    // Now the state has really changed, so both input menus are set back, including the one that
    // still showed its error.
    editor->idle();
    for (int i : {0, 1}) {
        EXPECT_EQ(menus[i]->getDeviceName(), "") << i;
        EXPECT_EQ(menus[i]->getDeviceId(), -1) << i;
        EXPECT_FALSE(menus[i]->hasDeviceError()) << i;
    }
}

TEST_F(DeviceMenus, ListenersAreKeptOnceAndForgetTheEditor)
{
    const size_t count = editor->getMIDIDeviceListeners().size();
    EXPECT_EQ(count, 3u);
    // The menus registered themselves when they were built, so this is a second registration and
    // must not lead to double notices.
    editor->addMIDIDeviceListener(menus[0]);
    EXPECT_EQ(editor->getMIDIDeviceListeners().size(), count);
    editor->removeMIDIDeviceListener(nullptr);
    EXPECT_EQ(editor->getMIDIDeviceListeners().size(), count);

    // An extra reference keeps the menus alive after the editor has gone, which makes it possible
    // to look at them afterwards.
    for (KV01OptionMenuMIDIDevice* m : menus)
        m->addReference();
    bed.editor.reset();
    for (KV01OptionMenuMIDIDevice* m : menus) {
        // A menu that outlives its editor must not keep a pointer to it, since any later use would
        // reach a destroyed object.
        EXPECT_EQ(m->getDataSource(), nullptr);
        m->dropReference();
    }
}

TEST_F(DeviceMenus, PopupOpensAtTheBoxWithTheOpenDeviceTicked)
{
    choose(menus[0], "In A");
    // Released near the box's right end: the list still opens at the box.
    CPoint where(menus[1]->getViewSize().right - 3, menus[1]->getViewSize().bottom - 3);
    menus[1]->onMouseUp(where, kLButton);
    COptionMenu2* popup = menus[1]->getDeviceMenu();
    ASSERT_TRUE(popup);
    // The popup gets the rectangle of the box and not the place of the mouse, 3 pixels from the
    // lower right corner.
    EXPECT_EQ(popup->getViewSize(), menus[1]->getViewSize());
    EXPECT_TRUE(popup->isCheckedEntry(popup->getIndexOfTitle("In A")));
    EXPECT_FALSE(popup->isCheckedEntry(popup->getIndexOfTitle("None")));
    EXPECT_FALSE(popup->isCheckedEntry(popup->getIndexOfTitle("In B")));
    // Choosing "None" closes the input as well as the list, which sets up the second half of the
    // test.
    popup->onPopupChoice(popup, popup->getIndexOfTitle("None"));

    menus[1]->onMouseUp(where, kLButton);
    // The list is fetched again, since the ticks must come from the state at this opening.
    popup = menus[1]->getDeviceMenu();
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->isCheckedEntry(popup->getIndexOfTitle("None"))) << "no device open: None is ticked";
    EXPECT_FALSE(popup->isCheckedEntry(popup->getIndexOfTitle("In A")));
}

TEST_F(DeviceMenus, LongNamesLoseTheirMiddle)
{
    // The open editor has started the font system.
    guitest::Canvas canvas(200, 20);
    CDrawContext& context = canvas.context();
    context.setFont(kFont10);
    const std::string name = "quorvella Daskell MIDI 1(in)";
    const CCoord full = context.getStringWidth(name.c_str());
    // The shortened names need room for the dots and some letters at both ends, so a font without
    // usable widths stops the test here.
    ASSERT_GT(full, 40.0);
    EXPECT_EQ(KV01OptionMenuMIDIDevice::elideMiddle(context, name, full), name) << "a name that fits stays whole";
    // A mild and a strong cut, so that both many and few letters are left over.
    for (const CCoord width : {full * 0.7, full * 0.4}) {
        const std::string shown = KV01OptionMenuMIDIDevice::elideMiddle(context, name, width);
        EXPECT_LE(context.getStringWidth(shown.c_str()), width) << shown;
        const std::size_t cut = shown.find("\u2026");
        ASSERT_NE(cut, std::string::npos) << shown;
        EXPECT_EQ(name.compare(0, cut, shown, 0, cut), 0) << "the start is kept: " << shown;
        // The dots are one character but three bytes in UTF-8, so the kept end starts at their
        // position plus the length of that string in bytes.
        const std::string tail = shown.substr(cut + std::string("\u2026").size());
        EXPECT_TRUE(name.ends_with(tail) && tail.size() >= 3) << "the end is kept: " << shown;
    }
    // Cuts fall between characters, never inside one.
    const std::string accented = "\u00c9l\u00e9ment \u00e9l\u00e9ment \u00e9l\u00e9ment";
    const std::string shown =
        KV01OptionMenuMIDIDevice::elideMiddle(context, accented, context.getStringWidth(accented.c_str()) * 0.5);
    const std::size_t cut = shown.find("\u2026");
    ASSERT_NE(cut, std::string::npos);
    // The accented letters here are two bytes long and begin with C3. That byte directly before
    // the dots would mean that a letter had lost its second half.
    EXPECT_NE(static_cast<unsigned char>(shown[cut - 1]), 0xC3u) << shown;
    // Bytes of the form 10xxxxxx continue a character. One directly after the three bytes of the
    // dots would be the rest of a letter that was cut in two.
    EXPECT_NE(static_cast<unsigned char>(shown[cut + 3]) & 0xC0, 0x80u) << shown;
}

TEST_F(DeviceMenus, AnOpenPopupGoesWithTheEditor)
{
    CPoint where(menus[2]->getViewSize().left + 5, menus[2]->getViewSize().top + 5);
    menus[2]->onMouseUp(where, kLButton);
    ASSERT_TRUE(menus[2]->getDeviceMenu() && menus[2]->getDeviceMenu()->getPopup());
    EXPECT_EQ(menus[2]->getDeviceMenu()->getNbEntries(), 2) << "None and Out A";
    bed.editor.reset();
}

TEST_F(DeviceMenus, FactoryNoticesFromAnotherThreadWaitForTheIdle)
{
    Factory* factory = Factory::existing();
    ASSERT_TRUE(factory);
    // Notice 2 is the input menus' error slot, notice 3 the output menus'.
    std::thread other([factory] { factory->notifyThirdFactoryNotice(); });
    // After the join the notice has surely been given. That the error is still missing below is
    // therefore due to the wait for the idle and not to a thread that was late.
    other.join();
    EXPECT_FALSE(menus[0]->hasDeviceError());
    editor->idle();
    // The notice reaches both input menus although neither made a choice, and it leaves the output
    // menu alone.
    EXPECT_TRUE(menus[0]->hasDeviceError());
    EXPECT_TRUE(menus[1]->hasDeviceError());
    EXPECT_FALSE(menus[2]->hasDeviceError());
    editor->idle();
    EXPECT_FALSE(menus[2]->hasDeviceError()) << "a notice is relayed once";
}

// ---- element edge cases ----

TEST(OverlayElements, PopupOverlayMIDILearnAndPicture)
{
    EditorTestBed bed;
    LogCapture log;
    // The first overlay carries a colour that cannot be read and still has to be built. The second
    // has another param and size, so it would be noticed if it replaced the first.
    bed.write("gui.xml", EditorTestBed::gui(R"(
  <PopupOverlay param="3" x="10" y="10" w="200" h="100" color_back="#102030FF" color_text="nonsense" alignment="right"/>
  <PopupOverlay param="5" x="0" y="0" w="20" h="20"/>
  <MIDILearnOverlay selectedControlColor="#11223344"/>
  <Picture8Data x="0" y="0" w="10" h="10"/>)"));
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_TRUE(editor);
    CPopupOverlay* overlay = editor->getMessageOverlay();
    ASSERT_TRUE(overlay);
    // Four groups of 16 bits, from the top: category 9, FFFF for the active slot, param 3, and 0.
    // The lookup by makeDID further down finds the overlay under the same id.
    EXPECT_EQ(uint64_t(overlay->getTag()), 0x0009FFFF00030000ull);
    int overlays = 0;
    CFrame* frame = editor->getEditorFrame();
    for (int32_t i = 0; i < frame->getNbViews(); ++i)
        overlays += dynamic_cast<CPopupOverlay*>(frame->getView(i)) != nullptr;
    EXPECT_EQ(overlays, 1) << "a second element answers the first overlay";
    EXPECT_EQ(bed.control(makeDID(9, kActiveSlot, 3)), overlay);
    // The learn overlay's colour ends up in the frame's theme, with its four bytes read as red,
    // green, blue and alpha.
    EXPECT_EQ(frame->getThemeColor2(), (CColor{0x11, 0x22, 0x33, 0x44}));
    CPictureData* picture = nullptr;
    for (int32_t i = 0; i < frame->getNbViews() && !picture; ++i)
        picture = dynamic_cast<CPictureData*>(frame->getView(i));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->getCustomDataKey(), "empty_target") << "the key without a target";
}

TEST(OverlayElements, DeviceMenuTextIsRelativeAndHighlightsShift)
{
    EditorTestBed bed;
    bed.write("gui.xml", EditorTestBed::gui(R"(
  <KV01OptionMenuMIDIDevice x="50" y="50" w="100" h="20" text_x="4" text_y="2" text_w="90" text_h="16"
      textColor="#808080FF" textColorHL="#010203FF" roundedRect="1" roundedRectRatio="0.5"/>)",
                                            R"(highlight_Luminance="0.2")"));
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_TRUE(editor);
    KV01OptionMenuMIDIDevice* menu = nullptr;
    CFrame* frame = editor->getEditorFrame();
    for (int32_t i = 0; i < frame->getNbViews() && !menu; ++i)
        menu = dynamic_cast<KV01OptionMenuMIDIDevice*>(frame->getView(i));
    ASSERT_TRUE(menu);
    const MIDIDeviceMenuSettings& s = menu->getSettings();
    // The text rectangle is relative to the menu: 4 + 90 = 94 and 2 + 16 = 18, without the menu's
    // own position of 50, 50.
    EXPECT_EQ(s.textRect, CRect(4, 2, 94, 18));
    EXPECT_EQ(s.textColorHL, (CColor{1, 2, 3, 255}));
    EXPECT_TRUE(s.roundedRect);
    EXPECT_FALSE(s.inputs);
    // The cast turns the editor into the interface type first. With several base classes the two
    // addresses can differ, and it is the interface's address that the settings hold.
    EXPECT_EQ(s.dataSource, static_cast<MIDIDeviceDataSource*>(editor));
    // The menu has no param, so it must not appear under the id 0 that a missing number could turn
    // into.
    EXPECT_EQ(bed.control(0), nullptr) << "never registered";
}

TEST(OverlayElements, TextDisplayAttributes)
{
    EditorTestBed bed;
    bed.write("gui.xml", EditorTestBed::gui(R"(
  <KV01TextDisplay param="4" x="0" y="0" w="60" h="20" vmin="-10" vmax="10" format="%d" stepped="1" alignment="top"
      textColor="#102030FF" textEdit_font_size="verybig"/>
  <KV01TextDisplay param="5" x="0" y="30" w="60" h="20" alignment="right" addControl="0"/>)"));
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_TRUE(editor);
    auto* display = dynamic_cast<KV01TextDisplay*>(bed.control(makeDID(0, kActiveSlot, 4)));
    ASSERT_TRUE(display);
    const KV01TextDisplaySettings& s = display->settings();
    EXPECT_EQ(s.vmin, -10);
    EXPECT_EQ(s.vmax, 10);
    EXPECT_TRUE(s.stepped);
    EXPECT_EQ(s.formatText, "%d");
    EXPECT_EQ(s.alignment, 1) << "an unknown word leaves the centre";
    // The edit field has no colour of its own in this element and takes over the colour of the
    // text.
    EXPECT_EQ(s.textEdit_fontColor, s.textColor);
    ASSERT_TRUE(s.textEdit_font && s.font);
    EXPECT_EQ(s.textEdit_font, kFont18) << "the edit font group is read from its size alone";
    // The size given for the edit font must not spill over to the display font, which keeps its
    // default.
    EXPECT_EQ(s.font, kFont11);
    // With addControl set to 0 the element is built but cannot be found by its param.
    EXPECT_EQ(bed.control(makeDID(0, kActiveSlot, 5)), nullptr);
}

} // namespace
