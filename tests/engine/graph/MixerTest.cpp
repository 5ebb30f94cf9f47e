/*
 * Feeds constant or counted samples through the panners, mixers and delay line and compares the
 * output with values worked out by formula or by hand. The ramp tests send one parameter event
 * with the first block and then watch the following blocks, which works because the units keep
 * their ramp position between process calls. At 44.1 kHz a ramp lasts 2205 frames, so ten blocks
 * of 256 run past its end. The delay test likewise relies on samples and mode carried from one
 * call to the next.
 */
#include "DelayLine.h"
#include "Mixers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tessiv::Vexa;

namespace {
// At this rate the 2205-frame ramps in the tests last 50 ms. The block limit of 256 is the largest
// block any of them sends.
EngineSettings settings44k()
{
    EngineSettings s;
    s.setSampleRate(44100.0);
    s.setMaxBlockSize(256);
    return s;
}

// Runs a unit over DC input of 1.0 in blocks; returns each block's channels.
struct Blocks {
    std::vector<std::vector<float>> left, right;
};
// Units write in place, so each block gets fresh input. With one channel the right buffer starts
// at 0, and whatever appears there was put there by the unit.
Blocks runDc(Processor& unit, int channels, int blocks, int frames, const EngineEventList& firstEvents)
{
    Blocks result;
    EngineEventList none, out;
    for (int b = 0; b < blocks; ++b) {
        std::vector<float> l(frames, 1.0f), r(frames, channels > 1 ? 1.0f : 0.0f);
        float* audio[2] = {l.data(), r.data()};
        unit.process(b == 0 ? firstEvents : none, out, audio, frames, nullptr);
        result.left.push_back(l);
        result.right.push_back(r);
    }
    return result;
}
} // namespace

TEST(Pan, MonoPanSettlesOnEqualPowerGainsRampingFromWhereEachBlockEnded)
{
    const EngineSettings s = settings44k();
    MonoPan pan;
    IOConfig io{1, 2, 1, 1};
    ASSERT_TRUE(pan.setIOChannels(&io));
    pan.setSettings(&s);
    pan.setParameterOffset(5);
    // The event number matches the parameter offset of 5. The value 0.25 of the 0..1 range maps to
    // position 2 * 0.25 - 1 = -0.5, halfway to the left.
    const Blocks out = runDc(pan, 1, 10, 256, {EngineEvent::parameter(5, 0.25f)});

    // Golden gains at each block end, from the position ramp (-50 % over 2205 frames).
    auto gainsAt = [](int frame) {
        // The position moves linearly and then rests. At -0.5 the angle is pi / 8, which gives the
        // final gains 0.92388 on the left and 0.38268 on the right.
        const double p = frame >= 2205 ? -0.5 : -0.5 * frame / 2205.0;
        const double angle = (p + 1.0) * M_PI / 4.0;
        return std::pair<double, double>{std::cos(angle), std::sin(angle)};
    };
    for (int b = 1; b < 10; ++b) {
        // Block 8 starts at frame 2048, still on the ramp. Block 9 starts at 2304, past its end,
        // so its gains no longer move.
        const auto [l, r] = gainsAt(256 * b);
        EXPECT_NEAR(out.left[b][0], l, 2e-6) << "block " << b;
        EXPECT_NEAR(out.right[b][0], r, 2e-6) << "block " << b;
    }
    EXPECT_FLOAT_EQ(out.left[0][0], 0.70710677f); // the first block starts from the centre
    EXPECT_FLOAT_EQ(out.left[9][255], 0.9238795f);
    EXPECT_FLOAT_EQ(out.right[9][255], 0.3826834f);
    EXPECT_EQ(out.left[9][0], out.left[9][255]); // resting: constant gains
}

TEST(Pan, CentreIsExactAndZeroFramesStillConsumeTheEvent)
{
    const EngineSettings s = settings44k();
    StereoPan pan;
    IOConfig io{2, 2, 1, 1};
    ASSERT_TRUE(pan.setIOChannels(&io));
    pan.setSettings(&s);
    EngineEventList out;
    const Blocks centre = runDc(pan, 2, 2, 16, {});
    EXPECT_FLOAT_EQ(centre.left[1][3], 0.70710677f);
    EXPECT_EQ(centre.left[1][3], centre.right[1][3]);

    EngineEventList event{EngineEvent::parameter(0, 0.0f)};
    // One sample per channel is enough, since 0 frames must touch neither. The event is still
    // consumed, hence the returned 0x04.
    float l = 3.0f, r = 4.0f;
    float* audio[2] = {&l, &r};
    EXPECT_EQ(pan.process(event, out, audio, 0, nullptr), 0x04u);
    EXPECT_EQ(l, 3.0f);
    EXPECT_EQ(r, 4.0f);
}

