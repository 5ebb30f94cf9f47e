/*
 * Checks the layer filter against reference designs and a double-precision model, and its
 * behaviour with extreme settings. A filter is bound to the manager, given its parameters and set
 * up for a note. Later controller changes make it redesign during processing, and the section
 * words then glide to the new design in groups of four frames. Several tests look at design,
 * sections and ramp directly to follow that glide.
 */
#include "LogCapture.h"
#include "ProbeManager.h"
#include "SFZLayerFilter.h"
#include "SFZRegion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <list>
#include <vector>

using namespace tessiv::Vexa;

namespace {

// Double-precision cookbook low-pass, run as a direct-form biquad.
std::vector<double> lowPassImpulse(double f, double octaves, int n, int sections)
{
    // f is the cutoff in cycles per sample, and the bandwidth is given in octaves.
    const double w0 = 2 * M_PI * f, cs = std::cos(w0), sn = std::sin(w0);
    const double alpha = sn * std::sinh(std::log(2.0) / 2 * octaves * w0 / sn);
    const double b0 = (1 - cs) / 2, b1 = 1 - cs, b2 = b0, a0 = 1 + alpha, a1 = -2 * cs, a2 = 1 - alpha;
    std::vector<double> x(size_t(n), 0.0);
    x[0] = 1.0;
    // Each pass filters the output of the one before, which models the cascaded sections.
    for (int s = 0; s < sections; ++s) {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : x) {
            const double y = (b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2) / a0;
            // The order matters: x1 has to take the unfiltered v before v is overwritten with the
            // output.
            x2 = x1, x1 = v, y2 = y1, y1 = y, v = y;
        }
    }
    return x;
}

struct FilterFixture : ::testing::Test {
    FilterFixture()
    {
        manager.renderAudio.sampleRate = 44100.0;
        manager.renderAudio.inverseSampleRate = 1.0 / 44100.0;
        // The glide length follows from this: 660 frames are 165 groups of four.
        manager.renderAudio.frames15ms = 660;
        filter.bindContext(&manager);
    }
    void start(const SFZFilterDef& def, int note = 60)
    {
        // setParams comes first because setup computes the design from these parameters.
        filter.setParams(&def);
        filter.setup(region, note, nullptr);
    }
    // The response starts from the state the filter is in, so call start before it. n has to be a
    // multiple of block, as each call processes a whole block.
    std::vector<float> impulse(int n, int block = 64)
    {
        std::vector<float> x(size_t(n), 0.0f);
        x[0] = 1.0f;
        for (int at = 0; at < n; at += block)
            filter.processMono(x.data() + at, block, nullptr);
        return x;
    }

    ProbeManager manager;
    SFZRegion region;
    SFZLayerFilter filter;
};

} // namespace

TEST_F(FilterFixture, LowPassCascadesMatchTheCookbook)
{
    // Types 4, 5 and 6 are the same low-pass in one, two and three sections.
    for (int type : {4, 5, 6}) {
        SFZFilterDef def;
        def.cutoff = 1000.0f;
        def.resonance = 0.0f;
        def.type = type;
        start(def);
        EXPECT_EQ(filter.sectionCount, type - 3);
        const std::vector<float> got = impulse(512);
        // resonance 0 counts as 0.5 dB: 1 / (10^0.025 * 0.707) octaves.
        const std::vector<double> want = lowPassImpulse(1000.0 / 44100, 1.0 / (std::pow(10.0, 0.025) * 0.707), 512, type - 3);
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_NEAR(got[i], want[i], 2e-5) << type << " " << i;
    }
}

