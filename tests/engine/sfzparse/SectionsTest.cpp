// Curve, control and effect sections, controller crossfades and what the load does
// with modulators afterwards, through whole files; plus the bounds that keep a
// hostile file from taking the host down.
#include <EngineSettings.h>
#include <SFZCurves.h>
#include <SFZFile.h>
#include <SFZLoadContext.h>
#include <SFZRegionDump.h>
#include <SFZPreprocessor.h>
#include <SFZSections.h>
#include <SourceManager.h>

#include "LogCapture.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unistd.h>

using namespace tessiv::Vexa;
using tessiv::test::repeated;
using tessiv::test::testDir;
using tessiv::test::writeWholeFile;

namespace {

// Each test feeds small texts through open(), which goes through a real file on disk, then checks
// the resulting SFZFile and the shared log. The refs, context and settings are reused by all the
// files a test opens.
class SFZSections : public ::testing::Test {
protected:
    // One release at the end covers every file the test opened, because open() hands the same refs
    // to each load.
    void TearDown() override { SourceManager::instance()->removeRefs(refs.names); }

    // A generated source keeps the files free of sample files and of the
    // "no sound" line.
    std::unique_ptr<SFZFile> open(const std::string& text, bool expectOpen = true)
    {
        // Each call overwrites the same path. The region written in front is region 0, so the
        // first region of a test's own text is region 1, and field() indexes follow that. It also
        // counts as a section in messages that number all sections.
        const std::string path = testDir() + "/sections/main.sfz";
        EXPECT_TRUE(writeWholeFile(path, "<region> sample=*sine lokey=0 hikey=0\n" + text));
        auto file = std::make_unique<SFZFile>(path);
        // Emptied per load, so a comparison with log after open() sees this file's messages only.
        // Check it before opening the next file.
        log.clear();
        // EXPECT rather than ASSERT, because the fatal macros return without a value and do not
        // compile in a function that returns one. A failed load still hands back the object.
        EXPECT_EQ(file->open(refs, context, log), expectOpen) << text << "\n" << log;
        return file;
    }
    static std::string field(const SFZFile& file, size_t region, const std::string& name)
    {
        // Fields are compared as dumped text, so values in the tests are strings such as "0.006".
        // The marker returned when nothing matches tells a field missing from the dump from one
        // with an empty value.
        for (const auto& [n, v] : regionFields(*file.regions.at(region)))
            if (n == name)
                return v;
        return "<absent>";
    }

