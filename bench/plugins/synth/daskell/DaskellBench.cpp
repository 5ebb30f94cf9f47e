// The synthesizer's chip path at an engine rate of 48 kHz.
//
// BM_ChordRealTime: a nine-voice chord on layer L01, played through Daskell_ctrl on
// real chip hosts; each iteration renders the chip frames one 512-frame engine block
// needs (renderChips), converts them to float and resamples them to 48 kHz.
// "realtime_x" is seconds of audio made per second of work (1.0 is just real time).
//
// BM_Conversion: the 4-channel 894,886 -> 48,000 Hz conversion alone, by speexdsp
// quality; "frames/s" counts chip frames consumed per second.
//
// Run: daskell_bench (figures from a build without sanitizers).
#include "Daskell_ctrl.h"
#include "RateProvider.h"
#include "socket/DaskellEmu.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kHostRate = 48000;
constexpr uint64_t kBlock = 512;
constexpr uint64_t kChannels = 4;
constexpr uint64_t kMaxChipFrames = 16384;

struct ChipPath {
    ChipPath()
    {
        for (auto& c : chips) {
            c = std::make_unique<Daskell_emu>();
            c->initialize(kMaxChipFrames, nullptr, 2123);
        }
        for (auto& c : chips)
            list.push_back(c.get());
        const ChipInfo* info = chips[0]->getInfo();
        const uint64_t clockIndex = static_cast<uint64_t>(info->defaultClockIndex);
        const double clock = info->clocks[clockIndex];
        chipRate = clock / static_cast<double>(info->clockDivider);
        for (auto& c : chips)
            c->selectClock(clockIndex, kHostRate);
        for (uint64_t ch = 0; ch < kChannels; ++ch)
            gains[ch] = info->outputGains[ch];

        ctrl = std::make_unique<Daskell_ctrl>(&list, nullptr);
        ctrl->initialise("", 2123);
        ctrl->setRates(clockIndex, chipRate, clock);
        provider.configure(kChannels, static_cast<uint32_t>(std::lround(chipRate)), kHostRate, 3, true);

        for (auto& b : ints)
            b.assign(kMaxChipFrames, 0);
        for (auto& b : floats)
            b.assign(kMaxChipFrames, 0.0f);
        for (auto& b : out)
            b.assign(kBlock, 0.0f);
    }

    // One engine block: returns the frames produced.
    uint64_t block()
    {
        const uint64_t need = std::min(provider.inputFramesFor(kBlock), kMaxChipFrames);
        std::array<int32_t*, kChannels> ptrs{};
        for (uint64_t ch = 0; ch < kChannels; ++ch) {
            std::fill_n(ints[ch].data(), need, 0);
            ptrs[ch] = ints[ch].data();
        }
        ctrl->renderChips(ptrs.data(), kChannels, static_cast<int64_t>(need));
        for (uint64_t ch = 0; ch < kChannels; ++ch)
            for (uint64_t i = 0; i < need; ++i)
                floats[ch][i] = static_cast<float>(ints[ch][i]) * gains[ch];
        std::array<const float*, kChannels> in{};
        std::array<float*, kChannels> o{};
        for (uint64_t ch = 0; ch < kChannels; ++ch) {
            in[ch] = floats[ch].data();
            o[ch] = out[ch].data();
        }
        uint64_t inCount = need, outCount = kBlock;
        provider.process(in.data(), o.data(), inCount, outCount);
        return outCount;
    }

    std::array<std::unique_ptr<Daskell_emu>, 4> chips;
    std::vector<ChipEmu*> list;
    std::unique_ptr<Daskell_ctrl> ctrl;
    SpeexProvider provider;
    double chipRate = 0.0;
    std::array<float, kChannels> gains{};
    std::array<std::vector<int32_t>, kChannels> ints;
    std::array<std::vector<float>, kChannels> floats;
    std::array<std::vector<float>, kChannels> out;
};

void BM_ChordRealTime(benchmark::State& state)
{
    ChipPath path;
    for (uint8_t key : {48, 52, 55, 59, 62, 64, 67, 71, 74})
        path.ctrl->midiMessage(0x90, key, 100);
    for (int i = 0; i < 20; ++i) // past the attacks
        path.block();

    uint64_t frames = 0;
    double energy = 0.0;
    for (auto _ : state) {
        frames += path.block();
        benchmark::DoNotOptimize(path.out[0].data());
        benchmark::ClobberMemory();
    }
    for (uint64_t ch = 0; ch < kChannels; ++ch)
        for (float s : path.out[ch])
            energy += static_cast<double>(s) * s;
    state.counters["realtime_x"] = benchmark::Counter(static_cast<double>(frames) / kHostRate, benchmark::Counter::kIsRate);
    // Shows the chord really sounds (0 would mean the figure times silence).
    state.counters["rms"] = std::sqrt(energy / (kChannels * kBlock));
    int keyed = 0;
    for (uint16_t c = 0; c < 9; ++c)
        keyed += (path.chips[0]->readRegister(static_cast<uint16_t>(0x20 + c), ChipCodeOPLL) & 0x10) != 0;
    state.counters["keyed"] = keyed;
}
BENCHMARK(BM_ChordRealTime)->Unit(benchmark::kMicrosecond);

void BM_Conversion(benchmark::State& state)
{
    const int quality = static_cast<int>(state.range(0));
    constexpr uint32_t kChipRate = 894886;
    SpeexProvider provider;
    provider.configure(kChannels, kChipRate, kHostRate, quality, true);
    const uint64_t need = provider.inputFramesFor(kBlock);
    std::array<std::vector<float>, kChannels> in, out;
    for (uint64_t ch = 0; ch < kChannels; ++ch) {
        in[ch].resize(need);
        for (uint64_t i = 0; i < need; ++i)
            in[ch][i] = static_cast<float>(std::sin(0.007 * static_cast<double>(i) * (ch + 1)));
        out[ch].resize(kBlock);
    }
    std::array<const float*, kChannels> ip{};
    std::array<float*, kChannels> op{};
    for (uint64_t ch = 0; ch < kChannels; ++ch) {
        ip[ch] = in[ch].data();
        op[ch] = out[ch].data();
    }
    uint64_t consumed = 0;
    for (auto _ : state) {
        uint64_t inCount = need, outCount = kBlock;
        provider.process(ip.data(), op.data(), inCount, outCount);
        consumed += inCount;
        benchmark::DoNotOptimize(op[0]);
        benchmark::ClobberMemory();
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(consumed), benchmark::Counter::kIsRate);
    state.counters["realtime_x"] =
        benchmark::Counter(static_cast<double>(consumed) / kChipRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Conversion)->ArgName("quality")->Arg(0)->Arg(3)->Arg(5)->Arg(10)->Unit(benchmark::kMicrosecond);

} // namespace
