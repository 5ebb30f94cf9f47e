// Echo times, levels, feedback and smooth changes of the delay, measured on its output.
#include "EchoRig.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace echotest;

namespace {

// Measures the delay from outside, by what comes out after a known input. Impulses give the time
// and level of the echoes, while sines show whether a change or a suspend leaves a jump or a
// remainder. Tests that expect exact frames set parameter 3 to zero first; with its default the
// echoes may wander a little, and the tests that keep it allow for that. Settings queued on the
// rig reach the delay with the next block, so the moment of a change is fixed by where a test
// splits its audio.
double db(double ratio)
{
    return 20.0 * std::log10(ratio);
}

} // namespace

TEST(BeatechoEchoes, FourEchoesThenTheFeedbackRepeatWithNoDrySignal)
{
    Rig rig(48000.0);
    rig.set(3, 0.0f);
    Stereo s = impulse(70000, 4800);
    rig.run(s);
    const auto found = echoes(s, 1e-5f);
    // At 120 BPM the time is T = 8000 frames, and the echoes come T, 2T, 3T and 4T after the
    // impulse at 4800.
    const Echo want[] = {{12800, 1.4f, 0.6f}, {20800, 0.2f, 0.8f}, {28800, 0.48f, 0.12f}, {36800, 0.08f, 0.32f}};
    // The buffer has room for two groups: the second ends at 68800 and the third would begin at
    // 76800. An entry at 4800 would be the dry signal and make the count nine.
    ASSERT_EQ(found.size(), 8u);
    for (size_t r = 0; r < 2; ++r) {
        // The second group has passed the loop once, at the default feedback of 0.15, and comes 4T
        // = 32000 frames later.
        const float scale = r == 0 ? 1.0f : 0.15f;
        for (size_t k = 0; k < 4; ++k) {
            const Echo& e = found[r * 4 + k];
            SCOPED_TRACE(testing::Message() << "repeat " << r << " echo " << k);
            EXPECT_EQ(e.frame, want[k].frame + r * 32000);
            EXPECT_NEAR(e.left, want[k].left * scale, 1e-5);
            EXPECT_NEAR(e.right, want[k].right * scale, 1e-5);
        }
    }
}

class BeatechoRates : public testing::TestWithParam<double> {};

TEST_P(BeatechoRates, FirstEchoFollowsTempoAndTimeParameters)
{
    struct Case {
        double bpm;
        float p0, p1;
        double seconds;
    };
    // The expected time is P0 + P1 in beats. At 90 BPM a beat is 2/3 s, so 0 + 1 gives 2/3 s; at
    // 60 BPM 1 + 1 gives 2 s.
    const Case cases[] = {{120, 0.0f, 0.5f, 0.25}, {90, 0.0f, 1.0f, 2.0 / 3.0}, {120, 0.5f, 0.0f, 0.25}, {60, 1.0f, 1.0f, 2.0}};
    const double rate = GetParam();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bpm << " BPM, P0 " << c.p0 << " P1 " << c.p1);
        Rig rig(rate);
        rig.setTempo(c.bpm);
        rig.set(0, c.p0);
        rig.set(1, c.p1);
        rig.set(3, 0.0f);
        // For example, 2/3 s at 44100 Hz is 29400 frames, which puts the first echo at 34200.
        const double expected = 4800 + c.seconds * rate;
        Stereo s = impulse(size_t(expected + 256), 4800);
        rig.run(s, 1024);
        const auto found = echoes(s, 1e-4f);
        // Stops the test here if nothing was found, since the first entry is read next.
        ASSERT_FALSE(found.empty());
        EXPECT_NEAR(double(found[0].frame), expected, 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, BeatechoRates, testing::Values(44100.0, 48000.0, 96000.0, 192000.0));

TEST(BeatechoEchoes, ClampedTimeStillReachesTheFourthEchoAtEightSeconds)
{
    Rig rig(48000.0);
    rig.setTempo(60);
    rig.set(0, 1.0f);
    rig.set(1, 1.0f);
    rig.set(3, 0.0f);
    // Each step is 2 s, so the fourth echo comes at 8 s. The buffer ends 256 frames later, well
    // before the first feedback repeat at 10 s, hence exactly four echoes.
    Stereo s = impulse(size_t(4800 + 8 * 48000 + 256), 4800);
    rig.run(s, 1024);
    const auto found = echoes(s, 1e-4f);
    ASSERT_EQ(found.size(), 4u);
    EXPECT_NEAR(double(found[3].frame), 4800 + 8.0 * 48000, 1.0);
}

