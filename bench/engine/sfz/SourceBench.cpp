// Cost of one voice's sample-source render in ns per output frame: 16-bit or float
// files, mono or stereo, linear or cubic, at ratio 1.0 or 1.37, held in memory or
// streamed (every block already loaded: the audio thread's share only), with or
// without a loop seam in every block; and a source voice's start, render and
// release. allocs_per_call must stay 0: the audio thread never allocates.
#include "BenchAllocations.h"
#include "EngineSettings.h"
#include "MixKernels.h"
#include "SFZFileSource.h"
#include "SFZRegion.h"
#include "SampleBufferHeap.h"
#include "StreamedAudioFileRead.h"
#include "StreamingCounters.h"

#include "AudioFileFactory.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace tessiv::Vexa;

namespace {

constexpr int kSourceBlock = 256;
constexpr double kSourceRate = 48000.0;
constexpr int64_t kSourceFrames = 200000;

// A noise file of the kind and width, written once per process by the WAV script.
std::string benchFile(bool float32, int channels)
{
    const std::string path = "/tmp/tessiv-source-bench-" + std::to_string(::getpid()) + (float32 ? "-f" : "-i") +
                             std::to_string(channels) + ".wav";
    if (::access(path.c_str(), R_OK) != 0) {
        const std::string command = std::string(TESSIV_SFZWAV) + " '" + path + "' --rate 48000 --frames " +
                                    std::to_string(kSourceFrames) + " --channels " + std::to_string(channels) +
                                    " --signal noise --kind " + (float32 ? "float" : "pcm16");
        if (std::system(command.c_str()) != 0)
            return std::string();
    }
    return path;
}

struct SourceRig {
    SourceRig(bool float32, int channels, bool streamed, bool seam, int quality)
    {
        static const bool ready = [] {
            tessiv::QUDA::Factory::instance()->init("libsndfile.so.1");
            initMixKernels();
            tessiv::SampleBufferHeap::instance()->setMaximumAllocMB(512);
            return true;
        }();
        (void)ready;
        path = benchFile(float32, channels);
        file = std::make_unique<SFZAudioFile>(path, "", false);
        SourceOpenParams params;
        params.sampleRate = kSourceRate;
        params.maxPitch = 2.0;
        params.loadMode = streamed ? 0 : 1;
        if (path.empty() || file->open(params, 0) != 1)
            return;
        if (streamed && file->reader())
            file->reader()->prefetchRange(0, uint64_t(kSourceFrames - 1));
        region.end = double(kSourceFrames);
        region.loop_mode = seam ? SFZ_LOOP_CONTINUOUS : SFZ_LOOP_NO_LOOP;
        // Shorter than a block at either ratio: every render crosses the seam.
        region.loop_start = 1000;
        region.loop_end = 1200;
        std::string messages;
        file->checkRegion(&region, messages);
        engine.quality = quality;
        planes.assign(size_t(channels), std::vector<float>(kSourceBlock));
        state = std::make_unique<SFZSourceState>();
        ok = true;
    }
    ~SourceRig()
    {
        if (!path.empty())
            ::unlink(path.c_str());
    }

    void start(double ratio)
    {
        file->releaseVoice(*state);
        *state = SFZSourceState{};
        state->ampState = &amp;
        state->outputRate = kSourceRate;
        state->pitchRatio = ratio;
        state->endPosition = region.end;
        for (size_t c = 0; c < planes.size(); ++c)
            state->outputs[c] = planes[c].data();
        file->startVoice(*state, &region, &engine);
    }

    std::string path;
    std::unique_ptr<SFZAudioFile> file;
    SFZRegion region;
    EngineSettings engine;
    std::vector<std::vector<float>> planes;
    std::unique_ptr<SFZSourceState> state;
    uint32_t amp = 0;
    bool ok = false;
};

// Args: float file, channels, cubic, ratio x 100, streamed, seam in every block.
void sourceRender(benchmark::State& state)
{
    const double ratio = double(state.range(3)) / 100.0;
    SourceRig rig(state.range(0) != 0, int(state.range(1)), state.range(4) != 0, state.range(5) != 0,
                  int(state.range(2)));
    if (!rig.ok) {
        state.SkipWithError("the bench file did not open");
        return;
    }
    rig.start(ratio);
    const long before = tessiv::bench::allocations();
    long calls = 0;
    for (auto _ : state) {
        if (!rig.file->render(*rig.state, kSourceBlock) || rig.state->readPosition >= rig.state->endPosition)
            rig.start(ratio);
        benchmark::DoNotOptimize(rig.planes[0].data());
        ++calls;
    }
    const long allocated = tessiv::bench::allocations() - before;
    rig.file->releaseVoice(*rig.state);
    state.counters["ns_per_frame"] =
        benchmark::Counter(double(calls) * kSourceBlock, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_call"] = calls ? double(allocated) / double(calls) : 0.0;
    state.counters["underruns"] = double(tessiv::streamUnderrunCount.load());
}
BENCHMARK(sourceRender)
    ->ArgsProduct({{0, 1}, {1, 2}, {0, 1}, {100, 137}, {0, 1}, {0, 1}})
    ->ArgNames({"float", "channels", "cubic", "ratio100", "streamed", "seam"});

// One voice of a streamed stereo file: start, one block, release.
void sourceVoiceLifecycle(benchmark::State& state)
{
    SourceRig rig(false, 2, true, true, 1);
    if (!rig.ok) {
        state.SkipWithError("the bench file did not open");
        return;
    }
    const long before = tessiv::bench::allocations();
    long calls = 0;
    for (auto _ : state) {
        rig.start(1.37);
        rig.file->render(*rig.state, kSourceBlock);
        rig.file->releaseVoice(*rig.state);
        ++calls;
    }
    state.counters["allocs_per_call"] = calls ? double(tessiv::bench::allocations() - before) / double(calls) : 0.0;
}
BENCHMARK(sourceVoiceLifecycle);

} // namespace
