// libsndfile attached at run time: which files it gets, and what happens when the
// library is missing or incomplete.
#include "SampleFilesFixture.h"
#include "Sndfile.h"
#include "WavBuilder.h"

using namespace samplefiles_test;

namespace {

// A mono 16-bit ramp of 64 samples, 0, 100, up to 6300 (128 data bytes). The samples all differ,
// so a reader that shifts, swaps or drops some cannot match by chance.
std::string smallWav()
{
    Bytes data;
    for (int i = 0; i < 64; ++i)
        put16(data, static_cast<std::uint16_t>(i * 100));
    return RiffBuilder().chunk("fmt ", fmtChunk(1, 1, 44100, 16)).chunk("data", data).bytes();
}

} // namespace

class SndfileBindingTest : public SampleFilesTest {
protected:
    // Returns the kind of reader that took the file, or 0 when open gave no handle. The kind is
    // copied out before close ends the handle's use; close also runs after a failed open, with a
    // null handle.
    int openKind(const std::string& path, std::uint32_t mode)
    {
        AudioFileInfo info;
        AudioFileHandle* h = factory()->open(path.c_str(), info, mode);
        const int kind = h ? h->kind : 0;
        factory()->close(h);
        return kind;
    }
};

TEST_F(SndfileBindingTest, AttachLogsVersionAndFormatsOnce)
{
    ASSERT_TRUE(factory()->sndfileAttached()) << text();
    EXPECT_NE(text().find("Success attaching to libsndfile-1."), std::string::npos) << text();
    EXPECT_NE(text().find("WAV (Microsoft)(wav) :"), std::string::npos);
    int majors = 0;
    // A null file handle makes this a question to the library itself, so no file has to be open.
    tessiv::Sndfile::instance()->sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &majors, sizeof majors);
    // One line for the version plus one for each major format: 25 majors would need 26 lines. The
    // count is asked at run time because it varies with the installed library.
    EXPECT_EQ(lines('I'), 1 + majors);
    // A second attach, even of another path, answers the first result and logs nothing.
    EXPECT_TRUE(tessiv::Sndfile::instance()->attachLibrary("libsndfile-missing.so.1"));
    // A real attempt at the missing path would have logged a warning.
    EXPECT_EQ(lines('W'), 0);
}

TEST_F(SndfileBindingTest, ExtensionAndModeChooseTheReader)
{
    const std::string wav = smallWav();
    write("x.wav", wav);
    // Same bytes under an upper-case extension, so the name is the sole difference. This needs a
    // case-sensitive file system.
    write("X.WAV", wav);
    ASSERT_TRUE(run("sox " + file("x.wav") + " " + file("a.aiff")));
    ASSERT_TRUE(run("flac -s -o " + file("x.flac") + " " + file("x.wav")));
    struct Case {
        const char* name;
        std::uint32_t mode;
        int kind;
    };
    // The first two rows vary just the case of the extension, the second and third just the mode;
    // the x.flac rows show the mode deciding for another format.
    for (const Case& c : std::vector<Case>{{"x.wav", 0x40001, KIND_INTERNAL},
                                          {"X.WAV", 0x40001, KIND_SNDFILE},
                                          {"X.WAV", 0x80001, KIND_INTERNAL},
                                          {"a.aiff", 0x40001, KIND_SNDFILE},
                                          {"x.flac", 0x10001, KIND_SNDFILE},
                                          {"x.flac", 0x80001, KIND_INTERNAL}}) {
        EXPECT_EQ(openKind(file(c.name), c.mode), c.kind) << c.name << " " << c.mode;
    }
    // Both readers give the same samples.
    EXPECT_EQ(load<float>(file("X.WAV"), 0x40001), load<float>(file("x.wav"), 0x40001));
    // load gives back no planes when open fails, and two empty results would compare equal; a
    // failed open shows up here as an error line.
    EXPECT_EQ(lines('E'), 0) << text();
}

