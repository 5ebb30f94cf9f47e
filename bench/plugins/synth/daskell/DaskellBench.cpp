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
// BM_ChordStages: the same path in 256-frame blocks with the plug-in's filters,
// timed stage by stage (chips, integer-to-float with the low-pass, resampling, the
// high-pass); each counter is that stage's share of the block in percent.
//
// Every benchmark here runs with flush-to-zero and denormals-are-zero, as the
// engine sets them around processing; otherwise filter figures time denormal stalls.
//
// Run: daskell_bench (figures from a build without sanitizers).
#include "Daskell_ctrl.h"
#include "OutputFilters.h"
#include "RateProvider.h"
#include "socket/DaskellEmu.h"

#include <benchmark/benchmark.h>

#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kHostRate = 48000;
constexpr uint64_t kBlock = 512;
constexpr uint64_t kChannels = 4;
constexpr uint64_t kMaxChipFrames = 16384;

void hostFloatMode() { _mm_setcsr(_mm_getcsr() | 0x8040); }

struct ChipPath {
    ChipPath()
    {
        for (auto& c : chips) {
            c = std::make_unique<Daskell_emu>();
            c->initialize(kMaxChipFrames, nullptr, 2123);
            c->setParam(12, 3.0f); // the OPLL sounds, as the product's programs select it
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
        for (uint32_t i = 0; i < 4; ++i)
            ctrl->setChipEnabled(i, true);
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
    hostFloatMode();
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
    hostFloatMode();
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

void BM_ChordStages(benchmark::State& state)
{
    hostFloatMode();
    constexpr uint64_t kStageBlock = 256;
    ChipPath path;
    // The product's programs leave the quality at speexdsp's 0.
    path.provider.configure(kChannels, static_cast<uint32_t>(std::lround(path.chipRate)), kHostRate, 0, true);
    std::array<LPFilter, kChannels> low;
    std::array<HPFilter, kChannels> high;
    for (uint64_t ch = 0; ch < kChannels; ++ch) {
        low[ch].setCutoff(kHostRate * 0.5);
        low[ch].setSampleRate(path.chipRate);
        low[ch].update();
        high[ch].setCutoff(5.0);
        high[ch].setSampleRate(kHostRate);
        high[ch].update();
    }
    path.ctrl->setParameter(28, 8.0f); // a held organ chord
    for (uint8_t key : {48, 52, 55, 59, 62, 64, 67, 71, 74})
        path.ctrl->midiMessage(0x90, key, 100);

    using Clock = std::chrono::steady_clock;
    std::array<double, 4> spent{};
    uint64_t frames = 0;
    for (auto _ : state) {
        const uint64_t need = std::min(path.provider.inputFramesFor(kStageBlock), kMaxChipFrames);
        std::array<int32_t*, kChannels> ptrs{};
        const auto t0 = Clock::now();
        for (uint64_t ch = 0; ch < kChannels; ++ch) {
            std::fill_n(path.ints[ch].data(), need, 0);
            ptrs[ch] = path.ints[ch].data();
        }
        path.ctrl->renderChips(ptrs.data(), kChannels, static_cast<int64_t>(need));
        const auto t1 = Clock::now();
        for (uint64_t ch = 0; ch < kChannels; ++ch) {
            for (uint64_t i = 0; i < need; ++i)
                path.floats[ch][i] = static_cast<float>(path.ints[ch][i]) * path.gains[ch];
            low[ch].process(path.floats[ch].data(), static_cast<int32_t>(need));
        }
        const auto t2 = Clock::now();
        std::array<const float*, kChannels> in{};
        std::array<float*, kChannels> o{};
        for (uint64_t ch = 0; ch < kChannels; ++ch) {
            in[ch] = path.floats[ch].data();
            o[ch] = path.out[ch].data();
        }
        uint64_t inCount = need, outCount = kStageBlock;
        path.provider.process(in.data(), o.data(), inCount, outCount);
        const auto t3 = Clock::now();
        for (uint64_t ch = 0; ch < kChannels; ++ch)
            high[ch].process(path.out[ch].data(), static_cast<int32_t>(outCount));
        const auto t4 = Clock::now();
        spent[0] += std::chrono::duration<double>(t1 - t0).count();
        spent[1] += std::chrono::duration<double>(t2 - t1).count();
        spent[2] += std::chrono::duration<double>(t3 - t2).count();
        spent[3] += std::chrono::duration<double>(t4 - t3).count();
        frames += outCount;
        benchmark::DoNotOptimize(path.out[0].data());
    }
    const double all = spent[0] + spent[1] + spent[2] + spent[3];
    const char* names[] = {"chips%", "convert+lowpass%", "resample%", "highpass%"};
    for (int i = 0; i < 4; ++i)
        state.counters[names[i]] = all > 0.0 ? 100.0 * spent[i] / all : 0.0;
    state.counters["realtime_x"] = benchmark::Counter(static_cast<double>(frames) / kHostRate, benchmark::Counter::kIsRate);
    float peak = 0.0f;
    for (float v : path.out[0])
        peak = std::max(peak, std::fabs(v));
    state.counters["peak"] = peak; // 0 would mean the figure times silence
}
BENCHMARK(BM_ChordStages)->Unit(benchmark::kMicrosecond);

} // namespace
