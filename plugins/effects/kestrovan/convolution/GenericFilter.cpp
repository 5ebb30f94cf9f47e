/*
 * Sums input spectra against partition spectra, either directly or by splitting the partitions
 * into thirds and trading spectrum products for additions. planPartitions chooses how many
 * three-way levels to stack, and makeGenericFilter builds them recursively down to a direct
 * filter. X runs upwards from the lap's first block while Y points at partition 0 and runs
 * downwards. The three-way filters reuse products and differences stored at earlier steps, so k
 * must go through 0..P-1 in order, lap after lap.
 */
#include "convolution/GenericFilter.h"

#include "convolution/Aligned.h"
#include "convolution/Kernels.h"

#include <cstring>
#include <new>

namespace kestrovan::convolution {

// A class operator new that can throw must not return null, so the allocator's null becomes
// std::bad_alloc. The matching delete below has to use alignedFree.
void* GenericFilter::operator new(std::size_t bytes)
{
    void* p = alignedAllocDefault(bytes);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void GenericFilter::operator delete(void* p) { alignedFree(p); }

// ---- FilterDirect ----

FilterDirect::FilterDirect(std::size_t T, std::size_t w)
    : GenericFilter(w), m_P(T / w)
{
}

void FilterDirect::currentLapSum(float* out, const float* X, const float* Y, std::size_t k)
{
    const std::ptrdiff_t w = static_cast<std::ptrdiff_t>(m_w);
    const std::ptrdiff_t kk = static_cast<std::ptrdiff_t>(k);
    // Starting k partitions down lets both pointers move upwards together: for k = 2 the products
    // are X[0]Y[-2], X[1]Y[-1] and X[2]Y[0].
    complexMultiplySum(out, X, Y - kk * w, m_w, k + 1);
}

void FilterDirect::previousLapSum(float* out, const float* X, const float* Y, std::size_t k)
{
    // At the lap's last step no earlier block is within reach, but the output must still be
    // written.
    if (k + 1 >= m_P) {
        std::memset(out, 0, m_w * sizeof(float));
        return;
    }
    const std::ptrdiff_t w = static_cast<std::ptrdiff_t>(m_w);
    const std::ptrdiff_t kk = static_cast<std::ptrdiff_t>(k);
    const std::ptrdiff_t P = static_cast<std::ptrdiff_t>(m_P);
    // These are the slots after k, not yet overwritten by the current lap. With P = 4 and k = 1,
    // X[2] meets partition 3 and X[3] partition 2.
    complexMultiplySum(out, X + (kk + 1) * w, Y + (1 - P) * w, m_w, m_P - k - 1);
}

void FilterDirect::fullSum(float* out, const float* X, const float* Y, const float* R,
                           const float* S, std::size_t k)
{
    currentLapSum(out, X, Y, k);
    if (k + 1 < m_P) {
        const std::ptrdiff_t w = static_cast<std::ptrdiff_t>(m_w);
        const std::ptrdiff_t kk = static_cast<std::ptrdiff_t>(k);
        const std::ptrdiff_t P = static_cast<std::ptrdiff_t>(m_P);
        // R and S need not equal X and Y: the three-way filter passes different thirds here to
        // join two partial sums in one call.
        complexMultiplyAccumulate(out, R + (kk + 1) * w, S + (1 - P) * w, m_w, m_P - k - 1);
    }
}

// ---- Filter3 and Filter3Vardecay ----

Filter3Base::Filter3Base(std::size_t T, std::size_t w, const std::uint64_t* plan,
                         std::size_t alignment, bool vardecay)
    : GenericFilter(w), m_third(T / 3), m_Q(T / (3 * w)), m_perK(vardecay ? 4 : 3),
      m_vardecay(vardecay)
{
    try {
        m_a = makeGenericFilter(m_third, w, plan, alignment);
        m_b = makeGenericFilter(m_third, w, plan, alignment);
        if (!m_a || !m_b)
            throw std::bad_alloc();
        const std::size_t cacheFloats = m_perK * m_Q * w;
        const std::size_t total = 2 * m_third + cacheFloats;
        m_scratch = alignedFloats(total, alignment);
        std::memset(m_scratch, 0, total * sizeof(float));
        // The scratch holds Q blocks of DX, then Q blocks of DY, then the caches. DY's origin is
        // its last block, so it runs downwards like the coefficients and can be handed to A as Y.
        m_dyOrigin = m_scratch + 2 * m_third - w;
        m_cache = m_scratch + 2 * m_third;
    } catch (...) {
        // The destructor does not run for a constructor that throws, so whatever was already built
        // is released here; this relies on the three pointers starting out null.
        delete m_a;
        delete m_b;
        alignedFree(m_scratch);
        throw;
    }
}

Filter3Base::~Filter3Base()
{
    delete m_a;
    delete m_b;
    alignedFree(m_scratch);
}

// DX[j] = xLow[d] - xLow[0] and DY[-j] = yLow[d] - yLow[0], d blocks apart.
void Filter3Base::differences(std::size_t j, const float* xLow, const float* yLow, std::ptrdiff_t d)
{
    const std::ptrdiff_t jj = static_cast<std::ptrdiff_t>(j);
    blockDifferences(block(m_scratch, jj), xLow, block(m_dyOrigin, -jj), yLow,
                     d * static_cast<std::ptrdiff_t>(m_w), m_w);
}

// A's full sum over the difference rings.
void Filter3Base::differenceSum(float* out, std::size_t k)
{
    m_a->fullSum(out, m_scratch, m_dyOrigin, m_scratch, m_dyOrigin, k);
}

// Middle third, shared by the current-lap and the full sum: B's sum into cache 3k'+1 and
// the differences of this lap's first two thirds.
void Filter3Base::middleThird(const float* X, const float* Y, std::size_t k1)
{
    const std::ptrdiff_t Q = static_cast<std::ptrdiff_t>(m_Q);
    const std::ptrdiff_t j = static_cast<std::ptrdiff_t>(k1);
    m_b->fullSum(cache(k1, 1), block(X, Q), block(Y, -Q), X, Y, k1);
    differences(k1, block(X, j), block(Y, -j - Q), Q);
}

// Last third, the same for the current-lap and the full sum.
void Filter3Base::lastThird(float* out, const float* X, const float* Y, std::size_t k2)
{
    const std::ptrdiff_t Q = static_cast<std::ptrdiff_t>(m_Q);
    const std::ptrdiff_t j = static_cast<std::ptrdiff_t>(k2);
    // B's sum joins X third 2 with Y third 2 and, for the blocks after k2, X third 1 with Y third
    // 1. A's difference products contain these with a minus sign, and the caches add them back.
    m_b->fullSum(cache(k2, 2), block(X, 2 * Q), block(Y, -2 * Q), block(X, Q), block(Y, -Q), k2);
    differences(k2, block(X, j), block(Y, -j - 2 * Q), 2 * Q);
    differenceSum(out, k2);
    // The fold leaves caches 1 and 2 summed in cache 1, while cache 2 itself stays intact. The
    // next lap's first third needs that sum, its middle third cache 2 alone.
    addThreeAndFold(out, cache(k2, 0), m_w);
}

void Filter3Base::currentLapSum(float* out, const float* X, const float* Y, std::size_t k)
{
    if (k < m_Q) {
        m_b->currentLapSum(cache(k, 0), X, Y, k);
        std::memcpy(out, cache(k, 0), m_w * sizeof(float));
    } else if (k < 2 * m_Q) {
        const std::size_t k1 = k - m_Q;
        middleThird(X, Y, k1);
        m_a->currentLapSum(out, m_scratch, m_dyOrigin, k1);
        // Cache 0 was written Q steps earlier and cache 1 just now. Their sum cancels the unwanted
        // terms of (X1 - X0)(Y0 - Y1), leaving X1 Y0 + X0 Y1.
        addTwo(out, cache(k1, 0), m_w);
    } else {
        lastThird(out, X, Y, k - 2 * m_Q);
    }
}

void Filter3Base::previousLapSum(float* out, const float* X, const float* Y, std::size_t k)
{
    const std::ptrdiff_t Q = static_cast<std::ptrdiff_t>(m_Q);
    const std::ptrdiff_t kk = static_cast<std::ptrdiff_t>(k);
    if (k < m_Q) {
        // The plain filter reuses cache 0, which destroys the current lap's product at this k. The
        // variable-decay filter writes cache 3 instead, so one object can serve both laps.
        float* kept = m_vardecay ? cache(k, 3) : cache(k, 0);
        m_b->previousLapSum(kept, block(X, 2 * Q), block(Y, -2 * Q), k);
        differences(k, block(X, Q + kk), block(Y, -kk - 2 * Q), Q);
        differenceSum(out, k);
        if (m_vardecay)
            addFirstAndThird(out, cache(k, 1), m_w);
        else
            addTwo(out, cache(k, 0), m_w);
    } else if (k < 2 * m_Q) {
        const std::size_t k1 = k - m_Q;
        m_a->previousLapSum(out, m_scratch, m_dyOrigin, k1);
        if (m_vardecay)
            addTwo(out, cache(k1, 2), m_w);
        else
            addFirstAndThird(out, cache(k1, 0), m_w);
    } else {
        // Only the last third of the old lap times the last third of the partitions still reaches
        // this far, and that product was kept Q * 2 steps earlier.
        std::memcpy(out, cache(k - 2 * m_Q, m_vardecay ? 3 : 0), m_w * sizeof(float));
    }
}

void Filter3Base::fullSum(float* out, const float* X, const float* Y, const float* R,
                          const float* S, std::size_t k)
{
    const std::ptrdiff_t Q = static_cast<std::ptrdiff_t>(m_Q);
    const std::ptrdiff_t kk = static_cast<std::ptrdiff_t>(k);
    if (k < m_Q) {
        m_b->fullSum(cache(k, 0), X, Y, block(R, 2 * Q), block(S, -2 * Q), k);
        differences(k, block(R, Q + kk), block(S, -kk - 2 * Q), Q);
        differenceSum(out, k);
        addTwo(out, cache(k, 0), m_w);
    } else if (k < 2 * m_Q) {
        const std::size_t k1 = k - m_Q;
        middleThird(X, Y, k1);
        differenceSum(out, k1);
        // Cache 2 still dates from the previous lap's last third here; lastThird replaces it Q
        // steps later.
        addThree(out, cache(k1, 0), m_w);
    } else {
        lastThird(out, X, Y, k - 2 * m_Q);
    }
}

// Each three-way level consumes one plan entry and passes the rest on, so a plan must end with
// kPlanDirect. An unknown code yields null, which callers have to check.
GenericFilter* makeGenericFilter(std::size_t T, std::size_t w, const std::uint64_t* plan,
                                 std::size_t alignment)
{
    switch (plan[0]) {
    case kPlanThree:
        return new Filter3(T, w, plan + 1, alignment);
    case kPlanThreeVardecay:
        return new Filter3Vardecay(T, w, plan + 1, alignment);
    case kPlanDirect:
        return new FilterDirect(T, w);
    default:
        return nullptr;
    }
}

void planPartitions(std::size_t* partitions, std::vector<std::uint64_t>* plan, std::size_t L,
                    std::size_t B, bool directOnly, bool mode, bool vardecay)
{
    const std::size_t nlo = mode ? 9 : 8;
    const std::size_t nmax = mode ? 31 : 28;
    const std::size_t extra = mode ? 34 : 31;
    plan->clear();
    if (directOnly || L <= nlo * B) {
        // The count is rounded up, so an L of 0 would give 0 partitions; Convolver passes at least
        // 1.
        plan->push_back(kPlanDirect);
        *partitions = L / B + (L % B ? 1 : 0);
        return;
    }
    auto total = [&](std::size_t n) {
        std::size_t t = n * B;
        while (t < L)
            t *= 3;
        return t;
    };
    std::size_t best = nlo;
    // The strict comparison keeps the smaller base on a tie. For 100 blocks of taps and mode
    // false, 12 wins: 12 * 3 * 3 = 108, giving two three-way levels over 12 direct partitions.
    for (std::size_t n = nlo + 1; n <= nmax; ++n)
        if (total(n) < total(best))
            best = n;
    std::size_t base = best * B;
    std::size_t sum = total(best);
    // The larger base is taken only when it covers L with strictly fewer partitions. At 93 blocks,
    // 31 * 3 = 93 beats 11 * 9 = 99 and saves a level.
    if (total(extra) < sum) {
        base = extra * B;
        sum = total(extra);
    }
    while (base < sum) {
        plan->push_back(vardecay ? kPlanThreeVardecay : kPlanThree);
        base *= 3;
    }
    plan->push_back(kPlanDirect);
    *partitions = sum / B;
}

} // namespace kestrovan::convolution
