// OPL render speed: frames per second per core and the real-time factor (49,716
// frames/s, the native rate at 3.58 MHz / 72 and 14.32 MHz / 288, is 1.0x) by render
// size. YM3812: six melodic channels keyed and the rhythm section on. YMF262: all 18
// channels keyed with NEW set, two of them four-operator pairs, rhythm on.
// Run: chip_bench --benchmark_filter='YM3812|YMF262'
#include "opl/OPLXEmu.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr double kRealTimeFrames = 39375000.0 / 11.0 / 72.0;
constexpr uint8_t kSlot[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};

// Every operator of the bank sounding, with feedback, vibrato, tremolo and some
// waveforms, then the channels keyed.
void setUpBank(OPLX_Emu& emu, uint32_t port)
{
    for (uint16_t c = 0; c < 9; ++c) {
        const uint16_t m = kSlot[c];
        for (uint16_t s : {m, static_cast<uint16_t>(m + 3)}) {
            emu.writeRegister(static_cast<uint16_t>(0x20 + s), static_cast<uint8_t>(0xE1 + (c & 3)), port);
            emu.writeRegister(static_cast<uint16_t>(0x40 + s), static_cast<uint8_t>(s == m ? 0x18 : 0x00), port);
            emu.writeRegister(static_cast<uint16_t>(0x60 + s), 0xF2, port);
            emu.writeRegister(static_cast<uint16_t>(0x80 + s), 0x24, port);
            emu.writeRegister(static_cast<uint16_t>(0xE0 + s), static_cast<uint8_t>(c & 3), port);
        }
        emu.writeRegister(static_cast<uint16_t>(0xC0 + c), static_cast<uint8_t>(0x30 | ((c % 7) << 1) | (c & 1)), port);
        emu.writeRegister(static_cast<uint16_t>(0xA0 + c), static_cast<uint8_t>(0x40 + 17 * c), port);
        emu.writeRegister(static_cast<uint16_t>(0xB0 + c), 0x31, port);
    }
}

void keyAll(OPLX_Emu& emu, bool opl3)
{
    setUpBank(emu, 0);
    if (opl3)
        setUpBank(emu, 1);
    emu.writeRegister(0xBD, 0xE0, 0);
    emu.writeRegister(0xBD, 0xFF, 0);
}

void run(benchmark::State& state, bool opl3)
{
    const auto size = static_cast<uint64_t>(state.range(0));
    std::unique_ptr<OPLX_Emu> emu = opl3 ? std::make_unique<OPL3_Emu>() : std::make_unique<OPLX_Emu>(1);
    emu->initialize(4096, nullptr, 0);
    if (opl3) {
        emu->writeRegister(0x05, 0x01, 1);
        emu->writeRegister(0x04, 0x09, 1);  // pairs 0+3 and 9+12
    } else {
        emu->writeRegister(0x01, 0x20, 0);
    }
    keyAll(*emu, opl3);
    std::vector<int32_t> a(size), b(size);
    int32_t* buffers[4] = {a.data(), b.data(), a.data(), b.data()};
    uint64_t n = 0;
    for (auto _ : state) {
        emu->render(buffers, size);
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
        if (++n % 4096 == 0)  // keep notes sounding: retrigger now and then
            keyAll(*emu, opl3);
    }
    const double frames = static_cast<double>(state.iterations()) * static_cast<double>(size);
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["realtime_x"] = benchmark::Counter(frames / kRealTimeFrames, benchmark::Counter::kIsRate);
}

void BM_YM3812_Render(benchmark::State& state)
{
    run(state, false);
    state.SetLabel("9 channels, rhythm on");
}

void BM_YMF262_Render(benchmark::State& state)
{
    run(state, true);
    state.SetLabel("18 channels, 2 four-op pairs, rhythm on");
}

BENCHMARK(BM_YM3812_Render)->ArgName("size")->Arg(1)->Arg(4)->Arg(512)->Arg(4096);
BENCHMARK(BM_YMF262_Render)->ArgName("size")->Arg(1)->Arg(4)->Arg(512)->Arg(4096);

} // namespace