TEST(BeatechoEchoes, ModulatedEchoesStayNearTheirNominalTimes)
{
    Rig rig(48000.0);
    // Parameter 3 keeps its default here, unlike in the tests above, and the 2000 extra frames
    // leave room for a late fourth echo at about 36800.
    Stereo s = impulse(4800 + 4 * 8000 + 2000, 4800);
    rig.run(s);
    const auto found = echoes(s, 1e-3f, 64);
    // The wider gap joins samples that the modulation has spread out. The tolerance below is
    // 0.0011 s, or 52.8 frames.
    ASSERT_GE(found.size(), 4u);
    for (size_t k = 0; k < 4; ++k)
        EXPECT_NEAR(double(found[k].frame), 4800 + (k + 1) * 8000.0, 0.0011 * 48000) << k;
}

TEST(BeatechoFeedback, RepeatsFollowTheFeedbackGain)
{
    // T = 0.05 s at 120 BPM (P1 = 0.1): the loop repeats every 4T = 9600 frames.
    struct Case {
        float feedback;
        int repeats;
        double stepDb, tolerance;
    };
    // A gain of 0.5 is 20 log10(0.5) = -6.02 dB for each repeat. At 1.0 the level must hold over
    // 20 repeats, neither fading nor growing.
    for (const Case c : {Case{0.5f, 6, -6.02, 0.05}, Case{1.0f, 20, 0.0, 0.1}}) {
        SCOPED_TRACE(c.feedback);
        Rig rig(48000.0);
        rig.set(1, 0.1f);
        rig.set(3, 0.0f);
        rig.set(12, c.feedback);
        Stereo s = impulse(size_t(4800 + (c.repeats + 1) * 9600 + 4000), 4800);
        rig.run(s, 512);
        double previous = 0;
        for (int r = 0; r <= c.repeats; ++r) {
            // The first echo of each repeat: left = 1.4 times the loop level.
            const size_t at = 4800 + 2400 + size_t(r) * 9600;
            // The level is read at a computed frame, not searched for, so an echo that drifts
            // fails as well. For repeat 1 the frame is 4800 + 2400 + 9600 = 16800.
            const double level = std::fabs(s.left[at]);
            // A level of zero would otherwise reach the logarithm, here or as the divisor in the
            // next round.
            ASSERT_GT(level, 0.0) << r;
            if (r > 0) {
                EXPECT_NEAR(db(level / previous), c.stepDb, c.tolerance) << r;
            }
            previous = level;
        }
    }

    Rig dry(48000.0);
    dry.set(1, 0.1f);
    dry.set(12, 0.0f);
    Stereo s = impulse(48000, 4800);
    dry.run(s);
    // Without feedback the fourth echo, at 14400, is the last. The 48 frames after it leave room
    // for the modulation, which is on here; from there the output must be exactly zero.
    const size_t end = 4800 + 9600 + 48;
    for (size_t i = end; i < s.left.size(); ++i)
        ASSERT_TRUE(s.left[i] == 0.0f && s.right[i] == 0.0f) << i;
}

namespace {

Stereo sine(size_t frames, double rate = 48000.0)
{
    Stereo s{std::vector<float>(frames), std::vector<float>(frames)};
    for (size_t i = 0; i < frames; ++i)
        s.left[i] = s.right[i] = float(0.5 * std::sin(2 * M_PI * 1000.0 * double(i) / rate));
    return s;
}

float largestStep(const std::vector<float>& v, size_t from, size_t to)
{
    // Pairs are taken inside the range only: the sample at from is compared with the next one, not
    // with the one before it.
    float step = 0;
    for (size_t i = from + 1; i < to; ++i)
        step = std::max(step, std::fabs(v[i] - v[i - 1]));
    return step;
}

// Frame of the first sample above the threshold at or after `from`.
size_t firstAbove(const Stereo& s, size_t from, float threshold)
{
    // When nothing is loud enough the result is the length of the audio, which is no valid frame.
    for (size_t i = from; i < s.left.size(); ++i)
        if (std::fabs(s.left[i]) > threshold || std::fabs(s.right[i]) > threshold)
            return i;
    return s.left.size();
}

} // namespace

