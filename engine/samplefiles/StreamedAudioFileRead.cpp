/*
 * Loads a sample file in blocks and shares them between voices, the streamer thread and the heap.
 * readBuffer takes a hold on a loaded block; a missing one is either queued through requestRead,
 * to arrive in applyIORequest on the streamer, or read at once, and both ways end in
 * internalReadProc, which fills the planes and installs the buffer. While the file is open, blocks
 * leave the table through takeUnheld, which needs a hold count of zero. init must build the table
 * before blocks are read, and releaseAll takes it down.
 */
#include "StreamedAudioFileRead.h"

#include "AudioFileException.h"
#include "AudioFileFactory.h"
#include "DeintBuffer.h"
#include "IORequest.h"
#include "SampleBufferHeap.h"
#include "SampleCoding.h"
#include "Streamer.h"
#include "StreamingCounters.h"

#include <TVK/Log.h>
#include <TVK/Paths.h>
#include <TVK/TimeUtil.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace tessiv {

namespace {
// Set in a hold count while a reclaim takes the block; holders back off.
constexpr uint32_t kReclaiming = 0x80000000u;
constexpr double kFailureLogIntervalMs = 1000.0;

// Takes the pointer by reference so that the caller's copy is cleared and a second close does
// nothing.
void closeHandle(AudioFileHandle*& handle)
{
    if (!handle)
        return;
    if (QUDA::Factory* factory = QUDA::Factory::instance())
        factory->close(handle);
    handle = nullptr;
}

// Splits interleaved frames into one plane per channel, starting `at` samples into each plane. At
// most 16 channels are written, but the step stays the full channel count: with two channels,
// plane 1 takes items 1, 3, 5 and so on.
template <typename T>
void deinterleave(const T* frames, uint64_t count, uint32_t channels, uint8_t* const* planes, uint64_t at)
{
    const uint32_t written = std::min<uint32_t>(channels, 16);
    for (uint32_t c = 0; c < written; ++c) {
        T* plane = reinterpret_cast<T*>(planes[c]) + at;
        const T* from = frames + c;
        for (uint64_t i = 0; i < count; ++i, from += channels)
            plane[i] = *from;
    }
}
} // namespace

StreamedAudioFileRead::StreamedAudioFileRead(const char* name, AudioFileHandle* handle, const AudioFileInfo* info,
                                             uint32_t blockKB, uint64_t overlapFrames, uint32_t flags)
{
    m_name = name ? name : "";
    m_heap = SampleBufferHeap::instance();
    m_streamer = Streamer::instance();
    // The destructor does not run for a constructor that throws, so each failure after the handle
    // is stored has to go through here.
    const auto fail = [&](const std::string& text) {
        // The owner has forgotten the handle; nobody else would close it.
        closeHandle(m_handle);
        throw AudioFileException(text);
    };
    // Stored before the first check, because fail closes m_handle and not the parameter. A handle
    // passed in is taken to stand at frame 0, where m_filePosition starts.
    m_handle = handle;
    if (!fileExists(m_name))
        fail("AudioFile::AudioFile File not found: " + m_name);
    if (handle) {
        if (info)
            m_info = *info;
    } else {
        QUDA::Factory* factory = QUDA::Factory::instance();
        m_handle = factory ? factory->open(m_name.c_str(), m_info, OPEN_CHECK_EXISTS) : nullptr;
        if (!m_handle)
            fail("See log");
    }
    // 16-bit files stay 16-bit in memory; every other coding is read as float, doubles included.
    // m_ioFormat selects the matching read call in internalReadProc.
    if ((m_info.format & FORMAT_SUBTYPE_MASK) == CODING_16) {
        m_bytesPerSample = 2;
        m_ioFormat = 2;
    } else {
        m_bytesPerSample = 4;
        m_ioFormat = 6;
    }
    // Only stored floats can hold values beyond any recording; blocks of other
    // codings are not scanned.
    const int coding = m_info.format & FORMAT_SUBTYPE_MASK;
    m_storedFloats = coding == CODING_FLOAT || coding == CODING_DOUBLE;
    if (m_info.channels <= 0)
        fail("StreamedAudioFileRead no channels in " + m_name);
    // Whole frames that fit in the block size: 64 KB of 16-bit stereo is 65536 / 4 = 16384 frames.
    // The overlap and the pad come on top of this.
    m_blockFrames = static_cast<uint32_t>((uint64_t(blockKB) * 1024) / (uint64_t(m_info.channels) * m_bytesPerSample));
    if (m_blockFrames == 0)
        fail("StreamedAudioFileRead block size of " + std::to_string(blockKB) + " KB holds no frame of " + m_name);
    m_overlapFrames = std::max(overlapFrames, kMinOverlapFrames);
    // Rounds up to whole blocks: 16384-frame blocks give (32768 + 16383) / 16384 = 2, while
    // 1000-frame blocks would need 33 and are held to 16.
    m_readAheadBlocks = std::clamp<uint64_t>((kReadAheadFrames + m_blockFrames - 1) / m_blockFrames, 1,
                                             kMaxReadAheadBlocks);
    m_flags = flags;
}

