/*
 * Checks the register bytes that the FM chip voice classes write for pitch, volume, key, patch and
 * drum settings. The tests hand their voices a RecordingWriter, call the setters and read
 * registers back by chip address and register number; the write log shows whether anything was
 * written at all. Patches are plain integer arrays that the test owns and edits while a voice
 * points at them, so an array has to outlive its use by the voice.
 */
#include "ChipSubController.h"
#include "Fakes.h"
#include "OPKSub.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using daskelltest::RecordingWriter;

namespace {

constexpr float kChipRate = 894886.25f;
constexpr uint64_t kOpll = 0x00, kOpl2 = 0x10, kOpk = 0x60;

} // namespace

// Pitch is split over two registers as a block and an F-number. For 440 Hz the OPLL bytes 0x22 and
// 9 mean F-number 0x122 = 290 at block 4, the OPL2 bytes 0x44 and 0x12 mean 0x244 = 580 at block
// 4, and the OPK bytes 0x90 and 0x20 mean 0x102 = 258 at block 4.
TEST(SubControllerPitch, ChipRateGivesHardwareRegisters)
{
    RecordingWriter w;
    std::array<int32_t, 161> patch{};
    OPLL_sub opll(&w, kOpll, 2);
    OPL2_sub opl2(&w, kOpl2, 4, patch.data());
    OPK_sub opk(&w, kOpk, 0, &w.shadows[kOpk], patch.data());
    for (ChipSubController* s : std::initializer_list<ChipSubController*>{&opll, &opl2, &opk}) {
        s->setClock(kChipRate);
        s->setFrequency(440.0f);
    }
    EXPECT_EQ(w.reg(kOpll, 0x12), 0x22);
    EXPECT_EQ(w.reg(kOpll, 0x22) & 0x0F, 9);
    EXPECT_EQ(w.reg(kOpl2, 0xA4), 0x44);
    EXPECT_EQ(w.reg(kOpl2, 0xB4) & 0x1F, 0x12);
    EXPECT_EQ(w.reg(kOpk, 0x50), 0x90);
    EXPECT_EQ(w.reg(kOpk, 0x60), 0x20);
    // Both OPK operators follow the same pitch without coarse or fine offsets.
    EXPECT_EQ(w.reg(kOpk, 0x52), 0x90);
    EXPECT_EQ(w.reg(kOpk, 0x62), 0x20);
}

// No clock is set, so hz itself is halved until it fits the F-number, 9 bits on OPLL and 10 on
// OPL2. 1000 becomes 500 = 0x1F4 at block 1: low byte 0xF4, high part 1 * 2 + 1 = 3. On OPL2 the
// block sits one bit higher, so 512 at block 1 gives 1 * 4 + 2 = 6.
TEST(SubControllerPitch, BlockAndFNumberLimitsAtUnitScale)
{
    struct Case {
        bool opll;
        float hz;
        uint32_t low;
        uint32_t high; // OPLL: low nibble of 0x20; OPL2: bits 4-0 of 0xB0
    };
    const Case cases[] = {
        {true, 1000.0f, 0xF4, 0x3},    // one halving, F-number bit 8 set
        {true, 1.0e6f, 0xFF, 0xF},     // needs more than 7 halvings: 511 at block 7
        {false, 1023.0f, 0xFF, 0x03},  // fits: block 0
        {false, 1024.0f, 0x00, 0x06},  // 512 at block 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        RecordingWriter w;
        std::array<int32_t, 161> patch{};
        if (c.opll) {
            OPLL_sub s(&w, kOpll, 0);
            s.setFrequency(c.hz);
            EXPECT_EQ(w.reg(kOpll, 0x10), c.low);
            EXPECT_EQ(w.reg(kOpll, 0x20) & 0x0F, c.high);
        } else {
            OPL2_sub s(&w, kOpl2, 0, patch.data());
            s.setFrequency(c.hz);
            EXPECT_EQ(w.reg(kOpl2, 0xA0), c.low);
            EXPECT_EQ(w.reg(kOpl2, 0xB0) & 0x1F, c.high);
        }
    }
}

