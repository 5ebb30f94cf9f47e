// The one-pass WAV writer: layout, optional chunks, failures and the size limit,
// checked byte by byte and by sox, sndfile-info and scipy.
#include <TVK/WaveFileWriter.h>

#include <sys/stat.h>

#include <LogCapture.h>
#include <TestEnv.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Reads a little-endian 32-bit value at a byte offset. The cast to uint8_t comes first because a
// plain char of 0x80 or more may be negative and would spread sign bits over the upper bytes.
uint32_t u32(const std::string& b, size_t at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

uint16_t u16(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

// Runs a shell command and returns what it printed, with its error output merged in so that tool
// warnings can be searched too. The exit status is not looked at. If the pipe cannot be opened the
// result is empty.
std::string command(const std::string& cmd)
{
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen((cmd + " 2>&1").c_str(), "r"), pclose);
    if (!p)
        return out;
    std::array<char, 512> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p.get())) > 0)
        out.append(buf.data(), n);
    return out;
}

// Rises from -0.5 to just under 0.5. The tiny term repeating every seven samples varies the low
// bits, so a loss of precision on the way to the file would show up in the byte comparison.
std::vector<float> ramp(size_t samples)
{
    std::vector<float> v(samples);
    for (size_t i = 0; i < samples; ++i)
        v[i] = float(i) / float(samples) - 0.5f + 1e-7f * float(i % 7);
    return v;
}

// Position of a chunk id at or after `from`.
size_t findChunk(const std::string& b, const char* id, size_t from = 12)
{
    // The id is cut to exactly four characters. The default start of 12 skips "RIFF", the size
    // field and "WAVE"; a chunk that does not occur gives npos.
    return b.find(std::string(id, 4), from);
}

} // namespace

TEST(WaveFileWriterTest, StereoFloatLayoutReadBackByTools)
{
    const std::string path = tessiv::test::testDir() + "/stereo.wav";
    const std::vector<float> samples = ramp(200);
    {
        // The inner scope destroys the writer before the file is read back.
        WaveFileWriter w(path.c_str());
        ASSERT_TRUE(w.hasFile());
        w.beginData(48000, 2, 32, true);
        // The length is in bytes: 200 floats make 800.
        ASSERT_TRUE(w.writeData(samples.data(), samples.size() * 4));
        ASSERT_TRUE(w.finish());
    }
    const std::string b = tessiv::test::readWholeFile(path);
    // 44 header bytes plus 800 of data. The RIFF size leaves out its own id and size field, hence
    // 836.
    ASSERT_EQ(b.size(), 844u);
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    EXPECT_EQ(u32(b, 4), 836u);
    EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(b, 16), 16u);
    // Format tag 3 means IEEE float. The byte rate further down is 48000 * 2 channels * 4 bytes =
    // 384000, and one frame takes 8 bytes.
    EXPECT_EQ(u16(b, 20), 3u);
    EXPECT_EQ(u16(b, 22), 2u);
    EXPECT_EQ(u32(b, 24), 48000u);
    EXPECT_EQ(u32(b, 28), 384000u);
    EXPECT_EQ(u16(b, 32), 8u);
    EXPECT_EQ(u16(b, 34), 32u);
    EXPECT_EQ(b.substr(36, 4), "data");
    EXPECT_EQ(u32(b, 40), 800u);
    EXPECT_EQ(b.find("fact"), std::string::npos);
    EXPECT_EQ(std::memcmp(b.data() + 44, samples.data(), 800), 0);

    const std::string sox = command("sox --i '" + path + "'");
    EXPECT_NE(sox.find("Channels       : 2"), std::string::npos) << sox;
    EXPECT_NE(sox.find("Sample Rate    : 48000"), std::string::npos) << sox;
    // sox states 32-bit float as 25 bits of precision. Its sample count is per channel, so 200
    // values show as 100.
    EXPECT_NE(sox.find("Precision      : 25-bit"), std::string::npos) << sox;
    EXPECT_NE(sox.find("100 samples"), std::string::npos) << sox;
    EXPECT_NE(sox.find("Floating Point PCM"), std::string::npos) << sox;
    const std::string info = command("sndfile-info '" + path + "'");
    // Leaving out the first letter matches both "Warning" and "warning".
    EXPECT_EQ(info.find("arning"), std::string::npos) << info;
    EXPECT_NE(info.find("Frames      : 100"), std::string::npos) << info;

    // scipy reads the same floats back.
    const std::string raw = tessiv::test::testDir() + "/expected.f32";
    // The data part alone, without the header, serves as the reference that numpy loads and
    // compares with scipy's decoding.
    ASSERT_TRUE(tessiv::test::writeWholeFile(raw, b.substr(44)));
    const std::string py = command("/usr/bin/python3 -c \"import numpy, scipy.io.wavfile as w; r, d = w.read('" + path +
                                   "'); e = numpy.fromfile('" + raw +
                                   "', dtype='<f4').reshape(-1, 2); print(r, d.dtype, d.shape, "
                                   "bool((d == e).all()))\"");
    EXPECT_EQ(py, "48000 float32 (100, 2) True\n");
}

