// Instances of the CLAP module in one process against the real engine of the staged
// system folder, as a host with a full project runs them.
//
//   clap_instances rss [N]   resident memory after 1, 2, 4, 8 and 16 (or N) instances,
//                            each activated and played for a few silent blocks, and
//                            (RSS at the last − RSS at 2) / (last − 2) per further one
//   clap_instances idle [S]  one idle instance called in real time (48 kHz, 256 frames)
//                            for S seconds (10): CPU % of one core for the whole process
//                            (the host's own pacing included) and time inside process
#include <clap/entry.h>
#include <clap/plugin-factory.h>
#include <clap/plugin.h>

#include <dlfcn.h>
#include <unistd.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kFrames = 256;

const clap_plugin_factory_t* loadFactory()
{
    setenv("TESSIV_SYSTEM_ROOT", TESSIV_STAGE_DASKELL_DIR, 0);
    void* handle = dlopen(QUORVELLA_CLAP_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "cannot load %s: %s\n", QUORVELLA_CLAP_PATH, dlerror());
        return nullptr;
    }
    auto* entry = static_cast<const clap_plugin_entry_t*>(dlsym(handle, "clap_entry"));
    if (!entry || !entry->init(QUORVELLA_CLAP_PATH))
        return nullptr;
    return static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
}

const void* CLAP_ABI noExtension(const clap_host_t*, const char*) { return nullptr; }
void CLAP_ABI noRequest(const clap_host_t*) {}

const clap_host_t kHost{CLAP_VERSION_INIT, nullptr, "clap_instances", "bench", "", "1",
                        noExtension, noRequest, noRequest, noRequest};

uint32_t CLAP_ABI noEvents(const clap_input_events_t*) { return 0; }
const clap_event_header_t* CLAP_ABI noEvent(const clap_input_events_t*, uint32_t) { return nullptr; }
bool CLAP_ABI dropEvent(const clap_output_events_t*, const clap_event_header_t*) { return true; }

// One instance with its own silent stereo output.
struct Instance {
    const clap_plugin_t* plugin = nullptr;
    std::vector<float> left = std::vector<float>(kFrames), right = std::vector<float>(kFrames);
    float* planes[2] = {left.data(), right.data()};
    clap_audio_buffer_t buffer{};
    clap_input_events_t in{nullptr, noEvents, noEvent};
    clap_output_events_t out{nullptr, dropEvent};
    clap_process_t proc{};

    bool start(const clap_plugin_factory_t* factory)
    {
        const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, 0);
        plugin = d ? factory->create_plugin(factory, &kHost, d->id) : nullptr;
        if (!plugin || !plugin->init(plugin) || !plugin->activate(plugin, kRate, 32, 1024) ||
            !plugin->start_processing(plugin))
            return false;
        buffer.data32 = planes;
        buffer.channel_count = 2;
        proc.steady_time = -1;
        proc.frames_count = kFrames;
        proc.audio_outputs = &buffer;
        proc.audio_outputs_count = 1;
        proc.in_events = &in;
        proc.out_events = &out;
        return true;
    }
    void process() { plugin->process(plugin, &proc); }
    void stop()
    {
        plugin->stop_processing(plugin);
        plugin->deactivate(plugin);
        plugin->destroy(plugin);
    }
};

double residentMB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0.0;
}

// CPU seconds and wake-ups (voluntary context switches) of each thread of the
// process, by thread id, with its name.
struct ThreadTime {
    std::string name;
    double seconds = 0.0;
    long wakes = 0;
};
std::map<int, ThreadTime> threadTimes()
{
    std::map<int, ThreadTime> times;
    const double tick = 1.0 / double(sysconf(_SC_CLK_TCK));
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(text.substr(close + 2));
        std::string field;
        double user = 0.0, system = 0.0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14)
                user = std::strtod(field.c_str(), nullptr);
            if (i == 15)
                system = std::strtod(field.c_str(), nullptr);
        }
        long wakes = 0;
        std::ifstream status(entry.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                wakes = std::atol(line.c_str() + 24);
        times[std::atoi(entry.path().filename().c_str())] = {text.substr(open + 1, close - open - 1),
                                                            (user + system) * tick, wakes};
    }
    return times;
}

double seconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

