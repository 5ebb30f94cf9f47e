// Shared set-up of the streaming tests: the factory, streamer and heap as the library
// start makes them, files written at test time, and a voice driven like the sample
// instrument's.
#pragma once

#include "AudioFileFactory.h"
#include "MixKernels.h"
#include "SFZSourceState.h"
#include "SampleBufferHeap.h"
#include "StreamedAudioFileRead.h"
#include "Streamer.h"
#include "StreamingCounters.h"

#include <LogCapture.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace streaming_test {

using namespace tessiv;

// A distinct, easily predicted 16-bit value per frame and channel.
inline int16_t sampleAt(int64_t frame, int channel)
{
    // The mask keeps 15 bits, so values run from -16384 to 16383; frame 1 of channel 1 gives 7950
    // - 16384 = -8434. The same offset one 8192-frame block later has another value, so a sample
    // from the neighbouring block shows.
    return int16_t(((frame * 31 + channel * 7919) & 0x7FFF) - 16384);
}

inline std::string tempPath(const std::string& name)
{
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp ? tmp : "/tmp") + "/" + name;
}

// A 16-bit PCM WAV of sampleAt values.
inline std::string writeWav16(const std::string& name, int channels, int64_t frames, int rate = 44100)
{
    const std::string path = tempPath(name);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // Both helpers write the host's byte order, which matches WAV's little-endian fields only on a
    // little-endian host.
    const auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    const auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    const uint32_t data = uint32_t(frames * channels * 2);
    std::fwrite("RIFF", 1, 4, f);
    // 8192 mono frames give 16384 data bytes and a size of 16420 here: the 44-byte header less its
    // first 8 bytes, plus the data.
    u32(36 + data);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);
    u16(uint16_t(channels));
    u32(uint32_t(rate));
    u32(uint32_t(rate * channels * 2));
    u16(uint16_t(channels * 2));
    u16(16);
    std::fwrite("data", 1, 4, f);
    u32(data);
    std::vector<int16_t> frame(static_cast<size_t>(channels));
    for (int64_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c)
            frame[size_t(c)] = sampleAt(i, c);
        std::fwrite(frame.data(), 2, frame.size(), f);
    }
    std::fclose(f);
    return path;
}

inline float expected16(int64_t frame, int channel)
{
    return float(sampleAt(frame, channel)) * Vexa::kInt16Scale;
}

// Frames per block of a 16-bit mono file.
inline uint64_t monoBlockFrames(uint32_t blockKB) { return uint64_t(blockKB) * 512; }

// A voice of the sample instrument: its record, kernels and output buffers.
struct VoiceSim {
    SFZSourceState state{};
    // state.outputs points into these planes, so they must not be resized, and a copied VoiceSim
    // would still point at the first one's buffers.
    std::vector<std::vector<float>> out;
    StreamedAudioFileRead* file;

    VoiceSim(StreamedAudioFileRead* f, float step = 1.0f, bool sync = false, int maxFrames = 1024) : file(f)
    {
        const int channels = f->getChannelCount();
        // One layout picks both kernels, so they agree on how the block stores samples; a width
        // other than two bytes is taken as float.
        const int layout = f->getBytesPerSample() == 2 ? Vexa::Int16Mono : Vexa::FloatMono;
        state.step = step;
        state.channels = uint8_t(channels);
        state.directIO = sync ? 1 : 0;
        state.interpolate = Vexa::SampleInterpolators[1][layout];
        state.copyFrames = Vexa::SampleCopiers[layout];
        out.assign(size_t(channels), std::vector<float>(size_t(maxFrames), 0.0f));
        for (int c = 0; c < channels; ++c)
            state.outputs[c] = out[size_t(c)].data();
    }
    // After start or render the voice may hold a block, which the heap cannot reclaim until stop
    // hands it back. A stopped voice may start again.
    void start() { file->attachFirstBlock(state); }
    bool render(int frames) { return file->prepareVoiceBlock(state, frames); }
    void stop() { file->returnVoiceBuffer(state); }
    void fill(float value)
    {
        for (auto& plane : out)
            std::fill(plane.begin(), plane.end(), value);
    }
};

