/*
 * Feeds opcode bodies through parseBodies and checks what is stored in the regions, in the file's
 * summary and in the log. The table-driven suites give one body per case and read a field back as
 * text by its dump name, so expected values are in stored form and not in the units of the SFZ
 * text. The single tests cover what one field cannot show: control offsets, summary flags and the
 * controllers in use. The rest deal with curves, from point interpolation to the numbers that a
 * file hands out, and with the make-up of the opcode table.
 */
#include "RegionBodies.h"
#include "SFZCurveTable.h"
#include "SFZCurves.h"
#include "SFZOpcodeTable.h"
#include "SFZRegionOpcodes.h"

#include <gtest/gtest.h>

#include <set>

using namespace tessiv::Vexa;
using tessiv::test::parseBodies;

namespace {

// Expected values are what the region stores. An upper bound is often kept as an exclusive one:
// hivel=127 gives 128/127 = 1.007874 and loop_end=1000 gives 1001. A malformed number reads as 0
// before that step, so loop_end=x gives 1.
struct FieldCase {
    const char* body;
    const char* field;
    const char* expected;
};

// GoogleTest finds this overload through the type's namespace and uses it to print the parameter
// of a case, so it has to stay in the same namespace as FieldCase.
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.body << " -> " << c.field; }

class RegionField : public ::testing::TestWithParam<FieldCase> {};

// Small integer fields differ in how they treat large input: output=300 wraps to 300 - 256 = 44,
// while a note such as G#9, which would be 128, is held to 127. 255 stands for no key. Percentages
// are stored as fractions and smoothing times as seconds, so amplitude_smoothcc7=20 reads back as
// 0.02. Opcode numbers start at 1 and indices at 0, which puts cutoff2 in filter[1].
TEST_P(RegionField, StoresItsValue)
{
    const FieldCase& c = GetParam();
    const auto parsed = parseBodies({c.body});
    EXPECT_EQ(parsed.field(c.field), c.expected) << "log: " << parsed.log;
}

// Notes, velocities, malformed numbers, enum words, stored forms and maps.
INSTANTIATE_TEST_SUITE_P(ValueParsers, RegionField,
    ::testing::Values(
        FieldCase{"lokey=c4", "lokey", "60"}, FieldCase{"lokey=D#4", "lokey", "63"},
        FieldCase{"lokey=Bb3", "lokey", "58"}, FieldCase{"lokey=C-1", "lokey", "0"},
        FieldCase{"lokey=G9", "lokey", "127"}, FieldCase{"lokey=G#9", "lokey", "127"},
        FieldCase{"lokey=D#", "lokey", "255"}, FieldCase{"lokey=D", "lokey", "255"},
        FieldCase{"lokey=-1", "lokey", "255"}, FieldCase{"lokey=BB3", "lokey", "23"},
        FieldCase{"hivel=127", "hivel", "1.007874"}, FieldCase{"hivel=-1", "hivel", "0"},
        FieldCase{"lovel=128", "lovel", "0"}, FieldCase{"lovel=127", "lovel", "1"},
        FieldCase{"volume=1.5x", "volume", "0"}, FieldCase{"volume=0,5", "volume", "0.5"},
        FieldCase{"output=300", "output", "44"},
        FieldCase{"loop_type=backward", "loop_type", "2"},
        FieldCase{"loop_mode=Loop_Continuous", "loop_mode", "4"},
        FieldCase{"hirand=0.5", "hirand", "0.5000001"}, FieldCase{"hirand=x", "hirand", "1e-07"},
        FieldCase{"loop_end=1000", "loop_end", "1001"}, FieldCase{"loop_end=x", "loop_end", "1"},
        FieldCase{"seq_length=1", "seq_length", "0"}, FieldCase{"seq_position=x", "seq_position", "255"},
        FieldCase{"effect1=50 slice=3", "effectSlice", "3"},
        FieldCase{"off_by=-1", "off_by", "4294967295"},
        FieldCase{"xfin_hivel=127", "xfin_hivel", "1"},
        FieldCase{"amplitude_smoothcc7=20", "amplitudeCC[7].smooth", "0.02"},
        FieldCase{"cutoff2_cc7=1200", "filter[1].cutoffCC[7].depth", "1200"},
        FieldCase{"fil2_veltrack_cc1=50", "filter[1].veltrackCC[1].depth", "0.5"},
        FieldCase{"amp_veltrack_oncc10=50", "ampVeltrackCC[10].depth", "0.5"},
        FieldCase{"amp_veltrack_random=50", "ampVeltrackCC[135].depth", "50"},
        FieldCase{"width_stepcc3=50", "widthCC[3].step", "0.5"},
        FieldCase{"width_smoothcc3=50", "widthCC[3].smooth", "0.05"},
        FieldCase{"cutoff_chanaft=300", "filter[0].cutoffCC[129].depth", "300"},
        FieldCase{"xfin_locc64=300", "xfinLoCC[64]", "44"},
        FieldCase{"region_label=Lead", "region_label", "Lead"},
        // Canonical-name order, not file order: pitch sorts before tune.
        FieldCase{"tune=10 pitch=20", "tune", "10"}));

