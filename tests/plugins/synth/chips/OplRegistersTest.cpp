// OPL register decoding, pairing, options, reset and voice readback.
#include "OplTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

using namespace opltest;

namespace {

// Checks what register writes and options turn into inside each OPL variant. A test builds a chip
// with make, writes registers or sets options, and then reads the result from the decoded state
// (operators, channels, chip state) or from the register shadow through readRegister and
// readChannelVoice. Frames are rendered where a change needs the chip to run, as with key timing
// and counters, or where sound is the proof. Several tests carry state from one step to the next,
// so the order of their writes matters.
struct InfoCase {
    int32_t variant;
    const char* chip;
    const char* family;
    std::vector<double> clocks;
    // An index into clocks, not a frequency: for the YM3812, 1 picks 39375000 / 11, about 3.58
    // MHz.
    int64_t defaultClock;
    int64_t outputs;
    // Master clocks per output frame. 39375000 / 11 over 72 and 157500000 / 11 over 288 both come
    // to about 49716 Hz.
    int64_t divider;
};

TEST(OplRegisters, InfoPerVariant)
{
    const InfoCase cases[] = {
        {0, "YM3526", "OPL", {3000000.0, 39375000.0 / 11, 4000000.0}, 1, 1, 72},
        {1, "YM3812", "OPL2", {3000000.0, 39375000.0 / 11}, 1, 1, 72},
        {2, "YMF262", "OPL3", {157500000.0 / 11}, 0, 2, 288},
    };
    for (const InfoCase& c : cases) {
        SCOPED_TRACE(c.chip);
        auto emu = make(c.variant);
        const ChipInfo& info = *emu->getInfo();
        EXPECT_EQ(info.format, 1);
        EXPECT_EQ(info.inputCount, 0);
        EXPECT_STREQ(info.chipName, c.chip);
        EXPECT_STREQ(info.shortName, c.family);
        EXPECT_EQ(info.clocks, c.clocks);
        EXPECT_EQ(info.defaultClockIndex, c.defaultClock);
        EXPECT_EQ(info.outputCount, c.outputs);
        EXPECT_EQ(info.clockDivider, c.divider);
        EXPECT_TRUE(info.options.empty());
        // The gain is 1/4096, which turns a single full-level carrier, about 4084, into nearly
        // 1.0.
        for (float g : info.outputGains)
            EXPECT_EQ(g, 0.000244140625f);
    }
}

TEST(OplRegisters, UnknownVariantBuildsAYM3812)
{
#ifdef NDEBUG
    // Only builds without assertions reach the fallback; in the others the constructor stops the
    // process, which the branch below expects.
    for (int32_t v : {3, -1, 1000}) {
        OPLX_Emu emu(v);
        EXPECT_STREQ(emu.getInfo()->chipName, "YM3812");
        EXPECT_EQ(emu.chipState().variant, 1);
        EXPECT_EQ(emu.getInfo()->clockDivider, 72);
    }
#else
    EXPECT_DEATH(OPLX_Emu emu(3), "OPL variants");
#endif
}

TEST(OplRegisters, RegistersAbove0xFFChangeNothing)
{
    for (int32_t v : {kYM3526, kYM3812, kYMF262}) {
        SCOPED_TRACE(variantName(v));
        auto ref = make(v);
        auto emu = make(v);
        // Both chips get a sounding voice first, so that a stray write folded onto a low address,
        // such as 0x1B0 onto 0xB0, would have something to disturb.
        for (auto* e : {ref.get(), emu.get()})
            fullLevelCarrier(*e, 0);
        for (uint16_t r = 0x100; r <= 0x1FF; ++r)
            for (uint32_t port : {0u, 1u, 2u, 3u})
                emu->writeRegister(r, 0xFF, port);
        for (uint16_t r = 0; r <= 0xFF; ++r) {
            ASSERT_EQ(emu->readRegister(r, 0), ref->readRegister(r, 0)) << r;
            ASSERT_EQ(emu->readRegister(r, 1), ref->readRegister(r, 1)) << r;
        }
        const auto a = chiptest::render(*ref, 2000);
        const auto b = chiptest::render(*emu, 2000);
        EXPECT_EQ(a.data, b.data);
    }
}

TEST(OplRegisters, ResetClearsBothShadowBanks)
{
    auto emu = make(kYMF262);
    write(*emu, {{0x05, 1, 1}});
    for (uint16_t r = 0; r <= 0xFF; ++r) {
        emu->writeRegister(r, 0xA5, 0);
        emu->writeRegister(r, 0x5A, 1);
    }
    emu->reset();
    for (uint16_t r = 0; r <= 0xFF; ++r) {
        ASSERT_EQ(emu->readRegister(r, 0), 0) << r;
        ASSERT_EQ(emu->readRegister(r, 1), 0) << r;
    }
    // Reset must also undo what the writes were decoded into: the NEW flag, the four-operator
    // pairs and the channel's operator list.
    EXPECT_EQ(emu->chipState().opl3Mode, 0);
    EXPECT_EQ(emu->fourOpMask(), 0);
    EXPECT_EQ(emu->channel(0).operatorCount, 2u);
}

TEST(OplRegisters, PortOneWithoutNewLandsInBankZero)
{
    auto emu = make(kYMF262);
    write(*emu, {{0x05, 1, 1}, {0x40, 0x11, 1}, {0x05, 0, 1}});  // bank 1 holds 0x11
    EXPECT_EQ(emu->op(18).totalLevel, 0x11);
    // With NEW off, port 1 reaches bank 0, so operator 0 changes while operator 18, the first of
    // bank 1, keeps 0x11. Register 0x05 itself stays reachable through an odd port, or NEW could
    // not be set again below.
    write(*emu, {{0x40, 0x2A, 1}});
    EXPECT_EQ(emu->op(0).totalLevel, 0x2A);
    EXPECT_EQ(emu->op(18).totalLevel, 0x11);
    EXPECT_EQ(emu->readRegister(0x40, 0), 0x2A);
    EXPECT_EQ(emu->readRegister(0x40, 1), 0x11);
    // Any port value selects the bank by its lowest bit.
    write(*emu, {{0x05, 1, 3}, {0x41, 0x07, 3}});
    EXPECT_EQ(emu->op(19).totalLevel, 0x07);
    EXPECT_EQ(emu->readRegister(0x41, 1), 0x07);
}

TEST(OplRegisters, PairsSurviveClearingNew)
{
    auto emu = make(kYMF262);
    write(*emu, {{0x05, 1, 1}, {0x04, 0x01, 1}, {0x05, 0, 1}});
    EXPECT_EQ(emu->chipState().opl3Mode, 0);
    EXPECT_EQ(emu->fourOpMask(), 0x01);
    EXPECT_EQ(emu->channel(0).operatorCount, 4u);
    EXPECT_EQ(emu->channel(0).partner, &emu->channel(3));
    EXPECT_EQ(emu->channel(0).operators[2], &emu->op(6));
    EXPECT_EQ(emu->channel(0).operators[3], &emu->op(9));
    // The primary's F-number drives the secondary's operators (multiple 0: half).
    write(*emu, {{0xA0, 0x44, 0}, {0xB0, 0x12, 0}});
    // F-number 0x244 is 580 and the block is 4: 580 shifted left by 4 is 9280, halved is 4640, and
    // multiple 0 halves that to 2320. Channel 3's own pitch registers were never written.
    EXPECT_EQ(emu->op(6).phaseStep, 2320u);
    EXPECT_EQ(emu->op(9).phaseStep, 2320u);
}

TEST(OplRegisters, WaveformSelect)
{
    // YM3526: no waveform select at all.
    auto opl = make(kYM3526);
    write(*opl, {{0x01, 0x20, 0}, {0xE0, 0x03, 0}});
    EXPECT_EQ(opl->op(0).waveform, 0);
    // YM3812: needs 0x01 bit 5, and keeps the waveform after it is cleared.
    auto opl2 = make(kYM3812);
    write(*opl2, {{0xE0, 0x03, 0}});
    EXPECT_EQ(opl2->op(0).waveform, 0);
    write(*opl2, {{0x01, 0x20, 0}, {0xE0, 0x07, 0}, {0x01, 0x00, 0}});
    EXPECT_EQ(opl2->op(0).waveform, 3);
    // With the enable bit cleared, the write is not ignored: it sets waveform 0 in place of 3.
    write(*opl2, {{0xE0, 0x03, 0}});
    EXPECT_EQ(opl2->op(0).waveform, 0);
    // YMF262: two bits without NEW, three with it.
    auto opl3 = make(kYMF262);
    write(*opl3, {{0xE0, 0x07, 0}});
    EXPECT_EQ(opl3->op(0).waveform, 3);
    write(*opl3, {{0x05, 1, 1}, {0xE0, 0x07, 0}});
    EXPECT_EQ(opl3->op(0).waveform, 7);
}

TEST(OplRegisters, KeyOnTiming)
{
    // Envelopes of channel 0's modulator and carrier (both AR 15) after 1 and 2 frames:
    // the YM3812 keys the modulator one frame after the carrier.
    struct Case {
        int32_t variant;
        int32_t mod1, car1, mod2;
    };
    for (const Case& c : {Case {kYM3812, 511, 0, 0}, Case {kYM3526, 511, 0, 0}, Case {kYMF262, 0, 0, 0}}) {
        SCOPED_TRACE(variantName(c.variant));
        auto emu = make(c.variant);
        chiptest::write(*emu, {{0x20, 0x21}, {0x23, 0x21}, {0x60, 0xF0}, {0x63, 0xF0}, {0xA0, 0x44}, {0xB0, 0x32}});
        EXPECT_EQ(emu->op(3).egState, 1);
        chiptest::render(*emu, 1);
        // 511 is silence and 0 full level; an operator with attack rate 15 gets there in the one
        // frame in which its key is seen.
        EXPECT_EQ(emu->op(0).envelope, c.mod1);
        EXPECT_EQ(emu->op(3).envelope, c.car1);
        chiptest::render(*emu, 1);
        EXPECT_EQ(emu->op(0).envelope, c.mod2);
    }
}

TEST(OplRegisters, PowerOnCounters)
{
    auto opl2 = make(kYM3812);
    // The shift drops the counter's low six bits, so the test fixes only the part above them.
    EXPECT_EQ(opl2->chipState().tremoloCounter >> 6, 198);
    EXPECT_EQ((opl2->chipState().vibratoCounter >> 10) & 7, 4);
    EXPECT_EQ(opl2->chipState().noise, 0x7FFFFFu);
    EXPECT_EQ(opl2->chipState().envelopeClock, 1u);  // seen by the first frame
    chiptest::render(*opl2, 1);
    EXPECT_EQ(opl2->chipState().envelopeClock, 2u);
    auto opl3 = make(kYMF262);
    EXPECT_EQ(opl3->chipState().envelopeClock, 0xFFFFu);
    EXPECT_EQ(opl3->chipState().tremoloCounter, 0);
    chiptest::render(*opl3, 1);
    // The clock passes 0xFFFF without wrapping, so it must be held in more than 16 bits.
    EXPECT_EQ(opl3->chipState().envelopeClock, 0x10000u);
}

TEST(OplRegisters, SoloAndMuteOptions)
{
    auto emu = make(kYM3812);
    emu->setParam(2, 1.0f);
    emu->setParam(16, 1.0f);  // solo channel 0
    EXPECT_EQ(emu->channel(0).muted, 0);
    for (unsigned c = 1; c < 9; ++c)
        EXPECT_EQ(emu->channel(c).muted, 1) << c;
    EXPECT_EQ(emu->chipState().drumsBlocked, 1);
    // Lifting the solo brings back the mutes set earlier, so channel 2 is silent again: solo
    // overrides the mute options but does not erase them.
    emu->setParam(16, 0.0f);
    for (unsigned c = 0; c < 9; ++c)
        EXPECT_EQ(emu->channel(c).muted, c == 2 ? 1 : 0) << c;
    EXPECT_EQ(emu->chipState().drumsBlocked, 0);
    emu->setParam(9, 0.5f);
    EXPECT_EQ(emu->chipState().drumsBlocked, 1);
    // Option 25 is the drums' solo, 16 + 9. The drum mute of option 9 is still on, and solo wins
    // over it.
    emu->setParam(25, 1.0f);  // solo drums: every channel muted, drums free
    EXPECT_EQ(emu->chipState().drumsBlocked, 0);
    EXPECT_EQ(emu->channel(2).muted, 1);
    EXPECT_EQ(emu->channel(0).muted, 1);
}

TEST(OplRegisters, DacModeOptionTakesOnlyRepresentableValues)
{
    auto emu = make(kYM3812);
    emu->setParam(11, 3.9f);
    EXPECT_EQ(emu->chipState().dacMode, 3);
    // Fractions are cut toward zero: 3.9 gave 3, and -1.5 gives -1 where rounding down would give
    // -2.
    emu->setParam(11, -1.5f);
    EXPECT_EQ(emu->chipState().dacMode, -1);
    // Converting these to a 32-bit integer is undefined in C++, so the option must reject them and
    // keep -1. 2147483648 is one above the largest such integer.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity(), 2147483648.0f, -3e9f}) {
        emu->setParam(11, bad);
        EXPECT_EQ(emu->chipState().dacMode, -1) << bad;
    }
}

