/*
 * Checks the song model: the packed command list, the chip name table, and the way a song collects
 * commands, markers and PCM data. Time reaches the commands through an array of pending deltas
 * indexed by chip id; adding a command or marker moves that chip's delta into it and clears the
 * slot. The list tests compare against a plain vector built from a fixed seed, so a failure
 * repeats on the next run.
 */
#include "SongModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

using namespace VGM;

namespace {

// Compares the fields one by one; it also serves as the predicate for std::equal.
bool same(const ChipCommand& a, const ChipCommand& b)
{
    return a.dt == b.dt && a.kind == b.kind && a.reg == b.reg && a.value == b.value && a.port == b.port;
}

// Commands of every shape: dt 0, repeated, small, large and the largest; usual and
// unusual kinds; ports, registers and values 0 or not. Enough to fill several blocks.
std::vector<ChipCommand> mixedCommands(size_t n)
{
    // 127 and 128, 16383 and 16384 are the pairs where a coding with seven bits per byte needs one
    // more byte.
    const uint32_t dts[] = {0, 735, 735, 1, 127, 128, 16383, 16384, 0xFFFFFFFFu, 882, 0};
    const char kinds[] = {'W', 'W', 'S', 'L', 'E', 'R', 'D', 'I', 'x', '\0', 'W'};
    std::vector<ChipCommand> out;
    uint32_t seed = 12345;
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        ChipCommand c;
        // The 11 is the length of both tables above; a change to either must change its divisor
        // here.
        c.dt = dts[(seed >> 8) % 11];
        c.kind = kinds[(seed >> 12) % 11];
        c.reg = (seed >> 16) % 3 ? uint8_t(seed >> 18) : 0;
        c.value = (seed >> 20) % 3 ? uint8_t(seed >> 22) : 0;
        c.port = (seed >> 26) % 4 == 0 ? uint8_t(1 + (seed >> 28)) : 0;
        out.push_back(c);
    }
    return out;
}

} // namespace

// The packed list gives back every command as it was put in, walked, indexed or
// sought, across its blocks and its noted places; copies and moves keep it whole.
TEST(model, CommandListKeepsEveryCommand)
{
    const std::vector<ChipCommand> commands = mixedCommands(5000);
    CommandList list;
    for (const ChipCommand& c : commands)
        list.push_back(c);
    ASSERT_EQ(list.size(), commands.size());
    EXPECT_GT(list.capacityBytes(), size_t(4096)) << "more than one block";
    EXPECT_TRUE(same(list.back(), commands.back()));
    size_t i = 0;
    for (const ChipCommand& c : list)
        ASSERT_TRUE(same(c, commands[i++])) << i - 1;
    EXPECT_EQ(i, commands.size());
    // These indexes take in the first and last commands and both sides of a multiple of 256.
    for (size_t k : {size_t(0), size_t(1), size_t(255), size_t(256), size_t(257), size_t(4095), size_t(4999)})
        EXPECT_TRUE(same(list[k], commands[k])) << k;
    EXPECT_THROW(list.at(commands.size()), std::out_of_range);

    // A cursor sought anywhere, then walked to the end, as a player's loop does.
    for (size_t from : {size_t(0), size_t(511), size_t(512), size_t(4864), size_t(4999)}) {
        // The cursor holds no list of its own, so the same list must be passed to seek, peek and
        // next.
        CommandList::Cursor at;
        at.seek(list, from);
        ASSERT_EQ(at.index(), from);
        EXPECT_TRUE(same(at.peek(list), commands[from])) << from;
        // next returns the current command and then steps on, so its first result equals the peek
        // above, and after the last command the index equals the list's size.
        for (size_t k = from; k < commands.size(); ++k)
            ASSERT_TRUE(same(at.next(list), commands[k])) << from << " " << k;
        EXPECT_EQ(at.index(), commands.size());
    }

    CommandList copy(list);
    CommandList moved(std::move(copy));
    // The standard promises no particular state for a moved-from object; this type must leave its
    // source empty.
    EXPECT_TRUE(copy.empty());
    ASSERT_EQ(moved.size(), commands.size());
    EXPECT_TRUE(std::equal(moved.begin(), moved.end(), commands.begin(), same));
    moved.clear();
    EXPECT_TRUE(moved.empty());
    EXPECT_TRUE(moved.begin() == moved.end());
    // A cleared list must behave like a fresh one, with nothing of its old contents leaking into
    // the first new entry.
    moved.push_back(commands[3]);
    EXPECT_TRUE(same(moved[0], commands[3]));
}

TEST(model, ChipTypeLookupIsExact)
{
    // Case matters: POKEY is found, Pokey is not. Unknown names and the empty name fall back to
    // 100.
    const std::pair<const char*, int32_t> cases[] = {{"", 100}, {"Pokey", 100}, {"POKEY", 36}, {"YMXXXX", 6},
                                                      {"CIA", 102}, {"OPLL", 4}, {"ym2413", 100}};
    for (const auto& [name, type] : cases)
        EXPECT_EQ(chipTypeForName(name), type) << name;
    EXPECT_EQ(chipTypeTable().size(), 58u);
}