TEST_F(FilterFixture, CutoffLimitsAndTypePairs)
{
    SFZFilterDef def;
    // A cutoff of 0 is raised to 20 Hz, and one of 40000 Hz is held at 0.39 of the sample rate,
    // about 17199 Hz.
    def.cutoff = 0.0f;
    def.resonance = 0.0f;
    start(def);
    const BiquadDesign low = designBiquad(BiquadType::LowPass, BiquadWidth::Bandwidth, float(20.0 / 44100),
                                          0.0f, 1.0f / (std::pow(10.0f, 0.025f) * 0.707f));
    for (int k = 0; k < 5; ++k)
        EXPECT_FLOAT_EQ(filter.design.v[k], low.v[k]) << k;
    def.cutoff = 40000.0f;
    start(def);
    const BiquadDesign high = designBiquad(BiquadType::LowPass, BiquadWidth::Bandwidth, 0.39f, 0.0f,
                                           1.0f / (std::pow(10.0f, 0.025f) * 0.707f));
    EXPECT_FLOAT_EQ(filter.design.v[2], high.v[2]);

    // The types of each pair must give identical designs. The first is copied because the next
    // start overwrites it.
    for (auto [a, b] : {std::pair{11, 12}, std::pair{13, 14}}) {
        SFZFilterDef x = def, y = def;
        x.cutoff = y.cutoff = 2000.0f;
        x.type = a;
        y.type = b;
        start(x);
        const BiquadDesign first = filter.design;
        start(y);
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(first.v[k], filter.design.v[k]) << a;
    }
}

TEST_F(FilterFixture, GlideReachesTheNewDesignExactly)
{
    SFZFilterDef def;
    def.cutoff = 500.0f;
    // 2400 cents are two octaves, so the full controller moves the cutoff from 500 to 2000 Hz.
    def.cutoffCC[1] = SFZCCMod{2400.0f, 0.0f, 0.0f, 0};
    manager.setController(1, 0.0f);
    start(def);
    manager.setController(1, 1.0f);
    manager.dispatchController(1);
    std::vector<float> buf(64, 0.0f);
    filter.processMono(buf.data(), 64, nullptr); // redesign, then 16 of 165 groups
    int groups = 16;
    // Each block of 64 frames takes 16 groups. The loop stops at 160 of the 165, so the next block
    // has only 5 left and must end the ramp inside it.
    for (; groups + 16 <= 160; groups += 16)
        filter.processMono(buf.data(), 64, nullptr);
    const FilterSection& s = filter.sections[0];
    EXPECT_EQ(s.ramp, 165 - groups);
    filter.processMono(buf.data(), 64, nullptr);
    EXPECT_EQ(s.ramp, 0);
    // The sections store the coefficients with a bias and partly summed, so the target is put into
    // the same form here. Comparing bits shows that the glide ends on the design itself and not on
    // a sum of rounded steps.
    const float words[5] = {filter.design.v[0] + SFZLayerFilter::kWordBias,
                            SFZLayerFilter::kWordBias - filter.design.v[1] - filter.design.v[0], filter.design.v[2],
                            SFZLayerFilter::kWordBias - filter.design.v[3],
                            filter.design.v[4] + SFZLayerFilter::kWordBias + filter.design.v[3]};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(s.words[size_t(k)], std::bit_cast<int32_t>(words[k])) << k;
}

