// The chip socket: chip selection, the OPL sample-and-hold, routing of every family,
// channel patches, bad input, and a seeded random script over all chips and codes.
#include "OPLLEmu.h"
#include "PsgTestSupport.h"
#include "ay/AYEmu.h"
#include "opl/OPLXEmu.h"
#include "socket/DaskellEmu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <set>

namespace {

using namespace psgtest;

// These codes tell writeRegister, readRegister and selected which family is meant. The two OPL3
// codes are the two banks of one chip: a write through kOPL3b changes how a channel set up through
// kOPL3a behaves. Codes from 7 up belong to no family.
constexpr uint32_t kOPLL = 0, kOPL2 = 1, kOPL3a = 2, kOPL3b = 3, kAY = 4, kDCSG = 5, kOPK = 6;

// Writes go out in list order, which matters where one register appears more than once, as with
// the DCSG's command bytes or the drum key-on.
void w(Daskell_emu& s, uint32_t code, std::initializer_list<std::pair<uint16_t, uint8_t>> regs)
{
    for (const auto& [r, v] : regs)
        s.writeRegister(r, v, code);
}

// A held sine on OPL channel 0 (bank 0 of the OPL3: both outputs).
const std::initializer_list<std::pair<uint16_t, uint8_t>> kOplTone = {
    {0x20, 0x01}, {0x23, 0x21}, {0x40, 0x3F}, {0x43, 0x00}, {0x60, 0x00}, {0x63, 0xF0},
    {0x83, 0x00}, {0xC0, 0x30}, {0xA0, 0x44}, {0xB0, 0x32}};
// OPLL channel 0 plays the sine patch; the drums on channels 6-8.
void opllTone(Daskell_emu& s)
{
    const auto& p = chiptest::kSinePatch;
    for (uint16_t i = 0; i < 8; ++i)
        s.writeRegister(i, p[i], kOPLL);
    // 0x30 = 0x00 picks instrument 0, the user patch just loaded, at no attenuation. 0x20 comes
    // last because its bit 4 keys the note: 0x19 is key on, block 4 and the top F-number bit,
    // giving F-number 0x122.
    w(s, kOPLL, {{0x30, 0x00}, {0x10, 0x22}, {0x20, 0x19}});
}
void opllDrums(Daskell_emu& s)
{
    // Pitches are set first. 0x0E is then written twice: 0x20 turns rhythm mode on with no drum
    // keyed, and 0x3F raises all five drum bits, so each drum sees a fresh key-on.
    w(s, kOPLL, {{0x16, 0x20}, {0x17, 0x50}, {0x18, 0xC0}, {0x26, 0x05}, {0x27, 0x05}, {0x28, 0x05},
                 {0x0E, 0x20}, {0x0E, 0x3F}});
}
// OPK voice 0 on the first output, voice 1 on the second.
void opkTones(Daskell_emu& s)
{
    for (uint16_t v = 0; v < 2; ++v) {
        // A voice's carrier registers sit two above its modulator's: voice 1 uses 0x21 for the
        // modulator and 0x23 for the carrier.
        const uint16_t m = v, c = static_cast<uint16_t>(v + 2);
        w(s, kOPK, {{static_cast<uint16_t>(0x70 + v), static_cast<uint8_t>(v == 0 ? 0x20 : 0x40)},
                    {static_cast<uint16_t>(0x20 + m), 0xFF}, {static_cast<uint16_t>(0x20 + c), 0x00},
                    {static_cast<uint16_t>(0x30 + c), 0xF0}, {static_cast<uint16_t>(0x40 + c), 0xF0},
                    {static_cast<uint16_t>(0x50 + c), 0x90}, {static_cast<uint16_t>(0x10 + c), 0x81}});
    }
}
// AY channel A at a constant level: 510 x 4 on buffer 3.
void ayConstant(Daskell_emu& s) { w(s, kAY, {{7, 0x3F}, {8, 15}}); }

// One non-zero sample is enough, so a constant level counts as sounding too. This relies on the
// buffers having been zero before the render.
std::set<unsigned> soundingBuffers(const chiptest::Buffers& b)
{
    std::set<unsigned> out;
    for (unsigned i = 0; i < 4; ++i)
        if (!allOf(b.data[i], 0))
            out.insert(i);
    return out;
}

// GoogleTest builds a new fixture for each test, so selections and registers do not leak from one
// to the next. A failed ASSERT in SetUp keeps the test body from running.
struct SocketFixture : ::testing::Test {
    Daskell_emu socket;
    void SetUp() override { ASSERT_EQ(socket.initialize(4096, nullptr, 0), 1); }
};

TEST_F(SocketFixture, SelectionTable)
{
    struct Case {
        float value;
        std::set<uint32_t> selected;
    };
    // A value has to match exactly: 2.9 is not rounded to 3. NaN, infinity and ±3e9 do not fit a
    // 32-bit integer, and converting them to one is undefined in C++, so they must be turned away
    // as floats.
    const Case cases[] = {
        {-1.0f, {kDCSG}}, {3.0f, {kOPLL}},  {10.0f, {kOPL2}}, {11.0f, {kOPL2}}, {12.0f, {kOPL2}},
        {14.0f, {kOPL3a}}, {30.0f, {kAY}}, {59.0f, {kOPK}},   {2.9f, {}},       {4.0f, {}},
        {std::numeric_limits<float>::quiet_NaN(), {}},       {std::numeric_limits<float>::infinity(), {}},
        {3e9f, {}},       {-3e9f, {}},
    };
    for (const Case& c : cases) {
        // Selections accumulate, so without the reset a chip from an earlier row would still be
        // selected in the next.
        socket.reset();
        socket.setParam(12, c.value);
        for (uint32_t code : {kOPLL, kOPL2, kOPL3a, kAY, kDCSG, kOPK})
            EXPECT_EQ(socket.selected(code), c.selected.count(code) == 1) << "value " << c.value << " code " << code;
    }
    // 10 and 11 both select the OPL2 and differ in the state they leave: register 0x01 reads 0x20
    // (waveform select on) after 10 and 0 after 11. Selecting 14 leaves the OPL3 with the mode bit
    // in 0x05 of its second bank already set.
    socket.setParam(12, 10.0f);
    EXPECT_EQ(socket.readRegister(0x01, kOPL2), 0x20);
    socket.setParam(12, 11.0f);
    EXPECT_EQ(socket.readRegister(0x01, kOPL2), 0x00);
    socket.setParam(12, 14.0f);
    EXPECT_EQ(socket.readRegister(0x05, kOPL3b), 1);

    // Selections accumulate: the FM group is replaced, the PSGs and the OPL3 add.
    socket.reset();
    for (float v : {3.0f, 14.0f, 30.0f, -1.0f})
        socket.setParam(12, v);
    EXPECT_TRUE(socket.selected(kOPLL) && socket.selected(kOPL3a) && socket.selected(kAY) && socket.selected(kDCSG));
    socket.setParam(12, 59.0f);
    EXPECT_TRUE(socket.selected(kOPK) && !socket.selected(kOPLL) && !socket.selected(kOPL3a));
}

// The OPL2 samples a standalone YM3812 makes from the same writes.
std::vector<int32_t> referenceOpl2(size_t samples)
{
    // Variant 1 is the YM3812. The writes before the tone match the waveform-select state that
    // selecting 10 gives the socket's OPL2. The chip makes one sample per frame here, so entry k
    // is what the socket should output for frames 18k to 18k + 17.
    OPLX_Emu ref(1);
    ref.initialize(4096, nullptr, 0);
    ref.writeRegister(0x05, 0, 1);
    ref.writeRegister(0x01, 0x20, 0);
    for (const auto& [r, v] : kOplTone)
        ref.writeRegister(r, v, 0);
    chiptest::Buffers b(samples);
    ref.render(b.ptr, samples);
    return b.data[0];
}

TEST_F(SocketFixture, OplSamplesAreHeldForEighteenFrames)
{
    socket.reset();
    socket.setParam(12, 10.0f);
    w(socket, kOPL2, kOplTone);
    const auto ref = referenceOpl2(200);
    // Guards against a silent reference, with which the comparison below would pass without
    // proving anything.
    ASSERT_FALSE(allOf(ref, 0));

    std::vector<int32_t> out;
    // Appends each span to one long signal, so the final check sees the joins between render calls
    // as well. OPL lands on buffer 3 by default.
    auto renderSpan = [&](size_t n) {
        chiptest::Buffers b(n);
        socket.render(b.ptr, n);
        out.insert(out.end(), b.data[3].begin(), b.data[3].end());
    };
    renderSpan(36);  // samples 0 and 1, sample 2 held for the next 18 frames
    EXPECT_EQ(socket.heldOplFrames(), 18u);
    renderSpan(8);
    EXPECT_EQ(socket.heldOplFrames(), 10u);
    renderSpan(5);
    EXPECT_EQ(socket.heldOplFrames(), 5u);
    // The spans are picked around the hold. After 49 frames, 5 more end it exactly at 54; 1 and 17
    // split the next hold; 18 covers a whole one and 19 runs one over. The 0 must not use up a
    // held frame. The total is 912 frames, so ref is read up to entry 50.
    for (size_t n : {5, 1, 17, 18, 19, 100, 0, 3, 700})
        renderSpan(n);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], ref[i / 18]) << "frame " << i;
}

