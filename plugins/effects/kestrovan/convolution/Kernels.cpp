/*
 * Multiplies, sums, subtracts and scales spectra held as groups of four real and four imaginary
 * floats. The processor is probed once at start-up, and the complex products then choose between
 * 4-wide code, 8-wide AVX code and a special AVX-512 case for blocks of 128 floats. The AVX
 * helpers report how many floats they finished, and the 4-wide loops carry on from there. The
 * namespace reference repeats each kernel as scalar loops with the same order of operations. That
 * order is part of the contract, since regrouping float additions changes the rounding.
 */
#include "convolution/Kernels.h"

#include "convolution/WorkCounter.h"

#include <immintrin.h>

#include <algorithm>

namespace kestrovan::convolution {

namespace {

// The 8-wide paths put the same bins' lanes side by side: two 8-float groups [r0 i0] [r1 i1]
// become [r0 r1] and [i0 i1]. Every lane runs the 4-wide code's operations in its order,
// and nothing fuses a multiply into an add (the library builds with -ffp-contract=off), so
// the sums are the same to the bit on every path.
#define KESTROVAN_AVX __attribute__((target("avx"), always_inline)) inline

// Selector 0x20 joins the low halves of a and b, 0x31 the high halves. The loads are the unaligned
// kind because callers promise only 16-byte alignment, not the 32 bytes an aligned 8-float load
// needs.
KESTROVAN_AVX void loadPair(const float* p, __m256& re, __m256& im)
{
    const __m256 a = _mm256_loadu_ps(p), b = _mm256_loadu_ps(p + 8);
    re = _mm256_permute2f128_ps(a, b, 0x20);
    im = _mm256_permute2f128_ps(a, b, 0x31);
}

// The same two selectors undo loadPair, because the regrouping is its own inverse.
KESTROVAN_AVX void storePair(float* p, __m256 re, __m256 im)
{
    _mm256_storeu_ps(p, _mm256_permute2f128_ps(re, im, 0x20));
    _mm256_storeu_ps(p + 8, _mm256_permute2f128_ps(re, im, 0x31));
}

// out += X[b] (.) Y[b] over N pairs of groups (16 N floats), the sums held in registers; with
// Set, out = X[0] (.) Y[0] first, as complexMultiply has it.
template <int N, bool Set = false>
KESTROVAN_AVX void accumulatePairs(float* out, const float* X, const float* Y, std::size_t w, std::size_t count)
{
    __m256 re[N], im[N];
    std::size_t b = 0;
#pragma GCC unroll 8
    for (int n = 0; n < N; ++n) {
        if (Set) {
            __m256 xr, xi, yr, yi;
            loadPair(X + 16 * n, xr, xi);
            loadPair(Y + 16 * n, yr, yi);
            // The first product is formed without adding it to zero, in the operand order
            // complexMultiply uses. This reads block 0 unconditionally, so the Set form needs
            // count >= 1.
            re[n] = _mm256_sub_ps(_mm256_mul_ps(yr, xr), _mm256_mul_ps(yi, xi));
            im[n] = _mm256_add_ps(_mm256_mul_ps(xr, yi), _mm256_mul_ps(yr, xi));
        } else {
            loadPair(out + 16 * n, re[n], im[n]);
        }
    }
    // Block 0 is already in the sums, so the loop starts at block 1 with both inputs moved on by
    // one block.
    if (Set) {
        b = 1;
        X += w;
        Y += w;
    }
    for (; b < count; ++b, X += w, Y += w) {
#pragma GCC unroll 8
        for (int n = 0; n < N; ++n) {
            __m256 xr, xi, yr, yi;
            loadPair(X + 16 * n, xr, xi);
            loadPair(Y + 16 * n, yr, yi);
            // The real part is (xr*yr + re) - yi*xi and the imaginary part yr*xi + (xr*yi + im);
            // keep this grouping in step with the 4-wide and scalar versions. With x = 1+2i, y =
            // 3+4i and sums of 10 and 20, re becomes (3 + 10) - 8 = 5 and im becomes 6 + (4 + 20)
            // = 30.
            re[n] = _mm256_sub_ps(_mm256_add_ps(_mm256_mul_ps(xr, yr), re[n]), _mm256_mul_ps(yi, xi));
            im[n] = _mm256_add_ps(_mm256_mul_ps(yr, xi), _mm256_add_ps(_mm256_mul_ps(xr, yi), im[n]));
        }
    }
#pragma GCC unroll 8
    for (int n = 0; n < N; ++n)
        storePair(out + 16 * n, re[n], im[n]);
}

// Covers a block in columns of 64, then 32, then 16 floats, and takes each column through all
// count blocks before the next, with w staying the step between blocks. Returns the floats
// covered: w = 120 runs 64 + 32 + 16 and returns 112, leaving one 8-float group to the caller.
template <bool Set>
KESTROVAN_AVX std::size_t accumulateAvx(float* out, const float* X, const float* Y, std::size_t w, std::size_t count)
{
    std::size_t i = 0;
    for (; i + 64 <= w; i += 64)
        accumulatePairs<4, Set>(out + i, X + i, Y + i, w, count);
    if (i + 32 <= w) {
        accumulatePairs<2, Set>(out + i, X + i, Y + i, w, count);
        i += 32;
    }
    if (i + 16 <= w) {
        accumulatePairs<1, Set>(out + i, X + i, Y + i, w, count);
        i += 16;
    }
    return i;
}

__attribute__((target("avx"))) std::size_t complexMultiplyAccumulateAvx(float* out, const float* X, const float* Y,
                                                                        std::size_t w, std::size_t count)
{
    return accumulateAvx<false>(out, X, Y, w, count);
}

__attribute__((target("avx"))) std::size_t complexMultiplySumAvx(float* out, const float* X, const float* Y,
                                                                 std::size_t w, std::size_t count)
{
    return accumulateAvx<true>(out, X, Y, w, count);
}

// Handles whole pairs of groups and returns where it stopped; a last single group is left to the
// 4-wide loop in complexMultiply.
__attribute__((target("avx"))) std::size_t complexMultiplyAvx(float* out, const float* X, const float* Y, std::size_t w)
{
    std::size_t i = 0;
    for (; i + 16 <= w; i += 16) {
        __m256 xr, xi, yr, yi;
        loadPair(X + i, xr, xi);
        loadPair(Y + i, yr, yi);
        storePair(out + i, _mm256_sub_ps(_mm256_mul_ps(yr, xr), _mm256_mul_ps(yi, xi)),
                  _mm256_add_ps(_mm256_mul_ps(xr, yi), _mm256_mul_ps(yr, xi)));
    }
    return i;
}

// The tail's way blocks: all sixteen pairs stay in the 32 registers of AVX-512, so one pass
// walks the blocks in memory order.
__attribute__((target("avx512f,avx512vl"))) void complexMultiplyAccumulate128(float* out, const float* X,
                                                                              const float* Y, std::size_t count)
{
    // Eight pairs of groups at 16 floats each make up exactly the 128 floats of a block, so
    // nothing is left over and no count is returned.
    accumulatePairs<8>(out, X, Y, 128, count);
}

__attribute__((target("avx512f,avx512vl"))) void complexMultiplySum128(float* out, const float* X, const float* Y,
                                                                       std::size_t count)
{
    accumulatePairs<8, true>(out, X, Y, 128, count);
}

// Both features are required for the widest path: the code works on 256-bit vectors, and AVX-512VL
// is what opens registers 16 to 31 to that width. The explicit init call is there because this
// runs during static initialisation, possibly before the runtime has filled in the processor data.
VectorPath detectPath()
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl"))
        return VectorPath::avx512;
    return __builtin_cpu_supports("avx") ? VectorPath::avx : VectorPath::sse;
}

const VectorPath g_available = detectPath();
// Must stay below g_available, as variables in one file are initialised in order of definition.
// Until then it holds zero, which is VectorPath::sse, so a kernel called from an earlier static
// initialiser takes the 4-wide path.
VectorPath g_path = g_available;

} // namespace