TEST(BeatechoChanges, TimeStepCrossfadesWithoutAClick)
{
    const size_t total = 96000, change = 48000;
    Stereo steady = sine(total);
    Rig reference;
    reference.set(1, 0.3f);
    reference.run(steady);
    // The steady run gives the yardstick. At 0.15 s the first three echoes set in by frame 21600,
    // so starting at 24000 leaves their onsets out.
    const float normal = largestStep(steady.left, 24000, total);

    Stereo stepped = sine(total);
    Rig rig;
    rig.set(1, 0.3f);
    // The audio is split at the change because a queued parameter takes effect at the start of a
    // block.
    Stereo head{std::vector<float>(stepped.left.begin(), stepped.left.begin() + change),
                std::vector<float>(stepped.right.begin(), stepped.right.begin() + change)};
    rig.run(head);
    rig.set(1, 0.5f);
    Stereo tail{std::vector<float>(stepped.left.begin() + change, stepped.left.end()),
                std::vector<float>(stepped.right.begin() + change, stepped.right.end())};
    rig.run(tail);
    EXPECT_LE(largestStep(head.left, 24000, change), 4 * normal);
    // Measured from the first frame of the tail, where the change arrives. Both channels are
    // checked, since their echoes have different levels.
    EXPECT_LE(largestStep(tail.left, 0, tail.left.size()), 4 * normal);
    EXPECT_LE(largestStep(tail.right, 0, tail.right.size()), 4 * normal);
}

TEST(BeatechoChanges, NewTimeIsInForceAfterTheCrossfadeAndASecondStepWaits)
{
    // 120 BPM: P1 = 0.25 gives T = 6000 frames, 0.5 gives 12000, 0.75 gives 18000.
    struct Case {
        bool second;
        size_t impulseAfter;
        size_t echoAfter;
    };
    // The impulse goes in 576 frames after one change, or 1152 after two, and must be echoed at
    // the newest time. The echoes are due at 576 + 12000 = 12576 and 1152 + 18000 = 19152.
    for (const Case c : {Case{false, 576, 12000}, Case{true, 1152, 18000}}) {
        SCOPED_TRACE(c.second);
        Rig rig;
        rig.set(1, 0.25f);
        rig.set(3, 0.0f);
        Stereo quiet{std::vector<float>(20000), std::vector<float>(20000)};
        // Silence first, so the time of 6000 frames is in force before the change.
        rig.run(quiet, 200);
        rig.set(1, 0.5f);
        Stereo rest = impulse(40000, c.impulseAfter);
        // Runs one stretch of the same buffer, which lets a parameter be set between two blocks.
        const auto step = [&](size_t from, size_t to) {
            rig.runBlock(rest.left.data() + from, rest.right.data() + from, int(to - from));
        };
        step(0, 200);
        // Sent 200 frames after the first change, while that one is still being faded in, so it
        // has to wait.
        if (c.second)
            rig.set(1, 0.75f);
        for (size_t at = 200; at < rest.left.size(); at += 200)
            step(at, std::min(at + 200, rest.left.size()));
        // The impulse itself does not count, since no dry signal comes out; the first loud sample
        // is the echo.
        EXPECT_EQ(firstAbove(rest, 0, 1e-4f), c.impulseAfter + c.echoAfter);
    }
}

TEST(BeatechoChanges, SuspendSilencesUntilTheFirstEchoOfLaterInput)
{
    Rig rig;
    Stereo s = sine(30000);
    rig.run(s);
    // Op 9 must drop what the lines hold. Otherwise echoes of the first sine would sound at the
    // start of the next run.
    rig.handle()->dispatcher(rig.handle(), 9, nullptr, nullptr);
    Stereo later = sine(12000);
    rig.run(later);
    // With a threshold of zero the faintest remainder counts. The first echo of the new sine is
    // due at 8000 frames, and the ten either side allow for the modulation.
    const size_t first = firstAbove(later, 0, 0.0f);
    EXPECT_GE(first, 7990u);
    EXPECT_LE(first, 8010u);
}
