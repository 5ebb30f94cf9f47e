#pragma once
// Fixed-size odd real transforms for the short partitions: N = 2B samples onto B bins,
// Z[m] = sum_n x[n] e^(-i pi n (4m+1) / N), in 4-bin blocks. Each class has
//   forwardFull: all N samples, double-precision sums, normalisation applied (filters);
//   forwardHalf: B samples with the rest zero, 4-wide single precision (every block);
//   inverseHalf: the B output samples a convolver keeps.
// For every class: inverseHalf(forwardHalf(x) (.) forwardFull(h))[n] = sum_{k<B} x[k] h[n+B-k].
// Bin order and per-bin factors differ between classes: never mix their spectra.
// Objects are immutable after construction and may serve several threads at once.


#include "convolution/Aligned.h"

#include <cstddef>

namespace kestrovan::fourier {

// B = 4, natural order. forwardFull bin m = Z[m]/4; forwardHalf bin m = Z[m];
// inverseHalf gives samples 4..7 of the unscaled inverse.
class RealOdd4 {
public:
    RealOdd4();
    virtual ~RealOdd4() = default;
    RealOdd4(const RealOdd4&) = delete;
    RealOdd4& operator=(const RealOdd4&) = delete;

    void forwardFull(float* out, const float* in) const;
    void forwardHalf(float* out, const float* in) const;
    void forwardHalfBlocks(float* out, const float* in, std::size_t count) const;
    void inverseHalf(float* out, const float* in) const;
    void inverseHalfBlocks(float* out, const float* in, std::size_t count) const;

private:
    convolution::AlignedFloatsPtr m_table; // pre-twiddle cos/-sin, inverse rows, then exact angles
};

// B = 8, natural order. forwardFull bin m = i Z[m]/8 (note the factor i); forwardHalf bin
// m = Z[m]; inverseHalf gives samples 0..7 of the unscaled inverse.
class RealOdd8 {
public:
    RealOdd8();
    virtual ~RealOdd8() = default;
    RealOdd8(const RealOdd8&) = delete;
    RealOdd8& operator=(const RealOdd8&) = delete;

    void forwardFull(float* out, const float* in) const;
    void forwardHalf(float* out, const float* in) const;
    void inverseHalf(float* out, const float* in) const;

private:
    convolution::AlignedFloatsPtr m_table;
};

// B = 32, bins in the order kRealOdd32Order. forwardFull position b = Z[m_b]/32;
// forwardHalf position b = Z[m_b] e^(+i pi 4 f(m_b) / 64), f(m) = 4m+1 (sample 4 as origin);
// inverseHalf y[n] = Re(sum_b Y[b] e^(+i pi (n+28) f(m_b) / 64)), n < 32. forwardHalf wants a
// 16-byte aligned input.
class RealOdd32 {
public:
    RealOdd32();
    virtual ~RealOdd32() = default;
    RealOdd32(const RealOdd32&) = delete;
    RealOdd32& operator=(const RealOdd32&) = delete;

    void forwardFull(float* out, const float* in) const;
    void forwardHalf(float* out, const float* in) const;
    void inverseHalf(float* out, const float* in) const;

private:
    convolution::AlignedFloatsPtr m_table;
};

// m_b for b = 0..31: m_{16+j} is the 5-bit reversal of j, m_j = m_{16+j} - 1 mod 32.
extern const int kRealOdd32Order[32];

} // namespace kestrovan::fourier
