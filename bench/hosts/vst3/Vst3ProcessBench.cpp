// Cost of one process call of the VST3 bundle (fake engine, so the figure is the
// module's own work: events, parameter changes, the engine call) at three block
// sizes and three event loads, and the allocations made per call.
#include "Vst3TestHost.h"

#include "AllocationCounter.h"
#include "FakeCastine.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

using namespace vst3host;
using namespace Steinberg::Vst;

namespace {

FakeCastine& stage()
{
    return quietStagedFake("vst3-bench");
}

void BM_Vst3Process(benchmark::State& state)
{
    stage();
    const int32 frames = static_cast<int32>(state.range(0));
    const int events = static_cast<int>(state.range(1));
    Instance instance;
    if (!instance.create("Bench Host") || !instance.start(48000.0, 1024)) {
        state.SkipWithError("the bundle did not start");
        return;
    }
    Block block(frames);
    // Two of the events are parameter changes, the rest notes.
    const int notes = events >= 2 ? events - 2 : 0;
    for (int i = 0; i < notes; ++i) {
        const int32 offset = frames > 0 ? (i * frames) / (notes > 0 ? notes : 1) : 0;
        block.events->events.push_back(i % 2 == 0 ? noteOn(offset, static_cast<int16>(48 + i % 24), 0.8f, i)
                                                  : noteOff(offset, static_cast<int16>(48 + (i - 1) % 24), 0.0f, i - 1));
    }
    if (events >= 2) {
        block.changes->add(10007, 0, 0.5);
        block.changes->add(3, frames / 2, 0.25);
    }

    tessiv::test::AllocationCounter allocations;
    uint64_t calls = 0;
    for (auto _ : state) {
        instance.processor->process(block.data);
        ++calls;
    }
    state.counters["allocs/call"] = calls ? static_cast<double>(allocations.count()) / static_cast<double>(calls) : 0.0;
    state.SetItemsProcessed(static_cast<int64_t>(calls));
    instance.stop();
    instance.destroy();
}

BENCHMARK(BM_Vst3Process)
    ->ArgNames({"frames", "events"})
    ->ArgsProduct({{32, 256, 1024}, {0, 64, 2048}})
    ->Unit(benchmark::kNanosecond);

} // namespace