// After doClose the file is no longer registered and the table is gone, so only the handle is left
// to close; without doClose all three steps happen here.
StreamedAudioFileRead::~StreamedAudioFileRead()
{
    if (m_registered && m_heap)
        m_heap->notifyRemoval(this, m_blockBytes);
    closeHandle(m_handle);
    releaseAll();
}

// Empties the table without looking at hold counts, so voices must have given their blocks back
// before. Afterwards readBuffer finds no table and answers null.
void StreamedAudioFileRead::releaseAll()
{
    if (!m_bufferCache)
        return;
    for (uint64_t i = 0; i < m_blockCount; ++i) {
        BufferCacheEntry& entry = m_bufferCache[i];
        if (SampleBuffer* buffer = entry.buffer.exchange(nullptr))
            m_heap->release(buffer);
        entry.state.store(STATE_EMPTY);
    }
    m_bufferCache.reset();
    m_reclaimable.clear();
}

int32_t StreamedAudioFileRead::init()
{
    if (m_info.frames <= 0)
        throw AudioFileException("StreamedAudioFileRead::init no frames " + m_name);
    if (!m_heap)
        throw AudioFileException("StreamedAudioFileRead::init no sample buffer heap");
    m_planeFrames = m_blockFrames + m_overlapFrames + kPlanePadFrames;
    m_planeBytes = m_bytesPerSample * m_planeFrames;
    // One heap buffer carries the SampleBuffer record and all planes; this size also names the
    // file's size class in the later heap calls.
    m_blockBytes = m_planeBytes * uint64_t(m_info.channels) + sizeof(SampleBuffer);
    m_heap->addHeap(m_blockBytes);
    const uint64_t frames = getFrameCount();
    // A partial block at the end counts as one: 100000 frames in blocks of 16384 make 6 full
    // blocks and a rest of 1696, so 7.
    m_blockCount = frames / m_blockFrames + (frames % m_blockFrames ? 1 : 0);
    // An index is listed at most once, so room for all blocks keeps the later push_back under the
    // table lock from allocating.
    m_reclaimable.reserve(m_blockCount);
    m_bufferCache.reset(new (std::nothrow) BufferCacheEntry[m_blockCount]);
    if (!m_bufferCache)
        throw AudioFileException("StreamedAudioFileRead not enough mem for _bufferCache");
    for (uint64_t i = 0; i < m_blockCount; ++i)
        m_bufferCache[i].index = i;
    // Registered once the table is complete, since the heap may ask for a block back through
    // reclaimOneBuffer, which walks it.
    m_heap->addFile(this, m_blockBytes);
    m_registered = true;

    int32_t error = 0;
    // Loaded ahead of block 0, which copies its overlap from the last block when that one is
    // present. Resident, so it is still there for that copy. With a single block there is nothing
    // to load first.
    if (m_blockCount > 1 && (m_flags & FILE_LAST_BLOCK_FIRST)) {
        m_opening = true;
        SampleBuffer* last = readBuffer((m_blockCount - 1) * m_blockFrames, true, true, &error);
        m_opening = false;
        if (!last)
            return error;
        releaseHold(last);
    }
    const bool resident = m_flags & FILE_RESIDENT_FIRST;
    if (!(m_flags & FILE_QUEUE_FIRST)) {
        m_opening = true;
        SampleBuffer* first = readBuffer(0, true, resident, &error);
        m_opening = false;
        if (!first)
            return error;
        releaseHold(first);
        // What the open reads is enough to tell a file of junk: refused as damaged.
        return m_implausibleLogged ? kInitImplausible : 0;
    }
    // The handle is given up here, so the streamer's first read goes through reopen and opens its
    // own in stream mode. A failure of that queued read does not show in the result.
    m_ioLock.lock();
    closeHandle(m_handle);
    m_ioLock.unlock();
    readBuffer(0, false, resident, &error);
    return 0;
}

