// The process-wide background thread for slow jobs.
//
// A WorkerUnit queues requests (its own number and an optional data block); the
// worker calls the unit back on its thread, one request at a time, in the order of
// queuing, pausing up to 10 ms after each one unless a new request arrives, so a
// burst of queued jobs does not monopolise the processor.
//
// Stopping: die() sets the die flag, waits until the thread has finished its current
// request and released the queued ones, and returns. The thread then logs its exit
// and deletes the worker; the caller must not touch it after die() returns.
#pragma once

#include <TVK/Mutex.h>
#include <TVK/Singleton.h>
#include <TVK/ThreadDetached.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <pthread.h>

namespace tessiv {

class WorkerUnit {
public:
    virtual ~WorkerUnit() = default;
    // Runs on the worker thread. The unit owns data from now on. A long job may read
    // *dieFlag and stop early once it is non-zero.
    virtual void handleRequest(int32_t request, void* data, const std::atomic<int32_t>* dieFlag) = 0;
};

// Frees a request's data when the request is dropped at die().
using WorkerReleaseFunction = void (*)(uint64_t extra, void* data);

struct WorkerRequest {
    WorkerUnit* unit = nullptr;
    int32_t request = 0;
    void* data = nullptr;
    uint64_t extra = 0;
    WorkerReleaseFunction release = nullptr;
};

class WorkerThread : public Singleton<WorkerThread>, public ThreadDetached {
public:
    WorkerThread();
    ~WorkerThread() override;

    // Any thread, the worker's own callbacks included. Refused (logged, nothing
    // released, false) once die() was called: the caller still owns the data.
    bool addToRequestQueue(WorkerUnit* unit, int32_t request, void* data, WorkerReleaseFunction release,
                           uint64_t extra);
    // Drops every queued request of the unit without releasing its data; a request of
    // that unit being handled right now is neither stopped nor waited for.
    void removeRequests(WorkerUnit* unit);
    // Drops the unit's queued requests, then waits until a request of the unit that
    // is being handled has returned, so the unit can be destroyed. On the worker
    // thread itself it only drops them.
    void removeRequestsAndWait(WorkerUnit* unit);
    // Sets *completion to 0, then to 1 once the thread is done; returns after that.
    void die(std::atomic<int32_t>* completion);

    void* entry() override;
    void onExit() override;

private:
    bool queueEmptyAndRunning();
    bool nothingNewSince(uint64_t queuedCount);
    void releaseQueued();

    std::deque<WorkerRequest> m_queue;
    Mutex m_queueMutex{"WorkerThreadReqsA"};
    // Its own mutex orders a waiting worker against queuing and die(): the worker tests
    // its state and starts to wait under it; wakers change state, then signal under it.
    Condition m_wake{"WorkerThreadWake"};
    std::atomic<int32_t> m_die{0};
    std::atomic<std::atomic<int32_t>*> m_completion{nullptr};
    // Requests ever queued, under the queue mutex: tells the pause whether one is new.
    uint64_t m_queuedCount = 0;
    // The unit whose request is being handled, under the queue mutex.
    WorkerUnit* m_running = nullptr;
    std::atomic<pthread_t> m_thread{};
    std::atomic<bool> m_threadKnown{false};
    bool m_started = false;
};

} // namespace tessiv
