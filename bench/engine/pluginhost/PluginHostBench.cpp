// ProcessorPlugin::process per call with 0 and 2048 events, and the folder scan of
// 20 libraries with no caches (cold) and with both caches current (warm).
#include "PluginFactory.h"
#include "Plugin.h"
#include "PluginDLLCache.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <memory>
#include <string>

#ifdef FAKE_NAMED_LIBRARY

using namespace tessiv::Vexa;
namespace fs = std::filesystem;

namespace {

// A scratch HOME and plug-in folder with `count` copies of the fake, each a
// distinct file (the scan and caches work per library).
struct Staging {
    std::string root;
    std::string folder;
    explicit Staging(int count)
    {
        // The process id keeps two benchmark processes apart. Within one process the path is the
        // same each time, so only one Staging may exist at a time.
        root = (fs::temp_directory_path() / ("pluginhost-bench-" + std::to_string(::getpid()))).string();
        folder = root + "/Plugins";
        fs::create_directories(folder);
        fs::create_directories(root + "/home");
        // Has to be set before a PluginFactory is built, so that what the scan keeps under the
        // home folder lands in the scratch tree.
        setenv("HOME", (root + "/home").c_str(), 1);
        for (int i = 0; i < count; ++i)
            fs::copy_file(FAKE_NAMED_LIBRARY, folder + "/lib" + std::to_string(i) + ".so",
                          fs::copy_options::overwrite_existing);
    }
    ~Staging() { fs::remove_all(root); }
};

void BM_Process(benchmark::State& state)
{
    Staging staging(1);
    PluginFactory factory(staging.folder);
    // The name has to match a staged file: copy 0 is lib0.so. A failed lookup or cast leaves p
    // null, which is tested before initEx is called.
    std::unique_ptr<ProcessorPlugin> p(dynamic_cast<ProcessorPlugin*>(factory.createPlugin("test.lib0.so")));
    if (!p || p->initEx(1) != 1) {
        state.SkipWithError("fake plug-in did not start");
        return;
    }
    EngineEventList in(size_t(state.range(0))), out;
    for (auto& e : in)
        e.type = EngineEvent::NoteOn;
    // Room for kMaxEvents is set aside before the loop, so growing the list up to that size is not
    // measured.
    out.reserve(kMaxEvents);
    float left[256] = {}, right[256] = {};
    float* audio[2] = {left, right};
    for (auto _ : state)
        benchmark::DoNotOptimize(p->process(in, out, audio, 256, nullptr));
    // The plug-in object goes before the library cache is destroyed, since its code lives in a
    // loaded library.
    p.reset();
    tessiv::PluginDLLCache::destroy();
}
BENCHMARK(BM_Process)->Arg(0)->Arg(2048);

void BM_ScanCold(benchmark::State& state)
{
    Staging staging(20);
    for (auto _ : state) {
        state.PauseTiming();
        // Without this the second iteration would find the caches written by the first and measure
        // a warm scan.
        fs::remove_all(staging.root + "/home/.config");
        state.ResumeTiming();
        PluginFactory factory(staging.folder);
        benchmark::DoNotOptimize(&factory);
    }
}
BENCHMARK(BM_ScanCold)->Unit(benchmark::kMillisecond);

void BM_ScanWarm(benchmark::State& state)
{
    Staging staging(20);
    { PluginFactory first(staging.folder); }
    // The factory built just above has already scanned the same folder and HOME, so even the first
    // timed scan finds its caches.
    for (auto _ : state) {
        PluginFactory factory(staging.folder);
        benchmark::DoNotOptimize(&factory);
    }
}
BENCHMARK(BM_ScanWarm)->Unit(benchmark::kMillisecond);

} // namespace

#endif
