/*
 * Feeds register writes for SegaPCM, OKIM6295 and PWM into their translators and checks the DAC
 * channel commands that come out. The translators store their results in the song, under chip ids
 * from 84 up, and keep state there between writes, so the order of writes within a test matters.
 * Two helpers read the stored commands back, one as a list and one as a 32-bit figure.
 */
#include "SongModel.h"

#include <gtest/gtest.h>

#include <vector>

using namespace VGM;

namespace {

struct Sent {
    uint8_t reg, value, port;
    bool operator==(const Sent&) const = default;
};

// Returns a snapshot, to be taken again after further writes. Markers are left out, and an unknown
// id gives an empty list, so an empty result does not prove that the chip exists.
std::vector<Sent> writes(const VGMX& song, int32_t id)
{
    std::vector<Sent> out;
    auto it = song.song.chips.find(id);
    if (it != song.song.chips.end())
        for (const auto& c : it->second.commands)
            if (c.kind == 'W')
                out.push_back({c.reg, c.value, c.port});
    return out;
}

// Register pairs carry a 32-bit figure: high half first.
uint32_t wide(const std::vector<Sent>& w, uint8_t highReg)
{
    // A later pair replaces an earlier one. For example 6061 is 0x17AD: the high register carries
    // 0 and 0, the next one value 0x17 and port 0xAD.
    uint32_t v = 0;
    for (const auto& s : w) {
        if (s.reg == highReg)
            v = uint32_t(s.value) << 24 | uint32_t(s.port) << 16;
        else if (s.reg == highReg + 1)
            v = (v & 0xFFFF0000u) | uint32_t(s.value) << 8 | s.port;
    }
    return v;
}

} // namespace

TEST(dac, SegaPCMRateAndStartStop)
{
    VGMX song;
    PendingDeltas pending{};
    // A step of 0x80 is half of 0x100, so the rate is 4000000 / 128 / 2 = 15625.
    segaPCMWrite(song, 4000000, pending, 0x0007, 0x80);
    EXPECT_EQ(wide(writes(song, 84), 4), 15625u);

    // Channel 1: start 0x1000, end byte 0x1F, bank 0.
    const uint16_t ch = 1 << 3;
    segaPCMWrite(song, 4000000, pending, ch | 0x84, 0x00);
    segaPCMWrite(song, 4000000, pending, ch | 0x85, 0x10);
    segaPCMWrite(song, 4000000, pending, ch | 0x06, 0x1F);
    EXPECT_TRUE(writes(song, 85).empty()) << "nothing plays before a control write";
    segaPCMWrite(song, 4000000, pending, ch | 0x86, 0x00);
    auto w = writes(song, 85);
    EXPECT_EQ(wide(w, 8), 0x1000u);
    // End byte 0x1F puts the end at (0x1F + 1) << 8 = 0x2000, which leaves a length of 0x1000 from
    // the start.
    EXPECT_EQ(wide(w, 10), 0x1000u);
    ASSERT_EQ(w.size(), 7u);
    EXPECT_EQ(w[4], (Sent{0, 0xC0, 0}));
    EXPECT_EQ(w[5], (Sent{2, 0, 0}));
    EXPECT_EQ(w[6], (Sent{12, 0, 0}));
    segaPCMWrite(song, 4000000, pending, ch | 0x86, 0x01);
    EXPECT_EQ(writes(song, 85).size(), 7u) << "first stop bit sends nothing";
    segaPCMWrite(song, 4000000, pending, ch | 0x86, 0x01);
    ASSERT_EQ(writes(song, 85).size(), 8u);
    EXPECT_EQ(writes(song, 85).back().reg, 14);

    // End byte 0xFF wraps to position 0: never starts.
    const uint16_t ch2 = 2 << 3;
    segaPCMWrite(song, 4000000, pending, ch2 | 0x06, 0xFF);
    segaPCMWrite(song, 4000000, pending, ch2 | 0x86, 0x00);
    EXPECT_TRUE(writes(song, 86).empty());
    EXPECT_FALSE(song.sampleChips.segaPCM[2].playing);
}

