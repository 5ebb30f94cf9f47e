// Whole-instrument figures: an SFZ program of 16 stereo 16-bit looped 8 s samples at
// 48 kHz, streamed at the default 32 KiB preload by the real streaming thread, played
// through SFZInstrument::process in 256-frame blocks at 48 kHz. Each key plays its
// sample 5 semitones up (ratio 2^(5/12), about 1.335) with an amplitude envelope.
//
//   instrumentVoices/config:0  A: 64 voices, cubic interpolation
//   instrumentVoices/config:1  B: A with lpf_2p swept by a filter envelope
//   instrumentVoices/config:2  C: A with linear interpolation
//     voices_per_core = 64 x block duration / mean CPU time per block (the render
//     thread's own CPU time); med_us, max_us: block time; med_pct: median as % of
//     the 5333 us a 256-frame block lasts. Floors to compare with (printed, never
//     enforced): vpc_floor (A 500, B 250), pct_ceiling 15.
//   instrumentEvents/cubic:1|0  a 64-block cycle of note-ons past the polyphony
//     of 64 (stealing), cc, bend, sustain pedal, note-offs with release-trigger
//     regions and all-notes-off. allocs_per_call (operator new on the audio thread,
//     per block) must stay 0; most_admitted shows stealing holds the group at 64.
// c_allocs_per_call: malloc, calloc and realloc on the audio thread per block.
// underruns: blocks the streamer had not delivered when a voice needed them; 0.
// Between blocks the run waits, untimed, for the streamer's queue to empty, so a
// render faster than real time still lets the disk thread keep up.
// The engine renders in real time here (not offline), so every voice, cubic or
// linear, gets its streamed blocks from the disk thread.
//
// Measured (Release, one pinned core of a shared 15-core machine, load average
// about 30, medians of 5 rounds): A 5390, B 2700, C 6510 voices per core; 64-voice
// block median 59 / 125 / 47 us (1.1 / 2.4 / 0.9 % of the budget); allocs_per_call
// and c_allocs_per_call 0, underruns 0. Where the render thread's time goes (perf):
// A the stereo cubic read-out about 60 %, the mix into the double busses about 28 %;
// B the filter about 42 %, the read-out about 28 %; since the filter runs two frames
// a step in double precision, B's median is about 1.26x faster (README, Performance).
// readOut (ReadOutBench.cpp)
// times each read-out kernel alone.
//
// Pin to an idle core: taskset -c N sfz_bench --benchmark_filter=instrument
#include "BenchAllocations.h"

#include "AudioFileFactory.h"
#include "EngineSettings.h"
#include "KeyboardStats.h"
#include "MixKernels.h"
#include "SFZInstrument.h"
#include "SFZLayer.h"
#include "SampleBufferHeap.h"
#include "SourceManager.h"
#include "Streamer.h"
#include "StreamingCounters.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace tessiv::Vexa;

namespace {
thread_local long t_cAllocations = 0;
} // namespace

// malloc, calloc and realloc of the program's own code and static libraries, per
// thread (operator new included, as it calls malloc): the sample reader takes its
// scratch memory from calloc, which the operator new count does not see.
extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* pointer, size_t size);

void* __wrap_malloc(size_t size)
{
    ++t_cAllocations;
    return __real_malloc(size);
}

void* __wrap_calloc(size_t count, size_t size)
{
    ++t_cAllocations;
    return __real_calloc(count, size);
}

void* __wrap_realloc(void* pointer, size_t size)
{
    ++t_cAllocations;
    return __real_realloc(pointer, size);
}
}

