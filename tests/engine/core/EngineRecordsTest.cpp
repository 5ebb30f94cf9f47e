/*
 * Checks the small records that carry MIDI events, controller values, host time and shared data
 * blocks, without opening a product. The tests feed known bytes or values through a conversion and
 * compare what comes out, either exactly or to float precision. Several of them go on using the
 * same array, map or provider from step to step, so later assertions depend on what earlier calls
 * left there and the steps cannot be reordered.
 */
#include "ControllerValueMap.h"
#include "CustomData.h"
#include "EngineEvent.h"
#include "HostTimeInfo.h"
#include "RelaxedValue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

using namespace tessiv::Vexa;

TEST(EngineEvent, DecodeMIDI)
{
    struct Case {
        uint8_t status, d1, d2;
        int32_t type, number;
        float value;
        uint16_t channel;
    };
    // A bend's two data bytes make 14 bits centred on 8192: 0x7F and 0x7F give 16383, less 8192 is
    // 8191, over 8192 just under 1, while two zeros give exactly -1. Pressure (0xD3) becomes
    // controller 129 and takes its value from the first data byte. A data byte of 200 is not cut
    // to 127.
    const Case cases[] = {
        {0xD3, 64, 0, 0xB0, 129, 64.0f / 127.0f, 3},
        {0xE0, 0, 0x40, 0xE0, 128, 0.0f, 0},
        {0xE1, 0x7F, 0x7F, 0xE0, 128, 8191.0f / 8192.0f, 1},
        {0xE0, 0, 0, 0xE0, 128, -1.0f, 0},
        {0x9F, 60, 200, 0x90, 60, 200.0f / 127.0f, 15},
    };
    for (const Case& c : cases) {
        EngineEvent e;
        e.status = c.status;
        e.data1 = c.d1;
        e.data2 = c.d2;
        // Starts non-zero so that the check below can tell a cleared annex from one left alone.
        e.annex = 5.0f;
        e.decodeMIDI();
        EXPECT_EQ(e.type, c.type) << std::hex << int(c.status);
        EXPECT_EQ(e.number, c.number);
        EXPECT_FLOAT_EQ(e.value, c.value);
        EXPECT_EQ(e.channel, c.channel);
        if (c.status >> 4 == 0xD) {
            EXPECT_EQ(e.annex, 0.0f);
        }
    }
}

TEST(ControllerValueMap, ArraysWrapOnlyWhereSaid)
{
    ControllerValueMap map;
    // Key 0xFFFF plus offset 2 is 65537, which cut to 16 bits is 1 and so fits a limit of 2
    // entries.
    map[0xFFFF] = 0.5f;
    float array[129] = {};
    copyControllerMap(array, 2, map, 2); // 16-bit wrap: lands on entry 1
    EXPECT_EQ(array[1], 0.5f);

    EngineEventList events{EngineEvent::parameter(0xFFFF, 0.75f)};
    copyControllerValues(array, 128, events, 2); // 65537: no wrap, nothing written
    EXPECT_EQ(array[1], 0.5f);

    EngineEvent bend;
    bend.type = EngineEvent::PitchBend;
    bend.number = 128;
    bend.value = -0.5f;
    EngineEventList bends{bend};
    // A limit of 128 ends at index 127, so the bend, numbered 128, needs a limit of 129 to be
    // stored.
    copyControllerValuesWithBend(array, 128, bends, 0);
    EXPECT_EQ(array[128], 0.0f);
    copyControllerValuesWithBend(array, 129, bends, 0);
    EXPECT_EQ(array[128], -0.5f);
}

// A slot's values: the audio thread stores its blocks' controller events while a
// preset load stores too and the user-interface and host threads read (relaxed, as the
// slot's parameterValue does). The thread sanitizer reports any plain access here.
TEST(ControllerValueMap, AudioThreadStoresWhileOtherThreadsReadAndStore)
{
    float values[129] = {};
    EngineEventList block;
    for (int32_t n = 0; n < 128; n += 3)
        block.push_back(EngineEvent::parameter(n, 0.25f));
    EngineEvent bend;
    bend.type = EngineEvent::PitchBend;
    bend.number = 128;
    bend.value = 0.5f;
    block.push_back(bend);
    ControllerValueMap preset;
    preset[3] = 0.5f;
    preset[128] = 0.25f;

    std::thread audio([&] {
        for (int i = 0; i < 2000; ++i) {
            copyControllerValuesWithBend(values, 129, block, 0);
            copyControllerValues(values, 129, block, 0);
        }
    });
    float highest = 0.0f;
    for (int i = 0; i < 2000; ++i) {
        for (const float& v : values)
            highest = std::max(highest, relaxedLoad(v));
        copyControllerMap(values, 129, preset, 0);
    }
    audio.join();
    EXPECT_LE(highest, 0.5f); // every value read whole
    // The preset writes entries 3 and 128 only, so entry 0 has one writer and a certain final
    // value. Entries 3 and 128 depend on which thread stored last.
    EXPECT_EQ(values[0], 0.25f);
}

