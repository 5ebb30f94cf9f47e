// Real-time factor of the delay (audio seconds per CPU second) at 48 and 96 kHz, for
// busy input (white noise) and for a decaying tail (an impulse, then silence, with
// feedback 0.5), at blocks of 64, 256 and 1024 frames. The harness's flush modes
// are cleared so the plug-in's own handling of subnormals is what is measured.
//   beatecho_bench [--benchmark_filter=...]
#include "Beatecho.h"

#include <BenchAllocations.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>
#include <xmmintrin.h>

namespace {

using namespace tessiv::Vexa;

void* countingCalloc(std::size_t bytes)
{
    tessiv::bench::countAllocation();
    return std::calloc(1, bytes);
}

void BM_Beatecho(benchmark::State& state)
{
    const double rate = double(state.range(0));
    const int block = int(state.range(1));
    const bool tail = state.range(2) != 0;
    _mm_setcsr(_mm_getcsr() & ~0x8040u);

    rira::Beatecho echo(nullptr);
    PluginHandle* handle = echo.handle();
    uint8_t record[64] = {};
    handle->dispatcher(handle, 19, record, nullptr);
    PluginProcessInfo info{};
    info.sampleRate = rate;
    info.blockSize = block;
    handle->dispatcher(handle, 2, &info, nullptr);
    auto in = std::make_unique<PluginEventBlock>();
    auto out = std::make_unique<PluginEventBlock>();
    in->count = 0;
    if (tail) {
        in->count = 1;
        in->events[0] = PluginEvent{};
        in->events[0].type = 0xB0;
        in->events[0].number = 12;
        in->events[0].value = 0.5f;
    }
    uint8_t time[128] = {};
    const double tempo = 120.0;
    std::memcpy(time + 32, &tempo, sizeof tempo);

    // Noise is made ahead, so the timed loop only copies it in.
    constexpr size_t kNoiseFrames = 1 << 16;
    std::vector<float> noise(tail ? 0 : kNoiseFrames);
    std::mt19937 random(1);
    std::uniform_real_distribution<float> white(-0.5f, 0.5f);
    for (float& v : noise)
        v = white(random);
    std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
    size_t at = 0;
    const auto fill = [&]() {
        if (tail) {
            std::memset(left.data(), 0, left.size() * sizeof(float));
            std::memset(right.data(), 0, right.size() * sizeof(float));
            return;
        }
        at = (at + size_t(block)) % (kNoiseFrames - size_t(block));
        std::memcpy(left.data(), noise.data() + at, left.size() * sizeof(float));
        std::memcpy(right.data(), noise.data() + at + 1, right.size() * sizeof(float));
    };
    float* channels[2] = {left.data(), right.data()};
    fill();
    if (tail)
        left[0] = right[0] = 1.0f;
    handle->process(handle, channels, block, in.get(), out.get(), time);
    in->count = 0;

    const auto previous = rira::Beatecho::s_allocate;
    rira::Beatecho::s_allocate = &countingCalloc;
    const long before = tessiv::bench::allocations();
    long calls = 0;
    for (auto _ : state) {
        fill();
        handle->process(handle, channels, block, in.get(), out.get(), time);
        benchmark::DoNotOptimize(left.data());
        ++calls;
    }
    const long allocations = tessiv::bench::allocations() - before;
    rira::Beatecho::s_allocate = previous;
    state.counters["realtime_factor"] =
        benchmark::Counter(double(calls) * block / rate, benchmark::Counter::kIsRate);
    state.counters["allocs_per_call"] = calls ? double(allocations) / double(calls) : 0.0;
}

} // namespace

BENCHMARK(BM_Beatecho)
    ->ArgNames({"rate", "block", "tail"})
    ->ArgsProduct({{48000, 96000}, {64, 256, 1024}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
