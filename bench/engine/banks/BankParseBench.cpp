// Reading a generated bank of 5,000 programs; reports the time per 1,000 programs.
#include <Bank.h>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

void BM_OpenBank(benchmark::State& state)
{
    int64_t programs = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        tessiv::Vexa::Bank bank;
        std::string error;
        if (!bank.open(BENCH_BANK_FILE, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        // Only the read-only form: the in-out form misbehaves with GCC here.
        benchmark::DoNotOptimize(bank.getProgramCount());
        programs = bank.getProgramCount();
    }
    // Wall time of the whole loop, per iteration, scaled to 1,000 programs.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (programs > 0)
        state.counters["ms_per_1000_programs"] =
            seconds / static_cast<double>(state.iterations()) * 1000.0 / static_cast<double>(programs) * 1000.0;
    state.counters["programs"] = static_cast<double>(programs);
}
BENCHMARK(BM_OpenBank)->Unit(benchmark::kMillisecond);

void BM_CopyProgram(benchmark::State& state)
{
    tessiv::Vexa::Bank bank;
    std::string error;
    if (!bank.open(BENCH_BANK_FILE, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const tessiv::Vexa::ProgramInternal& source = bank.programs.begin()->second;
    for (auto _ : state) {
        tessiv::Vexa::ProgramInternal copy(source);
        benchmark::DoNotOptimize(copy.elements.size());
    }
}
BENCHMARK(BM_CopyProgram);

} // namespace
