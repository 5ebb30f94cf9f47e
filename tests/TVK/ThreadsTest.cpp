/*
 * Exercises the locking and thread classes with real threads that contend, and checks both their
 * results and the captured log, which several tests require to stay empty. HeldElsewhere keeps a
 * mutex locked on a second thread so that tryLock can be seen failing. RecordingThread writes the
 * steps of its life into a ThreadRecord owned by the test, which has to outlast the thread.
 * Threads are put in step by latches, atomics and joins. Service counts its constructions and
 * destructions in static members, so the totals in the singleton test build on each other from
 * step to step.
 */
#include <TVK/Mutex.h>
#include <TVK/Singleton.h>
#include <TVK/ThreadDetached.h>

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

using tessiv::Condition;
using tessiv::Mutex;
using tessiv::Semaphore;
using tessiv::test::LogCapture;

namespace {

// Holds a mutex on another thread until told to let go.
class HeldElsewhere {
public:
    // Returns once the other thread owns the mutex, so the caller can rely on it being held. That
    // same thread also unlocks it, as a mutex requires. The mutex is used by reference and must
    // outlive this object.
    explicit HeldElsewhere(Mutex& m)
        : m_thread([this, &m] {
            m.lock();
            m_taken.count_down();
            m_release.wait();
            m.unlock();
        })
    {
        m_taken.wait();
    }
    ~HeldElsewhere() { release(); }
    // May be called more than once: after the join the thread is no longer joinable, so the
    // destructor does not count the latch below zero. When it returns, the mutex is free.
    void release()
    {
        if (m_thread.joinable()) {
            m_release.count_down();
            m_thread.join();
        }
    }

private:
    std::latch m_taken{1};
    std::latch m_release{1};
    // Declared last because members are built in this order and the thread uses both latches as
    // soon as it starts.
    std::thread m_thread;
};

} // namespace

TEST(MutexTest, TryLockFailsQuietlyWhileAnotherThreadHoldsIt)
{
    for (bool recursive : {false, true}) {
        LogCapture cap;
        Mutex m("held", recursive);
        {
            HeldElsewhere holder(m);
            EXPECT_FALSE(m.tryLock());
            // Joins the holder, so the tryLock below meets a mutex that is certainly free and may
            // not fail.
            holder.release();
        }
        ASSERT_TRUE(m.tryLock());
        EXPECT_TRUE(m.unlock());
        EXPECT_EQ(cap.text(), "");
    }
}

TEST(MutexTest, RecursiveMutexNeedsOneUnlockPerLock)
{
    Mutex m("recursive", true);
    ASSERT_TRUE(m.lock());
    ASSERT_TRUE(m.lock());
    ASSERT_TRUE(m.unlock());

    // Starts as true, so the false expected below has to come from tryLock.
    bool takenElsewhere = true;
    // Two locks less one unlock leave the mutex held. Another thread has to try, since the owner
    // of a recursive mutex could lock it again. The join makes the result readable without a race.
    std::thread([&] { takenElsewhere = m.tryLock(); }).join();
    EXPECT_FALSE(takenElsewhere);

    ASSERT_TRUE(m.unlock());
    // After the second unlock the mutex is free. This thread must unlock it again itself, because
    // no other thread may do so.
    std::thread([&] {
        takenElsewhere = m.tryLock();
        if (takenElsewhere)
            m.unlock();
    }).join();
    EXPECT_TRUE(takenElsewhere);
}

TEST(MutexTest, FailedUnlockIsReportedAndNamesTheMutex)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the deliberate unlock by a non-owner is what ThreadSanitizer reports";
#endif
    LogCapture cap;
    // A recursive mutex refuses an unlock by a thread that does not own it (EPERM = 1).
    Mutex m("EngineManager", true);
    EXPECT_FALSE(m.unlock());
    EXPECT_EQ(cap.count("pthread_mutex_unlock failed with 1 for EngineManager"), 1);
}

TEST(DeadlineTest, NanosecondsStayBelowOneSecond)
{
    struct Case {
        timespec now;
        uint64_t ms;
        timespec expected;
    };
    // Whole seconds are carried over, because the timed waits of POSIX refuse a nanosecond part of
    // 1000000000 or more. For 2999 ms after {100, 999000000}, 2 seconds are added and the
    // nanoseconds sum to 1998000000, which carries one more: {103, 998000000}.
    const Case cases[] = {
        {{100, 0}, 0, {100, 0}},
        {{100, 999999999}, 1, {101, 999999}},
        {{100, 500000000}, 500, {101, 0}},
        {{100, 999000000}, 2999, {103, 998000000}},
        {{100, 1000}, 60000, {160, 1000}},
    };
    for (const Case& c : cases) {
        const timespec d = tessiv::deadlineAfter(c.now, c.ms);
        EXPECT_EQ(d.tv_sec, c.expected.tv_sec) << c.ms;
        EXPECT_EQ(d.tv_nsec, c.expected.tv_nsec) << c.ms;
    }
    // A wait "for ever" must not wrap into the past.
    EXPECT_GT(tessiv::deadlineAfter({100, 0}, UINT64_MAX).tv_sec, 100);
}

