/*
 * Checks two queues that hold posts until someone collects them, each test on shares of its own
 * and on a single thread. AsyncMIDIShare turns posts into engine events, and drain appends them to
 * the caller's list, so a test either clears the list or counts on from what it holds.
 * AsyncMessageShare keeps flags and error texts, and reading them empties it.
 */
#include "AsyncShares.h"

#include <gtest/gtest.h>

using namespace tessiv::Vexa;

namespace {
// Room is reserved up front so that the data pointer can show whether a drain had to reallocate.
EngineEventList reserved()
{
    EngineEventList list;
    list.reserve(AsyncMIDIShare::kCapacity);
    return list;
}
} // namespace

TEST(AsyncMIDIShare, FullQueueDropsTheOldestAndReportsLossForGood)
{
    AsyncMIDIShare share;
    for (int i = 0; i < 5000; ++i)
        share.push(AsyncAddress{0, uint16_t(i % 2000), 0, 0}, 0xB0, 0.5f);
    EngineEventList out = reserved();
    const auto* before = out.data();
    EXPECT_TRUE(share.drain(out));
    // 5000 posts less the 903 dropped leave 4097. Numbers repeat every 2000 posts, so the size is
    // needed beside the two ends: the last post, 4999, carries number 999.
    ASSERT_EQ(out.size(), 4097u);
    EXPECT_EQ(out.data(), before) << "the drain grew the list";
    EXPECT_EQ(out.front().number, 903 % 2000); // posts 0..902 are gone
    EXPECT_EQ(out.back().number, 4999 % 2000);

    out.clear();
    share.push(AsyncAddress{0, 7, 0, 0}, 0xB0, 0.5f);
    EXPECT_TRUE(share.drain(out)); // the loss stays reported
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].number, 7);
}

TEST(AsyncMIDIShare, EventsAreDeliveredExactlyOnce)
{
    AsyncMIDIShare share;
    EngineEventList out = reserved();
    share.push(AsyncAddress{0, 1, 0, 0}, 0xB0, 0.25f);
    EXPECT_FALSE(share.drain(out));
    // Nothing was posted since the last drain, so this one must add nothing.
    EXPECT_FALSE(share.drain(out));
    ASSERT_EQ(out.size(), 1u);
    share.push(AsyncAddress{0, 2, 0, 0}, 0xB0, 0.25f);
    share.drain(out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].number, 2);

    share.push(AsyncAddress{0, 3, 0, 0}, 0xB0, 0.25f);
    share.clear();
    share.drain(out);
    EXPECT_EQ(out.size(), 2u) << "a cleared queue delivered";
}

TEST(AsyncMIDIShare, PostsBuildTheirEvents)
{
    struct Case {
        AsyncAddress address;
        uint8_t status;
        float value;
        int32_t type, number;
        float eventValue;
        uint8_t rawStatus, data1, data2, flags;
    };
    // In the first row 0.5 becomes data byte 64 (63.5 rounded up) and slot 2 gives status 0xB2.
    // The note-on packs key and velocity into one value: 60 * 256 + 100 = 15460 comes back as key
    // 60 and velocity 100. Its slot 17 keeps only the low four bits in the raw status, 0x91.
    const Case cases[] = {
        {{0, 10, 2, 0}, 0xB0, 0.5f, 0xB0, 10, 0.5f, 0xB2, 10, 64, 0x03},
        {{0, 120, 0, 0}, 0xB0, 0.5f, 0xB0, 120, 0.5f, 0, 0, 0, 0},  // above 119: no raw bytes
        {{0, 10, 0, 0}, 0xB0, 1.5f, 0xB0, 10, 1.5f, 0, 0, 0, 0},    // outside 0..1: no raw bytes
        {{0, 0, 17, 0}, 0x90, 60 * 256 + 100, 0x90, 60, 100.0f / 127.0f, 0x91, 60, 100, 0x03},
        {{0, 0, 3, 0}, 0xD0, 0.0f, 0xD0, 0, 0.0f, 0xD3, 0, 0, 0x03},
        {{0, 5, 4, 3}, 0x80, 0.7f, 0, 0, 0.0f, 0, 0, 0, 0},           // other status: address only
    };
    for (const Case& c : cases) {
        AsyncMIDIShare share;
        EngineEventList out = reserved();
        share.push(c.address, c.status, c.value);
        share.drain(out);
        ASSERT_EQ(out.size(), 1u);
        const EngineEvent& e = out[0];
        SCOPED_TRACE(int(c.status));
        EXPECT_EQ(e.type, c.type);
        EXPECT_EQ(e.number, c.number);
        EXPECT_FLOAT_EQ(e.value, c.eventValue);
        EXPECT_EQ(e.status, c.rawStatus);
        EXPECT_EQ(e.data1, c.data1);
        EXPECT_EQ(e.data2, c.data2);
        EXPECT_EQ(e.flags, c.flags);
        // Checked for every row: the channel keeps the whole slot, 17 included, even where no raw
        // bytes are built.
        EXPECT_EQ(e.channel, c.address.slot);
        EXPECT_EQ(e.kind, c.address.kind);
        EXPECT_EQ(e.frame, 0);
    }
}

TEST(AsyncMessageShare, FlagsPopInOrderAndErrorsJoinIntoOneText)
{
    AsyncMessageShare share;
    share.set(ASYNCM_SPARAMS_DIRTY, 1);
    share.set(ASYNCM_BANK_LIST_DIRTY, 1);
    share.set(7, 1); // ignored
    std::vector<int32_t> flags;
    share.pop(flags);
    EXPECT_EQ(flags, (std::vector<int32_t>{0, 3}));
    flags.clear();
    share.pop(flags);
    EXPECT_TRUE(flags.empty());

    EXPECT_EQ(share.takeErrors(), "");
    share.postError("one", "first");
    share.postError("two", "second");
    // A newline parts title from text and a blank line parts one error from the next, with nothing
    // after the last.
    EXPECT_EQ(share.takeErrors(), "one\nfirst\n\ntwo\nsecond");
    EXPECT_EQ(share.takeErrors(), "");
}
