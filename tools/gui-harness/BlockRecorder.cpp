/*
 * Passes audio blocks from the audio thread to the UI thread through a ring with one producer and
 * one consumer, and writes them to a WAV file. The head and tail only count up, and a slot is its
 * count modulo the capacity. Each recording has its own take number, which marks its blocks and,
 * when zero, turns capturing off. The UI thread must call drain() often enough between start() and
 * stop(), since a full ring drops blocks.
 */
#include "BlockRecorder.h"

#include <TVK/WaveFileWriter.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace harness {

BlockRecorder::BlockRecorder(std::int32_t maxFrames, std::int32_t sampleRate, std::size_t ringBlocks)
    : m_maxFrames(std::max(maxFrames, 1)), m_sampleRate(std::max(sampleRate, 1)),
      m_capacity(std::max<std::size_t>(ringBlocks, 1)), m_slots(m_capacity),
      m_samples(m_capacity * 2 * static_cast<std::size_t>(m_maxFrames))
{
}

// Defined here because destroying the writer needs its full type, which the header only declares.
BlockRecorder::~BlockRecorder() = default;

void BlockRecorder::capture(const float* left, const float* right, std::int32_t frames)
{
    // Sequentially consistent with stop(): a block that starts after the take was
    // cleared sees it cleared.
    const std::uint32_t take = m_take.load();
    if (take != 0) {
        const std::size_t head = m_head.load(std::memory_order_relaxed);
        // The difference is the number of waiting blocks: with 8 slots, head 10 and tail 2 mean
        // full. The acquire pairs with the release in drain(), so a slot is reused only after its
        // samples were read.
        if (head - m_tail.load(std::memory_order_acquire) >= m_capacity) {
            m_dropped.fetch_add(1, std::memory_order_relaxed);
        } else {
            const std::size_t index = head % m_capacity;
            const std::int32_t n = std::clamp(frames, 0, m_maxFrames);
            float* plane = m_samples.data() + index * 2 * static_cast<std::size_t>(m_maxFrames);
            std::memcpy(plane, left, static_cast<std::size_t>(n) * sizeof(float));
            std::memcpy(plane + m_maxFrames, right, static_cast<std::size_t>(n) * sizeof(float));
            m_slots[index].take = take;
            m_slots[index].frames = n;
            // Published last, so a reader that sees the new head also sees the slot's samples,
            // take and length.
            m_head.store(head + 1, std::memory_order_release);
        }
    }
    // Counts idle and dropped blocks too, because stop() waits for this number to change.
    m_blocks.fetch_add(1);
}

bool BlockRecorder::start(const std::string& path, std::string& why)
{
    if (m_writer) {
        why = "already recording " + m_path;
        return false;
    }
    auto writer = std::make_unique<WaveFileWriter>(path.c_str());
    if (!writer->hasFile()) {
        why = "cannot write " + path;
        return false;
    }
    writer->beginData(m_sampleRate, 2, 32, true);
    m_writer = std::move(writer);
    m_path = path;
    m_frames = 0;
    m_writeFailed = false;
    // Blocks left from an earlier recording carry its take and are skipped.
    m_lastTake = m_lastTake == UINT32_MAX ? 1 : m_lastTake + 1;
    m_droppedAtStart = m_dropped.load(std::memory_order_relaxed);
    // Set after the writer and counters are ready; from here on the audio thread fills slots. The
    // numbering above skips 0, which means not recording.
    m_take.store(m_lastTake);
    return true;
}

void BlockRecorder::drain()
{
    std::size_t tail = m_tail.load(std::memory_order_relaxed);
    const std::size_t head = m_head.load(std::memory_order_acquire);
    std::vector<float>& frame = m_interleaved;
    for (; tail != head; ++tail) {
        const std::size_t index = tail % m_capacity;
        const Slot& slot = m_slots[index];
        // A block of another take is not written, but the tail still moves past it and frees its
        // slot.
        if (m_writer && slot.take == m_lastTake && slot.frames > 0) {
            const float* plane = m_samples.data() + index * 2 * static_cast<std::size_t>(m_maxFrames);
            frame.resize(2 * static_cast<std::size_t>(slot.frames));
            for (std::int32_t i = 0; i < slot.frames; ++i) {
                frame[2 * static_cast<std::size_t>(i)] = plane[i];
                frame[2 * static_cast<std::size_t>(i) + 1] = plane[m_maxFrames + i];
            }
            if (m_writer->writeData(frame.data(), frame.size() * sizeof(float)))
                m_frames += static_cast<std::uint64_t>(slot.frames);
            else
                m_writeFailed = true;
        }
        // Released one slot at a time, so the audio thread can reuse space while the rest is still
        // being written.
        m_tail.store(tail + 1, std::memory_order_release);
    }
}

bool BlockRecorder::stop(Result& result, int audioBoundMs)
{
    if (!m_writer)
        return false;
    // A block that saw the take before it was cleared is published before the block
    // count moves on: one more block and every block of this take is in the ring.
    m_take.store(0);
    const std::uint64_t seen = m_blocks.load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(audioBoundMs, 0));
    // The deadline ends the wait when the audio thread has stopped calling capture().
    while (m_blocks.load() == seen && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    drain();
    result.frames = m_frames;
    // The drop counter is never reset, so the recording's share is the difference from its value
    // at the start.
    result.dropped = m_dropped.load(std::memory_order_relaxed) - m_droppedAtStart;
    const bool finished = m_writer->finish();
    result.written = finished && !m_writeFailed && !m_writer->failed();
    m_writer.reset();
    return true;
}

} // namespace harness
