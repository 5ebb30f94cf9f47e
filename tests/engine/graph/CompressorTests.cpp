// The dynamics units driven directly and through a graph. Exact rendering against
// a model is checked by scripts/compressor_model.py; these cases cover events,
// configuration, state and the gate's ballistics.
#include "Compressor.h"
#include "GraphFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tessiv::Vexa;
using tessiv::test::GraphTest;
using tessiv::test::ProgramBuilder;

namespace {

// Parameter i of a unit answers to event number 40 + i. The offset is above zero so that numbers
// below it can be tried as well.
constexpr uint16_t kOffset = 40;

// The settings are static so that the pointer given to the unit stays valid after the return.
// There is one object per unit type, so units of one type share it, and a call with another rate
// would change it for earlier units too. A failed ASSERT leaves only this helper, not the calling
// test.
template <typename U>
void setUp(U& unit, double rate = 44100.0)
{
    static EngineSettings settings;
    settings.setSampleRate(rate);
    settings.setMaxBlockSize(4096);
    unit.setSettings(&settings);
    unit.setParameterOffset(kOffset);
    ASSERT_EQ(unit.initEx(0), 1);
}

EngineEvent controller(int32_t number, float value) { return EngineEvent::parameter(number, value); }

// Renders left/right in place in blocks of 64 with the events in the first block.
template <typename U>
uint32_t render(U& unit, std::vector<float>& left, std::vector<float>& right, const EngineEventList& first = {})
{
    // Flags are gathered over all blocks, so the result tells that something happened in at least
    // one of them.
    uint32_t flags = 0;
    EngineEventList out;
    const EngineEventList none;
    for (size_t at = 0; at < left.size(); at += 64) {
        float* audio[2] = {left.data() + at, right.data() + at};
        // The last block may be short: 3800 frames make 59 blocks of 64 and one of 24. The right
        // channel must be at least as long as the left.
        const int n = static_cast<int>(std::min<size_t>(64, left.size() - at));
        flags |= unit.process(at == 0 ? first : none, out, audio, n, nullptr);
    }
    return flags;
}

// The phase step assumes 44100 Hz, the default rate of setUp.
std::vector<float> tone(size_t frames, float amplitude, float hz = 300.0f)
{
    std::vector<float> x(frames);
    for (size_t i = 0; i < frames; ++i)
        x[i] = amplitude * std::sin(6.2831853f * hz * static_cast<float>(i) / 44100.0f);
    return x;
}

} // namespace

TEST(Compressor, ParameterEventsSetClampedValuesAndReportConsumption)
{
    struct Case {
        const char* what;
        EngineEvent event;
        int index;
        float expected;
    };
    // Parameters run from 0 to 8, so numbers 39 and 49 lie just outside. Those two cases look at
    // parameter 8, which must still hold its initial 0.5.
    const Case cases[] = {
        {"own threshold", controller(kOffset + 0, 0.25f), 0, 0.25f},
        {"above range clamps", controller(kOffset + 2, 1.5f), 2, 1.0f},
        {"below range clamps", controller(kOffset + 8, -3.0f), 8, 0.0f},
        {"number below the offset", controller(kOffset - 1, 0.9f), 8, 0.5f},
        {"number past the last", controller(kOffset + 9, 0.9f), 8, 0.5f},
    };
    for (const Case& c : cases) {
        Compressor unit;
        setUp(unit);
        std::vector<float> left(64, 0.0f), right(64, 0.0f);
        EngineEventList out;
        // Zero frames with null audio applies the events alone, so the wrote-audio flag stays
        // clear. A controller number outside the unit's range is still reported as consumed.
        EXPECT_EQ(unit.process({c.event}, out, nullptr, 0, nullptr), ProcessConsumedController) << c.what;
        EXPECT_EQ(unit.parameter(c.index), c.expected) << c.what;
        EXPECT_EQ(render(unit, left, right, {c.event}), ProcessConsumedController | ProcessWroteAudio) << c.what;
        EXPECT_TRUE(out.empty()) << c.what;
    }
    Compressor unit;
    setUp(unit);
    EngineEvent note;
    note.type = EngineEvent::NoteOn;
    note.number = kOffset;
    EngineEventList out;
    EXPECT_EQ(unit.process({note}, out, nullptr, 0, nullptr), 0u) << "a note is no parameter";
}

