// Render speed of the AY, AY8930, DCSG, OPK and the chip socket: frames per second
// per core and the real-time factor at the socket's native rate (894,886.25 frames/s
// at 3,579,545 Hz is 1.0x; the AY and DCSG run with four frames per chip step, as in
// the socket), by render size. "Sockets4" renders four sockets at full load, each
// with an FM chip (OPLL or OPK) and the AY: the synthesizer's budget.
// Run: chip_bench --benchmark_filter='AY|DCSG|OPK|Socket'
#include "ay/AYEmu.h"
#include "dcsg/DCSGEmu.h"
#include "opk/OPKEmu.h"
#include "socket/DaskellEmu.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr double kSocketRate = 3579545.0 / 4.0;
// Passed to initialize and equal to the largest size registered at the end; raise it together with
// that list.
constexpr uint64_t kMaxFrames = 4096;

void ayBusy(ChipEmu& c, uint32_t code)
{
    // Mixer bits are active low, so 0x30 enables all three tones and puts noise on channel A only.
    // Register 8 puts channel A under the envelope, whose shape 14 repeats and so never dies away.
    // Register 13 comes last because writing it restarts the envelope, by then with its period
    // set.
    const std::pair<uint16_t, uint8_t> regs[] = {{7, 0x30}, {8, 0x10}, {9, 15}, {10, 12}, {0, 120}, {2, 91},
                                                 {4, 77}, {6, 5}, {11, 40}, {13, 14}};
    for (const auto& [r, v] : regs)
        c.writeRegister(r, v, code);
}

void opkBusy(ChipEmu& c, uint32_t code)
{
    for (uint16_t v = 0; v < 8; ++v) {
        // v = 0, 1, 2, 3 gives m = 0, 1, 4, 5 and car = 2, 3, 6, 7, so the eight passes cover
        // offsets 0 to 15 once each.
        const uint16_t m = static_cast<uint16_t>((v >> 1) * 4 + (v & 1));
        const uint16_t car = static_cast<uint16_t>(m + 2);
        const std::pair<uint16_t, uint8_t> regs[] = {
            {static_cast<uint16_t>(0x70 + v), 0x63}, {static_cast<uint16_t>(0x20 + m), 0x20},
            {static_cast<uint16_t>(0x30 + m), 0xF4}, {static_cast<uint16_t>(0x20 + car), 0x00},
            {static_cast<uint16_t>(0x30 + car), 0xF2}, {static_cast<uint16_t>(0x40 + car), 0x84},
            {static_cast<uint16_t>(0x50 + car), static_cast<uint8_t>(0x80 + v)},
            {static_cast<uint16_t>(0x10 + m), 0x41}, {static_cast<uint16_t>(0x10 + car), 0x81}};
        for (const auto& [r, val] : regs)
            c.writeRegister(r, val, code);
    }
}

void opllBusy(ChipEmu& c)
{
    for (uint16_t ch = 0; ch < 9; ++ch) {
        c.writeRegister(static_cast<uint16_t>(0x30 + ch), static_cast<uint8_t>((ch + 1) << 4), 0);
        c.writeRegister(static_cast<uint16_t>(0x10 + ch), static_cast<uint8_t>(0x80 + 13 * ch), 0);
        // Written last, since it holds the key bit: instrument and low pitch bits are in place
        // when the note starts. Bit 0 is bit 8 of the pitch, so channel 0 plays 256 + 128 = 384
        // and channel 8 plays 488.
        c.writeRegister(static_cast<uint16_t>(0x20 + ch), 0x39, 0);
    }
}

void report(benchmark::State& state, uint64_t framesPerIteration)
{
    const double frames = static_cast<double>(state.iterations()) * static_cast<double>(framesPerIteration);
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    // kIsRate divides by the measured time: 5,120,000 frames are 5.72 s of sound, and rendering
    // them in 0.1 s reads as 57.2.
    state.counters["realtime_x"] = benchmark::Counter(frames / kSocketRate, benchmark::Counter::kIsRate);
}

// setUp is a plain function pointer, so the lambdas passed in can't capture. Callers name Chip
// explicitly because a lambda can't be deduced against a function pointer type.
template <typename Chip> void runChip(benchmark::State& state, Chip& chip, void (*setUp)(Chip&))
{
    const auto size = static_cast<uint64_t>(state.range(0));
    chip.initialize(kMaxFrames, nullptr, 0);
    setUp(chip);
    std::vector<std::vector<int32_t>> bufs(4, std::vector<int32_t>(size));
    int32_t* ptrs[4] = {bufs[0].data(), bufs[1].data(), bufs[2].data(), bufs[3].data()};
    uint64_t n = 0;
    for (auto _ : state) {
        chip.render(ptrs, size);
        benchmark::DoNotOptimize(ptrs[0]);
        benchmark::ClobberMemory();
        // Counts iterations, not frames: at size 1 the registers are rewritten every 4,096 frames,
        // at size 4096 every 16,777,216. The writes fall inside the timed loop.
        if (++n % 4096 == 0)  // retrigger now and then
            setUp(chip);
    }
    report(state, size);
}

