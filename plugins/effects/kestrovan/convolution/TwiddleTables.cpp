/*
 * Computes cosine and sine tables and uses them for the outer radix-4 pass of a long transform,
 * forward and inverse, one slice of indices per call. The forward entries share one path, where a
 * template flag drops the imaginary input, and the passes run the same butterfly on four lanes or
 * on one. The tables do not change after construction and a pass records nothing, so slices may
 * run in any order. A whole block is ready only when each of its slices has run.
 */
#include "convolution/TwiddleTables.h"

#include "convolution/WorkCounter.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace kestrovan::convolution {

namespace {

// count values e^(-i angle k) as count cosines then count sines, in double then rounded.
AlignedFloatsPtr rotations(std::size_t count, double angle, std::size_t alignment)
{
    AlignedFloatsPtr t = makeAlignedFloats(2 * count, alignment);
    for (std::size_t k = 0; k < count; ++k) {
        // The minus sign ends up in the stored sines, so a plain complex product applies the
        // rotation and a product with the conjugate undoes it. Taking each angle from k, not from
        // the previous entry, keeps rounding errors from adding up along the table.
        const double a = -angle * static_cast<double>(k);
        t[k] = static_cast<float>(std::cos(a));
        t[count + k] = static_cast<float>(std::sin(a));
    }
    return t;
}

} // namespace

// size must be a multiple of 8 and slices a divisor of size / 8, or the last indices of each
// quarter fall in no slice. With size 2048 and 8 slices a quarter has 256 values, and slice 3
// covers 96..127 of each.
OddTwistTables::OddTwistTables(std::size_t size, std::size_t slices, std::size_t alignment)
    : m_size(size), m_sliceLength(size / 8 / slices), m_slices(slices)
{
    const double pi = std::numbers::pi;
    m_w0 = rotations(size / 2, pi / static_cast<double>(size), alignment);
    m_w1 = rotations(size / 8, 2.0 * pi / static_cast<double>(size / 2), alignment);
    m_w2 = rotations(size / 8, 2.0 * pi / static_cast<double>(size / 4), alignment);
}

void OddTwistTables::forwardPassReal(float* outRe, float* outIm, const float* in,
                                     std::size_t slice) const
{
    // The null imaginary input selects the real branch, which never reads it.
    forwardPassConjugate(outRe, outIm, in, nullptr, slice);
}