TEST_F(FilterFixture, SweptSectionsFollowADoublePrecisionRunOfTheirWords)
{
    // The same words in double precision, four frames at a time as the glide steps
    // them: the kernel adds no more than the rounding of its float output.
    struct Case {
        int type;
        float cutoff, resonance, sweep; // sweep: cents at controller 1 full
    };
    // A list keeps its elements in place as it grows, so the addresses given to the filter stay
    // valid; a vector could move them.
    std::list<SFZFilterDef> defs;
    for (const Case& c : {Case{4, 400.0f, 6.0f, 4800.0f}, Case{4, 60.0f, 12.0f, 7200.0f}, Case{6, 800.0f, 3.0f, -2400.0f},
                          Case{8, 2000.0f, 3.0f, -2400.0f}}) {
        // The controller keeps its routes into the definition until the next set-up.
        SFZFilterDef& def = defs.emplace_back();
        def.type = c.type;
        def.cutoff = c.cutoff;
        def.resonance = c.resonance;
        def.cutoffCC[1] = SFZCCMod{c.sweep, 0.0f, 0.0f, 0};
        manager.setController(1, 0.0f);
        start(def);
        // Indexed by section, channel and delay, with room for the three sections of type 6.
        double state[3][2][2] = {};
        std::vector<float> l(8192), r(8192);
        for (size_t i = 0; i < l.size(); ++i) {
            l[i] = float(std::sin(0.031 * double(i)) * 0.5 + double(i % 13) / 26.0 - 0.25);
            r[i] = float(double(i % 29) / 29.0 - 0.5);
        }
        double worst = 0.0, peak = 0.0;
        for (size_t at = 0; at < l.size(); at += 4) {
            // The controller moves every 64 groups, before the 165 groups of a glide are over, so
            // new targets also arrive in mid-glide. It climbs in eighths from 0 to 0.875 and then
            // drops back to 0.
            if (at % 256 == 0) {
                manager.setController(1, float(at % 2048) / 2048.0f);
                manager.dispatchController(1);
            }
            // The filter works in place, so the input is copied before the call.
            double x[2][4];
            for (int i = 0; i < 4; ++i) {
                x[0][i] = l[at + size_t(i)];
                x[1][i] = r[at + size_t(i)];
            }
            filter.processStereo(l.data() + at, r.data() + at, 4, nullptr);
            for (int64_t s = 0; s < filter.sectionCount; ++s) {
                // The words are read after the call, because they have then made the step that
                // belongs to these four frames.
                const FilterSection& sec = filter.sections[size_t(s)];
                double S[5];
                for (size_t k = 0; k < 5; ++k)
                    S[k] = double(std::bit_cast<float>(sec.words[k]));
                const double K = SFZLayerFilter::kWordBias, K2 = 2.0000040531158447;
                // This undoes the stored form. With K2 as twice the bias, S[0] + S[1] is K2 minus
                // the second coefficient, so subtracting both words from K2 gives that coefficient
                // back; S[3] + S[4] works the same way for d1.
                const double c2 = S[0] - K, c1 = K2 - S[1] - S[0], d2 = K - S[3], d1 = S[3] + S[4] - K2;
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 4; ++i) {
                        double& w1 = state[s][ch][0];
                        double& w2 = state[s][ch][1];
                        // The feedback part uses the two delayed values first, then the output is
                        // taken from the same values. x holds the result as input for the next
                        // section.
                        const double w = S[2] * x[ch][i] + c1 * w1 + c2 * w2;
                        x[ch][i] = w + d1 * w1 + d2 * w2;
                        w2 = w1;
                        w1 = w;
                    }
            }
            for (int i = 0; i < 4; ++i) {
                worst = std::max({worst, std::fabs(x[0][i] - l[at + size_t(i)]), std::fabs(x[1][i] - r[at + size_t(i)])});
                peak = std::max(peak, std::fabs(x[0][i]));
            }
        }
        // Without a real signal the error limit below would pass on silence.
        EXPECT_GT(peak, 0.05) << c.type << " " << c.cutoff;
        // Float state between frames strays by some 5e-5 on the resonant cases.
        EXPECT_LT(worst, 1e-6 * std::max(1.0, peak)) << c.type << " " << c.cutoff;
    }
}

TEST_F(FilterFixture, AllPassAcrossUnityAlphaStaysFinite)
{
    // Widening the all-pass drives (1 - alpha) / (1 + alpha) through 0 and its
    // sign: the glide must not pass through NaN or infinite words.
    SFZFilterDef def;
    def.type = 15;
    def.cutoff = 8000.0f;
    def.resonance = 0.1f;
    def.resonanceCC[1] = SFZCCMod{12.0f, 0.0f, 0.0f, 0};
    manager.setController(1, 0.0f);
    start(def);
    std::vector<float> x(1024);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin(0.3f * float(i));
    // The last step goes back to 0, so the glide also crosses in the other direction.
    for (float cc : {0.1f, 0.5f, 1.0f, 0.0f}) {
        manager.setController(1, cc);
        manager.dispatchController(1);
        // 256 frames are 64 groups of the 165, so the words are checked while they still move.
        filter.processMono(x.data(), 256, nullptr);
        for (int k = 0; k < 5; ++k)
            ASSERT_TRUE(std::isfinite(std::bit_cast<float>(filter.sections[0].words[size_t(k)]))) << cc;
        for (int i = 0; i < 256; ++i)
            ASSERT_TRUE(std::isfinite(x[size_t(i)])) << cc << " " << i;
    }
}

