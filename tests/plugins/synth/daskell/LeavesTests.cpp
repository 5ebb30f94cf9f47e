// Output filters, the rate provider, and the visualiser screen and font.
#include "OutputFilters.h"
#include "RateProvider.h"
#include "Screen.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

// Present when the sanitizer runtime is linked: counts every heap allocation,
// including the C library's malloc, calloc and realloc that the resampler uses.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*)) __attribute__((weak));

namespace {

// Checks the output filters, the resampling rate provider and the visualiser's screen and font
// through their public calls, each test building its own objects. The filter tests compare whole
// runs of samples, by tolerance or bit for bit, and split them into uneven blocks because state
// carries from call to call. The rate tests configure a provider, run it, and judge it by the
// frame counts it writes back and by the pitch found with a direct Fourier search. The drawing
// tests pre-fill their buffers with marker values, so that a pixel left out or written outside its
// place shows up.
constexpr double kPi = 3.141592653589793;

// ---- Filters ----

template <typename F>
F makeFilter(double cutoff, double rate)
{
    // The coefficients are worked out in update(), so it must follow both setters; a filter used
    // before it would not reflect the cutoff and rate given here.
    F f;
    f.setCutoff(cutoff);
    f.setSampleRate(rate);
    f.update();
    return f;
}

TEST(OutputFilters, ConstantInputSettles)
{
    struct Case {
        const char* name;
        Filter* filter;
        float expected;
    };
    // At 100 Hz and 44100 samples a second the time constant is about 44100 / (2 * pi * 100) = 70
    // samples, so one second of input is ample for both filters to settle. A constant passes a
    // low-pass whole and a high-pass not at all.
    LPFilter lp = makeFilter<LPFilter>(100.0, 44100.0);
    HPFilter hp = makeFilter<HPFilter>(100.0, 44100.0);
    for (const Case& c : {Case{"low-pass", &lp, 1.0f}, Case{"high-pass", &hp, 0.0f}}) {
        SCOPED_TRACE(c.name);
        std::vector<float> ones(44100, 1.0f);
        c.filter->process(ones.data(), static_cast<int32_t>(ones.size()));
        EXPECT_NEAR(ones.back(), c.expected, 1e-5);
    }
}

TEST(OutputFilters, InverseUndoesLowPassAcrossBlocksAndCutoffChanges)
{
    LPFilter lp = makeFilter<LPFilter>(3000.0, 48000.0);
    LPFilterInverse inv = makeFilter<LPFilterInverse>(3000.0, 48000.0);
    std::vector<float> input(2000);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<float>(std::sin(i * 0.37) + 0.25 * std::cos(i * 2.1));
    std::vector<float> work = input;
    // Uneven blocks: the state must carry over from call to call.
    size_t at = 0;
    // The sizes add up to 2000, the whole input, so the comparison below covers every sample. Each
    // block is filtered and undone in place before the next, which works only if both filters keep
    // their last values between calls.
    for (int32_t block : {1, 7, 300, 692, 1000}) {
        lp.process(work.data() + at, block);
        inv.process(work.data() + at, block);
        at += static_cast<size_t>(block);
    }
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR(work[i], input[i], 2e-5) << i;

    // A new cutoff keeps the state, so a held input does not jump.
    std::vector<float> ones(4000, 1.0f);
    lp.process(ones.data(), 4000);
    lp.setCutoff(10.0);
    lp.update();
    // The state is close to 1 by now, so one more 1 should stay there. Had update() cleared the
    // state, the first output at 10 Hz would be only about 2 * pi * 10 / 48000 = 0.0013.
    float next = 1.0f;
    lp.process(&next, 1);
    EXPECT_NEAR(next, ones.back(), 1e-4);

    // A count of zero or less must be a no-op, not a huge unsigned length.
    float untouched = 5.0f;
    lp.process(&untouched, 0);
    lp.process(&untouched, -3);
    EXPECT_EQ(untouched, 5.0f);
}

TEST(OutputFilters, ZeroCutoffHoldsAndInverseStaysFinite)
{
    LPFilter lp = makeFilter<LPFilter>(0.0, 44100.0);
    // With a = 0 the input has no weight, and with b = -1 the previous output is repeated
    // unchanged, so the filter stays at its starting 0 whatever it is fed.
    EXPECT_EQ(lp.a(), 0.0);
    EXPECT_EQ(lp.b(), -1.0);
    float x[3] = {1.0f, 2.0f, 3.0f};
    lp.process(x, 3);
    EXPECT_EQ(x[2], 0.0f); // holds the initial state

    // A low-pass that ignores its input cannot be undone, since that would mean dividing by a = 0.
    // The only demand here is that no infinity or NaN comes out.
    LPFilterInverse inv = makeFilter<LPFilterInverse>(0.0, 44100.0);
    float y[2] = {0.5f, -0.5f};
    inv.process(y, 2);
    EXPECT_TRUE(std::isfinite(y[0]) && std::isfinite(y[1]));
}

// The fused integer passes (one channel, and two side by side) must give the bits of
// converting first and filtering the floats, including the one-channel shortcut over
// runs of zero input: states that decay to 0 or flush to 0, a negative gain (inputs
// of -0), and gains and cutoffs that drive the state to infinity and NaN.
TEST(OutputFilters, IntegerPassMatchesConvertThenFilter)
{
    struct Case {
        const char* name;
        double cutoff, rate;
        float gain;
        int32_t peak;   // inputs in -peak..peak
        int zeroRun;    // zeros after every three values
        bool flushToZero;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"chip rate", 24000.0, 894886.0, 1.0f / 8193.0f, 4000, 3, true},
        {"chip rate, denormals", 24000.0, 894886.0, 1.0f / 8193.0f, 4000, 3, false},
        {"long decays", 20000.0, 48000.0, 1e-30f, 3, 400, true},
        {"long decays, denormals", 20000.0, 48000.0, 1e-30f, 3, 400, false},
        {"negative gain", 3000.0, 48000.0, -0.5f, 100, 5, true},
        {"overflowing gain", 3000.0, 48000.0, 1e35f, INT32_MAX, 2, true},
        {"infinite gain", 3000.0, 48000.0, inf, 7, 2, true},
        {"negative cutoff", -3000.0, 48000.0, 1.0f, 1000, 3, true},
        {"zero cutoff", 0.0, 48000.0, 1.0f, 1000, 3, true},
    };
    // The floating-point mode belongs to the thread, so it is saved here and put back before the
    // checks; an ASSERT that returns early then cannot leave it changed for later tests.
    const unsigned mxcsr = _mm_getcsr();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 0x8040 joins two SSE control bits: 0x8000 flushes denormal results to zero and 0x0040
        // reads denormal inputs as zero. Both settings are tried because a decaying state ends
        // differently under each.
        _mm_setcsr(c.flushToZero ? (mxcsr | 0x8040) : (mxcsr & ~0x8040u));
        std::mt19937 rng(3);
        std::vector<int32_t> ints;
        while (ints.size() < 20000) {
            // The arithmetic is 64-bit because 2 * peak + 1 exceeds int32_t for the largest peak:
            // INT32_MAX gives 4294967295 possible values, shifted down to -INT32_MAX..INT32_MAX. A
            // peak of 4000 gives 8001 values, -4000..4000.
            for (int k = 0; k < 3; ++k)
                ints.push_back(static_cast<int32_t>(int64_t(rng() % (2 * uint64_t(c.peak) + 1)) - c.peak));
            // A run of 400 zeros lets the state decay a long way before the next three values,
            // while runs of 2 to 5 make the filter enter and leave its zero handling often.
            ints.insert(ints.end(), size_t(c.zeroRun), 0);
        }
        // The pair pass takes the case in one lane and, in the other, the chip-rate
        // case reversed, so each lane meets the other's extremes.
        std::vector<int32_t> other(ints.rbegin(), ints.rend());
        // The second lane has the same integers in reverse order, but always this gain and the
        // chip-rate cutoff. Its results must therefore not depend on whatever infinity or NaN the
        // first lane reaches.
        const float otherGain = 1.0f / 8193.0f;
        std::vector<float> fused(ints.size()), plain(ints.size()), pairA(ints.size()), pairB(ints.size()),
            plainB(ints.size());
        // The integer passes work in place: the float buffer holds int32_t bit patterns on entry
        // and filtered floats on return. Copying bytes puts the patterns there without converting
        // them.
        std::memcpy(fused.data(), ints.data(), sizeof(float) * ints.size());
        std::memcpy(pairA.data(), ints.data(), sizeof(float) * ints.size());
        std::memcpy(pairB.data(), other.data(), sizeof(float) * ints.size());
        for (size_t i = 0; i < ints.size(); ++i) {
            // The reference converts to float first and multiplies second, and the fused pass has
            // to round in the same order. Zeros matter here too: 0 times a negative gain is -0,
            // and 0 times infinity is NaN.
            plain[i] = static_cast<float>(ints[i]) * c.gain;
            plainB[i] = static_cast<float>(other[i]) * otherGain;
        }
        // b is the reference for both a and pa, which see the same input; qb is the reference for
        // pb. All five start from the same fresh state, so any difference comes from the pass
        // used.
        LPFilter a = makeFilter<LPFilter>(c.cutoff, c.rate), b = makeFilter<LPFilter>(c.cutoff, c.rate);
        LPFilter pa = makeFilter<LPFilter>(c.cutoff, c.rate), pb = makeFilter<LPFilter>(24000.0, 894886.0);
        LPFilter qb = makeFilter<LPFilter>(24000.0, 894886.0);
        size_t at = 0;
        // A long first call: the state turns infinite or NaN inside one call.
        for (int32_t block = 4099; at < ints.size(); block = block * 3 % 4099 + 1) {
            // Block sizes run 4099, 1, 4, 13, 40, 121 and so on, which covers very short calls and
            // odd remainders. The minimum trims the last block to the samples left.
            const auto n = static_cast<int32_t>(std::min<size_t>(size_t(block), ints.size() - at));
            a.processIntegers(fused.data() + at, n, c.gain);
            b.process(plain.data() + at, n);
            LPFilter::processIntegersPair(pa, pairA.data() + at, c.gain, pb, pairB.data() + at, otherGain, n);
            qb.process(plainB.data() + at, n);
            at += size_t(n);
        }
        _mm_setcsr(mxcsr);
        // Bytes are compared because float equality would treat -0 as equal to 0 and would reject
        // a NaN that matches exactly.
        ASSERT_EQ(0, std::memcmp(fused.data(), plain.data(), sizeof(float) * ints.size()));
        ASSERT_EQ(0, std::memcmp(pairA.data(), plain.data(), sizeof(float) * ints.size()));
        ASSERT_EQ(0, std::memcmp(pairB.data(), plainB.data(), sizeof(float) * ints.size()));
        // Equal output is not enough: the double-precision state must match as well, or a later
        // call could drift apart from the reference.
        for (const LPFilter* f : {&a, &pa}) {
            const double sa = f->state(), sb = b.state();
            EXPECT_EQ(0, std::memcmp(&sa, &sb, sizeof sa));
        }
        const double sp = pb.state(), sq = qb.state();
        EXPECT_EQ(0, std::memcmp(&sp, &sq, sizeof sp));
    }
}

