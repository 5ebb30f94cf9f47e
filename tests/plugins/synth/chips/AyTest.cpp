// AY and AY8930: pitches, envelope shapes, volumes, mixer, noise, expanded mode,
// and the rendering rules (chunks, before initialize, routing, huge lengths).
#include "PsgTestSupport.h"
#include "ay/AYEmu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <stdexcept>

namespace {

using namespace psgtest;
using chiptest::write;

// clock / 8 with multiplier 1, as the socket's clock / 4 with multiplier 4.
constexpr double kRate = 1789772.5 / 8;

struct AyFixture : ::testing::Test {
    AYEmu ay {1};
    void SetUp() override { ay.initialize(4096, nullptr, 0); }
};

// Tone A alone at fixed volume 15.
void toneA(ChipEmu& emu, uint8_t fine, uint8_t coarse)
{
    write(emu, {{7, 0x3E}, {8, 15}, {0, fine}, {1, coarse}});
}

TEST_F(AyFixture, TonePeriodsGiveExactSquares)
{
    struct Case {
        uint8_t fine, coarse;
        size_t halfPeriod;
    };
    // 0 plays as 1; only the low nibble of the coarse register counts.
    for (const Case& c : {Case {254, 0, 254}, Case {0, 0, 1}, Case {0x10, 0xF5, 0x510}}) {
        AYEmu chip(1);
        chip.initialize(4096, nullptr, 0);
        toneA(chip, c.fine, c.coarse);
        const auto x = renderOutput(chip, 4 * c.halfPeriod + 64, 0);
        EXPECT_EQ(smallestPeriod(x, 8, 2 * c.halfPeriod + 2), 2 * c.halfPeriod) << "TP " << c.fine;
        EXPECT_EQ(*std::max_element(x.begin(), x.end()), 510);
        EXPECT_EQ(*std::min_element(x.begin(), x.end()), 0);
    }
    EXPECT_NEAR(kRate / (2 * 254), 440.40, 0.005);
}

TEST_F(AyFixture, EnvelopeShapes)
{
    struct Case {
        uint8_t shape;
        size_t period;  // frames; 0 = one-shot
        int32_t heldValue;
    };
    // EP 10: 20 frames per step of 16.
    for (const Case& c : {Case {8, 320, 0}, Case {14, 640, 0}, Case {12, 320, 0}, Case {10, 640, 0},
                          Case {13, 0, 510}, Case {9, 0, 0}, Case {11, 0, 510}, Case {4, 0, 0}}) {
        AYEmu chip(1);
        chip.initialize(8192, nullptr, 0);
        write(chip, {{7, 0x3F}, {8, 0x10}, {11, 10}, {12, 0}, {13, c.shape}});
        const auto x = renderOutput(chip, 2000, 0);
        if (c.period) {
            EXPECT_EQ(smallestPeriod(x, 0, 700), c.period) << "shape " << int(c.shape);
            EXPECT_EQ(*std::max_element(x.begin(), x.end()), 510);
            EXPECT_EQ(*std::min_element(x.begin(), x.end()), 0);
        } else {
            EXPECT_TRUE(std::all_of(x.begin() + 320, x.end(), [&](int32_t v) { return v == c.heldValue; }))
                << "shape " << int(c.shape);
            EXPECT_NE(x[0], x[319]) << "shape " << int(c.shape) << " never moved";
        }
    }
    // Sawtooth 8 falls step by step; triangle 14 starts rising.
    AYEmu saw(1);
    saw.initialize(1024, nullptr, 0);
    write(saw, {{7, 0x3F}, {8, 0x10}, {11, 10}, {13, 8}});
    const auto s = renderOutput(saw, 320, 0);
    EXPECT_EQ(s[0], 510);
    EXPECT_EQ(s[20], 354);
    EXPECT_EQ(s[319], 0);
    EXPECT_TRUE(std::is_sorted(s.rbegin(), s.rend()));
}

TEST_F(AyFixture, ShapeWriteClearsThePeriodRegisterAndEnvelopePeriodZeroFreezes)
{
    // Period 266, then a shape write and only the low byte: the period is that byte.
    write(ay, {{7, 0x3F}, {8, 0x10}, {11, 10}, {12, 1}, {13, 8}, {11, 5}});
    EXPECT_EQ(smallestPeriod(renderOutput(ay, 1000, 0), 0, 400), 160u);

    // Rising from step 0 at 20 frames per step; period 0 stops it where it stands.
    AYEmu frozen(1);
    frozen.initialize(1024, nullptr, 0);
    write(frozen, {{7, 0x3F}, {8, 0x10}, {11, 10}, {13, 12}});
    renderOutput(frozen, 100, 0);
    write(frozen, {{11, 0}});
    const auto x = renderOutput(frozen, 600, 0);
    EXPECT_EQ(x[0], AY_volumeTable16[5]);
    EXPECT_TRUE(std::all_of(x.begin(), x.end(), [&](int32_t v) { return v == x[0]; }));
}

TEST_F(AyFixture, FixedVolumeByStyleAndMixerModes)
{
    write(ay, {{7, 0x3F}, {8, 15}, {9, 7}});
    auto b = chiptest::render(ay, 100);
    EXPECT_TRUE(std::all_of(b.data[0].begin(), b.data[0].end(), [](int32_t v) { return v == 510; }));
    EXPECT_EQ(b.data[1][50], 30);
    ay.setParam(3, 1.0f);
    b = chiptest::render(ay, 100);
    EXPECT_EQ(b.data[0][50], 428);  // YM table index 30
    EXPECT_EQ(b.data[1][50], 26);   // index 14
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 3e9f}) {
        ay.setParam(3, bad);
        EXPECT_EQ(chiptest::render(ay, 10).data[0][5], 428);
    }

    // 0x38: three tones, each on its own output at its own pitch.
    AYEmu tones(1);
    tones.initialize(4096, nullptr, 0);
    write(tones, {{7, 0x38}, {8, 15}, {9, 15}, {10, 15}, {0, 10}, {2, 20}, {4, 30}});
    const auto t = chiptest::render(tones, 600);
    EXPECT_EQ(smallestPeriod(t.data[0], 4, 100), 20u);
    EXPECT_EQ(smallestPeriod(t.data[1], 4, 100), 40u);
    EXPECT_EQ(smallestPeriod(t.data[2], 4, 100), 60u);
}

