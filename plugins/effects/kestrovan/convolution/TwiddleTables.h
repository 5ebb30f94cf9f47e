#pragma once
// Twiddle tables of the long masters' tail transform, built once per master and only read
// afterwards, so both channels share them.
//
// OddTwistTables (size A, S slices) serve the outer radix-4 pass of a 1024-point complex
// transform (A = 2048) of a block pre-twisted by the half-sample shift W0[n] = e^(-i pi n/A):
//   W0[n] = e^(-i pi n / A),      n < A/2
//   W1[n] = e^(-2 pi i n / (A/2)), n < A/8
//   W2[n] = e^(-2 pi i n / (A/4)), n < A/8
// A block of A/2 values is four quarters of Q = A/8; slice s covers indices sK..sK+K-1 of each
// quarter, K = Q / S, so S calls make one pass and can run in S different audio blocks.
// Complex arrays are split: real parts in one array, imaginary parts in another.

#include "convolution/Aligned.h"

#include <cstddef>

namespace kestrovan::convolution {

class OddTwistTables {
public:
    // Throws std::bad_alloc (nothing leaks).
    OddTwistTables(std::size_t size, std::size_t slices, std::size_t alignment);

    // out quarters: 0 sum, 1 (z0-z1+z2-z3) W2, 2 ((z0-z2) - i(z1-z3)) W1, 3 ((z0-z2) + i(z1-z3)) conj W1,
    // z_q = in[i + qQ] W0[i + qQ] for a real input.
    void forwardPassReal(float* outRe, float* outIm, const float* in, std::size_t slice) const;
    // The same with z_q = conj(in[i + qQ]) W0[i + qQ] for a complex input.
    void forwardPassConjugate(float* outRe, float* outIm, const float* inRe, const float* inIm,
                              std::size_t slice) const;
    // The matching last inverse stage and the post-twist to real samples:
    // out[i + qQ] = -Im(X_q conj W0[i + qQ]).
    void inversePassReal(float* out, const float* inRe, const float* inIm, std::size_t slice) const;

    std::size_t size() const { return m_size; }
    std::size_t sliceLength() const { return m_sliceLength; }
    std::size_t slices() const { return m_slices; }
    const float* w0() const { return m_w0.get(); } // A/2 cosines, then A/2 sines
    const float* w1() const { return m_w1.get(); } // A/8 cosines, then A/8 sines
    const float* w2() const { return m_w2.get(); }

private:
    AlignedFloatsPtr m_w0;
    AlignedFloatsPtr m_w1;
    AlignedFloatsPtr m_w2;
    std::size_t m_size;
    std::size_t m_sliceLength;
    std::size_t m_slices;
};

// Twiddles of a radix-4 step inside an N-point transform: table A = e^(-2 pi i k / N) and
// table B = e^(-2 pi i k / (N/2)), k < N/4, each N/4 cosines then N/4 sines.
class RadixFourTwiddles {
public:
    RadixFourTwiddles(std::size_t n, std::size_t alignment); // throws std::bad_alloc
    const float* a() const { return m_a.get(); }
    const float* b() const { return m_b.get(); }
    std::size_t size() const { return m_n; }

private:
    AlignedFloatsPtr m_a;
    AlignedFloatsPtr m_b;
    std::size_t m_n;
};

} // namespace kestrovan::convolution
