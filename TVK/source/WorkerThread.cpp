#include <TVK/WorkerThread.h>

#include <TVK/Log.h>
#include <TVK/TimeUtil.h>

#include <algorithm>
#include <utility>

namespace tessiv {

namespace {
constexpr int32_t kWorkerPriorityPercent = 80;
// Pause after each request so a burst of queued jobs leaves the processor to others.
constexpr int64_t kPauseMs = 10;
constexpr int kDiePollMs = 10;
} // namespace

WorkerThread::WorkerThread()
    : ThreadDetached(false, nullptr)
{
    logInfo("WorkerThread::WorkerThread()");
    setPriority(kWorkerPriorityPercent);
    m_started = start();
}

WorkerThread::~WorkerThread() = default;

bool WorkerThread::addToRequestQueue(WorkerUnit* unit, int32_t request, void* data, WorkerReleaseFunction release,
                                     uint64_t extra)
{
    m_queueMutex.lock();
    if (m_die.load()) {
        m_queueMutex.unlock();
        logError("WorkerThread::addToRequestQueue when dying???");
        return false;
    }
    m_queue.push_back(WorkerRequest{unit, request, data, extra, release});
    ++m_queuedCount;
    m_queueMutex.unlock();

    m_wake.lock();
    m_wake.signal();
    m_wake.unlock();
    return true;
}

void WorkerThread::removeRequests(WorkerUnit* unit)
{
    m_queueMutex.lock();
    m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(),
                                 [unit](const WorkerRequest& r) { return r.unit == unit; }),
                  m_queue.end());
    m_queueMutex.unlock();
}

void WorkerThread::removeRequestsAndWait(WorkerUnit* unit)
{
    removeRequests(unit);
    if (m_threadKnown.load() && pthread_equal(m_thread.load(), pthread_self()))
        return;
    for (;;) {
        m_queueMutex.lock();
        const bool running = m_running == unit;
        m_queueMutex.unlock();
        if (!running)
            return;
        sleepMilliseconds(1);
    }
}

bool WorkerThread::queueEmptyAndRunning()
{
    m_queueMutex.lock();
    const bool idle = m_queue.empty() && !m_die.load();
    m_queueMutex.unlock();
    return idle;
}

bool WorkerThread::nothingNewSince(uint64_t queuedCount)
{
    m_queueMutex.lock();
    const bool quiet = m_queuedCount == queuedCount && !m_die.load();
    m_queueMutex.unlock();
    return quiet;
}

void WorkerThread::die(std::atomic<int32_t>* completion)
{
    logInfo("WorkerThread::die() in");
    completion->store(0);
    // Read before letting go of the wake condition: after that a running thread may end.
    const bool threadRunning = m_started;
    // Held until the signal is sent: the thread cannot finish (and delete this object)
    // before it has taken this mutex once more, so the signal never reaches freed memory.
    m_wake.lock();
    m_queueMutex.lock();
    m_completion.store(completion);
    m_die.store(1);
    m_queueMutex.unlock();
    m_wake.signal();
    m_wake.unlock();

    if (!threadRunning) {
        // No thread to do it: release what is queued here and let go of the object.
        releaseQueued();
        completion->store(1);
        delete this;
    }
    // From here on the object belongs to the dying thread: only the caller's word is read.
    while (completion->load() == 0)
        sleepMilliseconds(kDiePollMs);
    logInfo("WorkerThread::die() out");
}

void WorkerThread::releaseQueued()
{
    m_queueMutex.lock();
    const size_t remaining = m_queue.size();
    m_queueMutex.unlock();
    logInfo("WorkerThread::Entry die set, clearing all requests NOW:", remaining);

    std::deque<WorkerRequest> dropped;
    m_queueMutex.lock();
    dropped.swap(m_queue);
    m_queueMutex.unlock();
    // Outside the lock: a release function may itself try to queue (and be refused).
    for (const WorkerRequest& r : dropped)
        if (r.data && r.release)
            r.release(r.extra, r.data);
    logInfo("WorkerThread::Entry die set done!");
}

void* WorkerThread::entry()
{
    logInfo("WorkerThread::entry() in");
    m_thread.store(pthread_self());
    m_threadKnown.store(true);
    bool dying = m_die.load() != 0;
    while (!dying) {
        // Testing for work and starting to wait are one step against queuing and die().
        m_wake.lock();
        while (queueEmptyAndRunning())
            m_wake.waitLocked();
        m_wake.unlock();

        for (;;) {
            m_queueMutex.lock();
            if (m_queue.empty()) {
                m_queueMutex.unlock();
                dying = m_die.load() != 0;
                break;
            }
            const WorkerRequest next = m_queue.front();
            m_queue.pop_front();
            const uint64_t queuedSoFar = m_queuedCount;
            m_running = next.unit;
            m_queueMutex.unlock();

            next.unit->handleRequest(next.request, next.data, &m_die);
            m_queueMutex.lock();
            m_running = nullptr;
            m_queueMutex.unlock();

            if (m_die.load()) {
                dying = true;
                break;
            }
            // A request queued since this one was taken (or die) ends the pause at once.
            m_wake.lock();
            if (nothingNewSince(queuedSoFar))
                m_wake.timedWaitLocked(kPauseMs);
            m_wake.unlock();
        }
    }

    releaseQueued();

    // Wait for die() to let go of the wake condition before the object can go away.
    m_wake.lock();
    m_wake.unlock();
    m_completion.load()->store(1);
    return nullptr;
}

void WorkerThread::onExit() { logInfo("WorkerThread::onExit()"); }

} // namespace tessiv
