/*
 * Checks how a slot takes events into inputEvents and hands them to its processor. filterEvents
 * selects and maps a list of events for a block, while addEvent queues a single one; both append
 * to the same queue. The tests read that queue straight after the call, because a successful
 * render empties it. A render that finds the slot's mutex taken fails and leaves the queue for a
 * later block.
 */
#include "SlotTestSupport.h"

using namespace tessiv::Vexa;
using tessiv::test::Block;
using tessiv::test::midiEvent;
using tessiv::test::SlotCase;

namespace {

using SlotEvents = SlotCase;

EngineEvent hostEvent(int32_t type, int32_t number, float value, uint16_t channel)
{
    EngineEvent e;
    e.type = type;
    e.number = number;
    e.value = value;
    e.channel = channel;
    return e;
}

TEST_F(SlotEvents, ChannelDecidesWhichEventsASlotTakes)
{
    struct Case {
        float channel;
        uint16_t eventChannel;
        bool taken;
    };
    const Case cases[] = {
        {3.0f, 0, false}, {3.0f, 3, true}, {-1.0f, 0, true}, {-1.0f, 15, true}, {-1.0f, 0xFFFF, true},
        {3.0f, 0xFFFF, false},
    };
    for (const Case& c : cases) {
        // A new slot for each case starts with an empty queue, so the size below is 0 or 1 for
        // that case alone.
        auto slot = makeSlot();
        slot->setSetting(SettingChannel, c.channel, 44100.0);
        EngineEvent e = hostEvent(EngineEvent::HostParameter, 5, 0.5f, c.eventChannel);
        // Channels 0 to 15 fit the low four bits of a MIDI status byte, so those cases go in as
        // note-ons: channel 3 gives 0x93. 0xFFFF does not fit and stays a host parameter event,
        // which a slot set to -1 takes and one set to 3 refuses.
        if (c.eventChannel < 16)
            e = midiEvent(uint8_t(0x90 | c.eventChannel), 60, 100);
        slot->filterEvents({e}, false);
        EXPECT_EQ(slot->inputEvents.size(), c.taken ? 1u : 0u) << c.channel << " " << c.eventChannel;
    }
}

TEST_F(SlotEvents, HostParameterEventsAreMappedAndSwitchesUnpacked)
{
    installBank();
    auto slot = makeSlot();
    ASSERT_TRUE(load(*slot, "Minimal", 1009));
    // Host 4 is the switch at index 310 (on 4, off 2); host 1 is unpublished.
    slot->filterEvents({hostEvent(EngineEvent::HostParameter, 4, 0.3f, 0),
                        hostEvent(EngineEvent::HostParameter, 1, 0.3f, 0),
                        hostEvent(EngineEvent::HostModulation, 0, 0.6f, 0)},
                       false);
    // Three events went in; the one for host 1 is dropped and the other two keep their order.
    ASSERT_EQ(slot->inputEvents.size(), 2u);
    EXPECT_EQ(slot->inputEvents[0].type, 0xB0);
    EXPECT_EQ(slot->inputEvents[0].number, 310);
    // A switch gets its own on value, 4, in place of the incoming 0.3.
    EXPECT_EQ(slot->inputEvents[0].value, 4.0f);
    // Modulation is mapped as well, from host 0 to index 300, but queued under a type of its own
    // so that it stays apart from a parameter change.
    EXPECT_EQ(slot->inputEvents[1].type, 0x200);
    EXPECT_EQ(slot->inputEvents[1].number, 300);

    Block block;
    ASSERT_TRUE(render(*slot, block));
    EXPECT_EQ(slot->parameterValue(310), 4.0f); // the processor saw the on value
    EXPECT_TRUE(slot->inputEvents.empty());
}

TEST_F(SlotEvents, MidiModeFiveMarksOnlyNotesGivenToAddEvent)
{
    auto slot = makeSlot();
    slot->setSetting(SettingMidiMode, 5.0f, 44100.0);
    const EngineEvent on = midiEvent(0x90, 60, 100);
    slot->addEvent(on);
    slot->addEvent(midiEvent(0xB0, 1, 3));
    // The same note goes through both ways in, so the difference between 0x91 and 0x90 below can
    // only come from the path. The controller shows that addEvent leaves other messages alone in
    // this mode.
    slot->filterEvents({on}, false);
    ASSERT_EQ(slot->inputEvents.size(), 3u);
    EXPECT_EQ(slot->inputEvents[0].status, 0x91);
    EXPECT_EQ(slot->inputEvents[1].status, 0xB0);
    EXPECT_EQ(slot->inputEvents[2].status, 0x90);
}

TEST_F(SlotEvents, ControllerOfTheCurrentSlotIsReportedToTheHost)
{
    installBank();
    auto current = makeSlot(0);
    auto other = makeSlot(1);
    ASSERT_TRUE(load(*current, "Minimal", 1009));
    ASSERT_TRUE(load(*other, "Minimal", 1009));
    // Drops what the two loads may have reported, so that the count below concerns filterEvents
    // only.
    callbacks.clear();

    const EngineEventList block = {midiEvent(0xB0, 7, 64)};
    // Both slots get the same controller, yet just the call with true may report it.
    current->filterEvents(block, true);
    other->filterEvents(block, false);
    const auto reported = callbacksWithCode(0x2003);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].subject, current->hostParameterInfo(3));
    EXPECT_EQ(reported[0].a, 0);
    EXPECT_EQ(reported[0].b, 3);
    EXPECT_EQ(reported[0].c, 1);
    // The controller value reaches the host scaled to 0..1: 64 / 127 is about 0.504.
    EXPECT_FLOAT_EQ(reported[0].f, 64.0f / 127.0f);

    // Controller 1 has no name: nothing reported.
    callbacks.clear();
    current->filterEvents({midiEvent(0xB0, 1, 64)}, true);
    EXPECT_TRUE(callbacksWithCode(0x2003).empty());
}

