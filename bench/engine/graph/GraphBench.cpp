// Kernel roles (SSE against reference) in ns per output frame at block sizes 32-1024,
// and pulled graph rendering in ns per element per block for 10- and 100-element chains.
#include "GraphBase.h"
#include "MixKernels.h"
#include "ProgramInternal.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace tessiv::Vexa;

namespace {

// Returns memory aligned to 16 bytes, as aligned SSE loads need, with 64 spare bytes at the end.
// It comes from posix_memalign, so callers release it with std::free.
template <typename T>
T* alignedBuffer(size_t n, T fill)
{
    void* p = nullptr;
    if (posix_memalign(&p, 16, n * sizeof(T) + 64) != 0)
        std::abort();
    T* t = static_cast<T*>(p);
    // Fills the spare part as well: 16 more floats or 8 more doubles, so a read slightly past n
    // still finds defined values.
    for (size_t i = 0; i < n + 64 / sizeof(T); ++i)
        t[i] = fill;
    return t;
}

// The flags multiply frames by iterations, divide by the time and invert, giving seconds per
// frame. For example, 1,000 iterations of 64 frames in 64 microseconds come to 1 ns.
void perFrame(benchmark::State& state, int64_t frames)
{
    state.counters["ns/frame"] = benchmark::Counter(static_cast<double>(frames),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

using MixStereo = void (*)(const float*, const float*, double*, double*, int, float);
using MixStereoRamp = void (*)(const float*, const float*, double*, double*, int, const float*, float);

void mixAddStereo(benchmark::State& state, MixStereo kernel)
{
    const int n = static_cast<int>(state.range(0));
    float* l = alignedBuffer<float>(n, 0.25f);
    float* r = alignedBuffer<float>(n, -0.25f);
    // The accumulators are zeroed once and not between iterations, so what a kernel leaves in them
    // is there for the next call.
    double* al = alignedBuffer<double>(n, 0.0);
    double* ar = alignedBuffer<double>(n, 0.0);
    for (auto _ : state) {
        kernel(l, r, al, ar, n, 0.5f);
        benchmark::ClobberMemory();
    }
    perFrame(state, n);
    std::free(l), std::free(r), std::free(al), std::free(ar);
}

void mixAddStereoRamp(benchmark::State& state, MixStereoRamp kernel)
{
    const int n = static_cast<int>(state.range(0));
    float* l = alignedBuffer<float>(n, 0.25f);
    float* r = alignedBuffer<float>(n, -0.25f);
    // A constant ramp: the values do not matter to the cost, but the kernel still has to read one
    // per frame.
    float* ramp = alignedBuffer<float>(n, 0.9f);
    double* al = alignedBuffer<double>(n, 0.0);
    double* ar = alignedBuffer<double>(n, 0.0);
    for (auto _ : state) {
        kernel(l, r, al, ar, n, ramp, 0.5f);
        benchmark::ClobberMemory();
    }
    perFrame(state, n);
    std::free(l), std::free(r), std::free(ramp), std::free(al), std::free(ar);
}

template <typename Sample>
void cubic(benchmark::State& state, SampleInterpolator kernel)
{
    const int n = static_cast<int>(state.range(0));
    // Read at 1.37x: enough source frames plus guards on both sides.
    const size_t sourceFrames = static_cast<size_t>(n) * 2 + 8;
    // At a step of 1.37, 32 output frames span about 44 source frames, and the buffer holds 72. A
    // step near 2 or above would need a larger factor than the 2 used here.
    Sample* src = alignedBuffer<Sample>(sourceFrames, Sample(1000));
    float* dst = alignedBuffer<float>(n, 0.0f);
    for (auto _ : state) {
        kernel(src, dst, n, 1.0, 1.37f);
        benchmark::ClobberMemory();
    }
    perFrame(state, n);
    std::free(src), std::free(dst);
}

// One kernel type serves both sample formats, so the compiler cannot catch a mismatch. These
// wrappers fix the format for each, and a kernel has to be registered under the one that matches
// it.
void cubicInt16(benchmark::State& state, SampleInterpolator kernel) { cubic<int16_t>(state, kernel); }
void cubicFloat(benchmark::State& state, SampleInterpolator kernel) { cubic<float>(state, kernel); }

// Stands for the tail of a registration, giving sizes 32, 64, 128, 256, 512 and 1024.
#define BLOCKS RangeMultiplier(2)->Range(32, 1024)
BENCHMARK_CAPTURE(mixAddStereo, reference, reference::kernels.mixAddStereo)->BLOCKS;
BENCHMARK_CAPTURE(mixAddStereo, sse, sse::mixAddStereo)->BLOCKS;
BENCHMARK_CAPTURE(mixAddStereoRamp, reference, reference::kernels.mixAddStereoRamp)->BLOCKS;
BENCHMARK_CAPTURE(mixAddStereoRamp, sse, sse::mixAddStereoRamp)->BLOCKS;
BENCHMARK_CAPTURE(cubicInt16, reference, reference::interpolateCubicInt16)->BLOCKS;
BENCHMARK_CAPTURE(cubicInt16, sse, sse::interpolateCubicInt16)->BLOCKS;
BENCHMARK_CAPTURE(cubicFloat, reference, reference::interpolateCubicFloat)->BLOCKS;
BENCHMARK_CAPTURE(cubicFloat, sse, sse::interpolateCubicFloat)->BLOCKS;

// Input, n-2 stereo units of the built-in families, Output.
ProgramInternal chain(int elements)
{
    static const char* const kinds[] = {"*StereoGain", "*com.Tessiv.Pan.Stereo", "*StereoMixer", "*MonoMixer"};
    ProgramInternal program;
    for (int id = 0; id < elements; ++id) {
        ElementInternal e;
        // The first and last ids become the ends, the others cycle through the four kinds by id. A
        // chain of 10 has ids 1 to 8 in between, so each kind appears twice.
        e.path = id == 0 ? "*Input" : id == elements - 1 ? "*Output" : kinds[id % 4];
        e.ioConfig = {static_cast<uint8_t>(id == 0 ? 0 : 2), 2, 1, 1};
        e.paramOffset = static_cast<uint16_t>(id);
        // Every third element, ids 1, 4, 7 and so on, gets a volume other than zero, so the chain
        // mixes both cases.
        e.volume = id % 3 == 1 ? -1.0 : 0.0;
        program.elements[static_cast<uint64_t>(id)] = e;
        // Each element is joined to the one before it by three links, one per pin name; 10
        // elements give 27 links. The first has no predecessor and is skipped.
        if (id > 0)
            for (const char* pin : {"a0", "a1", "m0"})
                program.links.push_back(ProgramLink{static_cast<uint32_t>(id - 1), static_cast<uint32_t>(id), pin, pin});
    }
    return program;
}

void graphChain(benchmark::State& state)
{
    initMixKernels();
    const int elements = static_cast<int>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    EngineSettings settings;
    settings.setSampleRate(48000.0);
    settings.setMaxBlockSize(static_cast<uint32_t>(block));
    // Settings and provider are handed to the graph by pointer. Declared before it, they are
    // destroyed after it.
    CustomDataProvider provider;
    ControllerValueMap values;
    std::string errors;
    GraphBase graph(SlotParameterRef{}, 0);
    graph.setProgramData(chain(elements), -1, &settings, &provider, values, errors);
    graph.resume();
    std::vector<float> l(block, 0.1f), r(block, -0.1f);
    float* audio[2] = {l.data(), r.data()};
    EngineEventList events{EngineEvent::parameter(2, 0.3f)}, none, out;
    // Reserved once and only cleared in the loop, so up to 256 events fit without the list growing
    // during measurement.
    out.reserve(256);
    int64_t blocks = 0;
    for (auto _ : state) {
        out.clear();
        // Blocks 0, 64, 128 and so on carry one parameter change, the others none, so the result
        // is mostly steady rendering with an occasional update.
        graph.process(blocks % 64 == 0 ? events : none, out, audio, block, nullptr);
        ++blocks;
    }
    // Divides by all elements, Input and Output included, so a chain of 10 counts as 10 and not as
    // its 8 inner units.
    state.counters["ns/element/block"] = benchmark::Counter(static_cast<double>(elements),
                                                            benchmark::Counter::kIsIterationInvariantRate |
                                                                benchmark::Counter::kInvert);
}
BENCHMARK(graphChain)->ArgsProduct({{10, 100}, {64, 256, 1024}});

} // namespace
