// Log lines per second into a real file, from one thread and from eight threads
// contending for the log lock. Each line is flushed, as in the library. And what an
// audio entry point pays for the audio-thread scope: entering, asking and leaving it,
// from 1 and 64 threads at once.
#include <TVK/Log.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>

namespace {
ConsoleLogger* g_logger = nullptr;
std::string g_path;

void BM_LogLines(benchmark::State& state)
{
    if (state.thread_index() == 0) {
        g_path = "/tmp/tvk-logbench-" + std::to_string(getpid()) + ".log";
        g_logger = new ConsoleLogger;
        if (!g_logger->open(g_path))
            state.SkipWithError("could not open the log under /tmp");
    }
    int i = 0;
    for (auto _ : state) {
        ++i;
        logInfo("bench thread ", state.thread_index(), " line ", i, " value ", 0.25 * i);
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        delete g_logger;
        g_logger = nullptr;
        std::remove(g_path.c_str());
    }
}

void BM_AudioThreadScope(benchmark::State& state)
{
    for (auto _ : state) {
        tvklog::AudioThreadScope scope;
        benchmark::DoNotOptimize(tvklog::onAudioThread());
    }
}
} // namespace

BENCHMARK(BM_AudioThreadScope)->Threads(1)->Threads(64)->UseRealTime();
BENCHMARK(BM_LogLines)->Threads(1)->Threads(8)->UseRealTime();
