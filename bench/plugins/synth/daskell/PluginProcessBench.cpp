// The whole plug-in object as the engine drives it: process() through the handle's
// process entry at 48 kHz in 256-frame blocks (chip render, conversion, filters,
// resampling, event slicing).
//
// BM_ProcessIdle: no note. BM_ProcessChord: nine held organ notes on layer L01.
// BM_ProcessChordAndDrums: the chord plus the five drum layers, a drum hit every
// quarter second. "realtime_x" is seconds of audio made per second of work.
//
// Run: daskell_bench --benchmark_filter=BM_Process (figures from a build without
// sanitizers).
#include "ChipWrapRig.h"

#include <benchmark/benchmark.h>

#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace tessiv::Vexa;

constexpr int32_t kRate = 48000;
constexpr int32_t kPluginBlock = 256;
constexpr int32_t kOutputs = 4;

PluginEvent event(uint32_t type, int32_t number, float value)
{
    PluginEvent e{};
    e.type = type;
    e.number = number;
    e.value = value;
    return e;
}

struct Rig {
    Rig()
    {
        plugin = daskell_rig::startChipWrap(host, kRate, kPluginBlock);
        handle = plugin->handle();
        in = std::make_unique<PluginEventBlock>();
        out = std::make_unique<PluginEventBlock>();
        for (int c = 0; c < kOutputs; ++c) {
            buffers[c].assign(kPluginBlock, 0.0f);
            channels[c] = buffers[c].data();
        }
    }
    void send(const std::vector<PluginEvent>& events)
    {
        in->count = events.size();
        std::copy(events.begin(), events.end(), in->events);
        block();
        in->count = 0;
    }
    void block() { handle->process(handle, channels.data(), kPluginBlock, in.get(), out.get(), nullptr); }

    PluginHostCallback host{&daskell_rig::hostCallback, nullptr};
    std::unique_ptr<rira::ChipWrap> plugin;
    PluginHandle* handle = nullptr;
    std::unique_ptr<PluginEventBlock> in;
    std::unique_ptr<PluginEventBlock> out;
    std::array<std::vector<float>, kOutputs> buffers;
    std::array<float*, kOutputs> channels{};
};

void playChord(Rig& rig)
{
    // The organ holds its notes, so the figure times a sounding chord throughout.
    std::vector<PluginEvent> notes{event(0xB0, 768 + 28, 8.0f)};
    for (int key = 60; key < 78; key += 2)
        notes.push_back(event(0x90, key, 0.8f));
    rig.send(notes);
}

void enableDrums(Rig& rig)
{
    std::vector<PluginEvent> values{event(0xB0, 768 + 64, 0.0f)};
    for (int layer = 2; layer < 7; ++layer) {
        const int base = 512 + 16 * layer;
        values.push_back(event(0xB0, base + 0, 1.0f));  // active
        values.push_back(event(0xB0, base + 2, 35.0f)); // lowest key
        values.push_back(event(0xB0, base + 3, 50.0f)); // highest key
    }
    rig.send(values);
}

void runBlocks(benchmark::State& state, Rig& rig, bool drums)
{
    int64_t blocks = 0;
    float peak = 0.0f;
    for (auto _ : state) {
        // A drum hit every 47 blocks (about a quarter second).
        if (drums && blocks % 47 == 0)
            rig.send({event(0x80, 36, 0.0f), event(0x90, 36, 1.0f)});
        else
            rig.block();
        benchmark::DoNotOptimize(rig.buffers[0].data());
        ++blocks;
    }
    // The last block's peak: 0 means the figure mostly timed silence (a decayed chord).
    for (const auto& b : rig.buffers)
        for (float v : b)
            peak = std::max(peak, std::fabs(v));
    state.counters["peak"] = peak;
    state.counters["realtime_x"] =
        benchmark::Counter(double(blocks) * kPluginBlock / kRate, benchmark::Counter::kIsRate);
}

void BM_ProcessIdle(benchmark::State& state)
{
    // Flush-to-zero and denormals-are-zero, as the engine sets them around processing.
    _mm_setcsr(_mm_getcsr() | 0x8040);
    Rig rig;
    runBlocks(state, rig, false);
}

void BM_ProcessChord(benchmark::State& state)
{
    // Flush-to-zero and denormals-are-zero, as the engine sets them around processing.
    _mm_setcsr(_mm_getcsr() | 0x8040);
    Rig rig;
    playChord(rig);
    runBlocks(state, rig, false);
}

void BM_ProcessChordAndDrums(benchmark::State& state)
{
    // Flush-to-zero and denormals-are-zero, as the engine sets them around processing.
    _mm_setcsr(_mm_getcsr() | 0x8040);
    Rig rig;
    enableDrums(rig);
    playChord(rig);
    runBlocks(state, rig, true);
}

BENCHMARK(BM_ProcessIdle);
BENCHMARK(BM_ProcessChord);
BENCHMARK(BM_ProcessChordAndDrums);

} // namespace
