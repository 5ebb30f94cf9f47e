// Small files made to cost a reader its stack or gigabytes: each is refused on a
// host thread's 512 kB stack, without a crash, with one line saying why.
#include "AudioFileFactory.h"
#include "Bank.h"
#include "Preset.h"
#include "Sndfile.h"

#include <BadPaths.h>
#include <LogCapture.h>
#include <SmallStack.h>
#include <TestEnv.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using tessiv::test::repeated;

// Writes four small hostile files and gives each to the reader that would open it. A case pairs a
// function that makes its file with one that reads it. The test makes the file first, then starts
// the log capture and runs the read on the small stack, so only the reader's own messages are
// counted. The fixture starts the sample factory before the test and destroys it afterwards,
// because the Ogg case opens its file through that shared instance.
std::string nested(const std::string& root, int levels)
{
    return "<" + root + ">" + repeated("<Target>", levels) + repeated("</Target>", levels) + "</" + root + ">";
}

// Ogg's page checksum: CRC-32, polynomial 0x04c11db7, not reflected, no final xor.
uint32_t oggChecksum(const std::vector<uint8_t>& page, size_t start, size_t length)
{
    uint32_t crc = 0;
    for (size_t i = start; i < start + length; ++i) {
        // The byte enters at the top because bits are taken from the most significant end. A lone
        // 0x01 becomes 0x01000000, reaches bit 31 after seven shifts, and the eighth step leaves
        // 0x04c11db7.
        crc ^= uint32_t(page[i]) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 0x80000000u ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

// An Ogg Vorbis file of a few seconds written by libsndfile whose last page claims
// the largest granule position there is: the length libsndfile then reports (a
// file of a page or two it decodes whole instead).
bool writeHugeGranuleOgg(const std::string& path)
{
    auto* sf = tessiv::Sndfile::instance();
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    SNDFILE* file = sf->sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    // Five seconds of a square wave, 50 samples low and 50 high, which is 441 Hz. The length is
    // what gets the file past a page or two.
    std::vector<float> tone(5 * 44100);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = (i / 50) % 2 ? 0.25f : -0.25f;
    sf->sf_writef_float(file, tone.data(), sf_count_t(tone.size()));
    sf->sf_close(file);

    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    size_t last = std::string::npos;
    // The later match overwrites the earlier one, so the scan ends on the last page. The bound
    // keeps all 27 bytes of the fixed header readable, and a file shorter than that finds nothing
    // and fails.
    for (size_t i = 0; i + 27 <= bytes.size(); ++i)
        if (bytes[i] == 'O' && bytes[i + 1] == 'g' && bytes[i + 2] == 'g' && bytes[i + 3] == 'S')
            last = i;
    if (last == std::string::npos)
        return false;
    // Byte 26 counts the segments and the table after it gives their sizes. Two segments of 255
    // and 10 bytes make a page of 27 + 2 + 265 = 294 bytes.
    const size_t segments = bytes[last + 26];
    size_t length = 27 + segments;
    for (size_t s = 0; s < segments; ++s)
        length += bytes[last + 27 + s];
    if (last + length > bytes.size())
        return false;
    // The granule position is a signed little-endian number in bytes 6 to 13. The top byte is 0x7f
    // because eight bytes of 0xff would read as -1, not as 2^63-1.
    for (int i = 0; i < 8; ++i)
        bytes[last + 6 + size_t(i)] = i == 7 ? 0x7f : 0xff;
    // The checksum covers the whole page with its own field taken as zero. With the old value left
    // in, the sum would be wrong and the page would be dropped as damaged before its length was
    // looked at.
    for (int i = 0; i < 4; ++i)
        bytes[last + 22 + size_t(i)] = 0;
    const uint32_t crc = oggChecksum(bytes, last, length);
    for (int i = 0; i < 4; ++i)
        bytes[last + 22 + size_t(i)] = uint8_t(crc >> (8 * i));
    return tessiv::test::writeWholeFile(path, std::string(bytes.begin(), bytes.end()));
}

class HostileFiles : public ::testing::Test {
protected:
    void SetUp() override { tessiv::QUDA::Factory::instance()->init("libsndfile.so.1"); }
    void TearDown() override { tessiv::QUDA::Factory::destroy(); }
};

TEST_F(HostileFiles, EachIsRefusedOnASmallStackWithOneLine)
{
    struct Case {
        const char* what;
        const char* fileName;
        std::function<bool(const std::string& path)> make;
        std::function<bool(const std::string& path)> read; // true when taken
        const char* logged;
    };
    // The body is captured by value, since the returned function runs after this parameter is
    // gone.
    auto text = [](std::string body) {
        return [body](const std::string& path) { return tessiv::test::writeWholeFile(path, body); };
    };
    auto readPreset = [](const std::string& path) {
        tessiv::Vexa::Preset preset;
        // A true return from open is not enough: a preset that reports a failed load counts as
        // refused too.
        return preset.open(path) && !preset.loadFailed();
    };
    // The third case is about 175 kB of text, 5,000 elements of 35 characters, yet its message
    // speaks of 2500 MB, half a megabyte for each element.
    const Case cases[] = {
        {"preset nested 50,000 deep", "deep.castinep", text(nested("Preset", 50000)), readPreset,
         "elements nested deeper than 256 levels"},
        {"bank nested 50,000 deep", "bank.xml", text(nested("Bank", 50000)),
         [](const std::string& path) {
             tessiv::Vexa::Bank bank;
             std::string error;
             return bank.open(path, error);
         },
         "elements nested deeper than 256 levels"},
        {"preset of 5,000 large custom-data elements", "many.castinep",
         text("<Preset><Target type=\"t\">" + repeated("<CustomDataLarge type=\"1\" data=\"\"/>", 5000) +
              "</Target></Preset>"),
         readPreset, "custom data would take 2500 MB, more than 128"},
        {"Ogg whose last granule is 2^63-1", "huge.ogg", writeHugeGranuleOgg,
         [](const std::string& path) {
             auto* factory = tessiv::QUDA::Factory::instance();
             AudioFileInfo info;
             AudioFileHandle* handle = factory->open(path.c_str(), info, 0);
             // On a refusal close is called with null. Afterwards the handle is only compared, not
             // used.
             factory->close(handle);
             return handle != nullptr;
         },
         "claims 9223372036854775807 frames, more than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = tessiv::test::testDir() + "/" + c.fileName;
        ASSERT_TRUE(c.make(path));
        tessiv::test::LogCapture log;
        // Starts as true so that a read which never stores its answer fails the check below.
        bool taken = true;
        ASSERT_TRUE(tessiv::test::runOnSmallStack([&] { taken = c.read(path); }));
        EXPECT_FALSE(taken);
        // The two counts work together: the reason must appear once, and no second error line may
        // stand beside it.
        EXPECT_EQ(log.count(c.logged), 1) << log.text();
        EXPECT_EQ(log.count("E:"), 1) << log.text();
    }
}

} // namespace
