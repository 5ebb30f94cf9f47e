// streaming_bench: figures of sample streaming on 128 generated files of 10 s,
// 24-bit stereo at 48 kHz (made once in TMPDIR), under a 256 MB ceiling:
//   - voices per core at steps 1.0 and 1.37 (256-frame calls at 48 kHz);
//   - the streamer's read rate in MB/s;
//   - the worst single prepareVoiceBlock call while the streamer reads at full rate
//     and a loader prefetches on another thread;
//   - underruns of voices paced at real time with 64, 256 and 1024 KiB blocks.
#include "AudioFileFactory.h"
#include "MixKernels.h"
#include "SFZSourceState.h"
#include "SampleBufferHeap.h"
#include "StreamedAudioFileRead.h"
#include "Streamer.h"
#include "StreamingCounters.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

using namespace tessiv;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 128;
constexpr int kRate = 48000;
constexpr int kSeconds = 10;
constexpr int kCall = 256;

// Counts only time the calling thread spent running, so the streamer and loader threads do not add
// to it and time spent waiting is left out.
int64_t threadCpuNanos()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Minor and major page faults of the calling thread together. RUSAGE_THREAD is specific to Linux.
int64_t threadFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

int64_t nanosSince(Clock::time_point t0)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
}

// Returns kFiles paths and writes only the files that cannot be opened yet, so later runs skip the
// generation.
std::vector<std::string> makeFiles()
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = std::string(tmp ? tmp : "/tmp") + "/streaming_bench";
    std::system(("mkdir -p '" + folder + "'").c_str());
    std::vector<std::string> paths;
    // The fixed seed gives the same noise whenever the whole set is made from an empty folder.
    std::mt19937 random(7);
    // Six bytes per stereo frame: 48,000 * 10 * 6 = 2,880,000 bytes per file. All 128 come to
    // about 369 MB, more than the 256 MB ceiling set in main.
    std::vector<uint8_t> data(size_t(kRate) * kSeconds * 6);
    for (int i = 0; i < kFiles; ++i) {
        const std::string path = folder + "/noise" + std::to_string(i) + ".wav";
        paths.push_back(path);
        if (std::FILE* existing = std::fopen(path.c_str(), "rb")) {
            std::fclose(existing);
            continue;
        }
        for (auto& b : data)
            b = uint8_t(random());
        std::FILE* f = std::fopen(path.c_str(), "wb");
        // Numbers are written in the machine's own byte order. WAV fields are little-endian, so
        // this relies on a little-endian host.
        const auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
        const auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
        std::fwrite("RIFF", 1, 4, f);
        // The RIFF size leaves out its own first 8 bytes: 36 header bytes plus 2,880,000 of data
        // give 2,880,036.
        u32(uint32_t(36 + data.size()));
        std::fwrite("WAVEfmt ", 1, 8, f);
        u32(16);
        u16(1);
        u16(2);
        u32(kRate);
        u32(kRate * 6);
        u16(6);
        u16(24);
        std::fwrite("data", 1, 4, f);
        u32(uint32_t(data.size()));
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
    return paths;
}

// A file whose init fails is deleted and left out, so the result may be shorter than paths and its
// indices need not match. The caller hands the rest to closeAll.
std::vector<StreamedAudioFileRead*> openAll(const std::vector<std::string>& paths, uint32_t blockKB, uint32_t flags)
{
    std::vector<StreamedAudioFileRead*> files;
    for (const std::string& path : paths) {
        AudioFileInfo info;
        AudioFileHandle* handle = QUDA::Factory::instance()->open(path.c_str(), info, OPEN_STREAM | OPEN_CHECK_EXISTS);
        auto* file = new StreamedAudioFileRead(path.c_str(), handle, &info, blockKB, 512, flags);
        if (file->init() != 0) {
            delete file;
            continue;
        }
        files.push_back(file);
    }
    return files;
}

