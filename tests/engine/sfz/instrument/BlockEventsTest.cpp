/*
 * Checks how prepare() turns the events of one audio block into a list that is ordered by frame,
 * lies inside the block and holds no unusable keys or values, and how a run of frames is cut into
 * pieces of limited length. An SFZBlockEvents object remembers when it last logged and how many
 * blocks it had to mend, so the cases use a fresh one unless that memory is what they test. Time
 * is passed in as an argument, which lets the once-a-second rule be tested without waiting.
 */
#include "SFZBlockEvents.h"

#include "AllocationCounter.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace tessiv::Vexa;

namespace {

EngineEvent event(int32_t type, int32_t number, float value, uint32_t frame)
{
    EngineEvent e;
    e.type = type;
    e.number = number;
    e.value = value;
    // The frame field is signed, so an offset of uint32_t(-1) is stored as -1. It must still count
    // as far past the end and land on the last frame, not on frame 0.
    e.frame = int32_t(frame);
    return e;
}

std::vector<uint32_t> offsets(const EngineEventList& list)
{
    std::vector<uint32_t> out;
    for (const EngineEvent& e : list)
        out.push_back(uint32_t(e.frame));
    return out;
}

// A made-up address that is good for telling owners apart; nothing may read through it.
const void* const kOwner = reinterpret_cast<const void*>(0x1234);

} // namespace

TEST(BlockEvents, OffsetsAreClampedAndSortedKeepingOrderAtEqualOffsets)
{
    struct Case {
        const char* what;
        std::vector<uint32_t> in;
        uint32_t frames;
        std::vector<uint32_t> out;       // offsets after preparing
        std::vector<int32_t> numbers;    // event numbers in the prepared order
        const char* logged;              // null: nothing logged
    };
    // In a block of 64 frames the last valid offset is 63, and in an empty block every offset
    // becomes 0. For 20, 10, 10, 30 the sort gives events 1, 2, 0, 3: the two at frame 10 keep the
    // order they came in, which matters when one is a note on and the other its note off.
    const Case cases[] = {
        {"in order", {0, 0, 17, 17}, 64, {0, 0, 17, 17}, {0, 1, 2, 3}, nullptr},
        {"one past the end", {0, 64}, 64, {0, 63}, {0, 1}, "bad bufTick from MIDI plugin:64 bs:64"},
        {"far past the end", {uint32_t(-1), 5}, 64, {5, 63}, {1, 0}, "bad bufTick from MIDI plugin:"},
        {"backwards", {20, 10, 10, 30}, 64, {10, 10, 20, 30}, {1, 2, 0, 3}, "bad bufTick from MIDI plugin new:10 old:20"},
        {"empty block", {0, 7}, 0, {0, 0}, {0, 1}, "bad bufTick from MIDI plugin:7 bs:0"},
    };
    for (const Case& c : cases) {
        EngineEventList in;
        // The event's number is its place in the input, so the numbers in the result spell out the
        // order after sorting.
        for (size_t i = 0; i < c.in.size(); ++i)
            in.push_back(event(EngineEvent::NoteOff, int32_t(i), 0.0f, c.in[i]));
        SFZBlockEvents prepared;
        tessiv::test::LogCapture log;
        const EngineEventList& out = prepared.prepare(in, c.frames, 0.0, kOwner);
        EXPECT_EQ(offsets(out), c.out) << c.what;
        std::vector<int32_t> numbers;
        for (const EngineEvent& e : out)
            numbers.push_back(e.number);
        EXPECT_EQ(numbers, c.numbers) << c.what;
        EXPECT_EQ(log.count("bad bufTick"), c.logged ? 1 : 0) << c.what;
        if (c.logged) {
            EXPECT_EQ(log.count(c.logged), 1) << c.what << "\n" << log.text();
        }
        EXPECT_EQ(prepared.mendedBlocks(), c.logged ? 1u : 0u) << c.what;
    }
}

