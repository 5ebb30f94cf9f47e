/*
 * Checks key bookkeeping and block cutting with fixed inputs. A tracker owned by the manager
 * writes key counts, keyswitch flags and labels into a raw byte block, and the first test reads
 * them back at byte offsets, which pins the layout of that block. The other tests give prepareMIDI
 * a sorted event list and a block length, and compare the resulting list of events and render runs
 * with hand-worked cuts, with rejected inputs, and with rules that must hold for random inputs.
 */
#include "ProbeManager.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace tessiv::Vexa;

namespace {

struct KeysHeard : KeyboardListener {
    std::vector<int> keys;
    void keyboardInfoChanged(uint8_t key) override { keys.push_back(key); }
};

// The counters start at byte 32, four bytes to a key, so key 60 is read at 32 + 240 = 272. The
// bytes are copied out because the block is typed as uint8_t, not int32_t.
int32_t countAt(const std::vector<uint8_t>& block, int key)
{
    int32_t v;
    std::memcpy(&v, block.data() + 32 + 4 * key, 4);
    return v;
}

} // namespace

TEST(MIDIManager, KeyboardBlockThroughTheTracker)
{
    std::vector<uint8_t> block(17709, 0);
    KeysHeard heard;
    SlotContext context;
    context.keyboardInfo = block.data();
    context.keyboardListener = &heard;
    ProbeManager m(context, 4);
    KeyswitchTracker& t = m.keyswitches;

    EXPECT_EQ(m.lastKey, 255);
    EXPECT_EQ(m.previousKey, 60);
    EXPECT_EQ(m.previousVelocity, 1.0f);
    EXPECT_EQ(m.keys[0].pedals.state, KeyPedalState::Idle);
    m.xrpn.feed(3, 101, 0);
    EXPECT_EQ(m.xrpn.channel(3).state, QSB::RpnParser::RpnMsb);

    const int32_t before = t.changeCount();
    t.noteOn(60);
    t.noteOff(60);
    // The magnitude counts the presses of the key and the sign tells whether it is down: -1 after
    // one press and release, 2 while pressed again, -2 after the second release.
    EXPECT_EQ(countAt(block, 60), -1);
    EXPECT_EQ(t.changeCount(), before + 2);
    t.noteOn(60);
    EXPECT_EQ(countAt(block, 60), 2);
    t.noteOff(60);
    EXPECT_EQ(countAt(block, 60), -2);

    KeyswitchLayout layout;
    layout.keyswitchLow = 24;
    layout.keyswitchHigh = 25;
    layout.defaultKeyswitch = 24;
    layout.keyswitches[24].label = "Pad";
    // Indexing alone creates the entry. It gets no label, which is what makes the tracker fall
    // back to the text "KS: 25".
    layout.keyswitches[25];
    t.setLayout(layout);
    // A flag of 3 marks the active keyswitch and 2 an inactive one. Pressing key 25 below swaps
    // the two flags, and the last byte of the block follows with the active key.
    EXPECT_EQ(block[1056 + 24], 3);
    EXPECT_EQ(block[1056 + 25], 2);
    EXPECT_STREQ(reinterpret_cast<const char*>(block.data() + 1312 + 128 * 25), "KS: 25");
    EXPECT_STREQ(reinterpret_cast<const char*>(block.data() + 1312 + 128 * 24), "Pad");
    EXPECT_EQ(block[17708], 24);

    t.noteOn(25);
    EXPECT_EQ(block[1056 + 24], 2);
    EXPECT_EQ(block[1056 + 25], 3);
    EXPECT_EQ(block[17708], 25);
    EXPECT_EQ(heard.keys, (std::vector<int>{24, 25}));
}

namespace {
EngineEvent at(int frame, int number = 0)
{
    EngineEvent e;
    e.type = EngineEvent::Controller;
    e.number = number;
    e.frame = frame;
    return e;
}

// "E" for an event (its number), "R<n>" for a run.
std::vector<std::string> describe(const SFZSegmentList& list)
{
    std::vector<std::string> out;
    for (const SFZSegment& s : list)
        out.push_back(s.kind == SFZSegment::Event ? "E" + std::to_string(s.event.number)
                                                  : "R" + std::to_string(s.frames));
    return out;
}
} // namespace