TEST_F(SocketFixture, PsgAndFmSoundTogetherAndAyWinsOverDcsg)
{
    socket.setParam(12, 30.0f);
    socket.setParam(12, -1.0f);
    ayConstant(socket);
    w(socket, kDCSG, {{0, 0x90}, {0, 0x81}});  // DCSG tone 0 loud: must not sound
    auto b = chiptest::render(socket, 256);
    // 2040 is the AY's level alone (510 x 4), so an exact match on every frame shows the DCSG adds
    // nothing.
    EXPECT_TRUE(allOf(b.data[3], 2040));
    EXPECT_EQ(soundingBuffers(b), std::set<unsigned> {3});

    socket.setParam(12, 10.0f);  // OPL2 on buffer 3 as well: both sound
    w(socket, kOPL2, kOplTone);
    const auto ref = referenceOpl2(30);
    b = chiptest::render(socket, 18 * 30);
    // The two families are summed. The hold starts when the OPL2 is selected: the 256 frames
    // rendered before, not a multiple of 18, do not shift it.
    for (size_t i = 0; i < b.data[3].size(); ++i)
        ASSERT_EQ(b.data[3][i], 2040 + ref[i / 18]) << i;

    // Nothing selected: the caller's buffers stay as they were.
    socket.reset();
    // The fill of 9 tells a buffer left alone from one that was cleared.
    chiptest::Buffers untouched(300, 9);
    socket.render(untouched.ptr, 300);
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_TRUE(allOf(untouched.data[i], 9));
}

