// The on-screen keyboard and the keyswitch menu fed with crafted keyboard-state blocks
// (the engine's layout): notes by the mouse, the key layout, overlays by key type, and
// the keyswitch entries, their values and how they follow the engine.
#include "GuiTestSupport.h"

#include "CFrame.h"
#include "CKSMenu.h"
#include "KV01Keyboard.h"
#include "KeyboardStats.h"
#include "OffscreenPlatformFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace kb = tessiv::Vexa::keyboard;

// A byte copy of the keyboard record, zeroed at first, which gives each key type 0, no note and an
// empty label. The helpers write single fields at the kb offsets, and changes reach a control when
// data() is passed to keysChanged.
struct Block {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kb::kBlockSize, 0);
    void put32(std::size_t at, std::int32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
    void note(int key, std::int32_t state) { put32(kb::kKeyCounts + 4 * std::size_t(key), state); }
    void type(int key, std::uint8_t t) { bytes[kb::kKeyKinds + std::size_t(key)] = t; }
    void name(int key, const std::string& text)
    {
        // Copies the terminating zero as well, so text and terminator together have to fit into
        // kLabelSize bytes; anything longer would run into the next key's label.
        std::memcpy(bytes.data() + kb::kLabels + kb::kLabelSize * std::size_t(key), text.c_str(), text.size() + 1);
    }
    // The controls use these counts to see that something has changed. A test that alters notes or
    // key types raises the matching count, or leaves it alone on purpose to show that the change
    // is ignored.
    void counters(std::int32_t notes, std::int32_t keyswitches)
    {
        put32(kb::kChangeCount, notes);
        put32(kb::kKeyswitchChangeCount, keyswitches);
    }
    const void* data() const { return bytes.data(); }
};

// Keeps the values apart from the order of events, so a test can compare the numbers sent without
// the begin and end around them.
struct Log : CControlListener {
    std::vector<std::string> events;
    std::vector<float> values;
    void valueChanged(CControl* c) override
    {
        values.push_back(c->getValue());
        events.push_back("change");
    }
    void controlBeginEdit(CControl*) override { events.push_back("begin"); }
    void controlEndEdit(CControl*) override { events.push_back("end"); }
};

// White keys 10 × 60, black keys 6 × 36; filled looks without frames.
KV01KeyboardLook drawnLook(int start, int end)
{
    KV01KeyboardLook look;
    look.startKey = std::uint8_t(start);
    look.endKey = std::uint8_t(end);
    look.whiteKeyRect = CRect(0, 0, 10, 60);
    look.blackKeyRect = CRect(0, 0, 6, 36);
    // Offsets from the left end of an octave that begins on an A: 7 is the place of key 22 and 27
    // that of key 37 in the layout test below.
    look.blackOffsets = {7, 27, 37, 57, 67, 77};
    // Index 0 is a white key held down, 1 a white key at rest and 3 a black key at rest. The four
    // fills differ clearly, so one pixel tells which look was drawn.
    const CColor fills[4] = {{20, 200, 20, 255}, {240, 240, 240, 255}, {200, 20, 20, 255}, {16, 16, 16, 255}};
    for (std::size_t i = 0; i < 4; ++i) {
        look.looks[i].drawMode = 1;
        look.looks[i].fillColor = fills[i];
    }
    return look;
}

// Every key playable.
Block playable()
{
    Block b;
    for (int k = 0; k < 128; ++k)
        b.type(k, 1);
    // The keyswitch count is 1 rather than 0, so it differs from that of an empty record.
    b.counters(0, 1);
    return b;
}

