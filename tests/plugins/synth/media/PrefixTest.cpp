// Every reader on cut-off files: each prefix loads or fails, and never reads outside
// its data (the sanitizers watch).
#include "SongModel.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace VGM;
using tessiv::test::readWholeFile;
using tessiv::test::testDir;
using tessiv::test::writeWholeFile;

namespace {

// Mixes paired chips, data blocks, stream commands 0x90 to 0x95, a loop and non-ASCII tags, so
// that the cuts fall inside many kinds of record.
const char* kTwoChips = R"(format vgm
header version=0x171 size=0x80 sn76489#2=3579545 ym2413=3579545 rf5c164=12500000
gd3 track="Zoë" game="日本" system="MSX"
w sn76489 0 0x9F
w ym2413 0x10 0x22
w ym2413 0x20 0x19
block 8B 1004000000000000000000000000000004000004050000000000
block 00 11223344
raw 80 81 90 01 02 00 2A 91 01 00 01 00 92 01 44 AC 00 00 93 01 00 00 00 00 01 10 00 00 00 94 01 95 01 01 00 00
w okim6295 0 0x81
w okim6295 0 0x10
wait 22050
loop
w sn76489#2 0 0x90
raw 94 FF E0 01 00 00 00 68 66 00 00 00 00 00 00 00 00 00 00
wait 735
end
)";

struct Source {
    std::string name;
    std::string script;
    bool gzip;
};

// Works in three stages: make turns a script into a music file, pack bundles such files into an
// archive, and cutAndOpen replays the prefixes of the result. A test passes if the readers return;
// whether a prefix loads is not checked.
class Prefixes : public ::testing::Test {
protected:
    std::string make(const Source& s)
    {
        const std::string dir = testDir() + "/src/";
        // The suffix is added to the full name, so the script for a.vgm is a.vgm.txt and the
        // output cannot overwrite it.
        const std::string script = dir + s.name + ".txt";
        EXPECT_TRUE(writeWholeFile(script, s.script));
        const std::string out = dir + s.name;
        // The macro must be a string literal, as it is joined to its neighbours at compile time.
        // The shell splits the command at spaces, so paths and names must not contain any.
        const std::string command = "python3 " TESSIV_CHIPMUSIC_PY " " + script + " " + out + (s.gzip ? " --gzip" : "");
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return out;
    }
    // The members must already have been made in the src directory. Changing to it first lets them
    // be named without a path, and tool carries its own options in front of the archive name.
    std::string pack(const std::string& name, const std::string& tool, const std::vector<std::string>& members)
    {
        std::string command = "cd " + testDir() + "/src && " + tool + " " + name;
        for (const auto& m : members)
            command += " " + m;
        command += " >/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return testDir() + "/src/" + name;
    }

    // Cuts at every length up to 300, then at 50 spaced points.
    void cutAndOpen(const std::string& file, const std::string& extension)
    {
        const std::string bytes = readWholeFile(file);
        ASSERT_FALSE(bytes.empty()) << file;
        std::vector<size_t> lengths;
        // Starts at 0, so the empty file is tried too; a file of up to 300 bytes is covered at
        // each length, whole file included.
        for (size_t n = 0; n <= std::min<size_t>(300, bytes.size()); ++n)
            lengths.push_back(n);
        // The last point is the full size: for 1300 bytes the cuts are 320, 340 and so on to 1300.
        // A file just over 300 bytes repeats some lengths, which costs time but does no harm.
        for (size_t i = 1; i <= 50 && bytes.size() > 300; ++i)
            lengths.push_back(300 + (bytes.size() - 300) * i / 50);
        const std::string cut = testDir() + "/cut." + extension;
        for (size_t n : lengths) {
            ASSERT_TRUE(writeWholeFile(cut, bytes.substr(0, n)));
            VGMX song;
            song.commandReservation = 64;
            if (song.openMediaByExtension(cut))
                for (uint64_t i = 0; song.archive && i < song.playlist.size(); ++i)
                    song.loadArchiveSong(i);
            // The memory paths the archive songs take, on the cut itself.
            std::vector<uint8_t> copy(bytes.begin(), bytes.begin() + long(n));
            // A second song, so that nothing from the file-based load carries over. The vector
            // above holds exactly n bytes, so a read past the cut leaves the allocation, where a
            // sanitizer can notice it.
            VGMX memory;
            memory.commandReservation = 64;
            // The extension picks the memory reader as well. The compressed formats go in still
            // packed, and ym-data is a label for unpacked YM data rather than a usual file
            // extension.
            if (extension == "vgz" || extension == "zip" || extension == "7z")
                memory.parseVGMMemory(copy.data(), copy.size());
            else if (extension == "ym-data")
                memory.importYMData(copy.data(), copy.size());
        }
    }
};