namespace {

// The passes take four neighbouring indices at a time and the rest one by one: the same
// operations on every lane, so the same results either way.
typedef float Float4 __attribute__((vector_size(16)));

// Copying through memcpy asks for no 16-byte alignment, so a slice may start at any index; V =
// float gives the one-lane case.
template <class V>
V load(const float* p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class V>
void store(float* p, V v)
{
    std::memcpy(p, &v, sizeof v);
}

struct Twist {
    std::size_t Q;
    const float *c0, *s0, *c1, *s1, *c2, *s2;
};

// One butterfly on index i of all four quarters. Every input is loaded before the first store, so
// a pass may write over its own input.
template <class V, bool Real>
void forwardAt(const Twist& t, float* outRe, float* outIm, const float* inRe, const float* inIm, std::size_t i)
{
    const std::size_t Q = t.Q;
    V zr[4], zi[4];
    for (std::size_t q = 0; q < 4; ++q) {
        const std::size_t n = i + q * Q;
        // conj(x) W0 for x = re + i im; a real input has im = 0.
        const V xr = load<V>(inRe + n), xi = Real ? V{} : -load<V>(inIm + n);
        zr[q] = xr * load<V>(t.c0 + n) - xi * load<V>(t.s0 + n);
        zi[q] = xr * load<V>(t.s0 + n) + xi * load<V>(t.c0 + n);
    }
    const V aR = zr[0] + zr[2], aI = zi[0] + zi[2]; // z0 + z2
    const V bR = zr[1] + zr[3], bI = zi[1] + zi[3]; // z1 + z3
    const V dR = zr[0] - zr[2], dI = zi[0] - zi[2]; // z0 - z2
    const V eR = zr[1] - zr[3], eI = zi[1] - zi[3]; // z1 - z3
    const V c1 = load<V>(t.c1 + i), s1 = load<V>(t.s1 + i), c2 = load<V>(t.c2 + i), s2 = load<V>(t.s2 + i);
    store(outRe + i, aR + bR);
    store(outIm + i, aI + bI);
    const V tR = aR - bR, tI = aI - bI;
    store(outRe + i + Q, tR * c2 - tI * s2);
    store(outIm + i + Q, tR * s2 + tI * c2);
    // (z0 - z2) -+ i (z1 - z3)
    const V uR = dR + eI, uI = dI - eR;
    const V vR = dR - eI, vI = dI + eR;
    // The last two quarters take W1 and its conjugate instead of W1 and its cube. One table serves
    // both, but the last quarter then yields bins 4k - 1, not 4k + 3, which later stages must
    // allow for.
    store(outRe + i + 2 * Q, uR * c1 - uI * s1);
    store(outIm + i + 2 * Q, uR * s1 + uI * c1);
    store(outRe + i + 3 * Q, vR * c1 + vI * s1);
    store(outIm + i + 3 * Q, vI * c1 - vR * s1);
}

// Undoes forwardAt without scaling: each X_q comes out as four times z_q, so the factor 4 has to
// be removed elsewhere. Run directly on the result of forwardPassConjugate, it returns 4 * inIm,
// apart from rounding.
template <class V>
void inverseAt(const Twist& t, float* out, const float* inRe, const float* inIm, std::size_t i)
{
    const std::size_t Q = t.Q;
    const V c1 = load<V>(t.c1 + i), s1 = load<V>(t.s1 + i), c2 = load<V>(t.c2 + i), s2 = load<V>(t.s2 + i);
    const V z0R = load<V>(inRe + i), z0I = load<V>(inIm + i);
    const V r1 = load<V>(inRe + i + Q), i1 = load<V>(inIm + i + Q);
    const V r2 = load<V>(inRe + i + 2 * Q), i2 = load<V>(inIm + i + 2 * Q);
    const V r3 = load<V>(inRe + i + 3 * Q), i3 = load<V>(inIm + i + 3 * Q);
    // Z1 = in[i+Q] conj W2, Z2 = in[i+2Q] conj W1, Z3 = in[i+3Q] W1.
    const V z1R = r1 * c2 + i1 * s2;
    const V z1I = i1 * c2 - r1 * s2;
    const V z2R = r2 * c1 + i2 * s1;
    const V z2I = i2 * c1 - r2 * s1;
    const V z3R = r3 * c1 - i3 * s1;
    const V z3I = r3 * s1 + i3 * c1;
    const V pR = z0R + z1R, pI = z0I + z1I, mR = z0R - z1R, mI = z0I - z1I;
    const V sR = z2R + z3R, sI = z2I + z3I, dR = z2R - z3R, dI = z2I - z3I;
    const V xR[4] = {pR + sR, mR - dI, pR - sR, mR + dI};
    const V xI[4] = {pI + sI, mI + dR, pI - sI, mI - dR};
    for (std::size_t q = 0; q < 4; ++q) {
        const std::size_t n = i + q * Q;
        store(out + n, xR[q] * load<V>(t.s0 + n) - xI[q] * load<V>(t.c0 + n));
    }
}

} // namespace

void OddTwistTables::forwardPassConjugate(float* outRe, float* outIm, const float* inRe,
                                          const float* inIm, std::size_t slice) const
{
    KESTROVAN_COUNT(forwardSlices, 1);
    const std::size_t Q = m_size / 8, H = m_size / 2;
    const Twist t{Q, m_w0.get(), m_w0.get() + H, m_w1.get(), m_w1.get() + Q, m_w2.get(), m_w2.get() + Q};
    const std::size_t first = slice * m_sliceLength, last = first + m_sliceLength;
    std::size_t i = first;
    if (inIm) {
        // Groups of four stop at the slice's end, so no call touches a neighbour's indices; a
        // slice of 2 runs only the single-lane loop.
        for (; i + 4 <= last; i += 4)
            forwardAt<Float4, false>(t, outRe, outIm, inRe, inIm, i);
        for (; i < last; ++i)
            forwardAt<float, false>(t, outRe, outIm, inRe, inIm, i);
    } else {
        for (; i + 4 <= last; i += 4)
            forwardAt<Float4, true>(t, outRe, outIm, inRe, inIm, i);
        for (; i < last; ++i)
            forwardAt<float, true>(t, outRe, outIm, inRe, inIm, i);
    }
}

void OddTwistTables::inversePassReal(float* out, const float* inRe, const float* inIm,
                                     std::size_t slice) const
{
    KESTROVAN_COUNT(inverseSlices, 1);
    const std::size_t Q = m_size / 8, H = m_size / 2;
    const Twist t{Q, m_w0.get(), m_w0.get() + H, m_w1.get(), m_w1.get() + Q, m_w2.get(), m_w2.get() + Q};
    const std::size_t first = slice * m_sliceLength, last = first + m_sliceLength;
    std::size_t i = first;
    for (; i + 4 <= last; i += 4)
        inverseAt<Float4>(t, out, inRe, inIm, i);
    for (; i < last; ++i)
        inverseAt<float>(t, out, inRe, inIm, i);
}

RadixFourTwiddles::RadixFourTwiddles(std::size_t n, std::size_t alignment) : m_n(n)
{
    const double pi = std::numbers::pi;
    // Entry k of the second table is the square of entry k of the first: at k = n / 8 they stand
    // at -45 and -90 degrees.
    m_a = rotations(n / 4, 2.0 * pi / static_cast<double>(n), alignment);
    m_b = rotations(n / 4, 2.0 * pi / static_cast<double>(n / 2), alignment);
}

} // namespace kestrovan::convolution