TEST_F(AyFixture, MutedChannelAddsNothing)
{
    write(ay, {{7, 0x3F}, {8, 15}, {9, 15}});
    ay.setParam(0, 1.0f);
    const auto b = chiptest::render(ay, 64);
    EXPECT_TRUE(std::all_of(b.data[0].begin(), b.data[0].end(), [](int32_t v) { return v == 0; }));
    EXPECT_EQ(b.data[1][10], 510);
}

// Frame indices where x changes.
std::vector<size_t> transitions(const std::vector<int32_t>& x)
{
    std::vector<size_t> t;
    for (size_t i = 1; i < x.size(); ++i)
        if (x[i] != x[i - 1])
            t.push_back(i);
    return t;
}

TEST_F(AyFixture, NoisePeriodClampAndSequenceLength)
{
    struct Case {
        uint8_t np;
        size_t framesPerShift;
    };
    for (const Case& c : {Case {0, 1}, Case {1, 1}, Case {40, 8}, Case {31, 31}}) {
        AYEmu chip(1);
        chip.initialize(8192, nullptr, 0);
        write(chip, {{7, 0x37}, {8, 15}, {6, c.np}});  // noise on A only
        const auto t = transitions(renderOutput(chip, 40000, 0));
        ASSERT_GT(t.size(), 10u);
        size_t g = 0;
        for (size_t i = 1; i < t.size(); ++i)
            g = std::gcd(g, t[i] - t[0]);
        EXPECT_EQ(g, c.framesPerShift) << "NP " << int(c.np);
    }
    // Taps on bits 0 and 2 of a 17-bit register: 114,681 shifts before it repeats.
    write(ay, {{7, 0x37}, {8, 15}, {6, 1}});
    const auto x = renderOutput(ay, 2 * 114681 + 300, 0);
    EXPECT_TRUE(hasExactPeriod(x, 100, 114681, {3, 7, 43, 127}));
}

TEST_F(AyFixture, RegistersAliasIntoTheFileWithoutTouchingGenerators)
{
    toneA(ay, 100, 0);
    ay.writeRegister(16, 5, 0);   // aliases register 0
    ay.writeRegister(14, 0x77, 0);
    EXPECT_EQ(ay.readChip(0, 0), 5);
    EXPECT_EQ(ay.readChip(14, 0), 0x77);
    EXPECT_EQ(ay.readRegister(0, 0), 0);
    EXPECT_EQ(smallestPeriod(renderOutput(ay, 1000, 0), 4, 400), 200u);
}

