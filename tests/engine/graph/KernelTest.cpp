/*
 * Checks the mixing, copying and interpolation kernels that initMixKernels() puts into the
 * dispatch tables, mostly against the scalar versions in the reference namespace. Two properties
 * run through the cases: which output frames a kernel may write, shown by filling the outputs with
 * sentinel values first, and how closely the vector results match the scalar ones, bit for bit or
 * within a small tolerance. The mix roles and many of the read-outs work in whole groups of four
 * frames and leave the rest of the output alone. Inputs are fixed patterns or noise from fixed
 * seeds, so a failure repeats.
 */
#include "MixKernels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

using namespace tessiv::Vexa;

namespace {

// 16-byte aligned buffer for the SSE roles.
template <typename T>
struct Aligned {
    // Allocates raw memory and assigns into it without constructing elements, which suits the
    // plain number types used here. The 16 extra bytes also keep the request above zero when n is
    // 0.
    explicit Aligned(size_t n, T fill = T()) : count(n)
    {
        void* p = nullptr;
        // posix_memalign reports failure through its return value, so that is tested, not the
        // pointer.
        if (posix_memalign(&p, 16, n * sizeof(T) + 16) != 0)
            std::abort();
        data = static_cast<T*>(p);
        for (size_t i = 0; i < n; ++i)
            data[i] = fill;
    }
    ~Aligned() { std::free(data); }
    // A copied buffer would free the same block a second time.
    Aligned(const Aligned&) = delete;
    T* data;
    size_t count;
    T& operator[](size_t i) { return data[i]; }
};

// The tables are filled once, before the first case of the suite; the cases then call through
// them.
struct KernelsInstalled : ::testing::Test {
    static void SetUpTestSuite() { initMixKernels(); }
};

// With the inputs used below, the first frame of a written output differs from these values: a
// converted frame is 1.5, and adding 0.5 to the sentinel gives 7.5 or 9.5. A frame still equal to
// its sentinel can so be taken as not written.
constexpr float kSentinelF = 7.0f;
constexpr double kSentinelD = 9.0;

// Runs every MixKernels role with the given count over sentinel-filled outputs and
// returns true when no output value changed.
bool runAllRoles(const MixKernelTable& k, int count, int firstChanged[22])
{
    // Every buffer has eight frames, so count must not go above 8.
    constexpr int N = 8;
    int role = 0;
    bool untouched = true;
    // Compares the outputs a role has with their sentinels; a null pointer stands for an output it
    // does not have. Each call fills the next entry of firstChanged with the lowest changed frame,
    // or -1 if there is none.
    auto check = [&](const float* a, const float* b, const double* c, const double* d) {
        int first = -1;
        // Runs downwards so that the last hit is the lowest: when frames 0 to 3 changed, first
        // goes 3, 2, 1, 0.
        for (int i = N - 1; i >= 0; --i) {
            if ((a && a[i] != kSentinelF) || (b && b[i] != kSentinelF) || (c && c[i] != kSentinelD) ||
                (d && d[i] != kSentinelD))
                first = i;
        }
        // The index follows the order of the calls below, so "role 9" in a failure is the tenth
        // row, addMono. There are 22 rows, and a new one needs firstChanged and the loops over it
        // enlarged.
        firstChanged[role++] = first;
        if (first >= 0)
            untouched = false;
    };
    // 16-byte alignment is what the SSE roles expect of their buffers.
    alignas(16) float src[N], src2[N], ramp[N];
    alignas(16) double dsrc[N], dsrc2[N];
    for (int i = 0; i < N; ++i) {
        src[i] = 0.5f + i;
        src2[i] = -0.25f - i;
        ramp[i] = 0.75f;
        dsrc[i] = 1.5 + i;
        dsrc2[i] = -2.5 - i;
    }
    alignas(16) float fa[N], fb[N];
    alignas(16) double da[N], db[N];
    // All roles share these four buffers, so they are refilled before each one; otherwise one
    // role's output would count as a change made by the next.
    auto reset = [&] {
        for (int i = 0; i < N; ++i) {
            fa[i] = fb[i] = kSentinelF;
            da[i] = db[i] = kSentinelD;
        }
    };
    reset(); k.convertMono(dsrc, fa, count); check(fa, nullptr, nullptr, nullptr);
    reset(); k.convertStereo(dsrc, dsrc2, fa, fb, count); check(fa, fb, nullptr, nullptr);
    reset(); k.convertMonoToStereo(dsrc, fa, fb, count); check(fa, fb, nullptr, nullptr);
    reset(); k.scaleMono(src, fa, count, 0.5f); check(fa, nullptr, nullptr, nullptr);
    reset(); k.scaleMonoToStereo(src, fa, fb, count, 0.5f); check(fa, fb, nullptr, nullptr);
    reset(); k.scaleStereo(src, src2, fa, fb, count, 0.5f); check(fa, fb, nullptr, nullptr);
    reset(); k.scaleMonoToStereoPan(src, fa, fb, count, 0.5f, 0.25f); check(fa, fb, nullptr, nullptr);
    reset(); k.scaleStereoPan(src, src2, fa, fb, count, 0.5f, 0.25f); check(fa, fb, nullptr, nullptr);
    reset(); k.accumulateMono(src, da, count); check(nullptr, nullptr, da, nullptr);
    reset(); k.addMono(src, fa, count); check(fa, nullptr, nullptr, nullptr);
    reset(); k.addStereo(src, src2, fa, fb, count); check(fa, fb, nullptr, nullptr);
    reset(); k.accumulateStereo(src, src2, da, db, count); check(nullptr, nullptr, da, db);
    reset(); k.mixAddMono(src, da, count, 0.5f); check(nullptr, nullptr, da, nullptr);
    reset(); k.mixAddMonoToStereo(src, da, db, count, 0.5f); check(nullptr, nullptr, da, db);
    reset(); k.mixAddStereo(src, src2, da, db, count, 0.5f); check(nullptr, nullptr, da, db);
    reset(); k.mixAddMonoRamp(src, da, count, ramp, 0.5f); check(nullptr, nullptr, da, nullptr);
    reset(); k.mixAddMonoToStereoRamp(src, da, db, count, ramp, 0.5f); check(nullptr, nullptr, da, db);
    reset(); k.mixAddStereoRamp(src, src2, da, db, count, ramp, 0.5f); check(nullptr, nullptr, da, db);
    reset(); k.mixAddMonoToStereoPan(src, da, db, count, 0.5f, 0.25f); check(nullptr, nullptr, da, db);
    reset(); k.mixAddStereoPan(src, src2, da, db, count, 0.5f, 0.25f); check(nullptr, nullptr, da, db);
    reset(); k.mixAddMonoToStereoPanRamp(src, da, db, count, ramp, 0.5f, 0.25f); check(nullptr, nullptr, da, db);
    reset(); k.mixAddStereoPanRamp(src, src2, da, db, count, ramp, 0.5f, 0.25f); check(nullptr, nullptr, da, db);
    return untouched;
}

} // namespace