VectorPath vectorPath() { return g_path; }

#ifdef KESTROVAN_TEST_AIDS
namespace testhooks {
// std::min relies on the enumerators being declared from narrowest to widest, as do the >= tests
// in the kernels.
void limitVectorPath(VectorPath widest) { g_path = std::min(widest, g_available); }
} // namespace testhooks
#endif

// The AVX part, if taken, sets the starting index of the 4-wide loop: with w = 40 it does 32
// floats and the loop does the last 8. Each group is loaded in full before its result is stored,
// so out may be the same pointer as X or Y.
void complexMultiply(float* out, const float* X, const float* Y, std::size_t w)
{
    KESTROVAN_COUNT_PRODUCTS(1);
    for (std::size_t i = g_path >= VectorPath::avx ? complexMultiplyAvx(out, X, Y, w) : 0; i + 8 <= w; i += 8) {
        const __m128 xr = _mm_load_ps(X + i), xi = _mm_load_ps(X + i + 4);
        const __m128 yr = _mm_load_ps(Y + i), yi = _mm_load_ps(Y + i + 4);
        _mm_store_ps(out + i, _mm_sub_ps(_mm_mul_ps(yr, xr), _mm_mul_ps(yi, xi)));
        _mm_store_ps(out + i + 4, _mm_add_ps(_mm_mul_ps(xr, yi), _mm_mul_ps(yr, xi)));
    }
}

