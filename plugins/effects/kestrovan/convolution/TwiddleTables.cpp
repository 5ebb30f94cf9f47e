#include "convolution/TwiddleTables.h"

#include "convolution/Kernels.h"
#include "convolution/WorkCounter.h"

#include <cmath>
#include <numbers>

namespace kestrovan::convolution {

namespace {

// count values e^(-i angle k) as count cosines then count sines, in double then rounded.
AlignedFloatsPtr rotations(std::size_t count, double angle, std::size_t alignment)
{
    AlignedFloatsPtr t = makeAlignedFloats(2 * count, alignment);
    for (std::size_t k = 0; k < count; ++k) {
        const double a = -angle * static_cast<double>(k);
        t[k] = static_cast<float>(std::cos(a));
        t[count + k] = static_cast<float>(std::sin(a));
    }
    return t;
}

} // namespace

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
    forwardPassConjugate(outRe, outIm, in, nullptr, slice);
}

KESTROVAN_ALSO_AVX void OddTwistTables::forwardPassConjugate(float* outRe, float* outIm, const float* inRe,
                                                             const float* inIm, std::size_t slice) const
{
    KESTROVAN_COUNT(forwardSlices, 1);
    const std::size_t Q = m_size / 8, H = m_size / 2;
    const float* c0 = m_w0.get();
    const float* s0 = c0 + H;
    const float* c1 = m_w1.get();
    const float* s1 = c1 + Q;
    const float* c2 = m_w2.get();
    const float* s2 = c2 + Q;
    const std::size_t first = slice * m_sliceLength, last = first + m_sliceLength;
    for (std::size_t i = first; i < last; ++i) {
        float zr[4], zi[4];
        for (std::size_t q = 0; q < 4; ++q) {
            const std::size_t n = i + q * Q;
            // conj(x) W0 for x = re + i im; a real input has im = 0.
            const float xr = inRe[n], xi = inIm ? -inIm[n] : 0.0f;
            zr[q] = xr * c0[n] - xi * s0[n];
            zi[q] = xr * s0[n] + xi * c0[n];
        }
        const float aR = zr[0] + zr[2], aI = zi[0] + zi[2]; // z0 + z2
        const float bR = zr[1] + zr[3], bI = zi[1] + zi[3]; // z1 + z3
        const float dR = zr[0] - zr[2], dI = zi[0] - zi[2]; // z0 - z2
        const float eR = zr[1] - zr[3], eI = zi[1] - zi[3]; // z1 - z3
        outRe[i] = aR + bR;
        outIm[i] = aI + bI;
        const float tR = aR - bR, tI = aI - bI;
        outRe[i + Q] = tR * c2[i] - tI * s2[i];
        outIm[i + Q] = tR * s2[i] + tI * c2[i];
        // (z0 - z2) -+ i (z1 - z3)
        const float uR = dR + eI, uI = dI - eR;
        const float vR = dR - eI, vI = dI + eR;
        outRe[i + 2 * Q] = uR * c1[i] - uI * s1[i];
        outIm[i + 2 * Q] = uR * s1[i] + uI * c1[i];
        outRe[i + 3 * Q] = vR * c1[i] + vI * s1[i];
        outIm[i + 3 * Q] = vI * c1[i] - vR * s1[i];
    }
}

KESTROVAN_ALSO_AVX void OddTwistTables::inversePassReal(float* out, const float* inRe, const float* inIm,
                                                        std::size_t slice) const
{
    KESTROVAN_COUNT(inverseSlices, 1);
    const std::size_t Q = m_size / 8, H = m_size / 2;
    const float* c0 = m_w0.get();
    const float* s0 = c0 + H;
    const float* c1 = m_w1.get();
    const float* s1 = c1 + Q;
    const float* c2 = m_w2.get();
    const float* s2 = c2 + Q;
    const std::size_t first = slice * m_sliceLength, last = first + m_sliceLength;
    for (std::size_t i = first; i < last; ++i) {
        const float z0R = inRe[i], z0I = inIm[i];
        // Z1 = in[i+Q] conj W2, Z2 = in[i+2Q] conj W1, Z3 = in[i+3Q] W1.
        const float z1R = inRe[i + Q] * c2[i] + inIm[i + Q] * s2[i];
        const float z1I = inIm[i + Q] * c2[i] - inRe[i + Q] * s2[i];
        const float z2R = inRe[i + 2 * Q] * c1[i] + inIm[i + 2 * Q] * s1[i];
        const float z2I = inIm[i + 2 * Q] * c1[i] - inRe[i + 2 * Q] * s1[i];
        const float z3R = inRe[i + 3 * Q] * c1[i] - inIm[i + 3 * Q] * s1[i];
        const float z3I = inRe[i + 3 * Q] * s1[i] + inIm[i + 3 * Q] * c1[i];
        const float pR = z0R + z1R, pI = z0I + z1I, mR = z0R - z1R, mI = z0I - z1I;
        const float sR = z2R + z3R, sI = z2I + z3I, dR = z2R - z3R, dI = z2I - z3I;
        const float xR[4] = {pR + sR, mR - dI, pR - sR, mR + dI};
        const float xI[4] = {pI + sI, mI + dR, pI - sI, mI - dR};
        for (std::size_t q = 0; q < 4; ++q) {
            const std::size_t n = i + q * Q;
            out[n] = xR[q] * s0[n] - xI[q] * c0[n];
        }
    }
}

RadixFourTwiddles::RadixFourTwiddles(std::size_t n, std::size_t alignment) : m_n(n)
{
    const double pi = std::numbers::pi;
    m_a = rotations(n / 4, 2.0 * pi / static_cast<double>(n), alignment);
    m_b = rotations(n / 4, 2.0 * pi / static_cast<double>(n / 2), alignment);
}

} // namespace kestrovan::convolution