TEST(MIDIManager, PrepareMIDICutsBlocks)
{
    struct Case {
        const char* name;
        std::vector<EngineEvent> events;
        int block, granularity, shift;
        std::vector<std::string> want;
    };
    // Event positions are rounded down to a multiple of the granularity: frame 5 at granularity 4
    // becomes 4, giving R4, E3, R12, and frame 7 at granularity 3 becomes 6. Runs are split at 256
    // frames, so a gap of 600 gives 256 + 256 + 88. The shift scales both block and limit, so 256
    // with shift 1 is one run of 512.
    const Case cases[] = {
        {"no events", {}, 256, 4, 0, {"R256"}},
        {"long block", {}, 600, 4, 0, {"R256", "R256", "R88"}},
        {"oversampled", {}, 256, 4, 1, {"R512"}},
        {"empty block", {}, 0, 4, 0, {}},
        {"events keep order", {at(0, 1), at(0, 2), at(5, 3)}, 16, 4, 0, {"E1", "E2", "R4", "E3", "R12"}},
        {"aligned down", {at(3, 1)}, 8, 4, 0, {"E1", "R8"}},
        {"granularity 3", {at(7, 1)}, 9, 3, 0, {"R6", "E1", "R3"}},
        {"event at the end", {at(8, 1)}, 8, 1, 0, {"R8", "E1"}},
        {"long gap", {at(600, 1)}, 700, 4, 0, {"R256", "R256", "R88", "E1", "R100"}},
    };
    // One list serves all the cases, so a call that kept segments of the call before would fail
    // here.
    SFZSegmentList list(64);
    for (const Case& c : cases) {
        SFZMIDIManager::prepareMIDI(c.events, list, c.block, c.granularity, 256, c.shift);
        EXPECT_EQ(describe(list), c.want) << c.name;
    }

    tessiv::test::LogCapture log;
    // The second event lies before the first, 4 - 8 = -4 frames away; the whole list is dropped,
    // not just that event.
    SFZMIDIManager::prepareMIDI({at(8, 1), at(4, 2)}, list, 16, 4, 256, 0);
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(log.count("prepare MIDI bad input bufTick case1 bs: << 16 off:4 at:8 i:1 size:-4"), 1);
    SFZMIDIManager::prepareMIDI({at(20, 1)}, list, 16, 4, 256, 0);
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(log.count("prepare MIDI bad input bufTick case2 bs: 16 at:20"), 1);
    // A list too small for the block renders nothing rather than part of it.
    SFZSegmentList tiny(2);
    // 1024 frames need four runs of 256 and the list holds two segments.
    SFZMIDIManager::prepareMIDI({}, tiny, 1024, 4, 256, 0);
    EXPECT_EQ(tiny.size(), 0u);
}

TEST(MIDIManager, PrepareMIDICoversEveryFrameOnce)
{
    std::mt19937 rng(42);
    SFZSegmentList list(4096);
    for (int round = 0; round < 500; ++round) {
        const int block = int(rng() % 1100);
        const int shift = int(rng() % 3);
        const int granularity = (int[]){1, 2, 4, 3}[rng() % 4];
        const int max = 16 + int(rng() % 300);
        std::vector<int> frames(rng() % 12);
        for (int& f : frames)
            f = block ? int(rng() % block) : 0;
        // Unsorted events would be rejected, as the test above shows.
        std::sort(frames.begin(), frames.end());
        std::vector<EngineEvent> events;
        for (size_t i = 0; i < frames.size(); ++i)
            events.push_back(at(frames[i], int(i)));

        SFZMIDIManager::prepareMIDI(events, list, block, granularity, max, shift);
        uint64_t covered = 0;
        int nextEvent = 0;
        for (const SFZSegment& s : list) {
            if (s.kind == SFZSegment::Event) {
                ASSERT_EQ(s.event.number, nextEvent++) << round;
                const int64_t pos = int64_t(s.event.frame) << shift;
                EXPECT_LE(covered, uint64_t(pos)) << round;
                // An event may come early by less than one granularity step, never late: at
                // granularity 4 an event at 7 is placed after 4 frames, and 4 + 4 > 7.
                EXPECT_GT(covered + granularity, uint64_t(pos)) << round;
            } else {
                EXPECT_GE(s.frames, 1u);
                EXPECT_LE(s.frames, uint64_t(max) << shift) << round;
                covered += s.frames;
            }
        }
        EXPECT_EQ(nextEvent, int(events.size())) << round;
        EXPECT_EQ(covered, uint64_t(block) << shift) << round;
    }
}
