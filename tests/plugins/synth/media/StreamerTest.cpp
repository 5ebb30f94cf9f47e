// Streamer limits that files can reach but the trace checks cannot show: waits past
// 2^31 frames, a finished sample channel taken out and put back, wide bank numbers.
#include "ChipStreamer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace VGM;

namespace {

constexpr double kChipRate = 894886.25;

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
    while (manager.entries().front().dueTime != tessiv::QuantumManager::kNeverDue)
        manager.advance(1000);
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
    song.dataBlocks.resize(0x0103);
    song.dataBlocks[0x0102].samples.assign(30, 5);
    DACStreamer s;
    s.setup(r, song, {});
    s.writeRegister({0, 'W', 2, 0x02, 0x01});
    EXPECT_EQ(s.bank(), 0x0102);
    s.writeRegister({0, 'W', 11, 0, 20}); // length 20
    s.writeRegister({0, 'W', 15, 0, 0});
    EXPECT_TRUE(s.runPlaying());
    EXPECT_EQ(s.runLimit(), 20u);
}

} // namespace