TEST(model, CommandsTakeAndClearThePendingDelta)
{
    VGMX song;
    PendingDeltas pending{};
    pending[7] = 123;
    song.addCommand(7, pending, 0x55, 0, 0, 'W');
    // The record did not exist before; adding a command for an unknown id creates it with the
    // defaults checked below.
    const ChipRecord& chip = song.song.chips.at(7);
    EXPECT_EQ(chip.name, "");
    EXPECT_EQ(chip.clock, 0u);
    EXPECT_EQ(chip.rate, 44100);
    EXPECT_EQ(chip.loopIndex, -1);
    EXPECT_EQ(pending[7], 0u);
    ASSERT_EQ(chip.commands.size(), 1u);
    EXPECT_EQ(chip.commands[0].dt, 123u);
    EXPECT_EQ(chip.commands[0].value, 0x55);
    EXPECT_EQ(chip.totalTicks, 123u);
    // Register 0, port 0: neither flag moves.
    EXPECT_FALSE(chip.usesRegister);
    EXPECT_FALSE(chip.usesPort);
    // The arguments run value, port, register, so this sets register 3 and the later append sets
    // port 2. This command takes a delta of 0 because the slot was cleared, which makes the final
    // total 123 + 0 + 10 = 133.
    song.addCommand(7, pending, 1, 0, 3, 'W');
    EXPECT_TRUE(chip.usesRegister);
    EXPECT_FALSE(chip.usesPort);
    song.appendCommand(7, 10, 1, 2, 0, 'W');
    EXPECT_TRUE(chip.usesPort);
    EXPECT_EQ(chip.totalTicks, 133u);
}

TEST(model, MarkersCarryEachChipsPendingDelta)
{
    VGMX song;
    PendingDeltas pending{};
    ChipRecord a;
    a.id = 4;
    // The flag asks for a start marker: chip 4 gets one and chip 11 does not, hence the differing
    // command counts.
    song.addChip(a, true);
    ChipRecord b;
    b.id = 11;
    song.addChip(b, false);
    pending[4] = 5;
    pending[11] = 9;
    song.addMarkerToAll(pending, 'L');
    EXPECT_EQ(song.song.chips.at(4).commands.size(), 2u); // start marker, loop
    EXPECT_EQ(song.song.chips.at(4).commands[0].kind, 'S');
    EXPECT_EQ(song.song.chips.at(4).totalTicks, 5u);
    EXPECT_EQ(song.song.chips.at(11).commands.back().kind, 'L');
    EXPECT_EQ(song.song.chips.at(11).commands.back().dt, 9u);
    EXPECT_EQ(song.song.chips.at(11).totalTicks, 9u);
    EXPECT_EQ(pending[4] + pending[11], 0u);
}

TEST(model, CopyKeepsTheSongAndDropsTheArchive)
{
    static const uint8_t gz[] = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    VGMX song;
    song.archive = std::make_unique<tessiv::MetaContainer>(gz, sizeof gz);
    // The archive's playlist decides the song count, here 3. The copy has no playlist and so
    // counts as the one song it holds.
    song.playlist.resize(3);
    song.parseLog = "log";
    song.archiveText = {1, 2};
    ChipRecord chip;
    chip.id = 5;
    chip.name = "YM2612";
    song.addChip(chip, true);
    song.setTrackName("Track");
    song.setAuthor("Someone");
    song.song.loopEnd = 99;
    EXPECT_EQ(song.songCount(), 3u);

    VGMX copy(song);
    EXPECT_EQ(copy.archive, nullptr);
    EXPECT_EQ(copy.songCount(), 1u);
    EXPECT_TRUE(copy.playlist.empty());
    EXPECT_TRUE(copy.parseLog.empty());
    EXPECT_TRUE(copy.archiveText.empty());
    EXPECT_EQ(copy.song.chips.at(5).name, "YM2612");
    EXPECT_EQ(copy.song.chips.at(5).commands.size(), 1u);
    EXPECT_EQ(copy.song.trackName, "Track");
    EXPECT_EQ(copy.song.author, "Someone");
    EXPECT_EQ(copy.song.loopEnd, 99);
}

TEST(model, OPN2DataNeedsChip84AndATypeZeroBlock)
{
    VGMX song;
    // Starts at a value other than the expected 3, so the check at the end proves that the call
    // set it.
    uint64_t size = 1;
    EXPECT_EQ(song.opn2PCMData(size), nullptr);
    EXPECT_EQ(song.parseLog, "");

    ChipRecord dac;
    dac.id = kFirstDACChannel;
    song.addChip(dac, false);
    // Without a DAC channel the missing data is no problem and nothing is logged; once chip 84
    // exists it is worth a message.
    EXPECT_EQ(song.opn2PCMData(size), nullptr);
    EXPECT_EQ(song.parseLog, "OPN2 Data needed but no PCM data in file?\n");

    song.song.dataBlocks.emplace_back();
    song.song.dataBlocks[0].bytes = {1, 2, 3};
    const uint8_t* data = song.opn2PCMData(size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(data[2], 3);
}

TEST(model, CompletionNeedsAChip)
{
    VGMX song;
    EXPECT_FALSE(song.checkComplete());
    PendingDeltas pending{};
    // Even a command with zero delta, value and register is enough, since it creates the chip. The
    // check also marks the song as loaded.
    song.addCommand(0, pending, 0, 0, 0, 'W');
    EXPECT_TRUE(song.checkComplete());
    EXPECT_TRUE(song.song.loaded);
}
