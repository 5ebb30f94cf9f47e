// The audio-file looper's render per block: a mono file read at step 1.37 with
// cubic interpolation, as a pitched loop plays.
#include "AudioFileFactory.h"
#include "EngineSettings.h"
#include "Looper.h"
#include "MixKernels.h"
#include "SourceManager.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace tessiv::Vexa;

// Ten seconds of a float sine, so the loop seam is rare and the run measures the
// interpolation.
std::string makeLoopFile()
{
    const std::string path = "/tmp/looper_bench_" + std::to_string(::getpid()) + ".wav";
    // 441,000 frames. At step 1.37 a block of 1024 moves on by about 1,403 frames, so the seam
    // comes about once in 314 blocks.
    const int rate = 44100, frames = rate * 10;
    std::vector<float> samples(frames);
    for (int i = 0; i < frames; ++i)
        samples[i] = static_cast<float>(0.5 * std::sin(2.0 * 3.14159265358979323846 * 440.0 * i / rate));
    FILE* f = std::fopen(path.c_str(), "wb");
    // An empty path tells the caller that no file was made.
    if (!f)
        return std::string();
    // Both helpers write the value's bytes as they lie in memory, which matches WAV's
    // little-endian fields on a little-endian machine.
    auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    const auto bytes = static_cast<uint32_t>(frames * sizeof(float));
    std::fwrite("RIFF", 1, 4, f);
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8
    // for the data header make 36. With 1,764,000 data bytes that is 1,764,036.
    u32(36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    // Format 3 is IEEE float, followed by one channel, the sample rate, bytes per second, 4 bytes
    // per frame and 32 bits per sample.
    u16(3);
    u16(1);
    u32(rate);
    u32(rate * 4);
    u16(4);
    u16(32);
    std::fwrite("data", 1, 4, f);
    u32(bytes);
    std::fwrite(samples.data(), sizeof(float), samples.size(), f);
    std::fclose(f);
    return path;
}

void BM_LooperBlock(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    tessiv::QUDA::Factory::instance()->init("libsndfile.so.1");
    initMixKernels();
    EngineSettings settings;
    settings.setSampleRate(44100.0);
    settings.setMaxBlockSize(static_cast<uint32_t>(frames));
    settings.quality = 1;

    const std::string path = makeLoopFile();
    auto looper = std::make_unique<AudioFileLooper>();
    looper->setSettings(&settings);
    // The empty check comes first, so loadFile is not called without a file.
    if (path.empty() || !looper->loadFile(path)) {
        state.SkipWithError("loop file did not load");
        return;
    }
    std::remove(path.c_str());

    EngineEvent pitch;
    pitch.type = EngineEvent::Controller;
    pitch.number = 0;
    // A ratio of 1.37 expressed in cents, about 545.
    pitch.value = static_cast<float>(1200.0 * std::log2(1.37));
    EngineEventList first{pitch}, none, out;
    // Sized for the largest argument below, 1024; a larger block needs these enlarged. They are
    // aligned to 16 bytes for SSE.
    alignas(16) static float l[1024], r[1024];
    float* audio[2] = {l, r};
    // Sends the pitch once, outside the timing. The timed calls pass an empty list and rely on it
    // staying in effect.
    looper->process(first, out, audio, frames, nullptr);

    for (auto _ : state) {
        looper->process(none, out, audio, frames, nullptr);
        benchmark::DoNotOptimize(l[0]);
        benchmark::ClobberMemory();
    }
    state.counters["frames"] = frames;
    // kIsRate does not scale by iterations, so the total is multiplied out here; inverted, it
    // reads as seconds per frame.
    state.counters["s/frame"] =
        benchmark::Counter(static_cast<double>(frames) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    looper.reset();
}
BENCHMARK(BM_LooperBlock)->Arg(256)->Arg(1024);

} // namespace
