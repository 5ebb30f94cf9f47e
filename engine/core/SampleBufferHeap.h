// STAND-IN until the streaming subsystem: the process-wide sample memory pool as
// far as the engine core uses it — its limit rule, the four memory counters that the
// library stop checks for leaks, and the statistics the engine publishes (all zero
// until samples are streamed).
#pragma once

#include <TVK/Singleton.h>

#include <atomic>
#include <cstdint>

namespace tessiv {

struct SampleMemoryStatistics {
    uint64_t direct = 0;
    uint64_t loop = 0;
    uint64_t streamed = 0;
    uint64_t streamedExtra = 0;
    uint32_t underflows = 0;
    uint32_t pendingReads = 0;
};

class SampleBufferHeap : public Singleton<SampleBufferHeap> {
public:
    // Bytes taken from the pool and its second counter, raised and lowered by every
    // allocation and release; preloaded sample data and loop buffers of the files.
    static inline std::atomic<int64_t> streamBytes{0};
    static inline std::atomic<int64_t> streamExtraBytes{0};
    static inline std::atomic<int64_t> ramBytes{0};
    static inline std::atomic<int64_t> ramLoopBytes{0};

    // Sets the limit unless the usage plus 16 MiB reaches it (then logs and refuses).
    bool setMaximumAllocMB(uint64_t megabytes);
    uint64_t maximumBytes() const { return m_limit.load(std::memory_order_relaxed); }
    uint64_t usageBytes() const;
    // [audio thread: relaxed reads only]
    SampleMemoryStatistics statistics() const;

private:
    friend class Singleton<SampleBufferHeap>;
    SampleBufferHeap() = default;
    std::atomic<uint64_t> m_limit{uint64_t(2048) << 20};
};

} // namespace tessiv

// STAND-IN until the streaming subsystem: the disk-streaming thread's face toward
// the library lifecycle and the value block. No thread runs yet.
class Streamer : public Singleton<Streamer> {
public:
    // Stops the thread and lets go of the singleton (the object deletes itself).
    void die();
    // Mean of the recent load history; 0 with nothing streamed.
    float getAverageLoad() const { return 0.0f; }

private:
    friend class Singleton<Streamer>;
    Streamer() = default;
};