// A count below four holds no whole group, so neither the installed kernels nor the reference may
// write anything, and a count of 0 is harmless as well.
TEST_F(KernelsInstalled, kernelGroupRuleLeavesShortCountsUntouched)
{
    int first[22];
    for (int count = 0; count <= 3; ++count) {
        EXPECT_TRUE(runAllRoles(MixKernels, count, first)) << "count " << count;
        EXPECT_TRUE(runAllRoles(reference::kernels, count, first)) << "reference count " << count;
    }
    // Count 4 changes every role, so the check above is not vacuous.
    runAllRoles(MixKernels, 4, first);
    for (int role = 0; role < 22; ++role)
        EXPECT_EQ(first[role], 0) << "role " << role;

    alignas(16) int16_t s16[16] = {100, 200, 300, 400, 500, 600, 700, 800};
    alignas(16) float fl[16], fr[16];
    // The shape of the output argument depends on the layout: the mono forms take one float
    // buffer, the int16 stereo forms an array of two channel pointers.
    float* pair[2] = {fl, fr};
    for (int count = 0; count <= 3; ++count) {
        std::fill(fl, fl + 16, kSentinelF);
        std::fill(fr, fr + 16, kSentinelF);
        SampleCopiers[Int16Mono](s16, fl, count, 0);
        SampleCopiers[Int16Stereo](s16, pair, count, 0);
        // Writes to fr while the mono copier writes to fl, so both buffers have to be checked.
        SampleInterpolators[0][Int16Mono](s16, fr, count, 1.0, 1.0f);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(fl[i], kSentinelF);
            EXPECT_EQ(fr[i], kSentinelF);
        }
    }
}