namespace {

constexpr int kInstrumentBlock = 256;
constexpr double kInstrumentRate = 48000.0;
constexpr int kVoices = 64;
constexpr int kSamples = 16;
constexpr int kFirstKey = 32; // 64 keys, 4 per sample
constexpr double kBudgetUs = 1e6 * kInstrumentBlock / kInstrumentRate;

// The engine's process-wide services, started once and stopped at exit so that
// every closed file reaches the disk thread before it ends.
struct Services {
    Services()
    {
        initMixKernels();
        tessiv::QUDA::Factory::instance()->init("libsndfile.so.1");
        tessiv::Streamer::instance();
        tessiv::SampleBufferHeap::instance()->setMaximumAllocMB(EngineSettings::maxStreamRAM());
    }
    ~Services()
    {
        std::atomic<uint32_t> done{0};
        if (tessiv::Streamer* streamer = tessiv::Streamer::instance())
            streamer->die(done);
        tessiv::Streamer::forget();
    }
};

// The samples, written once per process into a folder removed at exit.
class SampleFolder {
public:
    SampleFolder()
    {
        const char* tmp = std::getenv("TMPDIR");
        m_dir = std::filesystem::path(tmp ? tmp : "/tmp") / ("tessiv-instrument-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
        const int frames = 8 * int(kInstrumentRate);
        for (int i = 0; i < kSamples; ++i) {
            const std::string command = std::string(TESSIV_SFZWAV) + " '" + (m_dir / name(i)).string() +
                                        "' --rate 48000 --kind pcm16 --channels 2 --frames " + std::to_string(frames) +
                                        " --signal noise --amp 0.5 --seed " + std::to_string(i + 1) + " --loop " +
                                        std::to_string(frames / 8) + " " + std::to_string(frames - 1);
            if (std::system(command.c_str()) != 0)
                return;
        }
        m_ok = true;
    }
    ~SampleFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    static std::string name(int i) { return "s" + std::to_string(i) + ".wav"; }
    bool ok() const { return m_ok; }
    const std::filesystem::path& dir() const { return m_dir; }

private:
    std::filesystem::path m_dir;
    bool m_ok = false;
};

const SampleFolder& samples()
{
    static Services services;
    static SampleFolder folder;
    return folder;
}

enum class Program { Plain, Filtered, Busy };

// The SFZ text: each sample over 4 keys, every key 5 semitones above the sample.
std::string programText(Program program)
{
    std::string text = "<global> loop_mode=loop_continuous pitch_keytrack=0 transpose=5\n"
                       " ampeg_attack=0.005 ampeg_decay=2 ampeg_sustain=60 ampeg_release=0.3\n";
    if (program == Program::Filtered)
        text += " fil_type=lpf_2p cutoff=400 resonance=6\n"
                " fileg_attack=2 fileg_decay=4 fileg_sustain=20 fileg_depth=4800\n";
    if (program == Program::Busy)
        text += " fil_type=lpf_2p cutoff=2000 cutoff_oncc1=2400 amplitude_oncc1=100 bend_up=200 bend_down=-200\n";
    for (int i = 0; i < kSamples; ++i) {
        const std::string keys =
            " lokey=" + std::to_string(kFirstKey + 4 * i) + " hikey=" + std::to_string(kFirstKey + 4 * i + 3);
        text += "<region> sample=" + SampleFolder::name(i) + keys + "\n";
        if (program == Program::Busy)
            text += "<region> sample=" + SampleFolder::name(i) + keys +
                    " trigger=release loop_mode=no_loop ampeg_decay=0.2 ampeg_sustain=0\n";
    }
    return text;
}

EngineAudioSettings audioSettings()
{
    EngineAudioSettings a;
    a.setRate(kInstrumentRate, kInstrumentBlock);
    return a;
}

EngineEvent event(int32_t type, int32_t number, float value, int32_t frame)
{
    EngineEvent e;
    e.type = type;
    e.number = number;
    e.value = value;
    e.frame = frame;
    if (type == EngineEvent::Controller)
        e.flags = EngineEvent::RawDerived;
    return e;
}

double threadSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Rendering faster than real time: the disk thread gets the time a block would
// have left, untimed.
void waitForReads()
{
    for (int i = 0; i < 20000 && tessiv::pendingReadCount.load() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
}

// One instrument slot as the slot loader sets it up, with the program loaded.
struct Slot {
    explicit Slot(Program program, int quality)
    {
        context.polyphony = &polyphony;
        context.keyboardInfo = keyboard.data();
        parameters.count = 2048;
        parameters.values = values.data();
        parameters.infos = infos.data();
        settings.setSampleRate(kInstrumentRate);
        settings.setMaxBlockSize(kInstrumentBlock);
        settings.audio = audioSettings();
        settings.quality = quality;
        instrument = std::make_unique<SFZInstrument>(context, parameters);
        instrument->setEngine(&settings);
        const SampleFolder& folder = samples();
        if (!folder.ok()) {
            error = "the samples were not written";
            return;
        }
        const std::string path = (folder.dir() / (std::to_string(int(program)) + ".sfz")).string();
        std::ofstream(path) << programText(program);
        std::string text;
        if (!instrument->setFile(refs, path, {}, state, text))
            error = "the program did not load: " + text;
        thru.reserve(4096);
        outputs.assign(2, std::vector<float>(kInstrumentBlock));
    }
    ~Slot()
    {
        instrument.reset();
        SourceManager::instance()->removeRefs(refs.names);
    }
    void process(const EngineEventList& events)
    {
        float* audio[2] = {outputs[0].data(), outputs[1].data()};
        thru.clear();
        instrument->process(events, thru, audio, kInstrumentBlock, nullptr);
    }

    uint32_t polyphony = kVoices;
    std::vector<uint8_t> keyboard = std::vector<uint8_t>(keyboard::kBlockSize, 0);
    std::vector<float> values = std::vector<float>(2048, 0.0f);
    std::vector<ParameterInfo> infos = std::vector<ParameterInfo>(2048);
    SlotContext context;
    SlotParameterRef parameters;
    EngineSettings settings;
    SlotProgramState state;
    SourceRefList refs;
    std::unique_ptr<SFZInstrument> instrument;
    std::vector<std::vector<float>> outputs;
    EngineEventList thru;
    std::string error;
};

// Args: 0 A (cubic), 1 B (A + swept filter), 2 C (A, linear).
void instrumentVoices(benchmark::State& state)
{
    const int config = int(state.range(0));
    Slot slot(config == 1 ? Program::Filtered : Program::Plain, config == 2 ? 0 : 1);
    if (!slot.error.empty()) {
        state.SkipWithError(slot.error.c_str());
        return;
    }
    EngineEventList notes;
    for (int v = 0; v < kVoices; ++v)
        notes.push_back(event(EngineEvent::NoteOn, kFirstKey + v, 0.8f, 0));
    const EngineEventList none;
    slot.process(notes);
    waitForReads();
    if (slot.instrument->activeVoices() != kVoices) {
        state.SkipWithError("not every note started a voice");
        return;
    }

    const uint32_t underrunsBefore = tessiv::streamUnderrunCount.load();
    long cAllocated = 0;
    std::vector<double> times;
    times.reserve(size_t(state.max_iterations));
    for (auto _ : state) {
        const long cBefore = t_cAllocations;
        const double started = threadSeconds();
        slot.process(none);
        const double spent = threadSeconds() - started;
        cAllocated += t_cAllocations - cBefore;
        state.SetIterationTime(spent);
        times.push_back(spent * 1e6);
        waitForReads();
    }
    if (slot.instrument->activeVoices() != kVoices) {
        state.SkipWithError("voices ended during the run");
        return;
    }
    double total = 0.0;
    for (double t : times)
        total += t;
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    state.counters["voices_per_core"] = kVoices * kBudgetUs / (total / double(times.size()));
    if (config < 2)
        state.counters["vpc_floor"] = config == 0 ? 500 : 250;
    state.counters["med_us"] = median;
    state.counters["max_us"] = times.back();
    state.counters["med_pct"] = 100.0 * median / kBudgetUs;
    state.counters["pct_ceiling"] = 15;
    state.counters["underruns"] = double(tessiv::streamUnderrunCount.load() - underrunsBefore);
    state.counters["c_allocs_per_call"] = double(cAllocated) / double(times.size());
}
// 1500 blocks (8 s): every voice passes its loop start and streams across the seam.
BENCHMARK(instrumentVoices)->Arg(0)->Arg(1)->Arg(2)->ArgName("config")->Iterations(1500)->UseManualTime();

// The events of each block of a 64-block cycle.
std::vector<EngineEventList> eventCycle()
{
    std::vector<EngineEventList> cycle(64);
    const auto cc = [](int32_t number, float value, int32_t frame) {
        return event(EngineEvent::Controller, number, value, frame);
    };
    // Every key, then 16 of them struck again: 80 voices asked for 64, the last steal.
    for (int k = 0; k < kVoices; ++k)
        cycle[0].push_back(
            event(EngineEvent::NoteOn, kFirstKey + k, 0.3f + 0.01f * float(k), (k * 3) % kInstrumentBlock));
    for (int k = 0; k < 16; ++k)
        cycle[1].push_back(event(EngineEvent::NoteOn, kFirstKey + 4 * k, 0.7f, k * 16));
    cycle[2] = {cc(1, 0.3f, 10), event(EngineEvent::PitchBend, 0, 0.5f, 100), cc(1, 0.6f, 200)};
    cycle[4] = {cc(64, 1.0f, 0)};
    // Released under the pedal: the voices sound on until it lifts.
    for (int k = 0; k < 40; ++k)
        cycle[6].push_back(event(EngineEvent::NoteOff, kFirstKey + k, 0.5f, k * 6));
    cycle[10] = {cc(64, 0.0f, 32), event(EngineEvent::PitchBend, 0, -0.25f, 64)};
    cycle[12] = {cc(1, 0.9f, 0), event(EngineEvent::PitchBend, 0, 0.0f, 128)};
    // Keys still held here have read past their preload into streamed blocks.
    cycle[40] = {cc(123, 0.0f, 5)};
    for (int k = 0; k < 24; ++k)
        cycle[44].push_back(event(EngineEvent::NoteOn, kFirstKey + 2 * k, 0.9f, k * 10));
    for (int k = 0; k < 24; ++k)
        cycle[48].push_back(event(EngineEvent::NoteOff, kFirstKey + 2 * k, 0.2f, 255 - k * 10));
    cycle[56] = {cc(123, 0.0f, 0), cc(1, 0.0f, 1)};
    return cycle;
}

// Arg: cubic (1) or linear (0) interpolation.
void instrumentEvents(benchmark::State& state)
{
    Slot slot(Program::Busy, int(state.range(0)));
    if (!slot.error.empty()) {
        state.SkipWithError(slot.error.c_str());
        return;
    }
    const std::vector<EngineEventList> cycle = eventCycle();
    const uint32_t underrunsBefore = tessiv::streamUnderrunCount.load();
    long allocated = 0, cAllocated = 0, calls = 0;
    int32_t most = 0;
    uint32_t admitted = 0;
    for (auto _ : state) {
        const long before = tessiv::bench::threadAllocations(), cBefore = t_cAllocations;
        slot.process(cycle[size_t(calls) % cycle.size()]);
        allocated += tessiv::bench::threadAllocations() - before;
        cAllocated += t_cAllocations - cBefore;
        most = std::max(most, slot.instrument->activeVoices());
        if (const SFZVoiceGroupState* group = slot.instrument->groups().group(0)) {
            uint32_t held = 0;
            for (const SFZLayer* v = group->oldest; v; v = v->groupNext)
                ++held;
            admitted = std::max(admitted, held);
        }
        ++calls;
        waitForReads();
    }
    state.counters["allocs_per_call"] = calls ? double(allocated) / double(calls) : 0.0;
    state.counters["c_allocs_per_call"] = calls ? double(cAllocated) / double(calls) : 0.0;
    // Voices sounding at once (stolen ones fading out count) and the voices the
    // group holds (stolen ones leave it), which stealing keeps at the polyphony.
    state.counters["most_voices"] = most;
    state.counters["most_admitted"] = admitted;
    state.counters["underruns"] = double(tessiv::streamUnderrunCount.load() - underrunsBefore);
}
BENCHMARK(instrumentEvents)->Arg(1)->Arg(0)->ArgName("cubic")->Iterations(64 * 8);

} // namespace
