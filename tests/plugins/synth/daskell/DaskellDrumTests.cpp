// Drum layers on the rhythm sections of the drum chip and the shared OPK drum numbers.
#include "DaskellCtrlSupport.h"

using namespace daskellctrltest;

namespace {

// Pitch of an F-number/block pair in F-number units at block 0.
uint32_t unblocked(uint32_t low, uint32_t high, uint32_t highBits, uint32_t blockShift)
{
    // The register pair splits the F-number: the low byte comes whole, and the lowest highBits of
    // the second register go on top. With low 0x20, high 0x05, highBits 1 and blockShift 1, fnum
    // is 0x120 = 288 and block is 2, so the result is 288 << 2 = 1152. Working at block 0 lets a
    // test compare pitches without fixing which block the controller picks.
    const uint32_t fnum = low | ((high & ((1u << highBits) - 1)) << 8);
    const uint32_t block = (high >> blockShift) & 7;
    return fnum << block;
}

// Playing a drum that may still be keyed needs a falling edge before the rising one, and both
// writes must leave the other drums' bits alone.
TEST_F(DaskellTest, BassDrumNoteKeysOffFirstAndKeepsTheOtherDrums)
{
    make();
    ctrl->setParameter(64, 0.0f);
    enableLayer(2);
    ctrl->setParameter(33, 1.0f); // the snare holds its bit
    ctrl->setChipEnabled(2, false);
    clearLogs();

    noteOn(36);
    // 0x20 is the rhythm mode bit, 0x10 the bass drum and 0x08 the snare. The first write drops
    // 0x10 and the second raises it, while 0x08 stays set in both. Comparing the whole list also
    // rejects extra writes.
    EXPECT_EQ(valuesOf(2, ChipCodeOPLL, 0x0E), (std::vector<uint32_t>{0x28, 0x38}));
    EXPECT_EQ(valuesOf(2, ChipCodeOPL2, 0xBD), (std::vector<uint32_t>{0x28, 0x38}));
    EXPECT_TRUE(ctrl->chipEnabled(2));
    // Key 36 (65.4 Hz) on rhythm channel 6 of both families.
    const uint32_t opll = unblocked(valuesOf(2, ChipCodeOPLL, 0x16).back(), valuesOf(2, ChipCodeOPLL, 0x26).back(), 1, 1);
    // A block of b moves the pitch in steps of 2^b, so the tolerance takes up the low bits lost in
    // the F-number. OPL2 needs twice the number for the same pitch, hence the doubled constant and
    // tolerance below.
    EXPECT_NEAR(opll, 65.406 * 9437184.0 / kChipRate, 2.0);
    const uint32_t opl2 = unblocked(valuesOf(2, ChipCodeOPL2, 0xA6).back(), valuesOf(2, ChipCodeOPL2, 0xB6).back(), 2, 2);
    EXPECT_NEAR(opl2, 65.406 * 18874368.0 / kChipRate, 4.0);

    clearLogs();
    ctrl->layerNoteOff(0, 2);
    // Note-off leaves the bass drum bit set, which is why the next note has to clear it first.
    EXPECT_TRUE(chip[2].writes.empty());
}

TEST_F(DaskellTest, TriggerWithoutNotePlaysTheFixedPitch)
{
    make();
    clearLogs();
    ctrl->setParameter(32, 1.0f);
    const uint32_t opll = unblocked(valuesOf(2, ChipCodeOPLL, 0x16).back(), valuesOf(2, ChipCodeOPLL, 0x26).back(), 1, 1);
    EXPECT_NEAR(opll, 1152, 1);
    const uint32_t opl2 = unblocked(valuesOf(2, ChipCodeOPL2, 0xA6).back(), valuesOf(2, ChipCodeOPL2, 0xB6).back(), 2, 2);
    EXPECT_NEAR(opl2, 2304, 4);
    // Only rhythm mode (0x20) and the bass drum (0x10) are set, as no other drum was triggered
    // here.
    EXPECT_EQ(valuesOf(2, ChipCodeOPLL, 0x0E).back(), 0x30u);
}

TEST_F(DaskellTest, HiHatPlaysOpenFromTheThresholdKey)
{
    struct Case {
        float threshold;
        uint8_t key;
        uint32_t type;
    };
    // The threshold key itself already opens the hi-hat (60 against 60), and a threshold of 0
    // keeps key 64 closed instead of opening every key.
    for (const Case& c : {Case{60, 64, OPKDrum_sub::OpenHiHat}, Case{60, 59, OPKDrum_sub::ClosedHiHat},
                          Case{60, 60, OPKDrum_sub::OpenHiHat}, Case{0, 64, OPKDrum_sub::ClosedHiHat}}) {
        make();
        enableLayer(6);
        ctrl->setParameter(65, c.threshold);
        clearLogs();
        noteOn(c.key);
        const OPKDrum_sub* hh = ctrl->opkDrum(Daskell_ctrl::DrumHH);
        EXPECT_EQ(hh->type(), c.type) << "key " << int(c.key);
        // The drum number is handed out at run time, so the register address is built from the
        // number the hi-hat holds now.
        const auto v = valuesOf(2, ChipCodeOPK, 0x80 + hh->drumNumber());
        ASSERT_FALSE(v.empty());
        // The type sits in bits 4 to 6 of this register, so the chip's copy is checked as well as
        // the object's.
        EXPECT_EQ((v.back() >> 4) & 7, c.type);
    }
}

// Five drums compete for four numbers. A new drum takes the number used longest ago, and a drum
// that already holds one keeps it.
TEST_F(DaskellTest, FourOpkDrumNumbersGoToTheMostRecentDrums)
{
    make();
    // The same drum twice keeps its number and displaces nothing.
    ctrl->setParameter(32, 1.0f);
    ctrl->setParameter(32, 1.0f);
    for (uint32_t d : {Daskell_ctrl::DrumBD, Daskell_ctrl::DrumSD, Daskell_ctrl::DrumHH, Daskell_ctrl::DrumTOM})
        EXPECT_TRUE(ctrl->opkDrum(d)->enabled()) << d;
    EXPECT_EQ(ctrl->opkDrum(Daskell_ctrl::DrumBD)->drumNumber(), 0u);

    // BD, SD, HH, TOM, TCY: the cymbal takes the number of the least recent one.
    for (int n : {32, 33, 36, 34, 35})
        ctrl->setParameter(n, 1.0f);
    const OPKDrum_sub* tcy = ctrl->opkDrum(Daskell_ctrl::DrumTCY);
    EXPECT_TRUE(tcy->enabled());
    EXPECT_EQ(tcy->drumNumber(), 0u);
    EXPECT_FALSE(ctrl->opkDrum(Daskell_ctrl::DrumBD)->enabled());
    // Ages run from 0 for the least recent number to 3 for the newest. Number 0 went from BD to
    // TCY and is now newest, which moves SD's number 1 down to age 0.
    EXPECT_EQ(ctrl->opkDrumSlot(0), 4);
    EXPECT_EQ(ctrl->opkDrumAge(0), 3);
    EXPECT_EQ(ctrl->opkDrumAge(1), 0) << "SD is now the least recent";

    // BD comes back on SD's number.
    ctrl->setParameter(32, 1.0f);
    EXPECT_EQ(ctrl->opkDrum(Daskell_ctrl::DrumBD)->drumNumber(), 1u);
    EXPECT_FALSE(ctrl->opkDrum(Daskell_ctrl::DrumSD)->enabled());
}

TEST_F(DaskellTest, Opl2DrumsLoadTheirOperatorsFromTheParameters)
{
    make();
    clearLogs();
    // The logs were cleared just before, so every register checked below must have been written by
    // this one parameter.
    ctrl->setParameter(64, 5.0f);
    EXPECT_EQ(chip[2].params.back(), Param(12, 10.0f));
    EXPECT_EQ(listener.gains.back(), std::make_pair(2u, 0x3FFFu));
    struct Expect {
        uint32_t reg, value;
    };
    // Values pack several parameters. 0x50 holds the level inverted, 63 - 39 = 24 = 0x18, and 0xC6
    // holds feedback 7 in bits 1 to 3, 0x0E, joined with 0x30 to give 0x3E.
    const Expect expected[] = {
        // Row 0: BD modulator and carrier, feedback 7.
        {0x30, 0x01}, {0x70, 0xDF}, {0x90, 0x6A}, {0xF0, 0x01}, {0x50, 0x18},
        {0x33, 0x01}, {0x73, 0xF8}, {0x93, 0x6D}, {0xF3, 0x00}, {0x53, 0x3F}, {0xC6, 0x3E},
        // Row 1: HH modulator, SD carrier.
        {0x31, 0x01}, {0x71, 0xC8}, {0x91, 0xA7}, {0x34, 0x01}, {0x74, 0xD8}, {0x94, 0x68}, {0xC7, 0x30},
        // Row 2: TOM modulator, TCY carrier.
        {0x32, 0x05}, {0x72, 0xF8}, {0x92, 0x59}, {0x35, 0x01}, {0x75, 0xAA}, {0x95, 0x55}, {0xC8, 0x30},
    };
    for (const auto& e : expected) {
        const auto v = valuesOf(2, ChipCodeOPL2, e.reg);
        ASSERT_FALSE(v.empty()) << std::hex << e.reg;
        EXPECT_EQ(v.back(), e.value) << "register 0x" << std::hex << e.reg;
    }
    clearLogs();
    ctrl->setParameter(72, 3.0f); // "BD Mod Mult"
    EXPECT_EQ(valuesOf(2, ChipCodeOPL2, 0x30).back(), 0x03u);
    // Operator fields count from the operator's first parameter: 72 - 68 = 4.
    EXPECT_EQ(ctrl->drumOperator(0, 4), 3);
}

} // namespace
