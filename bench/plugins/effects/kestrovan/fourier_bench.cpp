// Cost of the convolution library's transforms and kernels, in ns per call, on one core with
// flush-to-zero and denormals-are-zero on as in the engine. Prints key=value lines.

#include "convolution/Aligned.h"
#include "convolution/GenericFilter.h"
#include "convolution/Kernels.h"
#include "fourier/FftwTransform.h"
#include "fourier/RealOdd.h"
#include "fourier/RealOddGeneric.h"
#include "fourier/SplitFft.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <sched.h>
#include <string>
#include <vector>
#include <xmmintrin.h>
#include <pmmintrin.h>

using namespace kestrovan;

namespace {

struct Buffer {
    // The seed is the length, so a buffer of a given size gets the same contents on every run and
    // figures stay comparable.
    explicit Buffer(std::size_t n) : p(convolution::alignedFloats(n, 64))
    {
        std::mt19937 rng(static_cast<unsigned>(n));
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (std::size_t i = 0; i < n; ++i)
            p[i] = u(rng);
    }
    ~Buffer() { convolution::alignedFree(p); }
    // Owned: the destructor frees it, so hand on the pointer and don't copy the Buffer itself.
    float* p;
};

// Best of five runs of enough calls to fill about 20 ms each.
double nsPerCall(const std::function<void()>& call)
{
    using Clock = std::chrono::steady_clock;
    // Doubles the count until one batch takes over 20 ms: with a 100 ns call, 131,072 calls take
    // 13.1 ms and 262,144 take 26.2 ms, so reps ends at 262,144. The runs below repeat that batch
    // size, with the caches already warm.
    std::size_t reps = 1;
    for (;;) {
        const auto t0 = Clock::now();
        for (std::size_t i = 0; i < reps; ++i)
            call();
        if (Clock::now() - t0 > std::chrono::milliseconds(20) || reps > (1u << 26))
            break;
        reps *= 2;
    }
    double best = 1e300;
    for (int run = 0; run < 5; ++run) {
        const auto t0 = Clock::now();
        for (std::size_t i = 0; i < reps; ++i)
            call();
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        // Interference from the system adds time, so the minimum is steadier than a mean. The call
        // through std::function is part of every figure.
        best = std::min(best, ns / static_cast<double>(reps));
    }
    return best;
}

void print(const std::string& key, double ns) { std::printf("%s=%.1f\n", key.c_str(), ns); }

void complexForward(const char* backend, fourier::FourierTransformComplex& t, std::size_t n)
{
    Buffer in(2 * n), out(2 * n);
    print(std::string("complex_forward_") + backend + "_" + std::to_string(n),
          nsPerCall([&] { t.forward(out.p, out.p + n, in.p, in.p + n, true); }));
}

void filterLap(const char* name, std::vector<std::uint64_t> plan, std::size_t P)
{
    constexpr std::size_t w = 64;
    const std::size_t T = P * w;
    // The plan goes in as a bare pointer with no length; the lists in main all end with
    // kPlanDirect. plan is a by-value parameter, so its storage outlives f.
    std::unique_ptr<convolution::GenericFilter> f(convolution::makeGenericFilter(T, w, plan.data(), 64));
    Buffer ring(T), coeffs(T), out(w);
    // Start of the last block: for P = 27 that is float 1,664 of 1,728, with 26 blocks before it.
    const float* Y = coeffs.p + (P - 1) * w;
    // The figure is for a whole lap of P calls; divide by P for the mean cost of one step.
    print(std::string(name) + "_lap_P" + std::to_string(P), nsPerCall([&] {
              for (std::size_t k = 0; k < P; ++k)
                  f->fullSum(out.p, ring.p, Y, ring.p, Y, k);
          }));
}

} // namespace

