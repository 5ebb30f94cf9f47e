/*
 * Checks the loading of an instrument file, from the small calculations it needs (output channels,
 * oversampling, who handles a controller) to whole files written to a temporary folder and opened.
 * In the fixture open() passes the members to openInstrumentFile(), which fills in the parsed
 * file, the sample references, the channel count and a message for the user. Tests then read those
 * members and the captured log. TearDown() gives the references back, since the source manager
 * lives on after the test.
 */
#include "SFZFileLoad.h"

#include "../SoundFiles.h"
#include "LogCapture.h"
#include "SourceManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace tessiv::Vexa;

namespace {

// A made-up address used as an identity; nothing may read through it.
const void* const kOwner = reinterpret_cast<const void*>(0x5678);

TEST(FileLoad, OutputChannelsFollowBussesAndTheWidestSource)
{
    struct Case {
        uint8_t hint, highestOutput, mostChannels;
        uint32_t channels;
        uint8_t declared;
    };
    // With a hint of 2 the busses are pairs and the widest source sits on the highest one: output
    // 15 with four channels needs 15 * 2 + 4 = 34. A source narrower than the hint still gets the
    // hint's 2. A single channel is declared as 2 outputs.
    const Case cases[] = {
        {2, 0, 1, 2, 2},   {2, 3, 2, 8, 8},   {2, 0, 6, 6, 6},  {2, 15, 4, 34, 34},
        {1, 0, 1, 1, 2},   {0, 0, 1, 1, 2},   {0, 0, 4, 2, 2},  {2, 1, 8, 10, 10},
    };
    for (const Case& c : cases) {
        const uint32_t channels = outputChannelCount(c.hint, c.highestOutput, c.mostChannels);
        EXPECT_EQ(channels, c.channels) << int(c.hint) << "/" << int(c.highestOutput) << "/" << int(c.mostChannels);
        // Counts above the limit have no declared outputs to compare, so for them the channel
        // count is the whole check.
        if (channels <= kSFZMaxChannels) {
            EXPECT_EQ(declaredOutputs(channels), c.declared);
        }
    }
}

TEST(FileLoad, OversamplingReachesTheFilesMinimumRate)
{
    struct Case {
        uint64_t minimum;
        int32_t rate;
        uint8_t shift;
    };
    // The shift is the number of doublings that bring the rate up to the minimum: 44100 becomes
    // 88200, still short of 96000, then 176400, so 2. Meeting it exactly is enough. 44100 * 20
    // would need five doublings but stops at 4, and a rate of 0 gives 0.
    const Case cases[] = {
        {96000, 44100, 2}, {96000, 48000, 1}, {96000, 96000, 0}, {44100 * 20, 44100, 4},
        {44100, 44100, 0}, {44100, 22050, 1}, {96000, 0, 0},     {96000, 192000, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(oversamplingShift(c.minimum, c.rate), c.shift) << c.minimum << " at " << c.rate;

    EngineAudioSettings engine;
    engine.blockSize = 256;
    // The record is packed: its fields are read by value.
    const EngineAudioSettings r = renderSettings(engine, 2);
    // Two doublings turn 44100 into 176400 and a block of 256 into 1024, so a block lasts as long
    // as before.
    EXPECT_EQ(int32_t(r.sampleRateInt), 176400);
    EXPECT_DOUBLE_EQ(double(r.sampleRate), 176400.0);
    EXPECT_EQ(int32_t(r.blockSize), 1024);
    EXPECT_DOUBLE_EQ(double(r.blockSeconds), 1024.0 / 176400.0);
    EXPECT_DOUBLE_EQ(double(r.nyquist), 88200.0);
    EXPECT_EQ(int32_t(r.frames15ms), 2644); // 2646 with its two low bits cleared
    // At 44100 the 15 ms are 661.5 frames; cut to a whole number and then to a multiple of four,
    // that is 660.
    EXPECT_EQ(int32_t(renderSettings(engine, 0).frames15ms), 660);
}

TEST(FileLoad, VolumeAndPanAreTheInstrumentsUnlessTheFileOrProgramUsesThem)
{
    std::map<uint16_t, ControllerInfo> file;
    std::map<uint16_t, ParameterInfo> program;
    EXPECT_TRUE(handlesController(false, file, program, 7));
    program[7] = ParameterInfo();
    EXPECT_FALSE(handlesController(false, file, program, 7)); // an empty file table lets the program decide
    file[20] = ControllerInfo();
    EXPECT_TRUE(handlesController(false, file, program, 7)); // the file's table decides once it has one
    file[7] = ControllerInfo();
    EXPECT_FALSE(handlesController(false, file, program, 7));
    // The leading true overrules both tables: controller 7 stays with the instrument although the
    // file lists it. Controller 10 is in neither table, so it stays there without the flag.
    EXPECT_TRUE(handlesController(true, file, program, 7));
    EXPECT_TRUE(handlesController(false, file, program, 10));
}

class FileLoadFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        tessiv::test::initAudioFiles();
        const char* tmp = std::getenv("TMPDIR");
        // The folder carries the test's name, so tests do not see each other's files, and whatever
        // an aborted run left behind is removed before the new one is made.
        m_dir = std::filesystem::path(tmp ? tmp : "/tmp") /
                ("sfz-load-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        m_settings.setSampleRate(48000.0);
    }
    void TearDown() override
    {
        // The manager is shared by the whole process. References that stayed behind would keep
        // this test's samples known to the next one.
        SourceManager::instance()->removeRefs(m_refs.names);
        std::filesystem::remove_all(m_dir);
    }
    std::string write(const std::string& name, const std::string& text)
    {
        const std::string path = (m_dir / name).string();
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the path is returned.
        std::ofstream(path) << text;
        return path;
    }
    std::string wav(const std::string& name, int channels)
    {
        const std::string path = (m_dir / name).string();
        // 4800 frames are a tenth of a second at the rate set in the settings; tests rely on that
        // length when they put an offset past the end.
        EXPECT_TRUE(tessiv::test::writeFloatWav(path, 48000, channels, std::vector<float>(size_t(4800 * channels), 0.25f)));
        return path;
    }
    bool open(const std::string& path)
    {
        // The text is cleared so that a test reads this load's messages alone. The other members
        // keep what the previous open() left in them.
        m_text.clear();
        return openInstrumentFile(m_file, m_refs, path, {}, &m_settings, -1, m_text, m_channels, kOwner);
    }

    std::filesystem::path m_dir;
    EngineSettings m_settings;
    SourceRefList m_refs;
    std::unique_ptr<SFZFile> m_file;
    std::string m_text;
    uint32_t m_channels = 0;
};

TEST_F(FileLoadFiles, AFileWithRegionsGivesItsFiguresAndKeyswitches)
{
    wav("a.wav", 1);
    const std::string path = write("ok.sfz", "<global> sw_lokey=24 sw_hikey=30 sw_default=24\n"
                                             "<group> sw_last=24 sw_label=Soft\n<region> sample=a.wav key=60\n"
                                             "<group> sw_last=25 sw_label=Hard\n<region> sample=a.wav key=62\n");
    tessiv::test::LogCapture log;
    ASSERT_TRUE(open(path)) << m_text;
    // The sample is mono and the file gives no hint, yet the instrument gets two channels.
    EXPECT_EQ(m_channels, 2u);
    EXPECT_EQ(log.count(" instrument: regions:2 * 5096 = 10192"), 1) << log.text();
    const std::array<int64_t, 11> figures = fileFigures(m_file->summary);
    EXPECT_EQ(figures[0], 1); // globals
    EXPECT_EQ(figures[2], 2); // groups
    EXPECT_EQ(figures[3], 2); // regions
    EXPECT_EQ(figures[8], 1); // one sample file
    EXPECT_EQ(figures[10], int64_t(m_file->summary.textSize));

    const KeyswitchLayout layout = keyswitchLayout(m_file->summary);
    EXPECT_EQ(layout.defaultKeyswitch, 24);
    EXPECT_EQ(layout.keyswitchLow, 24);
    EXPECT_EQ(layout.keyswitchHigh, 30);
    ASSERT_EQ(layout.keyswitches.count(25), 1u);
    EXPECT_EQ(layout.keyswitches.at(25).label, "Hard");
    // Key 62 belongs to the group chosen by keyswitch 25, and key 60 to the one chosen by 24, so
    // each keyswitch has its own set of playable keys.
    EXPECT_TRUE(layout.keyswitches.at(25).playable[62]);
    EXPECT_FALSE(layout.keyswitches.at(25).playable[60]);

    // The tracker works on this memory through a plain pointer, so the vector must outlive it and
    // must not be resized.
    std::vector<uint8_t> block(keyboard::kBlockSize);
    KeyswitchTracker tracker;
    tracker.bind(block.data(), nullptr);
    tracker.setLayout(layout);
    SlotProgramState state;
    // 255 means there is nothing to restore. An empty state says so without logging.
    EXPECT_EQ(keyswitchToRestore(state, tracker, path, kOwner), 255);
    state.keptKeyswitchName = "Hard";
    EXPECT_EQ(keyswitchToRestore(state, tracker, path, kOwner), 25);
    state.restoreKeyswitch = 24;
    // The kept name is still "Hard", which stands for 25, so a saved number goes before a name.
    EXPECT_EQ(keyswitchToRestore(state, tracker, path, kOwner), 24);
    state.restoreKeyswitch = 36;
    // No keyswitch 36 exists in this file. The result is 255 rather than a fall back to the kept
    // name, and the loss is logged once.
    EXPECT_EQ(keyswitchToRestore(state, tracker, path, kOwner), 255);
    EXPECT_EQ(log.count(path + " Can't use saved KS since its gone upon load!"), 1);
}

// Whatever part of the load raises them, one file's lines are ten of a level and a
// count: a file naming 10,000 samples that are not there, and 128 regions whose offset
// is past their sample's end.
TEST_F(FileLoadFiles, OneFilesManyFaultsGiveTenLinesAndACount)
{
    wav("short.wav", 1);
    struct Case {
        const char* what;
        std::string text;
        const char* needle; // in each line about one of the faults
    } cases[] = {
        {"missing samples", "", "absent"},
        {"offsets past the end", "", "past the sample's end"},
    };
    for (int i = 0; i < 10000; ++i)
        cases[0].text += "<region> sample=absent" + std::to_string(i) + ".wav key=" + std::to_string(i % 128) + "\n";
    // The sample has 4800 frames, so an offset of 100000 is well past its end for all 128 regions.
    for (int i = 0; i < 128; ++i)
        cases[1].text += "<region> sample=short.wav offset=100000 key=" + std::to_string(i) + "\n";
    for (const Case& c : cases) {
        const std::string path = write("many.sfz", c.text);
        tessiv::test::LogCapture log;
        open(path);
        EXPECT_GE(log.count(c.needle), 1) << c.what;
        EXPECT_LE(log.count(c.needle), int(DocumentLines::kShown)) << c.what << "\n" << log.text().substr(0, 4000);
        // One line more than the limit is allowed, for the line that gives the count.
        EXPECT_LE(log.count("E:"), int(DocumentLines::kShown) + 1) << c.what << "\n" << log.text().substr(0, 4000);
    }
}

TEST_F(FileLoadFiles, FailuresSayWhy)
{
    wav("quad.wav", 4);
    wav("mono.wav", 1);
    struct Case {
        const char* what;
        const char* text;   // null: no file at all
        bool fileKept;      // the parsed file stays for the caller to drop
        const char* message; // in the text handed back
        const char* logged;
    };
    const Case cases[] = {
        {"no regions", "<control> hint_max_channels=2\n", true, nullptr, " no regions in file!"},
        {"too many outputs", "<region> sample=quad.wav output=15\n", true, "Too many output channels defined!",
         "_maxMixChans(34) > VEXA_MAX_IO ERROR!"},
        {"missing file", nullptr, false, "cannot be found!", nullptr},
    };
    for (const Case& c : cases) {
        const std::string path = c.text ? write("f.sfz", c.text) : (m_dir / "absent.sfz").string();
        tessiv::test::LogCapture log;
        EXPECT_FALSE(open(path)) << c.what;
        // A file that parses but cannot be used stays in m_file. The missing one must leave null
        // there, although the case before it left a file in place, so a failed open also has to
        // drop the old one.
        EXPECT_EQ(m_file != nullptr, c.fileKept) << c.what;
        if (c.message) {
            EXPECT_NE(m_text.find(c.message), std::string::npos) << c.what << ": " << m_text;
        }
        if (c.logged) {
            EXPECT_EQ(log.count(c.logged), 1) << c.what << "\n" << log.text();
        }
    }
    // A hint of no channels still gives the voices one.
    ASSERT_TRUE(open(write("zero.sfz", "<control> hint_max_channels=0\n<region> sample=mono.wav\n"))) << m_text;
    // The hint of 0 must not reach the voices as a channel count; the mono sample brings it up to
    // 1.
    EXPECT_EQ(m_channels, 1u);
}

} // namespace
