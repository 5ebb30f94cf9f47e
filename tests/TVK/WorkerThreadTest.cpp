/*
 * Drives the process-wide worker thread through its request queue and checks handling order,
 * release of queued data on stopping, removal of requests and wake-ups after idling. Handlers run
 * on the worker thread, so the tests follow them through atomics, locked lists and the captured
 * log. A unit that blocks inside its handler keeps the worker busy while further requests pile up
 * behind it. Each test stops the worker and forgets the instance, so that the next one starts a
 * new thread.
 */
#include <TVK/Log.h>
#include <TVK/WorkerThread.h>

#include "LogCapture.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

using tessiv::WorkerThread;
using tessiv::WorkerUnit;

namespace {

using SharedLog = tessiv::test::LogCapture;
using tessiv::test::eventually;

// Stops the worker the way the library does, then waits until its thread has logged
// its exit, the last thing it does before deleting itself.
void stopWorker(SharedLog& log, int exitsBefore)
{
    // The start value of -1 differs from the 1 that must have been stored by the time die() and
    // forget() have returned.
    std::atomic<int32_t> done{-1};
    WorkerThread::instance()->die(&done);
    WorkerThread::forget();
    EXPECT_EQ(done.load(), 1);
    // The log keeps growing over restarts within one test, so the caller passes the number of
    // exits already logged.
    EXPECT_TRUE(eventually([&] { return log.count("WorkerThread::onExit()") == exitsBefore + 1; }));
}

// Records the order in which its requests are handled.
class RecordingUnit : public WorkerUnit {
public:
    void handleRequest(int32_t request, void*, const std::atomic<int32_t>*) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_handled.push_back(request);
    }
    // Returns a copy made under the lock, since the worker may append while the test looks at the
    // list.
    std::vector<int32_t> handled()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_handled;
    }

private:
    std::mutex m_mutex;
    std::vector<int32_t> m_handled;
};

// Keeps the worker busy until opened; optionally acts once die() was issued.
class GateUnit : public WorkerUnit {
public:
    // Both flags stay set after a pass. A test that uses the gate again must clear them before
    // queuing it, or it would see the old entry and the gate would not hold.
    std::atomic<bool> entered{false};
    std::atomic<bool> open{false};
    std::atomic<int> calls{0};
    // A plain bool, so it has to be set before the gate is queued. The result flag below it is
    // read only after the worker has logged its exit.
    bool waitForDie = false;
    bool sawDie = false;

    void handleRequest(int32_t, void*, const std::atomic<int32_t>* dieFlag) override
    {
        calls.fetch_add(1);
        entered.store(true);
        if (waitForDie) {
            // The worker passes its stop flag to the handler, so a long job can notice die() while
            // it is still running.
            while (dieFlag->load() == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            sawDie = true;
            // A job queuing more work while the worker is stopping.
            WorkerThread::instance()->addToRequestQueue(this, 99, nullptr, nullptr, 0);
            return;
        }
        while (!open.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

struct Released {
    uint64_t extra;
    void* data;
};
std::mutex g_releasedMutex;
// A plain release function has no object to write to, so it records into these globals. Tests
// clear them first because they outlive a single test.
std::vector<Released> g_released;

void recordRelease(uint64_t extra, void* data)
{
    std::lock_guard<std::mutex> lock(g_releasedMutex);
    g_released.push_back({extra, data});
}

class WorkerThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::lock_guard<std::mutex> lock(g_releasedMutex);
        g_released.clear();
    }
    // GoogleTest builds a new fixture for each test, so counts in this log start at zero.
    SharedLog log;
};

} // namespace

TEST_F(WorkerThreadTest, FourProducersEachRequestHandledOnceInProducerOrder)
{
    constexpr int kProducers = 4;
    constexpr int kRequests = 10000;
    // Each producer keeps a few requests outstanding: the worker pauses after a
    // request unless a new one arrives, so the queue must keep being fed.
    constexpr int kWindow = 16;

    struct ProducerUnit : WorkerUnit {
        std::atomic<int> handled{0};
        std::atomic<int> outOfOrder{0};
        void handleRequest(int32_t request, void*, const std::atomic<int32_t>*) override
        {
            // Each producer sends 0, 1, 2 and so on to its own unit, so the number handled so far
            // is also the next request expected. Only the worker thread changes it, so comparing
            // first and adding later cannot miss an update.
            if (request != handled.load())
                outOfOrder.fetch_add(1);
            handled.fetch_add(1);
            handled.notify_all();
        }
    };
    // The units are created in place and the vector does not grow afterwards: atomics cannot be
    // moved, and the queue holds the units' addresses.
    std::vector<ProducerUnit> units(kProducers);
    WorkerThread* worker = WorkerThread::instance();
    ASSERT_NE(worker, nullptr);

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            ProducerUnit& unit = units[p];
            for (int i = 0; i < kRequests; ++i) {
                // With request 16 and none handled, 16 - 0 reaches the window and the producer
                // sleeps. wait(h) returns at once if the count has already moved on from h, so a
                // change between the load and the wait is not missed.
                for (int h = unit.handled.load(); i - h >= kWindow; h = unit.handled.load())
                    unit.handled.wait(h);
                worker->addToRequestQueue(&unit, i, nullptr, nullptr, 0);
            }
        });
    }
    for (std::thread& t : producers)
        t.join();
    // Joining the producers only means that everything is queued; up to 16 requests per unit may
    // still be open.
    for (ProducerUnit& unit : units)
        EXPECT_TRUE(eventually([&] { return unit.handled.load() == kRequests; }));
    // A duplicate or a lost request would also break the sequence.
    for (ProducerUnit& unit : units) {
        EXPECT_EQ(unit.handled.load(), kRequests);
        EXPECT_EQ(unit.outOfOrder.load(), 0);
    }
    stopWorker(log, 0);
    EXPECT_EQ(log.count("when dying???"), 0);
    // All requests were handled before the stop, so nothing is left to clear.
    EXPECT_EQ(log.count("clearing all requests NOW:0"), 1);
}

