// OPK: operator output, key logic, total level, half-wave, mutes and solos, the
// DAC, the channel image, and the drum file reader. Pitch, release rate and drum
// playback are measured through chip-render (chip_render_checks.py).
#include "PsgTestSupport.h"
#include "TestEnv.h"
#include "opk/OPKEmu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using namespace psgtest;
using chiptest::write;

// Drives the OPK emulator through register writes and options and checks the rendered frames.
// Sound tests key voices with sineVoice and, where slots matter, render whole chip samples,
// because a voice is heard only in its carrier's frame out of every sixteen. The drum tests build
// small WAV files in memory with le32, chunk and riff, write them to one path and feed them to
// OPK_loadDrumFile.
constexpr size_t kChipSample = 16;  // frames per chip sample

// Voice v as a plain sine on the first output: modulator silent, carrier at full
// level, instant attack, no decay or release; F-number 258, block 4.
void sineVoice(OPK_Emu& chip, unsigned v, uint8_t keyByte = 0x81)
{
    // Voices share groups of four slots in pairs, with the carrier two above the modulator: voice
    // 0 gets 0 and 2, voice 1 gets 1 and 3, voice 3 gets 5 and 7.
    const uint16_t m = static_cast<uint16_t>((v >> 1) * 4 + (v & 1));
    const uint16_t c = static_cast<uint16_t>(m + 2);
    // The carrier's key byte goes last, so the voice is fully set up when bit 7 keys it.
    write(chip, {{static_cast<uint16_t>(0x70 + v), 0x20},
                 {static_cast<uint16_t>(0x20 + m), 0xFF},
                 {static_cast<uint16_t>(0x10 + m), 0x01},
                 {static_cast<uint16_t>(0x20 + c), 0x00},
                 {static_cast<uint16_t>(0x30 + c), 0xF0},
                 {static_cast<uint16_t>(0x40 + c), 0xF0},
                 {static_cast<uint16_t>(0x50 + c), 0x90},
                 {static_cast<uint16_t>(0x60 + c), 0x20},
                 {static_cast<uint16_t>(0x10 + c), keyByte}});
}

struct OpkFixture : ::testing::Test {
    OPK_Emu chip {1};
    void SetUp() override { chip.initialize(4096, nullptr, 0); }
};

TEST_F(OpkFixture, SineVoiceReachesFullScaleOnItsCarrierSlot)
{
    EXPECT_STREQ(chip.getInfo()->chipName, "YM7129");
    EXPECT_STREQ(chip.getInfo()->shortName, "OPK2");
    sineVoice(chip, 0);
    const auto b = chiptest::render(chip, 200 * kChipSample);
    const auto& x = b.data[0];
    // Only slot 2 (voice 0's carrier) delivers; the DAC scales 4084 to 3889.
    for (size_t i = 0; i < x.size(); ++i)
        if (i % kChipSample != 2) {
            ASSERT_EQ(x[i], 0) << i;
        }
    EXPECT_EQ(*std::max_element(x.begin(), x.end()), opkDac(4084));
    EXPECT_LE(*std::min_element(x.begin(), x.end()), -3800);
    EXPECT_TRUE(allOf(b.data[1], 0));
}

TEST_F(OpkFixture, KeyOnWhileKeyedDoesNotRestart)
{
    OPK_Emu steady(1);
    steady.initialize(64, nullptr, 0);
    sineVoice(chip, 0);
    sineVoice(steady, 0);
    renderOutput(chip, 1000);
    renderOutput(steady, 1000);
    chip.writeRegister(0x12, 0x81, 0);
    EXPECT_EQ(renderOutput(chip, 3000), renderOutput(steady, 3000));
    // Off and on again restarts: the phase returns to 0.
    chip.writeRegister(0x12, 0x01, 0);
    // No frame is rendered between key off and key on, so the chip has to act on the off write
    // itself; looking only at the final key state would show no change.
    chip.writeRegister(0x12, 0x81, 0);
    EXPECT_NE(renderOutput(chip, 3000), renderOutput(steady, 3000));
}