// Values that would overflow a plain scanf or cast saturate instead.
INSTANTIATE_TEST_SUITE_P(HostileNumbers, RegionField,
    ::testing::Values(
        FieldCase{"lokey=99999999999", "lokey", "127"},
        FieldCase{"lokey=-99999999999999999999", "lokey", "255"},
        FieldCase{"loop_end=9223372036854775807", "loop_end", "9223372036854775807"},
        FieldCase{"loop_end=-9223372036854775808", "loop_end", "-9223372036854775808"},
        FieldCase{"lobend=1e400", "ccRanges[128].lo", "1.0003662"},
        FieldCase{"eq1_keycenter=1e40", "eq[0].keycenter", "255"},
        FieldCase{"cutoff_curvecc1=1e30", "filter[0].cutoffCC[1].curve", "255"},
        FieldCase{"transpose=99999999999999999999", "transpose", "-1"},
        FieldCase{"key=g999999999999999999", "lokey", "127"}));

// The level belongs to the file and not to the region. It depends on the spelling and on the
// value: tune=50 leaves it at 0 but pitch=50 gives 2, and lpf_2p gives 0 where LPF_4P gives 1.
struct LevelCase {
    const char* body;
    int32_t level;
};

class OpcodeLevel : public ::testing::TestWithParam<LevelCase> {};

TEST_P(OpcodeLevel, RaisesTheFileLevel)
{
    const auto parsed = parseBodies({GetParam().body});
    EXPECT_EQ(parsed.file->opcodeLevel, GetParam().level) << GetParam().body;
}

INSTANTIATE_TEST_SUITE_P(Levels, OpcodeLevel,
    ::testing::Values(LevelCase{"tune=50", 0}, LevelCase{"pitch=50", 2}, LevelCase{"volume_oncc11=6", 0},
                      LevelCase{"volume_smoothcc11=100", 1}, LevelCase{"sustain_sw=maybe", 1},
                      LevelCase{"loop_mode=sideways", 1}, LevelCase{"polyphony=inf", 2},
                      LevelCase{"fil_type=LPF_4P", 1}, LevelCase{"fil_type=peq", 2},
                      LevelCase{"fil_type=lpf_2p", 0}, LevelCase{"mpe_zone=1", 3}));

// The log is compared whole, so an empty string demands that nothing was logged. Digits in a
// logged opcode name appear as &, which is why eq4_freq is reported as eq&_freq.
struct LogCase {
    const char* body;
    const char* field; // null: no field checked
    const char* expected;
    const char* log;
};

void PrintTo(const LogCase& c, std::ostream* os) { *os << c.body; }

class SpecialOpcode : public ::testing::TestWithParam<LogCase> {};

// Channels count from 0 in the region, so lochan=1 gives 0, and a refused value leaves the
// default. Opcodes apply in name order: off_mode=fast comes before off_time, which then sets 0.1,
// but offmode=fast sorts after it and the time ends at 0.006. Controller values wrap at 128:
// locc64=200 becomes 72, stored as 72/127 = 0.56692916.
TEST_P(SpecialOpcode, StoresAndLogs)
{
    const LogCase& c = GetParam();
    const auto parsed = parseBodies({c.body});
    // Rows with a null field also have a null expected text, which must not reach the string
    // comparison.
    if (c.field) {
        EXPECT_EQ(parsed.field(c.field), c.expected);
    }
    EXPECT_EQ(parsed.log, c.log);
}

