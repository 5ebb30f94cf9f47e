/*
 * Checks what register writes and options do to the OPLL emulator's decoded state, with hardly any
 * rendering. The parameterised tests run once per row of kVariants; the plain ones use variant 0
 * for the info record, output mode, rhythm mode and range checks. Input goes in through write and
 * setParam, and the results are read back through the channel and chip state, getVoiceState and
 * the register shadow.
 */
#include "ChipTestSupport.h"
#include "OPLLEmu.h"
#include "OPLLTables.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>

using namespace chiptest;

namespace {

// One expected chip: the code given to the constructor, its two names and the raw bytes of
// instruments 1 and 15.
struct VariantRow {
    int32_t code;
    const char* chipName;
    const char* shortName;
    uint8_t entry1[8];
    uint8_t entry15[8];
};

// Typed from the instrument tables of each set.
const VariantRow kVariants[] = {
    {0, "YM2413", "OPLL", {0x71, 0x61, 0x1E, 0x17, 0xEF, 0x7F, 0x00, 0x17}, {0x41, 0x41, 0x89, 0x03, 0xF1, 0xE5, 0x11, 0x13}},
    {1, "YMF281B", "OPLLP", {0x72, 0x21, 0x1A, 0x07, 0xF6, 0x64, 0x01, 0x16}, {0x3A, 0x21, 0x00, 0x07, 0x95, 0x84, 0x0F, 0xF5}},
    {2, "YM2423", "OPLLX", {0x61, 0x61, 0x1B, 0x07, 0x94, 0x5F, 0x10, 0x06}, {0x31, 0x36, 0x0D, 0x05, 0xF2, 0xF4, 0x27, 0x9C}},
    {3, "053982", "VRC7", {0x03, 0x21, 0x05, 0x06, 0xC8, 0x81, 0x42, 0x27}, {0x21, 0x62, 0x0D, 0x00, 0xA1, 0xFF, 0x50, 0x08}},
    {4, "YM2420", "OPLL2", {0x71, 0x61, 0x1E, 0x17, 0xEF, 0x7F, 0x00, 0x17}, {0x41, 0x41, 0x89, 0x03, 0xF1, 0xE5, 0x11, 0x13}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// VariantRow; without it a failure would dump the raw bytes of the row.
void PrintTo(const VariantRow& v, std::ostream* os) { *os << "variant " << v.code; }

class OPLLVariants : public ::testing::TestWithParam<VariantRow> {};

TEST_P(OPLLVariants, NamesPatchesAndVolume)
{
    const VariantRow& v = GetParam();
    OPLL_Emu emu(v.code);
    EXPECT_STREQ(emu.getInfo()->chipName, v.chipName);
    EXPECT_STREQ(emu.getInfo()->shortName, v.shortName);

    uint8_t out[8];
    // The high nibble of 0x30 + channel picks the instrument and the low one the volume, so
    // channel 1 gets instrument 1 and channel 2 instrument 15.
    write(emu, {{0x31, 0x10}, {0x32, 0xF0}});
    ASSERT_EQ(emu.getChannelPatch(1, out), 1);
    EXPECT_EQ(std::memcmp(out, v.entry1, 8), 0);
    ASSERT_EQ(emu.getChannelPatch(2, out), 1);
    EXPECT_EQ(std::memcmp(out, v.entry15, 8), 0);
    // The decoded instrument that sounds is the same entry: feedback and mults.
    EXPECT_EQ(emu.getVoiceState(3, 2, 0), v.entry15[3] & 7u);
    EXPECT_EQ(emu.getVoiceState(5, 2, 0), v.entry15[0] & 15u);
    EXPECT_EQ(emu.getVoiceState(5, 2, 1), v.entry15[1] & 15u);

    // Instrument 0 reports the raw user registers.
    writePatch(emu, kSinePatch);
    ASSERT_EQ(emu.getChannelPatch(0, out), 1);
    EXPECT_EQ(std::memcmp(out, kSinePatch.data(), 8), 0);

    // Entry 3, then the user instrument at volume 5.
    emu.initialize(64, nullptr, 0);
    write(emu, {{0x30, 0x35}});
    EXPECT_EQ(emu.channel(0).patch, &OPLL_builtinDecoded[v.code == 4 ? 0 : v.code][3]);
    write(emu, {{0x30, 0x05}, {0x10, 0x20}, {0x20, 0x18}});
    EXPECT_EQ(emu.channel(0).patch, emu.chipState().userPatch);
    // The rendered period lets the attack bring the carrier's attenuation from 127 to 0, which
    // leaves the volume alone: 8 x 5 = 40.
    render(emu, kPeriod);
    EXPECT_EQ(emu.getVoiceState(0, 0, 1), 8u * 5u);  // attenuation 0 + 8 x volume
    EXPECT_EQ(emu.getVoiceState(5, 0, 1), 1u);
}

TEST_P(OPLLVariants, FNumberLayout)
{
    OPLL_Emu emu(GetParam().code);
    write(emu, {{0x10, 0xE5}, {0x20, 0x1A}});
    const OPLL_Channel& ch = emu.channel(0);
    // Code 4 lays the bits out differently. Its block is the top three bits of 0x10 (0xE5 >> 5 =
    // 7), and its F-number is the other five followed by the low nibble of 0x20: 0x05 << 4 | 0x0A
    // = 0x05A. The others take the block from bits 1-3 of 0x20 (0x1A gives 5) and bit 0 as the
    // ninth F-number bit.
    if (GetParam().code == 4) {
        EXPECT_EQ(ch.block, 7);
        EXPECT_EQ(ch.fnum, 0x05A);
    } else {
        EXPECT_EQ(ch.block, 5);
        EXPECT_EQ(ch.fnum, 0x0E5);
    }
    EXPECT_EQ(ch.carrier.key, 1);
    EXPECT_EQ(ch.modulator.key, 1);
    EXPECT_EQ(ch.carrier.sus, 0);
    EXPECT_EQ(emu.getVoiceState(2, 0, 0), static_cast<uint32_t>(ch.fnum) << ch.block);
}

TEST_P(OPLLVariants, OptionTenSelectsByCodeNotByListPosition)
{
    OPLL_Emu emu(GetParam().code);
    // Code 1 is the OPLLP, though OPLL2 stands at position 1 of the option's value list.
    emu.setParam(10, 1.0f);
    EXPECT_STREQ(emu.getInfo()->chipName, "YMF281B");
    EXPECT_STREQ(emu.getInfo()->shortName, "OPLLP");
    write(emu, {{0x30, 0x10}});
    EXPECT_EQ(emu.channel(0).patch, &OPLL_builtinDecoded[1][1]);
    // Values that do not make an int32, or an unknown code, keep the names.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity(), 1e30f, -2147483648.0f, 99.0f}) {
        emu.setParam(10, bad);
        EXPECT_STREQ(emu.getInfo()->chipName, "YMF281B") << bad;
    }
    // 99 came last and does fit an int32, so it is stored as the variant and the patch pointer
    // moves to set 0 without a new write to 0x30, while the names stay.
    EXPECT_EQ(emu.chipState().variant, 99);
    EXPECT_EQ(emu.channel(0).patch, &OPLL_builtinDecoded[0][1]);  // unknown code: OPLL set
}

TEST_P(OPLLVariants, SoloMutesOthersAndFreezesDrumKeys)
{
    OPLL_Emu emu(GetParam().code);
    emu.setParam(0, 1.0f);  // mute voice 0
    emu.setParam(18, 1.0f); // solo voice 2
    for (unsigned c = 0; c < 9; ++c)
        EXPECT_EQ(emu.channel(c).muted, c == 2 ? 0 : 1) << c;
    EXPECT_EQ(emu.chipState().drumsMuted, 1);
    // Mute switches keep their own index in the shadow, while the solo switches, which start at
    // parameter 16, sit six lower: 18 is found at 12.
    EXPECT_EQ(emu.getRegisterShadow(0), 1);
    EXPECT_EQ(emu.getRegisterShadow(12), 1);

    // 0x20 is the rhythm mode bit and 0x1F the five drum keys. With the drums muted by the solo,
    // the mode is taken but the keys are not.
    write(emu, {{0x0E, 0x20}, {0x0E, 0x3F}});
    EXPECT_EQ(emu.chipState().rhythmMode, 1);
    for (unsigned c = 6; c < 9; ++c) {
        EXPECT_EQ(emu.channel(c).modulator.key, 0) << c;
        EXPECT_EQ(emu.channel(c).carrier.key, 0) << c;
    }

    emu.setParam(18, 0.0f);  // solo off: the mute switches count again
    for (unsigned c = 0; c < 9; ++c)
        EXPECT_EQ(emu.channel(c).muted, c == 0 ? 1 : 0) << c;
    EXPECT_EQ(emu.chipState().drumsMuted, 0);
    write(emu, {{0x0E, 0x3F}});
    for (unsigned c = 6; c < 9; ++c) {
        EXPECT_EQ(emu.channel(c).modulator.key, 1) << c;
        EXPECT_EQ(emu.channel(c).carrier.key, 1) << c;
    }
}

TEST_P(OPLLVariants, ShadowSurvivesResetAndHighRegistersOnlyReachIt)
{
    OPLL_Emu emu(GetParam().code);
    write(emu, {{0x30, 0x35}, {0x0E, 0x20}, {0x0F, 0x08}});
    EXPECT_EQ(emu.readRegister(0x130, 0), 0x35);
    // The shadow is indexed by the low byte, so 0x130 overwrites the entry of 0x30. The channel
    // keeps instrument 3 and volume 5 from the earlier 0x35.
    write(emu, {{0x130, 0x77}});
    EXPECT_EQ(emu.readRegister(0x30, 0), 0x77);
    EXPECT_EQ(emu.channel(0).instrument, 3);
    EXPECT_EQ(emu.channel(0).volume, 5);

    // The reset clears the channel settings and rhythm mode and puts the envelope at 127, but
    // keeps the shadow and the test register. readChip gives 0 here, not the shadow's 0x77.
    emu.hardReset();
    EXPECT_EQ(emu.readRegister(0x30, 0), 0x77);
    EXPECT_EQ(emu.readRegister(0x0E, 0), 0x20);
    EXPECT_EQ(emu.getVoiceState(1, 0, 0), 0u);
    EXPECT_EQ(emu.chipState().testRegister, 0x08);
    EXPECT_EQ(emu.channel(0).instrument, 0);
    EXPECT_EQ(emu.channel(0).carrier.attenuation, 127);
    EXPECT_EQ(emu.readChip(0x30, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(AllVariants, OPLLVariants, ::testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.shortName); });

TEST(OPLLRegisters, InfoRecord)
{
    OPLL_Emu emu(0);
    const ChipInfo& info = *emu.getInfo();
    EXPECT_EQ(info.format, 1);
    EXPECT_EQ(info.inputCount, 0);
    EXPECT_EQ(info.outputCount, 4);
    EXPECT_EQ(info.clockDivider, 4);
    EXPECT_EQ(info.clocks, (std::vector<double> {3579545.0, 3000000.0, 3500000.0, 4000000.0}));
    EXPECT_EQ(info.defaultClockIndex, 0);
    for (float g : info.outputGains)
        EXPECT_EQ(std::bit_cast<uint32_t>(g), 0x38FFF800u);

    ASSERT_EQ(info.options.size(), 16u);
    for (size_t i = 0; i < 16; ++i) {
        const ParameterInfo& p = info.options[i];
        std::string expected = i < 9 ? "MUTE_VOICE" + std::to_string(i)
                             : i == 9 ? "MUTE_DRUMS"
                             : i == 10 ? "CHIP_VARIANT"
                             : i == 11 ? "DAC"
                                       : "OPLLEMUFUT" + std::to_string(i - 12);
        ASSERT_NE(p.name, nullptr) << i;
        EXPECT_EQ(std::string(p.name), expected);
        EXPECT_EQ(p.tag, 2121u);
        EXPECT_EQ(p.type, i == 10 ? 3u : i == 11 ? 11u : 2u) << i;
        EXPECT_EQ(p.minValue, 0.0f);
        EXPECT_EQ(p.maxValue, i == 10 ? 4.0f : 1.0f) << i;
        EXPECT_EQ(p.defaultValue, 0.0f);
        EXPECT_EQ(p.factor, 1.0f);
        EXPECT_EQ(p.index, 0xFFFF);
    }
    ASSERT_NE(info.options[10].valueList, nullptr);
    EXPECT_STREQ(info.options[10].valueList, "OPLL|OPLL2|OPLLP|VRC7|OPLLX");
}

TEST(OPLLRegisters, OutputModeOption)
{
    OPLL_Emu emu(0);
    struct Case {
        float value;
        int32_t mode;
    };
    // The fraction is cut off towards zero: 1.7 gives 1 and -0.5 gives 0. A value above the
    // declared maximum is not clamped, so 5 stays 5. The mode goes back to 0 before each case, so
    // a leftover from the row before cannot pass for a result.
    const Case cases[] = {{1.7f, 1}, {2.0f, 2}, {-0.5f, 0}, {std::nanf(""), 0}, {1e30f, 0}, {5.0f, 5}};
    for (const Case& c : cases) {
        emu.setParam(11, 0.0f);
        emu.setParam(11, c.value);
        EXPECT_EQ(emu.chipState().outputMode, c.mode) << c.value;
        EXPECT_EQ(emu.channel(4).outputMode, c.mode) << c.value;
    }
}


TEST(OPLLRegisters, RhythmModeSwitchesPatchesAndKeys)
{
    OPLL_Emu emu(0);
    // Instruments 1 to 3 are chosen and channel 8 is keyed through 0x28 before the mode is set.
    // Both must be remembered underneath the rhythm patches, since clearing the mode brings the
    // instruments back and channel 8's own key outlasts the drum keys.
    write(emu, {{0x36, 0x10}, {0x37, 0x20}, {0x38, 0x30}, {0x28, 0x10}, {0x0E, 0x20}});
    EXPECT_EQ(emu.channel(6).patch, &OPLL_rhythmDecoded[0]);
    EXPECT_EQ(emu.channel(8).patch, &OPLL_rhythmDecoded[2]);
    EXPECT_EQ(emu.getVoiceState(1, 0, 0), 1u);
    write(emu, {{0x0E, 0x3F}});
    EXPECT_EQ(emu.channel(7).modulator.rhythmKey, 1);
    // Clearing the mode restores the instruments and leaves only the channel keys.
    write(emu, {{0x0E, 0x00}});
    EXPECT_EQ(emu.channel(6).patch, &OPLL_builtinDecoded[0][1]);
    EXPECT_EQ(emu.channel(7).patch, &OPLL_builtinDecoded[0][2]);
    EXPECT_EQ(emu.channel(8).patch, &OPLL_builtinDecoded[0][3]);
    EXPECT_EQ(emu.channel(6).carrier.key, 0);
    EXPECT_EQ(emu.channel(7).modulator.key, 0);
    EXPECT_EQ(emu.channel(8).carrier.key, 1);
    EXPECT_EQ(emu.channel(8).modulator.rhythmKey, 0);
}


TEST(OPLLRegisters, OutOfRangeQueriesGiveZero)
{
    OPLL_Emu emu(0);
    // Channel 0 gets a nonzero F-number first, so that a zero for a bad index is not just the
    // state of an idle chip.
    write(emu, {{0x10, 0xFF}, {0x20, 0x0F}, {0x30, 0x10}});
    EXPECT_NE(emu.getVoiceState(2, 0, 0), 0u);
    for (uint32_t kind = 0; kind < 7; ++kind) {
        // Kind 1 is left out: it reads the rhythm mode of the whole chip, not a property of one
        // voice.
        if (kind == 1)
            continue;
        EXPECT_EQ(emu.getVoiceState(kind, 9, 0), 0u) << kind;
        EXPECT_EQ(emu.getVoiceState(kind, 0xFFFFFFFFu, 1), 0u) << kind;
        EXPECT_EQ(emu.getVoiceState(kind, 0, 2), 0u) << kind;
    }
    emu.setParam(25, 1.0f);
    EXPECT_EQ(emu.getRegisterShadow(19), 1);
    EXPECT_EQ(emu.getRegisterShadow(20), 0);
    EXPECT_EQ(emu.getRegisterShadow(0xFFFFFFFFu), 0);
    // The 9s show that a refused call leaves the buffer alone.
    uint8_t out[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(emu.getChannelPatch(9, out), 0);
    EXPECT_EQ(emu.getChannelPatch(0x80000000u, out), 0);
    for (uint8_t b : out)
        EXPECT_EQ(b, 9);
    EXPECT_EQ(emu.getChannelPatch(0, nullptr), 0);
}

} // namespace