// A family at another clock is the whole chip run at that clock: at twice the
// socket's clock every frame is the chip's every other frame (tones, noise and
// envelopes alike), at half it every other frame is each of the chip's; 1 renders
// as without the option. Renders cross the socket's 4096-frame chunks.
TEST(SocketSongClocks, AFamilyRunsWholeAtItsOwnClock)
{
    // The option is the parameter number that sets the clock ratio: 40 for the PSG cases, 41 for
    // the FM ones.
    struct Case {
        const char* what;
        float select;
        uint64_t option;
        void (*setUp)(Daskell_emu&);
    } cases[] = {
        {"AY tone, noise and envelope", 30.0f, 40,
         [](Daskell_emu& s) {
             // Mixer value 0x36 has tone and noise on for channel A only, as its bits are active
             // low. B holds constant level 12, and C follows the repeating envelope through bit 4
             // of its level register, so one signal exercises all three generators.
             w(s, kAY, {{0, 100}, {1, 0}, {6, 5}, {7, 0x36}, {8, 15}, {9, 12}, {10, 0x10}, {11, 0x20}, {12, 0},
                        {13, 0x0E}});
         }},
        {"DCSG tone and noise", -1.0f, 40,
         [](Daskell_emu& s) { w(s, kDCSG, {{0, 0x84}, {0, 0x06}, {0, 0x90}, {0, 0xE4}, {0, 0xF2}}); }},
        {"OPLL", 3.0f, 41, opllTone},
        {"OPL2", 10.0f, 41, [](Daskell_emu& s) { w(s, kOPL2, kOplTone); }},
    };
    constexpr size_t kFrames = 3000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Ratio 0 means the option is never set, which gives the baseline. Otherwise it is set
        // after the chip is selected and before its registers are written.
        auto made = [&](float ratio) {
            auto s = std::make_unique<Daskell_emu>();
            EXPECT_EQ(s->initialize(4096, nullptr, 0), 1);
            s->setParam(12, c.select);
            if (ratio != 0.0f)
                s->setParam(c.option, ratio);
            c.setUp(*s);
            return s;
        };
        const auto own = chiptest::render(*made(0.0f), 2 * kFrames + 2);
        EXPECT_EQ(chiptest::render(*made(1.0f), 2 * kFrames + 2).data, own.data);
        const auto twice = chiptest::render(*made(2.0f), kFrames);
        const auto half = chiptest::render(*made(0.5f), 2 * kFrames);
        bool sounds = false;
        for (unsigned o = 0; o < 4; ++o) {
            // The rescaled output lags by one frame: frame 1 equals the chip's frame 0, frame 2
            // its frame 2, frame 3 its frame 4. Frame 0 has no counterpart and is skipped.
            for (size_t i = 1; i < kFrames; ++i)
                ASSERT_EQ(twice.data[o][i], own.data[o][2 * i - 2]) << "buffer " << o << " frame " << i;
            // At half clock the lag is two chip frames, so frame 4 equals the chip's frame 0 and
            // frame 6 its frame 1. Starting at j = 2 keeps j - 2 from wrapping around; odd frames
            // are not compared.
            for (size_t j = 2; j < kFrames; ++j)
                ASSERT_EQ(half.data[o][2 * j], own.data[o][j - 2]) << "buffer " << o << " frame " << 2 * j;
            // Asks for a changing signal, since two constant outputs would match at any clock. One
            // buffer is enough, as a family need not reach all four.
            sounds = sounds || !allOf(own.data[o], own.data[o][0]);
        }
        EXPECT_TRUE(sounds);
    }
}

