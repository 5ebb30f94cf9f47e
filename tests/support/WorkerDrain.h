// Waits until every request queued on the worker thread before the call has run:
// a marker request goes to the end of the queue and is waited for.
#pragma once

#include <TestEnv.h>

#include <TVK/WorkerThread.h>

#include <atomic>

namespace tessiv::test {

inline bool drainWorker(int seconds = 60)
{
    struct Marker : WorkerUnit {
        std::atomic<bool> reached{false};
        void handleRequest(int32_t, void*, const std::atomic<int32_t>*) override { reached = true; }
    } marker;
    WorkerThread* worker = WorkerThread::instance();
    worker->addToRequestQueue(&marker, 0, nullptr, nullptr, 0);
    const bool reached = eventually([&] { return marker.reached.load(); }, seconds);
    worker->removeRequestsAndWait(&marker);
    return reached;
}

} // namespace tessiv::test