TEST_F(SndfileBindingTest, LoopsFromLibsndfileAreInclusiveAndLimited)
{
    Bytes data(2 * 3000, 0);
    // A 36-byte smpl header plus one 24-byte loop record. Byte 12 starts the unity note and byte
    // 28 the loop count; the loop's start and end lie at 36 + 8 = 44 and 36 + 12 = 48.
    Bytes smpl(60, 0);
    smpl[12] = 38;
    smpl[28] = 1;
    // Stores v low byte first, as RIFF requires: 1999 (0x7CF) becomes CF 07 00 00.
    auto set32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            smpl[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    set32(44, 1000);
    set32(48, 1999);
    const std::string bytes =
        RiffBuilder().chunk("fmt ", fmtChunk(1, 1, 44100, 16)).chunk("smpl", smpl).chunk("data", data).bytes();
    write("l.wav", bytes);
    write("L.WAV", bytes);
    // In this mode l.wav goes to the internal reader and L.WAV to libsndfile, so both must report
    // the loop end as stored, 1999, the last sample inside the loop.
    for (const char* name : {"l.wav", "L.WAV"}) {
        AudioFileInfo info;
        AudioFileHandle* h = factory()->open(file(name).c_str(), info, 0x40001);
        ASSERT_NE(h, nullptr) << name;
        EXPECT_EQ(info.instrument.unityNote, 38) << name;
        EXPECT_EQ(info.instrument.loopCount, 1) << name;
        EXPECT_EQ(info.instrument.loops[0].start, 1000u) << name;
        EXPECT_EQ(info.instrument.loops[0].end, 1999u) << name;
        factory()->close(h);
    }
}

TEST_F(SndfileBindingTest, MissingLibraryLeavesTheInternalReader)
{
    write("x.wav", smallWav());
    ASSERT_TRUE(run("sox " + file("x.wav") + " " + file("a.aiff")));
    // Replaces the factory SetUp made and starts a new log capture, so the counts below cover this
    // attach alone.
    initFactory("libsndfile-missing.so.1");
    EXPECT_FALSE(factory()->sndfileAttached());
    EXPECT_TRUE(factory()->internalAvailable());
    EXPECT_EQ(lines('W'), 1);
    EXPECT_NE(text().find("dlopen(libsndfile-missing.so.1) failed!"), std::string::npos) << text();

    EXPECT_EQ(openKind(file("x.wav"), 0x40001), KIND_INTERNAL);
    // Drops the attach warning, leaving the log of the next open by itself.
    clearLog();
    EXPECT_EQ(openKind(file("a.aiff"), 0x40001), 0);
    EXPECT_EQ(lines('E'), 1);
    EXPECT_NE(text().find("QUDA does not support this file in mode:0x40001"), std::string::npos) << text();
    // The first result also sticks when it was a failure: a good library name is refused until the
    // factory is destroyed and set up again.
    EXPECT_FALSE(tessiv::Sndfile::instance()->attachLibrary("libsndfile.so.1"));
}

TEST_F(SndfileBindingTest, LibraryWithoutOneEntryPointIsNotUsed)
{
    write("x.wav", smallWav());
    ASSERT_TRUE(run("sox " + file("x.wav") + " " + file("a.aiff")));
    initFactory(PARTIAL_SNDFILE_PATH);
    EXPECT_FALSE(factory()->sndfileAttached());
    // A library that loads but lacks a symbol is an error, whereas one that cannot be loaded is a
    // warning.
    EXPECT_EQ(lines('E'), 1);
    EXPECT_NE(text().find("dlsym failed for sf_write_sync"), std::string::npos) << text();
    EXPECT_EQ(openKind(file("X.WAV"), 0x40001), 0);
    EXPECT_EQ(openKind(file("a.aiff"), 0x40001), 0);
    EXPECT_EQ(openKind(file("x.wav"), 0x40001), KIND_INTERNAL);
}

TEST_F(SndfileBindingTest, FailureMessageCarriesBothReadersParts)
{
    const std::string path = write("junk.xyz", std::string(64, 'j'));
    AudioFileInfo info;
    EXPECT_EQ(factory()->open(path.c_str(), info, 0x10001), nullptr);
    // Both readers' messages share one tagged entry, since lines() counts just the lines that
    // begin with the tag.
    EXPECT_EQ(lines('E'), 1);
    const std::string all = text();
    // The search text stops at the bracket, so the test does not depend on libsndfile's error
    // number.
    EXPECT_NE(all.find("::OpenHeader() QUDA::Factory::instance().open_read *" + path + "* failed with sndfileerror : ("),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("QUDA does not support this file in mode:0x10001"), std::string::npos);

    clearLog();
    // This path was never written, and a missing file has its own message in place of the readers'
    // ones.
    EXPECT_EQ(factory()->open(file("none.wav").c_str(), info, 0x10001), nullptr);
    EXPECT_NE(text().find("QUDA::Factory::open() file not found:" + file("none.wav")), std::string::npos) << text();
}