// Six frames make one group of four and a remainder of two. Frames 0 to 3 get src * 2, giving 2,
// 4, 6 and 8; frames 4 and 5 stay 0 instead of becoming 10 and 12.
TEST_F(KernelsInstalled, kernelMixAddMonoCountSixTouchesOnlyWholeGroups)
{
    alignas(16) float src[6] = {1, 2, 3, 4, 5, 6};
    alignas(16) double acc[6] = {0, 0, 0, 0, 0, 0};
    MixKernels.mixAddMono(src, acc, 6, 2.0f);
    const double expected[6] = {2, 4, 6, 8, 0, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(acc[i], expected[i]) << i;

    float dst[6] = {};
    // The float copier does not follow the group rule: all six frames arrive.
    SampleCopiers[FloatMono](src, dst, 6, 0);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(dst[i], src[i]);
}

TEST_F(KernelsInstalled, kernelCopiersLayoutAndInt16Scaling)
{
    // Frames 0..4 of interleaved stereo: left = 10 + frame, right = 20 + frame.
    float stereo[10];
    // Tens mark the channel and units the frame, so a misplaced value tells where it came from.
    for (int f = 0; f < 5; ++f) {
        stereo[2 * f] = 10.0f + f;
        stereo[2 * f + 1] = 20.0f + f;
    }
    float dst[6] = {};
    // Float stereo goes into a single buffer, all left frames and then all right ones. Three
    // frames starting at frame 1 give 11, 12, 13 and then 21, 22, 23.
    SampleCopiers[FloatStereo](stereo, dst, 3, 1);
    const float expected[6] = {11, 12, 13, 21, 22, 23};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(dst[i], expected[i]) << i;

    // Both ends of the int16 range, where the scale used shows most: -32768 goes slightly beyond
    // -1, which exact division by 32768 would not do.
    const int16_t extremes[4] = {32767, -32768, 0, 16384};
    float out[4];
    SampleCopiers[Int16Mono](extremes, out, 4, 0);
    EXPECT_FLOAT_EQ(out[0], 0.9999702f);
    EXPECT_FLOAT_EQ(out[1], -1.0000007f);
    EXPECT_EQ(out[2], 0.0f);
    EXPECT_GT(out[0], 32767.0f / 32768.0f); // the scale sits just above 1/32768
}

TEST_F(KernelsInstalled, kernelInterpolatorsReproduceStoredAndLinearData)
{
    // Each sample equals its index, so a correct read-out returns the position itself: starting at
    // 5.25 with step 1, frame 3 is at 8.25.
    alignas(16) float line[32];
    for (int i = 0; i < 32; ++i)
        line[i] = static_cast<float>(i);
    alignas(16) float out[8];
    for (SampleInterpolator cubic : {reference::interpolateCubicFloat, SampleInterpolators[1][FloatMono]}) {
        cubic(line, out, 4, 5.25, 1.0f);
        EXPECT_FLOAT_EQ(out[0], 5.25f);
        EXPECT_FLOAT_EQ(out[3], 8.25f);
    }
    // With a step of 0 the read position stays where it began, halfway between samples 2 and 3.
    SampleInterpolators[0][FloatMono](line, out, 4, 2.5, 0.0f);
    EXPECT_FLOAT_EQ(out[0], 2.5f);

    // The SSE int16 cubic scales by exactly 1/32768: a run of -32768 is exactly -1.
    alignas(16) int16_t low[16];
    std::fill(low, low + 16, int16_t(-32768));
    SampleInterpolators[1][Int16Mono](low, out, 8, 4.0, 1.0f);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], -1.0f) << i;
    // The reference keeps the 3.05176e-5 scale.
    reference::interpolateCubicInt16(low, out, 4, 4.0, 1.0f);
    EXPECT_FLOAT_EQ(out[0], -1.0000007f);

    // Stereo cubic at an integer position returns the stored frame of each channel.
    int16_t inter[16];
    for (int f = 0; f < 8; ++f) {
        inter[2 * f] = static_cast<int16_t>(1000 * f);
        inter[2 * f + 1] = static_cast<int16_t>(-1000 * f);
    }
    float l[4], r[4];
    float* pair[2] = {l, r};
    // A count of 2 is written in full here, unlike the mono forms with fewer than four frames.
    // Starting at frame 3, l[0] is frame 3 of the left channel and r[1] is frame 4 of the right.
    SampleInterpolators[1][Int16Stereo](inter, pair, 2, 3.0, 1.0f);
    EXPECT_FLOAT_EQ(l[0], 3000 * kInt16Scale);
    EXPECT_FLOAT_EQ(r[1], -4000 * kInt16Scale);
}

