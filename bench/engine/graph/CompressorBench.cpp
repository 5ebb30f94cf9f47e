// The compressor's per-frame cost: TSC cycles per frame and real-time factor (seconds
// of stereo audio rendered per second) at 44.1 and 96 kHz, on a signal loud enough
// that every stage computes gain reduction.
#include "Compressor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>
#include <x86intrin.h>

using namespace tessiv::Vexa;

namespace {

void compressorBlock(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    EngineSettings settings;
    settings.setSampleRate(rate);
    settings.setMaxBlockSize(static_cast<uint32_t>(frames));
    Compressor unit;
    unit.setSettings(&settings);
    unit.initEx(0);
    EngineEventList in{EngineEvent::parameter(7, 0.5f)}, out; // bands and broadband both work
    unit.process(in, out, nullptr, 0, nullptr);
    in.clear();

    std::vector<float> source(frames), left(frames), right(frames);
    for (int i = 0; i < frames; ++i)
        source[i] = 0.7f * std::sin(6.2831853f * 440.0f * static_cast<float>(i) / static_cast<float>(rate));
    float* audio[2] = {left.data(), right.data()};

    uint64_t cycles = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(source.begin(), source.end(), left.begin());
        std::copy(source.begin(), source.end(), right.begin());
        state.ResumeTiming();
        const uint64_t start = __rdtsc();
        unit.process(in, out, audio, frames, nullptr);
        cycles += __rdtsc() - start;
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    const auto total = static_cast<double>(state.iterations()) * frames;
    state.counters["cycles/frame"] = static_cast<double>(cycles) / total;
    state.counters["realtime x"] =
        benchmark::Counter(static_cast<double>(frames) / rate, benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

BENCHMARK(compressorBlock)->ArgNames({"rate", "frames"})->Args({44100, 512})->Args({96000, 512});