TEST(SocketRouting, EveryFamilyLandsOnItsBuffers)
{
    struct Routing {
        uint64_t channel, opkFirst, opkSecond;
        int64_t rhythm;  // -1: left at its default (1)
    };
    // The first two rows leave the rhythm output at its default, the others move it. The last row
    // also swaps the two OPK outputs.
    const Routing routings[] = {{0, 0, 1, -1}, {1, 0, 1, -1}, {2, 2, 3, 2}, {3, 3, 2, 2}};
    for (const Routing& r : routings) {
        const unsigned rhythm = r.rhythm < 0 ? 1u : static_cast<unsigned>(r.rhythm);
        auto run = [&](float select, void (*sound)(Daskell_emu&)) {
            Daskell_emu s;
            s.initialize(1024, nullptr, 0);
            s.setOutputChannels(r.channel, r.opkFirst, r.opkSecond);
            if (r.rhythm >= 0)
                s.setRhythmOutputChannel(static_cast<uint64_t>(r.rhythm));
            s.setParam(12, select);
            sound(s);
            // takeWrittenOutputs returns the mask and clears it. This call drops marks from before
            // the render, the next one gets the render's own, and the third must therefore read 0.
            s.takeWrittenOutputs();
            const std::set<unsigned> sounding = soundingBuffers(chiptest::render(s, 6000));
            // The plug-in takes unmarked outputs as silent without reading them.
            const uint32_t written = s.takeWrittenOutputs();
            // Checked in one direction only: a sounding buffer must be marked, but a marked one
            // may be silent.
            for (unsigned i : sounding)
                EXPECT_NE(written & (1u << i), 0u) << "buffer " << i << " select " << select;
            EXPECT_EQ(s.takeWrittenOutputs(), 0u);
            return sounding;
        };
        const std::string where = "routing " + std::to_string(r.channel);
        const unsigned ch = static_cast<unsigned>(r.channel);
        EXPECT_EQ(run(3, opllTone), std::set<unsigned> {ch}) << where;
        EXPECT_EQ(run(3, opllDrums), std::set<unsigned> {rhythm}) << where;
        EXPECT_EQ(run(10, [](Daskell_emu& s) { w(s, kOPL2, kOplTone); }), std::set<unsigned> {ch}) << where;
        // The OPL3 and the AY are expected on the same buffers in every row, because the routing
        // calls do not move them.
        EXPECT_EQ(run(14, [](Daskell_emu& s) { w(s, kOPL3a, kOplTone); }), (std::set<unsigned> {2, 3})) << where;
        EXPECT_EQ(run(59, opkTones), (std::set<unsigned> {static_cast<unsigned>(r.opkFirst),
                                                          static_cast<unsigned>(r.opkSecond)}))
            << where;
        EXPECT_EQ(run(30, ayConstant), std::set<unsigned> {3}) << where;
    }
    // Indices beyond the four outputs are ignored.
    Daskell_emu s;
    s.initialize(1024, nullptr, 0);
    // 9 is out of range, so the OPL2 stays on its default buffer 3.
    s.setOutputChannels(9, 7, 1);
    s.setRhythmOutputChannel(4);
    s.setParam(12, 10.0f);
    w(s, kOPL2, kOplTone);
    EXPECT_EQ(soundingBuffers(chiptest::render(s, 600)), std::set<unsigned> {3});
}