TEST(WaveFileWriterTest, UnfinishedEmptyAndDestroyedFiles)
{
    const std::string dir = tessiv::test::testDir();
    struct Case {
        const char* name;
        bool beginData;
        bool explicitFinish;
    };
    // One file gets a header but no samples, one is finished without beginData, and one is left to
    // the destructor. Each must end as a valid 44-byte file with data size 0 and RIFF size 44 - 8
    // = 36.
    for (const Case& c : {Case{"empty.wav", true, true}, Case{"nobegin.wav", false, true},
                          Case{"destroyed.wav", true, false}}) {
        const std::string path = dir + "/" + c.name;
        {
            WaveFileWriter w(path);
            if (c.beginData)
                w.beginData(44100, 2, 32, true);
            if (c.explicitFinish) {
                EXPECT_TRUE(w.finish()) << c.name;
            }
        }
        const std::string b = tessiv::test::readWholeFile(path);
        ASSERT_EQ(b.size(), 44u) << c.name;
        EXPECT_EQ(b.substr(0, 4), "RIFF") << c.name;
        EXPECT_EQ(u32(b, 4), 36u) << c.name;
        EXPECT_EQ(u32(b, 40), 0u) << c.name;
        EXPECT_EQ(command("sndfile-info '" + path + "'").find("arning"), std::string::npos) << c.name;
    }
}

