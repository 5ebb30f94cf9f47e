// DCSG: port decoding, tone pitches, noise sequences per variant, silence at start,
// rendering rules, and the two register translators.
#include "PsgTestSupport.h"
#include "dcsg/DCSGEmu.h"
#include "dcsg/DCSGTranslators.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <tuple>

namespace {

using namespace psgtest;

constexpr double kRate = 3579545.0 / 16;

void port(DCSG_Emu& chip, std::initializer_list<uint8_t> bytes)
{
    for (uint8_t b : bytes)
        chip.writeRegister(0, b, 0);
}

bool allZero(const std::vector<int32_t>& x)
{
    return std::all_of(x.begin(), x.end(), [](int32_t v) { return v == 0; });
}

TEST(Dcsg, TonePeriodsFromLatchAndDataBytes)
{
    struct Case {
        int32_t variant;
        std::vector<uint8_t> bytes;
        size_t halfPeriod;
    };
    const Case cases[] = {
        {0, {0x8F, 0x3F}, 0x3FF},       // latch low nibble, then the high six bits
        {0, {0x8E, 0x0F}, 254},         // 254 = 0x0FE
        {0, {0x80, 0x00}, 1024},        // period 0 on the SN76489
        {1, {0x80, 0x00}, 1},           // and on the Sega PSG
        {0, {0x3F, 0x8E}, 1022},        // data before any latch goes to tone 0
    };
    for (const Case& c : cases) {
        DCSG_Emu chip(c.variant, 1);
        chip.initialize(4096, nullptr, 0);
        for (uint8_t b : c.bytes)
            chip.writeRegister(0, b, 0);
        port(chip, {0x90});  // tone 0 at full level
        const auto x = renderOutput(chip, 2200 + 6 * c.halfPeriod, 0);
        EXPECT_EQ(smallestPeriod(x, 2100, 2 * c.halfPeriod + 2), 2 * c.halfPeriod) << c.halfPeriod;
        EXPECT_EQ(*std::max_element(x.begin(), x.end()), 682);
    }
    EXPECT_NEAR(kRate / (2 * 254), 440.40, 0.005);
}

// Noise on channel 3 at full level, following tone 2 at period 1: one shift every
// 2 frames. Returns one noise value per shift.
std::vector<int32_t> noisePerShift(int32_t variant, uint8_t control, size_t shifts)
{
    DCSG_Emu chip(variant, 1);
    chip.initialize(8192, nullptr, 0);
    port(chip, {0xC1, 0x00, control, 0xF0});
    return everyNth(renderOutput(chip, 2 * shifts + 64, 0), 2, 2);
}

TEST(Dcsg, NoiseSequenceLengthsByVariant)
{
    for (int32_t variant = 0; variant <= 6; ++variant) {
        const bool wide = variant == 1 || variant == 2;
        const size_t length = wide ? 57337 : 32767;
        const auto white = noisePerShift(variant, 0xE7, 2 * length + 64);
        if (wide)
            EXPECT_TRUE(hasExactPeriod(white, 40, length, {7, 8191})) << "variant " << variant;
        else
            EXPECT_TRUE(hasExactPeriod(white, 40, length, {7, 31, 151})) << "variant " << variant;
        const auto periodic = noisePerShift(variant, 0xE3, 200);
        EXPECT_EQ(smallestPeriod(periodic, 40, 40), wide ? 16u : 15u) << "variant " << variant;
    }
}

TEST(Dcsg, NoiseModeRewriteKeepsTheRegisterOnlyOnNcrVariants)
{
    for (auto [variant, keeps] : {std::tuple {4, true}, std::tuple {5, true}, std::tuple {0, false}}) {
        DCSG_Emu rewritten(variant, 1), steady(variant, 1);
        for (DCSG_Emu* chip : {&rewritten, &steady}) {
            chip->initialize(4096, nullptr, 0);
            port(*chip, {0xE4, 0xF0});
            renderOutput(*chip, 3200, 0);
        }
        port(rewritten, {0xE4});
        EXPECT_EQ(renderOutput(rewritten, 3200, 0) == renderOutput(steady, 3200, 0), keeps) << "variant " << variant;
    }
}

// Length of the first run of high samples.
size_t firstHighRun(const std::vector<int32_t>& x)
{
    auto begin = std::find_if(x.begin(), x.end(), [](int32_t v) { return v != 0; });
    auto end = std::find(begin, x.end(), 0);
    return static_cast<size_t>(end - begin);
}

TEST(Dcsg, NoiseFollowsToneTwoAtTheNextRender)
{
    // Periodic noise is high for one shift in 15.
    DCSG_Emu chip(0, 1);
    chip.initialize(4096, nullptr, 0);
    port(chip, {0xCA, 0x00, 0xE3, 0xF0});  // tone 2 period 10, follow it
    EXPECT_EQ(firstHighRun(renderOutput(chip, 700, 0)), 20u);
    port(chip, {0xCE, 0x01});  // tone 2 period 30
    EXPECT_EQ(firstHighRun(renderOutput(chip, 2000, 0)), 60u);
}

TEST(Dcsg, SilentUntilAVolumeIsWritten)
{
    DCSG_Emu chip(1, 4);
    chip.initialize(1024, nullptr, 0);
    EXPECT_TRUE(allZero(renderOutput(chip, 1024, 0)));
    port(chip, {0xE4, 0xF0});
    EXPECT_FALSE(allZero(renderOutput(chip, 1024, 0)));
    chip.reset();
    EXPECT_TRUE(allZero(renderOutput(chip, 1024, 0)));
    chip.initialize(1024, nullptr, 0);
    EXPECT_TRUE(allZero(renderOutput(chip, 1024, 0)));
    chip.writeRegister(1, 0xF0, 0);  // register 1 is not the port
    EXPECT_TRUE(allZero(renderOutput(chip, 1024, 0)));
}

TEST(Dcsg, MutedChannelsDoNotAdvance)
{
    DCSG_Emu paused(0, 1), fresh(0, 1);
    for (DCSG_Emu* chip : {&paused, &fresh}) {
        chip->initialize(2048, nullptr, 0);
        port(*chip, {0xE4, 0xF0});
    }
    paused.setParam(3, 1.0f);
    EXPECT_TRUE(allZero(renderOutput(paused, 1500, 0)));
    paused.setParam(3, 0.0f);
    EXPECT_EQ(renderOutput(paused, 1500, 0), renderOutput(fresh, 1500, 0));
}

TEST(Dcsg, RenderingRules)
{
    DCSG_Emu small(0, 1), large(0, 1);
    small.initialize(64, nullptr, 0);
    large.initialize(4096, nullptr, 0);
    for (DCSG_Emu* chip : {&small, &large})
        port(*chip, {0x87, 0x01, 0x94, 0xA3, 0x02, 0xB2, 0xE5, 0xF1});
    EXPECT_EQ(renderOutput(small, 1064, 0), renderOutput(large, 1064, 0));

    chiptest::Buffers untouched(16, 5);
    large.render(untouched.ptr, 0);
    DCSG_Emu fresh(0, 1);
    port(fresh, {0x90});
    fresh.render(untouched.ptr, 16);
    EXPECT_TRUE(std::all_of(untouched.data[0].begin(), untouched.data[0].end(), [](int32_t v) { return v == 5; }));

    int16_t mixed[64];
    large.renderInt16(mixed, nullptr, 64);
    EXPECT_TRUE(std::any_of(mixed, mixed + 64, [](int16_t v) { return v != 0; }));

    EXPECT_THROW(large.initialize(uint64_t {1} << 40, nullptr, 0), std::length_error);
    EXPECT_TRUE(allZero(renderOutput(large, 64, 0)));
}

TEST(Dcsg, VolumeTablesAndStereoPanning)
{
    DCSG_Emu chip(0, 1);
    chip.initialize(256, nullptr, 0);
    int16_t tables[4][16] = {};
    tables[0][0] = 100;
    tables[1][0] = 201;
    tables[2][0] = -7;
    port(chip, {0x90, 0x81, 0x00, 0xF0, 0xE7});  // tone 0 period 1, noise following tone 2
    chip.setVolumeTables(tables);
    std::vector<int32_t> left(256), right(256);
    chip.renderStereo(left.data(), right.data(), 0x18, 256);  // tone 0 left, noise right
    EXPECT_EQ(*std::max_element(left.begin(), left.end()), 73);  // (100 + 201 - 7) / 4
    EXPECT_EQ(*std::max_element(right.begin(), right.end()), 73);
    chip.setParam(3, 1.0f);
    std::fill(right.begin(), right.end(), 0);
    chip.renderStereo(left.data(), right.data(), 0x08, 256);
    EXPECT_TRUE(allZero(right));
}

// ---------------------------------------------------------------------------
// Translators

struct Recorder : ChipRegisterTarget {
    struct Write {
        int32_t kind;
        uint32_t address;
        uint8_t value;
        bool operator==(const Write&) const = default;
    };
    std::vector<Write> writes;
    void writeChipRegister(int32_t kind, uint32_t address, uint8_t value) override
    {
        writes.push_back({kind, address, value});
    }
};

TEST(DcsgTranslators, ToPsg)
{
    Recorder rec;
    uint8_t ay[16] = {};
    ay[4] = 0x40;
    ay[5] = 0x02;  // tone C period 0x240
    DCSGtoPSG psg(rec, ay);
    DCSGDecoder decoder;
    decoder.setListener(&psg);
    using W = Recorder::Write;

    decoder.writePort(0xFF);  // noise attenuation 15
    EXPECT_EQ(rec.writes, (std::vector<W> {{31, 7, 0xB8}}));
    rec.writes.clear();
    decoder.writePort(0xF3);
    EXPECT_EQ(rec.writes, (std::vector<W> {{31, 7, 0x9C}, {31, 10, 12}}));
    rec.writes.clear();
    decoder.writePort(0xAF);  // tone 1 low nibble
    decoder.writePort(0x3F);  // tone 1 period 0x3FF
    EXPECT_EQ(rec.writes.back(), (W {31, 3, 3}));
    EXPECT_EQ(rec.writes[rec.writes.size() - 2], (W {31, 2, 0xFF}));
    rec.writes.clear();
    decoder.writePort(0xE7);  // follow tone 2: AY tone C period >> 5
    EXPECT_EQ(rec.writes, (std::vector<W> {{31, 6, 0x12}}));
}

TEST(DcsgTranslators, To2A03)
{
    Recorder rec;
    DCSGto2A03 apu(rec);
    ASSERT_EQ(rec.writes.size(), 15u);
    EXPECT_EQ(rec.writes.back(), (Recorder::Write {44, 0x4015, 15}));
    rec.writes.clear();
    using W = Recorder::Write;

    apu.setPeriod(0, 5);  // below 9 plays as 9; high bits unchanged: not rewritten
    EXPECT_EQ(rec.writes, (std::vector<W> {{44, 0x4002, 8}}));
    rec.writes.clear();
    apu.setPeriod(0, 0x200);
    EXPECT_EQ(rec.writes, (std::vector<W> {{44, 0x4002, 0xFF}, {44, 0x4003, 1}}));
    rec.writes.clear();
    apu.setPeriod(2, 0);
    EXPECT_EQ(rec.writes, (std::vector<W> {{44, 0x400A, 0}, {44, 0x400B, 0}}));
    rec.writes.clear();
    apu.setVolume(2, 15);
    apu.setVolume(3, 2);
    EXPECT_EQ(rec.writes, (std::vector<W> {{44, 0x4008, 0}, {44, 0x400C, 0x3D}, {44, 0x400F, 0xFF}}));
    rec.writes.clear();
    apu.setPeriod(3, 64);
    apu.setNoiseMode(3, 0, 0);  // periodic: bit 7 set, rate kept
    EXPECT_EQ(rec.writes, (std::vector<W> {{44, 0x400E, 1}, {44, 0x400E, 0x81}}));
}

} // namespace