// ---- Rate provider ----

std::atomic<bool> g_countMallocs{false};
// Atomic because an allocation on another thread would also run the hook.
std::atomic<uint64_t> g_mallocs{0};

// Runs inside the allocator once installed, so it must not allocate itself: that would call it
// again. It does nothing but touch the two atomics.
void onMalloc(const volatile void*, size_t)
{
    if (g_countMallocs.load(std::memory_order_relaxed))
        g_mallocs.fetch_add(1, std::memory_order_relaxed);
}
// The runtime installs the hooks as a pair, so a function is needed here although frees are not
// counted.
void onFree(const volatile void*) {}

// The static makes the installation happen once however often this is asked, so no allocation is
// counted twice. The weak symbol is null without the sanitizer runtime and is tested before the
// call; the result is then false and callers skip the malloc check.
bool mallocHooksInstalled()
{
    static const bool installed =
        __sanitizer_install_malloc_and_free_hooks && __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
    return installed;
}

// Hann-windowed DFT magnitude of x at frequency f.
double magnitudeAt(const std::vector<float>& x, double f, double rate)
{
    double re = 0.0, im = 0.0;
    const double n = static_cast<double>(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        // The weight rises from 0 at the first sample to 1 in the middle and falls again, which
        // keeps the cut ends of the tone from smearing energy over nearby frequencies and moving
        // the peak.
        const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * i / n);
        const double phase = 2.0 * kPi * f * i / rate;
        re += w * x[i] * std::cos(phase);
        im -= w * x[i] * std::sin(phase);
    }
    return std::hypot(re, im);
}

