// Records the output chain into a WAV file through the recording writer.
//
// States: idle (no file), armed (setRecordingFile), recording (startRecording).
// The setters run on the user-interface thread while the block thread records.
// A stop never closes the file under a block that is writing it: the block holds
// blockLock, and a stop that finds it busy is left for the next block, which
// hands the file over before it records anything. The live hand-over neither
// waits nor allocates, so the block thread can carry it out. Offline, the file is
// finished on the render thread at once.
#pragma once

#include "Module.h"

#include <TVK/Mutex.h>
#include <TVK/Strings.h>

#include <atomic>

namespace tessiv {

class StreamedAudioFileWrite;

class StereoFileOutputModule : public Module {
public:
    StereoFileOutputModule();
    // A file still set is handed to the writer, so it ends as a valid WAV.
    ~StereoFileOutputModule() override;

    void initialize() override;
    void setDSPInfo(DSPInfo* info) override;
    // Records the block (left and right planes); outputs are ignored.
    void process(float** inputs, float** outputs, uint32_t frames, bool accumulate) override;

    // False while recording or armed, or when the file cannot be made (an info
    // box "File Recording" shows the reason).
    bool setRecordingFile(const vktstring& path, int32_t fileType, int32_t reserved, int32_t bitsPerSample);
    bool startRecording();
    // Whether it was recording.
    bool stopRecording();
    bool isRecording() const { return recording.load(std::memory_order_acquire); }
    void armAutoStop(bool arm);
    bool isAutoStopArmed() const { return autoStop.load(std::memory_order_acquire); }
    void getRecordingStatus(uint64_t& sizeKiB, uint64_t& seconds);
    int32_t getBlocksPerSecond() const { return blocksPerSecond; }

    // Files made by later setRecordingFile calls stop at this size (tests).
    void setMaxFileBytes(uint64_t bytes) { maxFileBytes = bytes; }

private:
    // Holding blockLock: hands a stopped recording's file to the writer.
    void settleStop();
    void trySettleStop();
    void waitAndSettleStop();
    bool offline() const { return dspInfo && dspInfo->offline; }

    StreamedAudioFileWrite* file = nullptr;
    float* interleaved = nullptr;
    std::atomic<bool> recording{false};
    std::atomic<bool> stopPending{false};
    std::atomic<uint64_t> framesRecorded{0};
    uint64_t lastSecond = 0;
    uint64_t sizeKiB = 0;
    std::atomic<bool> autoStop{false};
    double silenceThreshold = 0.1;
    std::atomic<int32_t> silentBlocks{0};
    int32_t blocksPerSecond = 0;
    uint64_t maxFileBytes;
    Mutex blockLock{"FileOut"};
};

} // namespace tessiv