inline bool waitFor(const std::function<bool()>& condition, int ms = 60000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The condition is tested before the clock, so it runs at least once even with a limit of
    // zero.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline uint64_t availableSixteenMiB() { return uint64_t(16) << 20; }

class StreamingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        log = std::make_unique<test::LogCapture>();
        Vexa::initMixKernels();
        QUDA::Factory::instance()->init("libsndfile.so.1");
        streamer = Streamer::instance();
        heap = SampleBufferHeap::instance();
        // Without a ceiling the heap grants only its first allocation, and loading a second block
        // would fail with error 3.
        heap->setMaximumAllocMB(2048);
        streamUnderrunCount.store(0);
        pendingReadCount.store(0);
    }

    void TearDown() override
    {
        setPlentyOfMemory();
        // The order matters: closes are queued first, die serves the queue and so releases files
        // and blocks, and only then may the heap and the factory go.
        for (StreamedAudioFileRead* file : files)
            streamer->requestClose(file);
        files.clear();
        std::atomic<uint32_t> done{0};
        streamer->die(done);
        Streamer::forget();
        SampleBufferHeap::destroy();
        QUDA::Factory::destroy();
        // SetUp does not reset the byte counters, so a block left allocated shows up here.
        EXPECT_EQ(streamAllocBytes.load(), 0);
        EXPECT_EQ(streamXAllocBytes.load(), 0);
        EXPECT_EQ(pendingReadCount.load(), 0u);
    }

    // Opens for streaming as the sample source does; null when init fails.
    StreamedAudioFileRead* open(const std::string& path, uint32_t blockKB, uint64_t overlap = 256,
                                uint32_t flags = 33, int32_t* initError = nullptr)
    {
        AudioFileInfo info;
        AudioFileHandle* handle = QUDA::Factory::instance()->open(path.c_str(), info, OPEN_STREAM | OPEN_CHECK_EXISTS);
        EXPECT_NE(handle, nullptr) << path;
        auto* file = new StreamedAudioFileRead(path.c_str(), handle, &info, blockKB, overlap, flags);
        const int32_t error = file->init();
        if (initError)
            *initError = error;
        // A file that failed init was never listed, so it is deleted here; a listed one is left to
        // the streamer through its close request.
        if (error != 0) {
            delete file;
            return nullptr;
        }
        files.push_back(file);
        return file;
    }

    void close(StreamedAudioFileRead* file)
    {
        // The file must come from open and still be listed, as erasing end() is undefined. Taking
        // it off the list keeps TearDown from closing it twice.
        files.erase(std::find(files.begin(), files.end(), file));
        streamer->requestClose(file);
    }

    // A guard against a stuck streamer, generous for sanitizer builds on busy machines.
    ::testing::AssertionResult idle()
    {
        // Both checks are needed: a read being served has left the queue but still counts as
        // pending, and a queued close is not a pending read. A close just taken off the queue may
        // still be freeing blocks.
        if (waitFor([&] { return pendingReadCount.load() == 0 && streamer->queueLength() == 0; }, 30000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "pending reads " << pendingReadCount.load() << ", queued "
                                             << streamer->queueLength();
    }

    static void setLowMemory()
    {
        // The probe and its stored answer change together, so neither a fresh query nor the stored
        // figure shows the old amount.
        availableMemoryProbe.store(&availableSixteenMiB);
        availableMemoryBytes.store(availableSixteenMiB());
    }
    static void setPlentyOfMemory()
    {
        availableMemoryProbe.store(&getAvailableMemory);
        availableMemoryBytes.store(~uint64_t(0));
    }

    std::unique_ptr<test::LogCapture> log;
    Streamer* streamer = nullptr;
    // A test that destroys the heap must store the new instance here, or this pointer dangles.
    SampleBufferHeap* heap = nullptr;
    std::vector<StreamedAudioFileRead*> files;
};

} // namespace streaming_test