// Plain grid search. The starting magnitude of -1 lets the first frequency win even on silence,
// and a tie keeps the lower frequency. Each step costs a pass over all samples, so callers should
// keep the grid small.
double peakFrequency(const std::vector<float>& x, double rate, double from, double to, double step)
{
    double best = from, bestMag = -1.0;
    for (double f = from; f <= to; f += step) {
        const double m = magnitudeAt(x, f, rate);
        if (m > bestMag) {
            bestMag = m;
            best = f;
        }
    }
    return best;
}

TEST(SpeexProvider, InputFramesFor)
{
    SpeexProvider p;
    // The answer is at least 1, even for no output.
    EXPECT_EQ(p.inputFramesFor(0), 1u);
    EXPECT_EQ(p.inputFramesFor(512), 512u); // ratio 1 before configuration
    p.reset();                              // nothing to reset yet
    EXPECT_FALSE(p.hasResampler());

    ASSERT_TRUE(p.configure(2, 49716, 44100, 3, true));
    // 512 * 49716 / 44100 is 577.2, reported as 577.
    EXPECT_EQ(p.inputFramesFor(512), 577u);
    EXPECT_EQ(p.inputFramesFor(0), 1u);
    EXPECT_GT(p.inputLatency(), 0);

    ASSERT_TRUE(p.configure(2, 894886, 48000, 3, false));
    EXPECT_DOUBLE_EQ(p.ratio(), 894886.0 / 48000.0);
    EXPECT_EQ(p.inputFramesFor(48000), 894886u);
}