TEST(WorkerThreadDieTest, ReleasesQueuedRequestsBehindTheRunningOne)
{
    struct Queued {
        bool hasData;
        bool hasRelease;
    };
    struct Case {
        std::vector<Queued> queued;
        size_t releases;
    };
    const Case cases[] = {
        {{{true, true}, {true, true}, {true, true}}, 3},
        // Only a request with both data and a release function is released.
        {{{true, false}, {false, true}, {true, true}}, 1},
    };
    for (const Case& c : cases) {
        SharedLog log;
        {
            std::lock_guard<std::mutex> lock(g_releasedMutex);
            g_released.clear();
        }
        GateUnit gate;
        gate.waitForDie = true;
        RecordingUnit other;
        int blocks[3] = {};
        WorkerThread* worker = WorkerThread::instance();
        worker->addToRequestQueue(&gate, 1, nullptr, nullptr, 0);
        // Once the gate has been entered the worker is held inside its handler, so the requests
        // added next must stay in the queue.
        ASSERT_TRUE(eventually([&] { return gate.entered.load(); }));
        // The extra value 100 + i ties a release back to its block. In the second case only i = 2
        // has both data and function, so the one release must carry 102 and &blocks[2].
        for (size_t i = 0; i < c.queued.size(); ++i)
            worker->addToRequestQueue(&other, static_cast<int32_t>(i), c.queued[i].hasData ? &blocks[i] : nullptr,
                                      c.queued[i].hasRelease ? &recordRelease : nullptr, 100 + i);

        std::atomic<int32_t> done{-1};
        // The gate returns only after it sees the stop flag, so die() has to be called while the
        // gate is still running; waiting for the gate first would never end.
        worker->die(&done);
        WorkerThread::forget();
        EXPECT_EQ(done.load(), 1);
        ASSERT_TRUE(eventually([&] { return log.count("WorkerThread::onExit()") == 1; }));

        EXPECT_TRUE(gate.sawDie);
        // The gate queued itself again as request 99 during the stop. One call in total shows that
        // this request was turned away.
        EXPECT_EQ(gate.calls.load(), 1);
        EXPECT_TRUE(other.handled().empty());
        {
            std::lock_guard<std::mutex> lock(g_releasedMutex);
            ASSERT_EQ(g_released.size(), c.releases);
            for (const Released& r : g_released) {
                const size_t i = r.extra - 100;
                // An extra value below 100 would wrap to a huge index, so this check catches it as
                // well and guards the array access.
                ASSERT_LT(i, 3u);
                EXPECT_EQ(r.data, &blocks[i]);
            }
        }
        // The count covers the three waiting requests whether or not they get released; the one
        // refused during the stop is not among them.
        EXPECT_EQ(log.count("WorkerThread::Entry die set, clearing all requests NOW:3"), 1);
        EXPECT_EQ(log.count("WorkerThread::addToRequestQueue when dying???"), 1);
        // The stop runs in this order.
        const int dieIn = log.indexOf("WorkerThread::die() in");
        const int clearing = log.indexOf("clearing all requests");
        const int cleared = log.indexOf("WorkerThread::Entry die set done!");
        const int exited = log.indexOf("WorkerThread::onExit()");
        EXPECT_LT(dieIn, clearing);
        EXPECT_LT(clearing, cleared);
        EXPECT_LT(cleared, exited);
    }
}