// Counts the hold first and looks for the buffer second: a reclaim that sees the count backs off,
// and one already under way makes this answer null. A failed exchange reloads the count, so the
// reclaim bit is tested again on each turn.
SampleBuffer* StreamedAudioFileRead::acquire(BufferCacheEntry& entry)
{
    uint32_t holds = entry.holds.load();
    do {
        if (holds & kReclaiming)
            return nullptr;
    } while (!entry.holds.compare_exchange_weak(holds, holds + 1));
    // Pairs with the release store in internalReadProc, so a reader that sees the pointer also
    // sees the finished samples.
    SampleBuffer* buffer = entry.buffer.load(std::memory_order_acquire);
    if (!buffer)
        entry.holds.fetch_sub(1);
    return buffer;
}

// The block is found by the index in the buffer, and the count drops only if the table still has
// this very buffer there; otherwise the count belongs to another one.
void StreamedAudioFileRead::releaseHold(SampleBuffer* buffer)
{
    if (!buffer || buffer->blockIndex >= m_blockCount)
        return;
    BufferCacheEntry& entry = m_bufferCache[buffer->blockIndex];
    if (entry.buffer.load(std::memory_order_relaxed) == buffer)
        entry.holds.fetch_sub(1);
}

// Swaps a hold count of zero for the reclaim bit, which keeps acquire out while the entry is
// emptied. The count returns to zero last, when the entry can be loaded again. The caller owns the
// result and must also take the index off the reclaimable list.
SampleBuffer* StreamedAudioFileRead::takeUnheld(BufferCacheEntry& entry)
{
    uint32_t unheld = 0;
    if (!entry.holds.compare_exchange_strong(unheld, kReclaiming))
        return nullptr;
    SampleBuffer* buffer = entry.buffer.exchange(nullptr);
    entry.state.store(STATE_EMPTY);
    entry.holds.store(0);
    return buffer;
}

void StreamedAudioFileRead::eraseReclaimable(uint64_t index)
{
    const auto at = std::find(m_reclaimable.begin(), m_reclaimable.end(), index);
    if (at != m_reclaimable.end())
        m_reclaimable.erase(at);
}

// The step from empty to requested lets one caller through, so several voices missing the same
// block queue a single read. If the request cannot be built or queued, the state goes back to
// empty and a later access tries again.
void StreamedAudioFileRead::requestRead(uint64_t index, uint32_t readFlags, const char* failureLine)
{
    BufferCacheEntry& entry = m_bufferCache[index];
    uint32_t empty = STATE_EMPTY;
    if (!entry.state.compare_exchange_strong(empty, STATE_REQUESTED))
        return;
    IORequest request;
    if (!IORequest::createReadRequest(request, this, index, readFlags)) {
        entry.state.store(STATE_EMPTY);
        logError(failureLine);
        return;
    }
    // Counted before the push so the streamer never serves an uncounted read.
    pendingReadCount.fetch_add(1);
    if (!m_streamer || !m_streamer->addToRequestQueue(request, true)) {
        pendingReadCount.fetch_sub(1);
        entry.state.store(STATE_EMPTY);
    }
}