TEST(SpeexProvider, RefusesUnusableSetUpAndKeepsThePrevious)
{
    SpeexProvider p;
    EXPECT_FALSE(p.configure(0, 48000, 44100, 3, false));
    EXPECT_FALSE(p.hasResampler());
    // Speex qualities run from 0 to 10, so 42 is out of range but must not make the set-up fail.
    ASSERT_TRUE(p.configure(1, 48000, 44100, 42, false)); // quality clamped
    EXPECT_FALSE(p.configure(1, 0, 44100, 3, false));
    EXPECT_FALSE(p.configure(1, 48000, 0, 3, false));
    // Two refused calls came in between, yet the ratio is still that of the last accepted set-up.
    EXPECT_DOUBLE_EQ(p.ratio(), 48000.0 / 44100.0);

    // Both counts go in as the room available and come back as the frames used. Without a
    // resampler they must come back as 0, so that a caller does not take its untouched output for
    // audio.
    uint64_t in = 10, out = 10;
    SpeexProvider unconfigured;
    const float* src[1] = {nullptr};
    float* dst[1] = {nullptr};
    unconfigured.process(src, dst, in, out);
    EXPECT_EQ(in, 0u);
    EXPECT_EQ(out, 0u);
}

TEST(SpeexProvider, ChannelsShareCountsAndChannelCountChangesAreSafe)
{
    SpeexProvider p;
    ASSERT_TRUE(p.configure(2, 96000, 48000, 4, true));
    std::vector<float> a(1000, 0.25f), b(1000, -0.25f), oa(600), ob(600);
    const float* in[2] = {a.data(), b.data()};
    float* out[2] = {oa.data(), ob.data()};
    uint64_t inCount = 1000, outCount = 600;
    p.process(in, out, inCount, outCount);
    // At 2:1, 1000 input frames can give at most 500 output frames. The room for 600 is therefore
    // never the limit and all input is consumed; the lower bound of 400 allows for the filter's
    // delay.
    EXPECT_EQ(inCount, 1000u);
    EXPECT_GT(outCount, 400u);
    EXPECT_LE(outCount, 500u);

    // More channels than the first set-up: every channel must exist in the resampler.
    ASSERT_TRUE(p.configure(4, 96000, 48000, 4, true));
    std::vector<float> c(1000, 0.5f), d(1000, 0.5f), oc(600), od(600);
    const float* in4[4] = {a.data(), b.data(), c.data(), d.data()};
    float* out4[4] = {oa.data(), ob.data(), oc.data(), od.data()};
    // The previous call overwrote both counts, so they are set again.
    inCount = 1000;
    outCount = 600;
    p.process(in4, out4, inCount, outCount);
    EXPECT_GT(outCount, 400u);
    // The last channel's output has reached its own constant input, which shows that it was really
    // resampled.
    EXPECT_NEAR(od[outCount - 1], 0.5f, 0.01f);
}

