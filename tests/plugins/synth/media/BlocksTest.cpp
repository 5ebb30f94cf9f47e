/*
 * Checks how VGM data blocks turn into samples, raw bytes, rate and gain. A helper wraps a payload
 * in a header and a stream, runs the loader and returns the block it appended. Some tests keep one
 * song across loads because blocks and ROM contents build up in it; others start afresh for each
 * case. The ADPCM test compares the result with audio decoded by the sox program, so sox must be
 * installed.
 */
#include "AllocationCounter.h"
#include "SongModel.h"

#include <TVK/VirtualFile.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <vector>

using namespace VGM;

namespace {

// Feeds one block as the reader would: the stream holds the payload and one byte after it.
const DataBlock& load(VGMX& song, uint8_t type, const std::vector<uint8_t>& payload, bool chipSelect = false,
                      uint32_t okiClock = 0)
{
    std::vector<uint8_t> header(256, 0);
    for (int i = 0; i < 4; ++i)
        header[0x98 + i] = uint8_t(okiClock >> (8 * i));
    std::vector<uint8_t> file(payload);
    file.push_back(0x66);
    tessiv::VirtualRAMFile stream(file.data(), file.size());
    loadVGMDataBlock(song, stream, header.data(), type, uint32_t(payload.size()), chipSelect);
    // The extra byte lets an over-read show up as a position one too far. EXPECT is used because
    // ASSERT cannot appear in a function that returns a value.
    EXPECT_EQ(stream.tell(), int64_t(payload.size())) << "block not consumed exactly";
    return song.song.dataBlocks.back();
}

std::vector<uint8_t> compressed(uint8_t c, std::vector<uint8_t> bits, uint8_t d = 8)
{
    // Ten header bytes: kind, four size bytes left at 0, target width, packed width, sub-kind and
    // a two-byte base value. Samples come out although the size is 0, so their number follows from
    // the bits present.
    std::vector<uint8_t> p = {0, 0, 0, 0, 0, d, c, 0, 0, 0};
    p.insert(p.end(), bits.begin(), bits.end());
    return p;
}

std::vector<int16_t> v(std::initializer_list<int> values) { return std::vector<int16_t>(values.begin(), values.end()); }

} // namespace