TEST_F(Prefixes, VGMAndVGMX)
{
    const std::string vgm = make({"a.vgm", kTwoChips, false});
    VGMX song;
    ASSERT_TRUE(song.loadVGMFile(vgm)) << song.parseLog;
    // Written from the song just loaded, hence the ASSERT on loading: a failed load would leave
    // nothing useful to cut.
    const std::string vgmx = testDir() + "/src/i.vgmx";
    ASSERT_TRUE(song.writeVGMX(vgmx));
    cutAndOpen(vgm, "vgm");
    cutAndOpen(vgmx, "vgmx");
}

TEST_F(Prefixes, CompressedAndPacked)
{
    make({"a.vgm", kTwoChips, false});
    const std::string vgz = make({"b.vgz", kTwoChips, true});
    make({"c.dro", "format dro\nheader version=2.0\nw opl 0x20 1\n", false});
    // Mixes a plain VGM, a gzipped one and a DRO, so opening the members takes different readers.
    const std::string zip = pack("j.zip", "zip -q -X", {"a.vgm", "b.vgz", "c.dro"});
    const std::string sevenZip = pack("k.7z", "7z a -bd -bso0", {"a.vgm", "b.vgz"});
    cutAndOpen(vgz, "vgz");
    cutAndOpen(zip, "zip");
    cutAndOpen(sevenZip, "7z");
}

TEST_F(Prefixes, Imports)
{
    const std::string dro2 =
        make({"c.dro", "format dro\nheader version=2.0 hardware=2 short=5 long=6 codemap=20,40\n"
                       "w opl 0x20 1\nwait 300\nw opl 0x40 2 1\nraw 02 05 85 03\nw opl 0xB0 0x31\n",
              false});
    // The wait of 300 does not fit in one byte and the wait of 3 does. Register 0x02 lies among
    // the codes 0x00 to 0x04 that this old version uses for delays and chip switches.
    const std::string dro1 =
        make({"d.dro", "format dro\nheader version=0.1 hardware=1 wide=1\nw opl 0x20 1\nwait 300\nw opl 0x02 2 1\n"
                       "wait 3\nw opl 0xB0 0x31\n",
              false});
    std::string frames;
    for (int f = 0; f < 6; ++f)
        frames += "frame 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E\n";
    const std::string texts = "gd3 track=\"t\" author=\"a\" notes=\"n\"\n";
    const std::string ym6 = make({"e.ym", "format ym\nheader signature=YM6! loop=2\n" + texts + frames, true});
    // Left unpacked because it goes to the memory importer, which is handed the YM data directly.
    const std::string ym6Data =
        make({"e.raw", "format ym\nheader signature=YM6! loop=2 drums=1\n" + texts + frames, false});
    const std::string ym4Data = make({"f.raw", "format ym\nheader signature=YM4! loop=1\n" + texts + frames, false});
    // Ends up in a zip archive that is named .ym, so the reader cannot tell the container from the
    // extension.
    make({"g.raw", "format ym\nheader signature=YM3b loop=1\n" + frames, false});
    const std::string ymZip = pack("g.ym", "zip -q -X", {"g.raw"});
    const std::string opk = make({"h.bin", "format opk2\nrecord 0 0x10 0x7F\nrecord 10 0x11 1\nraw 00 01\n", false});
    const std::pair<std::string, std::string> files[] = {{dro2, "dro"},        {dro1, "dro"},   {ym6, "ym"},
                                                         {ym6Data, "ym-data"}, {ym4Data, "ym-data"},
                                                         {ymZip, "ym"},        {opk, "bin"}};
    for (const auto& [file, extension] : files) {
        SCOPED_TRACE(file);
        cutAndOpen(file, extension);
    }
}

} // namespace
