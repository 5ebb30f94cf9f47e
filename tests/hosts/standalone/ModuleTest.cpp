// The module basics: DSP information, timing helpers, the Instance and buffers.
#include <Module.h>

#include <TVK/Alloc.h>

#include <LogCapture.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

using namespace tessiv;

// Checks the basic pieces the modules rest on: derived DSP values, musical timing, the Instance's
// listeners and clients, the idle tick and the sample buffers. The first three tests run a table
// of inputs through one loop, so a new case is a new row. Where a bad input is corrected or
// refused, a LogCapture counts the warnings ("W:") or errors ("E:") that it causes. Each test
// builds its own objects, so none needs another to run first.
TEST(DSPInfoTest, RatesFadesAndDerivedValues)
{
    struct Case {
        int32_t rate;
        double accepted;
        uint32_t fade;
    };
    // The fade is 0.006 times the accepted rate, cut to a whole number: 44100 gives 264.6 and so
    // 264, 88200 gives 529.2 and so 529. 50000 is not a standard rate, so 44100 and its fade are
    // used.
    const Case cases[] = {{22050, 22050, 132}, {44100, 44100, 264}, {48000, 48000, 288}, {64000, 64000, 384},
                          {88200, 88200, 529}, {96000, 96000, 576}, {192000, 192000, 1152}, {50000, 44100, 264}};
    for (const Case& c : cases) {
        DSPInfo info(c.rate, 256);
        EXPECT_EQ(info.sampleRate, c.accepted) << c.rate;
        EXPECT_EQ(info.sampleRateHz, uint32_t(c.accepted)) << c.rate;
        EXPECT_EQ(info.fadeLength, c.fade) << c.rate;
        EXPECT_EQ(info.blockSize, 256u);
        EXPECT_EQ(info.fadeTable[0], 0.0);
        // The table starts at exactly 0 and its last entry is still below 1, so full level comes
        // only after the fade.
        EXPECT_LT(info.fadeTable[info.fadeLength - 1], 1.0);
        EXPECT_FALSE(info.offline);
    }
    DSPInfo info(48000, 512);
    EXPECT_DOUBLE_EQ(info.samplePeriod, 2.0833333333333333e-05);
    EXPECT_DOUBLE_EQ(info.blockDuration, 512.0 / 48000.0);
    // 1/512 is a power of two and exact in float and double alike, which is why an exact
    // comparison holds here.
    EXPECT_EQ(info.inverseBlockSize, double(1.0f / 512.0f));

    std::vector<int32_t> rates;
    listStandardSampleRates(rates);
    EXPECT_EQ(rates, (std::vector<int32_t>{22050, 44100, 48000, 64000, 88200, 96000, 192000}));
}

TEST(DSPInfoTest, BlockSizeKeptInRangeWithWarning)
{
    // Sizes are held to 1 through 8192: 0 and -5 rise to 1, 20000 falls to 8192, and the two
    // limits themselves pass unchanged.
    const std::pair<int32_t, uint32_t> cases[] = {{0, 1}, {-5, 1}, {20000, 8192}, {8192, 8192}, {1, 1}};
    for (const auto& [given, kept] : cases) {
        test::LogCapture log;
        DSPInfo info(44100, given);
        EXPECT_EQ(info.blockSize, kept) << given;
        // A block size of 0 would make the inverse infinite.
        EXPECT_TRUE(std::isfinite(info.inverseBlockSize));
        // One warning when the size had to be changed, none when it was kept as given.
        EXPECT_EQ(log.count("W:"), given == int32_t(kept) ? 0 : 1) << given;
    }
}

TEST(TimingTest, SamplesToNextBarAndBeat)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        bool bar;
        double tempo, position, barStart;
        int32_t numerator, denominator;
        int32_t expected;
    };
    // At 120 BPM and 48000 Hz a quarter lasts 24000 samples. From position 5 in a 4/4 bar begun at
    // 4, the next bar is at 8, three quarters or 72000 samples away; the beat after 4.5 is at 5,
    // half a quarter or 12000 away. A position on the bar line gives 0, and so does a tempo or
    // position that cannot be used.
    const Case cases[] = {
        {true, 120, 5.0, 4.0, 4, 4, 72000},
        {true, 120, 4.0, 4.0, 4, 4, 0},
        {true, 120, 5.0, 4.0, 0, 4, 72000},  // no bar length: four quarters
        {true, 120, 4.0, 4.0, 0, 4, 0},
        {true, 120, 13.0, 4.0, 4, 4, 72000}, // two bars on
        {true, 120, 1.0, 4.0, 4, 4, 72000},  // before the bar start
        {true, 120, 5.0, 4.0, 3, 0, 72000},  // no denominator
        {false, 120, 4.5, 4.0, 4, 4, 12000},
        {false, 120, 7.5, 4.0, 4, 4, 12000},
        {true, 0, 5.0, 4.0, 4, 4, 0},
        {true, -120, 5.0, 4.0, 4, 4, 0},
        {true, nan, 5.0, 4.0, 4, 4, 0},
        {true, 120, nan, 4.0, 4, 4, 0},
        {true, 120, inf, 4.0, 4, 4, 0},
        {true, 120, 1e300, 4.0, 4, 4, 0},
        {false, 0, 4.5, 4.0, 4, 4, 0},
        {false, nan, 4.5, 4.0, 4, 4, 0},
        {false, 120, 1e300, 4.0, 4, 4, 0},
        {false, 1e-300, 4.5, 4.0, 4, 4, std::numeric_limits<int32_t>::max()}, // saturates
    };
    for (const Case& c : cases) {
        const int32_t got = c.bar ? samplesToNextBar(c.tempo, c.position, c.barStart, c.numerator, c.denominator, 48000)
                                  : samplesToNextBeat(c.tempo, c.position, c.barStart, c.numerator, c.denominator,
                                                      48000);
        EXPECT_EQ(got, c.expected) << (c.bar ? "bar " : "beat ") << c.tempo << " " << c.position;
    }
}

