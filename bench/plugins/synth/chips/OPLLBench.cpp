// OPLL render speed: native steps per second per core and the real-time factor
// (894,886.25 steps/s at 3,579,545 Hz is 1.0x), by render size, with nine channels
// keyed or with the drums on. Run: chip_bench --benchmark_filter=OPLL
#include "OPLLEmu.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr double kRealTimeSteps = 3579545.0 / 4.0;

void setUp(OPLL_Emu& emu, bool rhythm)
{
    for (uint16_t c = 0; c < 9; ++c) {
        emu.writeRegister(static_cast<uint16_t>(0x30 + c), static_cast<uint8_t>((c + 1) << 4), 0);
        emu.writeRegister(static_cast<uint16_t>(0x10 + c), static_cast<uint8_t>(0x80 + 13 * c), 0);
        emu.writeRegister(static_cast<uint16_t>(0x20 + c), 0x39, 0);  // key, sustain, block 4, bit 8
    }
    if (rhythm) {
        emu.writeRegister(0x0E, 0x20, 0);
        emu.writeRegister(0x0E, 0x3F, 0);
    }
}

void BM_OPLL_Render(benchmark::State& state)
{
    const auto size = static_cast<uint64_t>(state.range(0));
    const bool rhythm = state.range(1) != 0;
    OPLL_Emu emu(0);
    emu.initialize(4096, nullptr, 0);
    setUp(emu, rhythm);
    std::vector<int32_t> a(size), b(size);
    int32_t* buffers[4] = {a.data(), b.data(), a.data(), b.data()};
    uint64_t n = 0;
    for (auto _ : state) {
        emu.render(buffers, size);
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
        if (++n % 4096 == 0)  // keep notes sounding: retrigger now and then
            setUp(emu, rhythm);
    }
    const double steps = static_cast<double>(state.iterations()) * static_cast<double>(size);
    state.counters["steps/s"] = benchmark::Counter(steps, benchmark::Counter::kIsRate);
    state.counters["realtime_x"] = benchmark::Counter(steps / kRealTimeSteps, benchmark::Counter::kIsRate);
    state.SetLabel(rhythm ? "rhythm on" : "nine channels");
}

BENCHMARK(BM_OPLL_Render)->ArgNames({"size", "rhythm"})->ArgsProduct({{1, 18, 512, 4096}, {0, 1}});

} // namespace
