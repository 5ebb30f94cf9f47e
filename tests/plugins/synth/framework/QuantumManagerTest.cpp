/*
 * Checks how the timer manager cuts rendering into pieces so that each timer step falls on its own
 * frame. advance() grants frames up to the next due step and no further; the step itself runs in a
 * later call, one step per call, before more frames are granted. The caller therefore loops until
 * its block is filled and must accept a grant of 0. The recording timers return a fixed wait from
 * each step and note the frame or the order in which they ran.
 */
#include "QuantumManager.h"

#include <gtest/gtest.h>

#include <vector>

using tessiv::QuantumManager;
using tessiv::QuantumTimer;

namespace {

// Steps at a fixed interval and records the frame of every step.
class IntervalTimer : public QuantumTimer {
public:
    IntervalTimer(int64_t interval, const QuantumManager* manager, std::vector<int>* log = nullptr, int id = 0)
        : m_interval(interval), m_manager(manager), m_log(log), m_id(id)
    {
    }
    int64_t onQuantum(double) override
    {
        ++steps;
        // Limits memory in the drives that step at nearly every frame; steps goes on counting past
        // the limit.
        if (frames.size() < 100000)
            frames.push_back(m_manager->now());
        if (m_log)
            m_log->push_back(m_id);
        // The returned value is the wait in frames until the next step.
        return m_interval;
    }
    std::vector<uint64_t> frames; // the first 100000 step frames
    uint64_t steps = 0;

private:
    int64_t m_interval;
    const QuantumManager* m_manager;
    std::vector<int>* m_log;
    int m_id;
};

// Keeps the base step: it never wants to run.
class BaseOnlyTimer : public QuantumTimer {};

// Renders `total` frames in blocks the way the chip controller does; returns false
// when the loop would not finish (a stall).
bool drive(QuantumManager& m, uint64_t total, uint64_t block)
{
    uint64_t done = 0;
    uint64_t calls = 0;
    // Allows four calls per frame and some to spare, more than one step per frame needs, so a
    // manager that keeps granting 0 ends in a failed check and not in an endless loop.
    const uint64_t callLimit = total * 4 + 100000;
    while (done < total) {
        uint64_t remaining = std::min(block, total - done);
        while (remaining > 0) {
            uint64_t n = m.advance(remaining);
            if (++calls > callLimit)
                return false;
            remaining -= n;
            done += n;
        }
    }
    return true;
}

} // namespace

TEST(QuantumManager, CutsTheRenderAtTheDueFrameAndRunsTheStepNext)
{
    QuantumManager m;
    IntervalTimer t(100, &m);
    m.addTimer(&t, 7);
    ASSERT_EQ(t.frames.size(), 1u); // adding runs the first step
    EXPECT_EQ(m.advance(64), 64u);
    EXPECT_EQ(m.advance(64), 36u);
    // Frame 100 is reached (64 + 36), yet its step waits for the next call, which runs it and then
    // grants the 28 frames.
    EXPECT_EQ(t.frames.size(), 1u);
    EXPECT_EQ(m.advance(28), 28u);
    ASSERT_EQ(t.frames.size(), 2u);
    EXPECT_EQ(t.frames[1], 100u);
    EXPECT_EQ(m.now(), 128u);
}

TEST(QuantumManager, FramesTakenBackAreGrantedAgainBeforeTheStep)
{
    for (uint64_t back : {1u, 36u, 99u}) {
        SCOPED_TRACE(back);
        QuantumManager m;
        IntervalTimer t(100, &m);
        m.addTimer(&t, 7);
        EXPECT_EQ(m.advance(512), 100u); // up to the step's frame
        m.takeBack(back);
        EXPECT_EQ(m.now(), 100u - back);
        // For back = 36 the clock stands at 64 again, so 36 frames are granted before the step's
        // frame is reached a second time.
        EXPECT_EQ(m.advance(512), back); // the step still waits for its frame
        EXPECT_EQ(t.frames.size(), 1u);
        EXPECT_EQ(m.advance(512), 100u);
        ASSERT_EQ(t.frames.size(), 2u);
        EXPECT_EQ(t.frames[1], 100u);
    }
}

TEST(QuantumManager, EmptyManagerGrantsEverything)
{
    QuantumManager m;
    EXPECT_EQ(m.advance(512), 512u);
    EXPECT_EQ(m.now(), 512u);
}

