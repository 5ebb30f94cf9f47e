#include "SongModel.h"

#include <gtest/gtest.h>

using namespace VGM;

TEST(model, ChipTypeLookupIsExact)
{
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
    uint64_t size = 1;
    EXPECT_EQ(song.opn2PCMData(size), nullptr);
    EXPECT_EQ(song.parseLog, "");

    ChipRecord dac;
    dac.id = kFirstDACChannel;
    song.addChip(dac, false);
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
    song.addCommand(0, pending, 0, 0, 0, 'W');
    EXPECT_TRUE(song.checkComplete());
    EXPECT_TRUE(song.song.loaded);
}
