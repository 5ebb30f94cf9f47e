/*
 * Runs a loop that renders the graph block by block while running is set and otherwise waits on
 * the wake condition. start() and stop() change running under wake's lock; busy, guarded by the
 * same lock, tells stop() when the last block is over and the buffers may be replaced. kill() sets
 * die and waits on a latch held by shared pointer, since the object itself may be gone by then.
 */
#include "OfflineThread.h"

#include "DeviceManager.h"
#include "GraphManager.h"

#include <TVK/Alloc.h>
#include <TVK/Log.h>
#include <TVK/Mutex.h>

#include <exception>
#include <unistd.h>

namespace tessiv {

namespace {

std::atomic<int32_t> g_live{0};

} // namespace

OfflineThread::OfflineThread()
    : ThreadDetached(false, nullptr), wake(std::make_unique<Condition>("Offline")),
      exitLatch(std::make_shared<ExitLatch>())
{
    setPriority(60);
    logInfo("OfflineThread created");
    g_live.fetch_add(1);
    // Qualified, as start(Instance*) hides the base method. The thread may reach entry() at once,
    // so this comes after the members it uses are built.
    threadStarted = ThreadDetached::start();
    if (!threadStarted)
        logError("OfflineThread: the render thread could not be started");
}

OfflineThread::~OfflineThread()
{
    g_live.fetch_sub(1);
    // A reference of its own: the latch has to outlive this object and the lock below, which is
    // released first.
    std::shared_ptr<ExitLatch> latch = exitLatch;
    std::lock_guard<std::mutex> lock(latch->mutex);
    latch->exited = true;
    latch->cv.notify_all();
}

int32_t OfflineThread::liveThreads() { return g_live.load(); }

int32_t OfflineThread::start(Instance* instance)
{
    logInfo("OfflineThread::start");
    if (isRunning())
        stop();
    DSPInfo* info = instance != nullptr ? instance->getDSPInfo() : nullptr;
    if (info == nullptr || info->blockSize == 0 || !threadStarted) {
        logError("OfflineThread::start: no instance or block size, nothing is rendered");
        return 0;
    }
    // The thread is idle here, so the old set can go.
    free_2d(buffers);
    buffers = alloc_2d(2, info->blockSize);
    if (buffers == nullptr)
        return 0;
    // Context and buffers are in place before running is set, as the thread uses both from its
    // first block. The block size must not change until stop(), since the planes were sized by it.
    setContext(instance);
    wake->lock();
    running.store(true, std::memory_order_release);
    wake->broadcast();
    wake->unlock();
    return 1;
}

int32_t OfflineThread::stop()
{
    logInfo("OfflineThread::stop");
    wake->lock();
    running.store(false, std::memory_order_release);
    // busy falls only after the block in progress, so a call from the render thread itself would
    // wait forever.
    while (busy)
        wake->waitLocked();
    wake->unlock();
    return 1;
}

void OfflineThread::kill()
{
    logInfo("OfflineThread::kill");
    // No thread will delete the object here, and without one start() has allocated no buffers.
    if (!threadStarted) {
        delete this;
        return;
    }
    // Nothing of this object may be touched once the lock is let go: the thread
    // may already be deleting it.
    std::shared_ptr<ExitLatch> latch = exitLatch;
    wake->lock();
    running.store(false, std::memory_order_release);
    die.store(true, std::memory_order_release);
    wake->broadcast();
    wake->unlock();
    std::unique_lock<std::mutex> lock(latch->mutex);
    // The predicate covers a thread that ended before this wait began.
    latch->cv.wait(lock, [&] { return latch->exited; });
}

void OfflineThread::renderBlock()
{
    auto* instance = dynamic_cast<Instance*>(context);
    DSPInfo* info = instance != nullptr ? instance->getDSPInfo() : nullptr;
    if (info == nullptr)
        return;
    // Renders as the stream's thread does, with its lines queued alike.
    tvklog::AudioThreadScope audioThread;
    if (GraphManager* graph = GraphManager::existing())
        graph->process(buffers, info->blockSize);
    if (DeviceManager* manager = DeviceManager::existing())
        manager->addProcessedFrames(instance);
}

void* OfflineThread::entry()
{
    wake->lock();
    for (;;) {
        while (!running.load(std::memory_order_acquire) && !die.load(std::memory_order_acquire))
            wake->timedWaitLocked(100);
        if (die.load(std::memory_order_acquire))
            break;
        busy = true;
        wake->unlock();
        while (running.load(std::memory_order_acquire) && !die.load(std::memory_order_acquire)) {
            // A block that throws a standard exception is logged, and rendering goes on with the
            // next.
            try {
                renderBlock();
            } catch (const std::exception& e) {
                logError("OfflineThread: ", e.what());
            }
            sleep(0);
        }
        wake->lock();
        busy = false;
        // Wakes stop(), which waits for busy to fall.
        wake->broadcast();
    }
    wake->unlock();
    return nullptr;
}

void OfflineThread::onExit()
{
    free_2d(buffers);
    buffers = nullptr;
}

} // namespace tessiv