SampleBuffer* StreamedAudioFileRead::readBuffer(uint64_t frame, bool direct, bool resident, int32_t* error)
{
    if (error)
        *error = 0;
    // With 16384-frame blocks, frame 40000 lies in block 2, which starts at frame 32768.
    const uint64_t index = frame / m_blockFrames;
    const uint64_t blockStart = index * m_blockFrames;
    if (blockStart >= getFrameCount() || !m_bufferCache) {
        logError("StreamedAudioFileRead::readBuffer request out of bound! ", blockStart, " id: ", index);
        return nullptr;
    }
    BufferCacheEntry& entry = m_bufferCache[index];
    if (SampleBuffer* buffer = acquire(entry)) {
        // A queued hit asks for the following block as well, so that playback finds it loaded;
        // nothing is asked past the last block.
        if (!direct && blockStart + m_blockFrames < getFrameCount())
            requestRead(index + 1, 0, "StreamedAudioFileRead::readBuffer create ReadRequest FAILED1!");
        if (index == 0)
            m_heap->notifyUsage(this, m_blockBytes);
        return buffer;
    }
    const uint32_t residentFlag = resident ? READ_RESIDENT : 0;
    if (!direct) {
        requestRead(index, residentFlag, "StreamedAudioFileRead::readBuffer create ReadRequest FAILED2!");
        return nullptr;
    }
    // The lock covers both the second look and the read, so two direct readers of one block do not
    // both load it.
    m_ioLock.lock();
    SampleBuffer* buffer = acquire(entry); // a read that finished while we waited
    if (!buffer) {
        DeintBuffer deint(false);
        int32_t failure = 0;
        buffer = internalReadProc(index, READ_DIRECT | residentFlag, deint, failure);
        if (!buffer) {
            logError("StreamedAudioFileRead::readBuffer direct read returned nullptr!");
            if (error)
                *error = failure;
        }
    }
    m_ioLock.unlock();
    return buffer;
}

// Direct reads always log. Queued ones share one slot per 1000 ms, and the exchange lets a single
// thread win it: after a log at 5000 the next may come at 6000. The starting value far in the past
// lets the first one through.
bool StreamedAudioFileRead::mayLogFailure(bool direct)
{
    if (direct)
        return true;
    const double now = getTimeMilliseconds();
    double last = m_lastFailureLog.load();
    return now - last >= kFailureLogIntervalMs && m_lastFailureLog.compare_exchange_strong(last, now);
}

// Called when m_handle is null and leaves it null on failure, so the next read tries to open the
// file again.
bool StreamedAudioFileRead::reopen(int32_t& error)
{
    AudioFileInfo fresh;
    QUDA::Factory* factory = QUDA::Factory::instance();
    AudioFileHandle* handle = factory ? factory->open(m_name.c_str(), fresh, OPEN_STREAM | OPEN_CHECK_EXISTS) : nullptr;
    if (!handle) {
        logError("StreamedAudioFileRead::internalReadProc cannot reopen file?");
        error = 1;
        return false;
    }
    // A file replaced under us would overflow the planes and the scratch buffer.
    if (fresh.channels != m_info.channels || fresh.frames != m_info.frames || fresh.samplerate != m_info.samplerate ||
        (fresh.format & FORMAT_SUBTYPE_MASK) != (m_info.format & FORMAT_SUBTYPE_MASK)) {
        logError("StreamedAudioFileRead::internalReadProc reopened file changed: ", m_name, " channels ",
                 fresh.channels, " frames ", fresh.frames, " rate ", fresh.samplerate);
        closeHandle(handle);
        error = 1;
        return false;
    }
    m_handle = handle;
    // Marks the position as unknown; no read starts there, so the next position check cannot skip
    // its seek.
    m_filePosition = ~uint64_t(0);
    return true;
}