// Passes the files to the streamer for closing instead of deleting them here. Voices must have
// returned their buffers first, and the pointers are dropped at once.
void closeAll(std::vector<StreamedAudioFileRead*>& files)
{
    for (StreamedAudioFileRead* f : files)
        Streamer::instance()->requestClose(f);
    files.clear();
    // Both have to reach zero: an empty queue alone does not rule out a read still under way. This
    // keeps one measurement's work out of the next.
    while (Streamer::instance()->queueLength() != 0 || pendingReadCount.load() != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

struct Voice {
    SFZSourceState state{};
    std::vector<float> out[2];
    // Not owned. underrunsAtRealTime sets it to null once the voice has ended and its buffer is
    // returned.
    StreamedAudioFileRead* file = nullptr;

    // Starts the voice afresh on a file. A buffer still held from an earlier binding has to be
    // returned first, because the state is overwritten.
    void bind(StreamedAudioFileRead* f, float step)
    {
        file = f;
        state = SFZSourceState{};
        state.step = step;
        state.channels = 2;
        state.interpolate = Vexa::SampleInterpolators[1][Vexa::FloatMono];
        state.copyFrames = Vexa::SampleCopiers[Vexa::FloatMono];
        for (int c = 0; c < 2; ++c) {
            out[c].assign(kCall, 0.0f);
            // Points into this voice's own vectors, so a copied Voice would still write to the
            // original's buffers. The callers size their voice lists before binding.
            state.outputs[c] = out[c].data();
        }
        // Comes last, once the step, channels and outputs are filled in.
        file->attachFirstBlock(state);
    }
    // A voice that ends starts over on its file.
    bool call()
    {
        // The position is kept so that a call which rendered can be told from one that stalled
        // waiting for data.
        const double before = state.readPosition;
        const bool goOn = file->prepareVoiceBlock(state, kCall);
        if (!goOn) {
            file->returnVoiceBuffer(state);
            file->attachFirstBlock(state);
        }
        // True if the voice ended or moved forward. False means it goes on but stood still, and
        // voicesPerCore leaves such a call out of its average.
        return !goOn || state.readPosition != before;
    }
};

// Average ns of a call that rendered, with the streamer keeping up (stalls retried).
void voicesPerCore(std::vector<StreamedAudioFileRead*>& files, float step)
{
    std::vector<Voice> voices(files.size());
    for (size_t i = 0; i < voices.size(); ++i)
        voices[i].bind(files[i], step);
    int64_t busy = 0, rendered = 0;
    const auto until = Clock::now() + std::chrono::seconds(3);
    // The clock is tested once per pass over the voices, so the run goes slightly beyond 3 s.
    while (Clock::now() < until)
        for (Voice& v : voices) {
            const auto t0 = Clock::now();
            const bool done = v.call();
            if (done) {
                busy += nanosSince(t0);
                ++rendered;
            }
        }
    for (Voice& v : voices)
        v.file->returnVoiceBuffer(v.state);
    // Stays 0 if no call rendered, and the printed voice count is then 0 instead of a division by
    // zero.
    const double perCall = rendered ? double(busy) / double(rendered) : 0;
    // The time 256 frames last at 48 kHz, about 5,333,333 ns. Calls averaging 10,000 ns would give
    // 533 voices.
    const double budget = 1e9 * kCall / kRate;
    std::printf("voices per core at step %.2f: %.0f (%.0f ns per 256-frame call)\n", step,
                perCall > 0 ? budget / perCall : 0.0, perCall);
}

void streamerRateAndWorstWait(std::vector<StreamedAudioFileRead*>& files)
{
    // Voices that consume as fast as possible keep the streamer reading; a loader
    // prefetches other files meanwhile.
    const size_t half = files.size() / 2;
    // The first half of the files feeds the voices and the second half is left to the loader, so
    // the two do not compete for the same file.
    std::vector<Voice> voices(half);
    for (size_t i = 0; i < half; ++i)
        voices[i].bind(files[i], 1.0f);
    std::atomic<bool> stop{false};
    std::thread loader([&] {
        // Prefetches the first quarter of each file. The stop flag is read only between files, so
        // the join below waits for a prefetch already begun.
        for (size_t i = half; i < files.size() && !stop.load(); ++i)
            files[i]->prefetchRange(0, files[i]->getFrameCount() / 4);
    });
    // The counter runs for the whole process, so only its growth since this point is used.
    const uint64_t readBefore = streamBlocksRead.load();
    const auto t0 = Clock::now();
    int64_t worst = 0, worstCpu = 0, worstFaults = 0;
    while (nanosSince(t0) < 3000000000LL)
        for (Voice& v : voices) {
            // Faults and CPU time are sampled before the wall clock starts, which keeps these two
            // system calls out of the measured wall time.
            const int64_t faults0 = threadFaults();
            const int64_t cpu0 = threadCpuNanos();
            const auto c0 = Clock::now();
            v.call();
            const int64_t wall = nanosSince(c0);
            // The CPU time and faults are stored with the slowest call, so all three figures
            // describe the same call and are not separate maxima.
            if (wall > worst) {
                worst = wall;
                worstCpu = threadCpuNanos() - cpu0;
                worstFaults = threadFaults() - faults0;
            }
        }
    const double seconds = double(nanosSince(t0)) / 1e9;
    stop.store(true);
    loader.join();
    // The buffers go back before the caller closes the files.
    for (Voice& v : voices)
        v.file->returnVoiceBuffer(v.state);
    // Taken from the first file, as all of them share one format and block size. The list must not
    // be empty.
    const double bytesPerBlock = double(files[0]->getBlockFrames()) * 2 * 3; // 24-bit stereo on disk
    std::printf("streamer read rate: %.1f MB/s\n",
                double(streamBlocksRead.load() - readBefore) * bytesPerBlock / seconds / 1e6);
    // Wall time far above the thread's own CPU time means the call was preempted or
    // waited; the CPU figure is what the call itself cost.
    std::printf("worst prepareVoiceBlock while streaming and prefetching: %lld ns (%lld ns on the CPU, %lld page "
                "faults)\n",
                static_cast<long long>(worst), static_cast<long long>(worstCpu), static_cast<long long>(worstFaults));
}

// Opens its own set of files with the given block size, plays them for 2 s and closes them again,
// so each size is measured separately.
void underrunsAtRealTime(const std::vector<std::string>& paths, uint32_t blockKB)
{
    std::vector<StreamedAudioFileRead*> files = openAll(paths, blockKB, 33);
    std::vector<Voice> voices(files.size());
    for (size_t i = 0; i < voices.size(); ++i)
        voices[i].bind(files[i], 1.0f);
    const uint32_t before = streamUnderrunCount.load();
    auto next = Clock::now();
    // 2 * 48,000 / 256 = 375 rounds. At step 1.0 that is 96,000 of a file's 480,000 frames, so the
    // voices stay well short of the end.
    for (int call = 0; call < 2 * kRate / kCall; ++call) {
        for (Voice& v : voices)
            if (v.file)
                if (!v.file->prepareVoiceBlock(v.state, kCall)) {
                    v.file->returnVoiceBuffer(v.state);
                    // Marks the buffer as returned, so that later rounds and the loop after them
                    // skip this voice and do not return it twice.
                    v.file = nullptr;
                }
        // Deadlines are added up from the start time, not from the moment of waking. A late round
        // is followed by shorter sleeps, and the delay does not build up.
        next += std::chrono::nanoseconds(int64_t(1e9 * kCall / kRate));
        std::this_thread::sleep_until(next);
    }
    for (Voice& v : voices)
        if (v.file)
            v.file->returnVoiceBuffer(v.state);
    // Growth of the process-wide counter during this run. It includes underruns of voices that
    // ended early.
    std::printf("underruns with %u KiB blocks, %zu voices for 2 s: %u\n", blockKB, files.size(),
                streamUnderrunCount.load() - before);
    closeAll(files);
}

} // namespace

int main()
{
    Vexa::initMixKernels();
    QUDA::Factory::instance()->init("libsndfile.so.1");
    Streamer::instance();
    // Set before any file is opened, so that the ceiling applies to all the measurements.
    SampleBufferHeap::instance()->setMaximumAllocMB(256);
    const std::vector<std::string> paths = makeFiles();

    std::vector<StreamedAudioFileRead*> files = openAll(paths, 256, 49);
    voicesPerCore(files, 1.0f);
    voicesPerCore(files, 1.37f);
    streamerRateAndWorstWait(files);
    // The large set is closed before the real-time runs, which open the same paths again with
    // other block sizes.
    closeAll(files);
    for (uint32_t kb : {64u, 256u, 1024u})
        underrunsAtRealTime(paths, kb);

    std::atomic<uint32_t> done{0};
    // The streamer is told to stop before the sample heap and the file factory are destroyed,
    // since streaming depends on both.
    Streamer::instance()->die(done);
    Streamer::forget();
    SampleBufferHeap::destroy();
    QUDA::Factory::destroy();
    return 0;
}
