/*
 * Writes incoming stereo blocks to an audio file as clamped, interleaved samples and ends the
 * recording on request, when the file is full or, offline, after a run of quiet blocks.
 * setRecordingFile opens the file and startRecording lets process fill it. Each way of stopping
 * clears recording, raises stopPending and leaves the closing to settleStop, which runs under
 * blockLock.
 */
#include "StereoFileOutputModule.h"

#include "EditorHost.h"
#include "audiofile/Streamer.h"

#include <TVK/Alloc.h>
#include <TVK/Dialogs.h>
#include <TVK/Log.h>

#include <algorithm>
#include <cmath>

namespace tessiv {

StereoFileOutputModule::StereoFileOutputModule() : maxFileBytes(WaveFileWriter::kMaxFileBytes)
{
    audioInputs = 2;
    audioOutputs = 0;
}

StereoFileOutputModule::~StereoFileOutputModule()
{
    // Cleared before the lock is taken, so no later block records. stopPending is then raised even
    // for a file that was never started, because settleStop does nothing without it.
    recording.store(false, std::memory_order_release);
    blockLock.lock();
    if (file)
        stopPending.store(true);
    settleStop();
    blockLock.unlock();
    free_1d(interleaved);
}

void StereoFileOutputModule::initialize()
{
    if (dspInfo && dspInfo->blockSize)
        blocksPerSecond = int32_t(dspInfo->sampleRate / double(dspInfo->blockSize));
    free_1d(interleaved);
    // Two samples per frame, and room for at least one frame when the block size is zero or
    // unknown.
    interleaved = alloc_1d(2 * size_t(std::max<uint32_t>(dspInfo ? dspInfo->blockSize : 1, 1)));
}

void StereoFileOutputModule::setDSPInfo(DSPInfo* info)
{
    dspInfo = info;
    if (interleaved)
        initialize();
    if (info && info->blockSize)
        blocksPerSecond = int32_t(info->sampleRate / double(info->blockSize));
}

bool StereoFileOutputModule::setRecordingFile(const vktstring& path, int32_t fileType, int32_t reserved,
                                              int32_t bitsPerSample)
{
    // A stop left pending still holds the old file, which would make the check below refuse the
    // new one.
    waitAndSettleStop();
    if (recording.load() || file)
        return false;
    recording::Streamer* streamer = recording::Streamer::instance();
    const int32_t rate = dspInfo ? int32_t(dspInfo->sampleRateHz) : 44100;
    try {
        file = streamer->openWriteFile(path, fileType, reserved, rate, bitsPerSample, 2, maxFileBytes);
    } catch (const AudioFileException& e) {
        tellUser("File Recording", e.what());
        file = nullptr;
        return false;
    }
    autoStop.store(false);
    return true;
}

bool StereoFileOutputModule::startRecording()
{
    waitAndSettleStop();
    if (recording.load() || !file || stopPending.load())
        return false;
    sizeKiB = 0;
    lastSecond = 0;
    // Starting disarms the automatic stop, so armAutoStop has to be called after startRecording.
    autoStop.store(false);
    silentBlocks = 0;
    framesRecorded.store(0);
    recording.store(true, std::memory_order_release);
    return true;
}

bool StereoFileOutputModule::stopRecording()
{
    // The exchange lets just one caller end a given recording; a second call gets false.
    if (!recording.exchange(false))
        return false;
    stopPending.store(true, std::memory_order_release);
    trySettleStop();
    return true;
}

void StereoFileOutputModule::trySettleStop()
{
    if (!stopPending.load(std::memory_order_acquire))
        return;
    // Busy: a block is running; it settles the stop before it records again.
    if (blockLock.tryLock()) {
        settleStop();
        blockLock.unlock();
    }
}

void StereoFileOutputModule::waitAndSettleStop()
{
    // The user-interface thread may wait for the block in progress, which may be
    // settling the stop itself.
    blockLock.lock();
    settleStop();
    blockLock.unlock();
}

void StereoFileOutputModule::settleStop()
{
    // Taking the flag and clearing it in one step hands each file over once. The pointer is
    // dropped below, since the file is no longer this module's.
    if (!stopPending.exchange(false))
        return;
    if (file) {
        if (recording::Streamer* writer = file->getStreamer())
            writer->closeFile(file, offline());
        else
            delete file; // the writer thread is gone: finish the file here
    }
    file = nullptr;
    autoStop.store(false);
    silentBlocks = 0;
}

void StereoFileOutputModule::armAutoStop(bool arm)
{
    autoStop.store(arm);
    silentBlocks = 0;
}

void StereoFileOutputModule::getRecordingStatus(uint64_t& size, uint64_t& seconds)
{
    seconds = dspInfo ? uint64_t(double(framesRecorded.load()) * dspInfo->samplePeriod) : 0;
    // The size is read again only when the whole second has changed. If a block holds the lock,
    // the last size is returned and lastSecond stays as it was, so the next call tries again.
    if (seconds != lastSecond && blockLock.tryLock()) {
        if (file) {
            lastSecond = seconds;
            sizeKiB = uint64_t(file->getFileSize()) >> 10;
        }
        blockLock.unlock();
    }
    size = sizeKiB;
}

void StereoFileOutputModule::process(float** inputs, float**, uint32_t frames, bool)
{
    if (!blockLock.tryLock())
        return; // a setter holds it for a moment; this block is not recorded
    // Comes before the recording test, because a stop that found the lock busy has already cleared
    // recording and relies on this call to close the file.
    settleStop();
    if (!recording.load(std::memory_order_acquire) || !file || !interleaved || !inputs || !dspInfo) {
        blockLock.unlock();
        return;
    }
    // interleaved has room for blockSize frames only; frames beyond that are not recorded.
    frames = std::min(frames, dspInfo->blockSize);
    const float* left = inputs[0];
    const float* right = inputs[1];
    bool stopNow = file->isFull();
    if (!stopNow && dspInfo->offline && autoStop.load()) {
        double sumL = 0.0, sumR = 0.0;
        for (uint32_t i = 0; i < frames; ++i) {
            sumL += double(left[i] * left[i]);
            sumR += double(right[i] * right[i]);
        }
        const double n = frames ? double(frames) : 1.0;
        // Both channels must have an RMS level at or below the threshold; one louder block sets
        // the count back to 0.
        const bool silent = std::sqrt(sumL / n) <= silenceThreshold && std::sqrt(sumR / n) <= silenceThreshold;
        const int32_t quiet = silent ? silentBlocks.load() + 1 : 0;
        silentBlocks.store(quiet);
        // At 48000 Hz and 512 frames, blocksPerSecond is 93 (93.75 truncated), so the 93rd quiet
        // block in a row stops the recording and is not written itself.
        stopNow = quiet == blocksPerSecond;
    }
    if (stopNow) {
        recording.store(false, std::memory_order_release);
        stopPending.store(true);
        settleStop();
        blockLock.unlock();
        return;
    }
    framesRecorded.fetch_add(frames, std::memory_order_relaxed);
    for (uint32_t i = 0; i < frames; ++i) {
        interleaved[2 * i] = std::clamp(left[i], -1.0f, 1.0f);
        interleaved[2 * i + 1] = std::clamp(right[i], -1.0f, 1.0f);
    }
    // The count is in samples, not frames: 512 frames are 1024.
    file->write(interleaved, 2 * uint64_t(frames), dspInfo->offline);
    blockLock.unlock();
}

} // namespace tessiv
