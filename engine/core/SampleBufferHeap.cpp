/*
 * Derives the pool's usage from two shared counters and accepts a new limit only when it clears
 * that usage by more than 16 MiB.
 */
#include "SampleBufferHeap.h"

#include <TVK/Log.h>

namespace tessiv {

uint64_t SampleBufferHeap::usageBytes() const
{
    const int64_t used = streamBytes.load() + streamExtraBytes.load();
    // A negative sum would wrap to a huge unsigned usage.
    return used > 0 ? uint64_t(used) : 0;
}

bool SampleBufferHeap::setMaximumAllocMB(uint64_t megabytes)
{
    const uint64_t bytes = megabytes << 20;
    const uint64_t usage = usageBytes();
    // With 100 MiB used, 116 is refused and 117 accepted.
    if (usage + 16777216u < bytes) {
        m_limit.store(bytes);
        logInfo("SampleBufferHeap::setMaximumAllocMB set to :", megabytes, " (", bytes, " bytes)");
        return true;
    }
    logError("SampleBufferHeap::setMaximumAllocMB trying to lower or too close to existing usage:", bytes, " vs ",
             usage);
    return false;
}

SampleMemoryStatistics SampleBufferHeap::statistics() const { return {}; }

} // namespace tessiv

void Streamer::die()
{
    logInfo("Streamer::die() in");
    logInfo("Streamer::die() out");
    Streamer::forget();
    delete this;
}