// Reads one block into a fresh heap buffer, completes its overlap and publishes it. A direct call
// returns the block with a hold for the caller; a queued one leaves it unheld. On failure the
// result is null and error holds the code that init passes on.
SampleBuffer* StreamedAudioFileRead::internalReadProc(uint64_t index, uint32_t readFlags, DeintBuffer& deint,
                                                      int32_t& error)
{
    error = 0;
    const bool direct = readFlags & READ_DIRECT;
    const bool logs = mayLogFailure(direct);
    BufferCacheEntry& entry = m_bufferCache[index];
    const uint32_t channels = static_cast<uint32_t>(m_info.channels);
    const uint32_t bps = static_cast<uint32_t>(m_bytesPerSample);

    int heapError = 0;
    SampleBuffer* buffer =
        m_heap->allocate(m_blockFrames, m_overlapFrames, channels, bps, this, m_blockBytes, heapError);
    SampleBuffer* previous = nullptr;
    // Common way out for failures: drops the hold on the neighbour and gives the new buffer back.
    // A direct read leaves the state alone, since a request for the same block may still be
    // queued.
    const auto fail = [&]() -> SampleBuffer* {
        releaseHold(previous);
        m_heap->release(buffer);
        if (!direct) {
            // Back to empty, so a later access asks for the block again.
            uint32_t requested = STATE_REQUESTED;
            entry.state.compare_exchange_strong(requested, STATE_EMPTY);
        }
        return nullptr;
    };
    if (!buffer) {
        if (logs)
            logError("StreamedAudioFileRead::internalReadProc alloc error: ", heapError);
        error = heapError == 1 ? 2 : 3;
        return fail();
    }

    // The previous block gives the overlap; held so the heap cannot take it meanwhile.
    const uint64_t previousIndex = index > 0 ? index - 1 : m_blockCount - 1;
    // Block 0 takes the last block as its neighbour, so its overlap holds the end of the file, as
    // if the file ran in a circle. A file of one block has no neighbour.
    if (!(readFlags & READ_OVERLAP_FROM_FILE) && previousIndex != index)
        previous = acquire(m_bufferCache[previousIndex]);
    // Without the neighbour in memory, the overlap is read from disk along with the block. Block 0
    // has nothing before it on disk and keeps a silent overlap.
    if (index > 0 && !previous)
        readFlags |= READ_OVERLAP_FROM_FILE;

    const uint64_t blockStart = index * m_blockFrames;
    uint64_t readStart = blockStart;
    // With an overlap of 68, a block at 16384 is read from 16316: lead 68, destination 0. A block
    // at frame 50 can only go back to 0: lead 50, destination 18, so its first own frame still
    // lands at plane offset 68.
    if (readFlags & READ_OVERLAP_FROM_FILE)
        readStart = blockStart > m_overlapFrames ? blockStart - m_overlapFrames : 0;
    const uint64_t lead = blockStart - readStart;
    const uint64_t destination = m_overlapFrames - lead;
    const uint64_t toRead = m_blockFrames + lead;

    if (!m_handle) {
        if (!reopen(error))
            return fail();
        if (m_handle->seek(int64_t(readStart), SEEK_SET) != int64_t(readStart)) {
            if (logs)
                logError("StreamedAudioFileRead::internalReadProc seek error1");
            m_filePosition = ~uint64_t(0);
            error = 4;
            return fail();
        }
    } else if (m_filePosition != readStart) {
        if (m_handle->seek(int64_t(readStart), SEEK_SET) != int64_t(readStart)) {
            if (logs)
                logError("StreamedAudioFileRead::internalReadProc seek error2");
            m_filePosition = ~uint64_t(0);
            error = 4;
            return fail();
        }
    }
    // The scratch buffer must take all channels of the file, even those past the 16 that are kept,
    // because the reader delivers whole frames.
    if (channels > 1 && !deint.prepare(uint64_t(channels) * toRead)) {
        if (logs)
            logError("StreamedAudioFileRead::internalReadProc deintBuffer.prepare out of memory!!");
        error = 2;
        return fail();
    }

    uint8_t* planes[16];
    const uint32_t written = std::min<uint32_t>(channels, 16);
    for (uint32_t c = 0; c < written; ++c)
        planes[c] = buffer->plane(c);
    int64_t got = 0;
    if (m_ioFormat == 2) {
        if (channels == 1)
            got = m_handle->readShortFrames(reinterpret_cast<int16_t*>(planes[0]) + destination, int64_t(toRead));
        else if ((got = m_handle->readShortFrames(static_cast<int16_t*>(deint.data()), int64_t(toRead))) > 0)
            deinterleave(static_cast<const int16_t*>(deint.data()), uint64_t(got), channels, planes, destination);
    } else if (m_ioFormat == 6) {
        if (channels == 1)
            got = m_handle->readFloatFrames(reinterpret_cast<float*>(planes[0]) + destination, int64_t(toRead));
        else if ((got = m_handle->readFloatFrames(static_cast<float*>(deint.data()), int64_t(toRead))) > 0)
            deinterleave(static_cast<const float*>(deint.data()), uint64_t(got), channels, planes, destination);
    } else {
        if (logs)
            logError("StreamedAudioFileRead::internalReadProc BAD _ioFormat");
        got = 0;
    }
    // A negative count from the reader is treated like an empty read. A short count is normal for
    // the last block and is not an error.
    if (got < 0)
        got = 0;
    m_filePosition = readStart + uint64_t(got);
    if (got == 0) {
        if (logs)
            logError("StreamedAudioFileRead::internalReadProc ", m_name, " read error!");
        error = 4;
        return fail();
    }
    const uint64_t end = destination + uint64_t(got);
    // Scanned before the neighbour's overlap is copied in; that part went through the same scan
    // when its own block was read.
    if (m_ioFormat == 6 && m_storedFloats)
        silenceImplausibleBlock(planes, written, destination, uint64_t(got), readStart);
    // Everything after the frames read is zero, pad included: a recycled buffer
    // still holds another block's samples.
    for (uint32_t c = 0; c < written; ++c) {
        std::memset(planes[c] + end * bps, 0, (m_planeFrames - end) * bps);
        // Clears the overlap in front of the frames read. The copy below replaces these zeros when
        // a neighbour is held; otherwise they stand for silence before the file.
        std::memset(planes[c], 0, destination * bps);
    }
    // Frames of the block itself, without the lead: 1068 read with a lead of 68 leave 1000 valid.
    const uint64_t valid = uint64_t(got) > lead ? uint64_t(got) - lead : 0;
    // The neighbour's own frames start after its overlap, so its last overlap-length frames begin
    // at offset validFrames: with 1000 valid and an overlap of 68, they are 1000 to 1067.
    if (previous && !(readFlags & READ_OVERLAP_FROM_FILE))
        for (uint32_t c = 0; c < written; ++c)
            std::memcpy(planes[c], previous->plane(c) + uint64_t(previous->validFrames) * bps,
                        m_overlapFrames * bps);
    releaseHold(previous);
    previous = nullptr;
    buffer->setRange(static_cast<uint32_t>(valid), blockStart);

    SampleBuffer* result = buffer;
    m_tableLock.lock();
    if (entry.buffer.load()) {
        // Another read installed the block first: keep that one.
        m_heap->release(buffer);
        result = direct ? acquire(entry) : nullptr;
    } else {
        const bool resident = readFlags & READ_RESIDENT;
        entry.resident.store(resident);
        entry.state.store(STATE_LOADED);
        // The hold comes before the pointer is published, so the block is not seen unheld. It is
        // added, not set to one, because an acquire that found no buffer may still have its own
        // count in there.
        if (direct)
            entry.holds.fetch_add(1);
        entry.buffer.store(buffer, std::memory_order_release);
        // Resident blocks stay off this list, which is what keeps the heap from reclaiming them.
        if (!resident)
            m_reclaimable.push_back(index);
        streamBlocksRead.fetch_add(1, std::memory_order_relaxed);
    }
    m_tableLock.unlock();
    // With this flag the handle is kept no longer than block 0 needs; a later block finds it null
    // and reopens the file.
    if (index == 0 && (m_flags & FILE_REOPEN))
        closeHandle(m_handle);
    return result;
}

