// A sample file played from disk block by block. The file is cut into blocks of a
// fixed frame count; each loaded block is one SampleBuffer whose planes start with
// the overlap (the last frames before the block), so a voice reads any window up to
// the overlap from one buffer. Block 0 normally stays resident; later blocks are read
// on the streamer thread (queued) or on the caller's thread (direct) and given back
// to the heap when it needs memory.
//
// Voices never wait: they look at the block table and hold blocks through atomics.
// A hold count per block keeps a held block from being reclaimed, freed or
// rewritten. Locks, in order:
//   I/O lock (this file's handle and position; the streamer and direct readers)
//   -> heap lock (allocation) -> other files' table locks, tried only
//   -> this file's table lock (to look and to install; nothing allocates under it)
//   -> the streamer's queue lock, tried only.
#pragma once

#include "AudioFileBase.h"
#include "SampleBuffer.h"

#include <TVK/Mutex.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

struct SFZSourceState;

namespace tessiv {

class DeintBuffer;
class SampleBufferHeap;
class Streamer;

class StreamedAudioFileRead : public AudioFile {
public:
    enum BlockState : uint32_t {
        STATE_EMPTY = 1024,
        STATE_REQUESTED = 1025,
        STATE_LOADED = 1026,
        STATE_FREE_REQUESTED = 1027,
    };
    // File flags.
    static constexpr uint32_t FILE_RESIDENT_FIRST = 1;
    static constexpr uint32_t FILE_LAST_BLOCK_FIRST = 2;
    static constexpr uint32_t FILE_QUEUE_FIRST = 4;
    static constexpr uint32_t FILE_RELEASE_RETURNED = 8;
    static constexpr uint32_t FILE_STALL_ON_MISSING = 16;
    static constexpr uint32_t FILE_REOPEN = 32;
    // Read flags.
    static constexpr uint32_t READ_RESIDENT = 1;
    static constexpr uint32_t READ_OVERLAP_FROM_FILE = 2;
    static constexpr uint32_t READ_DIRECT = 4;
    // Cubic interpolation needs one frame before and two after its position, and
    // pieces come in whole groups of four: the smallest overlap that always fits.
    static constexpr uint64_t kMinOverlapFrames = 68;
    // A playing voice keeps at least this many frames ahead of it asked for (and at
    // least the next block): an audio thread that catches up after a late call runs
    // through a short block faster than the disk thread can read the one after it.
    static constexpr uint64_t kReadAheadFrames = 32768;
    static constexpr uint64_t kMaxReadAheadBlocks = 16;

    // Takes over the handle (the caller forgets it) or, without one, opens the file
    // by name. Throws AudioFileException.
    StreamedAudioFileRead(const char* name, AudioFileHandle* handle, const AudioFileInfo* info, uint32_t blockKB,
                          uint64_t overlapFrames, uint32_t flags);
    ~StreamedAudioFileRead() override;

    // 0, or the failed first read's code: 1 reopen failed, 2 memory, 3 ceiling
    // reached, 4 seek or read failed; kInitImplausible when what it read holds values
    // no recording has. Throws AudioFileException.
    static constexpr int32_t kInitImplausible = 6;
    int32_t init();

    // The block holding frame, held for the caller until returnBuffer; or null.
    // Queued (not direct): a missing block is asked of the streamer and the call
    // never waits. Direct: a missing block is read on this thread.
    SampleBuffer* readBuffer(uint64_t frame, bool direct, bool resident, int32_t* error = nullptr);
    // Drops the caller's hold; with file flag 8 a non-resident block goes back to the
    // heap (at once with reclaimNow, else through the streamer).
    void returnBuffer(SampleBuffer* buffer, bool reclaimNow);
    void reclaimNow(uint64_t index);
    // The oldest unheld non-resident block, for the heap; null when none or when the
    // table is busy. [heap lock held]
    SampleBuffer* reclaimOneBuffer();
    // [I/O lock held]
    SampleBuffer* internalReadProc(uint64_t index, uint32_t readFlags, DeintBuffer& deint, int32_t& error);