int rss(const clap_plugin_factory_t* factory, int most)
{
    std::vector<Instance> instances(static_cast<size_t>(most));
    std::printf("before any instance: %.1f MB\n", residentMB());
    double atTwo = 0.0, last = 0.0;
    int made = 0;
    for (int target = 1; target <= most; target *= 2) {
        for (; made < target; ++made)
            if (!instances[static_cast<size_t>(made)].start(factory)) {
                std::fprintf(stderr, "instance %d did not start\n", made + 1);
                return 1;
            }
        // A second of silent blocks each: whatever the audio path touches is resident.
        for (int block = 0; block < 200; ++block)
            for (int i = 0; i < made; ++i)
                instances[static_cast<size_t>(i)].process();
        last = residentMB();
        if (target == 2)
            atTwo = last;
        std::printf("instances %2d: RSS %.1f MB\n", target, last);
    }
    if (made > 2)
        std::printf("per further instance: %.2f MB\n", (last - atTwo) / (made - 2));
    for (int i = 0; i < made; ++i)
        instances[static_cast<size_t>(i)].stop();
    return 0;
}

// Calls fn every 256 frames of real time for duration seconds; the process's CPU
// seconds, the wall seconds and the seconds spent inside fn.
struct Paced {
    long calls = 0;
    double wall = 0.0, cpu = 0.0, inside = 0.0;
    std::vector<double> each; // seconds inside fn, call by call
    // The call at that fraction of the sorted calls: the median is what a call costs
    // here, less moved by the other tenants of a shared machine than the mean.
    double quantile(double q) const
    {
        std::vector<double> sorted = each;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0.0 : sorted[static_cast<size_t>(q * static_cast<double>(sorted.size() - 1))];
    }
};
template <typename Fn>
Paced pace(double duration, Fn fn)
{
    Paced run;
    const double period = kFrames / kRate;
    run.calls = static_cast<long>(duration / period);
    run.each.reserve(static_cast<size_t>(run.calls));
    const double wall0 = seconds(CLOCK_MONOTONIC), cpu0 = seconds(CLOCK_PROCESS_CPUTIME_ID);
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (long i = 0; i < run.calls; ++i) {
        next.tv_nsec += static_cast<long>(period * 1e9);
        while (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        // The monotonic clock is read without a system call, so the loop adds little
        // to the whole process's figure; a call is too short to be preempted often.
        const double t0 = seconds(CLOCK_MONOTONIC);
        fn();
        const double spent = seconds(CLOCK_MONOTONIC) - t0;
        run.inside += spent;
        run.each.push_back(spent);
    }
    run.wall = seconds(CLOCK_MONOTONIC) - wall0;
    run.cpu = seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    return run;
}

int idle(const clap_plugin_factory_t* factory, double duration)
{
    Instance instance;
    if (!instance.start(factory))
        return 1;
    // Settle: the first blocks after start are not what a long silence costs.
    for (int block = 0; block < 400; ++block)
        instance.process();
    // The host's own wake-ups, without a call: what a real host pays anyway.
    const Paced alone = pace(duration, [] {});
    const auto threads0 = threadTimes();
    const Paced run = pace(duration, [&] { instance.process(); });
    std::printf("idle instance, %ld calls of %u frames over %.1f s\n", run.calls, kFrames, run.wall);
    std::printf("whole process: %.3f %% of a core (the pacing alone: %.3f %%)\n", 100.0 * run.cpu / run.wall,
                100.0 * alone.cpu / alone.wall);
    std::printf("inside process: %.3f %% of a core (%.2f us a call)\n", 100.0 * run.inside / run.wall,
                1e6 * run.inside / static_cast<double>(run.calls));
    std::printf("a call: median %.2f us, 10th percentile %.2f us, 90th %.2f us\n", 1e6 * run.quantile(0.5),
                1e6 * run.quantile(0.1), 1e6 * run.quantile(0.9));
    // Every thread while the instance idles: its CPU (clock ticks, so coarse) and how
    // often it woke; the pacing thread wakes once a block.
    for (const auto& [id, now] : threadTimes()) {
        const auto before = threads0.find(id);
        const bool old = before != threads0.end();
        const double spent = now.seconds - (old ? before->second.seconds : 0.0);
        const long wakes = now.wakes - (old ? before->second.wakes : 0);
        std::printf("  thread %d (%s): %.3f %% of a core, %.1f wakes a second\n", id, now.name.c_str(),
                    100.0 * spent / run.wall, static_cast<double>(wakes) / run.wall);
    }
    instance.stop();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "rss";
    const clap_plugin_factory_t* factory = loadFactory();
    if (!factory)
        return 1;
    if (mode == "rss")
        return rss(factory, argc > 2 ? std::atoi(argv[2]) : 16);
    if (mode == "idle")
        return idle(factory, argc > 2 ? std::atof(argv[2]) : 10.0);
    std::fprintf(stderr, "usage: clap_instances rss [N] | idle [seconds]\n");
    return 2;
}
