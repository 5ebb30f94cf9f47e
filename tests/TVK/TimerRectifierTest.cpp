#include <TVK/TimerRectifier.h>

#include <gtest/gtest.h>

#include <vector>

using tessiv::TimerRectifier;

namespace {

// The rectifier reads this simulated clock, so the tests say exactly when each call
// happens.
double g_now = 0.0;
double simulatedClock() { return g_now; }

class TimerRectifierTest : public ::testing::Test {
protected:
    void SetUp() override { g_now = 5000.0; }
    // Advances the clock, then calls tick; the calls at which it ticked, counted from 1.
    static std::vector<int> ticksOver(TimerRectifier& r, int calls, double step)
    {
        std::vector<int> ticked;
        for (int i = 1; i <= calls; ++i) {
            g_now += step;
            if (r.tickNoReport())
                ticked.push_back(i);
        }
        return ticked;
    }
};

} // namespace

TEST_F(TimerRectifierTest, SixtyHertzCalledEveryFiveMsTicksEveryFourthCall)
{
    TimerRectifier r(60.0, &simulatedClock);
    EXPECT_DOUBLE_EQ(r.getRate(), 60.0);
    double elapsed = 0.0;
    for (int call = 1; call <= 40; ++call) {
        g_now += 0.005;
        const bool ticked = r.tick(elapsed);
        EXPECT_EQ(ticked, call % 4 == 0) << "call " << call;
        // Each call counts 5 ms on top of what accumulated since the last tick.
        EXPECT_NEAR(elapsed, 0.005 * ((call - 1) % 4 + 1), 1e-9) << "call " << call;
    }
}

TEST_F(TimerRectifierTest, LongGapGivesOneTickAndNoCatchingUp)
{
    TimerRectifier r(60.0, &simulatedClock);
    ticksOver(r, 2, 0.005); // 10 ms accumulated
    double elapsed = 0.0;
    g_now += 1.0;
    EXPECT_TRUE(r.tick(elapsed));
    EXPECT_NEAR(elapsed, 1.0 / 60.0 + 0.010, 1e-9);
    // The missed ticks are not made up for, and counting starts again from zero.
    g_now += 0.005;
    EXPECT_FALSE(r.tick(elapsed));
    EXPECT_NEAR(elapsed, 0.005, 1e-9);
}

TEST_F(TimerRectifierTest, ClockSetBackCountsNothing)
{
    TimerRectifier r(60.0, &simulatedClock);
    ticksOver(r, 2, 0.005);
    double elapsed = 0.0;
    g_now -= 30.0;
    EXPECT_FALSE(r.tick(elapsed));
    EXPECT_NEAR(elapsed, 0.010, 1e-9);
    // Time is counted again only once the clock passes the latest reading seen.
    g_now += 30.005;
    EXPECT_FALSE(r.tick(elapsed));
    EXPECT_NEAR(elapsed, 0.015, 1e-9);
}

TEST_F(TimerRectifierTest, RateChangesAndReset)
{
    TimerRectifier r(60.0, &simulatedClock);
    r.setRate(0.0);
    r.setRate(-10.0);
    EXPECT_DOUBLE_EQ(r.getRate(), 60.0);

    r.setRate(30.0);
    EXPECT_DOUBLE_EQ(r.getRate(), 30.0);
    // 1/30 s needs seven 5 ms calls (35 ms).
    EXPECT_EQ(ticksOver(r, 14, 0.005), (std::vector<int>{7, 14}));

    // Reset drops what accumulated and counts from the moment of the reset.
    ticksOver(r, 6, 0.005);
    g_now += 0.5;
    r.reset();
    EXPECT_EQ(ticksOver(r, 7, 0.005), (std::vector<int>{7}));
}