TEST_F(OpkFixture, TotalLevelAndHalfWave)
{
    sineVoice(chip, 0);
    chip.writeRegister(0x22, 0xFF, 0);
    EXPECT_TRUE(allOf(renderOutput(chip, 4000), 0));

    OPK_Emu half(0);
    half.initialize(64, nullptr, 0);
    sineVoice(half, 0, 0xA1);  // key, half-wave
    const auto x = renderOutput(half, 300 * kChipSample);
    // The cut half of the wave comes out as -1 instead of 0, and the DAC leaves -1 as it is.
    EXPECT_EQ(*std::min_element(x.begin(), x.end()), -1);
    EXPECT_GT(*std::max_element(x.begin(), x.end()), 3800);
}

TEST_F(OpkFixture, MuteAndSolo)
{
    sineVoice(chip, 0);
    sineVoice(chip, 1);
    // Steps through one slot's frames. It works across renders because each is 1600 frames, a
    // multiple of 16, so slot numbers stay aligned.
    auto slotHasSound = [](const std::vector<int32_t>& x, size_t slot) {
        for (size_t i = slot; i < x.size(); i += kChipSample)
            if (x[i] != 0)
                return true;
        return false;
    };
    auto x = renderOutput(chip, 100 * kChipSample);
    EXPECT_TRUE(slotHasSound(x, 2) && slotHasSound(x, 3));
    chip.setParam(17, 1.0f);  // solo voice 1 silences voice 0
    x = renderOutput(chip, 100 * kChipSample);
    EXPECT_FALSE(slotHasSound(x, 2));
    EXPECT_TRUE(slotHasSound(x, 3));
    // Solo has to be lifted first, since it would keep voice 0 silent and hide the effect of the
    // mute.
    chip.setParam(17, 0.0f);
    chip.setParam(1, 1.0f);  // mute voice 1
    chip.setParam(99, 1.0f);  // unknown index: nothing
    x = renderOutput(chip, 100 * kChipSample);
    EXPECT_TRUE(slotHasSound(x, 2));
    EXPECT_FALSE(slotHasSound(x, 3));
}

TEST(Opk, DacCompanding)
{
    struct Case {
        int32_t in, out;
    };
    // The two signs are treated differently: 3000 shrinks to 2852, while -3000 goes down to -3008.
    // Steps get coarser with size, so 256 and 257 both give 244.
    for (const Case& c : {Case {3000, 2852}, Case {-3000, -3008}, Case {0, 0}, Case {256, 244}, Case {257, 244},
                          Case {-257, -258}, Case {515, 488}, Case {4084, 3889}, Case {-1, -1}})
        EXPECT_EQ(opkDac(c.in), c.out) << c.in;
}

TEST_F(OpkFixture, ChannelImageAndShadow)
{
    // Channel 3: modulator slot 5, carrier slot 7.
    write(chip, {{0x15, 0xE3}, {0x17, 0x34}, {0x25, 0x7F}, {0x27, 0x10}, {0x35, 0xAB}, {0x37, 0xCD},
                 {0x45, 0x12}, {0x47, 0x34}, {0x73, 0x85}, {0xA0, 0x42}});
    uint8_t image[16];
    std::memset(image, 0xEE, sizeof image);
    ASSERT_EQ(chip.readChannelVoice(3, image), 1);
    // Modulator and carrier bytes alternate. Bits 7 and 5 of 0xE3 are dropped, giving 0x43, and
    // bit 5 returns as a half-wave flag in byte 8. Levels lose two bits, 0x7F to 0x1F. The last
    // byte is the low three bits of 0x85 shifted up by one, 5 to 0x0A.
    const uint8_t expected[11] = {0x43, 0x14, 0x1F, 0x04, 0xAB, 0xCD, 0x12, 0x34, 1, 1, 0x0A};
    EXPECT_EQ(std::memcmp(image, expected, 11), 0);
    EXPECT_EQ(chip.readChannelVoice(8, image), 0);
    EXPECT_EQ(image[0], 0x43);
    EXPECT_EQ(chip.readRegister(0xA0, 0), 0x42);
    EXPECT_EQ(chip.readRegister(0x1A0, 0), 0x42);
}

