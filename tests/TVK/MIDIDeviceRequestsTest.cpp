/*
 * Tests the copying of MIDI requests and the two lists they pass through. copyRequest turns a
 * caller's record into a QueuedMIDIData that holds its own bytes; RequestLists takes such copies
 * on a pending list, refuses them beyond MAX_MIDI_QUEUE, and takePending hands the batch over as
 * the working list.
 */
#include <TVK/MIDIDevice.h>

#include "source/MIDIDeviceRequests.h"

#include <LogCapture.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using tessiv::MIDIDevice::copyRequest;
using tessiv::MIDIDevice::ExternalMIDIData;
using tessiv::MIDIDevice::MAX_MIDI_QUEUE;
using tessiv::MIDIDevice::QueuedMIDIData;
using tessiv::MIDIDevice::RequestLists;

namespace {

TEST(MIDIDeviceRequestsTest, CopiesTheWholeRecordAndOwnsItsBlock)
{
    // Records whose reserved words a plug-in may fill: every word survives the copy.
    const ExternalMIDIData shortMessage{ExternalMIDIData::kLayoutTag, 7, ExternalMIDIData::kShortMessage, 8, 4, 9,
                                        nullptr, 0x407F90};
    // The same object receives the next two copies as well, so they also show that a used
    // QueuedMIDIData can be filled again.
    QueuedMIDIData copy;
    ASSERT_TRUE(copyRequest(shortMessage, copy));
    EXPECT_EQ(std::memcmp(&copy.record, &shortMessage, sizeof shortMessage), 0);
    EXPECT_EQ(copy.bytes, nullptr);

    auto caller = std::make_unique<uint8_t[]>(5);
    const uint8_t sysex[] = {0xF0, 0x7E, 0x7F, 0x09, 0xF7};
    std::memcpy(caller.get(), sysex, sizeof sysex);
    const ExternalMIDIData block{ExternalMIDIData::kLayoutTag, 0, ExternalMIDIData::kDataBlock, 0, 5, 0,
                                 caller.get(), 0};
    ASSERT_TRUE(copyRequest(block, copy));
    caller.reset(); // the caller may free its block at once
    ASSERT_NE(copy.record.block, nullptr);
    EXPECT_EQ(copy.record.block, copy.bytes.get());
    EXPECT_EQ(std::memcmp(copy.record.block, sysex, sizeof sysex), 0);
    EXPECT_EQ(copy.record.length, 5);
    EXPECT_EQ(copy.record.kind, ExternalMIDIData::kDataBlock);

    // With length 0 there is nothing to copy, yet the record must not keep the caller's pointer,
    // which could dangle once the call is over.
    uint8_t one = 0xF8;
    const ExternalMIDIData empty{ExternalMIDIData::kLayoutTag, 0, ExternalMIDIData::kDataBlock, 0, 0, 0, &one, 0};
    ASSERT_TRUE(copyRequest(empty, copy));
    EXPECT_NE(copy.record.block, &one);
}

TEST(MIDIDeviceRequestsTest, RefusesABlockOfNegativeLength)
{
    tessiv::test::LogCapture log;
    uint8_t byte = 0xF8;
    // The pointer is valid here, so the length alone causes the refusal.
    const ExternalMIDIData bad{ExternalMIDIData::kLayoutTag, 0, ExternalMIDIData::kDataBlock, 0, -1, 0, &byte, 0};
    QueuedMIDIData copy;
    EXPECT_FALSE(copyRequest(bad, copy));
    EXPECT_EQ(log.count("block of length -1 refused"), 1);
}

TEST(MIDIDeviceRequestsTest, PendingListRefusesAndCountsBeyondItsLimit)
{
    tessiv::test::LogCapture log;
    RequestLists lists;
    const ExternalMIDIData note{ExternalMIDIData::kLayoutTag, 0, ExternalMIDIData::kShortMessage, 0, 4, 0,
                                nullptr, 0x90};
    // Builds a fresh copy for each push, because a QueuedMIDIData owns its block and is handed
    // over to the list.
    auto request = [&] {
        QueuedMIDIData q;
        copyRequest(note, q);
        return q;
    };
    for (size_t i = 0; i < MAX_MIDI_QUEUE; ++i)
        ASSERT_TRUE(lists.push(request()));
    EXPECT_FALSE(lists.push(request()));
    EXPECT_FALSE(lists.push(request()));
    EXPECT_EQ(lists.refusedCount(), 2u);
    EXPECT_EQ(lists.pendingCount(), MAX_MIDI_QUEUE);
    // One line for a run of refusals, not one per record.
    EXPECT_EQ(log.count("pending list full"), 1);

    lists.takePending();
    EXPECT_EQ(lists.working().size(), MAX_MIDI_QUEUE);
    EXPECT_EQ(lists.pendingCount(), 0u);
    EXPECT_TRUE(lists.push(request()));
    lists.working().clear();
    // One request is already pending, so MAX_MIDI_QUEUE - 1 of these pushes fit and the last is
    // refused. That raises the count from 2 to 3, and since pushes succeeded in between, it starts
    // a new run with its own log line.
    for (size_t i = 1; i <= MAX_MIDI_QUEUE; ++i)
        lists.push(request());
    EXPECT_EQ(lists.refusedCount(), 3u);
    EXPECT_EQ(log.count("pending list full"), 2);
}

} // namespace