TEST(SpeexProvider, ChipToneKeepsItsPitchAndRateChangesDoNotAllocate)
{
    constexpr uint32_t kChipRate = 894886;
    constexpr uint32_t kHostRate = 48000;
    SpeexProvider p;
    ASSERT_TRUE(p.configure(1, kChipRate, kHostRate, 4, true));

    // One and a quarter seconds of input gives about 60000 output frames, enough for the
    // one-second window taken after the first 500 frames.
    const size_t inFrames = kChipRate + kChipRate / 4;
    std::vector<float> tone(inFrames);
    for (size_t i = 0; i < inFrames; ++i)
        tone[i] = static_cast<float>(0.5 * std::sin(2.0 * kPi * 1000.0 * i / kChipRate));
    std::vector<float> converted(kHostRate * 2);
    const float* in[1] = {tone.data()};
    float* out[1] = {converted.data()};
    uint64_t inCount = inFrames, outCount = converted.size();
    p.process(in, out, inCount, outCount);
    ASSERT_GT(outCount, kHostRate + 1000u);

    std::vector<float> window(converted.begin() + 500, converted.begin() + 500 + kHostRate);
    // Two passes replace one fine scan: 81 steps of 0.25 Hz, then about 51 of 0.01 Hz around the
    // winner. Over one second the window's main lobe reaches 2 Hz to each side, so the coarse
    // steps cannot jump over it.
    const double coarse = peakFrequency(window, kHostRate, 990.0, 1010.0, 0.25);
    const double fine = peakFrequency(window, kHostRate, coarse - 0.25, coarse + 0.25, 0.01);
    EXPECT_NEAR(fine, 1000.0, 0.5);

    // Rate changes after the first set-up reuse the resampler's memory.
    const bool hooks = mallocHooksInstalled();
    tessiv::test::AllocationCounter news;
    g_mallocs = 0;
    g_countMallocs = true;
    // A std::array, because counting is already on and a vector's own allocation would be taken
    // for the provider's.
    const std::array<std::pair<uint32_t, uint32_t>, 6> rates{
        {{kChipRate, 44100}, {kChipRate, 96000}, {49716, 44100}, {49716, 192000}, {kChipRate, 22050}, {kChipRate, kHostRate}}};
    for (auto [from, to] : rates) {
        ASSERT_TRUE(p.configure(1, from, to, 4, false));
        // Either count can be the limit: from 894886 to 44100, 4096 input frames yield about 201
        // output frames, while from 49716 to 192000 the 512 output frames run out first.
        inCount = 4096;
        outCount = 512;
        p.process(in, out, inCount, outCount);
    }
    // Counting stops before the checks, so that allocations made by the test framework stay out of
    // the total.
    g_countMallocs = false;
    EXPECT_EQ(news.count(), 0u);
    if (hooks) {
        EXPECT_EQ(g_mallocs.load(), 0u);
    }
}

// ---- Screen and font ----

constexpr uint64_t kColumns = 320;
constexpr uint64_t kRows = 224;

// One 8 x 8 cell stored row by row, so the pixel at row 2, column 3 is at 2 * 8 + 3 = 19.
struct Glyph {
    std::array<uint8_t, 64> pixels;
    bool operator==(const Glyph&) const = default;
};

// Draws one character opaque at (0, 0) of an 8 x 8 destination.
Glyph drawOne(uint8_t code, uint8_t colour = 9)
{
    const EmuScreenFont font = EmuScreenFont::builtIn();
    Glyph g;
    // 0xEE is neither the background 0 nor a colour used here, so a pixel that was not written
    // stays visible as such.
    g.pixels.fill(0xEE);
    const char c = static_cast<char>(code);
    font.drawText(false, g.pixels.data(), 8, 8, &c, 1, 0, 0, 1, 1, colour);
    return g;
}