TEST_F(SocketFixture, ChannelPatches)
{
    uint8_t patch[8], extra, level;
    // 0xAA is a marker that shows whether a refused call wrote to any of the three outputs. A
    // refusal leaves it standing, so the calls up to the first successful read share one prefill.
    auto prefill = [&] {
        std::memset(patch, 0xAA, sizeof patch);
        extra = level = 0xAA;
    };
    auto untouched = [&] {
        return std::all_of(patch, patch + 8, [](uint8_t b) { return b == 0xAA; }) && extra == 0xAA && level == 0xAA;
    };
    prefill();
    socket.getChannelPatch(0, patch, &extra, &level);  // nothing selected
    EXPECT_TRUE(untouched());

    socket.setParam(12, 14.0f);
    w(socket, kOPL3b, {{0x04, 0x04}});  // channel 2 is a four-operator channel
    // Channel 2 uses operator slots 2 and 5, hence 0x22 and 0xE2 for the modulator and 0x25, 0x45
    // and 0xE5 for the carrier.
    w(socket, kOPL3a, {{0x22, 0x21}, {0x25, 0x01}, {0x45, 0x12}, {0xE2, 0x06}, {0xE5, 0x02}});
    socket.getChannelPatch(2, patch, &extra, &level);
    EXPECT_TRUE(untouched());
    socket.getChannelPatch(9, patch, &extra, &level);
    EXPECT_TRUE(untouched());
    // Clearing the four-operator bit is all it takes: the registers written before are kept, and
    // the channel now reads back.
    w(socket, kOPL3b, {{0x04, 0x00}});
    socket.getChannelPatch(2, patch, &extra, &level);
    EXPECT_EQ(patch[0], 0x21);
    EXPECT_EQ(level, 0x12);
    EXPECT_EQ(extra, 0x04);  // modulator waveform 6 reads as 1, carrier 2 keeps bit 1

    socket.reset();
    socket.setParam(12, 3.0f);
    prefill();
    socket.getChannelPatch(9, patch, &extra, &level);
    EXPECT_TRUE(untouched());
    socket.getChannelPatch(0, patch, &extra, &level);
    EXPECT_EQ(extra, 0);
    EXPECT_EQ(level, 0);

    socket.reset();
    socket.setParam(12, 59.0f);
    prefill();
    socket.getChannelPatch(8, patch, &extra, &level);
    EXPECT_TRUE(untouched());
    // 0x22 is voice 0's carrier and 0x71 belongs to voice 1, so each of the next two reads checks
    // a different channel.
    w(socket, kOPK, {{0x22, 0x40}, {0x71, 0x05}});
    socket.getChannelPatch(0, patch, &extra, &level);
    EXPECT_EQ(level, 0x10);  // carrier TL 0x40 >> 2
    socket.getChannelPatch(1, patch, &extra, &level);
    EXPECT_EQ(patch[3] & 7, 5);  // feedback
}

