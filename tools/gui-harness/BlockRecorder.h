// Records what the harness's audio thread renders into a stereo 32-bit float WAV file.
//
// The audio thread copies each block into a slot of a ring allocated up front and
// publishes it; it never allocates, locks or touches the file. The UI thread takes
// the published blocks and writes them. A block that finds the ring full is dropped
// and counted, and stop() reports the count.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class WaveFileWriter;

namespace harness {

class BlockRecorder {
public:
    // Blocks of up to maxFrames frames; ringBlocks of them can wait for the UI thread.
    BlockRecorder(std::int32_t maxFrames, std::int32_t sampleRate, std::size_t ringBlocks);
    ~BlockRecorder();
    BlockRecorder(const BlockRecorder&) = delete;
    BlockRecorder& operator=(const BlockRecorder&) = delete;

    // Audio thread, after every block whether recording or not (stop() waits for it).
    void capture(const float* left, const float* right, std::int32_t frames);

    // UI thread. False, with the reason, while recording or when the file cannot be made.
    bool start(const std::string& path, std::string& why);
    // Writes the blocks published so far.
    void drain();
    struct Result {
        std::uint64_t frames = 0;
        std::uint64_t dropped = 0;
        bool written = false; // every write reached the file and its header is complete
    };
    // Ends the recording: waits (at most audioBoundMs) for the block in progress on
    // the audio thread, writes what is left and completes the file. False when not
    // recording.
    bool stop(Result& result, int audioBoundMs);
    bool recording() const { return m_writer != nullptr; }
    const std::string& path() const { return m_path; }

private:
    struct Slot {
        std::uint32_t take = 0; // the recording the block belongs to
        std::int32_t frames = 0;
    };

    const std::int32_t m_maxFrames;
    const std::int32_t m_sampleRate;
    const std::size_t m_capacity;
    std::vector<Slot> m_slots;
    std::vector<float> m_samples; // per slot: maxFrames left, then maxFrames right
    std::atomic<std::size_t> m_head{0}; // written by the audio thread
    std::atomic<std::size_t> m_tail{0}; // written by the UI thread
    std::atomic<std::uint32_t> m_take{0}; // 0: not recording
    std::atomic<std::uint64_t> m_dropped{0};
    std::atomic<std::uint64_t> m_blocks{0};

    // UI thread only.
    std::unique_ptr<WaveFileWriter> m_writer;
    std::string m_path;
    std::uint32_t m_lastTake = 0;
    std::uint64_t m_droppedAtStart = 0;
    std::uint64_t m_frames = 0;
    bool m_writeFailed = false;
    std::vector<float> m_interleaved;
};

} // namespace harness