void complexMultiplyAccumulate(float* out, const float* X, const float* Y, std::size_t w,
                               std::size_t count)
{
    // Returns before the work counter, so a block too short for one group is not counted as a
    // product.
    if (w < 8)
        return;
    KESTROVAN_COUNT_PRODUCTS(count);
    // Each 8-float group stays in registers over all blocks: the same sums in the same order
    // as block by block, without storing and reloading out between blocks.
    if (w == 128 && g_path == VectorPath::avx512) {
        complexMultiplyAccumulate128(out, X, Y, count);
        return;
    }
    std::size_t i = g_path >= VectorPath::avx ? complexMultiplyAccumulateAvx(out, X, Y, w, count) : 0;
    // Runs on the sse path only: after the AVX part fewer than 16 floats remain, and the 8-float
    // loop below takes them. Two groups at a time share one walk over the blocks.
    for (; i + 16 <= w; i += 16) {
        __m128 re0 = _mm_load_ps(out + i), im0 = _mm_load_ps(out + i + 4);
        __m128 re1 = _mm_load_ps(out + i + 8), im1 = _mm_load_ps(out + i + 12);
        const float* x = X + i;
        const float* y = Y + i;
        for (std::size_t b = 0; b < count; ++b, x += w, y += w) {
            const __m128 xr0 = _mm_load_ps(x), xi0 = _mm_load_ps(x + 4);
            const __m128 yr0 = _mm_load_ps(y), yi0 = _mm_load_ps(y + 4);
            const __m128 xr1 = _mm_load_ps(x + 8), xi1 = _mm_load_ps(x + 12);
            const __m128 yr1 = _mm_load_ps(y + 8), yi1 = _mm_load_ps(y + 12);
            re0 = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(xr0, yr0), re0), _mm_mul_ps(yi0, xi0));
            im0 = _mm_add_ps(_mm_mul_ps(yr0, xi0), _mm_add_ps(_mm_mul_ps(xr0, yi0), im0));
            re1 = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(xr1, yr1), re1), _mm_mul_ps(yi1, xi1));
            im1 = _mm_add_ps(_mm_mul_ps(yr1, xi1), _mm_add_ps(_mm_mul_ps(xr1, yi1), im1));
        }
        _mm_store_ps(out + i, re0);
        _mm_store_ps(out + i + 4, im0);
        _mm_store_ps(out + i + 8, re1);
        _mm_store_ps(out + i + 12, im1);
    }
    for (; i + 8 <= w; i += 8) {
        __m128 re = _mm_load_ps(out + i), im = _mm_load_ps(out + i + 4);
        const float* x = X + i;
        const float* y = Y + i;
        for (std::size_t b = 0; b < count; ++b, x += w, y += w) {
            const __m128 xr = _mm_load_ps(x), xi = _mm_load_ps(x + 4);
            const __m128 yr = _mm_load_ps(y), yi = _mm_load_ps(y + 4);
            re = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(xr, yr), re), _mm_mul_ps(yi, xi));
            im = _mm_add_ps(_mm_mul_ps(yr, xi), _mm_add_ps(_mm_mul_ps(xr, yi), im));
        }
        _mm_store_ps(out + i, re);
        _mm_store_ps(out + i + 4, im);
    }
}

// count must be at least 1, since block 0 is always read and count - 1 is unsigned. Widths that
// are not a multiple of 16, and processors without AVX, take the two-call route at the end. For w
// of at least 8 the work counter gets the same total either way: 1 + (count - 1) there, count on
// the fast paths.
void complexMultiplySum(float* out, const float* X, const float* Y, std::size_t w, std::size_t count)
{
    // One pass: the first block's loads need not be done before the others' start.
    if (w == 128 && g_path == VectorPath::avx512) {
        KESTROVAN_COUNT_PRODUCTS(count);
        complexMultiplySum128(out, X, Y, count);
        return;
    }
    if (w % 16 == 0 && g_path >= VectorPath::avx) {
        KESTROVAN_COUNT_PRODUCTS(count);
        complexMultiplySumAvx(out, X, Y, w, count);
        return;
    }
    complexMultiply(out, X, Y, w);
    complexMultiplyAccumulate(out, X + w, Y + w, w, count - 1);
}