TEST(SocketBadInput, RefusesQuietly)
{
    // Unknown codes change nothing and read as 0.
    Daskell_emu a, b;
    // a and b get identical setups; only a then receives the stray writes, so any difference
    // between their renders comes from those.
    for (Daskell_emu* s : {&a, &b}) {
        s->initialize(512, nullptr, 0);
        s->setParam(12, 3.0f);
        s->setParam(12, 30.0f);
        opllTone(*s);
        ayConstant(*s);
    }
    for (uint32_t code = 7; code < 256; ++code)
        for (uint16_t reg = 0; reg < 0x120; reg += 7)
            a.writeRegister(reg, static_cast<uint8_t>(reg * 13 + code), code);
    EXPECT_EQ(a.readRegister(0x10, 7), 0);
    EXPECT_EQ(a.readRegister(0x10, 255), 0);
    // The value opllTone wrote is still there, which also shows that the zeros above come from the
    // unknown codes and not from reads failing altogether.
    EXPECT_EQ(a.readRegister(0x10, kOPLL), 0x22);
    const auto ra = chiptest::render(a, 2000), rb = chiptest::render(b, 2000);
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(ra.data[i], rb.data[i]);

    // Clock 99 is refused and the earlier choice of 2 stays.
    a.selectClock(2, 48000.0);
    a.selectClock(99, 48000.0);
    EXPECT_EQ(a.selectedClock(), 2u);

    // 0 frames; beyond maxFrames in chunks (with the OPL hold across chunk edges).
    Daskell_emu small, large;
    small.initialize(64, nullptr, 0);
    large.initialize(4096, nullptr, 0);
    for (Daskell_emu* s : {&small, &large}) {
        s->setParam(12, 10.0f);
        s->setParam(12, 30.0f);
        w(*s, kOPL2, kOplTone);
        w(*s, kAY, {{7, 0x3E}, {8, 15}, {0, 40}});
    }
    chiptest::Buffers untouched(8, 3);
    small.render(untouched.ptr, 0);
    EXPECT_TRUE(allOf(untouched.data[3], 3));
    // small renders the 1064 frames as 16 chunks of 64 and one of 40. Since 64 is not a multiple
    // of 18, holds straddle the edges: the first, at frame 64, falls inside the hold covering
    // frames 54 to 71.
    const auto rs = chiptest::render(small, 64 + 1000), rl = chiptest::render(large, 64 + 1000);
    EXPECT_EQ(rs.data[3], rl.data[3]);

    // Before initialize, and after a length that cannot be had: nothing renders.
    Daskell_emu fresh;
    fresh.setParam(12, 30.0f);
    fresh.writeRegister(8, 15, kAY);
    fresh.render(untouched.ptr, 8);
    EXPECT_TRUE(allOf(untouched.data[3], 3));
    int result = -1;
    // An impossible length must come back as 0, not as an exception. Starting result at -1 shows
    // that the 0 came from the call.
    EXPECT_NO_THROW(result = large.initialize(uint64_t {1} << 40, nullptr, 0));
    EXPECT_EQ(result, 0);
    large.render(untouched.ptr, 8);
    EXPECT_TRUE(allOf(untouched.data[3], 3));
    EXPECT_EQ(large.initialize(128, nullptr, 0), 1);  // and it recovers
    // The chip is not selected again, so the expected 2040 also shows that the AY selection
    // outlasts both the failed and the successful initialize.
    ayConstant(large);
    EXPECT_TRUE(allOf(chiptest::render(large, 8).data[3], 2040));
}