TEST(WaveFileWriterTest, PlaceholderUntilFinished)
{
    const std::string path = tessiv::test::testDir() + "/partial.wav";
    FILE* f = std::fopen(path.c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    {
        // The writer works on the caller's stream here and leaves it open, so the test closes it
        // after the writer is gone.
        WaveFileWriter w(f);
        w.beginData(48000, 2, 32, true);
        const float s[2] = {0.5f, -0.5f};
        w.writeData(s, sizeof s);
        // Without the flush the bytes could still sit in the stream's buffer, while the check
        // reads the file through its path.
        std::fflush(f);
        const std::string b = tessiv::test::readWholeFile(path);
        ASSERT_EQ(b.size(), 52u);
        // Until the file is finished, the first 36 header bytes are 0xFF followed by zeros and the
        // data size is all ones, so a partial file does not start with "RIFF".
        EXPECT_EQ(uint8_t(b[0]), 0xFF);
        EXPECT_EQ(b.substr(1, 35), std::string(35, '\0'));
        EXPECT_EQ(u32(b, 40), 0xFFFFFFFFu);
    }
    std::fclose(f);
    const std::string b = tessiv::test::readWholeFile(path);
    // The destructor filled in the real sizes: two floats are 8 bytes, and 52 - 8 = 44.
    EXPECT_EQ(u32(b, 40), 8u);
    EXPECT_EQ(u32(b, 4), 44u);
}

TEST(WaveFileWriterTest, OptionalChunksPadOutsideTheirSize)
{
    const std::string path = tessiv::test::testDir() + "/chunks.wav";
    {
        WaveFileWriter w(path);
        // Three bytes are written with size 3, and a zero byte follows to keep the next chunk on
        // an even offset. The pad is not counted in the chunk's own size.
        EXPECT_TRUE(w.writeChunk("abcd", 3, "xyz"));
        EXPECT_TRUE(w.set_string(WAVE_STRING_ICOP, "abc"));
        EXPECT_TRUE(w.set_string(WAVE_STRING_ICOP, "ab"));
        // This string code is refused and leaves no trace: the two accepted strings fill offsets
        // 48 to 95 and the sampler chunk follows directly at 96.
        EXPECT_FALSE(w.set_string(WAVE_STRING(1), "ab"));
        EXPECT_TRUE(w.writeSmplLoop(60, 0, 99));
        EXPECT_TRUE(w.writeMarkers({{10, 20, "intro"}, {50, 30, "ab"}}));
        w.beginData(44100, 1, 32, true);
        // Generic and sampler chunks are refused once the data has begun.
        EXPECT_FALSE(w.writeChunk("late", 2, "zz"));
        EXPECT_FALSE(w.writeSmplLoop(60, 0, 99));
        const std::vector<float> s = ramp(100);
        EXPECT_TRUE(w.writeData(s.data(), 400));
        EXPECT_TRUE(w.finish());
    }
    const std::string b = tessiv::test::readWholeFile(path);
    ASSERT_EQ(b.substr(36, 4), "abcd");
    EXPECT_EQ(u32(b, 40), 3u);
    EXPECT_EQ(b.substr(44, 4), std::string("xyz\0", 4));
    EXPECT_EQ(b.substr(48, 4), "LIST");
    // The list size covers "INFO" (4), the entry's id and size (8) and the text (4). The text size
    // of 4 includes the terminating zero.
    EXPECT_EQ(u32(b, 52), 16u);
    EXPECT_EQ(b.substr(56, 8), "INFOICOP");
    EXPECT_EQ(u32(b, 64), 4u);
    EXPECT_EQ(b.substr(68, 4), std::string("abc\0", 4));
    // The second string is a list of its own. "ab" with its terminator has size 3, yet the list
    // still counts 16 because the pad byte lies inside it.
    EXPECT_EQ(u32(b, 76), 16u);
    EXPECT_EQ(u32(b, 88), 3u);
    EXPECT_EQ(b.substr(92, 4), std::string("ab\0\0", 4));
    const size_t smpl = findChunk(b, "smpl");
    ASSERT_EQ(smpl, 96u);
    // 36 bytes of fixed fields plus one loop record of 24. The offsets below skip the 8-byte chunk
    // header and, for the loop's start and end, those 36 bytes as well.
    EXPECT_EQ(u32(b, smpl + 4), 60u);
    EXPECT_EQ(u32(b, smpl + 8 + 12), 60u);
    EXPECT_EQ(u32(b, smpl + 8 + 36 + 8), 0u);
    EXPECT_EQ(u32(b, smpl + 8 + 36 + 12), 99u);
    const size_t adtl = findChunk(b, "adtl");
    ASSERT_NE(adtl, std::string::npos);
    const size_t data = findChunk(b, "data", adtl);
    // A list's size field sits just before its type and counts from the type on, so the marker
    // list must end exactly where the data chunk begins.
    EXPECT_EQ(u32(b, adtl - 4), data - adtl);
    EXPECT_EQ(u32(b, data + 4), 400u);
    EXPECT_EQ(u32(b, 4), b.size() - 8);

    const std::string info = command("sndfile-info '" + path + "'");
    EXPECT_EQ(info.find("arning"), std::string::npos) << info;
    EXPECT_NE(info.find("smpl"), std::string::npos) << info;
    EXPECT_NE(info.find("Midi Note    : 60"), std::string::npos) << info;
    EXPECT_NE(info.find("End :    99"), std::string::npos) << info;
    EXPECT_NE(info.find("cue "), std::string::npos) << info;
    EXPECT_NE(info.find("adtl"), std::string::npos) << info;
    EXPECT_NE(info.find("ltxt : 20"), std::string::npos) << info;
}

TEST(WaveFileWriterTest, FullDiskAndSizeLimit)
{
    {
        tessiv::test::LogCapture log;
        // On Linux this device opens normally but fails each write for lack of space. With
        // buffered output the failure may surface only at a flush, so the result of finish() is
        // checked and not that of writeData.
        WaveFileWriter w("/dev/full");
        ASSERT_TRUE(w.hasFile());
        w.beginData(48000, 2, 32, true);
        const std::vector<float> s = ramp(4096);
        w.writeData(s.data(), s.size() * 4);
        EXPECT_FALSE(w.finish());
        EXPECT_EQ(log.count("E:"), 1) << log.text();
    }
    {
        tessiv::test::LogCapture log;
        EXPECT_FALSE(WaveFileWriter("/nonexistent-folder/x.wav").hasFile());
    }
    {
        // Nobody reads it: an open that waited for a reader would never return.
        const std::string fifo = tessiv::test::testDir() + "/fifo.wav";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
        WaveFileWriter w(fifo);
        EXPECT_FALSE(w.hasFile());
        // This is the system's text for ENXIO, which a non-blocking, write-only open of a fifo
        // gives when nobody has it open for reading.
        EXPECT_EQ(w.openError(), "No such device or address");
    }

    const std::string path = tessiv::test::testDir() + "/limited.wav";
    constexpr uint64_t kLimit = 1 << 20;
    tessiv::test::LogCapture log;
    {
        WaveFileWriter w(path, kLimit);
        w.beginData(48000, 2, 32, true);
        const std::vector<float> block = ramp(1024);
        int accepted = 0;
        for (int i = 0; i < 300; ++i)
            accepted += w.writeData(block.data(), block.size() * 4) ? 1 : 0;
        // A block is 1024 floats or 4096 bytes. 256 blocks alone would fill the limit of 1048576,
        // and the 44 header bytes leave room for just 255.
        EXPECT_EQ(accepted, 255) << "whole blocks before the limit";
        EXPECT_TRUE(w.limitReached());
        // Reaching the limit is not an error: the file is still completed with correct sizes.
        EXPECT_TRUE(w.finish());
    }
    // The 45 refused blocks together log a single warning.
    EXPECT_EQ(log.count("W:"), 1);
    const std::string b = tessiv::test::readWholeFile(path);
    EXPECT_LE(b.size(), kLimit);
    // The block that did not fit is still written in part, up to a whole frame of 8 bytes. At most
    // 131066 frames fit, 1048572 bytes with the header.
    EXPECT_GT(b.size(), kLimit - 16);
    EXPECT_EQ(u32(b, 4), b.size() - 8);
    EXPECT_EQ(u32(b, 40), b.size() - 44);
    EXPECT_EQ((b.size() - 44) % 8, 0u);
    EXPECT_EQ(command("sndfile-info '" + path + "'").find("arning"), std::string::npos);
}