int main()
{
    cpu_set_t one;
    CPU_ZERO(&one);
    // sched_getcpu gives -1 on failure, which max turns into CPU 0. Staying on one core avoids a
    // migration to cold caches in the middle of a run.
    CPU_SET(static_cast<int>(std::max(0, sched_getcpu())), &one);
    sched_setaffinity(0, sizeof one, &one);
    // These modes belong to the calling thread, so they are set on the thread that does the
    // timing, before the first measurement.
    _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
    _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
    std::printf("unit=ns_per_call\n");

    std::vector<std::size_t> sizes;
    for (std::size_t n = 16; n <= 4096; n *= 2)
        sizes.push_back(n);
    for (std::size_t n : {48, 300, 1000})
        sizes.push_back(n);
    for (std::size_t n : sizes) {
        // A power of two has a single bit set: 64 & 63 is 0, while 48 & 47 is 32, so 48 takes the
        // any-size class.
        const bool pow2 = (n & (n - 1)) == 0;
        std::unique_ptr<fourier::FourierTransformComplex> own;
        if (pow2)
            own = std::make_unique<fourier::FourierTransformComplexPow2>(n);
        else
            own = std::make_unique<fourier::FourierTransformComplexAnySize>(n);
        complexForward("own", *own, n);
#ifdef KESTROVAN_FFTW
        std::unique_ptr<fourier::FourierTransformComplex> fftw;
        if (pow2)
            fftw = std::make_unique<fourier::FourierTransformComplexFftwPow2>(n);
        else
            fftw = std::make_unique<fourier::FourierTransformComplexFftwAnySize>(n);
        complexForward("fftw", *fftw, n);
#endif
    }

    Buffer in(64), spec(64), out(64), h(64);
    const fourier::RealOdd4 t4;
    const fourier::RealOdd8 t8;
    const fourier::RealOdd32 t32;
    print("realodd4_full", nsPerCall([&] { t4.forwardFull(spec.p, h.p); }));
    // forwardHalf writes spec, which inverseHalf then reads, so the order of these two lines
    // decides the inverse's input; sizes 8 and 32 follow the same pattern.
    print("realodd4_half", nsPerCall([&] { t4.forwardHalf(spec.p, in.p); }));
    print("realodd4_inverse_half", nsPerCall([&] { t4.inverseHalf(out.p, spec.p); }));
    print("realodd8_full", nsPerCall([&] { t8.forwardFull(spec.p, h.p); }));
    print("realodd8_half", nsPerCall([&] { t8.forwardHalf(spec.p, in.p); }));
    print("realodd8_inverse_half", nsPerCall([&] { t8.inverseHalf(out.p, spec.p); }));
    print("realodd32_full", nsPerCall([&] { t32.forwardFull(spec.p, h.p); }));
    print("realodd32_half", nsPerCall([&] { t32.forwardHalf(spec.p, in.p); }));
    print("realodd32_inverse_half", nsPerCall([&] { t32.inverseHalf(out.p, spec.p); }));

    fourier::RealOddGeneric generic(256, 64);
    Buffer gin(256), gspec(256), gout(256);
    print("realoddgeneric256_forward", nsPerCall([&] { generic.forward(gspec.p, gin.p, 128); }));
    print("realoddgeneric256_inverse_upper_half", nsPerCall([&] { generic.inverseUpperHalf(gout.p, gspec.p, 128); }));

    // 1024 bins: 8 blocks of 256 floats (128 bins each).
    Buffer X(2048), Y(2048), acc(256);
    print("complex_multiply_accumulate_per_1024_bins",
          nsPerCall([&] { convolution::complexMultiplyAccumulate(acc.p, X.p, Y.p, 256, 8); }));

    filterLap("filter_direct", {convolution::kPlanDirect}, 27);
    filterLap("filter3", {convolution::kPlanThree, convolution::kPlanDirect}, 27);
    filterLap("filter_direct", {convolution::kPlanDirect}, 81);
    filterLap("filter3", {convolution::kPlanThree, convolution::kPlanThree, convolution::kPlanDirect}, 81);
    return 0;
}