TEST(OplRegisters, RhythmKeysAndBlockedDrums)
{
    auto emu = make(kYM3812);
    // 0x30 is the rhythm bit 0x20 plus the bass drum key 0x10, which keys both operators of
    // channel 6, 12 and 15.
    write(*emu, {{0xBD, 0x30, 0}});
    EXPECT_EQ(emu->chipState().rhythmMode, 1);
    EXPECT_EQ(emu->op(12).egKey, 1);
    EXPECT_EQ(emu->op(15).egKey, 1);
    EXPECT_EQ(emu->op(12).egState, 1);  // no deferral in rhythm mode
    write(*emu, {{0xBD, 0x00, 0}});
    // The write that leaves rhythm mode brings back the YM3812's late modulator key, so the change
    // on operator 12 is marked as deferred.
    EXPECT_EQ(emu->op(12).keyDeferred, 1);

    auto blocked = make(kYM3812);
    blocked->setParam(9, 1.0f);
    write(*blocked, {{0xBD, 0xF0, 0}});
    // Blocking stops the drum keys and the two depth bits, 0xC0, in this write, but the rhythm bit
    // still counts.
    EXPECT_EQ(blocked->chipState().rhythmMode, 1);
    EXPECT_EQ(blocked->op(12).egKey, 0);
    EXPECT_EQ(blocked->op(15).egKey, 0);
    EXPECT_EQ(blocked->chipState().deepVibrato, 0);  // the whole write is dropped
    EXPECT_EQ(blocked->chipState().deepTremolo, 0);

    // A drum keyed before blocking is released by the next clearing write.
    auto late = make(kYM3812);
    write(*late, {{0xBD, 0x30, 0}});
    late->setParam(9, 1.0f);
    write(*late, {{0xBD, 0x00, 0}});
    EXPECT_EQ(late->op(15).egKey, 0);
    EXPECT_EQ(late->chipState().rhythmMode, 0);
}