TEST(Compressor, AnEventForAnotherUnitChangesNothing)
{
    Compressor reference, addressed;
    setUp(reference);
    setUp(addressed);
    std::vector<float> l1 = tone(2048, 0.8f), r1 = tone(2048, 0.6f, 900.0f);
    std::vector<float> l2 = l1, r2 = r1;
    render(reference, l1, r1);
    // Numbers 60 and 3 both fall outside 40 to 48. They count as consumed, yet the output must
    // match the reference bit for bit.
    EXPECT_EQ(render(addressed, l2, r2, {controller(kOffset + 20, 0.0f), controller(3, 1.0f)}),
              ProcessConsumedController | ProcessWroteAudio);
    EXPECT_EQ(l1, l2);
    EXPECT_EQ(r1, r2);
}

TEST(Compressor, DigitalSilenceGivesExactZero)
{
    for (float mix : {0.0f, 0.7f}) {
        Compressor unit;
        setUp(unit);
        std::vector<float> left(1024, 0.0f), right(1024, 0.0f);
        // Compared with exact zero below, so even a tiny constant left in the signal path would
        // fail.
        render(unit, left, right, {controller(kOffset + 6, mix), controller(kOffset + 2, 1.0f)});
        for (size_t i = 0; i < left.size(); ++i)
            ASSERT_TRUE(left[i] == 0.0f && right[i] == 0.0f) << i;
    }
}

TEST(Compressor, SuspendForgetsDetectorsGainAndCrossovers)
{
    Compressor used, fresh;
    setUp(used);
    setUp(fresh);
    // A low tone on one side and a high one on the other put energy into different parts of the
    // spectrum before the suspend. Any state that survived it would make the exact comparison with
    // the fresh unit fail.
    std::vector<float> loud = tone(4096, 0.9f), loudRight = tone(4096, 0.9f, 5500.0f);
    render(used, loud, loudRight);
    used.suspend();
    std::vector<float> l1 = tone(1024, 0.3f, 700.0f), r1 = l1, l2 = l1, r2 = l1;
    render(used, l1, r1);
    render(fresh, l2, r2);
    EXPECT_EQ(l1, l2);
    EXPECT_EQ(r1, r2);
}

TEST(Compressor, AHugeNegativeSampleDoesNotJamTheDetector)
{
    Compressor hit, fresh;
    setUp(hit);
    setUp(fresh);
    // One second of silence gives the unit time to recover, then a quiet tone shows whether it
    // did.
    std::vector<float> l(44100 + 4096, 0.0f), r;
    const std::vector<float> sine = tone(4096, 0.1f);
    std::copy(sine.begin(), sine.end(), l.begin() + 44100);
    r = l;
    std::vector<float> l2 = l, r2 = r;
    // The square of 3e19 is 9e38, beyond the float maximum of about 3.4e38. A detector squaring in
    // float would reach infinity, and a smoother holding infinity never decays.
    l[0] = r[0] = -3e19f;
    render(hit, l, r);
    render(fresh, l2, r2);
    // Only the last 1024 frames are compared, with a tolerance, because the two states converge
    // rather than become identical.
    for (size_t i = l.size() - 1024; i < l.size(); ++i)
        ASSERT_NEAR(l[i], l2[i], 1e-5f) << i;
}

