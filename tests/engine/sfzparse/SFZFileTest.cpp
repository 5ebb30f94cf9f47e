/*
 * Loads whole SFZ files from disk through SFZFile::open and checks the regions, index, summary and
 * messages that result. The fixture writes main.sfz and its samples into one folder and opens it
 * with a SourceRefList that lasts for the whole test, so several opens in a row act on the same
 * sample references. Two logs matter: the log string returned by open(), and the process log,
 * which a LogCapture records only if it is created before the load. Most tests compare the
 * returned log whole, so a new or reworded message shows up here.
 */
#include <EngineSettings.h>
#include <HostCallbackManager.h>
#include <SFZFile.h>
#include <SFZLoadContext.h>
#include <SFZSections.h>
#include <SourceManager.h>

#include "../sfz/SoundFiles.h"
#include "LogCapture.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace tessiv::Vexa;
using tessiv::test::LogCapture;
using tessiv::test::testDir;
using tessiv::test::writeWholeFile;

namespace {

// SourceManager is shared by the whole process, so references left behind would change the counts
// that a later test sees. TearDown releases those named in refs.
class SFZFileLoad : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tessiv::test::initAudioFiles(); }
    void TearDown() override { SourceManager::instance()->removeRefs(refs.names); }

    // A 0.1 s tone at 48 kHz: 4800 frames.
    std::string wav(const std::string& name)
    {
        const std::string path = dir + "/" + name;
        EXPECT_TRUE(writeWholeFile(path, "")); // makes the folder
        EXPECT_TRUE(tessiv::test::soxSine(path, 48000, 440.0, 0.1));
        return path;
    }
    // Opens the text as dir/main.sfz with the fixture's refs.
    std::unique_ptr<SFZFile> open(const std::string& text, bool expectOpen = true)
    {
        const std::string path = dir + "/main.sfz";
        EXPECT_TRUE(writeWholeFile(path, text));
        auto file = std::make_unique<SFZFile>(path);
        log.clear();
        EXPECT_EQ(file->open(refs, context, log), expectOpen) << text << "\n" << log;
        return file;
    }
    // Gives the keys under which the map lists one region, in the map's order. The comparison is
    // by address, so the region must come from the same file as the index.
    static std::vector<uint8_t> keysOf(const SFZRegionIndex::KeyMap& map, const SFZRegion* region)
    {
        std::vector<uint8_t> keys;
        for (const auto& [key, r] : map)
            if (r == region)
                keys.push_back(key);
        return keys;
    }

    std::string dir = testDir() + "/kit";
    EngineSettings settings;
    EngineLoadContext context{&settings, 0};
    SourceRefList refs;
    std::string log;
};

TEST_F(SFZFileLoad, FailsOnlyOnTextAndSectionProblems)
{
    // A missing include stops the load here, although the preprocessor itself still returns true
    // for it. A misspelt header such as <Region> is only logged and its opcodes are ignored. A
    // region without a sample is dropped, which is why the row ending in a bare <region> still
    // counts one.
    wav("a.wav");
    const struct {
        std::string text;
        bool opens;
        std::string log;
    } cases[] = {
        {"lokey=1 sample=a.wav", false, "No SFZ regions were found!\n"},
        {"<a <region> sample=a.wav", false, "Invalid use of '<' or '>' characters"},
        {"<region> #include \"gone.sfz\" sample=a.wav", false, "#include file not found: " + dir + "/gone.sfz\n"},
        // Without directives an unknown name passes, and is no key.
        {"<region> sample=a.wav lokey=$K", true, "<#1> Bad value : lokey=$K\n"},
        {"<Region> lokey=1 <region> sample=a.wav", true, "Unknown section : <Region>\n"},
        {"#define  $X 1\n<region> sample=a.wav", true, ""},
        {"<void> x=1 <region> sample=a.wav <region>", true, ""},
    };
    for (const auto& c : cases) {
        auto file = open(c.text, c.opens);
        // The faulty #define row expects an empty log: the preprocessor's notes on defines do not
        // reach the caller.
        EXPECT_EQ(log, c.log) << c.text;
        if (c.opens) {
            EXPECT_EQ(file->regions.size(), 1u) << c.text;
        }
    }
}