// Looks through the frames just read, lead included, and on the first bad value clears that range
// in all channels, so the channels stay alike. The logged frame counts from the start of the file:
// item 5 of a read from frame 1000 is frame 1005.
void StreamedAudioFileRead::silenceImplausibleBlock(uint8_t* const* planes, uint32_t channels, uint64_t at,
                                                    uint64_t frames, uint64_t firstFrame)
{
    // A block is all the stream knows of the file: one holding values no recording
    // has plays as silence, and the file is named once (refused, when the open reads it).
    for (uint32_t c = 0; c < channels; ++c) {
        float* samples = reinterpret_cast<float*>(planes[c]) + at;
        const size_t bad = firstImplausibleSample(samples, size_t(frames));
        if (bad == size_t(frames))
            continue;
        if (!m_implausibleLogged) {
            // Set even when the file is refused: init turns this flag into its result after the
            // first block is read.
            m_implausibleLogged = true;
            if (m_opening)
                logError("StreamedAudioFileRead: ", m_name, " refused: sample ", samples[bad], " at frame ",
                         firstFrame + bad, " of channel ", c + 1, " is beyond any recording (more than ",
                         kMostPlausibleSample, " or not a number)");
            else
                logError("StreamedAudioFileRead: ", m_name, " holds sample ", samples[bad], " at frame ",
                         firstFrame + bad, " of channel ", c + 1, ", beyond any recording (more than ",
                         kMostPlausibleSample, " or not a number); blocks holding such values play as silence");
        }
        for (uint32_t k = 0; k < channels; ++k)
            std::memset(planes[k] + at * sizeof(float), 0, size_t(frames) * sizeof(float));
        return;
    }
}