TEST(Compressor, AcceptsOnlyTwoInTwoOut)
{
    const IOConfig configs[] = {{2, 2, 1, 1}, {1, 1, 1, 1}, {2, 1, 1, 1}, {1, 2, 1, 1}, {2, 2, 0, 1}, {4, 4, 1, 1}};
    for (const IOConfig& io : configs) {
        // Two in and two out is not enough: reserved0 must be 1 as well.
        const bool wanted = io.inputs == 2 && io.outputs == 2 && io.reserved0 == 1;
        Compressor compressor;
        Gate gate;
        EXPECT_EQ(compressor.setIOChannels(&io), wanted) << int(io.inputs) << int(io.outputs) << int(io.reserved0);
        EXPECT_EQ(gate.setIOChannels(&io), wanted) << int(io.inputs) << int(io.outputs) << int(io.reserved0);
    }
    IOConfig reported{0, 0, 0, 0};
    Compressor compressor;
    EXPECT_TRUE(compressor.getIOChannels(&reported));
    EXPECT_EQ(reported.inputs, 2);
    EXPECT_EQ(reported.outputs, 2);
    EXPECT_EQ(reported.reserved0, 1);
}

TEST(Compressor, ReportsItsInitialValuesNotLaterChanges)
{
    Compressor unit;
    EXPECT_FLOAT_EQ(unit.parameter(2), 0.5416667f) << "before initEx";
    setUp(unit);
    EngineEventList out;
    unit.process({controller(kOffset + 0, 0.9f)}, out, nullptr, 0, nullptr);
    // Starts with an unrelated event; the size of 9 below shows that the call replaces the list's
    // contents instead of appending.
    EngineEventList reported{controller(1, 1.0f)};
    unit.getParameterEvents(reported);
    // The first entry is 0.5 although 0.9 was just set, and the third is the value after initEx,
    // not the 0.5416667 seen before it.
    const float expected[] = {0.5f, 0.1f, 0.75f, 0.025f, 0.5f, 0.01f, 0.0f, 0.0f, 0.5f};
    ASSERT_EQ(reported.size(), 9u);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(reported[i].type, EngineEvent::Controller);
        EXPECT_EQ(reported[i].number, kOffset + i);
        EXPECT_EQ(reported[i].value, expected[i]) << i;
    }
}

// ---------------------------------------------------------------------------

TEST(Gate, SteepGateOnSilenceClosesToExactZeroAtTheTwentyFiveHertzRate)
{
    Gate gate;
    setUp(gate);
    gate.suspend(); // fully open
    EngineEventList out;
    gate.process({controller(kOffset + 1, 0.5f)}, out, nullptr, 0, nullptr);
    EXPECT_EQ(gate.steepness(), 0.5f);

    // gs = (1 - c25)^n with c25 = 1 - exp(-2 pi 25 / 44100): below 1e-6 after about 3880 frames.
    std::vector<float> l(3800, 0.0f), r(3800, 0.0f);
    render(gate, l, r);
    // At 3800 frames the formula gives exp(-3800 * 0.003562), about 1.3e-6: nearly closed, but not
    // yet zero.
    EXPECT_GT(gate.gain(), 0.0f);
    EXPECT_LT(gate.gain(), 2e-6f);
    // The gain carries on from the previous render. At 4000 frames the formula alone would still
    // give about 6.5e-7, so an exact zero shows that small gains are cut to nothing.
    l.assign(200, 0.0f), r.assign(200, 0.0f);
    render(gate, l, r);
    EXPECT_EQ(gate.gain(), 0.0f);

    // Closed, a signal below the threshold stays exact zero.
    std::vector<float> quiet = tone(2048, 0.001f), quietRight = quiet;
    render(gate, quiet, quietRight);
    for (size_t i = 0; i < quiet.size(); ++i)
        ASSERT_TRUE(quiet[i] == 0.0f && quietRight[i] == 0.0f) << i;
}

