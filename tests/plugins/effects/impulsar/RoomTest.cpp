// The Room: reshaping, channel counts, pre-delay, and convolution at a reduced rate.
#include "ConvolverRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace convtest;

namespace {

rira::ImpulseResponse responseOf(const std::vector<float>& taps, double rate = 48000.0)
{
    const float* channels[1] = {taps.data()};
    return rira::ImpulseResponse(channels, 1, taps.size(), rate);
}

// Takes the length after reshaping, which may differ from the source's, and reads channel 0 only.
std::vector<float> reshaped(const rira::ImpulseResponse& r)
{
    return std::vector<float>(r.reshaped(0), r.reshaped(0) + r.length());
}

// The unit sample goes into both channels; at must be below frames, as it is not checked.
std::vector<std::vector<float>> impulseInput(size_t frames, size_t at = 0)
{
    std::vector<std::vector<float>> x(2, std::vector<float>(frames, 0.0f));
    x[0][at] = x[1][at] = 1.0f;
    return x;
}

// The threshold of 1e-6 skips rounding noise ahead of the first real sample. A silent signal gives
// its own size, which is one past the last index.
size_t onset(const std::vector<float>& v)
{
    for (size_t i = 0; i < v.size(); ++i)
        if (std::fabs(v[i]) > 1e-6f)
            return i;
    return v.size();
}

} // namespace

