// Scalar reference kernels. Products are formed in single precision in the grouping
// of each role and only then widened for the double accumulators, so the SSE roles
// can match them bit for bit.
#include "MixKernels.h"

#include <cstring>

namespace tessiv::Vexa::reference {
namespace {
// Rounds a frame count down to a multiple of four, and a zero or negative count to 0. A count of 7
// gives 4, so kernels looping to this bound leave the last three outputs untouched; a caller that
// needs every frame must pass a multiple of four.
inline int whole(int count) { return count > 0 ? count & ~3 : 0; }

void convertMono(const double* src, float* dst, int count)
{
    for (int i = 0, n = whole(count); i < n; ++i)
        dst[i] = static_cast<float>(src[i]);
}
void convertStereo(const double* srcL, const double* srcR, float* dstL, float* dstR, int count)
{
    for (int i = 0, n = whole(count); i < n; ++i) {
        dstL[i] = static_cast<float>(srcL[i]);
        dstR[i] = static_cast<float>(srcR[i]);
    }
}
void convertMonoToStereo(const double* src, float* dstL, float* dstR, int count)
{
    for (int i = 0, n = whole(count); i < n; ++i)
        dstL[i] = dstR[i] = static_cast<float>(src[i]);
}
void scaleMono(const float* src, float* dst, int count, float gain)
{
    // Each element is read before the same index is written, so src and dst may be the same
    // buffer.
    for (int i = 0, n = whole(count); i < n; ++i)
        dst[i] = src[i] * gain;
}
void scaleMonoToStereo(const float* src, float* dstL, float* dstR, int count, float gain)
{
    // The product is complete before either store, so src may be the same buffer as dstL or dstR.
    for (int i = 0, n = whole(count); i < n; ++i)
        dstL[i] = dstR[i] = src[i] * gain;
}
void scaleStereo(const float* srcL, const float* srcR, float* dstL, float* dstR, int count, float gain)
{
    // Each channel may be scaled in place, but srcR must not be dstL: the left store would
    // overwrite the right sample before it is read.
    for (int i = 0, n = whole(count); i < n; ++i) {
        dstL[i] = srcL[i] * gain;
        dstR[i] = srcR[i] * gain;
    }
}
void scaleMonoToStereoPan(const float* src, float* dstL, float* dstR, int count, float gainL, float gainR)
{
    for (int i = 0, n = whole(count); i < n; ++i) {
        const float x = src[i]; // src may be dstL
        dstL[i] = x * gainL;
        dstR[i] = x * gainR;
    }
}
void scaleStereoPan(const float* srcL, const float* srcR, float* dstL, float* dstR, int count, float gainL,
                    float gainR)
{
    for (int i = 0, n = whole(count); i < n; ++i) {
        dstL[i] = srcL[i] * gainL;
        dstR[i] = srcR[i] * gainR;
    }
}
// Widening a float to double is exact, so the only rounding happens in the double sum.
void accumulateMono(const float* src, double* acc, int count)
{
    for (int i = 0, n = whole(count); i < n; ++i)
        acc[i] += src[i];
}
// Unlike accumulateMono(), this sums in single precision, so every call rounds dst again.
void addMono(const float* src, float* dst, int count)
{
    for (int i = 0, n = whole(count); i < n; ++i)
        dst[i] += src[i];
}
void addStereo(const float* srcL, const float* srcR, float* dstL, float* dstR, int count)
{
    for (int i = 0, n = whole(count); i < n; ++i) {
        dstL[i] += srcL[i];
        dstR[i] += srcR[i];
    }
}
void accumulateStereo(const float* srcL, const float* srcR, double* accL, double* accR, int count)
{
    for (int i = 0, n = whole(count); i < n; ++i) {
        accL[i] += srcL[i];
        accR[i] += srcR[i];
    }
}
void mixAddMono(const float* src, double* acc, int count, float gain)
{
    // The product is rounded to float before the cast. Casting src[i] first would keep extra bits
    // and give a different sum.
    for (int i = 0, n = whole(count); i < n; ++i)
        acc[i] += static_cast<double>(src[i] * gain);
}
void mixAddMonoToStereo(const float* src, double* accL, double* accR, int count, float gain)
{
    for (int i = 0, n = whole(count); i < n; ++i) {
        // Held as a float on purpose of the rounding: both channels add the same single-precision
        // product.
        const float v = src[i] * gain;
        accL[i] += v;
        accR[i] += v;
    }
}
void mixAddStereo(const float* srcL, const float* srcR, double* accL, double* accR, int count, float gain)
{
    for (int i = 0, n = whole(count); i < n; ++i) {
        accL[i] += static_cast<double>(srcL[i] * gain);
        accR[i] += static_cast<double>(srcR[i] * gain);
    }
}
void mixAddMonoRamp(const float* src, double* acc, int count, const float* ramp, float gain)
{
    // Float multiplication is not associative, so the brackets are part of the result. Here ramp
    // and gain are multiplied first; mixAddMonoToStereoRamp() multiplies sample and gain first.
    // Regrouping either one can change the last bit.
    for (int i = 0, n = whole(count); i < n; ++i)
        acc[i] += static_cast<double>((ramp[i] * gain) * src[i]);
}
void mixAddMonoToStereoRamp(const float* src, double* accL, double* accR, int count, const float* ramp, float gain)
{
    // The ramp holds one factor per frame and is read from its first element on each call, so a
    // caller that splits a block must advance the ramp pointer too.
    for (int i = 0, n = whole(count); i < n; ++i) {
        const float v = (src[i] * gain) * ramp[i];
        accL[i] += v;
        accR[i] += v;
    }
}
void mixAddStereoRamp(const float* srcL, const float* srcR, double* accL, double* accR, int count, const float* ramp,
                      float gain)
{
    for (int i = 0, n = whole(count); i < n; ++i) {
        // One combined factor serves both channels, so left and right get exactly the same gain in
        // each frame.
        const float g = ramp[i] * gain;
        accL[i] += static_cast<double>(srcL[i] * g);
        accR[i] += static_cast<double>(srcR[i] * g);
    }
}
void mixAddMonoToStereoPan(const float* src, double* accL, double* accR, int count, float gainL, float gainR)
{
    for (int i = 0, n = whole(count); i < n; ++i) {
        accL[i] += static_cast<double>(src[i] * gainL);
        accR[i] += static_cast<double>(src[i] * gainR);
    }
}
void mixAddStereoPan(const float* srcL, const float* srcR, double* accL, double* accR, int count, float gainL,
                     float gainR)
{
    for (int i = 0, n = whole(count); i < n; ++i) {
        accL[i] += static_cast<double>(srcL[i] * gainL);
        accR[i] += static_cast<double>(srcR[i] * gainR);
    }
}
void mixAddMonoToStereoPanRamp(const float* src, double* accL, double* accR, int count, const float* ramp,
                               float gainL, float gainR)
{
    // Each side applies its own gain before the shared ramp. With a sample of 0.5, gains of 1.0
    // and 0.5 and a ramp value of 0.5, left adds 0.25 and right adds 0.125.
    for (int i = 0, n = whole(count); i < n; ++i) {
        accL[i] += static_cast<double>((src[i] * gainL) * ramp[i]);
        accR[i] += static_cast<double>((src[i] * gainR) * ramp[i]);
    }
}
void mixAddStereoPanRamp(const float* srcL, const float* srcR, double* accL, double* accR, int count,
                         const float* ramp, float gainL, float gainR)
{
    for (int i = 0, n = whole(count); i < n; ++i) {
        accL[i] += static_cast<double>((srcL[i] * gainL) * ramp[i]);
        accR[i] += static_cast<double>((srcR[i] * gainR) * ramp[i]);
    }
}

// 4-point Catmull-Rom in single precision.
inline float cubic(float ym1, float y0, float y1, float y2, float t)
{
    // Horner form of the curve through y0 at t = 0 and y1 at t = 1, with ym1 and y2 shaping the
    // slopes. For points 0, 0, 1, 1 the coefficients are c1 = 0.5, c2 = 1.5 and c3 = -1, so t =
    // 0.25 gives 0.203 where a straight line gives 0.25. The bracketing fixes the rounding and
    // must stay as it is.
    const float c1 = 0.5f * (y1 - ym1);
    const float c3 = 1.5f * (y0 - y1) + 0.5f * (y2 - ym1);
    const float c2 = ((ym1 - 2.5f * y0) + 2.0f * y1) - 0.5f * y2;
    return ((c3 * t + c2) * t + c1) * t + y0;
}
} // namespace

// Filled by position, so the entries must follow the field order of MixKernelTable.
const MixKernelTable kernels = {
    convertMono, convertStereo, convertMonoToStereo, scaleMono, scaleMonoToStereo, scaleStereo,
    scaleMonoToStereoPan, scaleStereoPan, accumulateMono, addMono, addStereo, accumulateStereo,
    mixAddMono, mixAddMonoToStereo, mixAddStereo, mixAddMonoRamp, mixAddMonoToStereoRamp, mixAddStereoRamp,
    mixAddMonoToStereoPan, mixAddStereoPan, mixAddMonoToStereoPanRamp, mixAddStereoPanRamp,
};

// Reads the frames on both sides of each position, so src must hold one frame beyond the last
// whole position. Starting at 2.5 with step 1.5, four outputs fall at 2.5, 4, 5.5 and 7 and read
// frames 2 to 8.
void interpolateLinearInt16(const void* src, void* dst, int count, double position, float step)
{
    const auto* s = static_cast<const int16_t*>(src);
    auto* d = static_cast<float*>(dst);
    double p = position;
    for (int n = 0, end = whole(count); n < end; ++n) {
        // The cast truncates toward zero, which equals rounding down only for positions of zero or
        // more.
        const auto i = static_cast<int64_t>(p);
        const double f = p - static_cast<double>(i);
        const double a = static_cast<float>(s[i]) * kInt16Scale;
        const double b = static_cast<float>(s[i + 1]) * kInt16Scale;
        d[n] = static_cast<float>(a + (b - a) * f);
        // The position builds up by repeated addition in double. Computing it as position + n *
        // step could round differently and change the output.
        p += static_cast<double>(step);
    }
}

// Same stepping and reach as the int16 version, but the samples are used without scaling.
void interpolateLinearFloat(const void* src, void* dst, int count, double position, float step)
{
    const auto* s = static_cast<const float*>(src);
    auto* d = static_cast<float*>(dst);
    double p = position;
    for (int n = 0, end = whole(count); n < end; ++n) {
        const auto i = static_cast<int64_t>(p);
        const double f = p - static_cast<double>(i);
        const double a = s[i];
        const double b = s[i + 1];
        d[n] = static_cast<float>(a + (b - a) * f);
        p += static_cast<double>(step);
    }
}

// Reads one frame before and two after each whole position, so a position below 1 reads ahead of
// src. At 1.25 it uses frames 0 to 3 with t = 0.25. Unlike the linear versions it produces every
// one of count outputs, not just a multiple of four.
void interpolateCubicInt16(const void* src, void* dst, int count, double position, float step)
{
    const auto* s = static_cast<const int16_t*>(src);
    auto* d = static_cast<float*>(dst);
    double p = position;
    for (int n = 0; n < count; ++n) {
        const auto i = static_cast<int64_t>(p);
        const auto t = static_cast<float>(p - static_cast<double>(i));
        // Raw integer values go through the curve and the result is scaled once, whereas the
        // linear version scales each sample first. Moving the scale inside would change the
        // rounding.
        d[n] = cubic(s[i - 1], s[i], s[i + 1], s[i + 2], t) * kInt16Scale;
        p += static_cast<double>(step);
    }
}

void interpolateCubicFloat(const void* src, void* dst, int count, double position, float step)
{
    const auto* s = static_cast<const float*>(src);
    auto* d = static_cast<float*>(dst);
    double p = position;
    for (int n = 0; n < count; ++n) {
        const auto i = static_cast<int64_t>(p);
        const auto t = static_cast<float>(p - static_cast<double>(i));
        d[n] = cubic(s[i - 1], s[i], s[i + 1], s[i + 2], t);
        p += static_cast<double>(step);
    }
}

// src holds interleaved left and right samples, and position counts frames, not samples. dst is
// really an array of two channel pointers passed as void*, so handing over a plain float buffer
// would make its samples be read as addresses.
void interpolateCubicInt16Stereo(const void* src, void* dst, int count, double position, float step)
{
    const auto* s = static_cast<const int16_t*>(src);
    float* const* d = static_cast<float* const*>(dst);
    double p = position;
    for (int n = 0; n < count; ++n) {
        const auto i = static_cast<int64_t>(p);
        const auto t = static_cast<float>(p - static_cast<double>(i));
        // Frame i has its left sample at 2 * i and its right one at 2 * i + 1; neighbours in one
        // channel are therefore two elements apart.
        d[0][n] = cubic(s[2 * (i - 1)], s[2 * i], s[2 * (i + 1)], s[2 * (i + 2)], t) * kInt16Scale;
        d[1][n] = cubic(s[2 * (i - 1) + 1], s[2 * i + 1], s[2 * (i + 1) + 1], s[2 * (i + 2) + 1], t) * kInt16Scale;
        p += static_cast<double>(step);
    }
}

// Both channels start from the same position and step, so they stay in phase. The left output is
// finished before srcR is read, so dstL must not overlap srcR.
void interpolateLinearInt16Pair(const void* srcL, const void* srcR, float* dstL, float* dstR, int count,
                                double position, float step)
{
    interpolateLinearInt16(srcL, dstL, count, position, step);
    interpolateLinearInt16(srcR, dstR, count, position, step);
}

void interpolateLinearFloatPair(const void* srcL, const void* srcR, float* dstL, float* dstR, int count,
                                double position, float step)
{
    interpolateLinearFloat(srcL, dstL, count, position, step);
    interpolateLinearFloat(srcR, dstR, count, position, step);
}

void interpolateCubicInt16Pair(const void* srcL, const void* srcR, float* dstL, float* dstR, int count,
                               double position, float step)
{
    interpolateCubicInt16(srcL, dstL, count, position, step);
    interpolateCubicInt16(srcR, dstR, count, position, step);
}

void interpolateCubicFloatPair(const void* srcL, const void* srcR, float* dstL, float* dstR, int count,
                               double position, float step)
{
    interpolateCubicFloat(srcL, dstL, count, position, step);
    interpolateCubicFloat(srcR, dstR, count, position, step);
}

// The offset counts samples from src. Nothing is interpolated, so this serves only playback at
// whole positions with a step of one.
void copyInt16(const void* src, void* dst, int count, int offset)
{
    const auto* s = static_cast<const int16_t*>(src) + offset;
    auto* d = static_cast<float*>(dst);
    for (int i = 0, n = whole(count); i < n; ++i)
        d[i] = static_cast<float>(s[i]) * kInt16Scale;
}

void copyFloat(const void* src, void* dst, int count, int offset)
{
    // Copies the exact count, with no rounding to four. The guard matters because a negative count
    // would turn into a huge size_t, and memcpy requires that the buffers do not overlap.
    if (count > 0)
        std::memcpy(dst, static_cast<const float*>(src) + offset, static_cast<size_t>(count) * sizeof(float));
}

void copyInt16Stereo(const void* src, void* dst, int count, int offset)
{
    // The frame offset is widened before doubling: 1,500,000,000 frames become 3,000,000,000
    // samples, which would overflow a 32-bit int.
    const auto* s = static_cast<const int16_t*>(src) + 2 * static_cast<int64_t>(offset);
    float* const* d = static_cast<float* const*>(dst);
    for (int i = 0, n = whole(count); i < n; ++i) {
        d[0][i] = static_cast<float>(s[2 * i]) * kInt16Scale;
        d[1][i] = static_cast<float>(s[2 * i + 1]) * kInt16Scale;
    }
}

// dst is one float buffer for 2 * count values here, not the pair of channel pointers that
// copyInt16Stereo() expects. With a count of 3, left goes to d[0] to d[2] and right to d[3] to
// d[5].
void copyFloatStereo(const void* src, void* dst, int count, int offset)
{
    const auto* s = static_cast<const float*>(src) + 2 * static_cast<int64_t>(offset);
    auto* d = static_cast<float*>(dst);
    // Moved as 32-bit patterns, unchanged.
    for (int i = 0; i < count; ++i) {
        std::memcpy(d + i, s + 2 * i, sizeof(float));
        std::memcpy(d + count + i, s + 2 * i + 1, sizeof(float));
    }
}

} // namespace tessiv::Vexa::reference