TEST(dac, OKIM6295PhrasesVolumesAndStops)
{
    VGMX song;
    PendingDeltas pending{};
    song.okiRoms.resize(1);
    song.okiRoms[0].phrases[5] = {true, 300, 40, 80};
    const uint32_t clock = 1000000;
    // 0x85 has its top bit set and just latches phrase 5; the next byte starts it. In 0x11 the
    // high nibble picks the voice and the low nibble the volume: 1 gives 96, and 2 gives 64
    // further down.
    okim6295Write(song, clock, pending, 0, 0x85);
    okim6295Write(song, clock, pending, 0, 0x11);
    auto w = writes(song, 85);
    ASSERT_EQ(w.size(), 11u);
    EXPECT_EQ(w[0], (Sent{0, 0xB8, 0}));
    // 300 is 0x012C: the low byte, 44, travels as the value and the 1 as the port.
    EXPECT_EQ(w[1].value | w[1].port << 8, 300) << "block 300 must not play block 44";
    EXPECT_EQ(wide(w, 4), 6061u); // 1 MHz / 165, rounded
    EXPECT_EQ(wide(w, 8), 40u);
    EXPECT_EQ(wide(w, 10), 80u);
    EXPECT_EQ(w[8], (Sent{6, 96, 0}));
    EXPECT_EQ(w[9], (Sent{7, 96, 0}));
    EXPECT_EQ(w.back().reg, 15);
    EXPECT_EQ(song.sampleChips.okiPending, -1);

    okim6295Write(song, clock, pending, 0, 0x85);
    okim6295Write(song, clock, pending, 0, 0x82);
    w = writes(song, 92);
    ASSERT_FALSE(w.empty());
    EXPECT_EQ(w[8], (Sent{6, 64, 0}));

    okim6295Write(song, clock, pending, 0, 0x40);
    w = writes(song, 84);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].reg, 14);
}

TEST(dac, PWMCycleSetsTheRate)
{
    // The low address nibble supplies the top bits of a 12-bit cycle, and the divisor is the cycle
    // less one. 0x417 is 1047, so 1046000 / 1046 = 1000. Cycle 0 wraps to 4095 and gives 255;
    // cycle 1 would divide by zero and must give 0.
    const struct {
        uint8_t address, data;
        uint32_t rate;
    } cases[] = {{0x14, 0x17, 1000}, {0x10, 0x00, 255}, {0x10, 0x01, 0}};
    for (const auto& c : cases) {
        VGMX song;
        PendingDeltas pending{};
        song.sampleChips.pwmClock = 1046000;
        pwmWrite(song, pending, c.address, c.data);
        EXPECT_EQ(wide(writes(song, 84), 4), c.rate) << int(c.address) << " " << int(c.data);
    }
}

TEST(dac, UndefinedPWMWritesBecomeOneLogLine)
{
    VGMX song;
    PendingDeltas pending{};
    for (int i = 0; i < 1000; ++i)
        pwmWrite(song, pending, 0x50, uint8_t(i));
    pwmWrite(song, pending, 0x00, 0x05); // control: no command
    EXPECT_TRUE(song.song.chips.empty());
    flushSampleChipLog(song);
    EXPECT_EQ(song.parseLog, "Writes at undefined PWM registers: 1000\n");
}

TEST(dac, ChannelsForASampleChip)
{
    VGMX song;
    createDACChannels(song, 4000000, 16, "SegaPCM", 0x0F);
    ASSERT_EQ(song.song.chips.size(), 16u);
    // Sixteen channels from id 84 end at 99.
    const ChipRecord& last = song.song.chips.at(99);
    EXPECT_EQ(last.name, "DAC");
    EXPECT_EQ(last.alias, "SegaPCM");
    EXPECT_EQ(last.reserved, 0x0F);
    EXPECT_EQ(last.commands.at(0).kind, 'S');
}