    // [streamer thread]
    void applyIORequest(const IORequest& request, DeintBuffer& deint) override;
    void doClose() override;
    void onCloseRequested() override {}

    // Voice access. [audio thread for voices that are not synchronous: never waits]
    void attachFirstBlock(SFZSourceState& voice);
    bool prepareVoiceBlock(SFZSourceState& voice, int frames);
    void returnVoiceBuffer(SFZSourceState& voice);
    // Reads the blocks of a loop region and the one after it, resident. [loader]
    void prefetchRange(uint64_t firstFrame, uint64_t lastFrame);

    Mutex& getMutex() { return m_tableLock; }
    Mutex& getIOMutex() { return m_ioLock; }
    uint64_t getBytesPerSample() const { return m_bytesPerSample; }
    uint64_t getFrameCount() const { return static_cast<uint64_t>(m_info.frames); }
    uint64_t getBlockFrames() const { return m_blockFrames; }
    uint64_t getOverlapFrames() const { return m_overlapFrames; }
    uint64_t getBlockCount() const { return m_blockCount; }
    uint64_t getBlockBytes() const { return m_blockBytes; }
    uint32_t getFlags() const { return m_flags; }
    bool hasOpenHandle() const { return m_handle != nullptr; }

    uint64_t usageStamp() const { return m_heapSequence.load(std::memory_order_relaxed); }
    void setUsageStamp(uint64_t stamp) { m_heapSequence.store(stamp, std::memory_order_relaxed); }

    // Table inspection for tests and tools.
    uint32_t blockState(uint64_t index) const;
    uint32_t blockHolds(uint64_t index) const;
    SampleBuffer* blockBuffer(uint64_t index) const;

private:
    struct BufferCacheEntry {
        uint64_t index = 0;
        std::atomic<uint8_t> resident{0};
        std::atomic<SampleBuffer*> buffer{nullptr};
        std::atomic<uint32_t> state{STATE_EMPTY};
        std::atomic<uint32_t> holds{0};
    };

    SampleBuffer* acquire(BufferCacheEntry& entry);
    void releaseHold(SampleBuffer* buffer);
    SampleBuffer* takeUnheld(BufferCacheEntry& entry);
    void requestRead(uint64_t index, uint32_t readFlags, const char* failureLine);
    void eraseReclaimable(uint64_t index);
    bool reopen(int32_t& error);
    bool mayLogFailure(bool direct);
    void setPlanes(SFZSourceState& voice, SampleBuffer* block);
    int renderPiece(SFZSourceState& voice, int offset, int count, int total);
    bool underrun(SFZSourceState& voice, uint64_t index);
    void releaseAll();
    void silenceImplausibleBlock(uint8_t* const* planes, uint32_t channels, uint64_t at, uint64_t frames,
                                 uint64_t firstFrame);

    uint64_t m_overlapFrames = 0;
    uint64_t m_readAheadBlocks = 1;
    uint64_t m_planeFrames = 0;
    uint64_t m_planeBytes = 0;
    uint64_t m_blockCount = 0;
    uint64_t m_filePosition = 0; // under the I/O lock
    bool m_storedFloats = false;      // blocks are scanned for values beyond any recording
    bool m_implausibleLogged = false; // under the I/O lock
    bool m_opening = false;           // init's own reads: junk refuses the file
    std::unique_ptr<BufferCacheEntry[]> m_bufferCache;
    std::vector<uint64_t> m_reclaimable; // loaded non-resident blocks, oldest first
    uint32_t m_flags = 0;
    uint64_t m_blockBytes = 0;
    std::atomic<uint64_t> m_heapSequence{0};
    Mutex m_tableLock{"AF", true};
    Mutex m_ioLock{"AFIO", true};
    SampleBufferHeap* m_heap = nullptr;
    Streamer* m_streamer = nullptr;
    bool m_registered = false;
    std::atomic<double> m_lastFailureLog{-1e12};
};

} // namespace tessiv