namespace {
// Keeps the number of calls and the milliseconds passed with the latest one.
struct CountingListener : GUIIdleListener {
    int calls = 0;
    double elapsed = 0.0;
    void onGUIIdle(double ms) override
    {
        ++calls;
        elapsed = ms;
    }
};
struct CountingClient : IdleClient {
    int calls = 0;
    void onIdle() override { ++calls; }
};
} // namespace

TEST(InstanceTest, DSPInfoListenersAndClients)
{
    Instance instance;
    instance.init();
    ASSERT_NE(instance.getDSPInfo(), nullptr);
    EXPECT_EQ(instance.getDSPInfo()->sampleRateHz, 44100u);
    EXPECT_EQ(instance.getDSPInfo()->blockSize, 512u);

    instance.setOffline(true);
    EXPECT_TRUE(instance.getDSPInfo()->offline);
    // Resetting the DSP values also clears the offline flag, so a caller who wants offline mode
    // must set it after the reset.
    instance.resetStaticDSP(96000, 128);
    EXPECT_FALSE(instance.getDSPInfo()->offline);
    EXPECT_EQ(instance.getDSPInfo()->sampleRateHz, 96000u);

    CountingListener listener;
    instance.addGUIIdleListener(&listener);
    // A listener added twice is held twice: two removals succeed and the third finds nothing.
    instance.addGUIIdleListener(&listener);
    EXPECT_TRUE(instance.removeGUIIdleListener(&listener));
    EXPECT_TRUE(instance.removeGUIIdleListener(&listener));
    EXPECT_FALSE(instance.removeGUIIdleListener(&listener));
    EXPECT_FALSE(instance.removeGUIIdleListener(nullptr));

    CountingClient client;
    instance.addIdleClient(&client);
    // A null client must do no harm to the idle round that follows.
    instance.addIdleClient(nullptr);
    instance.nonGUIIdle();
    EXPECT_EQ(client.calls, 1);
    EXPECT_TRUE(instance.removeIdleClient(&client));
    EXPECT_FALSE(instance.removeIdleClient(&client));
    // The removed client is not called again, so its count stays at 1.
    instance.nonGUIIdle();
    EXPECT_EQ(client.calls, 1);
}

TEST(InstanceTest, GuiIdleTicksAtMostOncePerPeriod)
{
    // Taken before the generator exists, so the measured time covers the generator's whole life
    // and the upper bound below cannot come out too small.
    const auto begin = std::chrono::steady_clock::now();
    GUIIdleGenerator generator(60.0);
    CountingListener listener;
    generator.addListener(&listener);
    // At least 1000 ticks, and then on until the listener has been called twice.
    for (int i = 0; i < 1000 || listener.calls < 2; ++i)
        generator.tick();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // However often it is called, no more than one tick per 60 Hz period.
    EXPECT_LE(listener.calls, int(seconds * 60.0) + 1);
    // A 60 Hz period is about 16.67 ms; the small tolerance is for floating-point rounding.
    EXPECT_GE(listener.elapsed, 1000.0 / 60.0 - 1e-9);
}

TEST(AllocTest, ZeroDimensionsFailAndBlocksAreContiguous)
{
    test::LogCapture log;
    EXPECT_EQ(alloc_1d(0), nullptr);
    EXPECT_EQ(alloc_2d(2, 0), nullptr);
    EXPECT_EQ(alloc_2d(0, 3), nullptr);
    // One error for each of the three refused allocations.
    EXPECT_EQ(log.count("E:"), 3);

    float** planes = alloc_2d(3, 5);
    ASSERT_NE(planes, nullptr);
    for (int r = 0; r < 3; ++r) {
        // The rows share one block without gaps: row 2 starts 10 floats after row 0.
        EXPECT_EQ(planes[r], planes[0] + r * 5);
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(planes[r][c], 0.0f);
    }
    free_2d(planes);
    float* line = alloc_1d(7);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line[6], 0.0f);
    free_1d(line);
}
