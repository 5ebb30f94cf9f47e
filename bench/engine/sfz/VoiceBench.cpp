// Cost of a whole sample voice (source read, amplitude envelope, gain, pan and mix
// into the double busses) in ns per output frame per voice, for mono and stereo
// table sources (the voice's own share) and the sine generator, and of one voice's
// start, render and release through the pools.
// allocs_per_call must stay 0: the audio thread never allocates.
#include "BenchAllocations.h"
#include "EngineSettings.h"
#include "HostTimeInfo.h"
#include "ProbeManager.h"
#include "SFZGenerators.h"
#include "SFZVoicePools.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace tessiv::Vexa;

namespace {

// Plays a table from memory at step 1, looping: the voice's share dominates.
class TableSource : public SFZSource {
public:
    explicit TableSource(int channels) : SFZSource("*table", ""), m_channels(channels), m_table(8192)
    {
        for (size_t i = 0; i < m_table.size(); ++i)
            m_table[i] = float(i % 97) / 97.0f - 0.5f;
    }
    int open(const SourceOpenParams&, int) override { return 1; }
    uint8_t channelCount() override { return uint8_t(m_channels); }
    void checkRegion(SFZRegion*, std::string&) override {}
    void startVoice(SFZSourceState& s, const SFZRegion*, const EngineSettings*, float* const*) override
    {
        s.channels = uint8_t(m_channels);
    }
    bool render(SFZSourceState& s, int frames) override
    {
        size_t at = size_t(s.phase);
        for (int c = 0; c < m_channels; ++c)
            for (int i = 0; i < frames; ++i)
                s.outputs[c][i] = m_table[(at + size_t(i)) & 8191];
        s.phase = double((at + size_t(frames)) & 8191);
        return true;
    }

private:
    int m_channels;
    std::vector<float> m_table;
};

struct Rig {
    // channels 0: the sine generator.
    explicit Rig(int channels) : table(channels ? channels : 1)
    {
        ctx.engine = &engine;
        ctx.renderAudio.sampleRate = 48000.0;
        ctx.setController(131, 0.8f);
        pools.resetPools(&ctx);
        region.source = channels ? static_cast<SFZSource*>(&table) : &sine;
        region.pan = 30.0f;
        region.ampeg.release = 0.2f;
    }
    EngineSettings engine;
    ProbeManager ctx;
    SFZVoicePools pools;
    TableSource table;
    SFZSineSource sine{"*sine", ""};
    SFZRegion region;
    HostTimeInfo host;
    std::vector<double> left = std::vector<double>(256), right = std::vector<double>(256);
    double* busses[2] = {left.data(), right.data()};
};

void voiceRender(benchmark::State& state)
{
    const int voices = 16;
    const int block = 256;
    auto rig = std::make_unique<Rig>(int(state.range(0)));
    std::vector<SFZLayer*> layers;
    for (int v = 0; v < voices; ++v)
        layers.push_back(rig->pools.startLayer(rig->region, uint8_t(48 + v), -1, 0.0));
    const long before = tessiv::bench::allocations();
    long calls = 0;
    for (auto _ : state) {
        for (SFZLayer* l : layers)
            l->render(rig->busses, block, 2, &rig->host);
        benchmark::DoNotOptimize(rig->left.data());
        ++calls;
    }
    const long allocated = tessiv::bench::allocations() - before;
    state.counters["ns_per_frame_voice"] =
        benchmark::Counter(double(calls) * voices * block, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_call"] = calls ? double(allocated) / double(calls) : 0.0;
}
BENCHMARK(voiceRender)->Arg(1)->Arg(2)->Arg(0)->ArgName("channels");

// One note's life: start, a few blocks with the release, then the return.
void voiceLifecycle(benchmark::State& state)
{
    auto rig = std::make_unique<Rig>(2);
    rig->region.filter[0].enabled = 1;
    rig->region.filter[0].cutoff = 2000.0f;
    const long before = tessiv::bench::allocations();
    long calls = 0;
    for (auto _ : state) {
        SFZLayer* l = rig->pools.startLayer(rig->region, 60, -1, 0.0);
        l->render(rig->busses, 256, 2, &rig->host);
        l->release();
        l->render(rig->busses, 256, 2, &rig->host);
        rig->pools.releaseLayer(l);
        ++calls;
    }
    state.counters["allocs_per_call"] = calls ? double(tessiv::bench::allocations() - before) / double(calls) : 0.0;
}
BENCHMARK(voiceLifecycle);

} // namespace
