// The sample read-out kernels alone, in ns per output frame (both channels of a
// pair count as one frame): the scalar reference, the SSE and the AVX2 forms,
// linear or cubic, 16-bit or float planes, one plane or a stereo pair, at the
// instrument bench's ratio of 2^(5/12) over 256-frame blocks of a 64 Ki-frame plane.
// A form the processor lacks is skipped.
#include "MixKernels.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

using namespace tessiv::Vexa;

namespace {

constexpr int kReadBlock = 256;
constexpr int kReadFrames = 65536;
constexpr float kStep = 1.3348398f;

struct Forms {
    SampleInterpolator plane[3];
    SamplePairInterpolator pair[3];
};

const Forms& forms(bool cubic, bool isFloat)
{
    static const Forms table[2][2] = {
        {{{reference::interpolateLinearInt16, sse::interpolateLinearInt16, avx2::interpolateLinearInt16},
          {reference::interpolateLinearInt16Pair, sse::interpolateLinearInt16Pair, avx2::interpolateLinearInt16Pair}},
         {{reference::interpolateLinearFloat, sse::interpolateLinearFloat, avx2::interpolateLinearFloat},
          {reference::interpolateLinearFloatPair, sse::interpolateLinearFloatPair,
           avx2::interpolateLinearFloatPair}}},
        {{{reference::interpolateCubicInt16, sse::interpolateCubicInt16, avx2::interpolateCubicInt16},
          {reference::interpolateCubicInt16Pair, sse::interpolateCubicInt16Pair, avx2::interpolateCubicInt16Pair}},
         {{reference::interpolateCubicFloat, sse::interpolateCubicFloat, avx2::interpolateCubicFloat},
          {reference::interpolateCubicFloatPair, sse::interpolateCubicFloatPair, avx2::interpolateCubicFloatPair}}},
    };
    return table[cubic][isFloat];
}

// Args: form (0 reference, 1 SSE, 2 AVX2), cubic, float planes, pair.
void readOut(benchmark::State& state)
{
    const int form = int(state.range(0));
    const bool cubic = state.range(1) != 0, isFloat = state.range(2) != 0, pair = state.range(3) != 0;
    if (form == 2 && !__builtin_cpu_supports("avx2")) {
        state.SkipWithError("no AVX2");
        return;
    }
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> word(-30000, 30000);
    std::vector<int16_t> wordsL(kReadFrames + 16), wordsR(kReadFrames + 16);
    std::vector<float> floatsL(kReadFrames + 16), floatsR(kReadFrames + 16);
    for (size_t i = 0; i < wordsL.size(); ++i) {
        wordsL[i] = int16_t(word(rng));
        wordsR[i] = int16_t(word(rng));
        floatsL[i] = float(wordsL[i]) / 32768.0f;
        floatsR[i] = float(wordsR[i]) / 32768.0f;
    }
    const void* l = isFloat ? static_cast<const void*>(floatsL.data() + 8) : wordsL.data() + 8;
    const void* r = isFloat ? static_cast<const void*>(floatsR.data() + 8) : wordsR.data() + 8;
    alignas(32) float outL[kReadBlock], outR[kReadBlock];
    const Forms& f = forms(cubic, isFloat);
    double position = 1.25;
    long calls = 0;
    for (auto _ : state) {
        if (pair)
            f.pair[form](l, r, outL, outR, kReadBlock, position, kStep);
        else
            f.plane[form](l, outL, kReadBlock, position, kStep);
        benchmark::DoNotOptimize(outL);
        benchmark::DoNotOptimize(outR);
        position += double(kStep) * kReadBlock;
        if (position > kReadFrames - 2 * kReadBlock)
            position = 1.25;
        ++calls;
    }
    state.counters["ns_per_frame"] =
        benchmark::Counter(double(calls) * kReadBlock, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(readOut)
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 1}, {0, 1}})
    ->ArgNames({"form", "cubic", "float", "pair"});

} // namespace
