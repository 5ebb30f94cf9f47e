// Real-time factor of the reverb (audio seconds per CPU second) at 48 and 96 kHz,
// with 1 and 64 pairs and the preset's own 33, at blocks of 64, 256 and 1024 frames, for busy input (white
// noise) and for a decaying tail (an impulse, then silence through sleep), Ballroom
// 1 otherwise; the tail restarts with a new impulse every 2 s, so the figure mixes
// the ringing tank (1.3 s) with sleep. The harness's flush modes are cleared so the plug-in's own handling
// of subnormals is what is measured. allocs_per_call counts allocations in the
// timed loop, which includes a size change that rebuilds the layout.
//   hallmere_bench [--benchmark_filter=...]
#include "Hallmere.h"
#include "Mappings.h"

#include <SdkAlloc.h>

#include <BenchAllocations.h>
#include <benchmark/benchmark.h>

#include <algorithm>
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
    return sdkCalloc(bytes);
}

void BM_Hallmere(benchmark::State& state)
{
    const double rate = double(state.range(0));
    const int block = int(state.range(1));
    const int64_t pairs = state.range(2); // 1, 64, or 0: the instance's own
    const bool tail = state.range(3) != 0;
    _mm_setcsr(_mm_getcsr() & ~0x8040u);

    auto reverb = std::make_unique<hallmere::Hallmere>(nullptr);
    PluginHandle* handle = reverb->handle();
    uint8_t record[64] = {};
    handle->dispatcher(handle, 19, record, nullptr);
    PluginProcessInfo info{};
    info.sampleRate = rate;
    info.blockSize = block;
    handle->dispatcher(handle, 2, &info, nullptr);
    handle->dispatcher(handle, 8, nullptr, nullptr);
    auto in = std::make_unique<PluginEventBlock>();
    auto out = std::make_unique<PluginEventBlock>();
    in->count = pairs > 0 ? 1 : 0;
    in->events[0] = PluginEvent{};
    in->events[0].type = 0xB0;
    in->events[0].number = hallmere::kPairs;
    in->events[0].value = pairs == 64 ? 1.0f : 0.0f;

    constexpr size_t kNoiseFrames = 1 << 16;
    std::vector<float> noise(tail ? 0 : kNoiseFrames);
    std::mt19937 random(1);
    std::uniform_real_distribution<float> white(-0.5f, 0.5f);
    for (float& v : noise)
        v = white(random);
    std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
    size_t at = 0;
    const auto period = size_t(rate * 2.0);
    size_t sinceImpulse = 0;
    const auto fill = [&]() {
        if (tail) {
            std::memset(left.data(), 0, left.size() * sizeof(float));
            std::memset(right.data(), 0, right.size() * sizeof(float));
            sinceImpulse += size_t(block);
            if (sinceImpulse >= period) {
                sinceImpulse = 0;
                left[0] = right[0] = 1.0f;
            }
            return;
        }
        at = (at + size_t(block)) % (kNoiseFrames - size_t(block));
        std::memcpy(left.data(), noise.data() + at, left.size() * sizeof(float));
        std::memcpy(right.data(), noise.data() + at + 1, right.size() * sizeof(float));
    };
    float* channels[2] = {left.data(), right.data()};
    // Past the new layout's fade, then the impulse that starts the tail.
    for (int i = 0; i < int(rate * 0.05) / block + 1; ++i) {
        fill();
        handle->process(handle, channels, block, in.get(), out.get(), nullptr);
        in->count = 0;
    }
    fill();
    left[0] = right[0] = 1.0f;
    handle->process(handle, channels, block, in.get(), out.get(), nullptr);

    const auto previous = hallmere::Hallmere::s_allocate;
    hallmere::Hallmere::s_allocate = &countingCalloc;
    const long before = tessiv::bench::allocations();
    long calls = 0;
    bool resized = false;
    for (auto _ : state) {
        fill();
        if (!resized) {
            // A new size rebuilds the layout inside the timed loop.
            in->count = 1;
            in->events[0].number = hallmere::kSize;
            in->events[0].value = 0.36f;
            resized = true;
        }
        handle->process(handle, channels, block, in.get(), out.get(), nullptr);
        in->count = 0;
        benchmark::DoNotOptimize(left.data());
        ++calls;
    }
    const long allocations = tessiv::bench::allocations() - before;
    hallmere::Hallmere::s_allocate = previous;
    state.counters["realtime_factor"] =
        benchmark::Counter(double(calls) * block / rate, benchmark::Counter::kIsRate);
    state.counters["allocs_per_call"] = calls ? double(allocations) / double(calls) : 0.0;
}

// Wet energy of the second after an impulse `at` frames into a freshly prepared
// instance at 48 kHz.
double tailEnergy(size_t at)
{
    auto reverb = std::make_unique<hallmere::Hallmere>(nullptr);
    PluginHandle* handle = reverb->handle();
    uint8_t record[64] = {};
    handle->dispatcher(handle, 19, record, nullptr);
    PluginProcessInfo info{};
    info.sampleRate = 48000.0;
    info.blockSize = 256;
    handle->dispatcher(handle, 2, &info, nullptr);
    handle->dispatcher(handle, 8, nullptr, nullptr);
    auto in = std::make_unique<PluginEventBlock>();
    auto out = std::make_unique<PluginEventBlock>();
    std::vector<float> left(at + 48000), right(at + 48000);
    left[at] = right[at] = 1.0f;
    for (size_t i = 0; i < left.size(); i += 256) {
        float* channels[2] = {left.data() + i, right.data() + i};
        in->count = 0;
        handle->process(handle, channels, int(std::min<size_t>(256, left.size() - i)), in.get(), out.get(), nullptr);
    }
    double energy = 0.0;
    for (size_t i = at + 1; i < left.size(); ++i)
        energy += double(left[i]) * left[i] + double(right[i]) * right[i];
    return energy;
}

// The share of a settled instance's tail that an impulse at the first frame, at
// 10 ms and at 20 ms after the prepare gets: the new layout's 20 ms input ramp.
void BM_HallmereFirstFrames(benchmark::State& state)
{
    double full = 0.0, first = 0.0, ten = 0.0, twenty = 0.0;
    for (auto _ : state) {
        full = tailEnergy(48000);
        first = tailEnergy(0);
        ten = tailEnergy(480);
        twenty = tailEnergy(960);
    }
    state.counters["frame0_share"] = full > 0.0 ? first / full : 0.0;
    state.counters["10ms_share"] = full > 0.0 ? ten / full : 0.0;
    state.counters["20ms_share"] = full > 0.0 ? twenty / full : 0.0;
}

} // namespace

BENCHMARK(BM_HallmereFirstFrames)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_Hallmere)
    ->ArgNames({"rate", "block", "pairs", "tail"})
    ->ArgsProduct({{48000, 96000}, {64, 256, 1024}, {1, 64, 0}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