TEST(OplRegisters, ReadChannelVoiceAndOpllConversion)
{
    auto emu = make(kYM3812);
    const uint8_t voice[11] = {0x21, 0x32, 0x8A, 0x4F, 0xF1, 0xE2, 0x13, 0x24, 0x03, 0x02, 0x0B};
    // Channel 8: modulator slot 18, carrier slot 21.
    write(*emu, {{0x32, voice[0], 0}, {0x35, voice[1], 0}, {0x52, voice[2], 0}, {0x55, voice[3], 0},
                 {0x72, voice[4], 0}, {0x75, voice[5], 0}, {0x92, voice[6], 0}, {0x95, voice[7], 0},
                 {0xF2, voice[8], 0}, {0xF5, voice[9], 0}, {0xC8, voice[10], 0}});
    std::array<uint8_t, 11> got {};
    EXPECT_EQ(emu->readChannelVoice(got.data(), 8), 1);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), voice));
    std::array<uint8_t, 11> untouched;
    untouched.fill(0xEE);
    // The YM3812 has channels 0 to 8. A refused channel returns 0 and writes nothing; the largest
    // value catches index arithmetic that wraps.
    for (uint32_t c : {9u, 17u, 0xFFFFFFFFu})
        EXPECT_EQ(emu->readChannelVoice(untouched.data(), c), 0);
    EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](uint8_t b) { return b == 0xEE; }));

    struct Conversion {
        std::array<uint8_t, 11> voice;
        std::array<uint8_t, 8> patch;
        uint8_t extra, level;
    };
    // In the second row 0xBF gives key scale bits 0x80 and level 0x3F; carrier waveform bit 0 adds
    // 0x10 and feedback 0x0E >> 1 adds 7, so patch byte 3 is 0x97.
    const Conversion table[] = {
        // KSL 01 + waveform bits 0 (carrier 0, modulator 1) + feedback 5; connection,
        // modulator wave bit 1 and carrier wave bit 1 in the extra byte.
        {{0x21, 0x32, 0x8A, 0x4F, 0xF1, 0xE2, 0x13, 0x24, 0x03, 0x02, 0x0B},
         {0x21, 0x32, 0x8A, 0x4D, 0xF1, 0xE2, 0x13, 0x24},
         0x07,
         0x0F},
        {{0, 0, 0, 0xBF, 0, 0, 0, 0, 0x00, 0x01, 0x0E}, {0, 0, 0, 0x97, 0, 0, 0, 0}, 0x00, 0x3F},
    };
    for (const Conversion& c : table) {
        std::array<uint8_t, 8> patch {};
        uint8_t extra = 0xEE, level = 0xEE;
        OPLX_voiceToOpllPatch(c.voice.data(), patch.data(), &extra, &level);
        EXPECT_EQ(patch, c.patch);
        EXPECT_EQ(extra, c.extra);
        EXPECT_EQ(level, c.level);
    }
}