void BM_AY(benchmark::State& state)
{
    AYEmu chip(4, true, 0);
    runChip<AYEmu>(state, chip, [](AYEmu& c) { ayBusy(c, 0); });
}

void BM_AY8930(benchmark::State& state)
{
    AY8930Emu chip(1);
    runChip<AY8930Emu>(state, chip, [](AY8930Emu& c) {
        c.writeRegister(13, 0xA0, 0);
        for (uint16_t r = 8; r <= 10; ++r)
            c.writeRegister(r, 0x3F, 0);
        ayBusy(c, 0);
    });
}

void BM_DCSG(benchmark::State& state)
{
    DCSG_Emu chip(1, 4);
    runChip<DCSG_Emu>(state, chip, [](DCSG_Emu& c) {
        // A byte with bit 7 set latches a register and a following byte without it adds the upper
        // bits, so the order matters: 0x81, 0x12 give the first tone the period 0x121, or 289.
        // 0x90, 0xB2, 0xD4 and 0xF1 set attenuations, 0 being loudest.
        for (uint8_t b : {0x81, 0x12, 0x90, 0xA7, 0x0A, 0xB2, 0xCC, 0x05, 0xD4, 0xE4, 0xF1})
            c.writeRegister(0, b, 0);
    });
}

void BM_OPK(benchmark::State& state)
{
    OPK_Emu chip(1);
    runChip<OPK_Emu>(state, chip, [](OPK_Emu& c) { opkBusy(c, 0); });
}

// A socket with an FM chip (OPLL or OPK) and the AY.
void loadSocket(Daskell_emu& s, bool opk)
{
    s.setParam(12, opk ? 59.0f : 3.0f);
    s.setParam(12, 30.0f);
    if (opk)
        opkBusy(s, ChipCodeOPK);
    else
        opllBusy(s);
    ayBusy(s, ChipCodeAY);
}

void BM_Socket(benchmark::State& state)
{
    Daskell_emu s;
    runChip<Daskell_emu>(state, s, [](Daskell_emu& c) { loadSocket(c, false); });
}

void BM_Sockets4(benchmark::State& state)
{
    const auto size = static_cast<uint64_t>(state.range(0));
    std::vector<std::unique_ptr<Daskell_emu>> sockets;
    // One row per socket: three channels for setOutputChannels, then the rhythm channel. Sockets 0
    // and 1 share channels 0 and 1, sockets 2 and 3 share 2 and 3.
    const uint64_t routes[4][4] = {{0, 0, 1, 1}, {1, 0, 1, 1}, {2, 2, 3, 2}, {3, 3, 2, 2}};
    for (unsigned i = 0; i < 4; ++i) {
        sockets.push_back(std::make_unique<Daskell_emu>());
        sockets[i]->initialize(kMaxFrames, nullptr, 0);
        sockets[i]->setOutputChannels(routes[i][0], routes[i][1], routes[i][2]);
        sockets[i]->setRhythmOutputChannel(routes[i][3]);
        // Odd sockets get the OPK, even ones the OPLL; the reload in the timed loop must use the
        // same test to keep each socket on its chip.
        loadSocket(*sockets[i], i % 2 == 1);
    }
    std::vector<std::vector<int32_t>> bufs(4, std::vector<int32_t>(size));
    int32_t* ptrs[4] = {bufs[0].data(), bufs[1].data(), bufs[2].data(), bufs[3].data()};
    uint64_t n = 0;
    for (auto _ : state) {
        for (auto& s : sockets)
            s->render(ptrs, size);
        benchmark::DoNotOptimize(ptrs[0]);
        benchmark::ClobberMemory();
        if (++n % 4096 == 0)
            for (unsigned i = 0; i < 4; ++i)
                loadSocket(*sockets[i], i % 2 == 1);
    }
    // size is counted once although four sockets render it, so 1.0 stands for about 3.58 million
    // socket frames a second.
    report(state, size);  // real time: all four sockets keep up when realtime_x >= 1
}

BENCHMARK(BM_AY)->ArgName("size")->Arg(1)->Arg(16)->Arg(512)->Arg(4096);
BENCHMARK(BM_AY8930)->ArgName("size")->Arg(1)->Arg(16)->Arg(512)->Arg(4096);
BENCHMARK(BM_DCSG)->ArgName("size")->Arg(1)->Arg(16)->Arg(512)->Arg(4096);
BENCHMARK(BM_OPK)->ArgName("size")->Arg(1)->Arg(16)->Arg(512)->Arg(4096);
BENCHMARK(BM_Socket)->ArgName("size")->Arg(1)->Arg(16)->Arg(512)->Arg(4096);
BENCHMARK(BM_Sockets4)->ArgName("size")->Arg(1)->Arg(16)->Arg(512)->Arg(4096);

} // namespace