TEST(EmuScreenFont, OpaqueAndTransparentGlyphs)
{
    const Glyph a = drawOne('A');
    int set = 0, clear = 0;
    for (uint8_t p : a.pixels) {
        set += p == 9;
        clear += p == 0;
    }
    EXPECT_EQ(set + clear, 64); // every pixel of the cell written
    EXPECT_GT(set, 8);

    const EmuScreenFont font = EmuScreenFont::builtIn();
    std::array<uint8_t, 64> background;
    background.fill(0xEE);
    font.drawText(true, background.data(), 8, 8, "A", 1, 0, 0, 1, 1, 9);
    // In transparent mode the pixels that opaque mode sets to 0 must keep the background.
    for (size_t i = 0; i < 64; ++i)
        EXPECT_EQ(background[i], a.pixels[i] == 9 ? 9 : 0xEE) << i;

    const Glyph blank = drawOne(' ');
    for (uint8_t p : blank.pixels)
        EXPECT_EQ(p, 0);
}

TEST(EmuScreenFont, CharacterMap)
{
    struct Case {
        uint8_t code;
        char drawnAs;
    };
    // Codes above 127 are drawn as a plain look-alike where there is one: in Windows-1252, 200 is
    // an E with a grave accent and 148 a closing quotation mark. Control codes, and 128 among the
    // high ones, fall back to '!'.
    for (const Case& c : {Case{200, 'E'}, Case{7, '!'}, Case{0, '!'}, Case{255, 'y'}, Case{216, '0'}, Case{148, '"'},
                          Case{138, 'S'}, Case{128, '!'}}) {
        SCOPED_TRACE(static_cast<int>(c.code));
        EXPECT_EQ(drawOne(c.code), drawOne(static_cast<uint8_t>(c.drawnAs)));
    }
    // Every printable character has its own glyph.
    for (int a = 33; a <= 127; ++a)
        for (int b = a + 1; b <= 127; ++b)
            ASSERT_FALSE(drawOne(static_cast<uint8_t>(a)) == drawOne(static_cast<uint8_t>(b))) << a << " " << b;
}

TEST(EmuScreenFont, ScaleAndLineStep)
{
    const EmuScreenFont font = EmuScreenFont::builtIn();
    std::vector<uint8_t> dest(64 * 32, 0xEE);
    font.drawText(false, dest.data(), 64, 32, "II", 2, 0, 0, 2, 3, 5);
    const Glyph i = drawOne('I', 5);
    // Horizontal scale repeats each pixel, while vertical scale only spaces the rows. Row 2,
    // column 3 of the second letter lands in destination row 6, columns 16 + 6 and 16 + 7.
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col)
            for (int ch = 0; ch < 2; ++ch)
                for (int s = 0; s < 2; ++s)
                    ASSERT_EQ(dest[row * 3 * 64 + ch * 16 + col * 2 + s], i.pixels[row * 8 + col])
                        << row << " " << col << " " << ch;
    EXPECT_EQ(dest[1 * 64], 0xEE); // rows between glyph rows are untouched
}

TEST(EmuScreenFont, LongTextNearTheBottomStaysInsideTheBuffer)
{
    const EmuScreenFont font = EmuScreenFont::builtIn();
    // Nearly 13 screen rows on either side, so that text running past the top or bottom hits
    // marked bytes instead of foreign memory.
    constexpr size_t kGuard = 4096;
    std::vector<uint8_t> memory(kColumns * kRows + 2 * kGuard, 0xAB);
    uint8_t* screen = memory.data() + kGuard;
    std::memset(screen, 0, kColumns * kRows);
    const std::string text(500, 'W');
    for (int scale : {1, 3}) {
        // 500 letters are 4000 pixels wide even at scale 1, against 320 columns, and eight rows
        // from 220 would end at 227, past the last row, 223. The second call starts above and left
        // of the screen.
        font.drawText(false, screen, kColumns, kRows, text.c_str(), text.size(), 4, 220, scale, scale, 7);
        font.drawText(false, screen, kColumns, kRows, text.c_str(), text.size(), -13, -5, scale, 1, 7);
    }
    for (size_t i = 0; i < kGuard; ++i) {
        ASSERT_EQ(memory[i], 0xAB) << i;
        ASSERT_EQ(memory[kGuard + kColumns * kRows + i], 0xAB) << i;
    }
    // Clipped at the right edge, not wrapped onto the next row.
    for (uint64_t row = 221; row < kRows; ++row)
        for (uint64_t col = 0; col < 4; ++col)
            EXPECT_EQ(screen[row * kColumns + col], 0) << row;
    // The text starts at column 4 and each glyph pixel is 3 wide, so glyph column 1 begins at 4 +
    // 3 = 7.
    EXPECT_EQ(screen[220 * kColumns + 7], 7); // the last, scale-3 W: its first set pixel
}

