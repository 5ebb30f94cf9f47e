#pragma once
// Sums of spectrum products for a frequency-domain delay line of P blocks of w floats.
// With X the input ring (block j = slot j) and Y the coefficient array seen from its last
// slot, for 0 <= k < P:
//   currentLapSum  C(X, Y, k)       = sum_{j=0..k}     X[j] (.) Y[j-k]
//   previousLapSum V(X, Y, k)       = sum_{j=k+1..P-1} X[j] (.) Y[j-k-P]   (0 at k = P-1)
//   fullSum        F(X, Y, R, S, k) = C(X, Y, k) + V(R, S, k)
// Filter3 computes the same sums Karatsuba-style on thirds, keeping differences and partial
// sums between calls, so within one lap k must run 0..P-1 in order with one kind of sum and
// the arrays must change only in the block the lap's new input occupies.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrovan::convolution {

class GenericFilter {
public:
    explicit GenericFilter(std::size_t w) : m_w(w) {}
    virtual ~GenericFilter() = default;
    GenericFilter(const GenericFilter&) = delete;
    GenericFilter& operator=(const GenericFilter&) = delete;

    virtual void currentLapSum(float* out, const float* X, const float* Y, std::size_t k) = 0;
    virtual void previousLapSum(float* out, const float* X, const float* Y, std::size_t k) = 0;
    virtual void fullSum(float* out, const float* X, const float* Y, const float* R,
                         const float* S, std::size_t k) = 0;

    std::size_t blockFloats() const { return m_w; }

    // Filters live in aligned blocks, as everything else the library builds.
    static void* operator new(std::size_t bytes);
    static void operator delete(void* p);

protected:
    std::size_t m_w;
};

class FilterDirect final : public GenericFilter {
public:
    FilterDirect(std::size_t T, std::size_t w);
    void currentLapSum(float* out, const float* X, const float* Y, std::size_t k) override;
    void previousLapSum(float* out, const float* X, const float* Y, std::size_t k) override;
    void fullSum(float* out, const float* X, const float* Y, const float* R, const float* S,
                 std::size_t k) override;

private:
    std::size_t m_P;
};

// Shared body of the two three-way filters; Vardecay keeps the previous-lap partial sums in
// a fourth cache block per k so that interleaved current and previous sums do not collide.
class Filter3Base : public GenericFilter {
public:
    ~Filter3Base() override;
    void currentLapSum(float* out, const float* X, const float* Y, std::size_t k) override;
    void previousLapSum(float* out, const float* X, const float* Y, std::size_t k) override;
    void fullSum(float* out, const float* X, const float* Y, const float* R, const float* S,
                 std::size_t k) override;

protected:
    Filter3Base(std::size_t T, std::size_t w, const std::uint64_t* plan, std::size_t alignment,
                bool vardecay);

private:
    float* block(float* base, std::ptrdiff_t j) const { return base + j * static_cast<std::ptrdiff_t>(m_w); }
    const float* block(const float* base, std::ptrdiff_t j) const
    {
        return base + j * static_cast<std::ptrdiff_t>(m_w);
    }
    float* cache(std::size_t k, std::size_t s) const { return m_cache + (m_perK * k + s) * m_w; }
    void differences(std::size_t j, const float* xLow, const float* yLow, std::ptrdiff_t d);
    void differenceSum(float* out, std::size_t k);
    void middleThird(const float* X, const float* Y, std::size_t k1);
    void lastThird(float* out, const float* X, const float* Y, std::size_t k2);

    GenericFilter* m_a = nullptr;
    GenericFilter* m_b = nullptr;
    float* m_scratch = nullptr;
    float* m_dyOrigin = nullptr;
    float* m_cache = nullptr;
    std::size_t m_third;
    std::size_t m_Q;
    std::size_t m_perK;
    bool m_vardecay;
};

class Filter3 final : public Filter3Base {
public:
    Filter3(std::size_t T, std::size_t w, const std::uint64_t* plan, std::size_t alignment)
        : Filter3Base(T, w, plan, alignment, false)
    {
    }
};

class Filter3Vardecay final : public Filter3Base {
public:
    Filter3Vardecay(std::size_t T, std::size_t w, const std::uint64_t* plan, std::size_t alignment)
        : Filter3Base(T, w, plan, alignment, true)
    {
    }
};

constexpr std::uint64_t kPlanDirect = 1;
constexpr std::uint64_t kPlanThree = 3;
constexpr std::uint64_t kPlanThreeVardecay = 10003;

// Null for an unknown plan code; std::bad_alloc when memory runs out.
GenericFilter* makeGenericFilter(std::size_t T, std::size_t w, const std::uint64_t* plan,
                                 std::size_t alignment);

// Picks P blocks of B samples covering L taps and the plan codes of the recursion.
void planPartitions(std::size_t* partitions, std::vector<std::uint64_t>* plan, std::size_t L,
                    std::size_t B, bool directOnly, bool mode, bool vardecay);

} // namespace kestrovan::convolution