// A file that gives no section is refused, and the log says why.
TEST_F(SFZFileLoad, AFileWithoutSectionsIsRefusedWithALine)
{
    // 37 is odd, so over 512 steps the formula runs through all 256 byte values exactly twice. The
    // one that would be '<' becomes 0, so no header can begin anywhere in the junk.
    std::string junk;
    for (int i = 0; i < 512; ++i)
        junk += char((i * 37 + 11) % 256 == '<' ? 0 : (i * 37 + 11) % 256);
    const struct {
        std::string text;
        const char* why;
    } cases[] = {
        {"<region sample=a.wav lokey=60", "Header not closed by '>'"},
        {"// a comment\n/* and a block\n of them */\n  \n", "nothing but comments and blank space"},
        {std::string("\x01\x02\x00\x7f", 4) + "sample=a.wav\x03", "no text"},
        {junk, "no section"},
        {"lokey=1 sample=a.wav", "no header between '<' and '>'"},
    };
    for (const auto& c : cases) {
        LogCapture capture;
        open(c.text, false);
        // Searched for and not compared whole, since the reason may add lines of its own. The
        // detailed reason is looked up in the process log just below.
        EXPECT_NE(log.find("No SFZ regions were found!\n"), std::string::npos) << log;
        EXPECT_EQ(capture.count(dir + "/main.sfz not loaded: "), 1) << capture.text();
        EXPECT_EQ(capture.count(c.why), 1) << c.why << "\n" << capture.text();
    }
}

TEST_F(SFZFileLoad, RegionsInheritFromTheLastHeaderOfEachLevel)
{
    wav("a.wav");
    // The first region takes volume from the global and pan from the group. The master header that
    // follows keeps the global's -3 but clears the group, so the second region has tune 5 and pan
    // 0.
    auto file = open("<global> volume=-3 <group> pan=20 <region> sample=a.wav\n"
                     "<master> tune=5 <region> sample=a.wav\n"
                     "<global> lokey=10 <region> sample=a.wav");
    ASSERT_EQ(file->regions.size(), 3u);
    const SFZRegion& a = *file->regions[0];
    const SFZRegion& b = *file->regions[1];
    const SFZRegion& c = *file->regions[2];
    EXPECT_EQ(a.volume, -3.0f);
    EXPECT_EQ(a.pan, 20.0f);
    EXPECT_EQ(b.volume, -3.0f);
    EXPECT_EQ(b.tune, 5.0f);
    EXPECT_EQ(b.pan, 0.0f); // the master dropped the group
    EXPECT_EQ(c.volume, 0.0f); // a second global starts from the defaults
    EXPECT_EQ(c.tune, 0.0f);
    EXPECT_EQ(c.lokey, 10);
    EXPECT_EQ(file->summary.globals, 2u);
    EXPECT_EQ(file->summary.masters, 1u);
    EXPECT_EQ(file->summary.groups, 1u);
    EXPECT_EQ(file->summary.regions, 3u);
}