// Drops the hold and, for non-resident blocks of files with the release flag, starts giving the
// memory back. Without that flag the block stays loaded until the heap reclaims it.
void StreamedAudioFileRead::returnBuffer(SampleBuffer* buffer, bool reclaimNowFlag)
{
    if (!buffer || buffer->blockIndex >= m_blockCount)
        return;
    // Read before the hold is dropped; after that the buffer may be reclaimed and must not be
    // touched.
    const uint64_t index = buffer->blockIndex;
    BufferCacheEntry& entry = m_bufferCache[index];
    releaseHold(buffer);
    if (entry.resident.load() || !(m_flags & FILE_RELEASE_RETURNED))
        return;
    if (reclaimNowFlag) {
        reclaimNow(index);
        return;
    }
    uint32_t loaded = STATE_LOADED;
    // One free request per block at a time. The block can still be acquired in this state, and
    // then the request leaves it in place.
    if (!entry.state.compare_exchange_strong(loaded, STATE_FREE_REQUESTED))
        return;
    IORequest request;
    if (!IORequest::createFreeRequest(request, this, index, 0)) {
        logError("StreamedAudioFileRead::returnBuffer createFreeRequest failed!");
        entry.state.store(STATE_LOADED);
        return;
    }
    if (!m_streamer || !m_streamer->addToRequestQueue(request, true)) {
        uint32_t freeRequested = STATE_FREE_REQUESTED;
        // An exchange rather than a store: the heap may have taken the block meanwhile, and an
        // empty entry must not become loaded again.
        entry.state.compare_exchange_strong(freeRequested, STATE_LOADED);
    }
}

// A block still held by someone else stays loaded and on the reclaimable list.
void StreamedAudioFileRead::reclaimNow(uint64_t index)
{
    if (index >= m_blockCount)
        return;
    m_tableLock.lock();
    SampleBuffer* buffer = takeUnheld(m_bufferCache[index]);
    if (buffer)
        eraseReclaimable(index);
    m_tableLock.unlock();
    m_heap->release(buffer);
}

