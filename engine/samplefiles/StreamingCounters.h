// Process-wide figures of sample streaming: read by the engine statistics and the
// shutdown leak check without a lock, changed only atomically.
#pragma once

#include <TVK/TimeUtil.h>

#include <atomic>
#include <cstdint>

namespace tessiv {

// Read requests queued and not yet served or dropped.
inline std::atomic<uint32_t> pendingReadCount{0};
// Render calls that found their block missing.
inline std::atomic<uint32_t> streamUnderrunCount{0};
// Channels x bytes per sample x block frames, and overlap x bytes per sample x
// channels, summed over live block buffers.
inline std::atomic<int64_t> streamAllocBytes{0};
inline std::atomic<int64_t> streamXAllocBytes{0};
// Blocks read into buffers, and read or free requests that found the queue busy or
// full (the entry stays empty and a later access asks again).
inline std::atomic<uint64_t> streamBlocksRead{0};
inline std::atomic<uint64_t> streamRequestDrops{0};

// Last available-memory reading; all ones until the streamer first measures.
inline std::atomic<uint64_t> availableMemoryBytes{~uint64_t(0)};
// Where the streamer takes that reading from; tests inject a figure here.
using AvailableMemoryProbe = uint64_t (*)();
inline std::atomic<AvailableMemoryProbe> availableMemoryProbe{&getAvailableMemory};

} // namespace tessiv
