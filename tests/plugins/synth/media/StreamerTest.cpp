// Streamer limits that files can reach but the trace checks cannot show: waits past
// 2^31 frames, a finished sample channel taken out and put back, wide bank numbers.
#include "AllocationCounter.h"
#include "ChipStreamer.h"
#include "Reader.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <cmath>
#include <limits>

using namespace VGM;

namespace {

constexpr double kChipRate = 894886.25;

// Sums the waits into totalTicks, so a record built here has a length that agrees with its
// commands.
ChipRecord chip(int32_t id, std::vector<ChipCommand> commands)
{
    ChipRecord r;
    r.id = id;
    r.commands = std::move(commands);
    for (const auto& c : r.commands)
        r.totalTicks += c.dt;
    return r;
}

TEST(streamer, waitsBeyondThirtyOneBitsStayExact)
{
    // Above 2^31 but still within 32 unsigned bits. At 44100 ticks per second and kChipRate frames
    // per second it comes to about 81 billion frames, which a single onQuantum call has to return
    // whole.
    const uint32_t ticks = 4000000000u;
    const ChipRecord r = chip(4, {{0, 'S'}, {ticks, 'W', 0x10, 1}, {0, 'E'}});
    SongData song;
    ChipStreamer s;
    s.setup(r, song, {});
    const int64_t frames = s.onQuantum(kChipRate);
    EXPECT_EQ(frames, int64_t(std::floor(ticks / 44100.0 * kChipRate + 0.5)));
    EXPECT_GT(frames, int64_t(std::numeric_limits<int32_t>::max()));
}

TEST(streamer, finishedSampleChannelStaysNeverDueAcrossPause)
{
    const ChipRecord r = chip(84, {{0, 'W', 0, 2}, {100, 'E'}});
    SongData song;
    DACStreamer s;
    s.setup(r, song, {});
    tessiv::QuantumManager manager;
    manager.setTimeScale(44100.0);
    manager.addTimer(&s, 35607);
    // The record ends after 100 ticks; from then on the only timer must report kNeverDue.
    while (manager.entries().front().dueTime != tessiv::QuantumManager::kNeverDue)
        manager.advance(1000);
    // kNeverDue is a marker, not a time: shifting it by the paused frames or rescaling it would
    // turn it into an ordinary due time. The first round also changes the time scale from 44100 to
    // 88200, the second repeats the pause at the same scale.
    for (int round = 0; round < 2; ++round) {
        s.addPausedFrames(manager.removeTimer(&s));
        manager.setTimeScale(88200.0);
        manager.addTimer(&s, 35607);
        EXPECT_EQ(manager.entries().front().dueTime, tessiv::QuantumManager::kNeverDue) << round;
    }
}

TEST(streamer, bankRegisterKeepsSixteenBits)
{
    const ChipRecord r = chip(84, {{0, 'W', 0, 0}});
    SongData song;
    // One entry more than the bank number, so index 0x0102 exists. The other blocks stay empty.
    song.dataBlocks.resize(0x0103);
    song.dataBlocks[0x0102].samples.assign(30, 5);
    DACStreamer s;
    s.setup(r, song, {});
    // The low byte comes first: 0x02 + (0x01 << 8) = 0x0102. Keeping eight bits would select the
    // empty block 2.
    s.writeRegister({0, 'W', 2, 0x02, 0x01});
    EXPECT_EQ(s.bank(), 0x0102);
    s.writeRegister({0, 'W', 11, 0, 20}); // length 20
    s.writeRegister({0, 'W', 15, 0, 0});
    EXPECT_TRUE(s.runPlaying());
    // The block holds 30 samples, so 20 can only come from the length register.
    EXPECT_EQ(s.runLimit(), 20u);
}

class Silent final : public MediaCallback {
public:
    void onWrite(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {}
};

// Streamers and the screen run on the render thread while the song plays.
TEST(streamer, playingAllocatesNothing)
{
    // The raw lines are VGM stream control commands, so a sample stream is set up next to the
    // register writes.
    std::string script = "format vgm\nheader ym2413=3579545\nblock 00 " + std::string(200, '7') + "\n"
                         "raw 92 00 44 ac 00 00\nraw 90 00 02 00 2a\nraw 91 00 00 01 00\nraw 95 00 00 00 00\n";
    // 40 waits of 2205 samples last 2 s, enough for the one second played on each of the two
    // pages.
    for (int i = 0; i < 40; ++i)
        script += "w ym2413 " + std::to_string(i % 9 + 0x10) + " " + std::to_string(i) + "\nwait 2205\n";
    script += "end\n";
    const std::string dir = tessiv::test::testDir() + "/alloc/";
    ASSERT_TRUE(tessiv::test::writeWholeFile(dir + "song.txt", script));
    ASSERT_EQ(std::system(("python3 " TESSIV_CHIPMUSIC_PY " " + dir + "song.txt " + dir + "song.vgm").c_str()), 0);

    std::vector<uint8_t> red(256), green(256), blue(256), pixels(320 * 224);
    PixelCanvas canvas;
    canvas.red = red.data();
    canvas.green = green.data();
    canvas.blue = blue.data();
    canvas.pixels = pixels.data();
    canvas.rows = 224;
    canvas.columns = 320;
    Silent silent;
    tessiv::QuantumManager manager(64);
    manager.setTimeScale(kChipRate);
    Reader reader(&silent, &canvas);
    ASSERT_TRUE(reader.open(dir + "song.vgm"));
    ASSERT_TRUE(reader.selectSong(0));
    reader.play();
    reader.resume(manager);
    uint64_t allocations = 0;
    // The counter is created after setPage, so only playing is measured, not opening, selecting or
    // switching the page.
    for (int32_t page : {0, 1}) {
        reader.setPage(page);
        tessiv::test::AllocationCounter counter;
        const uint64_t end = manager.now() + uint64_t(kChipRate);
        while (manager.now() < end)
            manager.advance(end - manager.now());
        allocations += counter.count();
    }
    EXPECT_EQ(allocations, 0u);
    // Shows that the screen did draw; a reader that drew nothing would pass the allocation check
    // too easily.
    EXPECT_NE(pixels, std::vector<uint8_t>(pixels.size(), 0));
    reader.pause(manager);
}

} // namespace
