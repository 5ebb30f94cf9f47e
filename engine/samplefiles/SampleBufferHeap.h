// Process-wide allocator of block buffers. Keeps block memory under a ceiling; past
// it (or with little memory left) it takes a loaded block back from another file of
// the same block bytes, the file whose head block a voice used least recently.
//
// Lock order: a file's table lock is never held while the heap lock is taken; the
// heap lock is held while other files' table locks are tried (never waited for).
#pragma once

#include "SampleBuffer.h"

#include <TVK/Mutex.h>
#include <TVK/Singleton.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace tessiv {

class StreamedAudioFileRead;

// What the engine publishes once per statistics window.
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
    // Sample data held whole in memory and seam buffers of loops (the sample
    // sources keep them; the library checks them for leaks).
    static inline std::atomic<int64_t> ramBytes{0};
    static inline std::atomic<int64_t> ramLoopBytes{0};

    SampleBufferHeap();
    virtual ~SampleBufferHeap();

    // Refused (logged) when usage + 16 MiB is not below the new ceiling, or when the
    // figure would overflow.
    bool setMaximumAllocMB(uint64_t megabytes);
    void addHeap(uint64_t blockBytes);
    // A file joins the reclaim candidates of its block size until notifyRemoval.
    void addFile(StreamedAudioFileRead* file, uint64_t blockBytes);

    // Null with error 1 (memory low or allocation failed) or 2 (ceiling reached and
    // nothing to reclaim). [streamer and loader threads; never with a table lock]
    SampleBuffer* allocate(uint64_t blockFrames, uint64_t overlapFrames, uint32_t channels, uint32_t bytesPerSample,
                           StreamedAudioFileRead* requester, uint64_t blockBytes, int& error);
    // [any thread, no lock]
    void release(SampleBuffer* buffer);
    // Stamps the file as just used. [audio thread: one atomic]
    void notifyUsage(StreamedAudioFileRead* file, uint64_t blockBytes);
    void notifyRemoval(StreamedAudioFileRead* file, uint64_t blockBytes);

    int64_t maximumBytes() const { return m_maximum.load(std::memory_order_relaxed); }
    int64_t usageBytes() const { return m_usage.load(std::memory_order_relaxed); }
    int64_t peakUsageBytes() const { return m_peak.load(std::memory_order_relaxed); }
    uint64_t usageCounter() const { return m_counter.load(std::memory_order_relaxed); }
    Mutex& getMutex() { return m_lock; }
    // [audio thread: relaxed reads only]
    SampleMemoryStatistics statistics() const;

private:
    struct BlockSizeHeap {
        uint64_t maxAf = 0;
        std::vector<StreamedAudioFileRead*> files;
        std::vector<std::pair<uint64_t, StreamedAudioFileRead*>> order; // scratch of a reclaim walk
    };

    SampleBuffer* reclaim(StreamedAudioFileRead* requester, uint64_t blockBytes);
    static void account(const SampleBuffer* buffer, int sign);

    Mutex m_lock{"SampleBufferHeap"};
    std::atomic<uint64_t> m_counter{1};
    std::atomic<int64_t> m_maximum{0};
    std::atomic<int64_t> m_usage{0};
    std::atomic<int64_t> m_peak{0};
    std::atomic<bool> m_noBufferLogged{false};
    std::map<uint64_t, BlockSizeHeap> m_heaps;
};

} // namespace tessiv