TEST(Gate, FadesInAfterConstructionAndStartsOpenAfterSuspend)
{
    for (const bool suspended : {false, true}) {
        Gate gate;
        setUp(gate);
        if (suspended)
            gate.suspend();
        std::vector<float> l(4096, 0.5f), r(4096, 0.5f);
        render(gate, l, r);
        if (suspended) {
            // A gain of exactly 1 from the first frame leaves the input unchanged bit for bit.
            for (size_t i = 0; i < l.size(); ++i)
                ASSERT_TRUE(l[i] == 0.5f && r[i] == 0.5f) << i;
            continue;
        }
        // First step of the 400 Hz follower from 0: 1 - exp(-2 pi 400 / 44100) = 0.0554.
        EXPECT_NEAR(l[0], 0.5f * 0.0554f, 1e-4f);
        // The gap to full gain shrinks by about 5.5 percent a frame and is near 1e-5 after 200
        // frames. Much later the steps would be lost in float rounding, so a strict rise is asked
        // for only here.
        for (size_t i = 1; i < 200; ++i)
            ASSERT_GT(l[i], l[i - 1]) << i;
        EXPECT_NEAR(l[4095], 0.5f, 1e-6f);
        EXPECT_EQ(l, r);
    }
}

TEST(Gate, OpensForASignalAboveTheThreshold)
{
    Gate gate;
    setUp(gate);
    gate.suspend();
    EngineEventList out;
    // Threshold 2^((96 * 0.75 - 96) / 6) = 2^-4 = 0.0625; full steepness.
    gate.process({controller(kOffset, 0.75f), controller(kOffset + 1, 1.0f)}, out, nullptr, 0, nullptr);
    std::vector<float> loud = tone(8192, 0.8f), loudRight = loud;
    const std::vector<float> original = loud;
    render(gate, loud, loudRight);
    // The first half is left out to let the gate settle on the tone.
    for (size_t i = 4096; i < loud.size(); ++i)
        ASSERT_NEAR(loud[i], original[i], 1e-4f) << i;
    // A peak of 0.01 is below the 0.0625 threshold, and the gate starts this render open from the
    // loud tone. The last input sample is close to -0.0098, so a zero there comes from the gate
    // and not from a zero crossing.
    std::vector<float> quiet = tone(8192, 0.01f), quietRight = quiet;
    render(gate, quiet, quietRight);
    EXPECT_EQ(quiet.back(), 0.0f);
}

// ---------------------------------------------------------------------------

TEST_F(GraphTest, DynamicsElementsReportTheirDefaultsAndRefuseMonoChannels)
{
    // Element 3 asks for one channel each way and is left out of the connections, so its refusal
    // cannot break the chain 0, 1, 2, 4.
    ProgramBuilder p;
    p.element(0, "*Input")
        .element(1, "*com.Tessiv.Compressor", 2, 2, 0.0, 100)
        .element(2, "*com.Tessiv.Gate", 2, 2, 0.0, 120)
        .element(3, "*com.Tessiv.Gate", 1, 1, 0.0, 130)
        .element(4, "*Output")
        .stereo(0, 1)
        .stereo(1, 2)
        .stereo(2, 4);
    ASSERT_TRUE(build(p.program));
    // Values are keyed by the element's offset plus the parameter index: 102 is parameter 2 of the
    // compressor at 100.
    EXPECT_EQ(values.at(100), 0.5f);
    EXPECT_EQ(values.at(102), 0.75f);
    EXPECT_EQ(values.at(108), 0.5f);
    EXPECT_EQ(values.at(120), 0.71875f);
    EXPECT_EQ(values.at(121), 0.0f);
    // The refused gate reports no values, and the build as a whole still succeeds.
    EXPECT_EQ(values.count(130), 0u);
    EXPECT_EQ(log.count("GraphBase::addGenericUnit returned false for com.Tessiv.Gate"), 1);

    // Defaults: an open gate after the compressor at unity output gain; the chain passes audio.
    const std::vector<float> x = tone(2048, 0.2f);
    render(x);
    float peak = 0.0f;
    for (float v : outLeft)
        peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.05f);
}
