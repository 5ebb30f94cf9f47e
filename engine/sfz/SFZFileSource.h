// The sample-file source: one file shared by every region and voice that names it,
// held whole in memory or streamed from disk block by block.
//
// Loops cross their end through seam buffers made at load time: 2L frames per
// channel, the L frames that end at the loop end followed by the L frames that
// follow it when playing on from the loop start, so a voice crosses the seam with
// one kernel call per channel and never touches the disk. L covers one block of
// 256 frames at the largest step plus the cubic kernel's reach, and is also the
// streamed blocks' overlap.
//
// checkRegion (loader thread, under the file's mutex) finds or builds a region's
// loop and stores it in the region; voices read it there and never search the
// file's loop table, which another instrument's load may be adding to.
#pragma once

#include "SFZSource.h"

#include "AudioFile.h"

#include <TVK/Mutex.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace tessiv {
class StreamedAudioFileRead;
}

namespace tessiv::Vexa {

// Bytes of sample data held in memory, and of loop seam buffers, over all files.
inline std::atomic<int64_t> sampleMemoryBytes{0};
inline std::atomic<int64_t> loopMemoryBytes{0};

// What the file itself says of how it is to be played (its instrument chunks).
struct SFZInstrumentInfo {
    int32_t gain = 0; // dB
    bool hasLoop = false;
    uint8_t loopMode = 0;  // 1 forward, 2 backward, 3 alternating, others unknown
    int64_t loopStart = 0; // frames
    int64_t loopEnd = 0;   // last frame, inclusive
    uint8_t unityNote = 0; // root key
};

// One loop of a file, ready to be crossed.
struct PreparedLoop {
    uint64_t seamLength = 0; // L
    double loopLength = 0.0; // frames
    const void* channelBuffers[kSFZMaxChannels] = {};
    int64_t start = 0;
    int64_t end = 0; // exclusive
    std::unique_ptr<uint8_t[]> storage;
};

class SFZAudioFile : public SFZSource {
public:
    // No voice steps faster than this through a file.
    static constexpr double kMaxStepCap = 16.0;
    // Largest frame count a render is served in one piece; a longer call is cut.
    static constexpr int kPieceFrames = 256;

    // reverse: the "*reverse|path" form, loaded whole and played backwards.
    SFZAudioFile(std::string path, std::string argument, bool reverse);
    ~SFZAudioFile() override;

    // 1 ready; 3 unreadable, empty or failed load (or streaming init error 1);
    // 6 no reader available; 8, 12, 0 streaming init errors 2, 3, 4; 5 data cut
    // short or streaming set-up failed; 2 an unexpected failure while setting
    // streaming up.
    int open(const SourceOpenParams& params, int flags) override;
    uint8_t channelCount() override;
    void checkRegion(SFZRegion* region, std::string& messages) override;
    void startVoice(SFZSourceState& state, const SFZRegion* region, const EngineSettings* engine,
                    float* const* inputs = nullptr) override;
    void releaseVoice(SFZSourceState& state) override;
    bool render(SFZSourceState& state, int frames) override;

    int64_t frameCount() const { return m_info.frames; }
    double fileSampleRate() const { return m_info.samplerate; }
    const SFZInstrumentInfo& instrumentInfo() const { return m_instrument; }
    double maxStep() const { return m_maxStep; }
    uint64_t seamLength() const { return m_seamLength; }
    int64_t memoryBytes() const { return m_memoryBytes; }
    int64_t loopBytes() const { return m_loopBytes; }
    // 0 streamed, 1 in memory, 2 in memory by load mode 2.
    int32_t residency() const { return m_residency; }
    int bytesPerSample() const { return m_bytesPerSample; }
    StreamedAudioFileRead* reader() const { return m_reader; }
    Mutex& getMutex();

    // The loop for [start, end), built unless one exists; null when it cannot be
    // (low memory, no allocation). [loader, under getMutex]
    PreparedLoop* prepareLoop(int64_t start, int64_t end);
    // Raw samples of one channel (16-bit or float, as stored); false when a
    // streamed block cannot be had. [loader]
    bool readFrames(void* destination, int64_t first, int64_t count, int channel);

private:
    bool renderSeam(SFZSourceState& state, int frames);
    bool renderMemory(SFZSourceState& state, int frames);
    bool renderStreamed(SFZSourceState& state, int frames);
    bool renderPiece(SFZSourceState& state, int frames);

    AudioFileHandle* m_handle = nullptr;
    AudioFileInfo m_info;
    StreamedAudioFileRead* m_reader = nullptr;
    std::unique_ptr<Mutex> m_mutex;
    int64_t m_memoryBytes = 0;
    int64_t m_loopBytes = 0;
    uint64_t m_seamLength = 0;
    double m_maxStep = 0.0;
    int m_bytesPerSample = 4;
    bool m_reverse = false;
    int32_t m_residency = 1;
    std::multimap<int64_t, std::unique_ptr<PreparedLoop>> m_preparedLoops;
    SFZInstrumentInfo m_instrument;
};

} // namespace tessiv::Vexa