// The expected x contains the view's left edge of 10. Key 36 in the range from 36 is 10 + 20 - 22
// = 8, and an octave higher adds 70. Keys 120 and 127 are both expected at 10 + 700 - 22 = 688.
TEST(KV01Keyboard, LayoutOfTheSupportedRanges)
{
    struct Case {
        int start, end, key;
        double x;
        bool black;
    };
    // d = 10, octave 70; a range not starting on an A is shifted 22 to the left.
    const Case cases[] = {
        {36, 96, 36, 10 + 20 - 22, false},
        {36, 96, 37, 10 + 27 - 22, true},
        {36, 96, 48, 10 + 20 + 70 - 22, false},
        {36, 96, 95, 10 + 80 + 280 - 22, false},
        {36, 96, 96, 10 + 90 + 280 - 22, false},
        {21, 108, 21, 10, false},
        {21, 108, 22, 10 + 7, true},
        {21, 108, 23, 10 + 10, false},
        {21, 108, 24, 10 + 20, false},
        {21, 108, 36, 10 + 20 + 70, false},
        {21, 108, 108, 10 + 90 + 6 * 70, false},
        {0, 127, 0, 10 + 20 - 22, false},
        {0, 127, 119, 10 + 80 + 9 * 70 - 22, false},
        {0, 127, 120, 10 + 10 * 70 - 22, false},
        {0, 127, 127, 10 + 10 * 70 - 22, false},
    };
    for (const Case& c : cases) {
        KV01Keyboard k(CRect(10, 5, 800, 65), drawnLook(c.start, c.end), nullptr, 0);
        EXPECT_EQ(k.keyX(c.key), c.x) << c.start << "-" << c.end << " key " << c.key;
        EXPECT_EQ(k.keyIsBlack(c.key), c.black) << c.start << "-" << c.end << " key " << c.key;
    }
}

class Keyboard : public ::testing::Test {
protected:
    // Keys 36..96 from x = 10, top 5.
    KV01Keyboard k{CRect(10, 5, 400, 65), drawnLook(36, 96), &log, 2};
    Log log;
    // y counts from the top of the keys, which is 5 in the frame. Two pixels into key 60 is clear
    // of black keys, but the same spot on key 62 is under one down to a y of 36, so tests aim
    // lower there.
    CPoint white(int key, double y) const { return CPoint(k.keyX(key) + 2, 5 + y); }
};

TEST_F(Keyboard, APressPlaysTheKeyWithTheVelocityOfItsHeight)
{
    CPoint at = white(60, 30);
    EXPECT_EQ(k.onMouseDown(at, kLButton), kMouseEventHandled);
    // The value is 32768 + key x 256 + velocity. Half-way down a key of 60 the velocity is 127 x
    // 30 / 60, cut to 63, so key 60 gives 32768 + 15360 + 63 = 48191. The release has velocity 0
    // and gives 48128.
    EXPECT_EQ(log.values, std::vector<float>({48191.0f}));
    EXPECT_EQ(log.events, std::vector<std::string>({"begin", "change", "end"}));
    EXPECT_EQ(k.onMouseUp(at, kLButton), kMouseEventHandled);
    EXPECT_EQ(log.values.back(), 48128.0f);

    struct Case {
        double y;
        float value;
    };
    // The ends of the range: the top edge gives velocity 1, not 0, which would read as a release,
    // and the bottom edge still hits the key with 127.
    for (const Case& c : {Case{0, 32768 + 60 * 256 + 1}, {60, 32768 + 60 * 256 + 127}}) {
        log.values.clear();
        CPoint p = white(60, c.y);
        k.onMouseDown(p, kLButton);
        k.onMouseUp(p, kLButton);
        EXPECT_EQ(log.values, std::vector<float>({c.value, 48128.0f})) << c.y;
    }

    log.values.clear();
    // A point one pixel below the keys plays nothing, though the click is still handled. The right
    // button is declined even over a key.
    CPoint below = white(60, 61), right(300, 30);
    EXPECT_EQ(k.onMouseDown(below, kLButton), kMouseEventHandled) << "a miss is handled";
    EXPECT_EQ(k.onMouseDown(right, kRButton), kMouseEventNotHandled);
    EXPECT_TRUE(log.values.empty());
}