TEST_F(SlotEvents, ABusySlotSkipsTheBlockButKeepsItsNoteOff)
{
    installBank();
    auto slot = makeSlot();
    ASSERT_TRUE(load(*slot, "Minimal", 1009));
    Block block;
    ASSERT_TRUE(render(*slot, block, {midiEvent(0x90, 60, 100)}));
    // The level is measured on this second block, when the note has already had a whole block to
    // start.
    ASSERT_TRUE(render(*slot, block));
    float level = 0.0f;
    for (float v : block.left)
        level = std::max(level, std::abs(v));
    EXPECT_GT(level, 0.1f);

    // A load holds the mutex while the note-off arrives.
    ASSERT_TRUE(slot->mutex->lock());
    // This thread holds the lock, so render has to fail at once; if it waited here, the test would
    // hang.
    EXPECT_FALSE(render(*slot, block, {midiEvent(0x80, 60, 0)}));
    EXPECT_EQ(block.peak(), 0.0);
    ASSERT_EQ(slot->inputEvents.size(), 1u);
    slot->mutex->unlock();

    // The first render delivers the kept note-off, and only the block after it must be exactly
    // silent.
    ASSERT_TRUE(render(*slot, block));
    ASSERT_TRUE(render(*slot, block));
    for (float v : block.left)
        EXPECT_EQ(v, 0.0f);
}

TEST_F(SlotEvents, AFullQueueKeepsNoteOffsFirst)
{
    auto slot = makeSlot();
    for (int i = 0; i < kSlotEventCapacity; ++i)
        slot->addEvent(midiEvent(0x90, uint8_t(i & 0x7F), 100));
    // Taken when the queue is full, so an equal capacity at the end shows that the later calls did
    // not make it grow.
    const size_t capacity = slot->inputEvents.capacity();
    slot->addEvent(midiEvent(0xB0, 1, 3));
    // An ordinary controller is refused by a full queue: the last entry is still a note-on.
    EXPECT_EQ(slot->inputEvents.back().type, 0x90);
    // A note-off and controller 123 (all notes off) still get in. The size stays the same, so
    // earlier entries make way and these two end up last, in the order they came.
    slot->addEvent(midiEvent(0x80, 60, 0));
    slot->addEvent(midiEvent(0xB0, 123, 0));
    ASSERT_EQ(slot->inputEvents.size(), size_t(kSlotEventCapacity));
    EXPECT_EQ(slot->inputEvents.capacity(), capacity);
    EXPECT_EQ(slot->inputEvents[kSlotEventCapacity - 2].type, 0x80);
    EXPECT_EQ(slot->inputEvents[kSlotEventCapacity - 1].number, 123);
}

} // namespace