TEST(blocks, PlainSampleTypes)
{
    VGMX song;
    const DataBlock& ym = load(song, 0x00, {0x00, 0x80, 0xFF});
    EXPECT_EQ(ym.samples, v({0, 128, 255}));
    EXPECT_EQ(ym.bytes, (std::vector<uint8_t>{0x00, 0x80, 0xFF}));
    EXPECT_EQ(ym.rate, 15734.0f);

    // Eight address bytes come first: ROM size 0x00010000, then start 0. The samples are
    // re-centred by 128, so 0x00 gives -128. Here size is the ROM size, not the number of bytes
    // supplied.
    const DataBlock& sega = load(song, 0x80, {0, 0, 1, 0, 0, 0, 0, 0, 0x00, 0x80, 0xFF});
    EXPECT_EQ(sega.samples, v({-128, 0, 127}));
    EXPECT_EQ(sega.size, 0x10000);

    const DataBlock& pwm = load(song, 0x03, {0x00, 0x08, 0xFF, 0x07});
    EXPECT_EQ(pwm.samples, v({-2047, 2048}));
    // The two samples lie 4095 apart, and 32768 / 4095 cuts down to 8.
    EXPECT_EQ(pwm.gain, 8);
    EXPECT_EQ(pwm.rate, 22472.0f);
    // A range of 1 would ask for gain 32768.
    EXPECT_EQ(load(song, 0x03, {1, 0, 2, 0}).gain, 32767);

    const DataBlock& table = load(song, 0x7F, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(table.type, 0x7F);
    EXPECT_TRUE(table.samples.empty() && table.bytes.empty());

    const DataBlock& ram = load(song, 0xC2, {0x34, 0x12, 9, 8});
    EXPECT_EQ(ram.start, 0x1234);
    EXPECT_EQ(ram.size, 2);
    EXPECT_EQ(ram.bytes, (std::vector<uint8_t>{9, 8}));
    EXPECT_EQ(song.song.dataBlocks.size(), 6u);
}

TEST(blocks, CompressedBitPacking)
{
    // Fields are taken from the high bits down: 0xAB at width 4 gives 0x0A, then 0x0B. Two bytes
    // at width 12 hold one whole sample, and the 4 bits left over are dropped. Widths 0 and 17
    // must give no samples.
    const struct {
        std::vector<uint8_t> payload;
        std::vector<int16_t> samples;
    } cases[] = {
        {compressed(8, {0x12, 0x34}), v({0x12, 0x34})},
        {compressed(4, {0xAB, 0xCD}), v({0x0A, 0x0B, 0x0C, 0x0D})},
        {compressed(12, {0x12, 0x34, 0x56}, 12), v({0x123, 0x456})},
        {compressed(12, {0x12, 0x34}, 12), v({0x123})},
        {compressed(0, {0x12, 0x34}), {}},
        {compressed(17, {0x12, 0x34, 0x56}), {}},
    };
    for (const auto& c : cases) {
        VGMX song;
        const DataBlock& b = load(song, 0x40, c.payload);
        EXPECT_EQ(b.samples, c.samples);
        EXPECT_EQ(b.rate, c.samples.empty() ? 15734.0f : 22472.0f);
    }
    // Shift-left sub-kind, and a narrower target that must not shift by a negative count.
    std::vector<int16_t> out;
    // Packed 0x12 holds 1 and 2; going from 4 to 8 bits shifts them left by 4, to 0x10 and 0x20.
    // With target width 2 the shift would be 2 - 4 = -2, so the values must come through
    // unchanged.
    auto shifted = compressed(4, {0x12}, 8);
    shifted[7] = 1;
    decompressDataBlock(shifted.data(), uint32_t(shifted.size()), out);
    EXPECT_EQ(out, v({0x10, 0x20}));
    out.clear();
    shifted[5] = 2;
    decompressDataBlock(shifted.data(), uint32_t(shifted.size()), out);
    EXPECT_EQ(out, v({1, 2}));
    // The differential kind has no table: nothing.
    out.clear();
    auto differential = compressed(4, {0x12});
    differential[0] = 1;
    decompressDataBlock(differential.data(), uint32_t(differential.size()), out);
    EXPECT_TRUE(out.empty());

    VGMX song;
    // Nine bytes cannot hold the ten-byte header, so the payload is taken as plain samples.
    const DataBlock& small = load(song, 0x40, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_EQ(small.samples, v({1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(small.rate, 15734.0f);
}

TEST(blocks, ShortAddressHeadersGiveEmptyBlocks)
{
    for (uint8_t type : {0x80, 0x8B, 0xC0, 0xE0}) {
        VGMX song;
        const DataBlock& b = load(song, type, {1});
        EXPECT_EQ(b.type, type);
        EXPECT_EQ(b.size, 0);
        EXPECT_TRUE(b.samples.empty() && b.bytes.empty());
    }
}

TEST(blocks, SplitOKIM6295RomConvertsWhenComplete)
{
    VGMX song;
    // Phrase 1 at 0x400..0x403; the table entry first, the samples in a later block.
    std::vector<uint8_t> tableBlock = {0x00, 0x10, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> table(16, 0);
    // Entry 1 begins at byte 8, and its addresses are stored high byte first. The end address is
    // included, so 0x400 to 0x403 is 4 bytes, or 8 nibbles and 8 samples.
    table[8] = 0x00, table[9] = 0x04, table[10] = 0x00;
    table[11] = 0x00, table[12] = 0x04, table[13] = 0x03;
    tableBlock.insert(tableBlock.end(), table.begin(), table.end());
    load(song, 0x8B, tableBlock, false, 1000000);
    ASSERT_EQ(song.okiRoms.size(), 1u);
    EXPECT_FALSE(song.okiRoms[0].phrases[1].converted);

    std::vector<uint8_t> dataBlock = {0x00, 0x10, 0, 0, 0x00, 0x04, 0, 0, 0x08, 0x08, 0x08, 0x08};
    const DataBlock& b = load(song, 0x8B, dataBlock, false, 1000000);
    const OkiPhrase& p = song.okiRoms[0].phrases[1];
    ASSERT_TRUE(p.converted);
    EXPECT_EQ(p.blockIndex, 1);
    EXPECT_EQ(p.sampleOffset, 0);
    EXPECT_EQ(p.sampleCount, 8);
    EXPECT_EQ(b.samples.size(), 8u);
    EXPECT_NEAR(b.rate, 1000000.0f / 165, 0.01);
    // Nibble 0 from signal 0 rises by step/8; nibble 8 falls by the same.
    EXPECT_EQ(b.samples[0], 16 * 0 + 32);
    // The smallest step is 16, so either nibble moves the signal by 2, which is 32 once scaled by
    // 16.
    EXPECT_EQ(b.samples[1], 0);
}

// Bit-packed blocks decode to at most 16 Mi samples: one sample more is refused
// with a line before anything is decoded.
TEST(blocks, CompressedBlocksPastSixteenMiSamplesAreRefused)
{
    constexpr size_t bound = 16u << 20;
    for (const size_t samples : {bound, bound + 1}) {
        SCOPED_TRACE(samples);
        VGMX song;
        const DataBlock& b = load(song, 0x40, compressed(8, std::vector<uint8_t>(samples, 1)));
        EXPECT_EQ(b.samples.size(), samples <= bound ? samples : 0u);
        EXPECT_EQ(song.parseLog.find("compressed data block of 16777217 samples, more than 16777216: ignored") !=
                      std::string::npos,
                  samples > bound)
            << song.parseLog;
    }
}

TEST(blocks, OKIM6295RomPastSixteenMegabytesIsRefusedWithoutAllocating)
{
    VGMX song;
    tessiv::test::AllocationCounter counter;
    // The stated ROM size is exactly 16 MiB, but the start is 0xFFFFFF00: growing the ROM to reach
    // it would take almost 4 GiB.
    const DataBlock& b = load(song, 0x8B, {0, 0, 0, 1, 0x00, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4});
    EXPECT_LT(counter.largestRequest(), 1u << 20);
    EXPECT_EQ(uint32_t(b.start), 0xFFFFFF00u);
    EXPECT_TRUE(b.samples.empty());
    EXPECT_EQ(song.song.dataBlocks.size(), 1u);
    EXPECT_NE(song.parseLog.find("OKIM6295"), std::string::npos);
}

// The ADPCM decoder against sox's own: a 1 kHz sine encoded as VOX, without dither
// so that the reference is the same on every run.
TEST(blocks, OKIM6258MatchesAnIndependentDecoder)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") / "media-vox";
    fs::create_directories(dir);
    const std::string vox = (dir / "sine.vox").string(), raw = (dir / "sine.raw").string();
    const std::string cmd = "sox -q -D -R -n -r 8000 -c 1 -t vox '" + vox + "' synth 0.5 sine 1000 vol 0.5 && sox -q -t vox -r 8000 -c 1 '" +
                            vox + "' -t raw -e signed -b 16 '" + raw + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream vf(vox, std::ios::binary), rf(raw, std::ios::binary);
    std::vector<uint8_t> encoded((std::istreambuf_iterator<char>(vf)), {});
    std::vector<char> rawBytes((std::istreambuf_iterator<char>(rf)), {});
    std::vector<int16_t> reference(rawBytes.size() / 2);
    std::memcpy(reference.data(), rawBytes.data(), reference.size() * 2);
    fs::remove_all(dir);

    VGMX song;
    const DataBlock& b = load(song, 0x04, encoded);
    // Must stop the test on a mismatch, since the loops below index both arrays with one count.
    ASSERT_EQ(b.samples.size(), reference.size());
    const size_t n = b.samples.size();
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 0; i < n; ++i) {
        sab += double(b.samples[i]) * reference[i];
        saa += double(b.samples[i]) * b.samples[i];
        sbb += double(reference[i]) * reference[i];
    }
    // Normalised correlation ignores loudness: a decoder twice as loud as sox still scores 1,
    // while wrong steps or swapped nibbles pull the score down. Two empty results give 0 / 0,
    // which is not a number and fails the check.
    EXPECT_GE(sab / std::sqrt(saa * sbb), 0.999);
    int peak = 0;
    double best = 0;
    // Measures the power at multiples of 100 Hz below half the sample rate. In half a second each
    // of these makes a whole number of cycles, so a clean 1 kHz tone hardly shows at the others.
    for (int f = 100; f < 4000; f += 100) {
        double re = 0, im = 0;
        for (size_t i = 0; i < n; ++i) {
            re += b.samples[i] * std::cos(2 * M_PI * f * i / 8000.0);
            im += b.samples[i] * std::sin(2 * M_PI * f * i / 8000.0);
        }
        if (re * re + im * im > best)
            best = re * re + im * im, peak = f;
    }
    EXPECT_EQ(peak, 1000);
}