TEST_F(Keyboard, DragRetriggersOnlyOntoPlayableKeys)
{
    // A drag leaves key 60 for key 62 in each round, and key 62's type decides. For type 1 the old
    // note ends before the new one starts; for the others the first note simply goes on.
    for (std::uint8_t type : {0, 1, 2, 3}) {
        Block b = playable();
        b.type(62, type);
        // A new keyboard per type, because the button is not let go in this loop and a held note
        // would carry over. The log is shared and therefore cleared.
        KV01Keyboard fresh(CRect(10, 5, 400, 65), drawnLook(36, 96), &log, 2);
        fresh.keysChanged(b.data());
        log.values.clear();
        // Below the black keys.
        CPoint from(fresh.keyX(60) + 2, 35), to(fresh.keyX(62) + 2, 45);
        fresh.onMouseDown(from, kLButton);
        fresh.onMouseMoved(to, kLButton);
        // The third value is the new key with its own velocity: at 40 of 60 that is 127 x 40 / 60,
        // cut to 84.
        if (type == 1)
            EXPECT_EQ(log.values, std::vector<float>({48191.0f, 48128.0f, 32768.0f + 62 * 256 + 84}));
        else
            EXPECT_EQ(log.values, std::vector<float>({48191.0f})) << int(type);
    }
    Block b = playable();
    k.keysChanged(b.data());
    // Key 62 is playable here, so the setting alone stops the change, and the release still names
    // key 60, where the press began.
    k.setRetriggerOnDrag(false);
    log.values.clear();
    CPoint from = white(60, 30), to = white(62, 40);
    k.onMouseDown(from, kLButton);
    k.onMouseMoved(to, kLButton);
    k.onMouseUp(to, kLButton);
    EXPECT_EQ(log.values, std::vector<float>({48191.0f, 48128.0f})) << "without retrigger the note stays on 60";
}

// The velocity is the depth of the click in proportion to the key's height, which has no meaning
// for a height of 0. The click lies exactly on the key's top edge, and it is handled without
// sending a value.
TEST(KV01Keyboard, AKeyOfNoHeightIsNeverHit)
{
    Log log;
    KV01KeyboardLook look = drawnLook(36, 96);
    look.whiteKeyRect = CRect(0, 0, 10, 0);
    look.blackKeyRect = CRect();
    KV01Keyboard k(CRect(10, 5, 400, 65), look, &log, 2);
    CPoint at(k.keyX(60) + 2, 5);
    EXPECT_EQ(k.onMouseDown(at, kLButton), kMouseEventHandled);
    EXPECT_TRUE(log.values.empty());
}

class KeyboardDrawing : public ::testing::Test {
protected:
    void SetUp() override { guitest::pinFonts(); }
    CColor at(KV01Keyboard& k, int key)
    {
        // Each call draws the keyboard anew on an empty canvas. Drawing uses up an owed flash, so
        // two calls in a row may give different colours, and the number of calls matters to the
        // tests.
        guitest::Canvas canvas(420, 80);
        k.drawRect(&canvas.context(), CRect(0, 0, 420, 80));
        // Row 20 lies on a black key, which reaches from 5 to 41. Row 50 is below the black keys,
        // where a white key is not covered.
        return canvas.pixel(int(k.keyX(key)) + (k.keyIsBlack(key) ? 3 : 4), k.keyIsBlack(key) ? 20 : 50);
    }
};

TEST_F(KeyboardDrawing, KeyTypesPaintTheirOverlays)
{
    KV01KeyboardLook look = drawnLook(36, 96);
    // The three overlay colours are opaque and differ from the fills, so the pixel can be compared
    // with the colour itself.
    look.inactiveColor = {90, 90, 90, 255};
    look.ksActiveColor = {0, 0, 255, 255};
    look.ksInactiveColor = {255, 0, 0, 255};
    KV01Keyboard k(CRect(10, 5, 400, 65), look, nullptr, 2);
    Block b = playable();
    b.type(37, 2);
    b.type(39, 3);
    b.type(40, 0);
    k.keysChanged(b.data());
    EXPECT_EQ(at(k, 37), look.ksInactiveColor);
    EXPECT_EQ(at(k, 39), look.ksActiveColor);
    EXPECT_EQ(at(k, 40), look.inactiveColor);
    EXPECT_EQ(at(k, 41), look.looks[1].fillColor) << "a playable key has no overlay";
    EXPECT_EQ(at(k, 42), look.looks[3].fillColor);
}

