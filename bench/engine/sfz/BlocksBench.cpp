// Cost of the voice building blocks in ns per sample (LFOs: ns per block): envelope
// segments (linear, exponential, hold), an LFO with three sub-oscillators, the voice
// filters mono and stereo, steady and while their coefficients glide, bit/rate
// reduction and width. allocs_per_call must stay 0: the audio thread never allocates.
#include "BenchAllocations.h"
#include "ProbeManager.h"
#include "SFZLayerEG.h"
#include "SFZLayerEffect.h"
#include "SFZLayerFilter.h"
#include "SFZLayerLFO.h"
#include "SFZRegion.h"
#include "SharedTables.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace tessiv::Vexa;

namespace {

constexpr int kBlock = 256;
constexpr double kRate = 48000.0;

// Counts calls and allocations between construction and report.
class CallCounter {
public:
    explicit CallCounter(benchmark::State& state) : m_state(state), m_before(tessiv::bench::allocations()) {}
    void call() { ++m_calls; }
    // perCall: the unit each call handles (samples, or 1 for a block).
    void report(const char* rateName, double perCall)
    {
        const long allocated = tessiv::bench::allocations() - m_before;
        m_state.counters[rateName] = benchmark::Counter(double(m_calls) * perCall,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        m_state.counters["allocs_per_call"] = m_calls ? double(allocated) / double(m_calls) : 0.0;
    }

private:
    benchmark::State& m_state;
    long m_before;
    long m_calls = 0;
};

std::unique_ptr<ProbeManager> makeContext()
{
    initSharedTables();
    auto ctx = std::make_unique<ProbeManager>();
    ctx->renderAudio.sampleRate = kRate;
    ctx->renderAudio.inverseSampleRate = 1.0 / kRate;
    ctx->renderAudio.blockScale = 1024.0 / kRate;
    ctx->renderAudio.frames15ms = int32_t(0.015 * kRate) & ~3;
    return ctx;
}

// An attack that outlasts any run keeps one segment type rendering: 255 linear,
// 10 exponential, or a hold when the attack is skipped into a long hold.
void envelopeRender(benchmark::State& state)
{
    auto ctx = makeContext();
    SFZEGDef def;
    const int kind = int(state.range(0));
    if (kind == 2) {
        def.hold = 1e6f;
    } else {
        def.attack = 1e6f;
        def.attackCurve = kind == 0 ? 255 : 10;
        def.attackShape = kind == 0 ? 0.0f : 3.0f;
    }
    SegmentVectorPool pool(16);
    SFZLayerEG eg;
    eg.setContext(ctx.get());
    eg.setDefinition(&def);
    eg.buildADSR(SFZEGOff{0.006, -10.3616f, 10}, pool);
    std::vector<float> out(kBlock);
    CallCounter counter(state);
    for (auto _ : state) {
        eg.render(out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
        counter.call();
    }
    counter.report("ns_per_sample", kBlock);
    eg.timeDyn.releaseMods();
}
BENCHMARK(envelopeRender)->Arg(0)->Arg(1)->Arg(2)->ArgName("linear0_exp1_hold2");

void lfoProcess(benchmark::State& state)
{
    auto ctx = makeContext();
    SFZLFODef def;
    def.freq = 5.0f;
    def.subCount = 3;
    def.subs[0] = {1, 1.0f, 1.0f, 0.0f};
    def.subs[1] = {0, 2.0f, 0.5f, 0.0f};
    def.subs[2] = {6, 0.5f, 0.25f, 0.1f};
    SFZLayerLFO lfo;
    lfo.setContext(ctx.get());
    lfo.setDefinition(&def);
    lfo.start();
    CallCounter counter(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(lfo.process(kBlock));
        counter.call();
    }
    counter.report("ns_per_block", 1.0);
    lfo.reset();
}
BENCHMARK(lfoProcess);

// Args: filter type (4 lpf_2p, 6 lpf_6p, 0 peq), channels, glide (0 steady, 1 the
// cutoff moves every block, so every block redesigns and glides).
void filterProcess(benchmark::State& state)
{
    auto ctx = makeContext();
    SFZRegion region;
    SFZFilterDef& def = region.filter[0];
    def.enabled = 1;
    def.cutoff = 1500.0f;
    def.resonance = 6.0f;
    def.gain = 6.0f;
    def.type = int32_t(state.range(0));
    def.cutoffCC[1] = SFZCCMod{1200.0f, 0.0f, 0.0f, 0};
    const int channels = int(state.range(1));
    const bool glide = state.range(2) != 0;
    SFZLayerFilter filter;
    filter.bindContext(ctx.get());
    filter.setParams(&def);
    filter.setup(region, 60, nullptr);
    std::vector<float> left(kBlock), right(kBlock);
    for (int i = 0; i < kBlock; ++i)
        left[size_t(i)] = right[size_t(i)] = float(i % 31) / 31.0f - 0.5f;
    float cc = 0.0f;
    CallCounter counter(state);
    for (auto _ : state) {
        if (glide) {
            cc = cc > 0.5f ? 0.0f : 1.0f;
            ctx->setController(1, cc);
            ctx->dispatchController(1);
        }
        if (channels == 2)
            filter.processStereo(left.data(), right.data(), kBlock, nullptr);
        else
            filter.processMono(left.data(), kBlock, nullptr);
        benchmark::DoNotOptimize(left.data());
        counter.call();
    }
    counter.report("ns_per_sample", kBlock);
    filter.release();
}
BENCHMARK(filterProcess)
    ->ArgsProduct({{4, 6, 0}, {1, 2}, {0, 1}})
    ->ArgNames({"type", "channels", "glide"});

// Arg: 0 width, 1 bit and rate reduction; stereo.
void effectProcess(benchmark::State& state)
{
    auto ctx = makeContext();
    SFZRegion region;
    region.width = 0.3f;
    region.decim = 0.4f;
    region.bitred = 0.5f;
    SFZDynamic targets[2];
    for (SFZDynamic& t : targets)
        t.setModContext(ctx.get());
    SFZLayerEffect& fx = state.range(0) == 0 ? static_cast<SFZLayerEffect&>(sfzLayerWidth) : sfzLayerBRD;
    fx.setup(region, 60, targets);
    std::vector<float> left(kBlock), right(kBlock);
    for (int i = 0; i < kBlock; ++i) {
        left[size_t(i)] = float(i % 29) / 29.0f - 0.5f;
        right[size_t(i)] = float(i % 23) / 23.0f - 0.5f;
    }
    CallCounter counter(state);
    for (auto _ : state) {
        fx.processStereo(left.data(), right.data(), kBlock, targets);
        benchmark::DoNotOptimize(left.data());
        counter.call();
    }
    counter.report("ns_per_sample", kBlock);
    for (SFZDynamic& t : targets)
        t.releaseMods();
}
BENCHMARK(effectProcess)->Arg(0)->Arg(1)->ArgName("width0_bitred1");

} // namespace
