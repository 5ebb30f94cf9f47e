#pragma once
// Vector kernels on spectra stored as 8-float groups (4 real parts, then 4 imaginary parts).
// Counts are in floats unless named otherwise; pointers are 16-byte aligned and every count
// is a whole number of 4-float vectors. Each kernel has a scalar reference in
// kestrovan::convolution::reference with the same contract, for tests and benchmarks.

#include <cstddef>

namespace kestrovan::convolution {

// The widest path the kernels take on this processor: 4 floats, 8 (AVX), or 8 with the 32
// registers of AVX-512. Every path gives the same results to the bit.
enum class VectorPath { sse, avx, avx512 };
VectorPath vectorPath();
// Plain loops that run every block are built for AVX as well, picked at load time: lane by
// lane the same operations (the library never fuses a multiply into an add).
// The picking runs while the program is being relocated, before the thread sanitizer's
// runtime is up, so its build keeps the plain version only.
#if defined(__SANITIZE_THREAD__)
#define KESTROVAN_ALSO_AVX
#else
#define KESTROVAN_ALSO_AVX __attribute__((target_clones("avx", "default")))
#endif
#ifdef KESTROVAN_TEST_AIDS
namespace testhooks {
// Keeps the kernels at most as wide as widest (never wider than the processor allows).
void limitVectorPath(VectorPath widest);
} // namespace testhooks
#endif

// out = X (.) Y, bin by bin, over w floats.
void complexMultiply(float* out, const float* X, const float* Y, std::size_t w);
// out += X[i] (.) Y[i] for i = 0..count-1, each a block of w floats; nothing when w < 8.
void complexMultiplyAccumulate(float* out, const float* X, const float* Y, std::size_t w,
                               std::size_t count);
// out = sum of X[i] (.) Y[i] for i = 0..count-1 (count >= 1): complexMultiply, then
// complexMultiplyAccumulate over the rest.
void complexMultiplySum(float* out, const float* X, const float* Y, std::size_t w, std::size_t count);
// d1 = a1[distance..] - a1 and d2 = a2[distance..] - a2 over w floats.
void blockDifferences(float* d1, const float* a1, float* d2, const float* a2,
                      std::ptrdiff_t distance, std::size_t w);
// out = a - b over n floats in steps of 16; prefetch is a hint only.
void blockDifference(float* out, const float* prefetch, const float* a, const float* b,
                     std::size_t n);
void blockDifferenceAt(float* out, const float* a, std::ptrdiff_t distance, std::size_t n);
// q[s] is the block s*w floats after q.
void addTwo(float* out, const float* q, std::size_t w);
void addFirstAndThird(float* out, const float* q, std::size_t w);
void addThree(float* out, const float* q, std::size_t w);
void addThreeAndFold(float* out, float* q, std::size_t w);
void scale(float* a, float* b, std::size_t n, float x);
void scaledAdd(float* out, const float* a, std::size_t n, float x);

namespace reference {
void complexMultiply(float* out, const float* X, const float* Y, std::size_t w);
void complexMultiplyAccumulate(float* out, const float* X, const float* Y, std::size_t w,
                               std::size_t count);
void complexMultiplySum(float* out, const float* X, const float* Y, std::size_t w, std::size_t count);
void blockDifferences(float* d1, const float* a1, float* d2, const float* a2,
                      std::ptrdiff_t distance, std::size_t w);
void blockDifference(float* out, const float* prefetch, const float* a, const float* b,
                     std::size_t n);
void blockDifferenceAt(float* out, const float* a, std::ptrdiff_t distance, std::size_t n);
void addTwo(float* out, const float* q, std::size_t w);
void addFirstAndThird(float* out, const float* q, std::size_t w);
void addThree(float* out, const float* q, std::size_t w);
void addThreeAndFold(float* out, float* q, std::size_t w);
void scale(float* a, float* b, std::size_t n, float x);
void scaledAdd(float* out, const float* a, std::size_t n, float x);
} // namespace reference

} // namespace kestrovan::convolution