TEST_F(KeyboardDrawing, ANoteShorterThanAnIdleFlashesOnce)
{
    KV01Keyboard k(CRect(10, 5, 400, 65), drawnLook(36, 96), nullptr, 2);
    Block b = playable();
    k.keysChanged(b.data());
    // The same colours as looks 0 and 1 of drawnLook, for a white key held and at rest.
    const CColor on{20, 200, 20, 255}, off{240, 240, 240, 255};
    // Held: positive; let go: negative, its magnitude counting the strikes.
    b.note(64, 1);
    b.counters(1, 1);
    k.keysChanged(b.data());
    EXPECT_TRUE(k.isDirty());
    EXPECT_EQ(at(k, 64), on);
    b.note(64, -1);
    b.counters(2, 1);
    // The note count rises with the change, from 1 to 2, so the record is taken as new.
    k.keysChanged(b.data());
    k.invalid();
    EXPECT_EQ(at(k, 64), on) << "the release still owes one flash";
    EXPECT_EQ(at(k, 64), off);

    // On and off between two records: drawn pressed once, then released.
    b.note(65, -1);
    // The count goes up by two because the key went both on and off since the last record.
    b.counters(4, 1);
    k.keysChanged(b.data());
    EXPECT_TRUE(k.isDirty());
    EXPECT_EQ(at(k, 65), on);
    EXPECT_TRUE(k.isDirty()) << "a flash asks for the next redraw";
    k.invalid();
    EXPECT_EQ(at(k, 65), off);

    // The slot changes: nothing is held until the next record.
    k.slotChanged(nullptr);
    // Without key types key 64 falls back to type 0. drawnLook sets no inactiveColor, so this grey
    // depends on the look's default.
    EXPECT_EQ(at(k, 64), (CColor{127, 127, 127, 255})) << "no key types yet: every key is silent";
}

// ---- keyswitch menu ----

class KSMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        guitest::pinFonts();
        frame = new CFrame(CRect(0, 0, 400, 300), std::make_unique<OffscreenPlatformFrame>(400, 300));
        // The log is a member of the fixture, so it outlives the menu that reports to it, which
        // goes with the frame in TearDown.
        menu = new CKSMenu(CRect(10, 10, 150, 30), &log, 2, nullptr, nullptr, 512);
        frame->addView(menu);
    }
    void TearDown() override { frame->dropReference(); }
    // Types 2 at 24, 3 at 25, 2 at 26 (and 36 of type 2), named.
    Block switches(std::int32_t counter)
    {
        Block b;
        // Key 25 is the one active keyswitch, and it comes second in key order, so it should be
        // entry 1. Tests pass the result of this function straight to keysChanged; such a
        // temporary is gone after that statement, so the menu must take what it needs during the
        // call.
        for (int key : {24, 25, 26, 36}) {
            b.type(key, key == 25 ? 3 : 2);
            b.name(key, "KS " + std::to_string(key));
        }
        b.counters(0, counter);
        return b;
    }
    // Works like a user: one click opens the popup, a second one picks the row. If the popup does
    // not open, the ASSERT leaves this helper alone and the calling test runs on.
    void choose(int row)
    {
        CPoint at(20, 20);
        frame->onMouseDown(at, kLButton);
        frame->onMouseUp(at, kLButton);
        ASSERT_NE(menu->getPopup(), nullptr);
        // The popup starts at the menu's top of 10, with a border of 1 and rows of 19, and 9 leads
        // to the middle of a row: row 3 is clicked at 10 + 1 + 57 + 9 = 77.
        CPoint entry(20, 10 + 1 + row * 19 + 9);
        frame->onMouseDown(entry, kLButton);
        frame->onMouseUp(entry, kLButton);
    }
    Log log;
    CFrame* frame = nullptr;
    CKSMenu* menu = nullptr;
};