TEST_F(KernelsInstalled, kernelSseMixRolesMatchReferenceBitForBit)
{
    // A multiple of four, so no remainder is left out of the comparison.
    constexpr size_t N = 1000000;
    Aligned<float> srcL(N), srcR(N), ramp(N);
    Aligned<double> refL(N), refR(N), sseL(N), sseR(N);
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> dist(-1.5f, 1.5f);
    for (size_t i = 0; i < N; ++i) {
        srcL[i] = dist(rng);
        srcR[i] = dist(rng);
        ramp[i] = dist(rng);
        // The roles add to what is already in the target, so both sides must start from the same
        // values.
        refL[i] = sseL[i] = dist(rng);
        refR[i] = sseR[i] = dist(rng);
    }
    // If the table still held the reference function, the comparison would be of a function with
    // itself.
    ASSERT_NE(MixKernels.mixAddStereo, reference::kernels.mixAddStereo);
    reference::kernels.mixAddStereo(srcL.data, srcR.data, refL.data, refR.data, N, 0.8123f);
    MixKernels.mixAddStereo(srcL.data, srcR.data, sseL.data, sseR.data, N, 0.8123f);
    // Works on the sums the plain role left behind, so a difference in either role is still there
    // at the memcmp. memcmp is stricter than ==, as it also tells 0 from -0.
    reference::kernels.mixAddStereoRamp(srcL.data, srcR.data, refL.data, refR.data, N, ramp.data, 1.37f);
    MixKernels.mixAddStereoRamp(srcL.data, srcR.data, sseL.data, sseR.data, N, ramp.data, 1.37f);
    EXPECT_EQ(std::memcmp(refL.data, sseL.data, N * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(refR.data, sseR.data, N * sizeof(double)), 0);

    // A ramp of ones equals the plain role.
    Aligned<float> ones(N, 1.0f);
    // Fresh zeroed targets, because the earlier sums already contain a random ramp.
    Aligned<double> a(N, 0.0), b(N, 0.0), c(N, 0.0), d(N, 0.0);
    MixKernels.mixAddStereo(srcL.data, srcR.data, a.data, b.data, N, 0.5f);
    MixKernels.mixAddStereoRamp(srcL.data, srcR.data, c.data, d.data, N, ones.data, 0.5f);
    EXPECT_EQ(std::memcmp(a.data, c.data, N * sizeof(double)), 0);
}

namespace {

// Noise planes with lead-in and tail for the interpolators' reach.
struct Planes {
    // Frames kept on both sides of the addressed range, so that a cubic reading just before
    // position 0 or just after the last frame stays inside the vector.
    static constexpr int kLead = 8;
    explicit Planes(size_t frames, uint32_t seed) : i16L(frames + 2 * kLead), i16R(frames + 2 * kLead),
                                                    fL(frames + 2 * kLead), fR(frames + 2 * kLead)
    {
        // A fixed seed gives the same noise on every run.
        std::mt19937 rng(seed);
        // Up to 0.6 of full scale: the reference's 3.05176e-5 scale then stays within
        // 1e-6 of the exact 1/32768 of the vector cubic.
        std::uniform_int_distribution<int> word(-20000, 20000);
        std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
        for (size_t i = 0; i < i16L.size(); ++i) {
            i16L[i] = int16_t(word(rng));
            i16R[i] = int16_t(word(rng));
            fL[i] = sample(rng);
            fR[i] = sample(rng);
        }
    }
    // Points past the lead-in, so the caller's frame 0 is element 8 of the vector and frame -1 is
    // still valid. The result is untyped because the interpolators take their source as a plain
    // pointer whatever the layout.
    const void* plane(bool int16, bool right) const
    {
        if (int16)
            return (right ? i16R : i16L).data() + kLead;
        return (right ? fR : fL).data() + kLead;
    }
    std::vector<int16_t> i16L, i16R;
    std::vector<float> fL, fR;
};

} // namespace

TEST_F(KernelsInstalled, kernelVectorReadOutsMatchTheScalarReference)
{
    // One row for each combination of method and sample type. Index 0 of planes and pairs is the
    // SSE form, index 1 the AVX2 form.
    struct Kernel {
        const char* name;
        bool int16;
        // Also the first index into SampleInterpolators: 0 is linear, 1 is cubic.
        int quality;
        SampleInterpolator reference;
        // Every vector form: plane and pair, SSE and AVX2.
        SampleInterpolator planes[2];
        SamplePairInterpolator pairs[2];
    };
    const Kernel kernels[] = {
        {"linear int16", true, 0, reference::interpolateLinearInt16,
         {sse::interpolateLinearInt16, avx2::interpolateLinearInt16},
         {sse::interpolateLinearInt16Pair, avx2::interpolateLinearInt16Pair}},
        {"linear float", false, 0, reference::interpolateLinearFloat,
         {sse::interpolateLinearFloat, avx2::interpolateLinearFloat},
         {sse::interpolateLinearFloatPair, avx2::interpolateLinearFloatPair}},
        {"cubic int16", true, 1, reference::interpolateCubicInt16,
         {sse::interpolateCubicInt16, avx2::interpolateCubicInt16},
         {sse::interpolateCubicInt16Pair, avx2::interpolateCubicInt16Pair}},
        {"cubic float", false, 1, reference::interpolateCubicFloat,
         {sse::interpolateCubicFloat, avx2::interpolateCubicFloat},
         {sse::interpolateCubicFloatPair, avx2::interpolateCubicFloatPair}},
    };
    // On a processor without AVX2 the second form must not be called, since its instructions would
    // stop the program; only the SSE forms are then compared.
    const int forms = __builtin_cpu_supports("avx2") ? 2 : 1;
    struct Run {
        int count;
        double position;
        float step;
    };
    // Slow, near-unity, the sampler's usual 5 semitones up, fast; odd counts, a
    // last group of four after the eight-frame steps, positions far into the plane.
    const Run runs[] = {{256, 0.0, 0.37f},  {256, 3.75, 0.9990234f}, {252, 100.125, 1.3348398f},
                        {37, 17.5, 2.0f},   {252, 5000.333, 3.71f},  {4, 1.0, 0.0f},
                        {12, 2.25, 1.5f}};
    // Long enough for the run that reaches furthest: 5000.333 + 251 * 3.71 is about 5931.5.
    const Planes planes(8192, 99);
    for (const Kernel& k : kernels) {
        const SampleLayout layout = k.int16 ? Int16Mono : FloatMono;
        // Makes sure the installed kernel is a vector form, not the scalar one it falls back on
        // for comparison here.
        ASSERT_NE(SampleInterpolators[k.quality][layout], k.reference) << k.name;
        for (const Run& r : runs) {
            // Rounds down to a multiple of four: 37 becomes 36, while 252 and 12 stay as they are.
            const int whole = r.count & ~3;
            // 256 is also the largest count in the runs; a longer run needs larger buffers here
            // and below.
            alignas(16) float ref[2][256];
            for (int c = 0; c < 2; ++c)
                k.reference(planes.plane(k.int16, c == 1), ref[c], r.count, r.position, r.step);
            for (int form = 0; form < forms; ++form) {
                // one holds the channels read by separate calls, two the same channels read by a
                // single pair call.
                alignas(16) float one[2][256], two[2][256];
                for (int c = 0; c < 2; ++c) {
                    std::fill(one[c], one[c] + 256, kSentinelF);
                    std::fill(two[c], two[c] + 256, kSentinelF);
                    k.planes[form](planes.plane(k.int16, c == 1), one[c], r.count, r.position, r.step);
                }
                k.pairs[form](planes.plane(k.int16, false), planes.plane(k.int16, true), two[0], two[1], r.count,
                              r.position, r.step);
                for (int c = 0; c < 2; ++c) {
                    for (int i = 0; i < whole; ++i) {
                        // The tolerance has to cover the two int16 scales: at a sample of 20000
                        // they differ by about 4.4e-7.
                        ASSERT_NEAR(one[c][i], ref[c][i], 1e-6)
                            << k.name << " form " << form << " step " << r.step << " frame " << i;
                        // Reading both channels together must not change a single value, so this
                        // comparison has no tolerance.
                        ASSERT_EQ(two[c][i], one[c][i]) << k.name << " pair, step " << r.step << " frame " << i;
                    }
                    // Whole groups of four only.
                    for (int i = whole; i < 256; ++i)
                        ASSERT_TRUE(one[c][i] == kSentinelF && two[c][i] == kSentinelF)
                            << k.name << " form " << form << " frame " << i;
                }
                // The AVX2 forms agree with the SSE ones bit for bit.
                if (form == 1) {
                    // Reads the left channel again with the SSE form, as one now holds the AVX2
                    // results. Only the whole groups are compared, because the rest of this buffer
                    // is not filled.
                    alignas(16) float sse[256];
                    k.planes[0](planes.plane(k.int16, false), sse, r.count, r.position, r.step);
                    EXPECT_EQ(std::memcmp(sse, one[0], sizeof(float) * size_t(whole)), 0) << k.name << " " << r.step;
                }
            }
        }
    }
}

TEST_F(KernelsInstalled, kernelReadOutsBeyondTheInt32RangeGiveTheSameFrames)
{
    // The same frames addressed 3e9 frames further on: the vector forms leave their
    // int32 positions for the scalar lane and must give the same values. Positions
    // and steps are exact in double at both distances.
    const Planes planes(1024, 7);
    // Above 2147483647, the largest int32, so every position in the far runs is out of reach for
    // 32-bit indices.
    constexpr int64_t kFar = 3000000000;
    for (int quality = 0; quality < 2; ++quality)
        for (bool int16 : {true, false}) {
            const SampleLayout layout = int16 ? Int16Mono : FloatMono;
            const size_t bytes = int16 ? sizeof(int16_t) : sizeof(float);
            // Moves the base back by kFar frames, so that frame kFar + n of the far address is
            // frame n of the plane. The distance is in bytes and therefore depends on the sample
            // size: 6e9 for int16 and 12e9 for float.
            const auto far = [&](bool right) {
                return static_cast<const void*>(static_cast<const char*>(planes.plane(int16, right)) -
                                                kFar * int64_t(bytes));
            };
            // 64 frames are whole groups, so both buffers are filled completely and can be
            // compared in full. The last position is 10.5 + 63 * 1.25 = 89.25, well within the
            // 1024 frames.
            alignas(16) float nearL[64], nearR[64], farL[64], farR[64];
            // The near run goes through the same table entry, so the comparison isolates the
            // effect of the distance.
            SamplePairInterpolators[quality][layout](planes.plane(int16, false), planes.plane(int16, true), nearL,
                                                     nearR, 64, 10.5, 1.25f);
            SamplePairInterpolators[quality][layout](far(false), far(true), farL, farR, 64, double(kFar) + 10.5,
                                                     1.25f);
            EXPECT_EQ(std::memcmp(nearL, farL, sizeof nearL), 0) << quality << int16;
            EXPECT_EQ(std::memcmp(nearR, farR, sizeof nearR), 0) << quality << int16;
            // The form for one plane, given the right channel. It reuses farL, whose earlier
            // contents have been checked by now, so the match to look for is nearR.
            SampleInterpolators[quality][layout](far(true), farL, 64, double(kFar) + 10.5, 1.25f);
            EXPECT_EQ(std::memcmp(nearR, farL, sizeof nearR), 0) << quality << int16;
        }
}
