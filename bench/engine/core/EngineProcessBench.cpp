// Cost of one process call of an opened engine (the probe's sine product) at the
// block sizes hosts use, with no note and with eight held notes. Reports median
// and max nanoseconds per call and allocs_per_call, which must stay 0.
#include <AllocationCounter.h>
#include <BoundaryRecords.h>
#include <Engine.h>
#include <EngineManager.h>

#include "ProbeStage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

using tessiv::Vexa::Engine;
using tessiv::Vexa::EngineManager;

namespace {

// Called for every argument pair, but stageProbePlugins does its work only once per process.
void stage()
{
    stageProbePlugins("engine_process_bench", {"ProbeSine.so", "ProbeDelay.so"});
}

void processBench(benchmark::State& state)
{
    stage();
    const int32_t frames = int32_t(state.range(0));
    const int notes = int(state.range(1));

    EngineOpenRecord open;
    open.outputs = 2;
    open.hostKind = kHostNoLogTest;
    open.productPath = PROBE_PRODUCT_DIR;
    // The manager creates the engine and also has to destroy it, which happens below once the loop
    // is over.
    Engine* engine = EngineManager::instance()->createEngine(&open, nullptr, 0);
    if (!engine) {
        state.SkipWithError("the probe product did not open");
        return;
    }
    EngineSettingsRecord settings;
    settings.sampleRate = 48000;
    // Matches the largest block in the argument list; a larger frames argument needs this raised
    // too.
    settings.maxBlock = 512;
    engine->setSettings(settings);
    engine->resume(false, nullptr);

    std::vector<float> left(1024), right(1024);
    float* outputs[2] = {left.data(), right.data()};
    auto events = std::make_unique<EngineEventBlock>();
    EngineProcessRecord record;
    record.version = 2;
    record.inEvents = events.get();
    record.outputs = outputs;
    record.frames = frames;
    // MIDI note-ons on the first channel with velocity 100: eight notes are keys 60 to 67. With
    // notes at 0 the block stays empty.
    for (int n = 0; n < notes; ++n) {
        events->events[n].status = 0x90;
        events->events[n].data1 = uint8_t(60 + n);
        events->events[n].data2 = 100;
    }
    events->count = uint64_t(notes);
    engine->process(record); // starts the notes
    // Emptying the block keeps later calls from starting the notes again; no note-off is sent, so
    // they stay held. The 16 calls that follow keep first-call work out of the figures.
    events->count = 0;
    for (int warm = 0; warm < 16; ++warm)
        engine->process(record);

    std::vector<double> times;
    // Reserved before the counter exists, and the loop stops storing at capacity, so push_back
    // never allocates while allocations are counted. Median and maximum therefore cover the first
    // 65,536 calls or slightly more, while allocs_per_call covers all of them.
    times.reserve(1 << 16);
    tessiv::test::AllocationCounter allocations;
    uint64_t calls = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        engine->process(record);
        const auto end = std::chrono::steady_clock::now();
        if (times.size() < times.capacity())
            times.push_back(std::chrono::duration<double, std::nano>(end - start).count());
        ++calls;
    }
    // Read before destroyEngine and the sort, so their allocations stay out of the count.
    const uint64_t allocated = allocations.count();
    EngineManager::instance()->destroyEngine(engine);

    std::sort(times.begin(), times.end());
    // With an even number of times this takes the upper middle one: of four, the third smallest.
    state.counters["median_ns"] = times.empty() ? 0.0 : times[times.size() / 2];
    state.counters["max_ns"] = times.empty() ? 0.0 : times.back();
    state.counters["allocs_per_call"] = calls ? double(allocated) / double(calls) : 0.0;
}

// Ten runs, five block sizes by two note counts; 130 is the one size that is not a multiple of 32.
BENCHMARK(processBench)
    ->ArgsProduct({{32, 64, 128, 130, 512}, {0, 8}})
    ->ArgNames({"frames", "notes"});

} // namespace
