/*
 * Renders ten thousand blocks through one slot and requires that the heap is not touched
 * meanwhile. The buffers are reserved and one block is rendered before the counter starts, so the
 * count covers just the repeated path of filtering, processing and mixing.
 */
#include "SlotTestSupport.h"

#include <AllocationCounter.h>

using namespace tessiv::Vexa;
using tessiv::test::Block;
using tessiv::test::midiEvent;
using tessiv::test::SlotCase;

namespace {

using SlotBlockPath = SlotCase;

TEST_F(SlotBlockPath, FilterProcessAndMixAllocateNothing)
{
    installBank();
    auto slot = makeSlot();
    ASSERT_TRUE(load(*slot, "Minimal", 1009));
    slot->setSetting(8, 1.0f, 44100.0);
    slot->setSetting(0, 0.5f, 44100.0);
    Block block;
    EngineEventList events;
    // A block gets two events at most, a note-on and a controller, so eight places suffice.
    events.reserve(8);
    EngineEventList out;
    out.reserve(4096);
    // Warm up once: the first block of a program may set up what lasts.
    ASSERT_TRUE(render(*slot, block, {midiEvent(0x90, 60, 100)}, true));

    callbacks.clear();
    callbacks.reserve(2000); // the recording host callback must not allocate either
    tessiv::test::AllocationCounter counter;
    for (int i = 0; i < 10000; ++i) {
        events.clear();
        if (i % 50 == 0)
            events.push_back(midiEvent(0x90, uint8_t(48 + i % 24), 100));
        // Releases the key pressed 25 blocks before: block 75 ends note 50, begun in block 50.
        if (i % 50 == 25)
            events.push_back(midiEvent(0x80, uint8_t(48 + (i - 25) % 24), 0));
        if (i % 10 == 0)
            events.push_back(midiEvent(0xB0, 7, uint8_t(i % 128)));
        slot->filterEvents(events, true);
        float* audio[2] = {block.left, block.right};
        out.clear();
        ASSERT_TRUE(slot->process(audio, out, Block::kFrames, nullptr, nullptr));
        slot->mixToBus(block.left, block.right, block.busLeft, block.busRight, Block::kFrames, 8);
        slot->mixToBus(block.left, block.right, block.busLeft, block.busRight, Block::kFrames, 0);
    }
    EXPECT_EQ(counter.count(), 0u);
    // One controller event in every tenth block makes 1000.
    EXPECT_EQ(callbacksWithCode(0x2003).size(), 1000u); // controller 7 was reported throughout
}

} // namespace