TEST_F(WorkerThreadTest, RequestsQueuedAsTheWorkerFallsIdleAreNeverMissedAcrossRestarts)
{
    // Each request is queued the moment the previous one was handled, while the worker
    // is on its way to waiting; the first one right after the thread was started. A
    // lost wake-up leaves a request unhandled.
    struct PingUnit : WorkerUnit {
        std::atomic<int> handled{0};
        void handleRequest(int32_t, void*, const std::atomic<int32_t>*) override { handled.fetch_add(1); }
    };
    // Yields instead of sleeping, so the next request follows right after the last was handled and
    // meets the worker on its way to waiting. After 30 seconds it gives up, which turns a lost
    // wake-up into a failure and not a hang.
    auto reaches = [](const std::atomic<int>& counter, int target) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (counter.load() < target)
            if (std::chrono::steady_clock::now() > limit)
                return false;
            else
                std::this_thread::yield();
        return true;
    };
    constexpr int kRounds = 10;
    constexpr int kPings = 200;
    for (int round = 0; round < kRounds; ++round) {
        // A new unit per round starts its count at zero, so request i is done when the count
        // reaches i + 1.
        PingUnit unit;
        WorkerThread* worker = WorkerThread::instance();
        for (int i = 0; i < kPings; ++i) {
            worker->addToRequestQueue(&unit, i, nullptr, nullptr, 0);
            ASSERT_TRUE(reaches(unit.handled, i + 1)) << "round " << round << " request " << i;
        }
        // The round number equals the number of worker exits logged before it.
        stopWorker(log, round);
        EXPECT_EQ(unit.handled.load(), kPings);
    }
    // One construction per round: after forget(), the next instance() call makes a new worker.
    EXPECT_EQ(log.count("WorkerThread::WorkerThread()"), kRounds);
}

TEST_F(WorkerThreadTest, QueueOrderAcrossUnitsAndRemovingAUnitsRequests)
{
    // Units of one journal record "<unit><request>" in the order the worker calls them.
    struct Journal {
        std::mutex mutex;
        std::vector<std::string> entries;
    } journal;
    // Both units write to one shared list, which makes the order between units visible and not
    // just the order within each.
    struct JournalUnit : WorkerUnit {
        JournalUnit(Journal& j, char id) : journal(j), id(id) {}
        void handleRequest(int32_t request, void*, const std::atomic<int32_t>*) override
        {
            std::lock_guard<std::mutex> lock(journal.mutex);
            journal.entries.push_back(id + std::to_string(request));
        }
        Journal& journal;
        char id;
    };
    auto entries = [&] {
        std::lock_guard<std::mutex> lock(journal.mutex);
        return journal.entries;
    };
    JournalUnit a(journal, 'a'), b(journal, 'b'), nobody(journal, 'n');
    GateUnit gate;
    int payload = 0;
    WorkerThread* worker = WorkerThread::instance();

    // Held on the gate so everything below is queued, not yet taken.
    worker->addToRequestQueue(&gate, 0, nullptr, nullptr, 0);
    ASSERT_TRUE(eventually([&] { return gate.entered.load(); }));
    worker->addToRequestQueue(&a, 1, nullptr, nullptr, 0);
    worker->addToRequestQueue(&b, 2, nullptr, nullptr, 0);
    // This request carries data and a release function but is handled normally. The empty release
    // list at the end shows that the function is not called for it.
    worker->addToRequestQueue(&a, 3, &payload, &recordRelease, 0);
    worker->addToRequestQueue(&b, 4, nullptr, nullptr, 0);
    worker->addToRequestQueue(&b, 5, nullptr, nullptr, 0);
    worker->addToRequestQueue(&a, 6, nullptr, nullptr, 0);
    gate.open.store(true);
    ASSERT_TRUE(eventually([&] { return entries().size() == 6; }));
    EXPECT_EQ(entries(), (std::vector<std::string>{"a1", "b2", "a3", "b4", "b5", "a6"}));

    // Removing a unit's requests keeps the others in order; a unit with none changes nothing.
    gate.entered.store(false);
    gate.open.store(false);
    worker->addToRequestQueue(&gate, 0, nullptr, nullptr, 0);
    ASSERT_TRUE(eventually([&] { return gate.entered.load(); }));
    worker->addToRequestQueue(&a, 7, &payload, &recordRelease, 0);
    worker->addToRequestQueue(&b, 8, nullptr, nullptr, 0);
    worker->addToRequestQueue(&a, 9, &payload, &recordRelease, 0);
    worker->addToRequestQueue(&b, 10, nullptr, nullptr, 0);
    worker->removeRequests(&nobody);
    worker->removeRequests(&a);
    gate.open.store(true);
    // Of the four requests queued behind the gate, a7 and a9 were removed, so b8 and b10 bring the
    // list from 6 to 8.
    ASSERT_TRUE(eventually([&] { return entries().size() == 8; }));

    stopWorker(log, 0);
    // Compared after the stop, so a removed request that still ran late would show up here.
    EXPECT_EQ(entries(), (std::vector<std::string>{"a1", "b2", "a3", "b4", "b5", "a6", "b8", "b10"}));
    EXPECT_EQ(log.count("clearing all requests NOW:0"), 1);
    // Removed requests are dropped without their release function.
    std::lock_guard<std::mutex> lock(g_releasedMutex);
    EXPECT_TRUE(g_released.empty());
}
