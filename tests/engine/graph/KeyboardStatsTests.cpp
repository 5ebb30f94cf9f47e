// Keyboard-state block bookkeeping: per-key counters, keyswitch kinds and labels,
// and the statistics unit that feeds them from the events passing a graph.
#include "KeyboardStats.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace tessiv::Vexa;

namespace {

// Keeps every reported key in call order, repeats included, so a test can check both which keys
// were announced and how often.
struct RecordingListener : KeyboardListener {
    void keyboardInfoChanged(uint8_t key) override { keys.push_back(key); }
    std::vector<uint8_t> keys;
};

EngineEvent event(int32_t type, int32_t number, float value)
{
    EngineEvent e;
    e.type = type;
    e.number = number;
    e.value = value;
    return e;
}

class KeyboardStatsTest : public ::testing::Test {
protected:
    // The members are built in declaration order, so the block and the listener exist before stats
    // receives their addresses, and both outlive it. Moving stats above them would break that.
    KeyboardStatsTest() : block(keyboard::kBlockSize, 0), stats(block.data(), &listener) {}

    // Clears out first, so after each call it holds only what that one process call emitted. No
    // audio is passed, and the frame count is 0.
    uint32_t run(const EngineEventList& in)
    {
        out.clear();
        return stats.process(in, out, nullptr, 0, nullptr);
    }
    int32_t count(int key) const
    {
        // The block is a plain byte buffer, so the 32-bit counter is copied out rather than read
        // through a cast pointer. Key 60 sits 240 bytes past kKeyCounts.
        int32_t v;
        std::memcpy(&v, block.data() + keyboard::kKeyCounts + 4 * key, 4);
        return v;
    }

    std::vector<uint8_t> block;
    RecordingListener listener;
    KeyboardStats stats;
    EngineEventList out;
};

} // namespace

TEST_F(KeyboardStatsTest, StartsWithEveryKeyPlayableAndNoKeyswitch)
{
    for (int k = 0; k < 128; ++k)
        ASSERT_EQ(block[keyboard::kKeyKinds + k], 1) << k;
    EXPECT_EQ(block[keyboard::kCurrentKeyswitch], 255);
    EXPECT_EQ(block[keyboard::kKeyKinds + 255], 3); // the no-keyswitch entry is the selected one
    EXPECT_EQ(stats.activeNotes, 0);
}

TEST_F(KeyboardStatsTest, StrikesCountAndTheSignTellsHeldFromReleased)
{
    // Taken as a baseline, so the test does not depend on how many changes construction itself
    // recorded.
    const int32_t before = stats.tracker.changeCount();
    // Each row: one event and what key 60's counter and the held total become.
    struct Step {
        int32_t type;
        float value;
        int32_t count;
        int32_t active;
    };
    // A strike adds one to the magnitude and makes it positive, while a release just flips the
    // sign: 1, -1, 2, -2, 3, -3. The magnitude is thus the number of strikes so far, and a
    // positive sign means held.
    const Step steps[] = {
        {EngineEvent::NoteOn, 0.8f, 1, 1},   {EngineEvent::NoteOff, 0.0f, -1, 0},
        {EngineEvent::NoteOnId, 0.5f, 2, 1}, {EngineEvent::NoteOffId, 0.0f, -2, 0},
        {EngineEvent::NoteOn, 0.3f, 3, 1},   {EngineEvent::NoteOn, 0.0f, -3, 0}, // velocity 0 releases
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        const EngineEventList in{event(steps[i].type, 60, steps[i].value)};
        EXPECT_EQ(run(in), 0u) << i;
        EXPECT_EQ(count(60), steps[i].count) << i;
        EXPECT_EQ(stats.activeNotes, steps[i].active) << i;
        EXPECT_EQ(stats.tracker.changeCount(), before + int32_t(i) + 1) << i;
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].type, steps[i].type); // events pass unchanged
    }
    EXPECT_EQ(count(59), 0);
    EXPECT_EQ(count(61), 0);
}

TEST_F(KeyboardStatsTest, AllNotesOffReleasesEveryKeyAndAnyControllerFlagsTheBlock)
{
    // Key 64 is struck twice without a release, so its counter reads 2 and the held total is 3:
    // the total counts strikes, not distinct keys.
    run({event(EngineEvent::NoteOn, 60, 1.0f), event(EngineEvent::NoteOn, 64, 1.0f),
         event(EngineEvent::NoteOn, 64, 1.0f)});
    EXPECT_EQ(stats.activeNotes, 3);
    EXPECT_EQ(count(64), 2);

    const int32_t changes = stats.tracker.changeCount();
    // An ordinary controller (64 is the sustain pedal in MIDI) still yields flag 4 but changes
    // neither the change count nor the held total.
    EXPECT_EQ(run({event(EngineEvent::Controller, 64, 1.0f)}), 4u);
    EXPECT_EQ(stats.tracker.changeCount(), changes);
    EXPECT_EQ(stats.activeNotes, 3);

    // In MIDI, 123 is All Notes Off and 120 is All Sound Off. Key 60 is struck again in each pass,
    // so the second controller also has a held key to release.
    for (int cc : {123, 120}) {
        run({event(EngineEvent::NoteOn, 60, 1.0f)});
        EXPECT_EQ(run({event(EngineEvent::Controller, cc, 0.0f)}), 4u);
        for (int k = 0; k < 128; ++k)
            ASSERT_LE(count(k), 0) << cc << " key " << k;
        EXPECT_EQ(stats.activeNotes, 0);
    }
    // Key 64 went from 2 to -2 in the first pass and was not struck again. The second pass must
    // leave it at -2, because a blind sign flip would mark it as held.
    EXPECT_EQ(count(64), -2); // magnitudes survive
}

