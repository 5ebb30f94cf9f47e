/*
 * Checks how a sampler voice is started, rendered, modulated, pooled and grouped, using a source
 * that plays a constant so that the expected output can be computed by hand. The fixture wires the
 * engine settings and a manager into the voice pools; a test edits a region, starts a layer from
 * the pools, renders it into double busses and hands it back. Velocity and bend reach a new voice
 * as controllers of the manager, so they have to be set before the start. Pool tests compare the
 * sizes of the free lists before and after a voice. Group tests put admission and registration in
 * front of the same start call.
 */
#include "AllocationCounter.h"
#include "LogCapture.h"
#include "ProbeManager.h"
#include "CustomData.h"
#include "SFZFile.h"
#include "SFZFileTables.h"
#include "SFZModTargets.h"
#include "SFZVoiceGroups.h"
#include "SFZVoicePools.h"

#include <algorithm>
#include <iterator>

#include "EngineSettings.h"
#include "ISlotTuningData.h"
#include "HostTimeInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace tessiv::Vexa;

namespace {

// An envelope that rises from 0 to 1 in 0.1 s; the points keep their other defaults.
std::vector<SFZEGPoint> riseInATenth()
{
    // Two points give one rise: the first is where the envelope begins, the second says how long
    // it takes to get to which level.
    std::vector<SFZEGPoint> points(2);
    points[1].time = 0.1;
    points[1].level = 1.0;
    return points;
}

// Channel c plays the constant 1 / (c + 1), forever.
class ConstSource : public SFZSource {
public:
    explicit ConstSource(int channels) : SFZSource("*const", ""), m_channels(channels) {}
    int open(const SourceOpenParams&, int) override { return 1; }
    uint8_t channelCount() override { return uint8_t(m_channels); }
    void checkRegion(SFZRegion*, std::string&) override {}
    void startVoice(SFZSourceState& s, const SFZRegion*, const EngineSettings*, float* const*) override
    {
        // The channel count is stored in the voice's state at the start, so one source object can
        // serve several voices.
        s.channels = uint8_t(m_channels);
    }
    // Fills whole output blocks and returns true, so the source itself does not end a voice; an
    // end seen by a test comes from the layer. The position moves by frames times pitch ratio: 256
    // frames at ratio 2 advance it by 512.
    bool render(SFZSourceState& s, int frames) override
    {
        for (int c = 0; c < m_channels; ++c)
            for (int i = 0; i < frames; ++i)
                s.outputs[c][i] = 1.0f / float(c + 1);
        s.readPosition += frames * s.pitchRatio;
        return true;
    }
    void releaseVoice(SFZSourceState&) override { ++released; }

    // Counts the voices handed back to this source, summed over its lifetime, so a test that
    // expects 2 after a second voice includes the first.
    int released = 0;

private:
    int m_channels;
};

// Base for the voice tests: a manager at 44100 Hz, pools ready for use and a region that plays the
// mono source at unity gain. Tests adjust the region before calling start.
struct VoiceFixture : ::testing::Test {
    VoiceFixture()
    {
        ctx.engine = &engine;
        ctx.renderAudio.sampleRate = 44100.0;
        // Controller 131 carries the note velocity, scaled to 0..1; 100 / 127 is about 0.787.
        ctx.setController(131, 100.0f / 127.0f);
        // The reset comes after the engine and sample rate are in place. Pools that have not been
        // reset hold no layers, so start would have nothing to hand out.
        pools.resetPools(&ctx);
        region.source = &mono;
        region.amp_veltrack = 0.0f; // unit gain, whatever the velocity
    }
    // Can return null when the pools cannot supply the voice. The caller gives a started layer
    // back with releaseLayer.
    SFZLayer* start(const SFZRegion& r, uint8_t key = 60) { return pools.startLayer(r, key, -1, 0.0); }
    // Renders frames in blocks of 256 into fresh busses; returns them.
    std::vector<std::vector<double>> render(SFZLayer* l, int frames, int channels = 2)
    {
        std::vector<std::vector<double>> bus(static_cast<size_t>(channels), std::vector<double>(static_cast<size_t>(frames)));
        // Entries beyond the requested channels stay null; the layer is told the channel count and
        // gets 32 slots whatever that count is.
        std::vector<double*> ptrs(32, nullptr);
        for (int done = 0; done < frames; done += 256) {
            // The pointers move on by the frames already done, so consecutive blocks join up in
            // one buffer.
            for (int c = 0; c < channels; ++c)
                ptrs[size_t(c)] = bus[size_t(c)].data() + done;
            // The last block may be short: 300 frames are rendered as 256 and then 44. The layer's
            // result is dropped here, so tests that care whether the voice lives call render on
            // the layer themselves.
            l->render(ptrs.data(), std::min(256, frames - done), channels, &host);
        }
        return bus;
    }
    // Turns the ratio the voice really plays at back into cents: ratio 2 gives 1200, ratio 1 gives
    // 0.
    double cents(const SFZLayer* l) const { return 1200.0 * std::log2(l->state->pitchRatio); }