TEST(QuantumManager, TimersDueTogetherRunOnePerCallInInsertionOrder)
{
    QuantumManager m;
    std::vector<int> order;
    IntervalTimer a(50, &m, &order, 1);
    IntervalTimer b(50, &m, &order, 2);
    m.addTimer(&a, 0);
    m.addTimer(&b, 0);
    // Drops the entries of the first steps, which adding the timers has already run.
    order.clear();
    EXPECT_EQ(m.advance(100), 50u);
    EXPECT_EQ(m.advance(50), 0u);
    EXPECT_EQ(order, (std::vector<int>{1}));
    EXPECT_EQ(m.advance(50), 50u);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(a.frames.back(), 50u);
    EXPECT_EQ(b.frames.back(), 50u);
}

TEST(QuantumManager, RemoveReturnsTheFramesStillToWait)
{
    QuantumManager m;
    IntervalTimer t(100, &m);
    IntervalTimer other(100, &m);
    m.addTimer(&t, 0);
    EXPECT_EQ(m.advance(60), 60u);
    // 100 - 60 = 40 frames were left. A timer already removed, or one never added, gives 0.
    EXPECT_EQ(m.removeTimer(&t), 40);
    EXPECT_EQ(m.removeTimer(&t), 0);
    EXPECT_EQ(m.removeTimer(&other), 0);
    EXPECT_EQ(m.entryCount(), 0u);
}

TEST(QuantumManager, RescheduleTagRunsAllItsEntriesBeforeAnotherFrame)
{
    QuantumManager m;
    IntervalTimer a(1000, &m), b(1000, &m), c(1000, &m), untagged(300, &m);
    m.addTimer(&a, 5);
    m.addTimer(&b, 5);
    m.addTimer(&untagged, 9);
    m.addTimer(&c, 5);
    EXPECT_EQ(m.advance(100), 100u);
    m.rescheduleTag(5, 0);
    // Three steps at frame 100, separated by zero grants, then rendering resumes.
    EXPECT_EQ(m.advance(64), 0u);
    EXPECT_EQ(m.advance(64), 0u);
    EXPECT_EQ(m.advance(64), 0u);
    // The untagged timer is not due until frame 300, so it does not hold up rendering at frame
    // 100.
    EXPECT_GT(m.advance(64), 0u);
    for (auto* t : {&a, &b, &c}) {
        ASSERT_EQ(t->frames.size(), 2u);
        EXPECT_EQ(t->frames[1], 100u);
    }
    EXPECT_EQ(untagged.frames.size(), 1u);
}

TEST(QuantumManager, TimerWithoutAStepIsNeverDue)
{
    QuantumManager m;
    BaseOnlyTimer idle;
    IntervalTimer t(10, &m);
    m.addTimer(&idle, 0);
    m.addTimer(&t, 0);
    ASSERT_TRUE(drive(m, 10000, 256));
    EXPECT_EQ(t.frames.size(), 1000u); // frame 0 and every 10th up to 9990
    // The timer without a step sorts behind the one that is due.
    EXPECT_EQ(m.entries().back().timer, &idle);
    EXPECT_GT(m.removeTimer(&idle), 1000000000LL);
}

TEST(QuantumManager, RebaseKeepsTheWaitOfEveryEntry)
{
    QuantumManager m;
    IntervalTimer t(100, &m);
    m.addTimer(&t, 0);
    m.advance(30);
    m.rebase();
    EXPECT_EQ(m.now(), 0u);
    EXPECT_EQ(m.removeTimer(&t), 70);
}

// Timers that ask for no time or for the past must not stall rendering.
TEST(QuantumManager, ZeroAndNegativeIntervalsFinishATenSecondDrive)
{
    // With either interval the manager has to let at least one frame pass between steps, or the
    // drive would never end; that gives about one step per frame.
    for (int64_t interval : {int64_t(-5), int64_t(0)}) {
        SCOPED_TRACE(interval);
        QuantumManager m;
        m.setTimeScale(894886.25);
        IntervalTimer t(interval, &m);
        m.addTimer(&t, 0);
        const uint64_t total = 8948862; // ten seconds
        ASSERT_TRUE(drive(m, total, 512));
        EXPECT_EQ(m.now(), total);
        EXPECT_GE(t.steps, total - 1);
    }
}
