// Number text: the locale-independent reader against the C library's strtod, in ns per call.
#include <TVK/Strings.h>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// Typical texts of configuration values, parameter entries and markup attributes.
const char* const kTexts[] = {"0.5", "-12", "440.0", "3.14159265358979", "1e-7", "127"};

// Shows the text itself beside each result, since the benchmark argument is only an index into
// kTexts.
void textLabel(benchmark::State& state)
{
    state.SetLabel(kTexts[state.range(0)]);
}

void BM_parseNumberText(benchmark::State& state)
{
    const char* text = kTexts[state.range(0)];
    for (auto _ : state) {
        const char* end = nullptr;
        // Both the value and the end pointer are marked as used, so the compiler cannot discard
        // the call being timed.
        benchmark::DoNotOptimize(parseNumberText(text, &end));
        benchmark::DoNotOptimize(end);
    }
    textLabel(state);
}

void BM_strtod(benchmark::State& state)
{
    const char* text = kTexts[state.range(0)];
    for (auto _ : state) {
        char* end = nullptr;
        benchmark::DoNotOptimize(std::strtod(text, &end));
        benchmark::DoNotOptimize(end);
    }
    textLabel(state);
}

void BM_formatDouble(benchmark::State& state)
{
    // Converted once before the loop, so only the formatting is timed; the output string is
    // likewise kept across iterations.
    const double value = std::strtod(kTexts[state.range(0)], nullptr);
    vktstring out;
    for (auto _ : state) {
        formatDouble(out, false, value);
        benchmark::DoNotOptimize(out.data());
    }
    textLabel(state);
}

// Taken from the array, so a text added there joins all three benchmarks. DenseRange includes its
// upper bound, hence the minus one: six texts run as 0 to 5.
constexpr int kTextCount = int(sizeof kTexts / sizeof kTexts[0]);

} // namespace

BENCHMARK(BM_parseNumberText)->DenseRange(0, kTextCount - 1);
BENCHMARK(BM_strtod)->DenseRange(0, kTextCount - 1);
BENCHMARK(BM_formatDouble)->DenseRange(0, kTextCount - 1);