// pitch_keycenter=sample follows section inheritance like any opcode, and each
// region takes the root key of its own sample.
TEST_F(SFZFileLoad, KeycenterFromTheSampleWhereverItIsSet)
{
    // Runs the helper program to write a sample with a stored root key. A failed ASSERT leaves
    // only this lambda, so the test itself carries on.
    const auto rooted = [&](const std::string& name, int unity) {
        const std::string command = std::string(TESSIV_SFZWAV) + " '" + dir + "/" + name +
                                    "' --kind pcm16 --frames 4800 --unity " + std::to_string(unity);
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    };
    // Written only so that the folder exists before the helper program puts its files there.
    writeWholeFile(dir + "/.keep", "");
    // 48 and 72 both differ from the default of 60, so a result shows whether the root key came
    // from a.wav, from b.wav or from neither.
    rooted("a.wav", 48);
    rooted("b.wav", 72);
    struct Case {
        const char* text;
        std::vector<int> keys; // pitch_keycenter of each region
    };
    // The request can come from one level and the sample from another: a group with b.wav and a
    // region asking for its key give 72. The next region in that row is back at 60, because
    // regions do not inherit from each other.
    const Case cases[] = {
        {"<region> sample=a.wav pitch_keycenter=sample", {48}},
        {"<group> pitch_keycenter=sample <region> sample=a.wav <region> sample=b.wav", {48, 72}},
        {"<global> pitch_keycenter=sample <master> <group> volume=-1 <region> sample=b.wav", {72}},
        {"<group> sample=b.wav <region> pitch_keycenter=sample <region> lokey=1", {72, 60}},
        // A note given at a closer level wins; so does key=.
        {"<group> pitch_keycenter=sample <region> sample=a.wav pitch_keycenter=50 <region> sample=a.wav key=51",
         {50, 51}},
        {"<group> pitch_keycenter=50 <region> sample=a.wav pitch_keycenter=sample", {48}},
        // Only the exact word counts, and a generator has no root key.
        {"<group> pitch_keycenter=Sample <region> sample=a.wav", {60}},
        {"<group> pitch_keycenter=sample <region> sample=*sine", {60}},
        // A new group starts again from the global level.
        {"<group> pitch_keycenter=sample <region> sample=a.wav <group> <region> sample=b.wav", {48, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto file = open(c.text);
        ASSERT_EQ(file->regions.size(), c.keys.size());
        for (size_t i = 0; i < c.keys.size(); ++i) {
            const SFZRegion& r = *file->regions[i];
            EXPECT_EQ(r.pitch_keycenter, c.keys[i]) << "region " << i;
            // The frequency must follow the final key and not the one set while parsing: 48 gives
            // 440 * 2^(-21/12), about 130.8 Hz.
            EXPECT_NEAR(r.sample_freq, 440.0 * std::pow(2.0, (c.keys[i] - 69) / 12.0), 1e-6) << "region " << i;
        }
    }
}

// An output of 16 is out of range and falls back to 0, with a line in the process log. The highest
// output is taken after that, so it is 3 and not 16.
TEST_F(SFZFileLoad, PostProcessesRegions)
{
    wav("a.wav");
    LogCapture capture;
    auto file = open("<region> sample=a.wav output=16 <region> sample=a.wav output=3");
    ASSERT_EQ(file->regions.size(), 2u);
    EXPECT_EQ(file->regions[0]->output, 0);
    EXPECT_EQ(file->summary.highestOutput, 3);
    EXPECT_EQ(capture.count("sfz region output out of bounds!:16"), 1);
    EXPECT_EQ(file->regions[0]->loop_mode, SFZ_LOOP_NO_LOOP);
    // No pedal opcodes: the last region's defaults, not the initial records.
    for (const SFZPedal* pedal : {&file->sustain, &file->sostenuto}) {
        EXPECT_TRUE(pedal->used);
        EXPECT_FLOAT_EQ(pedal->threshold, 1.0f / 127.0f);
    }
    EXPECT_EQ(file->sustain.controller, 64);
    EXPECT_EQ(file->sostenuto.controller, 66);
}

// A voice mixes one channel or pairs of channels: a three-channel sample would sound
// as silence, so its regions are left out and the file is named once.
TEST_F(SFZFileLoad, SamplesOfAnOddChannelCountAreLeftOutAndNamedOnce)
{
    wav("a.wav");
    const std::string three = dir + "/three.wav";
    // The tone is made with three channels directly, since the wav() helper offers no channel
    // count.
    ASSERT_EQ(std::system(("sox -n -r 48000 -b 16 -c 3 '" + three + "' synth 0.1 sine 440").c_str()), 0);
    LogCapture capture;
    auto file = open("<region> sample=three.wav lokey=1 hikey=1 <region> sample=a.wav lokey=2 hikey=2\n"
                     "<region> sample=three.wav lokey=3 hikey=3");
    ASSERT_EQ(file->regions.size(), 1u);
    EXPECT_EQ(file->regions[0]->lokey, 2);
    const std::string line =
        " has 3 channels; a sample plays with 1 channel or pairs of channels, its regions are left out\n";
    // Two regions use the file, but the message comes once.
    EXPECT_EQ(log, three + line) << log;
    // The process log is searched without the final newline, so the last character of the line is
    // cut off.
    EXPECT_EQ(capture.count(three + line.substr(0, line.size() - 1)), 1) << capture.text();
}

TEST_F(SFZFileLoad, CutsALongParseLog)
{
    wav("a.wav");
    std::string text = "<region> sample=a.wav";
    for (int i = 0; i < 30; ++i)
        text += " <unknown" + std::to_string(100 + i) + ">"; // 30 lines of 20 bytes
    LogCapture capture;
    auto file = open(text);
    // 490 bytes of the log are kept and "..." is added, which makes 493. The cut applies to the
    // caller's string only.
    EXPECT_EQ(log.size(), 493u);
    EXPECT_EQ(log.substr(0, 20), "Unknown section : <u");
    EXPECT_EQ(log.substr(490), "...");
    EXPECT_EQ(capture.count("****PARSELOG DUMP+****"), 1);
    EXPECT_EQ(capture.count("****PARSELOG DUMP-****"), 1);
    EXPECT_EQ(capture.count("Unknown section : <unknown129>"), 1); // the whole log goes to the process log
}

TEST_F(SFZFileLoad, IndexesRegions)
{
    wav("a.wav");
    // The first region covers 60 to 72 but fades in from 64. Keys below the start of the fade
    // would be silent, so it is indexed for 64 to 72 only, which is nine keys.
    auto file = open("<region> sample=a.wav lokey=60 hikey=72 xfin_lokey=64\n"
                     "<region> sample=a.wav trigger=release lokey=40 hikey=40 start_locc64=10 stop_hicc65=20\n"
                     "<region> sample=a.wav lokey=36 hikey=48 sw_last=30 sw_lokey=24 sw_hikey=26 sw_label=Bow\n");
    ASSERT_EQ(file->regions.size(), 3u);
    const SFZRegionIndex& index = file->index;
    // Plain pointers into file->regions, used to look the regions up in the index. They are valid
    // only while file is alive.
    const SFZRegion* xfade = file->regions[0].get();
    const SFZRegion* release = file->regions[1].get();
    const SFZRegion* switched = file->regions[2].get();

    const std::vector<uint8_t> attackKeys = keysOf(index.triggers[0], xfade);
    ASSERT_EQ(attackKeys.size(), 9u);
    EXPECT_EQ(attackKeys.front(), 64);
    EXPECT_EQ(attackKeys.back(), 72);

    // The release region is found under trigger slot 3 although its own trigger field reads 5
    // after the load, so the slot cannot be worked out from that field.
    EXPECT_EQ(keysOf(index.triggers[3], release), std::vector<uint8_t>{40});
    EXPECT_EQ(keysOf(index.triggers[0], release), std::vector<uint8_t>{});
    EXPECT_EQ(release->trigger, 5);
    ASSERT_EQ(index.startCC.count(64), 1u);
    EXPECT_EQ(index.startCC.find(64)->second, release);
    ASSERT_EQ(index.stopCC.count(65), 1u);

    // Two different things are kept for a keyswitch: the range holds the keys that can switch, 24
    // to 26, and the summary entry under sw_last 30 holds the keys that then play, 36 to 48.
    EXPECT_EQ(keysOf(index.keyswitchRange, switched), (std::vector<uint8_t>{24, 25, 26}));
    const auto& keyswitches = file->summary.keyswitches;
    ASSERT_EQ(keyswitches.count(30), 1u);
    EXPECT_EQ(keyswitches.at(30).label, "Bow");
    EXPECT_TRUE(keyswitches.at(30).keys[36] && keyswitches.at(30).keys[48]);
    // 35 and 49 lie just outside the range, so an error of one at either end would show.
    EXPECT_FALSE(keyswitches.at(30).keys[35] || keyswitches.at(30).keys[49]);
    EXPECT_EQ(file->summary.sw_lowest, 24);
    EXPECT_EQ(file->summary.sw_highest, 26);
}

TEST_F(SFZFileLoad, KeysWithoutKeyswitchGoUnder255)
{
    wav("a.wav");
    auto file = open("<region> sample=a.wav lokey=36 hikey=48");
    const auto& keyswitches = file->summary.keyswitches;
    ASSERT_EQ(keyswitches.size(), 1u);
    // 255 is the entry for regions without sw_last. Such a region still marks its playable keys,
    // here 36 to 48 inclusive, but adds nothing to the switch range.
    const SFZKeyswitch& entry = keyswitches.at(255);
    for (int k = 0; k < 128; ++k)
        EXPECT_EQ(entry.keys[static_cast<size_t>(k)], k >= 36 && k <= 48) << k;
    EXPECT_TRUE(file->index.keyswitchRange.empty());
}

TEST_F(SFZFileLoad, DroppedRegionStillSetsKeyswitchData)
{
    wav("a.wav");
    // The second region is dropped because its sample is missing. Its switch settings must be
    // taken over before that, or the file would lose its default switch 40 and the range 30 to 50.
    auto file = open("<region> sample=a.wav <region> sample=gone.wav sw_default=40 sw_lokey=30 sw_hikey=50");
    EXPECT_EQ(file->regions.size(), 1u);
    EXPECT_EQ(file->summary.sw_default, 40);
    EXPECT_EQ(file->summary.sw_lowest, 30);
    EXPECT_EQ(file->summary.sw_highest, 50);
}

// What would make a region silent, or never sound, says so in one line.
TEST_F(SFZFileLoad, SilentCasesEachGiveALine)
{
    wav("a.wav"); // 4800 frames
    // The sample has frames 0 to 4799, so offset 4799 still plays one frame and 4800 is the first
    // silent value. An unclosed header is cut off with the text after it; if an earlier section
    // remains the file still opens, even with no region left.
    const struct {
        std::string text;
        size_t regions;
        std::string log;
    } cases[] = {
        {"<region> sample=a.wav lokey=-5", 1, "<#1> Key below 0, read as no key: lokey=-5\n"},
        {"<region> sample=a.wav lokey=-1 hikey=-1", 1, ""}, // the usual way of saying no key
        {"<region> sample=a.wav key=200", 1, "<#1> Out of range, held to 127: key=200\n"},
        {"<region> sample=a.wav pitch_keycenter=x9", 1, "<#1> Bad value : pitch_keycenter=x9\n"},
        {"<region> sample=a.wav <region", 1,
         "Header not closed by '>', the text from it is left out: <region\n"},
        {"<group> <region sample=a.wav lokey=60", 0,
         "Header not closed by '>', the text from it is left out: <region sample=a.wav lokey=60\n"
         "No sound asset loaded\n"},
        {"<region> sample=a.wav offset=4800", 1,
         dir + "/a.wav: offset 4800 is at or past the sample's end (4800 frames): the region is silent\n"},
        {"<region> sample=a.wav offset=4799", 1, ""},
        {"<region> sample=a.wav amp_velcurve_127=nan", 1, "<#1> Bad value : amp_velcurve_127=nan\n"},
    };
    for (const auto& c : cases) {
        auto file = open(c.text);
        EXPECT_EQ(log, c.log) << c.text;
        EXPECT_EQ(file->regions.size(), c.regions) << c.text;
    }
    // The refused point leaves the curve without it: full velocity stays full.
    auto file = open("<region> sample=a.wav amp_velcurve_127=nan amp_velcurve_64=0.5");
    ASSERT_EQ(file->regions.size(), 1u);
    // ampVelcurveIndex() gives the number under which the file holds the curve; at() throws if
    // that number is absent.
    const SFZCurve* curve = file->index.curves.at(file->regions[0]->ampVelcurveIndex()).get();
    EXPECT_DOUBLE_EQ(curve->points[127], 1.0);
    EXPECT_DOUBLE_EQ(curve->points[64], 0.5);
}

// One include read thousands of times, with a region each: each message comes once, counted.
TEST_F(SFZFileLoad, RepeatedLinesOfOneFileAreCounted)
{
    // A generator as the sample keeps sample files out of this test, and the unknown opcode gives
    // one message per region.
    ASSERT_TRUE(writeWholeFile(dir + "/leaf.sfzh", "<region> sample=*sine foo=1\n"));
    std::string text;
    for (int i = 0; i < 4000; ++i)
        text += "#include \"leaf.sfzh\"\n";
    LogCapture engineLog;
    auto file = open(text);
    // Needs kMaxIncludeReads to be at least 4000; with a lower limit, regions would be missing and
    // the log would hold another line.
    EXPECT_EQ(file->regions.size(), 4000u);
    // The messages come from regions with different numbers, yet they count as one: the number in
    // front is ignored and the first one is shown, with 3999 for the rest.
    EXPECT_EQ(log, "<#1> Unknown Opcode: foo=1 (3999 more)\n");
    EXPECT_EQ(engineLog.count("sfz #include \"" + dir + "/leaf.sfzh\""), 1) << engineLog.text().substr(0, 400);
    // Twice, once for the include line and once for the unknown opcode.
    EXPECT_EQ(engineLog.count("(3999 more)"), 2);

    std::string missing;
    for (int i = 0; i < 3000; ++i)
        missing += "#include \"gone.sfzh\"\n";
    open(missing + "<region> sample=*sine\n", false);
    EXPECT_EQ(log, "#include file not found: " + dir + "/gone.sfzh (2999 more)\n");

    // The second "a" is added to the first, which keeps its place in the order. "<#3> c" counts as
    // a repeat of "<#2> c" because only the numbers differ. In the last check <#x> holds no
    // number, so the lines stay separate.
    EXPECT_EQ(countRepeatedLines("a\nb\n<#2> c\n<#3> c\na\n"), "a (1 more)\nb\n<#2> c (1 more)\n");
    EXPECT_EQ(countRepeatedLines("a\nb"), "a\nb");
    EXPECT_EQ(countRepeatedLines("<#x> c\n<#y> c\n"), "<#x> c\n<#y> c\n");
}

TEST_F(SFZFileLoad, ChecksGroupsAndReleaseStages)
{
    wav("a.wav");
    // The first region of group 3 sets its values, polyphony 4 and off_by 2, and later regions are
    // compared with that record and not with each other. A missing off_by reads as MAX, and so
    // does polyphony=inf. The last region overrides the group's number with 4 and skips rt_decay2,
    // so its stages have a gap.
    auto file = open("<group> group=3 <region> sample=a.wav polyphony=4 off_by=2\n"
                     "<region> sample=a.wav polyphony=6 <region> sample=a.wav polyphony=inf note_selfmask=off\n"
                     "<region> sample=a.wav group=4 rt_decay1=1 rt_decay3=2\n");
    // The same line twice is counted into one.
    EXPECT_EQ(log, "group(3) polyphony discrepancy detected: 4 vs 6\n"
                   "group(3) offby discrepancy detected: 2 vs MAX (1 more)\n"
                   "group(3) polyphony discrepancy detected: 4 vs MAX\n"
                   "group(3) note_selfmask discrepancy detected: 1 vs 0\n"
                   "rt_decay logic defective current count:1 vs:2\n");
    ASSERT_EQ(file->index.groups.count(3), 1u);
    const VoiceGroup& group = file->index.groups.at(3);
    EXPECT_EQ(group.polyphony, 4u); // the first region's, whatever follows
    EXPECT_EQ(group.offBy, 2u);
    EXPECT_EQ(file->index.groups.at(4).polyphony, 0xFFFFFFFFu);
}

TEST_F(SFZFileLoad, MirrorsTheLoopOfAReversedRegion)
{
    wav("a.wav");
    // The stored loop end is exclusive: 201.
    auto file = open("<region> sample=a.wav direction=reverse end=1000 loop_start=100 loop_end=200");
    ASSERT_EQ(file->regions.size(), 1u);
    // The loop is mirrored around end: the new start is 1000 - 201 = 799 and the new end is 1000 -
    // 100 = 900. The length of 101 frames is unchanged, and the end is still exclusive.
    EXPECT_EQ(file->regions[0]->loop_start, 799);
    EXPECT_EQ(file->regions[0]->loop_end, 900);
}

TEST_F(SFZFileLoad, RegistersSamplesOncePerSlot)
{
    const std::string a = wav("a.wav");
    const std::string b = wav("b.wav");
    // Two regions share a.wav, so three regions need only two files and one reference to each. The
    // region with the missing sample is dropped and its path listed.
    auto first = open("<region> sample=a.wav <region> sample=b.wav lokey=1 <region> sample=a.wav lokey=2\n"
                      "<region> sample=gone.wav");
    EXPECT_EQ(first->summary.sampleFiles, 2u);
    EXPECT_EQ(first->regions.size(), 3u);
    EXPECT_EQ(log, "Not Found:\n " + dir + "/gone.wav\n");
    EXPECT_EQ(SourceManager::instance()->referenceCount(a, 0), 1);

    // Only files the slot holds already: nothing is loaded or released.
    LogCapture capture;
    // Opened with the same refs, and with the two files in the other order, which must make no
    // difference.
    auto second = open("<region> sample=b.wav <region> sample=a.wav");
    EXPECT_EQ(capture.count("SourceManager: All files were used in a patch on the same slot"), 1);
    EXPECT_EQ(second->summary.sampleFiles, 2u);
    EXPECT_EQ(second->regions.size(), 2u);
    EXPECT_EQ(SourceManager::instance()->referenceCount(a, 0), 1);
    EXPECT_EQ(SourceManager::instance()->referenceCount(b, 0), 1);
    EXPECT_EQ(refs.names.size(), 2u);

    // A file that needs only one of them lets the other go.
    auto third = open("<region> sample=b.wav");
    // The first two SFZFile objects are still alive here, so the count follows what the latest
    // open needs and not the lifetime of the files.
    EXPECT_EQ(SourceManager::instance()->referenceCount(a, 0), 0);
    EXPECT_EQ(third->summary.sampleFiles, 1u);
}

TEST_F(SFZFileLoad, ListsSamplesThatAreNoFiles)
{
    wav("a.wav");
    ASSERT_EQ(::mkfifo((dir + "/pipe.wav").c_str(), 0600), 0);
    // Opening the FIFO would block the load until the test's time limit.
    auto file = open("<region> sample=a.wav <region> sample=pipe.wav <region> sample=/dev/zero "
                     "<region> sample=a.wav direction=reverse <region> sample=pipe.wav direction=reverse");
    // Listed in name order, which depends on where the test folder is.
    std::vector<std::string> listed = {" *reverse|" + dir + "/pipe.wav", " /dev/zero", " " + dir + "/pipe.wav"};
    // The path of pipe.wav appears twice, because its reversed form is listed as a sample of its
    // own. In the same way a.wav, used forwards and in reverse, gives a sampleFiles count of 2
    // below.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(log, "Not Found:\n" + listed[0] + "\n" + listed[1] + "\n" + listed[2] + "\n");
    EXPECT_EQ(file->regions.size(), 2u);
    EXPECT_EQ(file->summary.sampleFiles, 2u);
}

TEST_F(SFZFileLoad, ReportsAFileWithoutSamples)
{
    // Having no sample at all is not a failure: the file opens, with no regions and a line in the
    // log.
    auto file = open("<region> lokey=1");
    EXPECT_EQ(log, "No sound asset loaded\n");
    EXPECT_TRUE(file->regions.empty());
    EXPECT_EQ(file->summary.sampleFiles, 0u);
}

// The -1 values show that nothing was reported, since 0 is a real step number.
struct ProgressEvents {
    int created = 0, steps = 0, closed = 0;
    int32_t total = -1, lastStep = -1;
    std::string title;
};

// The meaning of a depends on the code: the number of steps when the progress is created, then the
// index of the current step. The user pointer must be the ProgressEvents set in the record.
int32_t recordProgress(uint32_t code, const void* subject, void*, int32_t a, int32_t, int32_t, float, void* user)
{
    auto* events = static_cast<ProgressEvents*>(user);
    if (code == 0x1001) {
        ++events->created;
        events->total = a;
        events->title = static_cast<const char*>(subject);
    } else if (code == 0x1002) {
        // Steps have to arrive as 0, 1, 2 and so on, without gaps or repeats, so the index equals
        // the number of steps seen before it.
        EXPECT_EQ(a, events->steps);
        ++events->steps;
        events->lastStep = a;
    } else if (code == 0x1003) {
        ++events->closed;
    }
    return 0;
}

TEST_F(SFZFileLoad, ReportsProgressForLongFiles)
{
    // Progress is for files of more than 512 sections: 600 must report, while 512, the largest
    // count without reports, must stay silent.
    for (const int sections : {600, 512}) {
        ProgressEvents events;
        HostCallbackRecord record;
        record.callback = recordProgress;
        // The record points at a local of this loop pass. It has to be removed before the pass
        // ends, or a later load would write through a dangling pointer.
        record.userData = &events;
        record.kindMask = HostCallbackManager::KindProgress;
        HostCallbackManager::instance()->add(record, &settings);
        std::string text;
        for (int i = 0; i < sections; ++i)
            text += "<group> ";
        auto file = open(text);
        HostCallbackManager::instance()->remove(record, &settings);
        if (sections > 512) {
            EXPECT_EQ(events.created, 1);
            EXPECT_EQ(events.title, "preparing regions");
            EXPECT_EQ(events.total, sections);
            // One step per section, so 600 headers give the indices 0 to 599, even though none of
            // them is a region.
            EXPECT_EQ(events.steps, sections);
            EXPECT_EQ(events.closed, 1);
        } else {
            EXPECT_EQ(events.created + events.steps + events.closed, 0);
        }
    }
}

} // namespace