INSTANTIATE_TEST_SUITE_P(Specials, SpecialOpcode,
    ::testing::Values(
        LogCase{"lochan=1", "lochan", "0", ""},
        LogCase{"lochan=17", "lochan", "0", "<#1> Bad value : lochan=17\n"},
        LogCase{"hichan=0", "hichan", "127", "<#1> Bad value : hichan=0\n"},
        LogCase{"hicc64=127", "ccRanges[64].hi", "1.007874", ""},
        LogCase{"locc64=200", "ccRanges[64].lo", "0.56692916", ""},
        LogCase{"lobend=-8192", "ccRanges[128].lo", "-1", ""},
        LogCase{"hibend=8191", "ccRanges[128].hi", "1", ""},
        LogCase{"lobend=abc", "ccRanges[128].lo", "0", ""},
        LogCase{"trigger=Release", "trigger", "3", ""},
        LogCase{"trigger=foo", "trigger", "0", "<#1> Bad value : trigger=foo\n"},
        LogCase{"polyphony=inf", "polyphony", "4294967295", ""},
        LogCase{"polyphony=legato_last", "legatoMode", "3", ""},
        LogCase{"polyphony=3", "polyphony", "3", ""},
        LogCase{"off_mode=fast off_time=0.1", "off_time", "0.1", ""},
        LogCase{"offmode=fast off_time=0.1", "off_time", "0.006", ""},
        LogCase{"off_mode=slow", "off_mode", "0", "<#1> Bad value : off_mode=slow\n"},
        LogCase{"pan_law=MMA no_law=1", "pan_law", "0", "<#1> Unknown Opcode: no_law=1\n"},
        LogCase{"pan_law=balance", "pan_law", "1", ""},
        LogCase{"phase=Invert", "phase", "-1", ""},
        LogCase{"eq2_gain=3", "eq[1].enabled", "1", ""},
        LogCase{"eq2_gain=0", "eq[1].enabled", "0", ""},
        LogCase{"eq1_vel2gain=3", "eq[0].gainCC[131].depth", "3", ""},
        LogCase{"eq3_bw_oncc5=2", "eq[2].resonanceCC[5].depth", "2", ""},
        LogCase{"eq1_gain_mod=multiply", "eq[0].gainMod", "0", ""},
        LogCase{"eq4_freq=100", "eq[2].cutoff", "5000", "<#1> Unknown Opcode: eq&_freq=100\n"},
        LogCase{"eq1_mode=octave", "eq[0].mode", "1", "<#1> Unknown Opcode: eq&_mode=octave\n"},
        LogCase{"sample_dyn_param25=1", "dynParamCount", "0",
                "sample_dyn_param index out of bounds:25\n<#1> Unknown Opcode: sample_dyn_param&=1\n"},
        LogCase{"sample_dyn_param3_oncc7=4", "sample_dyn_param[2].cc[7].depth", "4", ""},
        LogCase{"sample_const_param9=1", nullptr, nullptr,
                "sample_const_param index out of bounds:9\n<#1> Unknown Opcode: sample_const_param&=1\n"},
        LogCase{"sample_const_param2=0.25", "sample_const_param[1]", "0.25", ""},
        LogCase{"pitch_keycenter=Sample", "pitch_keycenter", "60", ""},
        LogCase{"pitch_keycenter=a4", "sample_freq", "440", ""},
        LogCase{"loop_crossfade=1", nullptr, nullptr, "<#1> Unimplemented: loop_crossfade=1\n"},
        LogCase{"sustain_sw=Maybe", "sustain_sw", "1", "<#1> Unknown Opcode: sustain_sw=maybe\n"},
        LogCase{"fil_type=lowpass", "filter[0].type", "4", "<#1> Unknown Opcode: fil_type=lowpass\n"},
        LogCase{"fil2_type=hpf_2p cutoff2=100", "filter[1].type", "8", ""},
        LogCase{"cutoff=500", "filter[0].enabled", "1", ""},
        LogCase{"cutoff_foo=1", nullptr, nullptr, "<#1> Unknown Opcode: cutoff_foo=1\n"},
        LogCase{"rt_decay0=1", nullptr, nullptr, "<#1> Bad value : rt_decay&=1\n"},
        LogCase{"rt_decay2_time=0.5", "rtDecay[1].time", "0.5", ""},
        LogCase{"bend_step=10 bendstep=20", "bend_stepdown", "10", ""},
        LogCase{"sw_last=c4", "sw_hilast", "60", ""},
        LogCase{"direction=reverse", "direction", "0", ""}));

// One opcode fills three fields and the frequency. c4 is 60, and one octave of offset adds 12, so
// all three notes read 72.
TEST(SpecialOpcodes, KeySetsRangeAndCentreWithTheOctaveOffset)
{
    SFZControlValues control;
    control.octave_offset = 1;
    const auto parsed = parseBodies({"key=c4"}, control);
    EXPECT_EQ(parsed.field("lokey"), "72");
    EXPECT_EQ(parsed.field("hikey"), "72");
    EXPECT_EQ(parsed.field("pitch_keycenter"), "72");
    EXPECT_DOUBLE_EQ(parsed.regions[0].sample_freq, noteFrequency(72));
}