// The OPL2 bank of Debian's alsa-tools: 128 records of 52 bytes, voice bytes at 36.
TEST(OplRegisters, EveryStdSbVoiceLoadsPlaysAndReadsBack)
{
    std::ifstream in("/usr/share/sounds/opl3/std.sb", std::ios::binary);
    ASSERT_TRUE(in) << "std.sb missing: install alsa-tools (tools/install-deps)";
    const std::vector<uint8_t> bank((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The size check keeps the offsets below inside the file: the last voice starts at 52 * 127 +
    // 36 = 6640 and ends before 6656.
    ASSERT_EQ(bank.size(), 128u * 52u);
    auto emu = make(kYM3812);
    for (size_t i = 0; i < 128; ++i) {
        SCOPED_TRACE(i);
        const uint8_t* v = bank.data() + 52 * i + 36;
        emu->reset();
        // 0x01 comes first because the waveform bytes are taken only with its bit 5 set, and 0xB0
        // last because it keys the finished voice.
        write(*emu, {{0x01, 0x20, 0}, {0x20, v[0], 0}, {0x23, v[1], 0}, {0x40, v[2], 0}, {0x43, v[3], 0},
                     {0x60, v[4], 0}, {0x63, v[5], 0}, {0x80, v[6], 0}, {0x83, v[7], 0}, {0xE0, v[8], 0},
                     {0xE3, v[9], 0}, {0xC0, v[10], 0}, {0xA0, 0x44, 0}, {0xB0, 0x32, 0}});
        const auto b = chiptest::render(*emu, 2000);
        EXPECT_TRUE(std::any_of(b.data[0].begin(), b.data[0].end(), [](int32_t s) { return s != 0; }));
        std::array<uint8_t, 11> got {};
        ASSERT_EQ(emu->readChannelVoice(got.data(), 0), 1);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), v));
    }
}

} // namespace