TEST(Pan, ChannelConfigurations)
{
    struct Case {
        bool mono;
        uint8_t in, out;
        bool accepted;
    };
    // The mono panner takes one channel in and two out. The stereo panner wants equal counts made
    // of whole pairs, so 2 and 4 pass while 1 and 3 are refused.
    const Case cases[] = {
        {true, 1, 2, true}, {true, 2, 2, false}, {true, 1, 1, false},
        {false, 2, 2, true}, {false, 4, 4, true}, {false, 1, 2, false}, {false, 3, 3, false}, {false, 1, 1, false},
    };
    for (const Case& c : cases) {
        MonoPan mono;
        StereoPan stereo;
        IOConfig io{c.in, c.out, 1, 1};
        Processor& pan = c.mono ? static_cast<Processor&>(mono) : stereo;
        EXPECT_EQ(pan.setIOChannels(&io), c.accepted) << (c.mono ? "mono " : "stereo ") << int(c.in) << "," << int(c.out);
    }
}

TEST(StereoMixer, GainEventRampsToSilenceContinuously)
{
    const EngineSettings s = settings44k();
    StereoMixer1 mixer(MixerConfig{});
    mixer.setSettings(&s);
    const Blocks out = runDc(mixer, 2, 10, 256, {EngineEvent::parameter(0, 0.0f)});
    EXPECT_EQ(out.left[0][0], 1.0f);
    // The last block checked here starts at 1 - 2048 / 2205, about 0.071. The ramp ends inside it,
    // so block 9 is silent from its first sample.
    for (int b = 1; b < 9; ++b) {
        // Each block starts exactly where the last one's ramp was heading.
        const float expected = 1.0f - 256.0f * b / 2205.0f;
        EXPECT_NEAR(out.left[b][0], expected, 1e-6) << b;
        // The level must still fall across the block border: a ramp that restarted or stood still
        // there would fail.
        EXPECT_LT(out.left[b][0], out.left[b - 1][255]);
    }
    EXPECT_EQ(out.left[9][0], 0.0f);
    EXPECT_EQ(out.right[9][255], 0.0f);
}

TEST(StereoMixer, RefusesConfigurationsMissingChannelsItTouches)
{
    struct Case {
        int count;
        uint8_t in, out;
        bool accepted;
    };
    // Each of the count inputs is a stereo pair, so 2 * count channels are needed in and 2 out: a
    // count of 2 accepts 4 inputs but not 3.
    const Case cases[] = {{1, 2, 2, true}, {1, 1, 1, false}, {1, 2, 1, false}, {2, 4, 2, true}, {2, 3, 2, false},
                          {4, 8, 2, true}};
    for (const Case& c : cases) {
        MixerConfig config;
        config.count = static_cast<uint8_t>(c.count);
        StereoMixer mixer(config);
        IOConfig io{c.in, c.out, 1, 1};
        EXPECT_EQ(mixer.setIOChannels(&io), c.accepted) << c.count << ":" << int(c.in) << "," << int(c.out);
    }
    MonoMixer4 mono(MixerConfig{});
    IOConfig io{2, 2, 1, 1};
    EXPECT_FALSE(mono.setIOChannels(&io));
}

TEST(DelayLine, DelaysByTheSetAmountAndPassesLiveAudio)
{
    EngineSettings s = settings44k();
    DelayLine line(1);
    line.setSettings(&s);
    line.initEx(0);
    // The ring size is a power of two greater than the requested delay, so 5 gives 8 and a request
    // for 8 gives 16. The mask, size - 1, then wraps an index with a single AND.
    line.ensureCapacity(5);
    line.setDelay(5);
    EXPECT_EQ(line.size, 8u);
    EXPECT_EQ(line.mask, 7u);
    std::vector<float> x{1, 2, 3, 4, 5, 6, 7, 8};
    float* audio[1] = {x.data()};
    EngineEventList none;
    line.process(none, none, audio, 8, nullptr);
    // The buffer is processed in place. Five zeros from the empty ring come first, followed by
    // inputs 1 to 3.
    EXPECT_EQ(x, (std::vector<float>{0, 0, 0, 0, 0, 1, 2, 3}));

    line.ensureCapacity(8);
    EXPECT_EQ(line.size, 16u);

    // The line holds a pointer to these settings, so the switch takes effect without another
    // setSettings call.
    s.liveMode = 1;
    std::vector<float> live{9, 9, 9, 9};
    audio[0] = live.data();
    line.process(none, none, audio, 4, nullptr);
    EXPECT_EQ(live, (std::vector<float>{9, 9, 9, 9}));
    s.liveMode = 0;
    line.setDelay(2);
    std::vector<float> after{1, 1, 1, 1};
    audio[0] = after.data();
    line.process(none, none, audio, 4, nullptr);
    EXPECT_EQ(after, (std::vector<float>{0, 0, 1, 1})); // rings cleared on leaving live mode
}