// Notes get both general offsets: 60 + 12 - 2 = 70. Switch keys get only their own: 60 + 3 = 63,
// without the octave.
TEST(SpecialOpcodes, OffsetsApplyToNotesAndSwitchOffsetsToSwitches)
{
    SFZControlValues control;
    control.octave_offset = 1;
    control.note_offset = -2;
    control.sw_note_offset = 3;
    const auto parsed = parseBodies({"lokey=60 sw_lokey=60"}, control);
    EXPECT_EQ(parsed.field("lokey"), "70");
    EXPECT_EQ(parsed.field("sw_lokey"), "63");
}

TEST(SpecialOpcodes, ChannelAndProgramConditionsSetTheSummaryFlags)
{
    const auto parsed = parseBodies({"lochan=2 loprog=300"});
    EXPECT_EQ(parsed.file->summary.hasChannelCondition, 1);
    EXPECT_EQ(parsed.file->summary.hasProgramCondition, 1);
    EXPECT_EQ(parsed.field("loprog"), "44");
    // A value that is refused must not mark the file as having a channel condition. Channels start
    // at 1, so 0 is refused.
    const auto refused = parseBodies({"lochan=0"});
    EXPECT_EQ(refused.file->summary.hasChannelCondition, 0);
}

TEST(SpecialOpcodes, ControllerMapsRecordTheirControllers)
{
    const auto parsed = parseBodies({"amplitude_smoothcc7=20 lochanaft=3 lobend=0 xfin_locc64=1"});
    // Pitch bend and channel aftertouch are recorded like controllers, under 128 and 129, beyond
    // the 0 to 127 of real ones.
    EXPECT_EQ(parsed.file->controllersUsed, (std::set<uint16_t>{7, 64, 128, 129}));
    EXPECT_GE(parsed.file->opcodeLevel, 1);
}

TEST(VelocityCurves, EqualPointSetsShareOneCurve)
{
    // 64 and 064 name the same point, so the first two regions have equal point sets. The first
    // gets the new curve 7, the second reuses it, and only the third set needs number 8.
    auto parsed = parseBodies({"amp_velcurve_64=0.5", "amp_velcurve_064=0.5", "amp_velcurve_32=0.1"});
    for (SFZRegion& region : parsed.regions)
        ASSERT_TRUE(assignAmpVelcurve(*parsed.file, region, parsed.log));
    EXPECT_EQ(parsed.regions[0].ampVelcurve.curve, 7);
    EXPECT_EQ(parsed.regions[1].ampVelcurve.curve, 7);
    EXPECT_EQ(parsed.regions[2].ampVelcurve.curve, 8);
    // Once the curve is assigned the region's own points are used up; from then on only the curve
    // number counts.
    EXPECT_TRUE(parsed.regions[0].ampVelcurvePoints.empty());

    const SFZCurve& curve = *parsed.file->index.curves.at(7);
    EXPECT_EQ(curve.points[0], 0.0);
    EXPECT_EQ(curve.points[64], 0.5);
    EXPECT_EQ(curve.points[127], 1.0);
    EXPECT_NEAR(curve.points[32], 0.25, 1e-12);
    // The body gave only point 64; the curve also gets 0 at the start and 1 at the end. The upper
    // half spans 63 steps and not 64, so point 96 is 0.5 + 32 * 0.5 / 63, about 0.754.
    EXPECT_NEAR(curve.points[96], 0.5 + 32 * 0.5 / 63, 1e-12);
}

TEST(VelocityCurves, NoCurveIsMadeAfterNumber255)
{
    auto parsed = parseBodies({"amp_velcurve_64=0.5"});
    auto last = std::make_unique<SFZCurve>();
    // New numbers follow the largest one in use, so a curve at 255 blocks any further one although
    // lower numbers are free.
    parsed.file->index.curves.emplace(255, std::move(last));
    EXPECT_FALSE(assignAmpVelcurve(*parsed.file, parsed.regions[0], parsed.log));
    EXPECT_EQ(parsed.log, "cannot create new curve for amp_velcurve\n");
    // A failed assignment changes nothing in the region: its point is still there and the curve
    // number stays at 4.
    EXPECT_EQ(parsed.regions[0].ampVelcurvePoints.size(), 1u);
    EXPECT_EQ(parsed.regions[0].ampVelcurve.curve, 4);
}