TEST(BlockEvents, StrayOffsetsAreLoggedOnceASecond)
{
    SFZBlockEvents prepared;
    tessiv::test::LogCapture log;
    const EngineEventList bad{event(EngineEvent::NoteOn, 60, 1.0f, 100)};
    // 0.2 and 0.9 fall within a second of the first line. At 1.0 a full second has passed, which
    // is enough, and 1.5 is measured from there. Every call still counts as a mended block.
    for (double now : {0.0, 0.2, 0.9, 1.0, 1.5, 2.1})
        prepared.prepare(bad, 64, now, kOwner);
    EXPECT_EQ(log.count("bad bufTick from MIDI plugin:"), 3); // at 0, 1.0 and 2.1
    EXPECT_EQ(prepared.mendedBlocks(), 6u);
}

TEST(BlockEvents, KeysOutsideTheKeyboardAndNonFiniteValuesAreLeftOut)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Eight of the twelve must go: four for keys outside 0 to 127, and four for a value that is
    // NaN or infinite, among them a note on whose key is fine. The survivors include both ends of
    // the keyboard and a negative expression value.
    const EngineEventList in{
        event(EngineEvent::NoteOn, 200, 1.0f, 0),        event(EngineEvent::NoteOnId, -1, 1.0f, 0),
        event(EngineEvent::PolyPressure, 128, 0.5f, 0),  event(EngineEvent::NoteOffId, 255, 0.0f, 0),
        event(EngineEvent::Controller, 1, nan, 0),       event(EngineEvent::NoteExpression, 2, inf, 0),
        event(EngineEvent::PitchBend, 128, -inf, 0),     event(EngineEvent::NoteOn, 127, nan, 0),
        event(EngineEvent::NoteOn, 127, 1.0f, 1),        event(EngineEvent::NoteOff, 0, 0.5f, 2),
        event(EngineEvent::Controller, 1000, 0.25f, 3),  event(EngineEvent::NoteExpression, 2, -0.5f, 4),
    };
    SFZBlockEvents prepared;
    const EngineEventList& out = prepared.prepare(in, 64, 0.0, kOwner);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].number, 127);
    EXPECT_EQ(out[1].number, 0);
    EXPECT_EQ(out[2].number, 1000); // controllers beyond 127 are extended sources, not keys
    EXPECT_EQ(out[3].type, EngineEvent::NoteExpression);
    // Leaving events out is not mending; only stray or unordered offsets count.
    EXPECT_EQ(prepared.mendedBlocks(), 0u);
}

TEST(BlockEvents, AFullBlockNeverAllocatesAndDropsWhatDoesNotFit)
{
    EngineEventList in;
    const uint32_t count = SFZBlockEvents::kCapacity + 64;
    // The offsets rise evenly from 0 to 255, so the block needs no sorting or clamping and the
    // capacity is the one limit it meets.
    for (uint32_t i = 0; i < count; ++i)
        in.push_back(event(EngineEvent::Controller, 1, 0.5f, i * 256 / count));
    SFZBlockEvents prepared;
    size_t kept = 0;
    {
        // No log open: the log's own line would allocate.
        tessiv::test::AllocationCounter counter(true);
        // The counter's scope holds just this call, so the allocations of the input list above are
        // not counted.
        kept = prepared.prepare(in, 256, 0.0, kOwner).size();
        EXPECT_EQ(counter.count(), 0u);
    }
    EXPECT_EQ(kept, SFZBlockEvents::kCapacity);
    SFZBlockEvents logged;
    tessiv::test::LogCapture log;
    logged.prepare(in, 256, 0.0, kOwner);
    EXPECT_EQ(log.count("events in one block, the rest dropped"), 1);
}

TEST(BlockEvents, GlobalModulatorsAdvanceTheRenderedFramesInPieces)
{
    struct Case {
        uint64_t frames;
        uint8_t shift;
        std::vector<uint32_t> pieces;
    };
    // The total is frames << shift, cut into pieces of at most 4096. 5000 gives 4096 and 904, and
    // 16384 << 2 is 65536, exactly 16 full pieces. No frames means no call, not a call with zero.
    const Case cases[] = {
        {256, 0, {256}},
        {256, 2, {1024}},
        {4096, 0, {4096}},
        {5000, 0, {4096, 904}},
        {16384, 2, std::vector<uint32_t>(16, 4096)},
        {0, 4, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> pieces;
        advanceInPieces(c.frames, c.shift, 4096, [&](uint32_t n) { pieces.push_back(n); });
        EXPECT_EQ(pieces, c.pieces) << c.frames << " << " << int(c.shift);
    }
}