TEST_F(KSMenu, EntriesFromTheKeyswitchKeys)
{
    menu->keysChanged(switches(1).data());
    ASSERT_EQ(menu->getNbEntries(), 4);
    EXPECT_STREQ(menu->getEntry(0)->getTitle(), "KS 24");
    EXPECT_STREQ(menu->getEntry(3)->getTitle(), "KS 36");
    EXPECT_EQ(menu->getCurrentIndex(), 1) << "the active keyswitch 25 is selected";
    // The value is the key times 256: entry 1 is key 25, so 6400. Adding 256 to the index asks for
    // the press, which adds 1 to the value.
    EXPECT_EQ(menu->valueForIndex(1), 6400.0f);
    EXPECT_EQ(menu->valueForIndex(257), 6401.0f);
    EXPECT_TRUE(log.values.empty()) << "nothing reaches the engine";
    EXPECT_TRUE(menu->isTypeOf("CKSMenu") && menu->isTypeOf("COptionMenu2"));

    choose(3);
    EXPECT_EQ(log.values, std::vector<float>({9217.0f, 9216.0f})) << "press, then release of key 36";
    // The base class holds the entry's index, 3 for key 36, while the menu's own getValue gives a
    // key value. The qualified call is needed to reach the index.
    EXPECT_EQ(menu->CControl::getValue(), 3.0f);
    EXPECT_EQ(menu->getPopup(), nullptr);

    menu->setValue(40000.0f);
    EXPECT_EQ(menu->getCurrentIndex(), 3) << "32768 and above are no key values";
    // Every ordered comparison with NaN is false, so a check for values of 32768 and above does
    // not catch it by itself; the selection has to survive this input too.
    menu->setValue(std::nanf(""));
    EXPECT_EQ(menu->getCurrentIndex(), 3);
}

// The keyswitch count decides whether the menu looks at the key types again. Neither following the
// engine nor ignoring a record may send a value back.
TEST_F(KSMenu, FollowsTheEngineWithoutSending)
{
    Block b = switches(1);
    menu->keysChanged(b.data());
    // A new counter whose only active keyswitch is 26.
    b.type(25, 2);
    b.type(26, 3);
    b.counters(0, 2);
    menu->keysChanged(b.data());
    EXPECT_EQ(menu->getCurrentIndex(), 2);
    // The same counter with other types: nothing changes.
    b.type(26, 2);
    // Key 24 is now the active one, but the count is still 2, so entry 2 stays selected.
    b.type(24, 3);
    menu->keysChanged(b.data());
    EXPECT_EQ(menu->getCurrentIndex(), 2);
    EXPECT_TRUE(log.values.empty());
    EXPECT_EQ(menu->getNbEntries(), 4) << "the entries stay";

    // A slot change empties the menu at once, and index 1 then has no key behind it and gives 0.
    // The next record fills it again.
    menu->slotChanged(nullptr);
    EXPECT_EQ(menu->getNbEntries(), 0);
    EXPECT_EQ(menu->valueForIndex(1), 0.0f);
    // Rebuilt from the next record.
    menu->keysChanged(switches(7).data());
    EXPECT_EQ(menu->getNbEntries(), 4);
    EXPECT_EQ(menu->getCurrentIndex(), 1);
}

// What a visibility rule reads: -1 until the record comes and while the program has no
// keyswitches, else the chosen key's value; each rebuild tells the value listener.
TEST_F(KSMenu, ReadsMinusOneWithoutKeyswitches)
{
    // Records the value as the listener reads it during the call, which shows that getValue is
    // already up to date when the rebuild is announced.
    struct Heard : CControlValueListener {
        std::vector<float> values;
        void valueChanged(CControl* c) override { values.push_back(c->getValue()); }
        void modValueChanged(CControl*) override {}
    } heard;
    menu->setValueListener(&heard);
    EXPECT_EQ(menu->getValue(), -1.0f) << "no record yet";

    Block none;
    // The count is raised although no key is a keyswitch, so this is a valid record with nothing
    // to list, unlike having no record.
    none.counters(0, 1);
    menu->keysChanged(none.data());
    EXPECT_EQ(menu->getValue(), -1.0f) << "a program without keyswitches";
    menu->slotChanged(nullptr);
    menu->keysChanged(switches(2).data());
    EXPECT_EQ(menu->getValue(), 6400.0f) << "the active keyswitch 25";
    menu->slotChanged(nullptr);
    // In order: the record without keyswitches, the slot change, the record with key 25 active (25
    // x 256 = 6400), and the last slot change.
    EXPECT_EQ(heard.values, std::vector<float>({-1.0f, -1.0f, 6400.0f, -1.0f}));
    EXPECT_TRUE(log.values.empty()) << "nothing reaches the engine";
    // heard is a local that ends with this test, while the menu lives on until TearDown, so the
    // menu must not keep pointing to it.
    menu->setValueListener(nullptr);
}

} // namespace