TEST_F(KeyboardStatsTest, MoreReleasesThanStrikesNeverLeaveANegativeTotal)
{
    // Neither key was struck before, so the held total must stop at 0 instead of reaching -2.
    run({event(EngineEvent::NoteOff, 10, 0.0f), event(EngineEvent::NoteOff, 11, 0.0f)});
    EXPECT_EQ(stats.activeNotes, 0);
    // Keys outside 0..127 touch no counter but still count.
    run({event(EngineEvent::NoteOn, 300, 1.0f), event(EngineEvent::NoteOn, -1, 1.0f)});
    EXPECT_EQ(stats.activeNotes, 2);
}

TEST_F(KeyboardStatsTest, KeyswitchLayoutSelectsLabelsAndFollowsStrikes)
{
    KeyswitchLayout layout;
    // The range 24..26 includes both ends, but only 24 and 25 get an entry. Key 26 is left as the
    // in-range key without one.
    layout.defaultKeyswitch = 24;
    layout.keyswitchLow = 24;
    layout.keyswitchHigh = 26;
    layout.keyswitches[24].label = "Legato";
    layout.keyswitches[24].playable[60] = 1;
    layout.keyswitches[25].playable[61] = 1;
    // Gives key 70 a non-zero counter for setLayout to clear, then empties the listener so that
    // what it holds later comes from the layout.
    run({event(EngineEvent::NoteOn, 70, 1.0f)});
    listener.keys.clear();

    KeyswitchTracker& t = stats.tracker;
    t.setLayout(layout);
    EXPECT_EQ(count(70), 0); // the layout clears the counters
    EXPECT_EQ(t.changeCount(), 0);
    // Applying the layout selects the default keyswitch 24, which counts as one selection and
    // sends one listener call.
    EXPECT_EQ(t.selectionCount(), 1);
    // Kinds as seen here: 3 is the selected keyswitch, 2 another keyswitch, 1 a key playable under
    // the selection, 0 a key that is not. Key 61 is listed only under keyswitch 25, so it starts
    // at 0.
    EXPECT_EQ(t.keyKind(24), 3);
    EXPECT_EQ(t.keyKind(25), 2);
    EXPECT_EQ(t.keyKind(60), 1);
    EXPECT_EQ(t.keyKind(61), 0);
    EXPECT_EQ(t.label(24), "Legato");
    // Keyswitch 25 was given no label, so one is made from its number, and findLabel finds that
    // text too.
    EXPECT_EQ(t.label(25), "KS: 25");
    EXPECT_EQ(t.currentKeyswitch(), 24);
    EXPECT_EQ(listener.keys, std::vector<uint8_t>{24});

    // Striking 25 swaps the two keyswitch kinds and the playable keys with them. The listener
    // hears of the new key 25 but not of 24, which lost the selection.
    run({event(EngineEvent::NoteOn, 25, 1.0f)});
    EXPECT_EQ(t.keyKind(25), 3);
    EXPECT_EQ(t.keyKind(24), 2);
    EXPECT_EQ(t.keyKind(61), 1);
    EXPECT_EQ(t.keyKind(60), 0);
    EXPECT_EQ(t.currentKeyswitch(), 25);
    EXPECT_EQ(count(25), 1);
    EXPECT_EQ(listener.keys, (std::vector<uint8_t>{24, 25}));

    // In range but without an entry: current key moves, kinds stay.
    const int32_t selections = t.selectionCount();
    run({event(EngineEvent::NoteOn, 26, 1.0f)});
    EXPECT_EQ(t.currentKeyswitch(), 26);
    EXPECT_EQ(t.keyKind(25), 3);
    EXPECT_EQ(t.selectionCount(), selections);
    EXPECT_EQ(listener.keys.size(), 2u);

    EXPECT_EQ(t.findLabel("Legato"), 24);
    EXPECT_EQ(t.findLabel("KS: 25"), 25);
    EXPECT_EQ(t.findLabel("Staccato"), -1);
    EXPECT_FALSE(t.select(40));
}

TEST_F(KeyboardStatsTest, LongLabelsAreCutInsideTheirSlot)
{
    KeyswitchLayout layout;
    // Of 300 characters 127 come back. The label of key 1 is checked as well, since an overrun
    // from key 0 would spoil its neighbour.
    layout.keyswitches[0].label = std::string(300, 'x');
    layout.keyswitches[1].label = "next";
    stats.tracker.setLayout(layout);
    stats.tracker.select(0);
    EXPECT_EQ(stats.tracker.label(0), std::string(127, 'x'));
    EXPECT_EQ(stats.tracker.label(1), "next");
}

TEST(KeyboardStatsWithoutBlock, CountsHeldNotesWithoutABlock)
{
    KeyboardStats stats(nullptr, nullptr);
    EngineEventList out;
    EngineEvent on;
    on.type = EngineEvent::NoteOn;
    on.number = 60;
    on.value = 1.0f;
    stats.process({on, on}, out, nullptr, 0, nullptr);
    EXPECT_EQ(stats.activeNotes, 2);
    EXPECT_EQ(out.size(), 2u);
    // No note-off was sent, so the total of 2 returns to 0 through suspend alone.
    stats.suspend();
    EXPECT_EQ(stats.activeNotes, 0);
}
