// The run loop on GLib alone: timers and watches of one listener, the application's
// 25 ms descriptor poll, and a hung-up descriptor.
#include <Application.h>
#include <RunLoop.h>

#include <LogCapture.h>

#include <gtest/gtest.h>

#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>

namespace tessiv {
namespace {

// Drives the run loop on the default GLib context and counts, per descriptor and per timer id, the
// callbacks that reach a listener. Nothing fires by itself: callbacks arrive only while spin or
// spinUntil iterates the context. The cases wait with spinUntil for something that must happen,
// and with a fixed spin for something that must not. The application's poll is shared by the
// process, so the fixture stops it after each case.
struct CountingListener : FDListener, TimerListener {
    std::map<int, int> fds, timers;
    std::function<void(int)> onTimerHook;
    void onFdReady(int fd) override { ++fds[fd]; }
    void onTimer(int id) override
    {
        ++timers[id];
        if (onTimerHook)
            onTimerHook(id);
    }
};

// Runs the default context for about `ms` milliseconds.
void spin(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The iteration does not block, so the deadline is checked even when no source is ready, and
    // the 1 ms sleep keeps the loop from using a whole core.
    while (std::chrono::steady_clock::now() < end)
        g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
}

// Runs the default context until done() holds; false after a generous bound (machines
// are busy and sanitized builds slow, so nothing here counts on a span of time).
bool spinUntil(const std::function<bool()>& done, int boundMs = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    // The condition is tested before the first iteration, so one that already holds returns true
    // without dispatching anything.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
    }
    return true;
}

// Index 0 is the read end and index 1 the write end. A value of -1 means there is nothing to
// close, which the destructor relies on.
struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe(fd), 0); }
    ~Pipe()
    {
        for (int f : fd)
            if (f >= 0)
                close(f);
    }
    // Closing the only writer makes the read end report a hang-up. The -1 stops the destructor
    // from closing that number again.
    void closeWriter()
    {
        close(fd[1]);
        fd[1] = -1;
    }
};

class RunLoopTest : public ::testing::Test {
protected:
    // The listeners are members of the fixture, so their watches and timers must be gone before it
    // is destroyed.
    void TearDown() override
    {
        Application::instance().stopPoll();
        for (int fd : {a.fd[0], b.fd[0], -1}) {
            unwatchFd(&listener, fd);
            unwatchFd(&other, fd);
        }
        // The ids come from the counts kept by onTimer. An id that was already removed only makes
        // the call return false.
        for (auto& [id, n] : listener.timers)
            removeRunLoopTimer(&listener, id);
        spin(1);
    }
    CountingListener listener, other;
    Pipe a, b;
};

TEST_F(RunLoopTest, RemovingEitherOfTwoTimersLeavesTheOther)
{
    for (bool removeFirst : {true, false}) {
        SCOPED_TRACE(removeFirst ? "remove first" : "remove second");
        CountingListener l;
        const int first = addRunLoopTimer(&l, 5);
        // Same listener and same interval, so only the id tells the two timers apart.
        const int second = addRunLoopTimer(&l, 5);
        ASSERT_NE(first, second);
        const int gone = removeFirst ? first : second;
        const int kept = removeFirst ? second : first;
        EXPECT_TRUE(removeRunLoopTimer(&l, gone));
        EXPECT_FALSE(removeRunLoopTimer(&l, gone)) << "a removed id is unknown";
        EXPECT_FALSE(removeRunLoopTimer(&other, kept)) << "another listener's id";
        EXPECT_TRUE(spinUntil([&] { return l.timers[kept] >= 3; }));
        // Uses count because timers[gone] would insert an entry.
        EXPECT_EQ(l.timers.count(gone), 0u);
        // The listener is local to this pass, so its last timer is removed before it goes out of
        // scope.
        EXPECT_TRUE(removeRunLoopTimer(&l, kept));
    }
    EXPECT_FALSE(removeRunLoopTimer(&listener, 987654)) << "never added";
}

