// Renders the graph without an audio device, block after block, as fast as the
// processor allows, into buffers of its own (the recorder still gets every block).
//
// The controlling thread (engine requests, under the instance's play/stop lock)
// starts, stops and kills it; stop returns once the block in progress finished and
// kill once the thread has ended. The object deletes itself when its thread ends.
#pragma once

#include "Module.h"

#include <TVK/ThreadDetached.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace tessiv {

class Condition;
class Instance;

class OfflineThread : public ThreadDetached, public Contextual {
public:
    OfflineThread();

    // 1 when rendering starts; 0, rendering nothing, without an instance, a block
    // size or buffers.
    int32_t start(Instance* instance);
    int32_t stop();
    bool isRunning() const { return running.load(std::memory_order_acquire); }
    // Ends the thread and waits for it; the owner drops its pointer first.
    void kill();

    // Threads of the process that run an offline render (tests).
    static int32_t liveThreads();

protected:
    ~OfflineThread() override;
    void* entry() override;
    void onExit() override;

private:
    struct ExitLatch {
        std::mutex mutex;
        std::condition_variable cv;
        bool exited = false;
    };

    void renderBlock();

    std::atomic<bool> running{false};
    std::atomic<bool> die{false};
    bool busy = false; // under wake: a block loop is in progress
    std::unique_ptr<Condition> wake;
    float** buffers = nullptr;
    bool threadStarted = false;
    std::shared_ptr<ExitLatch> exitLatch;
};

} // namespace tessiv
