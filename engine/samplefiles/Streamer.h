// The engine's one disk thread for sample streaming. Files reach it only through
// requests: read a block, free a block, close (and delete) the file.
//
// The queue is a preallocated ring. Reads and frees are pushed without waiting
// (busy or full: the push fails and the caller asks again later); a close waits for
// the lock and goes to the front. Lock order: a file's table lock may be held while
// the queue lock is tried, never the other way round.
//
// An idle thread sleeps until a push or die wakes it; it keeps a time limit only
// while the load figure it publishes has not yet fallen back to 0.
#pragma once

#include "DeintBuffer.h"
#include "IORequest.h"

#include <TVK/Mutex.h>
#include <TVK/Singleton.h>
#include <TVK/ThreadDetached.h>

#include <semaphore.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace tessiv {

class Streamer : public Singleton<Streamer>, public ThreadDetached {
public:
    static constexpr uint64_t kQueueCapacity = 4096;

    // Starts the thread at once.
    Streamer() : Streamer(true) {}
    ~Streamer() override;

    // False when dying (logged), or when the queue is busy or full. [any thread,
    // never waits]
    bool addToRequestQueue(const IORequest& request, bool atBack);
    // Hands the file over; the caller must not touch it again. [non-audio thread]
    void requestClose(AudioFile* file);
    void addFile(AudioFile* file) { (void)file; }
    // Serves everything queued, then lets the thread end; returns once it has set
    // done to 1. The thread deletes the object afterwards.
    void die(std::atomic<uint32_t>& done);
    float getAverageLoad() const;

    void* entry() override;
    void onExit() override;
    void doCloseFile(AudioFile* file);
    void updateLoad(double waitStart);

    uint64_t queueLength();
    Mutex& getQueueMutex() { return m_queueLock; }
    uint64_t maxRequests() const { return m_maxReqs.load(std::memory_order_relaxed); }
    // Waits of the thread that have ended (woken or timed out), for tests and tools.
    uint64_t waitsEnded() const { return m_waitsEnded.load(std::memory_order_relaxed); }
    // Delays every queued read by ms (a slow disk for tests and the tool).
    void setReadDelayMs(int ms) { m_readDelayMs.store(ms, std::memory_order_relaxed); }

protected:
    // A derived streamer starts the thread itself once it is fully built.
    explicit Streamer(bool startNow);
    void startThread();

private:
    bool takeFront(IORequest& out, uint64_t& lengthBefore);
    void serve(IORequest& request);
    void drain();
    void wake();
    void waitForWork();

    std::unique_ptr<IORequest[]> m_ring;
    uint64_t m_head = 0;
    uint64_t m_count = 0;
    Mutex m_queueLock{"StreamerReqsA"};
    // The wake-up: a POSIX semaphore, since posting one never blocks the poster
    // (a condition's signal can wait on the condition's internal lock). One post
    // stands for any number of pushes until the thread wakes.
    sem_t m_wake;
    std::atomic<bool> m_wakePosted{false};
    std::atomic<float> m_loadHistory[16];
    uint64_t m_loadIndex = 0;
    double m_idleTime = 0;
    double m_periodStart = 0;
    bool m_servedInPeriod = false;
    std::atomic<uint64_t> m_waitsEnded{0};
    std::atomic<uint64_t> m_maxReqs{0};
    std::atomic<uint32_t> m_die{0};
    std::atomic<std::atomic<uint32_t>*> m_done{nullptr};
    std::atomic<int> m_readDelayMs{0};
    bool m_started = false;
    DeintBuffer m_deint{true};
};

} // namespace tessiv