// Walks from the oldest load and passes over held blocks, which keep their place. The result is
// already out of the table and belongs to the caller.
SampleBuffer* StreamedAudioFileRead::reclaimOneBuffer()
{
    // Only tried, because the caller has the heap lock and waiting here could block against a
    // thread that holds this table.
    if (!m_tableLock.tryLock())
        return nullptr;
    SampleBuffer* taken = nullptr;
    for (size_t i = 0; i < m_reclaimable.size(); ++i) {
        BufferCacheEntry& entry = m_bufferCache[m_reclaimable[i]];
        if (!entry.buffer.load()) {
            logError("StreamedAudioFileRead::reclaimOneBuffer() error 2 : ", entry.state.load());
            m_reclaimable.erase(m_reclaimable.begin() + std::ptrdiff_t(i));
            break;
        }
        if ((taken = takeUnheld(entry)) != nullptr) {
            m_reclaimable.erase(m_reclaimable.begin() + std::ptrdiff_t(i));
            break;
        }
    }
    m_tableLock.unlock();
    return taken;
}

// Carries out a queued request on the streamer. Requests for a file without a table, or past its
// last block, are dropped.
void StreamedAudioFileRead::applyIORequest(const IORequest& request, DeintBuffer& deint)
{
    if (!m_bufferCache || request.index >= m_blockCount)
        return;
    BufferCacheEntry& entry = m_bufferCache[request.index];
    if (request.kind == IORequest::READ) {
        m_ioLock.lock();
        int32_t error = 0;
        // A direct read may have installed the block while the request waited. The direct flag is
        // masked off, since nobody here would release the hold it takes.
        if (!entry.buffer.load())
            internalReadProc(request.index, request.flags & ~READ_DIRECT, deint, error);
        m_ioLock.unlock();
        uint32_t pending = pendingReadCount.load();
        // Lowers the count without passing below zero. After a successful exchange pending still
        // has the old, non-zero value, so zero afterwards means there was nothing to lower.
        while (pending != 0 && !pendingReadCount.compare_exchange_weak(pending, pending - 1)) {
        }
        if (pending == 0)
            logError("StreamedAudioFileRead::applyIORequest allready zero?");
    } else if (request.kind == IORequest::FREE) {
        m_tableLock.lock();
        SampleBuffer* buffer = nullptr;
        // The heap may have reclaimed the block since the request was queued, and a new load may
        // be there; then the state differs and the request does nothing.
        if (entry.state.load() == STATE_FREE_REQUESTED) {
            buffer = takeUnheld(entry);
            if (buffer)
                eraseReclaimable(request.index);
            else {
                // A voice took the block again meanwhile: it stays.
                uint32_t freeRequested = STATE_FREE_REQUESTED;
                entry.state.compare_exchange_strong(freeRequested, STATE_LOADED);
            }
        }
        m_tableLock.unlock();
        m_heap->release(buffer);
    }
}

void StreamedAudioFileRead::doClose()
{
    // Out of the heap's candidates first, so no reclaim walk reaches a closing file.
    if (m_registered && m_heap) {
        m_heap->notifyRemoval(this, m_blockBytes);
        // Keeps the destructor from announcing the removal a second time.
        m_registered = false;
    }
    const bool locked = m_tableLock.lock();
    if (!locked)
        logError("StreamedAudioFileRead::doClose() getMutex().lock() FAILED!");
    releaseAll();
    if (locked)
        m_tableLock.unlock();
}

// Answers 0 for an index out of range or a closed file, a value no BlockState has.
uint32_t StreamedAudioFileRead::blockState(uint64_t index) const
{
    return m_bufferCache && index < m_blockCount ? m_bufferCache[index].state.load() : 0;
}

uint32_t StreamedAudioFileRead::blockHolds(uint64_t index) const
{
    return m_bufferCache && index < m_blockCount ? m_bufferCache[index].holds.load() : 0;
}

SampleBuffer* StreamedAudioFileRead::blockBuffer(uint64_t index) const
{
    return m_bufferCache && index < m_blockCount ? m_bufferCache[index].buffer.load() : nullptr;
}

} // namespace tessiv