// Each result is the block at distance minus the block at the base pointer. distance is signed, so
// the other block may lie before the base.
void blockDifferences(float* d1, const float* a1, float* d2, const float* a2,
                      std::ptrdiff_t distance, std::size_t w)
{
    for (std::size_t i = 0; i + 4 <= w; i += 4) {
        _mm_store_ps(d1 + i, _mm_sub_ps(_mm_load_ps(a1 + distance + i), _mm_load_ps(a1 + i)));
        _mm_store_ps(d2 + i, _mm_sub_ps(_mm_load_ps(a2 + distance + i), _mm_load_ps(a2 + i)));
    }
}

void blockDifference(float* out, const float* prefetch, const float* a, const float* b,
                     std::size_t n)
{
    for (std::size_t i = 0; i + 16 <= n; i += 16) {
        _mm_prefetch(reinterpret_cast<const char*>(prefetch + i + 64), _MM_HINT_T0);
        for (std::size_t j = i; j < i + 16; j += 4)
            _mm_store_ps(out + j, _mm_sub_ps(_mm_load_ps(a + j), _mm_load_ps(b + j)));
    }
}

void blockDifferenceAt(float* out, const float* a, std::ptrdiff_t distance, std::size_t n)
{
    for (std::size_t i = 0; i + 4 <= n; i += 4)
        _mm_store_ps(out + i, _mm_sub_ps(_mm_load_ps(a + distance + i), _mm_load_ps(a + i)));
}

// Adds q[0] to out first and q[1] second. The order shows in the result: with out = 1e8, q[0] =
// -1e8 and q[1] = 1 this gives 1, while adding q[0] + q[1] first would round the 1 away and give
// 0.
void addTwo(float* out, const float* q, std::size_t w)
{
    for (std::size_t i = 0; i + 4 <= w; i += 4)
        _mm_store_ps(out + i, _mm_add_ps(_mm_add_ps(_mm_load_ps(out + i), _mm_load_ps(q + i)),
                                         _mm_load_ps(q + w + i)));
}

void addFirstAndThird(float* out, const float* q, std::size_t w)
{
    for (std::size_t i = 0; i + 4 <= w; i += 4)
        _mm_store_ps(out + i, _mm_add_ps(_mm_add_ps(_mm_load_ps(out + i), _mm_load_ps(q + i)),
                                         _mm_load_ps(q + 2 * w + i)));
}

// Unlike addTwo, the last two blocks are summed with each other first, which is the grouping
// addThreeAndFold also uses.
void addThree(float* out, const float* q, std::size_t w)
{
    for (std::size_t i = 0; i + 4 <= w; i += 4) {
        const __m128 c = _mm_add_ps(_mm_load_ps(q + 2 * w + i), _mm_load_ps(q + w + i));
        _mm_store_ps(out + i,
                     _mm_add_ps(_mm_add_ps(_mm_load_ps(out + i), _mm_load_ps(q + i)), c));
    }
}

// Does what addThree does and leaves q[1] + q[2] in q[1] for the caller; q[0] and q[2] stay as
// they were. With out = 1 and q = 2, 3, 4, q[1] becomes 7 and out becomes 10.
void addThreeAndFold(float* out, float* q, std::size_t w)
{
    for (std::size_t i = 0; i + 4 <= w; i += 4) {
        const __m128 c = _mm_add_ps(_mm_load_ps(q + 2 * w + i), _mm_load_ps(q + w + i));
        _mm_store_ps(q + w + i, c);
        _mm_store_ps(out + i,
                     _mm_add_ps(_mm_add_ps(_mm_load_ps(out + i), _mm_load_ps(q + i)), c));
    }
}

void scale(float* a, float* b, std::size_t n, float x)
{
    const __m128 s = _mm_set1_ps(x);
    for (std::size_t i = 0; i + 4 <= n; i += 4) {
        _mm_store_ps(a + i, _mm_mul_ps(_mm_load_ps(a + i), s));
        // b is optional; with null only a is scaled.
        if (b)
            _mm_store_ps(b + i, _mm_mul_ps(_mm_load_ps(b + i), s));
    }
}

// Multiplies and then adds as two separately rounded steps, matching the scalar version; a fused
// instruction would round once and could differ in the last bit.
void scaledAdd(float* out, const float* a, std::size_t n, float x)
{
    const __m128 s = _mm_set1_ps(x);
    for (std::size_t i = 0; i + 4 <= n; i += 4)
        _mm_store_ps(out + i, _mm_add_ps(_mm_load_ps(out + i), _mm_mul_ps(_mm_load_ps(a + i), s)));
}