// family() serves as the index into counts, with 0 for scalar, 1 for map and 2 for crossfade
// entries. Adding an opcode to the table means raising the matching number here.
TEST(RegionTable, Holds156Scalar130MapAnd4CrossfadeEntries)
{
    int counts[3] = {};
    for (const auto& [name, parser] : regionOpcodeMap())
        ++counts[parser->family()];
    EXPECT_EQ(counts[0], 156);
    EXPECT_EQ(counts[1], 130);
    EXPECT_EQ(counts[2], 4);
    // The modulator families never come through the table.
    for (const auto& [name, parser] : regionOpcodeMap()) {
        // rfind with position 0 looks only at the start of the name, so this is a prefix check; a
        // match would return 0.
        EXPECT_NE(name.rfind("ampeg_", 0), 0u) << name;
        EXPECT_NE(name.rfind("lfo", 0), 0u) << name;
    }
}

TEST(BuiltInCurves, BipolarCurvesAreCentredAndReversed)
{
    // The returned region is not used; the call stands ahead of the first read of builtInCurves
    // and should stay there.
    SFZRegion::defaultRegion();
    // With 128 points there is no single middle one, so 63 and 64 are both exactly 0. Point 62 is
    // back on the plain ramp: -1 + 124/127, about -0.024.
    EXPECT_EQ(builtInCurves[1].points[63], 0.0);
    EXPECT_EQ(builtInCurves[1].points[64], 0.0);
    EXPECT_NEAR(builtInCurves[1].points[62], -1.0 + 62 * 2.0 / 127, 1e-12);
    EXPECT_NEAR(builtInCurves[3].points[0], 1.0, 1e-12);
    EXPECT_NEAR(builtInCurves[3].points[127], -1.0, 1e-12);
    EXPECT_EQ(builtInCurves[4].points[127], 1.0);
    // Curves 5 and 6 cross between points 63 and 64: curve 5 is the lower one before the middle
    // and the higher one after it.
    EXPECT_LT(builtInCurves[5].points[63], builtInCurves[6].points[63]);
    EXPECT_GT(builtInCurves[5].points[64], builtInCurves[6].points[64]);
    EXPECT_EQ(builtInCurves[7].points[100], fractionTable[100]);
    EXPECT_EQ(builtInCurves[0].header.type, 0x5F2C);
    EXPECT_EQ(builtInCurves[0].header.size, 1056);
}

} // namespace

namespace {

// Outside the given points the nearest one is held. A single point at 64 therefore makes the whole
// curve 0.5, and the ramp stays at 0 from 63 on; inside the ramp, point 21 is 1 - 21/63, two
// thirds. Unlike a velocity curve, no end points are supplied here.
TEST(CurveTable, InterpolatesBetweenGivenPointsOnly)
{
    SFZCurve one;
    one.points[64] = 0.5;
    interpolateCurve(one, {64});
    EXPECT_EQ(one.points[0], 0.5);
    EXPECT_EQ(one.points[127], 0.5);

    SFZCurve ramp;
    ramp.points[0] = 1.0;
    ramp.points[63] = 0.0;
    interpolateCurve(ramp, {0, 63});
    EXPECT_EQ(ramp.points[0], 1.0);
    EXPECT_NEAR(ramp.points[21], 1.0 - 21.0 / 63, 1e-12);
    EXPECT_EQ(ramp.points[63], 0.0);
    EXPECT_EQ(ramp.points[100], 0.0);

    SFZCurve none;
    // The set decides which points count, not the array: 5 is not in the set, so its 3.0 is
    // overwritten with 0.
    none.points[5] = 3.0;
    interpolateCurve(none, {});
    EXPECT_EQ(none.points[5], 0.0);
}

TEST(CurveTable, NumbersFollowTheLargestAndRefuseDuplicates)
{
    SFZFile file;
    EXPECT_EQ(nextFreeCurveIndex(file), 7);
    for (uint8_t n : {7, 8, 9}) {
        auto curve = std::make_unique<SFZCurve>();
        ASSERT_TRUE(insertCurve(file, curve, n));
    }
    EXPECT_EQ(nextFreeCurveIndex(file), 10);
    auto again = std::make_unique<SFZCurve>();
    EXPECT_FALSE(insertCurve(file, again, 8));
    // insertCurve takes the pointer by reference. When the number is already in use the caller
    // still owns the curve.
    EXPECT_NE(again, nullptr);
}

} // namespace