TEST(ConditionTest, ZeroTimeoutReturnsAtOnceWithoutLogging)
{
    LogCapture cap;
    Condition c("cond");
    // A zero or negative time-out is an ordinary failure to wait, not an error, so it returns
    // false and logs nothing.
    EXPECT_FALSE(c.timedWait(0));
    EXPECT_FALSE(c.timedWait(-5));
    // The Locked form is called with the mutex already held, and the caller still has to unlock it
    // afterwards.
    ASSERT_TRUE(c.lock());
    EXPECT_FALSE(c.timedWaitLocked(0));
    ASSERT_TRUE(c.unlock());
    EXPECT_EQ(cap.text(), "");
}

TEST(ConditionTest, WakeUpSentUnderTheMutexIsNeverLost)
{
    // Many short hand-overs: a waiter that tests and waits under the mutex must see
    // every change its waker made under the same mutex.
    Condition c("handover");
    // An even number means it is the main thread's move, an odd one the other thread's. Each
    // raises it by one, so 2000 rounds end at 4000. A plain int is enough because it is read and
    // written under the mutex, and the last read follows the join.
    int turn = 0;
    constexpr int kRounds = 2000;
    std::thread other([&] {
        for (int i = 0; i < kRounds; ++i) {
            c.lock();
            // Tested in a loop, since a condition wait can return without a signal and the turn
            // may not have changed.
            while (turn % 2 == 0)
                c.waitLocked();
            ++turn;
            c.signal();
            c.unlock();
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        c.lock();
        ++turn;
        c.signal();
        // A lost wake-up would leave both threads waiting here and above, and the test would hang
        // instead of failing.
        while (turn % 2 == 1)
            c.waitLocked();
        c.unlock();
    }
    other.join();
    EXPECT_EQ(turn, 2 * kRounds);
}

TEST(SemaphoreTest, CountAndMaximum)
{
    LogCapture cap;
    // Starts with one unit and a maximum of one, so a post is refused until tryWait has taken that
    // unit.
    Semaphore capped("capped", 1, 1);
    EXPECT_FALSE(capped.post());
    EXPECT_TRUE(capped.tryWait());
    EXPECT_FALSE(capped.tryWait());
    EXPECT_TRUE(capped.post());

    // A maximum of 0 means no limit: three posts in a row succeed, and exactly three units can be
    // taken.
    Semaphore unbounded("unbounded", 0, 0);
    EXPECT_FALSE(unbounded.tryWait());
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(unbounded.post());
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(unbounded.tryWait());
    EXPECT_FALSE(unbounded.tryWait());

    EXPECT_FALSE(unbounded.waitFor(0));
    EXPECT_FALSE(unbounded.waitFor(20));

    // tryPost counts as post does, but gives up while another thread holds the mutex.
    Semaphore tried("tried", 0, 1);
    // Keeps the two threads in order: 1 says the holder has the mutex, 2 says the failed tryPost
    // is done and the mutex may be released.
    std::atomic<int> step{0};
    std::thread holder([&] {
        EXPECT_TRUE(tried.lock());
        step = 1;
        while (step != 2)
            std::this_thread::yield();
        tried.unlock();
    });
    while (step != 1)
        std::this_thread::yield();
    EXPECT_FALSE(tried.tryPost());
    step = 2;
    holder.join();
    // The refused tryPost must not have added a unit. The holder is joined first, so the mutex is
    // free and tryWait fails for lack of units alone.
    EXPECT_FALSE(tried.tryWait());
    EXPECT_TRUE(tried.tryPost());
    EXPECT_FALSE(tried.tryPost()) << "past the maximum";
    EXPECT_TRUE(tried.tryWait());
    EXPECT_EQ(cap.text(), "");
}

TEST(SemaphoreTest, EveryPostIsTakenByExactlyOneWaiter)
{
    Semaphore sem("units", 0);
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2000;
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    // Each round starts one consumer and one producer, so 4 x 2000 posts meet 4 x 2000 waits. A
    // lost unit would leave a wait hanging or let a waitFor time out, and a unit taken twice would
    // leave one over for the final tryWait.
    for (int t = 0; t < kThreads; ++t) {
        // Half the consumers block, half wait with a generous time-out.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                if (t % 2 == 0 ? sem.wait() : sem.waitFor(60000))
                    taken.fetch_add(1);
        });
        threads.emplace_back([&] {
            for (int i = 0; i < kPerThread; ++i)
                sem.post();
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(taken.load(), kThreads * kPerThread);
    EXPECT_FALSE(sem.tryWait());
}

namespace {

// Filled by the running thread and read by the test. The events have no lock, so the test must not
// read them before deleted is true.
struct ThreadRecord {
    std::vector<std::string> events;
    std::string nameSeen;
    std::string creatorName;
    // Polled, not a latch: the thread must be able to set it as its very last touch.
    std::atomic<bool> deleted{false};
    // Keeps entry from finishing, so that the object still exists when the test calls start a
    // second time.
    std::latch mayReturn{1};
};

class RecordingThread : public tessiv::ThreadDetached {
public:
    RecordingThread(ThreadRecord& record, bool realtime, const char* name)
        : ThreadDetached(realtime, name)
        , m_record(record)
    {
    }
    ~RecordingThread() override
    {
        // Recorded before the flag is set. Once the flag is true the test may read the events and
        // destroy the record, so nothing may touch it after that.
        m_record.events.push_back("deleted");
        m_record.deleted.store(true);
    }
    void* entry() override
    {
        char name[64] = {};
        // Linux limits a thread name to 16 bytes with its terminator, so the buffer has ample
        // room.
        pthread_getname_np(pthread_self(), name, sizeof name);
        m_record.nameSeen = name;
        m_record.mayReturn.wait();
        m_record.events.push_back("entry");
        return reinterpret_cast<void*>(1);
    }
    void onExit() override { m_record.events.push_back("onExit"); }

private:
    // A reference to the test's record, because this object deletes itself and its results have to
    // survive it.
    ThreadRecord& m_record;
};

std::string currentThreadName()
{
    char name[64] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

} // namespace

TEST(ThreadDetachedTest, RunsEntryThenOnExitThenDeletesItself)
{
    struct Case {
        const char* name;
        bool realtime;
        bool named;
    };
    // Realtime asks for round-robin; it must still start without privileges.
    const Case cases[] = {
        {"TessivWorker", false, true},
        {"123456789012345", true, true},   // 15 bytes: the longest accepted
        {"1234567890123456", false, false}, // 16 bytes: refused, stays unnamed
        {nullptr, true, false},
    };
    for (const Case& c : cases) {
        LogCapture cap;
        ThreadRecord record;
        // Not deleted by the test: once started, the object deletes itself after onExit, so the
        // pointer must not be used after the thread is let go.
        auto* thread = new RecordingThread(record, c.realtime, c.name);
        thread->setPriority(80);
        ASSERT_TRUE(thread->start()) << (c.name ? c.name : "(null)");
        // Still running (held in entry), so a second start is safe to try.
        EXPECT_FALSE(thread->start());
        record.mayReturn.count_down();
        // The thread is detached and can't be joined, so the flag is polled. Having read true, the
        // test also sees the events written before it.
        while (!record.deleted.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));

        EXPECT_EQ(record.events, (std::vector<std::string>{"entry", "onExit", "deleted"}));
        // On Linux a new thread begins with its creator's name, so a thread whose name was refused
        // or missing shows the name of the calling thread.
        if (c.named)
            EXPECT_EQ(record.nameSeen, c.name);
        else
            EXPECT_EQ(record.nameSeen, currentThreadName());
        EXPECT_EQ(cap.text(), "");
    }
}

namespace {

struct Service : Singleton<Service> {
    Service()
    {
        ++constructed;
        // Asking for itself while being built must not build a second one.
        reentrant = Singleton<Service>::instance();
    }
    ~Service() { ++destroyed; }
    static inline std::atomic<int> constructed{0};
    static inline std::atomic<int> destroyed{0};
    // Begins as a dummy that is not null, so a null found later proves that the nested call ran
    // and returned null.
    static inline Service* reentrant = reinterpret_cast<Service*>(1);
};

} // namespace

TEST(SingletonTest, CreatesOnceDestroysForgetsAndCreatesAnew)
{
    // Sized beforehand, so each thread writes its own element and no lock is needed.
    std::vector<Service*> seen(8, nullptr);
    {
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&seen, i] { seen[i] = Service::instance(); });
        for (std::thread& t : threads)
            t.join();
    }
    ASSERT_NE(seen[0], nullptr);
    // All eight first calls must get the same object, whichever thread built it.
    for (Service* s : seen)
        EXPECT_EQ(s, seen[0]);
    EXPECT_EQ(Service::constructed, 1);
    EXPECT_EQ(Service::reentrant, nullptr);

    // Deletes the instance and clears the stored pointer, so the next call builds a second one.
    Service::destroy();
    EXPECT_EQ(Service::destroyed, 1);
    Service* second = Service::instance();
    EXPECT_EQ(Service::constructed, 2);

    // forget lets go without deleting; the next call builds another.
    Service::forget();
    EXPECT_EQ(Service::destroyed, 1);
    Service* third = Service::instance();
    EXPECT_EQ(Service::constructed, 3);
    // After forget the caller owns this object. The current instance is third, and deleting second
    // must leave that one in place.
    delete second;

    // Deleted by its owner rather than through destroy (a thread ending itself):
    // the instance must not be handed out again.
    delete third;
    // One by destroy and two by the deletes above.
    EXPECT_EQ(Service::destroyed, 3);
    ASSERT_NE(Service::instance(), nullptr);
    EXPECT_EQ(Service::constructed, 4);
    Service::destroy();
    // With no instance left, destroy does nothing, so the count stays at 4.
    Service::destroy();
    EXPECT_EQ(Service::destroyed, 4);
}