TEST(ImpulsarReshape, StretchFadeAndPreDelay)
{
    const std::vector<float> source = noise(1000, 9, 1.0f);
    struct Case {
        int64_t preDelay;
        float size, decay;
        int result;
        size_t length;
    };
    // Size 0.5 keeps the length, 1 stretches it by about 1.414 and 0 shrinks it to about 0.707.
    // The pre-delay is added after the stretch: -1414 at size 1 takes away all 1414 samples, so
    // nothing is left and the result is 1.
    const Case cases[] = {
        {0, 0.5f, 1.0f, 0, 1000},  {0, 1.0f, 1.0f, 0, 1414},     {0, 0.0f, 1.0f, 0, 707},
        {100, 0.5f, 1.0f, 0, 1100}, {-100, 0.5f, 1.0f, 0, 900},  {-1000, 0.5f, 1.0f, 1, 1000},
        {-1414, 1.0f, 1.0f, 1, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pre-delay " << c.preDelay << " size " << c.size);
        rira::ImpulseResponse r = responseOf(source);
        EXPECT_EQ(r.reshape(c.preDelay, c.size, c.decay), c.result);
        EXPECT_EQ(r.length(), c.length);
        const std::vector<float> got = reshaped(r);
        if (c.size == 0.5f && c.result == 0) {
            // Factor 1: whole positions give the source sample exactly.
            for (size_t i = 0; i < got.size(); ++i) {
                // With a pre-delay of 100 the first 100 samples are silence and sample 100 is
                // source 0; with -100 the output starts at source 100.
                const int64_t from = int64_t(i) - c.preDelay;
                ASSERT_EQ(got[i], from >= 0 ? source[size_t(from)] : 0.0f) << i;
            }
        }
        // A refused reshape leaves the source readable at its full length and without the stretch,
        // even when the size asked for one.
        if (c.result == 1) {
            EXPECT_EQ(got, source);
        }
    }

    // Decay 0 at 48 kHz: 35 ms untouched, the last sample close to -200 dB.
    const std::vector<float> ones(48000, 1.0f);
    rira::ImpulseResponse faded = responseOf(ones);
    ASSERT_EQ(faded.reshape(0, 0.5f, 0.0f), 0);
    const std::vector<float> f = reshaped(faded);
    // 35 ms at 48 kHz are 0.035 * 48000 = 1680 samples, indices 0 to 1679.
    EXPECT_TRUE(std::all_of(f.begin(), f.begin() + 1680, [](float v) { return v == 1.0f; }));
    EXPECT_LT(f[1681], 1.0f);
    EXPECT_NEAR(20.0 * std::log10(double(f.back())), -200.0, 0.1);
    // Decay 1 means no fade, and values outside 0 to 1 must not fade either.
    for (float d : {1.0f, 1.5f, -0.5f}) {
        rira::ImpulseResponse kept = responseOf(ones);
        kept.reshape(0, 0.5f, d);
        EXPECT_EQ(reshaped(kept), ones) << "decay " << d;
    }
}

// An odd channel count pairs the last channel with itself; its right output goes to
// the worker's sink.
TEST(ImpulsarReshape, ThreeChannelsGiveTwoPairs)
{
    FastPoll poll;
    const std::vector<float> a{1.0f}, b{2.0f}, c{3.0f};
    // One tap of a different value per channel, so with a constant input of 1 each output shows
    // which channel produced it.
    const float* channels[3] = {a.data(), b.data(), c.data()};
    auto* helper = new rira::ConvolverHelper(16, channels, 3, 1, 0, 0.5f, 1.0f, 48000.0);
    EXPECT_EQ(helper->pairCount(), 2u);
    // o3 starts at -1, a value the convolution would overwrite; it must still be there at the end,
    // since that output belongs to the sink.
    std::vector<float> in(16, 1.0f), o0(16), o1(16), o2(16), o3(16, -1.0f);
    const rira::ConvolverHelper::Pair outs[2] = {{o0.data(), o1.data()}, {o2.data(), o3.data()}};
    const rira::ConvolverHelper::InputPair ins[2] = {{in.data(), in.data()}, {in.data(), in.data()}};
    helper->process(outs, ins, 16, 0, 0.5f, 1.0f);
    EXPECT_NEAR(o0[5], 1.0f, 1e-6);
    EXPECT_NEAR(o1[5], 2.0f, 1e-6);
    EXPECT_NEAR(o2[5], 3.0f, 1e-6);
    EXPECT_EQ(o3[5], -1.0f);
    rira::ConvolverHelper::stop(helper);
}

// With dry 0 and wet 1 the Room at its defaults convolves as Simple does; a pre-delay
// of 0.2 moves the onset by 4800 frames at 48 kHz.
TEST(ImpulsarRoom, DefaultsEqualSimpleAndPreDelayShifts)
{
    FastPoll poll;
    FakeHost host;
    host.files["ir"] = decayingResponse(2, 2500, 11);
    auto x = impulseInput(9000, 10);
    // The extra samples differ in place, size and sign between the channels, so swapped or mixed
    // channels would show up in the comparison.
    x[0][300] = 0.5f;
    x[1][700] = -0.25f;
    auto simple = x, room = x, delayed = x;
    Rig<rira::ImpulsarPost> s(host);
    s.init("ir|0|2");
    s.setRate(48000, 256);
    s.run(simple, {256});
    Rig<rira::RoomConvolverPost> r(host);
    r.init("ir|0|2");
    r.setRate(48000, 256);
    r.run(room, {256});
    for (size_t c = 0; c < 2; ++c)
        EXPECT_LT(maxError(room[c], std::vector<double>(simple[c].begin(), simple[c].end())), 1e-6);

    Rig<rira::RoomConvolverPost> d(host);
    d.init("ir|0|2|0.2");
    d.setRate(48000, 256);
    d.run(delayed, {256});
    for (size_t c = 0; c < 2; ++c) {
        // This also rules out silence: a silent Room would give 9000 + 4800, which the delayed
        // onset cannot reach in 9000 frames.
        EXPECT_EQ(onset(delayed[c]), onset(room[c]) + 4800);
        std::vector<double> shifted(delayed[c].size(), 0.0);
        // The first 4800 frames are expected to be silent. What the delay pushes past the end of
        // the signal is not compared.
        for (size_t i = 4800; i < shifted.size(); ++i)
            shifted[i] = room[c][i - 4800];
        EXPECT_LT(maxError(delayed[c], shifted), 1e-6);
    }
}

// 4 channels mix each input's own pair; 1 channel serves both inputs; 3 channels go
// through their first two with a warning.
TEST(ImpulsarRoom, ChannelCountsOfTheResponse)
{
    FastPoll poll;
    FakeHost host;
    host.files["four"] = decayingResponse(4, 300, 21);
    host.files["mono"] = decayingResponse(1, 300, 31);
    host.files["three"] = decayingResponse(3, 300, 41);
    const std::vector<std::vector<float>> x = {noise(2000, 51), noise(2000, 52)};
    // Builds a new Room for each settings text and works on a copy of x, so no convolution state
    // or output passes from one response to the next.
    auto run = [&](const char* settings) {
        Rig<rira::RoomConvolverPost> rig(host);
        rig.init(settings);
        rig.setRate(48000, 128);
        auto y = x;
        rig.run(y, {100, 128, 1});
        return y;
    };
    const Response& four = host.files["four"];
    auto y = run("four|0|2");
    for (size_t c = 0; c < 2; ++c) {
        // Channels 0 and 1 of the response belong to the left input, 2 and 3 to the right one.
        // Output 0 is therefore left through channel 0 plus right through channel 2, scaled by the
        // mix gain.
        std::vector<double> a = convolve(x[0], four[c]), b = convolve(x[1], four[c + 2]);
        for (size_t i = 0; i < a.size(); ++i)
            a[i] = (a[i] + b[i]) * double(rira::RoomConvolverPost::kMixGain);
        EXPECT_LT(maxError(y[c], a), 1e-5) << "4 channels, output " << c;
    }
    y = run("mono|0|2");
    for (size_t c = 0; c < 2; ++c)
        EXPECT_LT(maxError(y[c], convolve(x[c], host.files["mono"][0])), 1e-5) << "mono, output " << c;
    y = run("three|0|2");
    for (size_t c = 0; c < 2; ++c)
        EXPECT_LT(maxError(y[c], convolve(x[c], host.files["three"][c])), 1e-5) << "3 channels, output " << c;
    EXPECT_TRUE(host.logged("3 channels"));
}

// At 96 and 192 kHz the Room convolves at 48 kHz: the decimated block, the filters'
// delay in the pre-delay, calls of any size as 256-frame calls; 44.1 kHz resamples nothing.
TEST(ImpulsarRoom, ReducedRateConvolution)
{
    FastPoll poll;
    struct Case {
        double rate;
        uint64_t factor;
        bool resampler;
    };
    for (const Case& c : {Case{96000, 2, true}, Case{192000, 4, true}, Case{44100, 1, false}, Case{48000, 1, false}}) {
        SCOPED_TRACE(c.rate);
        FakeHost host;
        host.files["ir"] = decayingResponse(2, 1500, 61);
        // Direct sound at 10 ms of the internal rate.
        const size_t direct = size_t(0.01 * c.rate / double(c.factor));
        for (auto& ch : host.files["ir"]) {
            // Clearing everything before the direct sound makes it the first arrival, so the peak
            // search below has a known place to find. At 96 kHz it sits at tap 480, counted at the
            // internal 48 kHz.
            std::fill(ch.begin(), ch.begin() + long(direct), 0.0f);
            ch[direct] = 1.0f;
        }
        auto render = [&](const std::vector<int32_t>& calls, std::vector<std::vector<float>> x) {
            Rig<rira::RoomConvolverPost> rig(host);
            rig.init("ir|0|2");
            rig.setRate(c.rate, 256);
            EXPECT_EQ(rig.effect().factor(), c.factor);
            EXPECT_EQ(rig.effect().hasResampler(), c.resampler);
            EXPECT_EQ(rig.effect().decimatedBlock(), 256u / c.factor);
            // The negative pre-delay takes the filters' delay off the response. It is counted at
            // the internal rate, hence the same for factors 2 and 4.
            EXPECT_EQ(rig.effect().preDelaySamples(), c.resampler ? -47 : 0);
            rig.run(x, calls);
            return x;
        };
        auto click = impulseInput(size_t(0.05 * c.rate), 100);
        auto y = render({256}, click);
        const size_t peak = size_t(std::max_element(y[0].begin(), y[0].end()) - y[0].begin());
        // At 96 kHz the peak belongs at 100 + 960 = 1060. Without the correction of 47 internal
        // samples it would come 94 frames late, far outside the tolerance of 2.
        EXPECT_NEAR(double(peak), 100.0 + 0.01 * c.rate, 2.0);
        const std::vector<std::vector<float>> x = {noise(6000, 71), noise(6000, 72)};
        auto whole = render({256}, x);
        // 257 is one frame more than the block, so this list also covers a call that has to be
        // split.
        auto cut = render({1, 3, 7, 255, 256, 257}, x);
        for (size_t ch = 0; ch < 2; ++ch)
            EXPECT_LT(maxError(cut[ch], std::vector<double>(whole[ch].begin(), whole[ch].end())), 1e-6);
    }
}

namespace {

// Schroeder T30 in seconds: the slope of the backward-integrated energy from -5 to -35 dB.
double schroederT30(const std::vector<float>& y, double rate)
{
    // One element more than the signal, left at 0, so that energy[i + 1] is valid for the last
    // sample.
    std::vector<double> energy(y.size() + 1, 0.0);
    for (size_t i = y.size(); i-- > 0;)
        energy[i] = energy[i + 1] + double(y[i]) * double(y[i]);
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    size_t n = 0;
    for (size_t i = 0; i < y.size(); ++i) {
        const double db = 10.0 * std::log10(energy[i] / energy[0]);
        // Skips the first 5 dB and all below -35 dB. Where the remaining energy is 0 the logarithm
        // is minus infinity and the point drops out here too. The signal must not be silent, or
        // the division above gives NaN.
        if (db > -5.0 || db < -35.0)
            continue;
        const double t = double(i) / rate;
        sx += t, sy += db, sxx += t * t, sxy += t * db;
        ++n;
    }
    // Least-squares slope in dB per second. The time for 60 dB follows from it: -240 dB per second
    // gives 0.25 s.
    const double slope = (double(n) * sxy - sx * sy) / (double(n) * sxx - sx * sx);
    return -60.0 / slope;
}

} // namespace

// Room size stretches the response in time: T30 scales by about 1.414 at size 1 and
// 0.707 at size 0.
TEST(ImpulsarRoom, SizeScalesTheDecayTime)
{
    FastPoll poll;
    FakeHost host;
    // An exponential decay with T30 of 0.25 s.
    std::vector<float> tail = noise(24000, 5, 1.0f);
    // The amplitude falls to 10^-3, which is -60 dB, at 0.25 s or sample 12000.
    for (size_t i = 0; i < tail.size(); ++i)
        tail[i] *= float(std::pow(10.0, -3.0 * double(i) / 48000.0 / 0.25));
    host.files["ir"] = {tail, tail};
    auto t30 = [&](const char* settings) {
        Rig<rira::RoomConvolverPost> rig(host);
        rig.init(settings);
        rig.setRate(48000, 512);
        // One second of output holds even the longest response, 24000 * 1.414 or about 33900
        // samples, so its tail is not cut off.
        auto y = impulseInput(48000);
        rig.run(y, {512});
        return schroederT30(y[0], 48000.0);
    };
    // Decay stays at 1 in all three runs, so no fade is added and only the size can change the
    // slope. Dividing by this measured value cancels the deviation of the noise from an ideal 0.25
    // s.
    const double plain = t30("ir|0|2|0|0.5|1");
    EXPECT_NEAR(plain, 0.25, 0.01);
    EXPECT_NEAR(t30("ir|0|2|0|1|1") / plain, 1.414, 1.414 * 0.03);
    EXPECT_NEAR(t30("ir|0|2|0|0|1") / plain, 0.707, 0.707 * 0.03);
}