    EngineSettings settings;
    // Holds a pointer to settings, which is declared before it and so is built earlier and
    // destroyed later.
    EngineLoadContext context{&settings, 0};
    SourceRefList refs;
    std::string log;
};

TEST_F(SFZSections, CurvesAreNumberedAndFilled)
{
    // Unindexed curves are numbered from 7. Gaps between given points are linear, and the
    // outermost given points extend to the ends: v000=1 v063=0 gives 1/63 at point 62 and 0 at
    // point 100. An indexed curve without points is flat 0. A refused v200 leaves v010=1 alone,
    // which then fills the whole curve. A redefined index or a switch between indexed and
    // unindexed curves is reported and adds no curve.
    const struct {
        std::string text;
        std::string log;
        std::vector<std::tuple<int, int, double>> points; // curve, point, value
        size_t curves;
    } cases[] = {
        {"<curve> v000=0 v127=1", "", {{7, 0, 0.0}, {7, 1, 1.0 / 127}, {7, 64, 64.0 / 127}, {7, 127, 1.0}}, 1},
        {"<curve> v064=0.5", "", {{7, 0, 0.5}, {7, 127, 0.5}}, 1},
        {"<curve> v000=1 v063=0", "", {{7, 0, 1.0}, {7, 62, 1.0 / 63}, {7, 63, 0.0}, {7, 100, 0.0}}, 1},
        {"<curve> curve_index=9 v010=2\n<curve> curve_index=7", "", {{9, 10, 2.0}, {7, 5, 0.0}}, 2},
        {"<curve> curve_index=7\n<curve> curve_index=7", "<curve#2> Curve redefinition error! :7\n", {}, 1},
        {"<curve> curve_index=6", "<curve#1> curve_index out of bound:6, legal:[7;254]\n", {}, 0},
        {"<curve> curve_index=255", "<curve#1> curve_index out of bound:255, legal:[7;254]\n", {}, 0},
        {"<curve> curve_index=8\n<curve> v000=1\n<curve> curve_index=9",
         "<curve#2> Mix and match of indexed and non indexed curves detected\n"
         "<curve#3> Mix and match of indexed and non indexed curves detected\n",
         {}, 1},
        {"<curve> v200=1 foo=1 v010=1",
         "<curve#1>  cur:7 bad opcode foo:1\n<curve#1>  cur:7 bad opcode v&:1\n", {{7, 0, 1.0}, {7, 127, 1.0}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto file = open(c.text);
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(file->index.curves.size(), c.curves);
        for (const auto& [curve, point, value] : c.points) {
            // Fatal, because the at() below would throw on a missing curve and hide which one it
            // was.
            ASSERT_TRUE(file->index.curves.count(static_cast<uint8_t>(curve))) << curve;
            EXPECT_NEAR(file->index.curves.at(static_cast<uint8_t>(curve))->points[point], value, 1e-12)
                << curve << ":" << point;
        }
    }
    // The file is loaded afresh for each point, so this also shows that numbering starts at 7
    // again for every file and is not carried over through the shared context.
    for (int i = 0; i < 128; ++i)
        ASSERT_NEAR(open("<curve> v000=0 v127=1")->index.curves.at(7)->points[i], i / 127.0, 1e-12);

    std::string many;
    // The legal numbers 7 to 254 make 248 curves, so the 249th is the first without a number. It
    // is reported and dropped while the file still loads.
    for (int i = 0; i < 249; ++i)
        many += "<curve> v000=1\n";
    auto file = open(many);
    EXPECT_EQ(log, "<curve#249> last curve reached\n");
    EXPECT_EQ(file->index.curves.size(), 248u);
}

TEST_F(SFZSections, CrossfadesBecomeAmplitudeModulations)
{
    // A full 0..127 fade uses a ready curve number (5 or 6 for power, 0 or 2 for gain) and adds
    // none to the index; other ranges get a curve from 7 up. The omitted end of a range defaults
    // to 0 or 127, and the omitted shape to power. Regions with the same fades and shape share a
    // curve, so the group case needs two curves for three regions. An inverted range on controller
    // 2 also drops the valid fade on controller 1, while a clash with amplitude_oncc1 keeps that
    // modulation and still lets controller 2 fade.
    const struct {
        std::string text;
        std::string log;
        std::vector<std::tuple<int, std::string, std::string>> fields; // region, field, value
        size_t curves;
    } cases[] = {
        {"<region> sample=*sine xfin_locc1=0 xfin_hicc1=127 xf_cccurve=power", "",
         {{1, "amplitudeCC[1].depth", "1"}, {1, "amplitudeCC[1].smooth", "0.006"}, {1, "amplitudeCC[1].curve", "5"}},
         0},
        {"<region> sample=*sine xfin_hicc1=127 xf_cccurve=gain", "", {{1, "amplitudeCC[1].curve", "0"}}, 0},
        {"<region> sample=*sine xfout_locc1=0", "", {{1, "amplitudeCC[1].curve", "6"}}, 0},
        {"<region> sample=*sine xfout_locc1=0 xf_cccurve=gain", "", {{1, "amplitudeCC[1].curve", "2"}}, 0},
        {"<group> xfin_locc1=0 xfin_hicc1=64 xfout_locc1=64 xfout_hicc1=127\n"
         "<region> sample=*sine\n<region> sample=*sine\n<region> sample=*sine xf_cccurve=gain",
         "",
         {{1, "amplitudeCC[1].curve", "7"}, {2, "amplitudeCC[1].curve", "7"}, {3, "amplitudeCC[1].curve", "8"}},
         2},
        {"<region> sample=*sine xfin_hicc5=0 xfout_locc6=127", "", {{1, "amplitudeCC[5].depth", "<absent>"}}, 0},
        {"<region> sample=*sine xfin_locc2=100 xfin_hicc2=50 xfin_locc1=0 xfin_hicc1=127",
         "xfin_locc2 higher than xfin_hicc2\n", {{1, "amplitudeCC[1].depth", "<absent>"}}, 0},
        {"<region> sample=*sine xfout_locc3=90 xfout_hicc3=80", "xfout_locc3 higher than xfout_hicc3\n", {}, 0},
        {"<region> sample=*sine amplitude_oncc1=50 xfin_locc1=10 xfin_locc2=10",
         "Internal XFIN_CC clash on: 1\n",
         {{1, "amplitudeCC[1].depth", "0.5"}, {1, "amplitudeCC[1].curve", "0"}, {1, "amplitudeCC[2].curve", "7"}},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto file = open(c.text);
        EXPECT_EQ(log, c.log);
        for (const auto& [region, name, value] : c.fields)
            EXPECT_EQ(field(*file, static_cast<size_t>(region), name), value) << name;
        // The count separates fades served by ready curves from those that had to build one, and
        // shows sharing, which the field values alone would not.
        EXPECT_EQ(file->index.curves.size(), c.curves);
    }

    // A fade-in over 0..64 and a fade-out over 64..127 meet at 64.
    auto file = open("<region> sample=*sine xfin_locc1=0 xfin_hicc1=64 xfout_locc1=64 xfout_hicc1=127");
    // A reference into data reached through file, so file must not be reassigned while the checks
    // below run.
    const SFZCurve& curve = *file->index.curves.at(7);
    EXPECT_EQ(curve.points[0], 0.0);
    EXPECT_NEAR(curve.points[64], 1.0, 1e-9);
    EXPECT_EQ(curve.points[127], 0.0);
    for (int i = 1; i < 64; ++i)
        EXPECT_LE(curve.points[i - 1], curve.points[i]) << i;
    for (int i = 65; i < 128; ++i)
        EXPECT_GE(curve.points[i - 1], curve.points[i]) << i;
}

TEST_F(SFZSections, ControlSetsOffsetsAndControllers)
{
    auto file = open("<region> sample=*sine lokey=60\n<control> octave_offset=1 note_offset=-2\n"
                     "<region> sample=*sine lokey=60");
    EXPECT_EQ(field(*file, 1, "lokey"), "60"); // the region before is untouched
    // 60 plus one octave of 12, minus 2, is 70. The offsets act on regions that follow the control
    // section.
    EXPECT_EQ(field(*file, 2, "lokey"), "70");

    // set_cc values are divided by 127 and refused outside the range, so 128 and -1 leave no
    // default. Text that is no number reads as 0 and still counts as a default. set_hdcc takes its
    // value as it stands, even -2.5, and replaces the earlier set_cc7=20; an overflowing or nan
    // value becomes 0.
    const struct {
        std::string text;
        std::string log;
        uint16_t cc;
        float defaultValue;
        bool hasDefault, highResolution;
    } controllers[] = {
        {"set_cc7=100", "", 7, 100.0f / 127.0f, true, false},
        {"set_cc7=128", "<control#1> set_cc7 out of bound:128\n", 7, 0.0f, false, false},
        {"set_cc7=-1", "<control#1> set_cc7 out of bound:-1\n", 7, 0.0f, false, false},
        {"set_cc7=abc", "", 7, 0.0f, true, false},
        {"set_cc7=20 set_hdcc7=0.5", "", 7, 0.5f, true, true},
        {"set_hdcc7=1e999", "", 7, 0.0f, true, true},
        {"set_hdcc7=-2.5", "", 7, -2.5f, true, true},
        {"set_hdcc7=nan", "", 7, 0.0f, true, true},
    };
    for (const auto& c : controllers) {
        SCOPED_TRACE(c.text);
        file = open("<control> " + c.text);
        EXPECT_EQ(log, c.log);
        const auto it = file->index.controllers.find(c.cc);
        // After a refused value the controller may have no entry, or one without a default; both
        // pass. When a default is expected, a missing entry falls through to the fatal check
        // below.
        if (!c.hasDefault && it == file->index.controllers.end())
            continue;
        ASSERT_NE(it, file->index.controllers.end());
        EXPECT_EQ(it->second.defaultValue, c.defaultValue);
        EXPECT_EQ(it->second.hasDefault, c.hasDefault);
        EXPECT_EQ(it->second.highResolution, c.highResolution);
    }

    file = open("<control> seq_mode=Global_Key label_cc64=Sustain Pedal display_mode_cc1=StereoPan "
                "display_mode_cc2=stereopan display_offset_cc2=1e400 display_factor_cc2=3 hint_max_channels=260 "
                "user_label2=Soft Bow\n<control> foo=1 hint_foo=1 set_realcc3=1");
    // Of the three odd names in the second control section only foo is reported; hint_foo and
    // set_realcc3 pass without a message.
    EXPECT_EQ(log, "<control#2> Unknown Opcode : foo=1\n");
    // Global_Key is accepted in mixed case, unlike the display mode further down, where StereoPan
    // stays at 0 and only stereopan gives 4.
    EXPECT_EQ(file->control.seq_mode, 1);
    // 260 does not fit in eight bits: 260 - 256 = 4 is what remains.
    EXPECT_EQ(file->control.hint_max_channels, 4);
    // Values may contain spaces: the text runs on past them, up to the next opcode or section.
    EXPECT_EQ(file->control.userLabels.at(2), "Soft Bow");
    EXPECT_EQ(file->index.controllers.at(64).label, "Sustain Pedal");
    EXPECT_EQ(file->index.controllers.at(1).displayMode, 0);
    EXPECT_EQ(file->index.controllers.at(2).displayMode, 4);
    // 1e400 is beyond the range of a double and ends up as 0, like the overflowing set_hdcc above.
    EXPECT_EQ(file->index.controllers.at(2).displayOffset, 0.0f);
    EXPECT_EQ(file->index.controllers.at(2).displayFactor, 3.0f);
    EXPECT_TRUE(file->deprecatedOpcodes);

    file = open("<control> seq_mode=cycle");
    EXPECT_EQ(log, "<control#1> seq_mode unknown mode:cycle\n");
    // An unknown mode is reported and leaves the field at 0 without failing the load.
    EXPECT_EQ(file->control.seq_mode, 0);
}

TEST_F(SFZSections, EffectsKeepTheirRecords)
{
    auto file = open("<effect> type=Reverb\n<effect> wet_oncc7=50 wet_smoothcc7=200 room_size=30 room_size=31 "
                     "bus=FX1 impulse=Room.WAV\n<effect> type=TDFIR\n<effect> tdfir_foo=1 "
                     "tdfir_impulse=Hall.wav\n<midi> type=arp");
    EXPECT_EQ(log, "<effect#4> Unsupported tdfir opcode tdfir_foo:1\n");
    // Fatal, since the checks below index up to record 4. The midi section counts as the fifth
    // record.
    ASSERT_EQ(file->effects.size(), 5u);
    // This reference and mods point into file->effects, so they are valid only until file is
    // replaced in the loop at the end of the test.
    const SFZEffect& plain = file->effects[0];
    EXPECT_EQ(plain.type, "Reverb");
    EXPECT_EQ(plain.dry, 0.0f);
    EXPECT_EQ(plain.wet, 100.0f);
    EXPECT_EQ(plain.input, 100.0f);
    EXPECT_EQ(plain.gain, 0.0f);
    EXPECT_EQ(plain.returnLevel, 0.0f);
    EXPECT_EQ(plain.param_offset, 0);
    EXPECT_TRUE(plain.bus.empty());

    const SFZEffect& mods = file->effects[1];
    EXPECT_EQ(mods.wetCC.at(7).depth, 50.0f);
    // The opcode gives 200 milliseconds; the record holds seconds.
    EXPECT_FLOAT_EQ(mods.wetCC.at(7).smooth, 0.2f);
    // The bus name is lowercased, while the impulse path keeps its case, which matters on
    // case-sensitive file systems.
    EXPECT_EQ(mods.bus, "fx1");
    EXPECT_EQ(mods.vendor_specific, "Room.WAV");
    // A repeated opcode does not overwrite the earlier one; both room_size values stay.
    ASSERT_EQ(mods.otherOpcodes.count("room_size"), 2u);
    EXPECT_EQ(mods.otherOpcodes.find("room_size")->second.value, "30");
    EXPECT_EQ(file->effects[2].type, "com.Tessiv.Convolver.Simple");
    // This section has no type opcode. Its tdfir_ opcodes alone select the convolver, and the
    // refused tdfir_foo does not prevent that.
    EXPECT_EQ(file->effects[3].type, "com.Tessiv.Convolver.Simple");
    EXPECT_EQ(file->effects[3].vendor_specific, "Hall.wav");
    EXPECT_EQ(file->effects[4].bus, "midi");
    EXPECT_EQ(file->effects[4].type, "arp");
    // Controller 7 appears in this text only in the wet modulation, so effects must register the
    // controllers they use just as regions do.
    EXPECT_TRUE(file->controllersUsed.count(7));

    // impulse and vendor_specific differ in level, 1 against 2, although impulse is stored in the
    // vendor_specific field too. A midi section raises the level to 2 even when its record is
    // dropped over a different bus.
    const struct {
        std::string text;
        int32_t level;
        size_t records;
        std::string log;
    } levels[] = {
        {"<effect> type=Reverb", 1, 1, ""},
        {"<effect> wet_smoothcc7=200", 1, 1, ""},
        {"<effect> impulse=a.wav", 1, 1, ""},
        {"<effect> vendor_specific=a.wav", 2, 1, ""},
        {"<midi>", 2, 1, ""},
        {"<midi> bus=midi", 2, 1, ""},
        {"<midi> bus=fx1", 2, 0, "<effect>: midi bus discrepancy bus:fx1\n"},
    };
    for (const auto& c : levels) {
        SCOPED_TRACE(c.text);
        file = open(c.text);
        EXPECT_EQ(file->opcodeLevel, c.level);
        EXPECT_EQ(file->effects.size(), c.records);
        EXPECT_EQ(log, c.log);
    }
}

TEST_F(SFZSections, LoadFinishesModulators)
{
    // An unset wave becomes wave 12 standing still.
    auto file = open("<region> sample=*sine lfo1_wave=-1 lfo1_freq=3");
    EXPECT_EQ(field(*file, 1, "lfos[1].subs[0].wave"), "12");
    // The frequency of 3 given in the file is discarded, which is what makes the replacement wave
    // stand still.
    EXPECT_EQ(field(*file, 1, "lfos[1].freq"), "0");
    EXPECT_EQ(file->summary.lfoWaves, (std::set<int32_t>{12}));

    // Scoped LFOs are shared: the first definition wins, a different one is reported.
    file = open("<region> sample=*sine lfo1_scope=1 lfo1_freq=1\n<region> sample=*sine lfo1_scope=1 lfo1_freq=1\n"
                "<region> sample=*sine lfo1_scope=1 lfo1_freq=2");
    // The second region repeats the first definition exactly and causes no message; only the
    // third, with frequency 2, does. This message ends without a newline.
    EXPECT_EQ(log, "lfo1 has two different global definitions");
    ASSERT_EQ(file->globalLFOs.size(), 1u);
    EXPECT_EQ(file->globalLFOs.at(1).freq, 1.0f);

    // An envelope routed to the amplifier envelope replaces it.
    file = open("<region> sample=*sine eg2_ampeg=100 eg2_time1=0.2 eg2_attack=0.3 eg2_pitch=5");
    EXPECT_EQ(field(*file, 1, "ampeg.points[1].time"), "0.2");
    // The depth of 5 comes from eg2_pitch=5: the other targets of the envelope move along with its
    // points.
    EXPECT_EQ(field(*file, 1, "ampeg.targets[1024].depth"), "5");
    EXPECT_EQ(field(*file, 1, "ampeg.targets[1792].depth"), "<absent>");
    EXPECT_EQ(field(*file, 1, "egs[2].targets[1792].depth"), "<absent>");
    // The source envelope keeps its points after the move; the amplifier envelope has a copy of
    // them.
    EXPECT_EQ(field(*file, 1, "egs[2].points[1].time"), "0.2");
}

TEST_F(SFZSections, HostileFilesStayBounded)
{
    // 64 x "<a>" in $A, 64 x $A in $B: each $B is 4096 sections.
    const std::string defines = "#define $A " + [] {
        std::string a;
        for (int i = 0; i < 64; ++i)
            a += "<a>";
        return a;
    }() + "\n#define $B " + [] {
        std::string b;
        for (int i = 0; i < 64; ++i)
            b += "$A";
        return b;
    }() + "\n";
    // n uses expand to n x 4096 sections, so 15 stay below the limit of 65536 and 16 reach it
    // exactly.
    auto uses = [](int n) {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += "$B ";
        return text;
    };

    {
        // Each refusal says why in the engine log too, not only to the loader.
        tessiv::test::LogCapture engineLog;
        // The inner scope ends this capture before the second one starts below, so the counts of
        // the two do not mix.
        auto file = open(defines + uses(245), false); // 1003520 sections
        EXPECT_EQ(log, "SFZ file has more than " + std::to_string(kMaxSections) + " sections\n");
        EXPECT_EQ(engineLog.count("not loaded: SFZ file has more than 65536 sections"), 1) << engineLog.text();

        // A million one-line regions: refused before any is parsed.
        file = open(repeated("<region>sample=*sine\n", 1000000), false);
        // The capture is not cleared between loads, so 2 is the total of this refusal and the one
        // before.
        EXPECT_EQ(engineLog.count("not loaded: SFZ file has more than 65536 sections"), 2) << engineLog.text();

        // A file over the text cap (sparse: nothing is written) is not read at all.
        const std::string large = testDir() + "/sections/large.sfz";
        ASSERT_TRUE(writeWholeFile(large, "<region> sample=*sine\n"));
        // truncate needs an existing file, hence the write before it. It grows the file to 64 x
        // 1024 x 1024 + 1 = 67108865 bytes, a single byte over the cap and the figure the message
        // must show.
        ASSERT_EQ(::truncate(large.c_str(), off_t(kMaxTextBytes) + 1), 0);
        SFZFile over(large);
        std::string overLog;
        // Opened directly, because the fixture's open() would write its own text to main.sfz and
        // load that instead.
        EXPECT_FALSE(over.open(refs, context, overLog));
        EXPECT_EQ(engineLog.count("large.sfz not loaded: SFZ text too large: 67108865 bytes, more than 64 MiB"), 1)
            << engineLog.text();
        ::unlink(large.c_str());
    }
    std::unique_ptr<SFZFile> file;

    tessiv::test::LogCapture capture;
    // 16384 sections are below the limit, so the file must load in spite of its unknown sections.
    file = open(defines + uses(4)); // 16384 unknown sections, 360 KB of messages
    // Counted into one line, then the note that the log was full.
    EXPECT_EQ(log.rfind("Unknown section : <a> (", 0), 0u) << log.substr(0, 200);
    // One message per section would run to hundreds of kilobytes; this bound holds only if the
    // repeats are merged into a line with a count.
    EXPECT_LT(log.size(), 200u);
    EXPECT_EQ(capture.count("Too many parse messages: the rest are left out"), 1);
    const std::string whole = capture.text();
    // The engine log may carry other lines besides the parse messages, so it is allowed twice
    // their budget.
    EXPECT_LT(whole.size(), 2 * kMaxParseLogBytes);

    // Broken headers are reported until the log is full.
    std::string broken;
    for (int i = 0; i < 20000; ++i)
        broken += "<a<b>";
    std::vector<SFZSection> sections;
    std::string splitLog;
    // Called directly to see the raw splitter log, without the merging of repeats that the loaded
    // file above shows.
    splitSections(broken, sections, splitLog);
    // The limit includes the closing note, so room for it must be kept back when messages are cut
    // off.
    EXPECT_LE(splitLog.size(), kMaxParseLogBytes);
    // The note must be the very last text. If the log were shorter than the note, the subtraction
    // would wrap and substr would throw.
    EXPECT_EQ(splitLog.substr(splitLog.size() - std::string(kParseLogFull).size()), kParseLogFull);
    EXPECT_EQ(splitLog.rfind("Invalid use of '<' or '>' characters", 0), 0u);

    // Numbers that ask for unbounded work or undefined conversions.
    file = open("<control> set_hdcc7=nan\n<region> sample=*sine eg1_time99999999=1 lfo1_wave_oncc1=1e300");
    // The huge point number is turned down as an unknown opcode instead of making an envelope of
    // that many points. Digits in the name appear as &, and 3 counts all sections, the region
    // added by open() being the first.
    EXPECT_EQ(log, "<#3> Unknown Opcode: eg&_time&=1\n");
    EXPECT_EQ(file->index.controllers.at(7).defaultValue, 0.0f);
    // A modulation depth of 1e300 must not widen the set of waves without end; it stops at 13
    // entries.
    EXPECT_EQ(file->summary.lfoWaves.size(), 13u);
}

} // namespace