TEST(SubControllerOpll, VolumeFollowsVelocityAndLevel)
{
    RecordingWriter w;
    OPLL_sub s(&w, kOpll, 1);
    w.writeMasked(kOpll, 0x31, 0x50, 0, 0xFF); // instrument nibble must survive
    s.setLevel(15.0f);
    s.setVelocityGain(1.0f);
    // The low nibble is an attenuation: 0 at full velocity and 15 at zero velocity.
    EXPECT_EQ(w.reg(kOpll, 0x31), 0x50);
    s.setVelocityGain(0.0f);
    EXPECT_EQ(w.reg(kOpll, 0x31), 0x5F);
    // Out-of-range velocities still index inside the tables.
    s.setVelocityGain(std::nanf(""));
    s.setVelocityGain(7.0f);
    // The NaN call has no expected value of its own and only has to return; 7 must act like a gain
    // of 1.
    EXPECT_EQ(w.reg(kOpll, 0x31), 0x50);
}

TEST(SubControllerOpll, SharedInstrumentOnlyFromVoiceZero)
{
    RecordingWriter w;
    OPLL_sub voice0(&w, kOpll, 0), voice3(&w, kOpll, 3);
    w.writeMasked(kOpll, 0x00, 0xA0, 0, 0xFF);
    // Taken after the seeding write, so that only writes caused by setParam() can change the
    // count.
    const size_t before = w.log.size();
    const int32_t five = 5, one = 1, zero = 0, instrument = 7;
    voice3.setParam(4, &five);
    EXPECT_EQ(w.log.size(), before);
    voice0.setParam(4, &five);
    EXPECT_EQ(w.reg(kOpll, 0x00), 0xA5);
    voice0.setParam(2, &one); // sustained envelope: percussive bit cleared
    EXPECT_EQ(w.reg(kOpll, 0x00), 0x85);
    voice0.setParam(2, &zero);
    EXPECT_EQ(w.reg(kOpll, 0x00), 0xA5);
    voice3.setParam(28, &instrument); // every voice sets its own instrument
    EXPECT_EQ(w.reg(kOpll, 0x33), 0x70);
}

// Hi-hat and snare share register 0x37, the hi-hat in the high nibble and the snare in the low
// one. The snare's -3 gives attenuation 3, which has to survive both hi-hat writes: 0x03, then
// 0xF3.
TEST(SubControllerOpll, RhythmLevelWritesItsNibbleOnly)
{
    RecordingWriter w;
    OPLLHH_sub hh(&w, 0x02);
    OPLLSD_sub sd(&w, 0x02);
    sd.setRhythmLevel(1.0f, -3.0f);
    hh.setRhythmLevel(1.0f, 0.0f);
    EXPECT_EQ(w.reg(0x02, 0x37), 0x03);
    hh.setRhythmLevel(0.0f, 0.0f);
    EXPECT_EQ(w.reg(0x02, 0x37), 0xF3);
}

TEST(SubControllerOpl2, FmModulatorLevelIgnoresVelocity)
{
    RecordingWriter w;
    std::array<int32_t, 161> patch{};
    patch[6] = 40;
    OPL2_sub s(&w, kOpl2, 4, patch.data()); // operators 0x09 and 0x0C
    s.setLevel(15.0f);
    s.setVelocityGain(1.0f);
    const uint8_t mod = w.reg(kOpl2, 0x49);
    // The register holds attenuation, so a patch level of 40 is written as 23. The carrier alone
    // carries the velocity in this connection.
    EXPECT_EQ(mod, 63 - 40);
    EXPECT_EQ(w.reg(kOpl2, 0x4C), 0);
    s.setVelocityGain(0.2f);
    EXPECT_EQ(w.reg(kOpl2, 0x49), mod);
    EXPECT_GT(w.reg(kOpl2, 0x4C), 0);
    // Additive connection: both operators follow velocity.
    patch[25] = 1;
    patch[18] = 63;
    s.setParam(25, &patch[25]);
    EXPECT_EQ(w.reg(kOpl2, 0xC4) & 1, 1);
    // The gain of 0.2 is still in force, so switching the connection is enough to raise the
    // modulator's attenuation above 23.
    EXPECT_GT(w.reg(kOpl2, 0x49), mod);
}

