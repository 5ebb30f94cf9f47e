// What a refused chip-music file says on screen: the reader's first cause, in a few
// words, whatever the parser traced; the log keeps the detail, its lines counted.
#include "Reader.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using namespace VGM;

namespace {

class Silent final : public MediaCallback {
public:
    void onWrite(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {}
};

void put32(std::string& bytes, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

// A VGM 1.50 for an OPLL whose data is junk of the given length: opcode 0x01, which
// the parser skips with a trace line each time.
std::string junkVGM(size_t junk)
{
    std::string bytes(0x40, '\0');
    bytes.replace(0, 4, "Vgm ");
    put32(bytes, 0x08, 0x150);
    put32(bytes, 0x10, 3579545);
    put32(bytes, 0x34, 0x0C);
    bytes += std::string(junk, '\x01');
    put32(bytes, 0x04, uint32_t(bytes.size() - 4));
    return bytes;
}

// A gzip member cut short: its last four bytes, read as the stated size, are whatever
// the cut left there.
std::string cutGzip()
{
    std::string bytes = {'\x1f', '\x8b', '\x08', '\0', '\0', '\0', '\0', '\0', '\0', '\x03'};
    bytes += std::string(200, '\x55');
    bytes += std::string(8, '\0');
    put32(bytes, bytes.size() - 4, 1805328498u);
    return bytes;
}

// An archive's end record and nothing before it.
std::string emptyZip()
{
    std::string bytes(22, '\0');
    bytes.replace(0, 4, "PK\x05\x06", 4);
    return bytes;
}

} // namespace

TEST(readerRefusal, TheScreenGetsTheFirstCauseAndTheLogTheDetail)
{
    const std::string dir = tessiv::test::testDir() + "/";
    struct Case {
        const char* name;
        std::string bytes;
        bool opens; // the file opens and its first song is refused
        std::string cause;
        const char* logged; // what the log line keeps besides
    } const cases[] = {
        {"noise.vgm", junkVGM(4000), false,
         "its data is damaged or not chip music: 2000 commands the player does not know",
         "2000 commands the player does not know"},
        {"empty.zip", emptyZip(), false,
         "it is an empty archive: it holds no song", "empty archive"},
        {"cut.vgz", cutGzip(), false,
         "cut: it is cut short or damaged (its end states 1805328498 bytes, more than its data can hold)",
         "cut short"},
        {"short.vgm", junkVGM(0).substr(0, 40), false, "VGM: File too short", "File too short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(dir + c.name, std::ios::binary) << c.bytes;
        Silent silent;
        Reader reader(&silent, nullptr);
        const bool opened = reader.open(dir + c.name);
        EXPECT_EQ(opened, c.opens);
        if (opened) {
            EXPECT_FALSE(reader.selectSong(0));
            EXPECT_NE(reader.songError.find(c.logged), std::string::npos) << reader.songError.substr(0, 200);
        } else {
            EXPECT_NE(reader.openError.find(c.logged), std::string::npos) << reader.openError.substr(0, 200);
        }
        EXPECT_EQ(reader.refusal, c.cause);
    }
}
