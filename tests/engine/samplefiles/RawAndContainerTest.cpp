// Raw ".audio" files described by their names, and sample files inside VKT
// containers.
#include "SampleFilesFixture.h"
#include "WavBuilder.h"

#include <TVK/Container.h>

using namespace samplefiles_test;

// Checks two ways a sample file can be described from outside its audio data: by a code in the
// name of a headerless ".audio" file, and by a container wrapped around a WAVE. samples16 writes a
// ramp in either byte order and expected16 computes the same ramp as values, so both must keep the
// same formula. The container test loads one WAVE plain and packed, and compares the two.
class RawAndContainerTest : public SampleFilesTest {};

namespace {

std::string samples16(int count, bool bigEndian)
{
    std::string out;
    for (int i = 0; i < count; ++i) {
        // The ramp wraps at 16 bits on purpose of the cast: sample 0 is -20000, or 0xB1E0, stored
        // as E0 B1 in little-endian and B1 E0 in big-endian order.
        const auto v = static_cast<std::uint16_t>(i * 523 - 20000);
        const char lo = static_cast<char>(v & 0xFF);
        const char hi = static_cast<char>(v >> 8);
        out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
}

std::vector<std::int16_t> expected16(int count)
{
    std::vector<std::int16_t> out;
    for (int i = 0; i < count; ++i)
        out.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(i * 523 - 20000)));
    return out;
}

} // namespace

TEST_F(RawAndContainerTest, RawNameDescribesTheFile)
{
    const std::string path = write("tone_0001102c.audio", samples16(1001, false));
    AudioFileInfo info;
    AudioFileHandle* h = factory()->open(path.c_str(), info, 0x110001);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->kind, KIND_RAW);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.format, 0x10040002);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.frames, 1001);
    EXPECT_STREQ(info.formatName, "RAW");
    EXPECT_STREQ(info.subtypeName, "PCM");
    EXPECT_EQ(h->readShortFrames(nullptr, 10), 0); // no reader behind it
    EXPECT_TRUE(factory()->close(h));

    // Through a reader the planes are the file's samples, little- or big-endian.
    const std::string bigPath = write("tone_0101102c.audio", samples16(1001, true));
    // The two names differ in one digit of the code, 0001102c against 0101102c, and that digit
    // goes with the byte order. Read the wrong way round, the ramp would not match.
    for (const auto& [name, mode] : std::vector<std::pair<std::string, std::uint32_t>>{
             {path, 0x80001}, {path, 0x40001}, {bigPath, 0x80001}}) {
        SCOPED_TRACE(name + " " + std::to_string(mode));
        const auto planes = load<std::int16_t>(name, mode);
        ASSERT_EQ(planes.size(), 1u);
        EXPECT_EQ(planes[0], expected16(1001));
    }
    EXPECT_EQ(lines('E'), 0) << text();
}

TEST_F(RawAndContainerTest, RawCodesOfOtherWidthsAndBadCodes)
{
    // 32-bit float stereo, 48 kHz.
    std::string floats;
    for (int i = 0; i < 20; ++i) {
        const float v = i / 20.0f - 0.5f;
        floats.append(reinterpret_cast<const char*>(&v), 4);
    }
    AudioFileInfo info;
    const auto planes = load<float>(write("f_00022030.audio", floats), 0x80001, false, &info);
    ASSERT_EQ(planes.size(), 2u);
    EXPECT_EQ(info.samplerate, 48000);
    EXPECT_EQ(info.frames, 10);
    // Samples alternate between two channels, so channel 1 of frame 4 is stored sample 4 * 2 + 1 =
    // 9, about -0.05.
    EXPECT_EQ(planes[1][4], 9 / 20.0f - 0.5f);

    // A 16-bit stereo file of 10 bytes holds 2 frames; the rest is never delivered.
    const auto stereo = load<std::int16_t>(write("s_0002102c.audio", samples16(5, false)), 0x80001, false, &info);
    // A stereo frame takes 4 bytes, so 10 bytes give 10 / 4 = 2 frames. The last one's second
    // channel is stored sample 3.
    EXPECT_EQ(info.frames, 2);
    ASSERT_EQ(stereo.size(), 2u);
    EXPECT_EQ(stereo[1][1], expected16(4)[3]);

    for (std::uint32_t mode : {0x110001u, 0x80001u}) {
        clearLog();
        AudioFileInfo bad;
        EXPECT_EQ(factory()->open(write("z_00000000.audio", samples16(8, false)).c_str(), bad, mode), nullptr);
        EXPECT_EQ(lines('E'), 1) << text();
    }
}

TEST_F(RawAndContainerTest, ContainerContentReadsLikeTheFile)
{
    Bytes data;
    for (int i = 0; i < 999; ++i)
        put16(data, static_cast<std::uint16_t>(i * 61));
    Bytes cue;
    put32(cue, 1);
    // One 24-byte cue point. Byte 20 starts its sample offset, set to 5, while the position field
    // at byte 4 stays 0, so the marker check tells the two apart.
    for (int i = 0; i < 24; ++i)
        cue.push_back(i == 20 ? 5 : 0);
    const std::string wav = RiffBuilder()
                                .chunk("fmt ", fmtChunk(1, 2, 44100, 16))
                                .chunk("cue ", cue)
                                .chunk("data", data)
                                .bytes();
    const std::string wavPath = write("plain.wav", wav);
    VKTContainerHeader header;
    header.payloadPlain = 0;
    std::snprintf(header.kindText, sizeof header.kindText, "wav");
    ASSERT_TRUE(writeContainer(file("packed.vktdat"), wav.data(), static_cast<std::uint32_t>(wav.size()), header));
    // The plain file in one mode is the reference for the packed file in three, which also shows
    // that the modes agree.
    const auto expected = load<float>(wavPath, 0x40001);
    ASSERT_EQ(expected.size(), 2u);
    for (std::uint32_t mode : {0x10001u, 0x40001u, 0x80001u}) {
        AudioFileInfo info;
        EXPECT_EQ(load<float>(file("packed.vktdat"), mode, false, &info), expected) << mode;
        ASSERT_EQ(info.markers.size(), 1u);
        EXPECT_EQ(info.markers[0].position, 5u);
    }
    EXPECT_EQ(lines('E'), 0) << text();
}