TEST_F(RunLoopTest, UnwatchRemovesOnlyItsDescriptorButStopsThePollWhateverItNames)
{
    watchFd(&listener, a.fd[0]);
    watchFd(&listener, b.fd[0]);
    Application::instance().startPoll();
    ASSERT_NE(Application::instance().pollTimerId(), -1);
    EXPECT_EQ(Application::instance().pollFd(), b.fd[0]);

    unwatchFd(&listener, a.fd[0]);
    EXPECT_EQ(Application::instance().pollFd(), -1) << "the poll stops though it served b";
    listener.fds.clear();
    // Both descriptors become readable, so silence from a shows that its watch is gone and not
    // that it had nothing to report.
    ASSERT_EQ(write(a.fd[1], "x", 1), 1);
    ASSERT_EQ(write(b.fd[1], "x", 1), 1);
    EXPECT_TRUE(spinUntil([&] { return listener.fds[b.fd[0]] >= 1; })) << "b's own watch stays";
    EXPECT_EQ(listener.fds.count(a.fd[0]), 0u);

    // After the poll stopped, a later watch records its descriptor but no poll runs.
    char drain[8];
    // Both pipes are drained because a byte left unread would keep its descriptor ready and
    // trigger the watch without any poll.
    ASSERT_EQ(read(b.fd[0], drain, sizeof drain), 1);
    ASSERT_EQ(read(a.fd[0], drain, sizeof drain), 1);
    watchFd(&other, a.fd[0]);
    listener.fds.clear();
    other.fds.clear();
    // Longer than three 25 ms poll periods, so a poll still running would show up.
    spin(80);
    EXPECT_EQ(other.fds.count(a.fd[0]), 0u) << "a quiet descriptor is not polled";
}

TEST_F(RunLoopTest, PollFollowsTheLatestWatchAndStopsOnMinusOne)
{
    watchFd(&listener, a.fd[0]);
    Application::instance().startPoll();
    EXPECT_TRUE(spinUntil([&] { return listener.fds[a.fd[0]] >= 2; }))
        << "a quiet descriptor is still polled every 25 ms";

    watchFd(&other, b.fd[0]);
    listener.fds.clear();
    EXPECT_TRUE(spinUntil([&] { return other.fds[b.fd[0]] >= 2; })) << "the running poll now serves the later watch";
    EXPECT_EQ(listener.fds.count(a.fd[0]), 0u);

    watchFd(&other, -1);
    EXPECT_EQ(Application::instance().pollFd(), -1);
    other.fds.clear();
    spin(80);
    EXPECT_TRUE(other.fds.empty()) << "watchFd(-1) stopped the poll";
}

TEST_F(RunLoopTest, HungUpDescriptorIsReportedOnceAndItsWatchRemoved)
{
    test::LogCapture log;
    watchFd(&listener, a.fd[0]);
    Application::instance().startPoll();
    const int timer = addRunLoopTimer(&listener, 10);
    spin(40);
    // Forgets the calls made by the poll so far, leaving only the hang-up to be counted.
    listener.fds.clear();
    a.closeWriter();
    EXPECT_TRUE(spinUntil([&] { return Application::instance().pollFd() == -1; }));
    spin(50);
    // A hang-up stays signalled, so a watch left in place would have raised this count during the
    // 50 ms spin.
    EXPECT_EQ(listener.fds[a.fd[0]], 1);
    EXPECT_EQ(log.count("W:"), 1);
    EXPECT_EQ(Application::instance().pollFd(), -1);
    EXPECT_FALSE(GLibRunLoop::instance().removeFdWatch(a.fd[0], &listener)) << "the watch is gone";
    const int before = listener.timers[timer];
    EXPECT_TRUE(spinUntil([&] { return listener.timers[timer] > before; })) << "timers go on";
}

TEST_F(RunLoopTest, TimerMayRemoveItselfFromItsCallback)
{
    int id = -1;
    // The hook captures id by reference. Timers fire only while the context is iterated, so id
    // already holds its real value by the first call.
    listener.onTimerHook = [&](int fired) {
        if (fired == id)
            removeRunLoopTimer(&listener, id);
    };
    id = addRunLoopTimer(&listener, 5);
    EXPECT_TRUE(spinUntil([&] { return listener.timers[id] >= 1; }));
    spin(50);
    // A 5 ms timer still alive would have fired several more times in 50 ms.
    EXPECT_EQ(listener.timers[id], 1);
}

TEST(ApplicationPoll, OtherTimerIdsAreIgnored)
{
    CountingListener l;
    Application::instance().setFdPoll(0, &l);
    // An id that differs from the poll's own must not reach the listener, although descriptor 0 is
    // set to be polled for it.
    Application::instance().onTimer(Application::instance().pollTimerId() + 12345);
    EXPECT_TRUE(l.fds.empty());
    // The listener is local, so the application must let go of its pointer before the case ends.
    Application::instance().setFdPoll(-1, nullptr);
}

} // namespace
} // namespace tessiv