TEST_F(FilterFixture, UnknownTypeFallsBackAndLogsOncePerSetup)
{
    tessiv::test::LogCapture log;
    SFZFilterDef def;
    def.type = 17; // comb
    def.cutoff = 1000.0f;
    def.resonance = 1.0f;
    def.cutoffCC[1] = SFZCCMod{1200.0f, 0.0f, 0.0f, 0};
    start(def);
    // The bandwidth here is 1 octave for resonance 1. The low-pass conversion from decibels would
    // give 1 / (10^0.05 * 0.707), about 1.26.
    const BiquadDesign want = designBiquad(BiquadType::BandPassSkirt, BiquadWidth::Bandwidth, float(1000.0 / 44100), 0.0f, 1.0f);
    for (int k = 0; k < 5; ++k)
        EXPECT_FLOAT_EQ(filter.design.v[k], want.v[k]) << k;
    std::vector<float> buf(64);
    // Every change makes a new design with the unknown type, yet the message must not appear
    // again.
    for (float cc : {0.2f, 0.4f, 0.6f}) {
        manager.setController(1, cc);
        manager.dispatchController(1);
        filter.processMono(buf.data(), 64, nullptr);
    }
    EXPECT_EQ(log.count("Unimplemented filter type"), 1);
    filter.release();
    EXPECT_EQ(filter.params, nullptr);
}

// No file reaches it now that boosts are held to their bounds, but a design that
// is not finite must still never reach the sound.
TEST_F(FilterFixture, AFilterWithoutAFiniteDesignPassesTheSoundUnfiltered)
{
    tessiv::test::LogCapture log;
    SFZFilterDef def;
    def.type = 0; // peaking
    def.cutoff = 1000.0f;
    def.gain = std::numeric_limits<float>::quiet_NaN();
    for (int note = 0; note < 2; ++note) {
        start(def);
        const std::vector<float> x = impulse(256);
        // The impulse has to come out untouched, 1 followed by zeros, which also shows that no
        // state builds up.
        EXPECT_EQ(x[0], 1.0f);
        for (size_t i = 1; i < x.size(); ++i)
            ASSERT_EQ(x[i], 0.0f) << i;
    }
    // Two set-ups with the same bad gain leave one message between them.
    EXPECT_EQ(log.count("Filter design not finite"), 1) << log.text();
    // A boost far past +24 dB sounds as +24 dB.
    def.gain = 1e30f;
    start(def);
    const std::vector<float> held = impulse(512);
    def.gain = 24.0f;
    start(def);
    const std::vector<float> bound = impulse(512);
    // Exact equality is right here, since both gains must lead to the same design.
    for (size_t i = 0; i < held.size(); ++i)
        ASSERT_EQ(held[i], bound[i]) << i;
}

TEST_F(FilterFixture, StereoGivesEachChannelItsMonoOutputWhileGliding)
{
    // Two filters with one design: one runs the pair, the other each channel alone.
    SFZFilterDef def;
    def.type = 6; // two sections
    def.cutoff = 800.0f;
    def.resonance = 6.0f;
    def.cutoffCC[1] = SFZCCMod{2400.0f, 0.0f, 0.0f, 0};
    manager.setController(1, 0.0f);
    SFZLayerFilter leftAlone, rightAlone;
    // Each filter gets its own state and glide but hears the same controller, so all three step
    // alike.
    for (SFZLayerFilter* f : {&filter, &leftAlone, &rightAlone}) {
        f->bindContext(&manager);
        f->setParams(&def);
        f->setup(region, 60, nullptr);
    }
    std::vector<float> l(1024), r(1024);
    for (size_t i = 0; i < l.size(); ++i) {
        l[i] = float(std::sin(0.05 * double(i)));
        r[i] = float(i % 7) / 7.0f - 0.5f;
    }
    std::vector<float> lMono = l, rMono = r;
    for (int at = 0; at < 1024; at += 64) {
        // The first half runs with a steady design and the second during a glide, so both paths
        // are compared.
        if (at == 512) {
            manager.setController(1, 1.0f);
            manager.dispatchController(1);
        }
        filter.processStereo(l.data() + at, r.data() + at, 64, nullptr);
        leftAlone.processMono(lMono.data() + at, 64, nullptr);
        rightAlone.processMono(rMono.data() + at, 64, nullptr);
    }
    // The 512 frames since the change are 128 groups, which leaves 37 of the 165.
    ASSERT_GT(filter.sections[0].ramp, 0) << "the glide runs during the check";
    // The samples must match exactly: handling the pair together may not change the rounding or
    // let one channel reach the other.
    EXPECT_EQ(l, lMono);
    EXPECT_EQ(r, rMono);
}
