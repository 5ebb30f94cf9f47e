/*
 * Builds transforms of sizes that are not powers of two, and a real transform, out of smaller
 * complex ones from newFourierTransform. The radix class splits a size by an odd factor, the chirp
 * class turns a transform into a circular convolution of a larger size, and the real class packs N
 * samples into N/2 complex values. The complex classes pass spectra on in an internal form when
 * natural is false, and their inverse expects the same form. Each object works in its own scratch
 * memory, so one object must not run two calls at once.
 */
#include "fourier/MixedRadix.h"

#include "convolution/Aligned.h"

#include <cmath>
#include <cstring>
#include <xmmintrin.h>

namespace kestrovan::fourier {

namespace {
constexpr double kTwoPi = 6.283185307179586476925286766559;
constexpr double kPi = kTwoPi / 2.0;

// The kernels below use aligned 4-wide loads and stores, which need at least 16 bytes.
std::size_t atLeast16(std::size_t alignment) { return alignment < 16 ? 16 : alignment; }

// cos and -sin of pi n^2 / N, with n^2 reduced modulo 2N so the angle stays exact.
void fillChirp(float* re, float* im, std::size_t N)
{
    for (std::size_t n = 0; n < N; ++n) {
        // The chirp repeats after 2N steps of k, and the 128-bit product keeps n * n from
        // overflowing. For N = 12 and n = 5, 25 % 24 = 1 gives the angle pi / 12.
        const auto k = static_cast<std::size_t>((static_cast<unsigned __int128>(n) * n) % (2 * N));
        const double angle = kPi * static_cast<double>(k) / static_cast<double>(N);
        re[n] = static_cast<float>(std::cos(angle));
        im[n] = static_cast<float>(-std::sin(angle));
    }
}

// Multiplies in place; r holds the new real part back until im has used the old one.
inline void cmul(float& re, float& im, float wr, float wi)
{
    const float r = re * wr - im * wi;
    im = re * wi + im * wr;
    re = r;
}
} // namespace

// ---- radix 3, 5, 7 ----

FourierTransformComplexRadix::FourierTransformComplexRadix(std::size_t R, std::size_t N,
                                                           std::size_t alignment)
    : m_R(R), m_M(R ? N / R : 0)
{
    // N = R * M must hold exactly, since the input is read as R interleaved groups of M.
    if (N == 0 || N % R != 0)
        throw Fft_out_of_range_error();
    alignment = atLeast16(alignment);
    // Only branches 1 to h need stored twiddles; branch R - r uses the conjugates of branch r.
    // This pairing needs an odd R.
    const std::size_t h = (R - 1) / 2;
    m_sub.reset(newFourierTransform(m_M, alignment));
    m_twiddle = convolution::makeAlignedFloats(2 * h * m_M + 4, alignment);
    m_scratch = convolution::makeAlignedFloats(2 * N, alignment);
    for (std::size_t r = 0; r < R; ++r) {
        m_cos[r] = static_cast<float>(std::cos(kTwoPi * static_cast<double>(r) / static_cast<double>(R)));
        // The minus sign makes m_cos[r] + i m_sin[r] the forward root e^(-2 pi i r / R); the
        // inverse uses its conjugate.
        m_sin[r] = static_cast<float>(-std::sin(kTwoPi * static_cast<double>(r) / static_cast<double>(R)));
    }
    for (std::size_t r = 1; r <= h; ++r)
        for (std::size_t i = 0; i < m_M; ++i) {
            const double angle = -kTwoPi * static_cast<double>(r * i) / static_cast<double>(N);
            // Each branch has M real parts followed by M imaginary parts.
            m_twiddle[2 * (r - 1) * m_M + i] = static_cast<float>(std::cos(angle));
            m_twiddle[(2 * (r - 1) + 1) * m_M + i] = static_cast<float>(std::sin(angle));
        }
}

// Maps bin k of branch r to its place in the full spectrum. Upper branches were twiddled with a
// conjugate and so stand for r - R, which wraps around: with R = 3 and M = 4, branch 1, k = 1 is
// bin 4, while branch 2 gives bin 11 for k = 0 and bin 2 for k = 1.
std::size_t FourierTransformComplexRadix::naturalIndex(std::size_t r, std::size_t k) const
{
    const std::size_t N = m_R * m_M;
    if (r <= (m_R - 1) / 2)
        return m_R * k + r;
    return (m_R * k + r + N - m_R) % N;
}

void FourierTransformComplexRadix::forward(float* outRe, float* outIm, const float* inRe,
                                           const float* inIm, bool natural)
{
    const std::size_t R = m_R, M = m_M, N = R * M, h = (R - 1) / 2;
    float* sRe = m_scratch.get();
    float* sIm = m_scratch.get() + N;
    // For each i, an R-point transform runs over the samples M apart, then a twiddle prepares the
    // M-point transform of each branch. Everything lands in scratch first, so the output may be
    // the input arrays.
    for (std::size_t i = 0; i < M; ++i)
        for (std::size_t r = 0; r < R; ++r) {
            float ur = 0.0f, ui = 0.0f;
            for (std::size_t q = 0; q < R; ++q) {
                const std::size_t e = (q * r) % R;
                const float xr = inRe[i + q * M], xi = inIm[i + q * M];
                ur += xr * m_cos[e] - xi * m_sin[e];
                ui += xr * m_sin[e] + xi * m_cos[e];
            }
            // w^(r i) below the middle, the conjugate of w^((R-r) i) above it.
            if (r >= 1 && r <= h)
                cmul(ur, ui, m_twiddle[2 * (r - 1) * M + i], m_twiddle[(2 * (r - 1) + 1) * M + i]);
            else if (r > h)
                cmul(ur, ui, m_twiddle[2 * (R - r - 1) * M + i], -m_twiddle[(2 * (R - r - 1) + 1) * M + i]);
            sRe[r * M + i] = ur;
            sIm[r * M + i] = ui;
        }
    for (std::size_t r = 0; r < R; ++r)
        m_sub->forward(outRe + r * M, outIm + r * M, sRe + r * M, sIm + r * M, natural);
    // The internal form keeps the branches one after the other, each in its sub-transform's own
    // form, and saves the reordering.
    if (!natural)
        return;
    // The reordering is not done in place, so the scratch, free again by now, takes a copy.
    std::memcpy(sRe, outRe, N * sizeof(float));
    std::memcpy(sIm, outIm, N * sizeof(float));
    for (std::size_t r = 0; r < R; ++r)
        for (std::size_t k = 0; k < M; ++k) {
            outRe[naturalIndex(r, k)] = sRe[r * M + k];
            outIm[naturalIndex(r, k)] = sIm[r * M + k];
        }
}

void FourierTransformComplexRadix::inverse(float* outRe, float* outIm, const float* inRe,
                                           const float* inIm, bool natural)
{
    const std::size_t R = m_R, M = m_M, N = R * M, h = (R - 1) / 2;
    float* sRe = m_scratch.get();
    float* sIm = m_scratch.get() + N;
    for (std::size_t r = 0; r < R; ++r)
        for (std::size_t k = 0; k < M; ++k) {
            // Undoes the ordering of forward, so both calls must get the same natural flag.
            const std::size_t from = natural ? naturalIndex(r, k) : r * M + k;
            sRe[r * M + k] = inRe[from];
            sIm[r * M + k] = inIm[from];
        }
    for (std::size_t r = 0; r < R; ++r)
        m_sub->inverse(outRe + r * M, outIm + r * M, sRe + r * M, sIm + r * M, natural);
    // One value per branch, so R may be at most 7. The copies also let the loop below overwrite
    // the R outputs it has just read.
    float vr[7], vi[7];
    for (std::size_t i = 0; i < M; ++i) {
        for (std::size_t r = 0; r < R; ++r) {
            vr[r] = outRe[r * M + i];
            vi[r] = outIm[r * M + i];
            if (r >= 1 && r <= h)
                cmul(vr[r], vi[r], m_twiddle[2 * (r - 1) * M + i], -m_twiddle[(2 * (r - 1) + 1) * M + i]);
            else if (r > h)
                cmul(vr[r], vi[r], m_twiddle[2 * (R - r - 1) * M + i], m_twiddle[(2 * (R - r - 1) + 1) * M + i]);
        }
        for (std::size_t q = 0; q < R; ++q) {
            float xr = 0.0f, xi = 0.0f;
            for (std::size_t r = 0; r < R; ++r) {
                const std::size_t e = (q * r) % R;
                // Conjugate roots: the signs of the m_sin terms are the reverse of those in
                // forward.
                xr += vr[r] * m_cos[e] + vi[r] * m_sin[e];
                xi += vi[r] * m_cos[e] - vr[r] * m_sin[e];
            }
            outRe[i + q * M] = xr;
            outIm[i + q * M] = xi;
        }
    }
}

void FourierTransformComplexRadix::normalize(float* re, float* im, bool natural)
{
    const std::size_t M = m_M, N = m_R * M;
    // The sub-transforms scale by 1/M and the loop below by 1/R, together 1/N. They get the
    // natural flag because a sub-transform may have to do more than scale, as the chirp class
    // does.
    for (std::size_t r = 0; r < m_R; ++r)
        m_sub->normalize(re + r * M, im + r * M, natural);
    const double s = 1.0 / static_cast<double>(m_R);
    for (std::size_t i = 0; i < N; ++i) {
        re[i] = static_cast<float>(re[i] * s);
        im[i] = static_cast<float>(im[i] * s);
    }
}

// ---- chirp-z ----

std::size_t chooseFftSize(std::size_t n)
{
    std::size_t best = 0;
    for (std::size_t b : {1, 3, 5, 7, 9}) {
        std::size_t L = b * 4;
        while (L < 2 * n)
            L *= 2;
        if (!best || L < best)
            best = L;
    }
    return best;
}

FourierTransformComplexChirpz::FourierTransformComplexChirpz(std::size_t N, std::size_t alignment)
    : m_n(N), m_l(chooseFftSize(N))
{
    // The fold of the circular result needs an even N; the 4-wide products need whole groups.
    if (N == 0 || N % 4 != 0)
        throw Fft_out_of_range_error();
    alignment = atLeast16(alignment);
    const std::size_t L = m_l;
    m_sub.reset(newFourierTransform(L, alignment));
    m_chirp = convolution::makeAlignedFloats(2 * N, alignment);
    m_forwardFilter = convolution::makeAlignedFloats(2 * L, alignment);
    m_inverseFilter = convolution::makeAlignedFloats(2 * L, alignment);
    m_work = convolution::makeAlignedFloats(4 * L, alignment);
    fillChirp(m_chirp.get(), m_chirp.get() + N, N);
    // Writing n k as (n^2 + k^2 - (k - n)^2) / 2 turns the transform into a convolution with the
    // conjugate chirp; the inverse transform needs the chirp itself. Only N values are stored, as
    // for even N the chirp repeats after N.
    for (int pass = 0; pass < 2; ++pass) {
        float* filter = pass == 0 ? m_forwardFilter.get() : m_inverseFilter.get();
        std::memset(m_work.get(), 0, 2 * L * sizeof(float));
        for (std::size_t j = 0; j < N; ++j) {
            m_work[j] = m_chirp[j];
            m_work[L + j] = pass == 0 ? -m_chirp[N + j] : m_chirp[N + j];
        }
        m_sub->forward(filter, filter + L, m_work.get(), m_work.get() + L, false);
        // Scaling the filter here spares each later call the 1/L. In the internal form it also
        // strips the factor that the sub-transform's spectra may carry, so the product in convolve
        // has that factor once, as the inverse expects.
        m_sub->normalize(filter, filter + L, false);
    }
}

// The work arrays' first half holds a[0..N) zero-padded to L; the result folds to out.
void FourierTransformComplexChirpz::convolve(float* outRe, float* outIm, const float* filter)
{
    const std::size_t N = m_n, L = m_l;
    float* aRe = m_work.get();
    float* aIm = m_work.get() + L;
    float* bRe = m_work.get() + 2 * L;
    float* bIm = m_work.get() + 3 * L;
    // The upper part still holds the previous call's result and must be cleared before the
    // transform.
    std::memset(aRe + N, 0, (L - N) * sizeof(float));
    std::memset(aIm + N, 0, (L - N) * sizeof(float));
    m_sub->forward(bRe, bIm, aRe, aIm, false);
    splitComplexMultiplyInPlace(bRe, bIm, filter, filter + L, L);
    m_sub->inverse(aRe, aIm, bRe, bIm, false);
    for (std::size_t k = 0; k < N; ++k) {
        // The product of two sequences of length N has 2N - 1 values, which fit in L without
        // wrapping. Because the filter repeats after N, value k + N belongs to output k.
        outRe[k] = aRe[k] + aRe[k + N];
        outIm[k] = aIm[k] + aIm[k + N];
    }
}

void FourierTransformComplexChirpz::forward(float* outRe, float* outIm, const float* inRe,
                                            const float* inIm, bool natural)
{
    const std::size_t N = m_n, L = m_l;
    splitComplexMultiply(m_work.get(), m_work.get() + L, inRe, inIm, m_chirp.get(), m_chirp.get() + N, N);
    convolve(outRe, outIm, m_forwardFilter.get());
    // Without this last product the spectrum keeps a conjugate chirp factor per bin, which is the
    // form inverse takes when natural is false.
    if (natural)
        splitComplexMultiplyInPlace(outRe, outIm, m_chirp.get(), m_chirp.get() + N, N);
}

void FourierTransformComplexChirpz::inverse(float* outRe, float* outIm, const float* inRe,
                                            const float* inIm, bool natural)
{
    const std::size_t N = m_n, L = m_l;
    float* aRe = m_work.get();
    float* aIm = m_work.get() + L;
    for (std::size_t k = 0; k < N; ++k) {
        aRe[k] = inRe[k];
        aIm[k] = inIm[k];
        // A natural spectrum gets the conjugate chirp here; an internal one already contains it.
        if (natural)
            cmul(aRe[k], aIm[k], m_chirp[k], -m_chirp[N + k]);
    }
    convolve(outRe, outIm, m_inverseFilter.get());
    // This factor belongs to the time samples, so it is applied whatever the natural flag says.
    for (std::size_t k = 0; k < N; ++k)
        cmul(outRe[k], outIm[k], m_chirp[k], -m_chirp[N + k]);
}

void FourierTransformComplexChirpz::normalize(float* re, float* im, bool natural)
{
    normalizeSplit(re, im, m_n);
    // Turns an internal spectrum into the plain one. That suits a filter spectrum: its product
    // with an unnormalised internal spectrum keeps exactly one chirp factor. A spectrum normalised
    // this way no longer fits inverse with natural false.
    if (!natural)
        splitComplexMultiplyInPlace(re, im, m_chirp.get(), m_chirp.get() + m_n, m_n);
}

// ---- standard real transform ----

RealFourierGeneric::RealFourierGeneric(std::size_t N, std::size_t alignment) : m_n(N)
{
    // N / 2 must be even, so that bin N / 4 exists and pairs with itself in forward.
    if (N == 0 || N % 4 != 0)
        throw Fft_out_of_range_error();
    alignment = atLeast16(alignment);
    m_sub.reset(newFourierTransform(N / 2, alignment));
    m_work = convolution::makeAlignedFloats(N, alignment);
    m_twiddle = convolution::makeAlignedFloats(N, alignment);
    for (std::size_t k = 0; k < N / 2; ++k) {
        const double angle = kTwoPi * static_cast<double>(k) / static_cast<double>(N);
        m_twiddle[k] = static_cast<float>(std::cos(angle));
        m_twiddle[N / 2 + k] = static_cast<float>(-std::sin(angle));
    }
}

RealFourierGeneric::~RealFourierGeneric() = default;

// Even samples become real parts and odd ones imaginary parts of a half-size transform, whose bins
// are then separated. Bins 0 to N/2 - 1 are returned, with the real value of bin N/2 in im[0].
void RealFourierGeneric::forward(float* re, float* im, const float* samples)
{
    const std::size_t H = m_n / 2;
    float* zr = m_work.get();
    float* zi = m_work.get() + H;
    for (std::size_t n = 0; n < H; ++n) {
        zr[n] = samples[2 * n];
        zi[n] = samples[2 * n + 1];
    }
    // Natural order is required, because the loop pairs bins by their index.
    m_sub->forward(zr, zi, zr, zi, true);
    const float z0r = zr[0], z0i = zi[0];
    // Pairs k and H-k are finished together, so the arrays may be the work array's halves.
    for (std::size_t k = 1; k <= H / 2; ++k) {
        const std::size_t j = H - k;
        const float ar = zr[k], ai = zi[k], br = zr[j], bi = zi[j];
        for (int side = 0; side < (k == j ? 1 : 2); ++side) {
            const std::size_t kk = side ? j : k;
            const float pr = side ? br : ar, pi = side ? bi : ai;
            const float qr = side ? ar : br, qi = side ? ai : bi;
            // E = (Z[k] + conj Z[H-k]) / 2, O = (Z[k] - conj Z[H-k]) / 2i, X = E + w O
            const float er = 0.5f * (pr + qr), ei = 0.5f * (pi - qi);
            const float or_ = 0.5f * (pi + qi), oi = -0.5f * (pr - qr);
            const float wr = m_twiddle[kk], wi = m_twiddle[H + kk];
            re[kk] = er + (or_ * wr - oi * wi);
            im[kk] = ei + (or_ * wi + oi * wr);
        }
    }
    // Bins 0 and N/2 are both real for real input, so they share index 0.
    re[0] = z0r + z0i;
    im[0] = z0r - z0i;
}

// Rebuilds the packed half-size spectrum and transforms it back. Nothing is scaled, so forward
// followed by inverse multiplies the samples by N / 2. Unlike in forward, re and im must not be
// the work array's halves: zr[k] is written before later steps read re[H - k].
void RealFourierGeneric::inverse(float* out, const float* re, const float* im)
{
    const std::size_t H = m_n / 2;
    float* zr = m_work.get();
    float* zi = m_work.get() + H;
    zr[0] = 0.5f * (re[0] + im[0]);
    zi[0] = 0.5f * (re[0] - im[0]);
    for (std::size_t k = 1; k < H; ++k) {
        const std::size_t j = H - k;
        const float xr = re[k], xi = im[k], yr = re[j], yi = -im[j]; // y = conj X[H-k]
        const float er = 0.5f * (xr + yr), ei = 0.5f * (xi + yi);
        float dr = 0.5f * (xr - yr), di = 0.5f * (xi - yi);
        // O = d conj(w); Z = E + i O
        cmul(dr, di, m_twiddle[k], -m_twiddle[H + k]);
        zr[k] = er - di;
        zi[k] = ei + dr;
    }
    m_sub->inverse(zr, zi, zr, zi, true);
    for (std::size_t n = 0; n < H; ++n) {
        out[2 * n] = zr[n];
        out[2 * n + 1] = zi[n];
    }
}

// ---- kernels ----

void splitComplexMultiply(float* outRe, float* outIm, const float* aRe, const float* aIm,
                          const float* bRe, const float* bIm, std::size_t count)
{
    // Handles whole groups of four only; a remainder of count is left untouched, so callers pass
    // multiples of 4. All pointers must be 16-byte aligned. Each group is loaded before it is
    // stored, which allows the in-place form.
    for (std::size_t i = 0; i + 4 <= count; i += 4) {
        const __m128 ar = _mm_load_ps(aRe + i), ai = _mm_load_ps(aIm + i);
        const __m128 br = _mm_load_ps(bRe + i), bi = _mm_load_ps(bIm + i);
        _mm_store_ps(outRe + i, _mm_sub_ps(_mm_mul_ps(ar, br), _mm_mul_ps(ai, bi)));
        _mm_store_ps(outIm + i, _mm_add_ps(_mm_mul_ps(ar, bi), _mm_mul_ps(ai, br)));
    }
}

void splitComplexMultiplyInPlace(float* re, float* im, const float* wRe, const float* wIm,
                                 std::size_t count)
{
    splitComplexMultiply(re, im, re, im, wRe, wIm, count);
}

// Conjugates the data, not w: 1 + 2i with w = 3 + 4i gives (1 - 2i)(3 + 4i) = 11 - 2i. Count and
// alignment follow the same rules as above.
void conjugateMultiplyInPlace(float* re, float* im, const float* wRe, const float* wIm,
                              std::size_t count)
{
    for (std::size_t i = 0; i + 4 <= count; i += 4) {
        const __m128 p = _mm_load_ps(re + i), q = _mm_load_ps(im + i);
        const __m128 c = _mm_load_ps(wRe + i), s = _mm_load_ps(wIm + i);
        _mm_store_ps(re + i, _mm_add_ps(_mm_mul_ps(c, p), _mm_mul_ps(s, q)));
        _mm_store_ps(im + i, _mm_sub_ps(_mm_mul_ps(p, s), _mm_mul_ps(c, q)));
    }
}

int realFourierCreate(RealFourierGeneric** out, std::uint64_t size, std::uint64_t alignment)
{
    *out = nullptr;
    // A size that is 0 or not a multiple of 4 returns kFourierOutOfRange and leaves *out null.
    return fourierStatusOf([&] { *out = new RealFourierGeneric(size, alignment); });
}

void realFourierDestroy(RealFourierGeneric* handle) { delete handle; }
void realFourierInverse(RealFourierGeneric* handle, float* out, const float* re, const float* im)
{
    handle->inverse(out, re, im);
}
void realFourierForward(RealFourierGeneric* handle, float* re, float* im, const float* samples)
{
    handle->forward(re, im, samples);
}

} // namespace kestrovan::fourier
