/*
 * Hands out memory blocks for streamed audio under a byte ceiling and keeps the totals that go
 * with them. Files register under their block size. When the ceiling is passed or memory runs
 * short, an allocation walks the files of that size from the oldest usage stamp and takes over a
 * block one of them gives up. The heap lock guards the file lists, while usage, peak and stamps
 * are atomics, so stamping a file and reading statistics take no lock. A file has to be removed
 * under the size it joined with before it is destroyed, because the lists hold plain pointers.
 */
#include "SampleBufferHeap.h"

#include "StreamedAudioFileRead.h"
#include "StreamingCounters.h"

#include <TVK/Config.h>
#include <TVK/Log.h>

#include <algorithm>
#include <cstdio>

namespace tessiv {

namespace {
constexpr int64_t kMiB = 1048576;
constexpr int64_t kHeadroomBytes = 16 * kMiB;
constexpr uint64_t kLowMemoryBytes = 32 * kMiB;
// Beyond this many megabytes the byte figure no longer fits a signed 64-bit value.
constexpr uint64_t kMaxMegabytes = uint64_t(1) << 44;
} // namespace

SampleBufferHeap::SampleBufferHeap() { logInfo("SampleBufferHeap ctor"); }

SampleBufferHeap::~SampleBufferHeap()
{
    // Reports only and frees no blocks. The counter starts at 1, so the logged value is one more
    // than the number of stamps given out.
    m_lock.lock();
    logInfo("SampleBufferHeap stats counter:", m_counter.load());
    for (const auto& [bytes, heap] : m_heaps)
        logInfo("SampleBufferHeap stats heap:", bytes, " maxAf:", heap.maxAf);
    m_lock.unlock();
}

bool SampleBufferHeap::setMaximumAllocMB(uint64_t megabytes)
{
    if (megabytes >= kMaxMegabytes) {
        logError("SampleBufferHeap::setMaximumAllocMB refused, too large:", megabytes);
        return false;
    }
    const int64_t bytes = int64_t(megabytes) * kMiB;
    const int64_t usage = m_usage.load();
    // The ceiling may go down as well as up, as long as the headroom remains. With 100 MiB in use,
    // 116 is refused and 117 accepted.
    if (usage + kHeadroomBytes < bytes) {
        m_maximum.store(bytes);
        logInfo("SampleBufferHeap::setMaximumAllocMB set to :", megabytes, " (", bytes, " bytes)");
        return true;
    }
    logError("SampleBufferHeap::setMaximumAllocMB trying to lower or too close to existing usage:", bytes, " vs ",
             usage);
    return false;
}

void SampleBufferHeap::addHeap(uint64_t blockBytes)
{
    m_lock.lock();
    if (m_heaps.find(blockBytes) == m_heaps.end()) {
        logInfo("SampleBufferHeap::allocate new heap(", blockBytes, ")");
        m_heaps.emplace(blockBytes, BlockSizeHeap{});
    }
    m_lock.unlock();
}

void SampleBufferHeap::addFile(StreamedAudioFileRead* file, uint64_t blockBytes)
{
    m_lock.lock();
    // Creates the entry when addHeap was not called for this size. Adding the same file twice
    // changes nothing.
    BlockSizeHeap& heap = m_heaps[blockBytes];
    if (std::find(heap.files.begin(), heap.files.end(), file) == heap.files.end()) {
        heap.files.push_back(file);
        // A walk puts at most one entry per file into order, so reserving here keeps reclaim from
        // allocating while it holds the lock.
        heap.order.reserve(heap.files.size());
        heap.maxAf = std::max<uint64_t>(heap.maxAf, heap.files.size());
    }
    m_lock.unlock();
}

void SampleBufferHeap::account(const SampleBuffer* buffer, int sign)
{
    // Counts sample bytes only, without header and pad. Two channels of 16-bit samples with 1024
    // block frames and 64 overlap frames give 4096 own and 256 extra bytes. The header fields must
    // be the same when the block is subtracted as when it was added.
    const int64_t own = int64_t(buffer->channelCount) * buffer->bytesPerSample * buffer->blockFrames;
    const int64_t extra = int64_t(buffer->overlapFrames) * buffer->bytesPerSample * buffer->channelCount;
    streamAllocBytes.fetch_add(sign * own);
    streamXAllocBytes.fetch_add(sign * extra);
}

SampleBuffer* SampleBufferHeap::allocate(uint64_t blockFrames, uint64_t overlapFrames, uint32_t channels,
                                         uint32_t bytesPerSample, StreamedAudioFileRead* requester,
                                         uint64_t blockBytes, int& error)
{
    // blockBytes has to cover the 64-byte header and all planes, as it is the whole size
    // requested. Two 16-bit channels with 1024 block and 64 overlap frames need 64 + 2 * 2184 =
    // 4432 bytes.
    error = 0;
    SampleBuffer* buffer = nullptr;
    // Past the ceiling or short of memory we recycle; a failed allocation does not.
    bool recycle = true;
    // Compares the usage before this block is added, so a request at exactly the ceiling still
    // gets fresh memory and usage can end above it.
    if (m_maximum.load() < m_usage.load())
        error = 2;
    else if (availableMemoryBytes.load(std::memory_order_relaxed) < kLowMemoryBytes)
        error = 1;
    else {
        recycle = false;
        buffer = static_cast<SampleBuffer*>(memAllocZeroed(blockBytes));
        if (!buffer)
            error = 1;
        else {
            const int64_t usage = m_usage.fetch_add(int64_t(blockBytes)) + int64_t(blockBytes);
            int64_t peak = m_peak.load();
            // A failed exchange reloads peak, so the loop ends once this usage is stored or
            // another thread has stored one at least as high.
            while (usage > peak && !m_peak.compare_exchange_weak(peak, usage)) {
            }
        }
    }
    // m_usage stays as it is, because the block taken over has the same blockBytes and was counted
    // when first allocated.
    if (recycle && (buffer = reclaim(requester, blockBytes)) != nullptr) {
        error = 0;
        // Must run before the header is rewritten below, since it subtracts the block by its
        // previous owner's dimensions.
        account(buffer, -1);
    }
    if (!buffer) {
        // The exchange lets only the first failure in the heap's lifetime reach the log.
        if (!m_noBufferLogged.exchange(true))
            logError("SampleBufferHeap::allocate() no buff! serr:", error);
        return nullptr;
    }
    // The block's range is not set here. setRange divides by blockFrames, so it can only be called
    // after this header is filled in.
    buffer->reserved[0] = buffer->reserved[1] = 0;
    buffer->blockBytes = blockBytes;
    buffer->blockFrames = static_cast<uint32_t>(blockFrames);
    buffer->bytesPerSample = bytesPerSample;
    buffer->channelCount = channels;
    buffer->overlapFrames = static_cast<uint32_t>(overlapFrames);
    account(buffer, +1);
    return buffer;
}

SampleBuffer* SampleBufferHeap::reclaim(StreamedAudioFileRead* requester, uint64_t blockBytes)
{
    // The lock is held for the whole walk, which keeps the listed files registered while they are
    // asked for a block.
    m_lock.lock();
    SampleBuffer* taken = nullptr;
    const auto found = m_heaps.find(blockBytes);
    if (found != m_heaps.end()) {
        BlockSizeHeap& heap = found->second;
        // Stamps are read once, so a voice stamping a file during the walk cannot
        // reorder it under us; the order vector was reserved when the file joined.
        heap.order.clear();
        for (StreamedAudioFileRead* file : heap.files)
            if (file != requester)
                heap.order.emplace_back(file->usageStamp(), file);
        // Lowest stamp first, meaning least recently used. A file that gives up nothing is passed
        // over for the next one, and null comes back when none does.
        std::sort(heap.order.begin(), heap.order.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& entry : heap.order)
            if ((taken = entry.second->reclaimOneBuffer()) != nullptr)
                break;
    }
    m_lock.unlock();
    return taken;
}

void SampleBufferHeap::release(SampleBuffer* buffer)
{
    if (!buffer)
        return;
    // Both lines read the header, so they have to come before memFree.
    account(buffer, -1);
    m_usage.fetch_sub(int64_t(buffer->blockBytes));
    memFree(buffer);
}

void SampleBufferHeap::notifyUsage(StreamedAudioFileRead* file, uint64_t blockBytes)
{
    (void)blockBytes;
    // Stamps grow by one per call and no two calls get the same value. Relaxed order is enough
    // because a stamp only ranks files and publishes no other data.
    file->setUsageStamp(m_counter.fetch_add(1, std::memory_order_relaxed));
}

void SampleBufferHeap::notifyRemoval(StreamedAudioFileRead* file, uint64_t blockBytes)
{
    // Waits for a running reclaim to finish, so once this returns no walk can still reach the
    // file.
    m_lock.lock();
    const auto found = m_heaps.find(blockBytes);
    if (found == m_heaps.end())
    {
        char address[32];
        std::snprintf(address, sizeof address, "%llx",
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(file)));
        logError("notifyRemoval extreme case1 0x", address);
    }
    else {
        auto& files = found->second.files;
        // The size entry stays even when its list becomes empty, which keeps maxAf for the closing
        // log.
        files.erase(std::remove(files.begin(), files.end(), file), files.end());
    }
    m_lock.unlock();
}

SampleMemoryStatistics SampleBufferHeap::statistics() const
{
    SampleMemoryStatistics s;
    // A negative signed total would turn into a huge unsigned number, so it is reported as 0. Each
    // counter is read on its own, and the figures need not belong to one instant.
    const auto positive = [](int64_t v) { return v > 0 ? uint64_t(v) : uint64_t(0); };
    s.direct = positive(ramBytes.load(std::memory_order_relaxed));
    s.loop = positive(ramLoopBytes.load(std::memory_order_relaxed));
    s.streamed = positive(streamAllocBytes.load(std::memory_order_relaxed));
    s.streamedExtra = positive(streamXAllocBytes.load(std::memory_order_relaxed));
    s.underflows = streamUnderrunCount.load(std::memory_order_relaxed);
    s.pendingReads = pendingReadCount.load(std::memory_order_relaxed);
    return s;
}

} // namespace tessiv
