// Cost of the hold on a block leaving a slot or the engine, per stereo block: music
// below the ceiling (the common case), a block past it and one with a NaN in it,
// beside the slot's former hold (a float maximum and a clamp, blind to NaN).
#include "OutputHold.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace tessiv::Vexa;

namespace {

enum Kind { kMusic, kLoud, kNaN };

struct Block {
    std::vector<float> left, right;
    float* planes[2];
    explicit Block(int frames, Kind kind) : left(size_t(frames)), right(size_t(frames))
    {
        for (int i = 0; i < frames; ++i) {
            left[size_t(i)] = 0.8f * std::sin(0.01f * float(i));
            right[size_t(i)] = -left[size_t(i)];
        }
        if (kind == kLoud)
            left[size_t(frames / 2)] = 40.0f;
        if (kind == kNaN)
            right[size_t(frames / 3)] = std::numeric_limits<float>::quiet_NaN();
        planes[0] = left.data();
        planes[1] = right.data();
    }
};

void formerHold(float** audio, int frames)
{
    float peak = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            peak = std::max(peak, std::fabs(audio[c][i]));
    if (peak > kOutputCeiling)
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                audio[c][i] = std::clamp(audio[c][i], -kOutputCeiling, kOutputCeiling);
    benchmark::DoNotOptimize(peak);
}

void holdBench(benchmark::State& state)
{
    const int frames = int(state.range(0));
    const Kind kind = Kind(state.range(1));
    const Block source(frames, kind);
    Block block(frames, kind);
    OutputHold hold;
    for (auto _ : state) {
        // The block is put back each time: a held one has lost what it is measured on.
        state.PauseTiming();
        std::copy(source.left.begin(), source.left.end(), block.left.begin());
        std::copy(source.right.begin(), source.right.end(), block.right.begin());
        state.ResumeTiming();
        benchmark::DoNotOptimize(hold.hold(block.planes, 2, frames, 48000.0));
        benchmark::ClobberMemory();
    }
}

void formerBench(benchmark::State& state)
{
    const int frames = int(state.range(0));
    Block block(frames, kMusic);
    for (auto _ : state) {
        formerHold(block.planes, frames);
        benchmark::ClobberMemory();
    }
}

void holdMusicBench(benchmark::State& state)
{
    const int frames = int(state.range(0));
    Block block(frames, kMusic);
    OutputHold hold;
    for (auto _ : state) {
        benchmark::DoNotOptimize(hold.hold(block.planes, 2, frames, 48000.0));
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(formerBench)->Arg(64)->Arg(256)->Arg(1024)->ArgName("frames");
BENCHMARK(holdMusicBench)->Arg(64)->Arg(256)->Arg(1024)->ArgName("frames");
BENCHMARK(holdBench)->ArgsProduct({{256}, {kLoud, kNaN}})->ArgNames({"frames", "kind"});