class CountingListener : public PixelCanvasListener {
public:
    void onCanvasChanged() override { ++changes; }
    int changes = 0;
};

struct ScreenTest : ::testing::Test {
    ScreenTest()
    {
        // The canvas only points at the fixture's arrays. They are declared before it and before
        // the screen, so they are destroyed after both.
        canvas.red = red.data();
        canvas.green = green.data();
        canvas.blue = blue.data();
        canvas.pixels = pixels.data();
        canvas.rows = kRows;
        canvas.columns = kColumns;
        canvas.listener = &listener;
        // Attached last, once rows and columns are filled in, since the screen's pixel count
        // follows from them.
        screen.attach(&canvas);
    }
    std::array<uint8_t, 256> red{}, green{}, blue{};
    std::vector<uint8_t> pixels = std::vector<uint8_t>(kRows * kColumns, 0);
    CountingListener listener;
    PixelCanvas canvas;
    EmuScreen screen;
};

TEST_F(ScreenTest, PresentCopiesOnlyWhenDrawnAndPaletteWhileAsked)
{
    ASSERT_EQ(screen.pixelCount(), kRows * kColumns);
    screen.present();
    EXPECT_EQ(listener.changes, 0);

    screen.red[3] = 200;
    screen.setPixel(2, 5, 3);
    screen.present();
    EXPECT_EQ(listener.changes, 1);
    // Arguments are row, column, colour; row 2, column 5 is index 2 * 320 + 5 = 645.
    EXPECT_EQ(pixels[2 * kColumns + 5], 3);
    EXPECT_EQ(red[3], 200);
    screen.present();
    EXPECT_EQ(listener.changes, 1);

    screen.red[3] = 100;
    screen.clear(1);
    screen.present(); // palette word still 0: copied again
    EXPECT_EQ(red[3], 100);
    EXPECT_EQ(pixels.back(), 1);

    canvas.paletteLoaded = 1;
    screen.red[3] = 50;
    screen.clear(2);
    screen.present();
    // With the palette word set, the pixels are still copied and the listener told, but the host's
    // palette keeps its old 100.
    EXPECT_EQ(red[3], 100);
    EXPECT_EQ(listener.changes, 3);
}

TEST_F(ScreenTest, ClippedPixelsHonourTheOrigin)
{
    screen.setOrigin(10, 0);
    // Row 9 lies one above the origin and becomes row -1. A rejected pixel must not mark the
    // screen dirty either, or the next present would copy for nothing.
    screen.setPixelClipped(9, 0, 4);
    EXPECT_FALSE(screen.dirty());
    screen.setPixelClipped(10, 0, 4);
    EXPECT_EQ(screen.pixels()[0], 4);
    // Each pair is one step outside: below the last row, left of column 0 and right of column 319.
    // The column needs its own check, as row 0, column 320 would otherwise land at index 320, the
    // start of row 1. setPixel takes positions without the origin, hence row - 10.
    for (auto [row, col] : {std::pair{10 + static_cast<int32_t>(kRows), 0}, std::pair{10, -1}, std::pair{10, 320}}) {
        screen.setPixelClipped(row, col, 6);
        screen.setPixel(row - 10, col, 6);
    }
    for (uint64_t i = 0; i < screen.pixelCount(); ++i)
        ASSERT_NE(screen.pixels()[i], 6) << i;

    EmuScreen detached;
    detached.setPixel(0, 0, 1); // no buffer: nothing to write
    detached.clear(1);
    detached.present();
}

} // namespace