TEST(SubControllerOpk, VoiceOffsetsKeyAndLevels)
{
    RecordingWriter w;
    std::array<int32_t, 161> patch{};
    patch[11] = 4;
    OPK_sub s(&w, kOpk, 3, &w.shadows[kOpk], patch.data()); // offset 5
    s.setLevel(15.0f);
    s.keyOn(1.0f);
    EXPECT_EQ(w.reg(kOpk, 0x17) & 0x80, 0x80);
    EXPECT_EQ(w.reg(kOpk, 0x45) & 0x0F, 0); // percussive emulation: held
    s.setVelocityGain(1.0f);
    EXPECT_EQ(w.reg(kOpk, 0x27), 0);   // op2 loudest
    EXPECT_EQ(w.reg(kOpk, 0x25), 255); // op1 with level 0 is silent
    s.keyOff();
    EXPECT_EQ(w.reg(kOpk, 0x17) & 0x80, 0);
    EXPECT_EQ(w.reg(kOpk, 0x45) & 0x0F, 15 - 4);
    // With patch[2] at 0 the nibble stayed 0 while the key was down and became 15 - 4 = 11 at
    // keyOff(). With patch[2] at 1, keyOn() writes the 11 itself.
    patch[2] = 1;
    s.keyOn(1.0f);
    EXPECT_EQ(w.reg(kOpk, 0x45) & 0x0F, 15 - 4);
    patch[6] = 63;
    s.setParam(6, &patch[6]);
    EXPECT_EQ(w.reg(kOpk, 0x25), 0);
}

TEST(SubControllerOpk, CoarseAndFixedPitch)
{
    RecordingWriter w;
    std::array<int32_t, 161> patch{};
    OPK_sub s(&w, kOpk, 0, &w.shadows[kOpk], patch.data());
    s.setFrequency(1200.0f); // 1200 -> 600 -> 300 at block 2
    EXPECT_EQ(w.reg(kOpk, 0x50), 2 * 32 + (300 >> 4));
    // Twelve semitones up is one octave, so the block goes from 2 to 3 and the F-number stays 300
    // = 0x12C. Its low nibble, 0xC, goes to the top of register 0x60 as 0xC0. The new patch value
    // counts from the next setFrequency() without a setParam() call.
    patch[152] = 12;
    s.setFrequency(1200.0f);
    EXPECT_EQ(w.reg(kOpk, 0x50), 3 * 32 + (300 >> 4));
    EXPECT_EQ(w.reg(kOpk, 0x60), (300 * 16) & 0xF0);
    // With this entry set, the second operator keeps its pitch whatever frequency is played: 100
    // and 5000 Hz must give the same byte.
    patch[157] = 1;
    s.setFrequency(100.0f);
    const uint8_t a = w.reg(kOpk, 0x52);
    s.setFrequency(5000.0f);
    EXPECT_EQ(w.reg(kOpk, 0x52), a);
}

TEST(SubControllerOpk, DrumsWriteOnlyWhenEnabled)
{
    RecordingWriter w;
    OPKDrum_sub tcy(&w, 0x62, 0, OPKDrum_sub::TopCymbal, false);
    tcy.setRhythmLevel(1.0f, 0.0f);
    tcy.trigger();
    tcy.keyOff();
    tcy.setLevel(-3.0f);
    EXPECT_TRUE(w.log.empty());

    OPKDrum_sub hh(&w, 0x62, 2, OPKDrum_sub::ClosedHiHat, true);
    hh.setPan(0.0f);
    // Drum 2 owns bit 2 of each nibble. The centre sets both, 0x44; a pan of 0.7 leaves only the
    // upper one, 0x40.
    EXPECT_EQ(w.reg(0x62, 0x01), 0x44);
    hh.setPan(0.7f);
    EXPECT_EQ(w.reg(0x62, 0x01), 0x40);
    hh.setRhythmLevel(1.0f, 0.0f);
    hh.trigger();
    EXPECT_EQ(w.reg(0x62, 0x82), 0x20); // type 2, not loud, full volume
    EXPECT_EQ(w.reg(0x62, 0x84), 0x04);
    OPKDrum_sub bd(&w, 0x62, 0, OPKDrum_sub::BassDrum, true);
    bd.setRhythmLevel(0.0f, 0.0f);
    bd.trigger();
    EXPECT_EQ(w.reg(0x62, 0x80), 0x8F);
    // The trigger register is shared by the drums, so the bass drum adds bit 0 and must keep the
    // hi-hat's bit 2.
    EXPECT_EQ(w.reg(0x62, 0x84), 0x05);
}
