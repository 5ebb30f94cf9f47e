// Envelope, LFO and variable opcodes on bare region bodies: where each form lands,
// what it logs and which format level it needs.
#include "RegionBodies.h"
#include "SFZModTargets.h"

#include <gtest/gtest.h>

#include <set>

using namespace tessiv::Vexa;
using tessiv::test::parseBodies;

namespace {

// A code is kind + 256 * param + 65536 * index. For eq&gain with number 3, 131585 = 1 + 256 * 2 +
// 65536 * 2, so equaliser numbers become zero-based. The filters follow the equalisers: cutoff has
// index 3 and cutoff& index 4, even when the number is 9. LFO and variable targets keep their
// number as written.
TEST(ModTargets, CodesPackKindParamAndIndex)
{
    const ModTargetMap& table = modTargetMap();
    // The table holds more words than are listed below, so adding or removing a target word means
    // updating this count too.
    EXPECT_EQ(table.size(), 20u);
    const struct {
        const char* word;
        int32_t second; // the opcode's second number
        uint32_t code;
    } cases[] = {
        {"amplitude", 0, 0},     {"pan", 0, 256},         {"width", 0, 512},       {"volume", 0, 768},
        {"pitch", 0, 1024},      {"decim", 0, 1280},      {"bitred", 0, 1536},     {"ampeg", 0, 1792},
        {"cutoff", 0, 196609},   {"resonance", 0, 196865}, {"cutoff&", 9, 262145}, {"eq&gain", 3, 131585},
        {"eq&freq", 2, 65537},   {"depth_lfo&", 2, 131331}, {"var&", 2, 131076},   {"sample_dyn_param&", 1, 2048},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        OpcodeIndices indices;
        // In a full opcode the first number belongs to the envelope, LFO or variable itself, as in
        // eg1_eq3gain, so the target reads its own number from the second slot.
        indices.index[1] = c.second;
        ASSERT_TRUE(table.count(c.word));
        EXPECT_EQ(resolveTarget(table.at(c.word).target, indices), c.code);
    }
}

// Depths for percentage targets are divided by 100 (eg1_amplitude=50 gives 0.5), while pitch stays
// as written. Smoothing goes from milliseconds to seconds, so 20 gives 0.02. Curve numbers drop
// their fraction, 4.9 to 4.
TEST(ModulatorOpcodes, StoreWhereTheyName)
{
    const struct {
        // Each body is parsed alone, so a value seen in the region comes from that opcode or from
        // the defaults of the entry it created. amplfo_foo=1 shows the latter: the name is
        // unknown, yet the LFO exists with wave 1.
        const char* body;
        // Keys of 4096 and above hold the version-1 modulators: 4096 for amplitude, 8192 for pitch
        // and 16384 for filter. Their targets are fixed at 768 (volume), 1024 (pitch) and 196609
        // (cutoff). Channel aftertouch and velocity are stored as controllers 129 and 131.
        const char* field;
        // An absent result means no entry was created. eg1_time3 creates points 0 to 3, but
        // eg1_time300 creates none, and eg5000 does not even create the envelope. Out-of-range
        // values differ by field: a sustain point of 1e300 is capped at 255, a nan loop count
        // gives 0, and a scope of 70000 wraps at 16 bits to 70000 - 65536 = 4464.
        const char* expected;
    } cases[] = {
        // Target words, exact and with controller tails; the longest word wins.
        {"eg1_amplitude=50", "egs[1].targets[0].depth", "0.5"},
        {"eg1_pitch_oncc1=1200", "egs[1].targets[1024].depthCC[1].depth", "1200"},
        {"eg1_eq3gain_oncc2=6", "egs[1].targets[131585].depthCC[2].depth", "6"},
        {"lfo1_depth_lfo2=50", "lfos[1].targets[131331].depth", "0.5"},
        {"lfo1_cutoff2_oncc4=100", "lfos[1].targets[262145].depthCC[4].depth", "100"},
        {"lfo1_eq2freq_smoothcc3=20", "lfos[1].targets[65537].depthCC[3].smooth", "0.02"},
        {"var1_var2_oncc8=1", "vars[1].targets[131076].depthCC[8].depth", "1"},
        {"eg1_width_curvecc3=4.9", "egs[1].targets[512].depthCC[3].curve", "4"},
        // Version-1 envelopes and LFOs with their fixed targets.
        {"fileg_depth=1200", "egs[16384].targets[196609].depth", "1200"},
        {"pitcheg_depth_oncc2=100", "egs[8192].targets[1024].depthCC[2].depth", "100"},
        {"amplfo_freq=5", "lfos[4096].subs[0].wave", "1"},
        {"amplfo_freq=5", "lfos[4096].targets[768].depth", "0"},
        {"amplfo_foo=1", "lfos[4096].subs[0].wave", "1"},
        {"fillfo_depthchanaft=20", "lfos[16384].targets[196609].depthCC[129].depth", "20"},
        {"pitchlfo_vel2depth=10", "lfos[8192].targets[1024].depthCC[131].depth", "10"},
        {"pitchlfo_freq_smoothcc1=100", "lfos[8192].freqCC[1].smooth", "0.1"},
        {"ampeg_sustain=50", "ampeg.sustain", "0.5"},
        {"ampeg_vel2sustain=-50", "ampeg.sustainCC[131].depth", "-0.5"},
        {"ampeg_attackcc1=0.2", "ampeg.attackCC[1].depth", "0.2"},
        {"ampeg_attack_oncc1=0.2", "ampeg.attackCC[1].depth", "0.2"},
        {"ampeg_start_curvecc1=3", "ampeg.startCC[1].curve", "3"},
        {"ampeg_attack_curve=11.7", "ampeg.attack_curve", "11"},
        {"fileg_decay_zero=0", "egs[16384].decay_zero", "0"},
        // Point envelopes: points appended up to the one named.
        {"eg1_time3=0.5", "egs[1].points[3].time", "0.5"},
        {"eg1_time3=0.5", "egs[1].points[2].curve", "10"},
        {"eg1_level2_oncc4=0.5", "egs[1].points[2].levelCC[4].depth", "0.5"},
        {"eg1_points=4", "egs[1].points[0].time", "<absent>"},
        {"eg1_points=4", "egs[1].scope", "0"},
        {"eg5000_time1=1", "egs[5000].scope", "<absent>"},
        {"eg1_time300=1", "egs[1].points[0].time", "<absent>"},
        {"eg1_time99999999=1", "egs[1].points[0].time", "<absent>"},
        {"eg1_sustain=1e300", "egs[1].sustainPoint", "255"},
        {"eg1_loop_count=nan", "egs[1].loopCount", "0"},
        // LFO waves and sub-oscillators.
        {"lfo1_wave=-1", "lfos[1].subs[0].wave", "-1"},
        {"lfo1_wave=13", "lfos[1].subs[0].wave", "1"},
        {"lfo1_wave2=3", "lfos[1].subs[1].wave", "3"},
        {"lfo1_wave2=3", "lfos[1].subCount", "2"},
        {"lfo1_wave9=2", "lfos[1].subCount", "1"},
        {"lfo1_ratio3=2", "lfos[1].subs[2].ratio", "2"},
        {"lfo1_scale=2", "lfos[1].subs[0].scale", "2"},
        {"lfo1_phase_oncc6=0.25", "lfos[1].phaseCC[6].depth", "0.25"},
        {"lfo1_scope=70000", "lfos[1].scope", "4464"},
        // Variables.
        {"var1_mod=mult", "vars[1].combine", "1"},
        {"var1_mod=mult var1_mod=max", "vars[1].combine", "1"},
        {"var1_smoothcc7=30", "vars[1].cc[7].smooth", "0.03"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto parsed = parseBodies({c.body});
        // Sub-oscillators are numbered from 1 in opcodes but from 0 in the array, so lfo1_wave2
        // lands in subs[1] and raises subCount to 2. The log is printed on a mismatch to show
        // whether the opcode was refused.
        EXPECT_EQ(parsed.field(c.field), c.expected) << parsed.log;
    }
}

TEST(ModulatorOpcodes, LogsAndLevels)
{
    const struct {
        const char* body;
        // Unknown opcodes are logged by canonical name, so the offending number is lost:
        // eg5000_time1 appears as eg&_time&. An illegal wave value gets only its own message,
        // while an illegal sub-oscillator number is also reported as unknown.
        const char* log;
        // The level depends on the opcode family and form, not on success: eg5000_time1 is refused
        // but still needs level 1, and var1_foo still needs 3. A second sub-oscillator lifts an
        // LFO from 1 to 2.
        int32_t level;
        // Set for the whole file once such an opcode is met; here only the icurvecc form does so,
        // and it logs nothing.
        bool deprecated;
    } cases[] = {
        {"pitcheg_attack_smoothcc1=1", "<#1> Unknown Opcode: pitcheg_attack_smoothcc&=1\n", 0, false},
        {"eg1_volume_foo=1", "<#1> Unknown Opcode: eg&_volume_foo=1\n", 1, false},
        {"eg5000_time1=1", "<#1> Unknown Opcode: eg&_time&=1\n", 1, false},
        {"egfoo=1", "<#1> Unknown Opcode: egfoo=1\n", 1, false},
        {"fileg_decay_zero=1", "", 2, false},
        {"fileg_sustain_icurvecc1=1", "", 0, true},
        {"ampeg_depth=100", "", 0, false},
        {"eg1_scope=1", "", 2, false},
        {"lfo1_wave=13", "Illegal LFO Type detected:13\n", 1, false},
        {"lfo1_wave9=2", "Illegal sub lfo number detected:9\n<#1> Unknown Opcode: lfo&_wave&=2\n", 2, false},
        {"lfo1_wave2=13", "Illegal LFO Type detected:13\n", 2, false},
        {"lfo1_scale=2", "", 1, false},
        {"lfo1_ratio=2", "", 2, false},
        {"var1_mod=max", "", 3, false},
        {"var1_foo=1", "var unknown sub opcode:var&_foo\n<#1> Unknown Opcode: var&_foo=1\n", 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto parsed = parseBodies({c.body});
        EXPECT_EQ(parsed.log, c.log);
        EXPECT_EQ(parsed.file->opcodeLevel, c.level);
        EXPECT_EQ(parsed.file->deprecatedOpcodes, c.deprecated);
    }
    // Depth opcodes of the amplifier envelope are accepted and change nothing.
    const auto depth = parseBodies({"ampeg_depth=100 ampeg_depth_oncc1=5 ampeg_vel2depth=3"});
    // Comparing with the default region covers every field changedFields knows, so a depth stored
    // in an unexpected place would show up as well.
    EXPECT_TRUE(changedFields(depth.regions.at(0), SFZRegion::defaultRegion()).empty());
}

// A controller on the wave can reach several waves, so the summary lists all those below its
// depth: 3.4 counts as 3 and gives 0, 1 and 2, while 0.4 gives none. The list ends at 12 however
// large the depth, which keeps 1e300 from growing the set without limit.
TEST(ModulatorOpcodes, WaveSetStaysBounded)
{
    const struct {
        const char* body;
        // Waves set directly from all LFOs are merged here. The refused 13 adds nothing, and
        // neither do the default waves of sub-oscillators created on the way to lfo2_wave3.
        std::set<int32_t> waves;
    } cases[] = {
        {"lfo1_wave_oncc1=3.4", {0, 1, 2}},
        {"lfo1_wave_oncc1=0.4", {}},
        {"lfo1_wave_oncc1=1e12", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"lfo1_wave_oncc1=1e300", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"lfo1_wave=-1 lfo2_wave3=5 lfo3_wave=13", {-1, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto parsed = parseBodies({c.body});
        EXPECT_EQ(parsed.file->summary.lfoWaves, c.waves);
    }
}

} // namespace