TEST(ControllerValueMap, EventsCarryRawBytesOnlyForMidiRange)
{
    ControllerValueMap map;
    map[7] = 1.0f;
    map[8] = 1.5f;
    map[200] = 0.5f;
    EngineEventList events;
    appendControllerEvents(events, map, 0);
    // The raw bytes need a number up to 127 and a value MIDI can express: 7 at 1.0 gets data2 127,
    // 8 at 1.5 is out of range, and 200 is no MIDI controller.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].flags, 3);
    EXPECT_EQ(events[0].status, 0xB0);
    EXPECT_EQ(events[0].data2, 127);
    EXPECT_EQ(events[0].noteId, -1);
    EXPECT_EQ(events[0].channel, 0xFFFF);
    EXPECT_EQ(events[1].flags, 0);
    EXPECT_EQ(events[2].flags, 0);

    ControllerValueMap other;
    other[5] = 0.25f;
    // Entry 5 moves to 5 + 2 = 7 and replaces the 1.0 already there.
    map.mergeWithOffset(other, 2);
    EXPECT_EQ(map.at(7), 0.25f);
    map.setFromEvents(events, 100);
    EXPECT_EQ(map.at(300), 0.5f);
}

TEST(HostTimeInfo, UpdateDerivesBarPositions)
{
    HostTimeInfo t;
    t.playing = 1;
    t.tempo = 120.0;
    t.ppqPosition = 3.5;
    // At 120 quarter notes a minute, 480 frames are 0.01 s or 0.02 quarters. The half quarter left
    // in the bar is 0.25 s, 12000 samples.
    ASSERT_TRUE(t.update(480, nullptr, 0, 48000.0));
    EXPECT_EQ(t.barLength, 4.0);
    EXPECT_DOUBLE_EQ(t.blockAdvance, 0.02);
    EXPECT_EQ(t.samplesToNextBar, 12000);
    EXPECT_FALSE(t.barStartInBlock);

    // 3.99 + 0.02 passes 4.0, so the next bar begins inside this block.
    t.ppqPosition = 3.99;
    ASSERT_TRUE(t.update(480, nullptr, 0, 48000.0));
    EXPECT_TRUE(t.barStartInBlock);

    t.tempo = 0.0;
    std::string text = "unchanged";
    EXPECT_FALSE(t.update(480, &text, 1, 48000.0));
    EXPECT_EQ(text, "unchanged");
    EXPECT_FALSE(t.update(480, &text, 0, 48000.0));
    EXPECT_EQ(text.rfind(" 3 ppq:", 0), 0u);

    HostTimeInfo stopped;
    stopped.timeSigDenominator = 0;
    EXPECT_EQ(stopped.validate(), 0);
    stopped.playing = 1;
    stopped.sampleRate = 44100.0;
    EXPECT_EQ(stopped.validate(), 6);
}

namespace {
struct Listener : CustomDataClient {
    int calls = 0;
    uint32_t lastKind = 99;
    void onCustomData(const CustomDataKey&, uint32_t kind, int32_t) override
    {
        ++calls;
        lastKind = kind;
    }
};
} // namespace

TEST(CustomData, KeysAndProviderSharing)
{
    CustomDataKey key;
    key.name = "osc";
    key.number = 1;
    key.type = 0x7E87;
    key.index = 3;
    EXPECT_EQ(key.text(), "osc|1|7E87|03");
    CustomDataKey parsed;
    parsed.parse(key.text());
    EXPECT_EQ(parsed, key);
    CustomDataKey bare;
    bare.type = 0x30D3;
    // A text with a name alone leaves the type set beforehand as it was.
    bare.parse("osc");
    EXPECT_EQ(bare.name, "osc");
    EXPECT_EQ(bare.type, 0x30D3);

    CustomDataProvider provider;
    Listener a, b;
    CustomData* block = provider.getCustomData(&a, key);
    EXPECT_EQ(provider.getCustomData(&b, key), block);
    CustomDataKey other = key;
    other.number = 2;
    EXPECT_NE(provider.getCustomData(nullptr, other), block);
    EXPECT_EQ(block->size, 0);
    EXPECT_EQ(block->flags, uint32_t(CDClaimed));

    CustomDataKey large;
    large.type = 0x8B17;
    large.name = "pic";
    EXPECT_EQ(provider.getCustomData(nullptr, large)->size, 524288);

    provider.notifyClients(&a, block, 2, 0); // the sender is not told
    EXPECT_EQ(a.calls, 0);
    EXPECT_EQ(b.calls, 1);

    std::vector<uint8_t> source(kCustomDataSize, 0);
    auto* src = reinterpret_cast<CustomData*>(source.data());
    src->type = 0x7E87;
    src->size = 40;
    src->payload()[0] = 0xAB;
    // The payload is copied into the block both listeners share, and with no sender to leave out,
    // both are told: b goes from 1 call to 2.
    provider.setCustomData(src, key, true);
    EXPECT_EQ(block->payload()[0], 0xAB);
    EXPECT_TRUE(block->flags & CDFilled);
    EXPECT_EQ(a.lastKind, 1u);
    EXPECT_EQ(b.calls, 2);

    provider.removeAllClients();
    provider.notifyClients(nullptr, block, 2, 0);
    EXPECT_EQ(b.calls, 2);
}