TEST(Opk, NothingBeforeInitialize)
{
    OPK_Emu chip(0);
    sineVoice(chip, 0);
    chiptest::Buffers b(64, 3);
    chip.render(b.ptr, 64);
    EXPECT_TRUE(allOf(b.data[0], 3));
}

// ---------------------------------------------------------------------------
// Drum file reader

std::string le32(uint32_t v)
{
    return std::string {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                        static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
}

// The declared size is separate from the body so that a case can lie about it; the caller adds any
// pad byte to the body.
std::string chunk(const std::string& id, const std::string& body, uint32_t declared)
{
    return id + le32(declared) + body;
}

std::string riff(const std::string& chunks) { return "RIFF" + le32(static_cast<uint32_t>(4 + chunks.size())) + "WAVE" + chunks; }

TEST(OpkDrumFile, ReadsTheFirstDataChunkAndRefusesBrokenFiles)
{
    // Sixteen bytes of 1 are no real format description, yet the plain case must load, so the
    // reader does not judge these fields.
    const std::string fmt = chunk("fmt ", std::string(16, '\1'), 16);
    // The explicit length keeps the zero bytes, which would otherwise end the string after its
    // first byte.
    const std::string samples("\x01\x00\xFF\x7F\x00\x80\xFE\xFF", 8);  // 1, 32767, -32768, -2
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
        size_t count;
    };
    // An odd chunk is followed by a pad byte that its size does not count; unless it is skipped,
    // the next header is read one byte early. An odd data size of 3 yields one whole sample. The
    // size 0xFFFFFFF0 added to offset 20 would wrap to 4 in 32 bits, back inside the file.
    const Case cases[] = {
        {"plain", riff(fmt + chunk("data", samples, 8)), true, 4},
        {"odd chunk padded", riff(fmt + chunk("LIST", std::string("abc\0", 4), 3) + chunk("data", samples, 8)), true, 4},
        {"odd data size", riff(chunk("data", samples.substr(0, 3) + std::string(1, '\0'), 3)), true, 1},
        {"truncated data", riff(fmt + chunk("data", samples.substr(0, 4), 8)), false, 0},
        {"lying chunk size", riff(chunk("fmt ", std::string(16, '\1'), 0xFFFFFFF0u) + chunk("data", samples, 8)), false, 0},
        {"no data chunk", riff(fmt), false, 0},
        {"not a wave", "RIFF" + le32(12) + "AVI " + chunk("data", samples, 8), false, 0},
        {"garbage", "this is not a sound file at all", false, 0},
        {"header only", "RIFF", false, 0},
    };
    std::vector<int16_t> out;
    for (const Case& c : cases) {
        const std::string path = tessiv::test::testDir() + "/drum.wav";
        ASSERT_TRUE(tessiv::test::writeWholeFile(path, c.bytes));
        // Old contents show that a failed load empties the vector rather than leaving it as it
        // was.
        out.assign(3, 9);
        EXPECT_EQ(OPK_loadDrumFile(path.c_str(), out), c.ok) << c.name;
        EXPECT_EQ(out.size(), c.count) << c.name;
    }
    ASSERT_TRUE(tessiv::test::writeWholeFile(tessiv::test::testDir() + "/drum.wav", cases[0].bytes));
    ASSERT_TRUE(OPK_loadDrumFile((tessiv::test::testDir() + "/drum.wav").c_str(), out));
    EXPECT_EQ(out, (std::vector<int16_t> {1, 32767, -32768, -2}));
    EXPECT_FALSE(OPK_loadDrumFile((tessiv::test::testDir() + "/missing.wav").c_str(), out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(OPK_loadDrumFile(nullptr, out));
}

} // namespace
