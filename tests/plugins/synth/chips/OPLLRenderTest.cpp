/*
 * Renders the OPLL emulator and checks its samples, envelopes, phases and modulation counters.
 * Time runs in steps grouped into periods of kPeriod, in which modulators and carriers take turns
 * in groups of three channels: steps 0-2 are the modulators of channels 0-2, step 3 is the carrier
 * of channel 0, and steps 15-17 are the carriers of channels 6-8. Registers are written first,
 * then render advances the chip, with melody at output 0 and drums at output 1. Several tests feed
 * two emulators the same writes and demand equal output.
 */
#include "ChipTestSupport.h"
#include "OPLLEmu.h"
#include "OPLLTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <utility>
#include <vector>

using namespace chiptest;

namespace {

// A note on channel 0 with the sine instrument: fnum, block, key on, volume 0.
void sineNote(OPLL_Emu& emu, uint16_t fnum, uint8_t block, unsigned ch = 0)
{
    // This overwrites the user instrument, so a caller with a patch of its own must write it again
    // after the note.
    writePatch(emu, kSinePatch);
    // For fnum 290 and block 4 on channel 0, 0x10 gets 0x22 and 0x20 gets 0x10 | 8 | 1 = 0x19.
    write(emu, {{static_cast<uint16_t>(0x30 + ch), 0x00},
                {static_cast<uint16_t>(0x10 + ch), static_cast<uint8_t>(fnum & 0xFF)},
                {static_cast<uint16_t>(0x20 + ch), static_cast<uint8_t>(0x10 | (block << 1) | (fnum >> 8))}});
}

// Nine melodic channels with built-in instruments, feedback, vibrato and tremolo.
void busyChip(OPLL_Emu& emu, int seed)
{
    for (uint16_t c = 0; c < 9; ++c) {
        const uint16_t fnum = static_cast<uint16_t>(150 + 37 * c + 11 * seed);
        // The instrument runs from 1 to 15, so the user instrument 0 is never picked. With seed 1,
        // channel 0 gets 0x20 in register 0x30, fnum 161, and 0x34 in register 0x20: key on,
        // sustain and block 2.
        write(emu, {{static_cast<uint16_t>(0x30 + c), static_cast<uint8_t>(((c + seed) % 15 + 1) << 4 | (c % 4))},
                    {static_cast<uint16_t>(0x10 + c), static_cast<uint8_t>(fnum & 0xFF)},
                    {static_cast<uint16_t>(0x20 + c), static_cast<uint8_t>(0x10 | ((c + seed) % 2) << 5 |
                                                                             ((2 + c % 5) << 1) | (fnum >> 8))}});
    }
}

// Seeded register script over every input the period pass reads: user instrument
// bytes while notes sound, volumes and instruments, keys with and without sustain,
// F-numbers, rhythm mode and keys, output mode, variant, and a reset in the middle.
// Rendered in uneven pieces; returns an FNV-1a checksum of both outputs.
uint64_t scriptChecksum(uint32_t seed)
{
    OPLL_Emu emu(0);
    emu.initialize(512, nullptr, 0);
    std::vector<int32_t> melody(700), rhythm(700);
    int32_t* buffers[4] = {melody.data(), rhythm.data(), melody.data(), rhythm.data()};
    uint64_t hash = 1469598103934665603ull;
    uint32_t x = seed;
    // A linear congruential generator modulo 2^32. The low bits of such a sequence repeat soon, so
    // eight of them are shifted out.
    auto next = [&x](uint32_t n) {
        x = x * 1664525u + 1013904223u;
        return (x >> 8) % n;
    };
    for (int round = 0; round < 400; ++round) {
        for (int w = 0, writes = 1 + int(next(4)); w < writes; ++w) {
            const uint32_t kind = next(100);
            // The channel is drawn even for kinds that do not use it. Adding or dropping a draw
            // shifts all later ones and so changes the checksum.
            const auto c = static_cast<uint16_t>(next(9));
            if (kind < 20)
                emu.writeRegister(static_cast<uint16_t>(next(8)), static_cast<uint8_t>(next(256)), 0);
            else if (kind < 35)
                emu.writeRegister(static_cast<uint16_t>(0x30 + c), static_cast<uint8_t>(next(256)), 0);
            else if (kind < 60)
                emu.writeRegister(static_cast<uint16_t>(0x20 + c), static_cast<uint8_t>(next(64)), 0);
            else if (kind < 75)
                emu.writeRegister(static_cast<uint16_t>(0x10 + c), static_cast<uint8_t>(next(256)), 0);
            else if (kind < 88)
                emu.writeRegister(0x0E, static_cast<uint8_t>(next(64)), 0);
            else if (kind < 92)
                emu.setParam(11, float(next(3)));
            else if (kind < 95)
                emu.setParam(10, float(next(5)));
            else if (kind < 96)
                emu.reset();
            else
                emu.writeRegister(0x0F, static_cast<uint8_t>(next(2) * 8), 0);
        }
        const uint64_t n = 1 + next(700);
        // render can leave the rhythm buffer untouched, as it does for variant 3, so both are
        // cleared; samples of the round before would otherwise enter the checksum.
        std::fill(melody.begin(), melody.end(), 0);
        std::fill(rhythm.begin(), rhythm.end(), 0);
        emu.render(buffers, n);
        for (uint64_t i = 0; i < n; ++i)
            for (int32_t v : {melody[i], rhythm[i]})
                for (int k = 0; k < 4; ++k)
                    hash = (hash ^ ((uint32_t(v) >> (8 * k)) & 0xFF)) * 1099511628211ull;
    }
    return hash;
}

// Before initialize, render returns 0 and does not advance the chip: the envelope clock stays at
// its starting 0xFFFF. The fill of 7 shows that neither call writes a sample.
TEST(OPLLRender, NothingBeforeInitializeAndZeroFrames)
{
    OPLL_Emu emu(0);
    sineNote(emu, 290, 4);
    Buffers b(36, 7);
    EXPECT_EQ(emu.render(b.ptr, 36), 0);
    EXPECT_EQ(emu.chipState().envelopeClock, 0xFFFFu);
    emu.initialize(16, nullptr, 0);
    EXPECT_EQ(emu.render(b.ptr, 0), 0);
    for (const auto& d : b.data)
        EXPECT_TRUE(std::all_of(d.begin(), d.end(), [](int32_t v) { return v == 7; }));
}

TEST(OPLLRender, SilentPeriodAdvancesCounters)
{
    OPLL_Emu emu(0);
    emu.initialize(18, nullptr, 0);
    Buffers b = render(emu, kPeriod);
    for (const auto& d : b.data)
        EXPECT_TRUE(std::all_of(d.begin(), d.end(), [](int32_t v) { return v == 0; }));
    // A whole period brings the step back to 0 and advances the counters once; the envelope clock
    // goes from 0xFFFF to 0x10000 and does not wrap at 16 bits.
    EXPECT_EQ(emu.currentStep(), 0u);
    EXPECT_EQ(emu.chipState().envelopeClock, 0x10000u);
    EXPECT_EQ(emu.chipState().vibratoCounter, 0x195);
    EXPECT_EQ(emu.chipState().tremoloCounter, 1);
}

TEST(OPLLRender, AttackRate15ReachesZeroAtFirstCarrierStep)
{
    OPLL_Emu emu(0);
    emu.initialize(64, nullptr, 0);
    sineNote(emu, 290, 4);
    Buffers b(4);
    emu.render(b.ptr, 3);  // modulator slots of channels 0-2
    EXPECT_EQ(emu.channel(0).carrier.attenuation, 127);
    emu.render(b.ptr + 0, 0);
    // The pointers move on by 3 so that the fourth step, the carrier of channel 0, lands at index
    // 3, behind the three steps already rendered.
    int32_t* at3[4] = {b.ptr[0] + 3, b.ptr[1] + 3, b.ptr[2] + 3, b.ptr[3] + 3};
    emu.render(at3, 1);
    EXPECT_EQ(emu.channel(0).carrier.attenuation, 0);
    EXPECT_EQ(emu.getVoiceState(0, 0, 1), 0u);
    // Phase restarted, then advanced once: 4640 >> 9 = 9 of 1024.
    EXPECT_EQ(emu.channel(0).carrier.phase, 4640u);
    EXPECT_GT(b.data[0][3], 0);
}

TEST(OPLLRender, PhaseStepFollowsFNumberBlockAndMultiple)
{
    struct Case {
        uint16_t fnum;
        uint8_t block, mult;
        uint32_t step;  // ((((2 fnum) << block) >> 1) x 2 mult) >> 1
    };
    const Case cases[] = {{290, 4, 1, 4640}, {290, 4, 2, 9280}, {511, 7, 15, 981120}, {1, 0, 0, 0}, {290, 4, 10, 46400}};
    for (const Case& c : cases) {
        OPLL_Emu emu(0);
        auto patch = kSinePatch;
        patch[1] = static_cast<uint8_t>(0x20 | c.mult);
        writePatch(emu, patch);
        sineNote(emu, c.fnum, c.block);
        // sineNote has put kSinePatch back, so the patch is written again. Nothing is rendered:
        // the phase step has to follow the register write itself.
        writePatch(emu, patch);
        EXPECT_EQ(emu.channel(0).carrier.phaseStep, c.step) << c.fnum << "/" << int(c.mult);
    }
}

TEST(OPLLRender, OutputConversionByMode)
{
    // A sine swept slowly through every phase at level 0 reaches -2043 and 2042.
    struct Case {
        float option;
        int32_t lowest, highest;
    };
    // Mode 0 ends at the first and last DAC table rows: (-2043 + 2048) >> 3 = 0 and (2042 + 2048)
    // >> 3 = 511. Mode 1 drops the same three bits, 2042 >> 3 = 255, and scales by 128. Mode 2
    // keeps them all: -2043 x 16 = -32688.
    const Case cases[] = {{0.0f, -32768, 32081}, {1.0f, -32768, 255 * 128}, {2.0f, -32688, 2042 * 16}};
    for (const Case& c : cases) {
        OPLL_Emu emu(0);
        emu.initialize(4096, nullptr, 0);
        emu.setParam(11, c.option);
        sineNote(emu, 511, 0);
        render(emu, 100 * kPeriod);  // the modulator dies away
        // The phase moves 511 units a period and each of the 1024 phases spans 512, so none is
        // skipped. A full turn takes about 1026 periods, which the 1100 cover.
        Buffers b = render(emu, 1100 * kPeriod);
        const auto [lo, hi] = std::minmax_element(b.data[0].begin(), b.data[0].end());
        EXPECT_EQ(*lo, c.lowest) << c.option;
        EXPECT_EQ(*hi, c.highest) << c.option;
    }
}

TEST(OPLLRender, DacTableRisesThroughItsKnownRows)
{
    const std::pair<int, int> rows[] = {
        {0, -32768}, {1, -32641}, {2, -32521}, {3, -32379}, {4, -32271}, {5, -32135}, {6, -32020}, {7, -31879},
        {248, -1169}, {249, -1039}, {250, -904}, {251, -772}, {252, -650}, {253, -519}, {254, -386}, {255, -301},
        {256, 0}, {257, 66}, {258, 197}, {259, 320}, {260, 456}, {261, 580}, {262, 708}, {263, 835},
        {504, 31283}, {505, 31405}, {506, 31522}, {507, 31634}, {508, 31748}, {509, 31867}, {510, 31974}, {511, 32081},
    };
    for (const auto& [i, v] : rows)
        EXPECT_EQ(OPLL_dacTable[i], v) << i;
    for (int i = 1; i < 512; ++i)
        EXPECT_GT(OPLL_dacTable[i], OPLL_dacTable[i - 1]) << i;
}

TEST(OPLLRender, SplitRendersEqualOneRender)
{
    for (bool rhythm : {false, true}) {
        OPLL_Emu a(0), b(0);
        for (OPLL_Emu* e : {&a, &b}) {
            e->initialize(64, nullptr, 0);
            busyChip(*e, 1);
            if (rhythm)
                write(*e, {{0x0E, 0x20}, {0x0E, 0x3F}});
            render(*e, 200 * kPeriod + 7);  // leave both mid-period
        }
        Buffers whole = render(a, 36);
        Buffers parts(36);
        size_t at = 0;
        // Both chips stand at step 7 of a period. The first piece ends inside it, the second
        // crosses into the next, and the third is a period long without starting on a boundary.
        for (size_t n : {5, 13, 18}) {
            int32_t* p[4] = {parts.ptr[0] + at, parts.ptr[1] + at, parts.ptr[2] + at, parts.ptr[3] + at};
            b.render(p, n);
            at += n;
        }
        EXPECT_EQ(whole.data, parts.data) << "rhythm " << rhythm;
        EXPECT_NE(whole.data[0], std::vector<int32_t>(36, 0));
    }
}

TEST(OPLLRender, WholePeriodPassEqualsSlotBySlot)
{
    // Ten seconds of nine channels and the drums, with notes and modes changing.
    OPLL_Emu fast(0), slow(0);
    // One emulator may run whole periods at once while the other is held to single slots. Each
    // event must reach both, or they part for reasons of input.
    slow.setWholePeriodPass(false);
    // Only the 18 is a whole number of periods, so register writes also fall in the middle of a
    // period and the fast path has to cope with partial periods at either end.
    const size_t chunks[] = {4096, 17, 1, 512, 18, 35, 2000};
    const size_t total = 8948863;  // 10 s at 3579545 / 4
    size_t done = 0, n = 0;
    for (OPLL_Emu* e : {&fast, &slow})
        e->initialize(700, nullptr, 0);
    int event = 0;
    while (done < total) {
        if (n % 40 == 0) {
            for (OPLL_Emu* e : {&fast, &slow}) {
                busyChip(*e, event);
                write(*e, {{0x0E, static_cast<uint8_t>(event % 3 ? 0x20 | (event & 0x1F) : 0)},
                           {0x0F, static_cast<uint8_t>(event % 7 == 6 ? 0x08 : 0)},
                           {0x03, static_cast<uint8_t>(event & 7)}});
                e->setParam(11, static_cast<float>(event % 3));
            }
            ++event;
        }
        const size_t k = std::min(chunks[n % 7], total - done);
        Buffers a = render(fast, k);
        Buffers b = render(slow, k);
        ASSERT_EQ(a.data, b.data) << "at step " << done;
        done += k;
        ++n;
    }
}

TEST(OPLLRender, RhythmVoicesTakeTheirSlotsAndRepeatHeld)
{
    // Key bit, rhythm buffer position within the period.
    const std::pair<uint8_t, size_t> drums[] = {{0x01, 13}, {0x04, 14}, {0x10, 15}, {0x08, 16}, {0x02, 17}};
    for (const auto& [bit, pos] : drums) {
        OPLL_Emu emu(0);
        emu.initialize(4096, nullptr, 0);
        // The channel keys stay off, as 0x05 lacks bit 0x10, and the mode is set before the one
        // drum key, so only that drum can sound.
        write(emu, {{0x36, 0x00}, {0x37, 0x00}, {0x38, 0x00}, {0x16, 0x20}, {0x17, 0x50}, {0x18, 0xC0},
                    {0x26, 0x05}, {0x27, 0x05}, {0x28, 0x05}, {0x0E, 0x20}, {0x0E, static_cast<uint8_t>(0x20 | bit)}});
        render(emu, 3 * kPeriod);
        Buffers b = render(emu, 200 * kPeriod);
        bool sounded = false;
        for (size_t p = 0; p + 1 < 200; ++p) {
            for (size_t s = 0; s < kPeriod; ++s) {
                const int32_t v = b.data[1][p * kPeriod + s];
                // The drum's sample appears at its own step and once more, held, 5 steps later,
                // which is step pos - 13 of the next period. Key bit 0x10 sounds at step 15 and
                // again at step 2. Period 0 has no predecessor in the buffer, so its held value
                // passes unchecked.
                if (s == pos)
                    sounded = sounded || v != 0;
                else if (s == pos - 13)
                    EXPECT_EQ(v, p == 0 ? v : b.data[1][(p - 1) * kPeriod + pos]);
                else
                    ASSERT_EQ(v, 0) << "drum bit " << int(bit) << " period " << p << " slot " << s;
            }
        }
        EXPECT_TRUE(sounded) << int(bit);
        EXPECT_TRUE(std::all_of(b.data[0].begin(), b.data[0].end(), [](int32_t v) { return v == 0; }));
    }
}

TEST(OPLLRender, Vrc7PlaysRhythmChannelsAsMelody)
{
    OPLL_Emu emu(3);
    emu.initialize(4096, nullptr, 0);
    write(emu, {{0x16, 0x20}, {0x17, 0x50}, {0x18, 0xC0}, {0x26, 0x19}, {0x27, 0x19}, {0x28, 0x19},
                {0x0E, 0x20}, {0x0E, 0x3F}});
    EXPECT_EQ(emu.channel(6).patch, &OPLL_rhythmDecoded[0]);
    // Variant 3 takes the rhythm patches but plays them as melody. The 12345 left in output 1
    // shows that render does not write there, not even zeros; output 0 is cleared because the loop
    // below looks for nonzero samples.
    Buffers b(200 * kPeriod, 12345);
    std::fill(b.data[0].begin(), b.data[0].end(), 0);
    emu.render(b.ptr, 200 * kPeriod);
    EXPECT_TRUE(std::all_of(b.data[1].begin(), b.data[1].end(), [](int32_t v) { return v == 12345; }));
    std::set<size_t> soundingSlots;
    for (size_t i = 0; i < b.data[0].size(); ++i)
        if (b.data[0][i] != 0)
            soundingSlots.insert(i % kPeriod);
    EXPECT_EQ(soundingSlots, (std::set<size_t> {15, 16, 17}));
}

TEST(OPLLRender, MutedChannelKeepsRunning)
{
    OPLL_Emu muted(0), open(0);
    for (OPLL_Emu* e : {&muted, &open}) {
        e->initialize(4096, nullptr, 0);
        busyChip(*e, 2);
    }
    muted.setParam(4, 1.0f);
    Buffers a = render(muted, 300 * kPeriod);
    Buffers b = render(open, 300 * kPeriod);
    EXPECT_NE(a.data[0], b.data[0]);
    muted.setParam(4, 0.0f);
    // Exact equality after unmuting means that the envelopes and phases of voice 4 ran on while it
    // was silent. Had they stopped, the voice would resume at an older point.
    EXPECT_EQ(render(muted, 300 * kPeriod).data, render(open, 300 * kPeriod).data);
}

TEST(OPLLRender, ReleaseRisesThreeUnitsPer128Periods)
{
    // Sustained carrier, RR 8, block 4, fnum 290: rks 2, rate 34.
    OPLL_Emu emu(0);
    emu.initialize(4096, nullptr, 0);
    auto patch = kSinePatch;
    patch[7] = 0x08;
    writePatch(emu, patch);
    sineNote(emu, 290, 4);
    writePatch(emu, patch);
    render(emu, 100 * kPeriod);
    const int32_t modBefore = emu.channel(0).modulator.attenuation;
    EXPECT_EQ(emu.channel(0).carrier.rrRate, 34);
    write(emu, {{0x20, 0x09}});  // key off
    render(emu, 1024 * kPeriod);
    // Rate 34 is 4 x 8 + 2. The 1024 periods hold 8 spans of 128 at 3 units each, which makes 24,
    // counted from an attenuation of 0 at key off.
    EXPECT_EQ(emu.channel(0).carrier.attenuation, 24);
    EXPECT_EQ(emu.channel(0).modulator.attenuation, modBefore);  // modulators hold
}

TEST(OPLLRender, TremoloAndVibratoCycles)
{
    // Tremolo: a triangle 0..13..0 over 13440 periods, or 210 with the test bit.
    for (uint8_t test : {0x00, 0x08}) {
        OPLL_Emu emu(0);
        emu.initialize(4096, nullptr, 0);
        write(emu, {{0x0F, test}});
        const size_t cycle = test ? 210 : 13440;
        std::vector<uint8_t> levels;
        // Two cycles are recorded, so that the second can be compared with the first and each
        // shorter shift still has a full cycle to compare.
        for (size_t p = 0; p < 2 * cycle; ++p) {
            render(emu, kPeriod);
            levels.push_back(emu.chipState().amLevel);
        }
        EXPECT_EQ(*std::max_element(levels.begin(), levels.end()), 13);
        EXPECT_EQ(*std::min_element(levels.begin(), levels.end()), 0);
        for (size_t p = 0; p < cycle; ++p)
            ASSERT_EQ(levels[p], levels[p + cycle]) << "test " << int(test) << " period " << p;
        // No shorter repetition.
        for (size_t shorter = 1; shorter < cycle; ++shorter)
            if (std::equal(levels.begin(), levels.begin() + cycle, levels.begin() + shorter))
                ADD_FAILURE() << "repeats after " << shorter;
        if (test) {
            // The same test bit that speeds up the tremolo holds the vibrato counter still.
            const uint16_t vib = emu.chipState().vibratoCounter;
            render(emu, 2000 * kPeriod);
            EXPECT_EQ(emu.chipState().vibratoCounter, vib);
        }
    }

    // Vibrato: fnum 290 (column 4) steps 2 x fnum by 0, 2, 4, 2, 0, -2, -4, -2,
    // one step per 1024 periods.
    OPLL_Emu emu(0);
    emu.initialize(4096, nullptr, 0);
    auto patch = kSinePatch;
    patch[1] |= 0x40;
    writePatch(emu, patch);
    sineNote(emu, 290, 4);
    writePatch(emu, patch);
    std::vector<uint32_t> steps;
    for (size_t p = 0; p < 2 * 8192; ++p) {
        render(emu, kPeriod);
        steps.push_back(emu.channel(0).carrier.phaseStep);
    }
    // Eight vibrato steps give five values, because 0, 2 and -2 occur twice. An offset of 2 gives
    // (582 << 4) >> 1 = 4656, against 4640 without vibrato.
    std::set<uint32_t> distinct(steps.begin(), steps.end());
    std::set<uint32_t> expected;
    for (int d : {0, 2, 4, -2, -4})
        expected.insert(static_cast<uint32_t>((580 + d) << 4) >> 1);
    EXPECT_EQ(distinct, expected);
    for (size_t p = 0; p < 8192; ++p)
        ASSERT_EQ(steps[p], steps[p + 8192]) << p;
    EXPECT_NE(steps[0], steps[2048]);
}

TEST(OPLLRender, BadInputOnlyChangesTheShadow)
{
    OPLL_Emu probe(0), reference(0);
    for (OPLL_Emu* e : {&probe, &reference}) {
        e->initialize(512, nullptr, 0);
        busyChip(*e, 3);
        write(*e, {{0x0E, 0x20}, {0x0E, 0x3F}});
    }
    // The counter is 32 bits wide because a 16-bit one could never exceed 0xFFFF and the loop
    // would not end.
    for (uint32_t r = 0x39; r <= 0xFFFF; ++r)
        if ((r & 0xFF) > 0x38 || r > 0xFF)
            probe.writeRegister(static_cast<uint16_t>(r), static_cast<uint8_t>(r * 7), 0xFFFFFFFFu);
    const float odd[] = {std::nanf(""), 1e30f, -1e30f, std::numeric_limits<float>::infinity()};
    for (float v : odd) {
        for (uint64_t i : {10ull, 11ull, 12ull, 15ull, 26ull, 1ull << 40, ~0ull})
            probe.setParam(i, v);
    }
    // 99 fits an int32 but names no variant. The names stay and the instruments come from set 0,
    // which the reference uses too, so the renders still have to agree.
    probe.setParam(10, 99.0f);
    EXPECT_STREQ(probe.getInfo()->chipName, "YM2413");
    EXPECT_EQ(probe.getVoiceState(99, 0, 0), 0u);
    EXPECT_EQ(probe.readRegister(0xFFFF, 0), static_cast<uint8_t>(0xFFFF * 7));
    EXPECT_EQ(render(probe, 20000).data, render(reference, 20000).data);
}

// Checksums of renders made before the period pass kept level, waveform, feedback
// and envelope state between register writes: what the chip derives from a write
// must stay in step with every later write, reset and mode change.
TEST(OPLLRender, ScriptedRendersKeepTheirChecksums)
{
    // Comparing two passes of one build cannot notice a change that alters both alike; fixed sums
    // can. They tell only that some sample differs, not which one.
    const std::pair<uint32_t, uint64_t> expected[] = {
        {1, 0x5cd25331ecfbb763ull}, {2, 0x3c070da2192994efull}, {3, 0xd3004818445f619cull}};
    for (const auto& [seed, sum] : expected)
        EXPECT_EQ(scriptChecksum(seed), sum) << "seed " << seed;
}

} // namespace