    // Sources and regions outlive the pools, whose voices they play.
    EngineSettings engine;
    ProbeManager ctx;
    // Members are destroyed in reverse order of declaration, so the sources and the region have to
    // stay above the pools.
    ConstSource mono{1}, stereo{2};
    SFZRegion region;
    SFZVoicePools pools;
    HostTimeInfo host;
};

// ---- Voice start and render ----

TEST(LayerMath, CrossfadeIsClampedAndAnEmptyRangeIsAStep)
{
    // Inside a range the result is linear: 35 in 20..50 is 15 / 30 = 0.5. With both ends at 40
    // there is no width to divide by, so 30 gives 0 and 40 itself already gives 1.
    struct Case {
        double v, lo, hi, expected;
    } cases[] = {{10, 20, 50, 0.0}, {35, 20, 50, 0.5}, {60, 20, 50, 1.0}, {30, 40, 40, 0.0}, {40, 40, 40, 1.0}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(sfzCrossfade(c.v, c.lo, c.hi), c.expected) << c.v << " in " << c.lo << ".." << c.hi;
}

// Law 0 has equal power: both sides get 0.7071 at the centre, and their squares add up to 1. Law 1
// is a balance that only turns down the far side: pan 0.5 leaves the right at 1 and lowers the
// left to 1 - 0.5. The extremes of law 0 are compared with a tolerance, those of law 1 exactly.
TEST(LayerMath, PanLaws)
{
    float l = 0, r = 0;
    sfzPanGains(-1.0, 0, l, r);
    EXPECT_NEAR(l, 1.0f, 1e-6);
    EXPECT_NEAR(r, 0.0f, 1e-6);
    sfzPanGains(-1.0, 1, l, r);
    EXPECT_EQ(l, 1.0f);
    EXPECT_EQ(r, 0.0f);
    sfzPanGains(0.0, 0, l, r);
    EXPECT_EQ(l, 0.70710677f);
    EXPECT_EQ(r, 0.70710677f);
    sfzPanGains(0.5, 1, l, r);
    EXPECT_EQ(l, 0.5f);
    EXPECT_EQ(r, 1.0f);
}

// Each case changes one setting against a default centre of key 60. Keytrack 50 on key 72 is 12 *
// 50 = 600 cents, veltrack 1200 at velocity 0.5 is 600, and centre 57 puts key 60 three semitones
// up. The huge tune is held at 12000 cents, ten octaves or a ratio of 1024.
TEST_F(VoiceFixture, PitchFollowsTuningTrackingAndIsBounded)
{
    struct Case {
        const char* name;
        void (*edit)(SFZRegion&);
        uint8_t key;
        float velocity;
        double cents;
    } cases[] = {
        {"tune", [](SFZRegion& r) { r.tune = 37.0f; }, 60, 0.5f, 37.0},
        {"transpose", [](SFZRegion& r) { r.transpose = -3; }, 60, 0.5f, -300.0},
        {"keytrack", [](SFZRegion& r) { r.pitch_keytrack = 50.0f; }, 72, 0.5f, 600.0},
        {"veltrack", [](SFZRegion& r) { r.pitch_veltrack = 1200.0f; }, 60, 0.5f, 600.0},
        {"keycenter", [](SFZRegion& r) { r.pitch_keycenter = 57; }, 60, 0.5f, 300.0},
        {"huge", [](SFZRegion& r) { r.tune = 1e9f; }, 60, 0.5f, 12000.0},
    };
    for (const Case& c : cases) {
        SFZRegion r;
        r.source = &mono;
        c.edit(r);
        // Has to precede the start, where the velocity goes into the pitch.
        ctx.setController(131, c.velocity);
        SFZLayer* l = start(r, c.key);
        EXPECT_NEAR(cents(l), c.cents, 0.01) << c.name;
        // The region lives for one pass of the loop, so its voice must be back in the pool before
        // the pass ends.
        pools.releaseLayer(l);
    }
}

TEST(LayerTuning, SlotTuningAndGlobalTuningReachThePitch)
{
    // Built by hand instead of through the fixture because the manager receives its slot context
    // on construction. The tuning and slot objects are declared first and so outlive the manager.
    EngineSettings engine;
    engine.globalTuning = 3.0f;
    ISlotTuningData tuning;
    tuning.pitchTranspose = 1;
    tuning.tuneCents = 10.0f;
    // Indexed by key: only key 64 is retuned here, which is why the voice below is started on that
    // key.
    tuning.centOffsets[64] = -20.0;
    SlotContext slot;
    slot.tuning = &tuning;
    ProbeManager ctx(slot);
    ctx.engine = &engine;
    ctx.renderAudio.sampleRate = 44100.0;
    ConstSource mono(1);
    SFZRegion r;
    r.source = &mono;
    SFZVoicePools pools;
    pools.resetPools(&ctx);
    SFZLayer* l = pools.startLayer(r, 64, -1, 0.0);
    // 100 transpose + 10 tune + 3 global + 400 key + -20 retuning of key 64
    EXPECT_NEAR(1200.0 * std::log2(l->state->pitchRatio), 493.0, 0.01);
    pools.releaseLayer(l);
}

TEST_F(VoiceFixture, BendIsQuantisedByItsStep)
{
    // Full bend is 200 cents by default. With a step of 100, a bend of 0.6 would be 120 cents and
    // is brought to the step at 100; 1.0 and 0.0 already lie on steps.
    region.bend_stepup = 100;
    for (auto [bend, expected] : {std::pair{1.0f, 200.0}, {0.6f, 100.0}, {0.0f, 0.0}}) {
        ctx.setController(128, bend);
        SFZLayer* l = start(region);
        EXPECT_EQ(l->bendCents, expected) << bend;
        pools.releaseLayer(l);
    }
}

TEST_F(VoiceFixture, GainCrossfadeAndVelocityTracking)
{
    // Plays a voice into a mono bus and takes the last of 2048 frames, when the attack is over.
    // The source plays 1.0 on channel 0, so the sample is the voice's gain itself.
    auto sustained = [&](const SFZRegion& r, uint8_t key) {
        SFZLayer* l = start(r, key);
        const double out = render(l, 2048, 1)[0][2047];
        pools.releaseLayer(l);
        return out;
    };
    region.amp_veltrack = 0.0f;
    region.volume = -6.0f;
    // -6 dB is 10^(-0.3), about 0.501.
    EXPECT_NEAR(sustained(region, 60), std::pow(10.0, -6.0 / 20.0), 1e-6);

    region.volume = 0.0f;
    region.xfin_lokey = 30;
    region.xfin_hikey = 60; // key 40 is a third of the way
    // The position is taken in whole steps of 127: a third of 127 is 42.33, cut to 42. The square
    // root then makes it an equal-power fade, about 0.575 instead of 0.331.
    EXPECT_NEAR(sustained(region, 40), std::sqrt(42.0 / 127.0), 1e-6);
    EXPECT_EQ(sustained(region, 20), 0.0) << "below the crossfade: silent, never inverted";

    // A fresh region, free of the crossfade set above, so that only velocity shapes the gain.
    SFZRegion tracked;
    tracked.source = &mono;
    ctx.setController(131, 64.0f / 127.0f);
    const double c = curveValue(ctx, tracked.ampVelcurve, 131, 64.0 / 127.0);
    tracked.amp_veltrack = 1.0f;
    EXPECT_NEAR(sustained(tracked, 60), c, 1e-6);
    // Negative tracking mirrors the curve: where full tracking plays at c, full negative tracking
    // plays at 1 - c.
    tracked.amp_veltrack = -1.0f;
    EXPECT_NEAR(sustained(tracked, 60), 1.0 - c, 1e-6);
}

TEST_F(VoiceFixture, DelayOffsetAndEnd)
{
    // As a float, 0.01 is slightly below a hundredth, so the delay is 440.99999 frames and is cut
    // to 440. That makes frame 440 the first that sounds, not 441.
    region.delay = 0.01f;
    SFZLayer* l = start(region);
    auto bus = render(l, 1024);
    for (int i = 0; i < 440; ++i)
        ASSERT_EQ(bus[0][size_t(i)], 0.0) << i;
    EXPECT_NE(bus[0][440], 0.0);
    pools.releaseLayer(l);

    SFZRegion r;
    r.source = &mono;
    r.offset_mode = SFZ_OFFSET_PERCENT;
    r.offset = 50.0;
    r.end = 1000.0;
    l = start(r);
    // 50 percent of an end at 1000 is position 500, in place as soon as the voice has started and
    // before anything is rendered.
    EXPECT_EQ(l->state->readPosition, 500.0);
    pools.releaseLayer(l);

    // An offset past the end leaves nothing of the previous note: silent and ended.
    r.offset_mode = SFZ_OFFSET_SAMPLES;
    // The end is still 1000, so position 2000 lies beyond it. The start still returns a layer; it
    // is the first render that reports the end by returning false.
    r.offset = 2000.0;
    l = start(r);
    std::vector<double> out(256);
    // Both channels share one buffer, which is enough here because nothing may be written but
    // silence.
    double* ptrs[2] = {out.data(), out.data()};
    EXPECT_FALSE(l->render(ptrs, 256, 2, &host));
    EXPECT_EQ(out, std::vector<double>(256));
    pools.releaseLayer(l);
}

TEST_F(VoiceFixture, BeatDelayWaitsAcrossBlocksAtAnyTempo)
{
    region.delay_beats = 1.0f;
    // Musical time per block, in beats: two beats a second times 256 / 44100 s, about 0.0116. The
    // delay is expected to follow this value, since a tempo of 0 or NaN must give the same onset
    // as 120.
    host.blockAdvance = 2.0 * 256 / 44100.0; // 120 beats per minute
    for (double tempo : {120.0, 0.0, std::nan("")}) {
        host.tempo = tempo;
        SFZLayer* l = start(region);
        // 23040 frames are 90 blocks; the beat ends after 22050 frames, in block 87, so the wait
        // has to carry over from block to block.
        auto bus = render(l, 23040);
        size_t first = 0;
        // Stops at the end of the bus as well, so a voice that stays silent yields 23040 and fails
        // the check below.
        while (first < bus[0].size() && bus[0][first] == 0.0)
            ++first;
        EXPECT_NEAR(double(first), 22050.0, 4.0) << "tempo " << tempo;
        pools.releaseLayer(l);
    }
}

TEST_F(VoiceFixture, PanAndWidthOnStereo)
{
    region.source = &stereo;
    // Hard left: the right channel gets nothing, although the source plays 0.5 there, and the left
    // keeps its full 1.0.
    region.pan = -100.0f;
    SFZLayer* l = start(region);
    auto bus = render(l, 1024);
    EXPECT_NEAR(bus[0][1000], 1.0, 1e-6);
    EXPECT_NEAR(bus[1][1000], 0.0, 1e-6);
    pools.releaseLayer(l);

    region.pan = 0.0f;
    region.width = 0.0f;
    l = start(region);
    bus = render(l, 1024);
    // The two source channels differ, 1.0 and 0.5, so equal outputs show that they really were
    // merged.
    EXPECT_NEAR(bus[0][1000], bus[1][1000], 1e-6) << "width 0 makes the pair mono";
    pools.releaseLayer(l);
}

TEST_F(VoiceFixture, GainAndPanChangesRampAcrossTheBlock)
{
    region.source = &stereo;
    SFZLayer* l = start(region);
    // Lets the attack finish and the gains settle first; otherwise the envelope's own movement
    // would mix with the ramps measured below.
    render(l, 1024);
    ASSERT_EQ(l->ampEG.state, SFZLayerEG::Sustaining);
    // The envelope holds from here on, so its level is a constant factor in the expected samples.
    const double level = l->ampEG.level;
    // Changed on the running voice, without a restart; the next render picks up the new bases.
    l->dynTargets[TargetVolume].base = -6.0;
    l->dynTargets[TargetPan].base = 50.0;
    const auto bus = render(l, 256);
    float toL = 0.0f, toR = 0.0f;
    sfzPanGains(0.5, 0, toL, toR);
    const double toGain = std::pow(10.0, -6.0 / 20.0);
    // Linear ramps from the old gains (unity, centre) to the new ones over the block.
    for (int i : {0, 64, 128, 255}) {
        // At frame 128 t is 0.5 and the gain is halfway from 1 to 0.501, about 0.751. Frame 255 is
        // still one step short of the target.
        const double t = i / 256.0;
        const double g = (1.0 + (toGain - 1.0) * t) * level;
        const double left = 0.70710677 + (toL - 0.70710677) * t, right = 0.70710677 + (toR - 0.70710677) * t;
        EXPECT_NEAR(bus[0][size_t(i)], g * left, 1e-6) << i;
        // The factor 0.5 is what the source plays on channel 1.
        EXPECT_NEAR(bus[1][size_t(i)], 0.5 * g * right, 1e-6) << i;
    }
    // The next block holds the new gains.
    const auto held = render(l, 256);
    EXPECT_NEAR(held[0][100], toGain * level * toL, 1e-6);
    EXPECT_NEAR(held[1][100], 0.5 * toGain * level * toR, 1e-6);
    pools.releaseLayer(l);
}

TEST_F(VoiceFixture, ReleaseAndTurnOffFollowTheRegion)
{
    SFZLayer* l = start(region);
    // A normal release lets the envelope run its release stage, while turnOff moves the voice on
    // to the fast one, even out of a release.
    l->release();
    EXPECT_EQ(l->ampEG.state, SFZLayerEG::Releasing);
    EXPECT_TRUE(l->turnOff()) << "fast off still cuts a released voice";
    EXPECT_EQ(l->ampEG.state, SFZLayerEG::FastRelease);
    pools.releaseLayer(l);

    // With this set a note-off leaves the envelope running, so the voice lasts as long as its
    // sample.
    region.playsToEnd = 1;
    l = start(region);
    l->release();
    EXPECT_EQ(l->ampEG.state, SFZLayerEG::Running);
    pools.releaseLayer(l);
}

TEST_F(VoiceFixture, ACutVoiceGivesBackWhatItsSourceLent)
{
    SFZLayer* l = start(region);
    pools.releaseLayer(l);
    EXPECT_EQ(mono.released, 1);
    // This voice is deliberately not released: the pool reset has to return it to its source as
    // well, which brings the total to 2.
    start(region);
    pools.resetPools(&ctx);
    EXPECT_EQ(mono.released, 2);
}

TEST_F(VoiceFixture, StartRenderAndReleaseDoNotAllocate)
{
    // Switches on a filter, an LFO and an envelope so that starting and releasing also use those
    // pools.
    region.source = &stereo;
    region.filter[0].enabled = 1;
    region.filter[0].cutoff = 1000.0f;
    region.lfos[1].freq = 5.0f;
    region.lfos[1].targets[kTargetPitch].depth = 100.0f;
    region.egs[8192].targets[kTargetPitch].depth = 100.0f;
    std::vector<double> l(256), r(256);
    double* ptrs[2] = {l.data(), r.data()};
    // Counting begins after the region's containers and the buffers are filled, since those
    // allocate.
    tessiv::test::AllocationCounter allocations;
    // Repeated so that layers, filters and modulators that have been returned once are taken again
    // too.
    for (int n = 0; n < 3; ++n) {
        SFZLayer* v = start(region);
        v->render(ptrs, 256, 2, &host);
        v->release();
        // Renders once more after the note-off, so that the release stage is covered as well.
        v->render(ptrs, 256, 2, &host);
        pools.releaseLayer(v);
    }
    EXPECT_EQ(allocations.count(), 0u);
}

TEST_F(VoiceFixture, ANonFiniteVoiceEndsAndLeavesWhatOthersMixed)
{
    // Channel 1 of the source turns to NaN or infinity at frame 100.
    struct BadSource : ConstSource {
        explicit BadSource(float bad) : ConstSource(2), value(bad) {}
        bool render(SFZSourceState& s, int frames) override
        {
            ConstSource::render(s, frames);
            for (int i = 100; i < frames; ++i)
                s.outputs[1][i] = value;
            return true;
        }
        float value;
    };
    for (float bad : {std::nanf(""), INFINITY}) {
        BadSource source(bad);
        region.source = &source;
        for (int outputs : {1, 2}) {
            SFZLayer* l = start(region);
            // Non-zero contents stand for what other voices have mixed. They reveal both an
            // overwrite and a partial mix, for instance of the 100 good frames before the bad
            // ones.
            std::vector<double> left(256, 0.25), right(256, -0.5);
            double* ptrs[2] = {left.data(), right.data()};
            tessiv::test::LogCapture log;
            // Cleared for each pass so that each one can expect its own message.
            ctx.nonFiniteLogged = false;
            const bool lives = l->render(ptrs, 256, outputs, &host);
            // A mono bus takes only channel 0, which stays finite.
            EXPECT_EQ(lives, outputs == 1) << bad;
            if (outputs == 2) {
                EXPECT_EQ(left, std::vector<double>(256, 0.25)) << "nothing of the voice is mixed";
                EXPECT_EQ(right, std::vector<double>(256, -0.5));
                EXPECT_EQ(log.count("went non-finite and was ended"), 1);
            } else {
                // The voice is added to the bus, so a finite one raises the 0.25 that was there.
                EXPECT_GT(left[200], 0.25);
            }
            pools.releaseLayer(l);
        }
    }
    // The bad source goes out of scope with each pass, so the region must not keep pointing at it.
    region.source = &mono;
}

// ---- Modulation set-up ----

TEST_F(VoiceFixture, EnvelopeRouteReachesPitch)
{
    // Described by attack, decay and sustain instead of points. Full level times a depth of 1200
    // cents is one octave.
    SFZEGDef& eg = region.egs[8192];
    eg.attack = 0.1f;
    eg.attackCurve = kCurveLinear;
    eg.decay = 0.0f;
    eg.sustain = 1.0f;
    eg.targets[kTargetPitch].depth = 1200.0f;
    SFZLayer* l = start(region);
    // The attack lasts 4410 frames; 512 more let it arrive at its top before the pitch is read.
    render(l, 44100 / 10 + 512);
    EXPECT_NEAR(cents(l), 1200.0, 2.0);
    pools.releaseLayer(l);
}

TEST_F(VoiceFixture, TooManyEnvelopesAndSkippedDefinitions)
{
    // One more than the 32 modulators a layer can hold: the 33rd is dropped with a single message
    // and the voice starts all the same.
    for (uint16_t n = 1; n <= 33; ++n) {
        SFZEGDef& d = region.egs[n];
        d.points = riseInATenth();
        d.targets[kTargetVolume].depth = 1.0f;
    }
    region.egs[100].targets[kTargetVolume].depth = 1.0f; // no points: ignored
    tessiv::test::LogCapture log;
    SFZLayer* l = start(region);
    EXPECT_EQ(l->mods.size(), 32u);
    EXPECT_EQ(log.count("setupEG TOO MANY MODS FOR this layer!!"), 1);
    pools.releaseLayer(l);
    // All envelopes are back, so the refused one did not leak from the pool.
    EXPECT_EQ(pools.freeEnvelopes.size(), SFZVoicePools::kEnvelopes);

    SFZRegion r;
    r.source = &mono;
    r.egs[5].targets[kTargetVolume].depth = 1.0f;     // egN without points
    r.egs[16384].targets[kTargetCutoff].depth = 1.0f; // fileg: an ADSR
    l = start(r);
    // An envelope without points is skipped when it is number 5 but kept as number 16384, which
    // gets its segments from its ADSR values. The size is asserted because the next line reads the
    // first entry.
    ASSERT_EQ(l->mods.size(), 1u);
    EXPECT_FALSE(static_cast<SFZLayerEG*>(l->mods[0])->segments.empty());
    pools.releaseLayer(l);
}

TEST_F(VoiceFixture, RoutesOutsideTheVoiceAreIgnored)
{
    SFZLFODef& lfo = region.lfos[1];
    lfo.freq = 1.0f;
    lfo.targets[SFZModTarget{0, 40, 0}.code()].depth = 1.0f;
    lfo.targets[SFZModTarget{1, 0, 7}.code()].depth = 1.0f;
    lfo.targets[SFZModTarget{0, 8, 30}.code()].depth = 1.0f;
    // A connected route takes an action from the manager's pool. An unchanged count after the
    // start therefore shows that none of the three targets was connected.
    const size_t freeActions = ctx.freeIntActions();
    SFZLayer* l = start(region);
    EXPECT_EQ(ctx.freeIntActions(), freeActions);
    pools.releaseLayer(l);
}

TEST_F(VoiceFixture, ModulatorsRouteToEachOtherAndToFilters)
{
    region.filter[0].enabled = 1;
    region.filter[0].cutoff = 1000.0f;
    region.lfos[1].targets[SFZModTarget{3, 0, 2}.code()].depth = 1.0f; // LFO 2's frequency
    region.lfos[1].targets[kTargetCutoff].depth = 100.0f;              // filter slot 3
    region.lfos[2].targets[kTargetPitch].depth = 10.0f;
    SFZLayer* l = start(region);
    // Modulators stand in number order, so entry 1 is LFO 2 and the cast below holds.
    ASSERT_EQ(l->mods.size(), 2u);
    auto* second = static_cast<SFZLayerLFO*>(l->mods[1]);
    // A route shows up as an entry in the target's own list of modulations. LFO 1 modulates LFO 2
    // here, which has the higher number.
    EXPECT_NE(second->freqDyn.intMods.head, nullptr);
    ASSERT_NE(l->filters[3], nullptr);
    EXPECT_NE(l->filters[3]->cutoff.intMods.head, nullptr);
    EXPECT_NE(l->dynTargets[TargetPitch].intMods.head, nullptr);
    pools.releaseLayer(l);
}

TEST_F(VoiceFixture, SharedLFOScopes)
{
    SFZFile file;
    for (uint16_t scope : {1, 2}) {
        file.globalLFOs[scope].scope = scope;
        file.globalLFOs[scope].freq = 1.0f;
        // The region carries the same number and scope as the instrument's LFO; that is how the
        // voice comes to use the shared object instead of one of its own.
        region.lfos[scope] = file.globalLFOs[scope];
        region.lfos[scope].targets[kTargetPitch].depth = 10.0f;
    }
    pools.setupSharedModulators(&file);
    ASSERT_EQ(pools.sharedLFOs.size(), 2u);
    // Scope 1 restarts its LFO only for a note that begins with no other key down; scope 2
    // restarts it for each note.
    struct Case {
        int32_t keysDown;
        uint8_t scope1, scope2;
    } cases[] = {{0, 1, 1}, {1, 0, 1}};
    for (const Case& c : cases) {
        ctx.keysDown = c.keysDown;
        // Takes a bare layer and calls the LFO set-up directly, so that only the restart flags are
        // looked at.
        SFZLayer& l = *pools.freeLayers.pop();
        pools.setupLFO(region, l);
        EXPECT_EQ(pools.sharedLFOs[1]->pendingStart, c.scope1) << "keys down " << c.keysDown;
        EXPECT_EQ(pools.sharedLFOs[2]->pendingStart, c.scope2) << "keys down " << c.keysDown;
        // Nothing is rendered here to consume the flags, so they are cleared before the next case.
        pools.sharedLFOs[1]->pendingStart = pools.sharedLFOs[2]->pendingStart = 0;
        pools.releaseLayer(&l);
    }
    EXPECT_EQ(pools.freeLFOs.size(), SFZVoicePools::kLFOs - 2) << "shared LFOs stay out of the pool";
}

// A restart resets the pools and sets the instrument's shared modulators up again on
// the audio thread: in number order, and without allocating.
TEST_F(VoiceFixture, SharedModulatorsAreSetUpAgainWithoutAllocating)
{
    SFZFile file;
    // Filled from 64 down to 1, so that the sorted order checked below does not simply repeat the
    // order of insertion. The envelopes get numbers 101 to 164.
    for (uint16_t n = 64; n >= 1; --n) {
        file.globalLFOs[n].scope = 3;
        file.globalEnvelopes[uint16_t(n + 100)].scope = 3;
    }
    pools.setupSharedModulators(&file);
    // Starts at a failing value, so the check cannot pass unless the count was really taken.
    uint64_t allocations = 1;
    {
        // The inner scope limits counting to the reset and the second set-up; the first set-up
        // above stays outside it.
        tessiv::test::AllocationCounter counter(true);
        pools.resetPools(&ctx);
        pools.setupSharedModulators(&file);
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(pools.sharedLFOs.size(), 64u);
    EXPECT_EQ(pools.sharedEnvelopes.size(), 64u);
    // The 64 LFOs and 64 envelopes share one table, from LFO 1 to envelope 164.
    ASSERT_EQ(pools.globalModulators.size(), 128u);
    EXPECT_EQ(pools.globalModulators.begin()->first, 1);
    EXPECT_EQ(std::prev(pools.globalModulators.end())->first, 164);
    EXPECT_TRUE(std::is_sorted(pools.globalModulators.begin(), pools.globalModulators.end()));
    EXPECT_EQ(pools.sharedEnvelopes.find(101)->second->notPerVoice, 1);
    // Number 1 belongs to an LFO, and the table of envelopes does not find it.
    EXPECT_EQ(pools.sharedEnvelopes.find(1), pools.sharedEnvelopes.end());
}

TEST_F(VoiceFixture, PoolsResetAfterSharedModulatorsServeVoicesAgain)
{
    SFZFile file;
    // Uses up the whole envelope pool, so after the reset each envelope a voice receives has been
    // shared before.
    for (uint16_t n = 1; n <= SFZVoicePools::kEnvelopes; ++n) {
        file.globalEnvelopes[n].scope = 3;
        file.globalLFOs[n].scope = 3;
    }
    pools.setupSharedModulators(&file);
    EXPECT_TRUE(pools.freeEnvelopes.empty());
    pools.resetPools(&ctx);
    EXPECT_TRUE(pools.globalModulators.empty());

    region.egs[1].points = riseInATenth();
    region.egs[1].targets[kTargetVolume].depth = 1.0f;
    region.lfos[1].targets[kTargetPitch].depth = 1.0f;
    // Twice as many voices as there are envelopes: if releases failed to return them, the pool
    // would run dry during the loop.
    for (size_t i = 0; i < 2 * SFZVoicePools::kEnvelopes; ++i)
        pools.releaseLayer(start(region));
    EXPECT_EQ(pools.freeEnvelopes.size(), SFZVoicePools::kEnvelopes) << "once-shared envelopes come back";
    EXPECT_EQ(pools.freeLFOs.size(), SFZVoicePools::kLFOs);
}

TEST(UserWavetable, FillsByValueCount)
{
    std::vector<int32_t> values(1000);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = int32_t(i);
    std::vector<float> table(1024, -7.0f);
    // 256 values over 1024 entries repeat each value 4 times, and the last argument divides them:
    // entry 4 holds 1 / 2 = 0.5 and entry 1023 holds 255 / 2 = 127.5.
    fillUserWavetable(table.data(), values.data(), 256, 1000, 2);
    EXPECT_EQ(table[0], 0.0f);
    EXPECT_EQ(table[3], 0.0f);
    EXPECT_EQ(table[4], 0.5f);
    EXPECT_EQ(table[1023], 127.5f);

    std::fill(table.begin(), table.end(), -7.0f);
    // 1024 / 1000 is one entry per value in whole numbers, so entries from 1000 on are not
    // written.
    fillUserWavetable(table.data(), values.data(), 1000, 1000, 1);
    EXPECT_EQ(table[999], 999.0f);
    EXPECT_EQ(table[1000], -7.0f);

    // A divisor of 0 acts as 1: with 256 entries per value, entry 256 holds plain value 1.
    fillUserWavetable(table.data(), values.data(), 4, 4, 0);
    for (float v : table)
        EXPECT_FALSE(std::isnan(v));
    EXPECT_EQ(table[256], 1.0f);

    std::fill(table.begin(), table.end(), -7.0f);
    fillUserWavetable(table.data(), values.data(), 1000, 10, 1); // block holds fewer values
    // More values than the table has entries is refused as well, so the marker from the fill above
    // survives both calls.
    fillUserWavetable(table.data(), values.data(), 1025, 1000, 1);
    EXPECT_EQ(table[5], -7.0f);
}

TEST_F(VoiceFixture, CustomDataWavetablesAndCurves)
{
    CustomDataProvider provider;
    CustomDataKey key;
    key.type = kSFZWaveBlockType;
    CustomData* block = provider.getCustomData(nullptr, key);
    // The payload begins with two integers, the divisor 2 and the value count 256; the values
    // follow after these 8 bytes.
    const int32_t header[2] = {2, 256};
    std::memcpy(block->payload(), header, sizeof header);
    auto* values = reinterpret_cast<int32_t*>(block->payload() + 8);
    for (int32_t i = 0; i < 256; ++i)
        values[i] = i;
    // The size tells how many values are really there, and the count in the header is held against
    // it.
    block->size = int32_t(kCustomDataHeaderSize + 8 + 256 * 4);

    SFZFile file;
    file.summary.lfoWaves = {1, 9};
    auto curve = std::make_unique<SFZCurve>();
    curve->points[127] = 0.25;
    file.index.curves[7] = std::move(curve);
    tessiv::test::LogCapture log;
    EXPECT_EQ(setupCustomData(ctx, &provider, nullptr, file, true, this), 1u);
    EXPECT_EQ(ctx.userWaves[1][4], 0.5f) << "wave 9 reads the table bound for it";
    EXPECT_EQ(ctx.userWaves[1][1023], 127.5f);
    EXPECT_EQ(block->flags & (CDToBeSaved | CDOwnerMark), uint32_t(CDToBeSaved | CDOwnerMark));
    ASSERT_NE(ctx.curves[7], nullptr);
    EXPECT_EQ(ctx.curves[7]->points[127], 0.25);
    EXPECT_EQ(log.count(" instrument: has 1 custom curves"), 1);

    // A count beyond what the block holds leaves the table alone.
    const int32_t tooMany[2] = {1, 1000};
    // The block's size still covers 256 values, so a count of 1000 is refused. Had it been used,
    // entry 4 would have changed from 0.5.
    std::memcpy(block->payload(), tooMany, sizeof tooMany);
    setupCustomData(ctx, &provider, nullptr, file, false, this);
    EXPECT_EQ(ctx.userWaves[1][4], 0.5f);
    // The fifth argument is false this time, and the mark set by the first call is gone.
    EXPECT_EQ(block->flags & CDOwnerMark, 0u);
}

TEST_F(VoiceFixture, ExtCCListsEachControllerOnce)
{
    SFZRegionIndex index;
    // Indexing alone creates the entries; their contents stay at the defaults.
    index.controllers[64];
    index.controllers[7];
    tessiv::test::LogCapture log;
    setupExtCC(ctx, index, this);
    EXPECT_EQ(log.count(" instrument: ExtCC duplicate cc:64"), 1);
    EXPECT_EQ(log.count(" instrument: ExtCC adding    cc:7"), 1);
    // Controller 64 was already listed and is not added twice; only 7 makes the list longer.
    EXPECT_EQ(log.count(" instrument: ExtCC total size:5"), 1);
    EXPECT_TRUE(ctx.hasListenerEntry(142));
}

// ---- Pools ----

TEST_F(VoiceFixture, SegmentPoolAndSessions)
{
    SFZVoicePools empty;
    tessiv::test::LogCapture log;
    // An empty pool answers with null and a message, so callers have to check; pushing null back
    // is ignored and does not change the count.
    EXPECT_EQ(empty.pop(), nullptr);
    EXPECT_EQ(log.count("SFZInstrument::popSegment OUT!"), 1);
    empty.push(nullptr);
    EXPECT_EQ(empty.available(), 0u);
    EXPECT_TRUE(empty.freeLayers.empty()) << "no voice before the pools are reset";

    // A size that is too small is refused with false. After success, layer i works on session i,
    // and the session's header records the size asked for.
    EXPECT_FALSE(pools.allocateVoiceSessions(1024));
    EXPECT_TRUE(pools.allocateVoiceSessions(8192));
    EXPECT_EQ(pools.layer(7).state, pools.session(7));
    EXPECT_EQ(pools.layer(7).state->headerSize, 8192u);
}

TEST_F(VoiceFixture, ReleaseLayerReturnsEverything)
{
    region.eq[0].enabled = region.filter[1].enabled = 1;
    region.filter[1].cutoff = 500.0f;
    region.egs[1].points = riseInATenth();
    region.egs[1].targets[kTargetVolume].depth = 1.0f;
    region.lfos[1].targets[kTargetPitch].depth = 1.0f;
    region.vars[1].targets[kTargetPitch].depth = 1.0f;
    const size_t actions = ctx.freeIntActions();
    SFZLayer* l = start(region);
    // One equaliser band and one filter come from the same pool. Bands take slots from 0 and
    // filters from 3, so filter 1 sits in slot 4.
    EXPECT_EQ(pools.freeFilters.size(), SFZVoicePools::kFilters - 2);
    EXPECT_NE(l->filters[0], nullptr);
    EXPECT_NE(l->filters[4], nullptr);
    // One envelope, one LFO and one variable.
    EXPECT_EQ(l->mods.size(), 3u);
    pools.releaseLayer(l);
    EXPECT_EQ(pools.freeLayers.size(), SFZVoicePools::kLayers);
    EXPECT_EQ(pools.freeFilters.size(), SFZVoicePools::kFilters);
    EXPECT_EQ(pools.freeEnvelopes.size(), SFZVoicePools::kEnvelopes);
    EXPECT_EQ(pools.freeLFOs.size(), SFZVoicePools::kLFOs);
    EXPECT_EQ(pools.freeVariables.size(), SFZVoicePools::kVariables);
    EXPECT_EQ(pools.available(), SFZVoicePools::kSegments);
    EXPECT_EQ(ctx.freeIntActions(), actions);
}

TEST_F(VoiceFixture, VoiceWithoutAmplitudeSegmentsIsNotStarted)
{
    region.filter[0].enabled = 1;
    region.egs[1].points = riseInATenth();
    region.egs[1].targets[kTargetVolume].depth = 1.0f;
    const size_t actions = ctx.freeIntActions();
    // Leave the point envelope its four segments and the amplitude envelope five of six.
    std::vector<EGSegment*> taken;
    // Stops at 9 free segments, which is 4 + 5. The amplitude envelope needs 6, so it fails after
    // the filter and the point envelope have been set up, and the start has to undo both.
    while (pools.available() > 9)
        taken.push_back(pools.pop());
    tessiv::test::LogCapture log;
    EXPECT_EQ(start(region), nullptr);
    EXPECT_EQ(log.count("SFZInstrument::popSegment OUT!"), 0) << "the envelopes count before they take";
    EXPECT_EQ(pools.freeLayers.size(), SFZVoicePools::kLayers);
    EXPECT_EQ(pools.freeFilters.size(), SFZVoicePools::kFilters);
    EXPECT_EQ(pools.freeEnvelopes.size(), SFZVoicePools::kEnvelopes);
    EXPECT_EQ(pools.available(), 9u);
    EXPECT_EQ(ctx.freeIntActions(), actions);

    // A tenth segment makes it 4 + 6: the same region now starts and uses the pool up exactly.
    pools.push(taken.back());
    taken.pop_back();
    SFZLayer* l = start(region);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->ampEG.state, SFZLayerEG::Running);
    EXPECT_EQ(pools.available(), 0u);
    pools.releaseLayer(l);
    for (EGSegment* s : taken)
        pools.push(s);
    EXPECT_EQ(pools.available(), SFZVoicePools::kSegments);
}

// ---- Groups ----

struct GroupFixture : VoiceFixture {
    void setGroups(std::initializer_list<VoiceGroup> list)
    {
        // Keyed by group number, so if a number appears twice in the list the later entry wins.
        std::map<uint32_t, VoiceGroup> table;
        for (const VoiceGroup& g : list)
            table[g.group] = g;
        groups.setGroups(table);
    }
    // The default polyphony is the largest 32-bit value, which in practice means no limit.
    static VoiceGroup group(uint32_t number, uint32_t polyphony = 0xFFFFFFFFu)
    {
        VoiceGroup g;
        g.group = number;
        g.polyphony = polyphony;
        return g;
    }
    // Admits and starts a voice of r on key k at velocity v; null when refused.
    SFZLayer* play(const SFZRegion& r, uint8_t k, float v = 0.8f)
    {
        // Choking comes first, then admission. The layer is taken only after admission, so a
        // refused note costs no voice, and it is registered last because the groups need the
        // started layer.
        groups.chokeGroups(r.group);
        if (!groups.admit(r.group, k, 256, v))
            return nullptr;
        ctx.setController(131, v);
        SFZLayer* l = start(r, k);
        groups.registerVoice(l, r.group, k);
        return l;
    }
    SFZVoiceGroups groups;
};

TEST_F(GroupFixture, PolyphonyTurnsOffTheOldestAndAdmits)
{
    setGroups({group(0, 2)});
    SFZLayer* a = play(region, 60);
    SFZLayer* b = play(region, 62);
    SFZLayer* c = play(region, 64);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(a->ampEG.state, SFZLayerEG::FastRelease);
    // The limit of 2 costs just one voice, the oldest; the next one keeps running.
    EXPECT_EQ(b->ampEG.state, SFZLayerEG::Running);
    // The cut voice still counts until it ends.
    EXPECT_EQ(groups.group(0)->settings.voiceCount, 3u);
    groups.unregisterVoice(a);
    EXPECT_EQ(groups.group(0)->settings.voiceCount, 2u);
    EXPECT_EQ(groups.activeCount(), 2);
    EXPECT_EQ(groups.firstActive(60), nullptr);
}

TEST_F(GroupFixture, StealingPrefersAReleasedVoice)
{
    VoiceGroup g = group(0, 2);
    // With this setting the released voice goes first, although the held one is older and would be
    // cut by age.
    g.stealing = 17;
    setGroups({g});
    SFZLayer* held = play(region, 60);
    SFZLayer* released = play(region, 62);
    groups.releaseEvent(62, -1);
    ASSERT_EQ(released->ampEG.state, SFZLayerEG::Releasing);
    ASSERT_NE(play(region, 64), nullptr);
    EXPECT_EQ(released->ampEG.state, SFZLayerEG::FastRelease);
    EXPECT_EQ(held->ampEG.state, SFZLayerEG::Running);
}

TEST_F(GroupFixture, NotePolyphonyWithAndWithoutSelfmask)
{
    for (uint32_t selfmask : {1u, 0u}) {
        VoiceGroup g = group(0);
        g.notePolyphony = 1;
        g.noteSelfmask = selfmask;
        setGroups({g});
        SFZLayer* loud = play(region, 60, 0.9f);
        ASSERT_NE(play(region, 60, 0.3f), nullptr);
        // With self-masking, a soft 0.3 note does not cut a louder 0.9 one on the same key, and
        // both sound. Without it the older voice goes whatever its velocity.
        EXPECT_EQ(loud->ampEG.state, selfmask ? SFZLayerEG::Running : SFZLayerEG::FastRelease) << selfmask;
        pools.resetPools(&ctx);
    }
}

TEST_F(GroupFixture, LegatoMovesTheOldestVoice)
{
    setGroups({group(0, 1)});
    region.legatoMode = 1;
    SFZLayer* a = play(region, 60);
    const double before = a->pitchBase();
    // Null here means that admission moved the sounding voice to key 64 instead of letting a
    // second one start: 4 keys up are 400 cents, with the envelope undisturbed.
    EXPECT_EQ(play(region, 64), nullptr);
    EXPECT_EQ(a->note(), 64);
    EXPECT_EQ(a->ampEG.state, SFZLayerEG::Running);
    EXPECT_NEAR(a->pitchBase() - before, 400.0, 1e-9);
    // A reference, so the checks below see the counts as they change.
    const auto& counts = groups.group(0)->settings.noteCounts;
    EXPECT_EQ(counts[60], 0);
    EXPECT_EQ(counts[64], 1);
    EXPECT_EQ(groups.firstActive(60), nullptr);
    EXPECT_EQ(groups.firstActive(64), a) << "the new key's note-off reaches the moved voice";
    groups.unregisterVoice(a);
    EXPECT_EQ(counts[64], 0) << "counts stay balanced after a move";
}

TEST_F(GroupFixture, OffByChokesByOffMode)
{
    for (int32_t offMode : {1, 0}) {
        VoiceGroup two = group(2);
        two.offBy = 3;
        setGroups({two, group(3)});
        SFZRegion victim;
        victim.source = &mono;
        victim.group = 2;
        victim.off_mode = offMode;
        // A copy of the victim that differs in its group: starting it chokes group 2, which names
        // group 3 in offBy.
        SFZRegion chooser = victim;
        chooser.group = 3;
        SFZLayer* a = play(victim, 60);
        SFZLayer* b = play(victim, 61);
        play(chooser, 62);
        const int32_t expected = offMode == 1 ? SFZLayerEG::Releasing : SFZLayerEG::FastRelease;
        EXPECT_EQ(a->ampEG.state, expected);
        EXPECT_EQ(b->ampEG.state, expected);
        // Choked voices leave the group's list at once, while they are still fading.
        EXPECT_EQ(groups.group(2)->oldest, nullptr);
        // The regions end with this pass, so the voices playing them have to be gone first.
        pools.resetPools(&ctx);
    }
}

TEST_F(GroupFixture, UnknownGroupAdmitsWithoutLimits)
{
    setGroups({group(0, 1)});
    // Group 9 is not in the table. The limit of 1 belongs to group 0 and does not apply to it, so
    // ten voices sound together.
    region.group = 9;
    for (uint8_t k = 60; k < 70; ++k)
        ASSERT_NE(play(region, k), nullptr);
    EXPECT_EQ(groups.activeCount(), 10);
}

} // namespace