namespace tessiv::Vexa {

// A writable copy of the scalar table, usable before initMixKernels() runs; that call replaces
// single entries.
MixKernelTable MixKernels = reference::kernels;

// The first index chooses linear (0) or cubic (1), the second the sample layout. Interleaved int16
// uses the cubic kernel in both rows. The last column is null, so a caller must not call through
// it.
SampleInterpolator SampleInterpolators[2][4] = {
    {reference::interpolateLinearInt16, reference::interpolateLinearFloat, reference::interpolateCubicInt16Stereo,
     nullptr},
    {reference::interpolateCubicInt16, reference::interpolateCubicFloat, reference::interpolateCubicInt16Stereo,
     nullptr},
};

// Indexed by the same sample layout. The two stereo entries share a signature but expect different
// forms of dst.
SampleCopier SampleCopiers[4] = {reference::copyInt16, reference::copyFloat, reference::copyInt16Stereo,
                                 reference::copyFloatStereo};

// Only the two mono layouts have pair kernels, so a stereo layout index would run past the row.
SamplePairInterpolator SamplePairInterpolators[2][2] = {
    {reference::interpolateLinearInt16Pair, reference::interpolateLinearFloatPair},
    {reference::interpolateCubicInt16Pair, reference::interpolateCubicFloatPair},
};

// Plain unsynchronised writes to global tables, so this must finish before another thread mixes
// through them. Repeating the call stores the same pointers again.
void initMixKernels()
{
    MixKernels.mixAddStereo = sse::mixAddStereo;
    MixKernels.mixAddStereoRamp = sse::mixAddStereoRamp;
    SampleInterpolators[0][Int16Mono] = sse::interpolateLinearInt16;
    SampleInterpolators[0][FloatMono] = sse::interpolateLinearFloat;
    SampleInterpolators[1][Int16Mono] = sse::interpolateCubicInt16;
    SampleInterpolators[1][FloatMono] = sse::interpolateCubicFloat;
    SamplePairInterpolators[0][Int16Mono] = sse::interpolateLinearInt16Pair;
    SamplePairInterpolators[0][FloatMono] = sse::interpolateLinearFloatPair;
    SamplePairInterpolators[1][Int16Mono] = sse::interpolateCubicInt16Pair;
    SamplePairInterpolators[1][FloatMono] = sse::interpolateCubicFloatPair;
    // Without AVX2 the SSE entries set above stay in place. With it, the eight mono and pair
    // interpolators are replaced once more, while the two mix kernels remain SSE and all other
    // entries remain scalar.
    if (!__builtin_cpu_supports("avx2"))
        return;
    SampleInterpolators[0][Int16Mono] = avx2::interpolateLinearInt16;
    SampleInterpolators[0][FloatMono] = avx2::interpolateLinearFloat;
    SampleInterpolators[1][Int16Mono] = avx2::interpolateCubicInt16;
    SampleInterpolators[1][FloatMono] = avx2::interpolateCubicFloat;
    SamplePairInterpolators[0][Int16Mono] = avx2::interpolateLinearInt16Pair;
    SamplePairInterpolators[0][FloatMono] = avx2::interpolateLinearFloatPair;
    SamplePairInterpolators[1][Int16Mono] = avx2::interpolateCubicInt16Pair;
    SamplePairInterpolators[1][FloatMono] = avx2::interpolateCubicFloatPair;
}

} // namespace tessiv::Vexa