TEST(AyRendering, ChunksRoutingAndRefusals)
{
    // A render beyond maxFrames equals the same render with room for it.
    AYEmu small(1), large(1);
    small.initialize(64, nullptr, 0);
    large.initialize(4096, nullptr, 0);
    for (AYEmu* chip : {&small, &large})
        write(*chip, {{7, 0x30}, {8, 15}, {9, 0x10}, {10, 12}, {0, 7}, {2, 9}, {4, 3}, {6, 2}, {11, 3}, {13, 14}});
    const auto a = chiptest::render(small, 1064);
    const auto b = chiptest::render(large, 1064);
    for (unsigned o = 0; o < 3; ++o)
        EXPECT_EQ(a.data[o], b.data[o]);

    // Zero frames and renders before initialize leave the buffers alone.
    chiptest::Buffers untouched(16, 7);
    EXPECT_EQ(large.render(untouched.ptr, 0), 0);
    AYEmu fresh(1);
    write(fresh, {{7, 0x3F}, {8, 15}});
    EXPECT_EQ(fresh.render(untouched.ptr, 16), 0);
    EXPECT_TRUE(std::all_of(untouched.data[0].begin(), untouched.data[0].end(), [](int32_t v) { return v == 7; }));

    // Mono routing, and indices beyond the three outputs are ignored.
    AYEmu mono(1, true, 7);
    mono.initialize(64, nullptr, 0);
    write(mono, {{7, 0x3F}, {8, 15}, {9, 15}});
    EXPECT_EQ(chiptest::render(mono, 4).data[1][0], 510);
    mono.setOutputRouting(true, 3);
    EXPECT_EQ(chiptest::render(mono, 4).data[1][0], 510);
    mono.setOutputRouting(true, 2);
    const auto m = chiptest::render(mono, 4);
    EXPECT_EQ(m.data[2][0], 1020);
    EXPECT_EQ(m.data[0][0] + m.data[1][0], 0);

    // 16-bit output is the sum of all channels.
    int16_t mixed[8];
    mono.renderInt16(mixed, nullptr, 8);
    EXPECT_EQ(mixed[3], 1020);

    // A length that cannot fit is refused; render then does nothing.
    EXPECT_THROW(mono.initialize(uint64_t {1} << 40, nullptr, 0), std::length_error);
    chiptest::Buffers after(8);
    mono.render(after.ptr, 8);
    EXPECT_EQ(after.data[2][0], 0);
}

// ---------------------------------------------------------------------------
// AY8930

struct Ay8930Fixture : ::testing::Test {
    AY8930Emu chip {1};
    void SetUp() override { chip.initialize(8192, nullptr, 0); }
    // Fraction of frames at the high level over whole cycles.
    static double highShare(const std::vector<int32_t>& x, size_t start, size_t cycle)
    {
        const auto hi = *std::max_element(x.begin(), x.end());
        size_t count = 0;
        for (size_t i = start; i < start + cycle; ++i)
            count += x[i] == hi;
        return static_cast<double>(count) / static_cast<double>(cycle);
    }
};

TEST_F(Ay8930Fixture, ExpandedModeDutyCyclesAndWidePeriods)
{
    EXPECT_EQ(chip.getInfo()->clockDivider, 4);
    write(chip, {{13, 0xA0}});
    ASSERT_TRUE(chip.expanded());
    // Tone A, fixed level 31, period 64 (cycle 128 frames at multiplier 1).
    write(chip, {{7, 0x3E}, {8, 31}, {0, 64}, {1, 0}});
    auto x = renderOutput(chip, 1024, 0);
    EXPECT_EQ(smallestPeriod(x, 8, 300), 128u);
    EXPECT_EQ(*std::max_element(x.begin(), x.end()), 510);
    const double pulse = highShare(x, 256, 128);
    EXPECT_DOUBLE_EQ(std::min(pulse, 1 - pulse), 1.0 / 32);  // duty 0

    write(chip, {{13, 0xB0}, {6, 4}, {13, 0xA0}});  // bank B: duty of A = 4
    x = renderOutput(chip, 1024, 0);
    EXPECT_DOUBLE_EQ(highShare(x, 256, 128), 0.5);

    // 16-bit period: the whole high byte counts.
    write(chip, {{0, 0x34}, {1, 0x12}});
    x = renderOutput(chip, 4 * 0x1234 + 64, 0);
    EXPECT_EQ(smallestPeriod(x, 8, 2 * 0x1234 + 8), 2u * 0x1234);
}

TEST_F(Ay8930Fixture, LeavingExpandedModeRestoresAyBehaviour)
{
    write(chip, {{13, 0xA0}, {13, 0x00}});
    EXPECT_FALSE(chip.expanded());
    // Outside expanded mode the coarse register keeps its low nibble and tones run
    // at multiplier 2: half period 2 x 0x234 frames.
    write(chip, {{7, 0x3E}, {8, 15}, {0, 0x34}, {1, 0x12}});
    const auto x = renderOutput(chip, 4 * 2 * 0x234 + 64, 0);
    EXPECT_EQ(smallestPeriod(x, 8, 4 * 0x234 + 8), 4u * 0x234);
    EXPECT_EQ(*std::max_element(x.begin(), x.end()), 428);  // volume style 3: YM table at 2v
}

} // namespace
