// Cost of one process call of the CLAP module (fake engine, so the figure is the
// module's own work: event translation, note ends, the engine call) at three block
// sizes and three event loads, and the allocations made per call.
#include "ClapTestHost.h"

#include "AllocationCounter.h"
#include "FakeCastine.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

using namespace clapharness;

namespace {

FakeCastine& stage()
{
    return quietStagedFake("clap-bench");
}

// Output events are counted and dropped, so the host side allocates nothing.
struct DropEvents {
    clap_output_events_t list{this, [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};
};

void BM_ClapProcess(benchmark::State& state)
{
    stage();
    const uint32_t frames = static_cast<uint32_t>(state.range(0));
    const int events = static_cast<int>(state.range(1));
    TestHost host;
    const clap_plugin_t* plugin = host.create();
    if (!plugin || !plugin->init(plugin) || !plugin->activate(plugin, 48000.0, 32, 1024)) {
        state.SkipWithError("the module did not start");
        return;
    }
    // Pairs of note on/off spread over the block, each note with its own id.
    InputEvents in;
    for (int i = 0; i < events; ++i) {
        const uint32_t time = static_cast<uint32_t>((static_cast<uint64_t>(i) * frames) / static_cast<uint64_t>(events));
        const int note = i / 2;
        in.add(noteEvent(i % 2 == 0 ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF, note, static_cast<int16_t>(48 + note % 24),
                         0, 0, 0.8, time));
    }
    std::vector<float> left(frames), right(frames);
    float* planes[2] = {left.data(), right.data()};
    clap_audio_buffer_t buffer{};
    buffer.data32 = planes;
    buffer.channel_count = 2;
    DropEvents out;
    clap_process_t proc{};
    proc.steady_time = -1;
    proc.frames_count = frames;
    proc.audio_outputs = &buffer;
    proc.audio_outputs_count = 1;
    proc.in_events = in.list();
    proc.out_events = &out.list;

    uint64_t calls = 0;
    uint64_t allocations = 0;
    host.onAudioThread([&] {
        plugin->start_processing(plugin);
        tessiv::test::AllocationCounter counter;
        for (auto _ : state) {
            plugin->process(plugin, &proc);
            ++calls;
        }
        allocations = counter.count();
        plugin->stop_processing(plugin);
    });
    state.counters["allocs/call"] = calls ? static_cast<double>(allocations) / static_cast<double>(calls) : 0.0;
    state.SetItemsProcessed(static_cast<int64_t>(calls));
    plugin->deactivate(plugin);
    host.destroy();
}

BENCHMARK(BM_ClapProcess)
    ->ArgNames({"frames", "events"})
    ->ArgsProduct({{32, 256, 1024}, {0, 64, 2048}})
    ->Unit(benchmark::kNanosecond);

} // namespace