namespace reference {

// g steps over the 8-float groups and l over the four bins inside one, with the imaginary part
// four floats after the real part. The inputs are copied to locals before out is written, so out
// may equal X or Y here too.
void complexMultiply(float* out, const float* X, const float* Y, std::size_t w)
{
    for (std::size_t g = 0; g + 8 <= w; g += 8)
        for (std::size_t l = 0; l < 4; ++l) {
            const float xr = X[g + l], xi = X[g + 4 + l], yr = Y[g + l], yi = Y[g + 4 + l];
            out[g + l] = yr * xr - yi * xi;
            out[g + 4 + l] = xr * yi + yr * xi;
        }
}

void complexMultiplyAccumulate(float* out, const float* X, const float* Y, std::size_t w,
                               std::size_t count)
{
    if (w < 8)
        return;
    // Blocks form the outer loop here and the inner one in the vector kernel. Each bin still
    // receives its products in block order, so the rounding is the same.
    for (std::size_t b = 0; b < count; ++b)
        for (std::size_t g = 0; g + 8 <= w; g += 8)
            for (std::size_t l = 0; l < 4; ++l) {
                const std::size_t r = b * w + g + l;
                const float xr = X[r], xi = X[r + 4], yr = Y[r], yi = Y[r + 4];
                out[g + l] = (xr * yr + out[g + l]) - yi * xi;
                out[g + 4 + l] = yr * xi + (xr * yi + out[g + 4 + l]);
            }
}

void complexMultiplySum(float* out, const float* X, const float* Y, std::size_t w, std::size_t count)
{
    // Inside this namespace the unqualified names resolve to the scalar versions, so no vector
    // code is involved.
    complexMultiply(out, X, Y, w);
    complexMultiplyAccumulate(out, X + w, Y + w, w, count - 1);
}

void blockDifferences(float* d1, const float* a1, float* d2, const float* a2,
                      std::ptrdiff_t distance, std::size_t w)
{
    // Runs over all w floats, which agrees with the vector kernel only because w is a whole number
    // of 4-float vectors.
    for (std::size_t i = 0; i < w; ++i) {
        d1[i] = a1[distance + static_cast<std::ptrdiff_t>(i)] - a1[i];
        d2[i] = a2[distance + static_cast<std::ptrdiff_t>(i)] - a2[i];
    }
}

void blockDifference(float* out, const float*, const float* a, const float* b, std::size_t n)
{
    // Rounds n down to a multiple of 16 as the vector kernel does: for n = 40 both write 32 floats
    // and leave the last 8 of out alone.
    for (std::size_t i = 0; i < n / 16 * 16; ++i)
        out[i] = a[i] - b[i];
}

void blockDifferenceAt(float* out, const float* a, std::ptrdiff_t distance, std::size_t n)
{
    for (std::size_t i = 0; i < n / 4 * 4; ++i)
        out[i] = a[distance + static_cast<std::ptrdiff_t>(i)] - a[i];
}

void addTwo(float* out, const float* q, std::size_t w)
{
    for (std::size_t i = 0; i < w; ++i)
        out[i] = (out[i] + q[i]) + q[w + i];
}

void addFirstAndThird(float* out, const float* q, std::size_t w)
{
    for (std::size_t i = 0; i < w; ++i)
        out[i] = (out[i] + q[i]) + q[2 * w + i];
}

void addThree(float* out, const float* q, std::size_t w)
{
    for (std::size_t i = 0; i < w; ++i)
        out[i] = (out[i] + q[i]) + (q[2 * w + i] + q[w + i]);
}

void addThreeAndFold(float* out, float* q, std::size_t w)
{
    for (std::size_t i = 0; i < w; ++i) {
        // The fold has to come first, because the next line reads the folded value from q[w + i].
        q[w + i] = q[2 * w + i] + q[w + i];
        out[i] = (out[i] + q[i]) + q[w + i];
    }
}

void scale(float* a, float* b, std::size_t n, float x)
{
    for (std::size_t i = 0; i < n / 4 * 4; ++i) {
        a[i] *= x;
        if (b)
            b[i] *= x;
    }
}

void scaledAdd(float* out, const float* a, std::size_t n, float x)
{
    for (std::size_t i = 0; i < n / 4 * 4; ++i)
        out[i] += a[i] * x;
}

} // namespace reference
} // namespace kestrovan::convolution