TEST(SocketBadInput, SeededRandomScriptOverEveryChipAndCode)
{
    std::mt19937 rng(20240611);
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    // Order matters: the first eight entries select a chip and the last five select nothing.
    // pick(13) draws from all of them, pick(8) from the valid ones only.
    const float odd[] = {-1.0f, 3.0f, 10.0f, 11.0f, 12.0f, 14.0f, 30.0f, 59.0f, 2.9f, -7.5f, 1e12f,
                         std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()};
    Daskell_emu s;
    // The limit of 300 is below the 699 frames a step may ask for, so many renders run in chunks.
    s.initialize(300, nullptr, 0);
    chiptest::Buffers b(700);
    uint8_t patch[8], extra, level;
    for (int step = 0; step < 6000; ++step) {
        switch (pick(10)) {
        case 0: case 1: case 2: case 3:
            // About eight writes in ten use a real family code; the rest draw from all 256.
            // Registers go up to 0x1FF, past what eight bits hold.
            s.writeRegister(static_cast<uint16_t>(pick(0x200)), static_cast<uint8_t>(pick(256)),
                            pick(10) < 8 ? pick(7) : pick(256));
            break;
        case 4:
            // Parameter 12 is favoured, as it picks the chips. pick(40) stops at 39, so the clock
            // options 40 and 41 are not reached here.
            s.setParam(pick(4) == 0 ? 12 : pick(40), pick(2) ? odd[pick(13)] : static_cast<float>(pick(100)) / 10);
            break;
        case 5: case 6: {
            // With buffers and mask cleared first, anything non-zero afterwards comes from this
            // render, and an unmarked buffer must still be all zero.
            for (auto& d : b.data)
                std::fill(d.begin(), d.end(), 0);
            s.takeWrittenOutputs();
            s.render(b.ptr, pick(700));
            const uint32_t written = s.takeWrittenOutputs();
            for (unsigned i = 0; i < 4; ++i) {
                if ((written & (1u << i)) == 0) {
                    ASSERT_TRUE(allOf(b.data[i], 0)) << "step " << step << " buffer " << i;
                }
            }
            if (pick(8) == 0)
                s.setParam(12, odd[pick(8)]);  // keep chips selected
            break;
        }
        case 7:
            s.getChannelPatch(pick(24), patch, &extra, &level);
            // Indices 4 and 5 lie beyond the four outputs, so ignored values are mixed in with
            // valid ones.
            s.setOutputChannels(pick(6), pick(6), pick(6));
            s.setRhythmOutputChannel(pick(6));
            break;
        case 8:
            s.selectClock(pick(6), 44100.0);
            if (pick(50) == 0)
                s.reset();
            break;
        default:
            if (pick(100) == 0) {
                // The failing initialize is followed by one that must succeed, so the script goes
                // on with a working socket. pick(900) can be 0, so that length has to be accepted
                // too.
                if (pick(2)) {
                    EXPECT_EQ(s.initialize(uint64_t {1} << 41, nullptr, 0), 0);
                }
                EXPECT_EQ(s.initialize(pick(900), nullptr, 0), 1);
            }
            break;
        }
    }
    SUCCEED();
}

} // namespace
